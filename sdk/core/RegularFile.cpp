#include "core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KYR {

int openRegularFile(const char* path, std::string& why, uint64_t* size)
{
    const int fd = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
    if (fd < 0) {
        why = std::string("cannot open the file: ") + std::strerror(path != nullptr ? errno : EINVAL);
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        why = std::string("cannot read the file's status: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    if (size != nullptr) {
        *size = static_cast<uint64_t>(status.st_size);
    }
    return fd;
}

bool readRegularFile(const char* path, std::string& text, std::string& why)
{
    text.clear();
    uint64_t size = 0;
    const int fd = openRegularFile(path, why, &size);
    if (fd < 0) {
        return false;
    }
    // A file that grows while it is read is read up to its size at opening.
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, &text[done], text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::string("cannot read the file: ") + std::strerror(errno);
            ::close(fd);
            text.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    return true;
}

} // namespace KYR
