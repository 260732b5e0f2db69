/*
 * Replaces a file as a whole: the new bytes go to a temporary file beside the target, which takes
 * over the target's name once they are written and synced. A caller opens a path and then commits
 * the bytes once; opening again or destroying the object before that removes the temporary file.
 * An fd_ of -1 means that nothing is open. An empty temporary_ on an open object means writing in
 * place, the fallback for an existing file whose folder accepts no new files.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace refgen {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a file of a name of its own beside `target`, with the permissions
// that any new file of the process gets (the umask applies).
int createBeside(const std::string& target, std::string& temporary)
{
    // The process id separates processes and the atomic counter separates threads and objects. The
    // file shares the target's folder because rename doesn't work across file systems.
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + ".part" + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1));
        // O_EXCL refuses a name that's already taken, and the loop then tries the next number.
        // Other errors return at once, with errno telling open() why.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeWhole(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const char* path)
{
    discard();
    if (path == nullptr || path[0] == '\0') return false;
    std::string target = path;
    struct stat entry {};
    bool exists = false;
    // lstat looks at the link itself; without resolving it, the rename would replace the link
    // instead of its file.
    if (::lstat(path, &entry) == 0) {
        if (S_ISLNK(entry.st_mode)) {
            // The file the link names is replaced; a link to nothing is no
            // file to write.
            char resolved[PATH_MAX];
            if (::realpath(path, resolved) == nullptr) return false;
            target = resolved;
            if (::stat(resolved, &entry) != 0) return false;
        }
        if (!S_ISREG(entry.st_mode)) return false;
        exists = true;
    } else if (errno != ENOENT) {
        return false;
    } else {
        struct stat folder {};
        if (::stat(folderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    }
    std::string temporary;
    int fd = createBeside(target, temporary);
    if (fd >= 0) {
        // The rename brings in a new file, so the old one's permissions are copied first.
        if (exists && ::fchmod(fd, entry.st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
    } else if (exists && errno == EACCES) {
        // A file that may be written in a folder that may not: written in
        // place, emptied only when its new bytes are at hand.
        temporary.clear();
        // Opened without truncation, so the old content stays until commit.
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) return false;
    } else {
        return false;
    }
    fd_ = fd;
    target_ = target;
    temporary_ = temporary;
    return true;
}

bool OutputFile::commit(const std::vector<uint8_t>& bytes)
{
    if (fd_ < 0) return false;
    const bool inPlace = temporary_.empty();
    // The sync comes before the rename, so that the target's name isn't given to data still
    // waiting to be stored.
    bool ok = (!inPlace || ::ftruncate(fd_, 0) == 0) && writeWhole(fd_, bytes) && ::fsync(fd_) == 0;
    // close stands first so that it also runs after a failure.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!inPlace) {
        ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
        if (!ok) ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    return ok;
}

void OutputFile::discard()
{
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace refgen
