// A download file that the library writes whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace refgen {

// The file at a path is only ever replaced by one that holds every byte:
// the bytes go to a temporary file beside it, which takes its place once all
// of them are on the disk, so a failure on the way keeps the old file as it
// was. Only a regular file is replaced (a link to one replaces the file it
// names); a FIFO, a folder or a device in its place is never opened, and the
// writer fails instead.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Readies the replacement of `path`, which must name a regular file or
    // nothing yet in an existing folder; false when it cannot be written,
    // nothing created then.
    bool open(const char* path);
    bool isOpen() const { return fd_ >= 0; }
    // Writes the bytes and puts them in the place of the file; false when a
    // step fails, the old file then left as it was.
    bool commit(const std::vector<uint8_t>& bytes);
    // Drops the replacement: the file stays as it was.
    void discard();

private:
    int fd_ = -1;
    std::string target_;     // the file replaced (a link resolved)
    std::string temporary_;  // empty when the file is written in place
};

}  // namespace refgen
