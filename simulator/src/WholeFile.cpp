/*
 * Opens a file, checks its kind and size on the open descriptor, then closes it or reads it whole.
 * Both entry points go through openChecked, so they accept the same files and give the same
 * reasons. On success openChecked leaves the descriptor to its caller, who must close it.
 */
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kyrsim {

namespace {

// A descriptor of the checked file and its size, or -1 with the reason.
int openChecked(const std::string &path, uint64_t limit, uint64_t &size, std::string &why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return -1;
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the one read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "is not a regular file";
    ::close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  if (size > limit) {
    why = "holds " + std::to_string(size) + " bytes, more than " + std::to_string(limit);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string wholeFileProblem(const std::string &path, uint64_t limit) {
  uint64_t size = 0;
  std::string why;
  const int fd = openChecked(path, limit, size, why);
  if (fd >= 0) ::close(fd);
  return why;
}

bool readWholeFile(const std::string &path, uint64_t limit, std::string &text, std::string &why) {
  uint64_t size = 0;
  const int fd = openChecked(path, limit, size, why);
  if (fd < 0) return false;
  // A file that grows meanwhile is read up to its size at the check.
  text.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, &text[done], size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read (") + std::strerror(errno) + ")";
      ::close(fd);
      return false;
    }
    // The file shrank after the check; the text is then cut to the bytes read, say 60 of 100.
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return true;
}

}  // namespace kyrsim
