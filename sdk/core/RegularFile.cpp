/*
 * Opens files by path, refuses whatever is not a regular file, and reads them into memory. The
 * type check runs on the open descriptor, not on the path, so the file that was checked is the
 * file that is read. readRegularFile joins the other two functions and closes the descriptor on
 * every return after a successful open.
 */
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
        // A null path never reaches open(), so errno says nothing about it and EINVAL stands in.
        why = std::string("cannot open the file: ") + std::strerror(path != nullptr ? errno : EINVAL);
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // The reason is built before close(), which may change errno.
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

long long readUpTo(int fd, void* buffer, uint64_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            // End of file before `size` bytes is no error: the caller gets the smaller count.
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<long long>(done);
}

bool readRegularFile(const char* path, std::string& text, std::string& why, uint64_t limit, uint64_t* sizeOut)
{
    text.clear();
    uint64_t size = 0;
    const int fd = openRegularFile(path, why, &size);
    if (fd < 0) {
        return false;
    }
    if (sizeOut != nullptr) {
        *sizeOut = size;
    }
    // Checked before the resize, so an oversized file costs no memory. A file of exactly `limit`
    // bytes is still read.
    if (size > limit) {
        why = "the file holds " + std::to_string(size) + " bytes, more than " + std::to_string(limit);
        ::close(fd);
        return false;
    }
    // A file that grows while it is read is read up to its size at opening.
    text.resize(static_cast<size_t>(size));
    const long long done = readUpTo(fd, &text[0], size);
    if (done < 0) {
        why = std::string("cannot read the file: ") + std::strerror(errno);
        ::close(fd);
        text.clear();
        return false;
    }
    ::close(fd);
    // Cuts off the unused tail when the file became shorter after its size was taken.
    text.resize(static_cast<size_t>(done));
    return true;
}

} // namespace KYR
