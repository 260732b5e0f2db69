#pragma once
// Files the producer reads whole (its configuration, a camera's description):
// opened without blocking, so that a FIFO in their place cannot hold the
// caller; used only when they are regular files, so that a device (an
// endless /dev/zero, say) is never read; and refused beyond a bound.

#include <cstdint>
#include <string>

namespace kyrsim {

// Empty when `path` is a regular file of at most `limit` bytes that can be
// opened for reading, else why it is not.
std::string wholeFileProblem(const std::string &path, uint64_t limit);

// The content of such a file; false with the reason in `why` otherwise.
bool readWholeFile(const std::string &path, uint64_t limit, std::string &text, std::string &why);

}  // namespace kyrsim
