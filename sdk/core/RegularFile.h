#pragma once
// Files that a user or another program puts in place for the SDK to read.
// They are opened without blocking, so that a FIFO in a file's place cannot
// hold the caller, and used only when they are regular files, so that a
// FIFO, a device or a link to one (an endless /dev/zero, say) is never read.

#include <cstdint>
#include <string>

namespace KYR {

// A descriptor of the regular file `path`, open for reading (close on exec;
// the non-blocking flag has no effect on a regular file), or -1 with the
// reason in `why`. `size`, when given, receives the file's size. The caller
// closes the descriptor.
int openRegularFile(const char* path, std::string& why, uint64_t* size = nullptr);

// Reads from `fd` until `size` bytes have come or the file ends, going on
// after interrupted reads; the bytes read, or -1 with errno set.
long long readUpTo(int fd, void* buffer, uint64_t size);

// The whole content of the regular file `path`; false with the reason in
// `why` for a file that cannot be opened or read, is no regular file, or
// holds more than `limit` bytes (such a file is not read). `size`, when
// given, receives the file's size once it is open.
bool readRegularFile(const char* path, std::string& text, std::string& why, uint64_t limit = UINT64_MAX,
                     uint64_t* size = nullptr);

} // namespace KYR
