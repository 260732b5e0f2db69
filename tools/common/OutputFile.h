// The files the tools write.
#pragma once

#include <memory>
#include <ostream>

namespace KYRTools {

// An output file of a tool: opened only when it is a regular file (a link to
// one included) or names nothing yet, without waiting on anything, so that a
// FIFO, a folder or a device in its place is refused instead of blocking the
// tool or swallowing what it writes. An existing file is emptied once it is
// known to be a regular file.
class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when the file cannot be created; the stream then writes nowhere.
    bool open(const char* path);
    std::ostream& stream() { return m_stream; }
    // Writes out what the stream holds and closes the file; true when every
    // byte written to the stream is in the file.
    bool close();

private:
    class Buffer;
    std::unique_ptr<Buffer> m_buffer;
    std::ostream m_stream;
};

} // namespace KYRTools
