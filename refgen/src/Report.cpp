/*
 * Writes text reports to disk and composes their file name and settings lines. open settles the
 * folder, clears away an old report and leaves a stream in file_; write and close work on that
 * stream and do nothing while it is null. Only the default folder levels go through the ownership
 * check, while a caller's folder is just created when missing.
 */
#include "Report.h"

#include "Utils.h"

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace fs = boost::filesystem;

namespace refgen {
namespace {

// lstat follows a link when the path ends in a slash, so the slashes must go before the check. A
// lone "/" is kept.
std::string withoutTrailingSlashes(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Looks the folder up and creates it (one level, private) when it is missing.
void ensureFolder(const std::string& folder)
{
    // A missing folder also sets ec; that is the expected case here and prints nothing.
    boost::system::error_code ec;
    fs::file_status st = fs::status(fs::path(folder), ec);
    if (ec && ec != boost::system::errc::no_such_file_or_directory) {
        std::cerr << ec.message() << std::endl;
    }
    if (fs::exists(st)) return;
    // EEXIST means the name appeared after the lookup, which is accepted. Other failures are only
    // printed, and a later check or the opening of the file then fails.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::cerr << boost::system::error_code(errno, boost::system::system_category()).message() << std::endl;
    }
}

// A level of a default report folder must be a folder of this user, reached
// without a link and not writable by anybody else.
bool isPrivateFolder(const std::string& folder)
{
    struct stat st {};
    if (::lstat(withoutTrailingSlashes(folder).c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::geteuid()) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    return true;
}

}  // namespace

bool DebugReport::open(const char* callerFolder, const std::string& defaultRoot,
                       const std::vector<std::string>& defaultLevels, const std::string& fileName)
{
    close();
    std::string folder;
    if (callerFolder && callerFolder[0] != '\0') {
        folder = callerFolder;
        ensureFolder(folder);
    } else {
        folder = defaultRoot + "/";
        for (size_t i = 0; i < defaultLevels.size(); ++i) {
            // Levels are checked from the outside in. With root "/tmp" and levels "a" and "b",
            // "/tmp/a/" must already exist and pass before "/tmp/a/b/" is created and checked.
            folder += defaultLevels[i] + "/";
            if (i + 1 == defaultLevels.size()) {
                ensureFolder(folder);
            }
            if (!isPrivateFolder(folder)) {
                std::cerr << "Report folder " << folder << " is not a private folder of this user" << std::endl;
                path_ = folder + fileName;
                std::string msg;
                printNarrow(string_format(msg, "Could not open file, reason 0x%X   %d", EACCES, EACCES));
                return false;
            }
        }
    }
    path_ = folder + fileName;

    boost::system::error_code ec;
    // Removing a link drops the link itself and not its target; a report that does not exist is no
    // error.
    fs::remove(fs::path(path_), ec);
    if (ec) {
        printWide(L"File " + std::wstring(path_.begin(), path_.end()) + removalFailureText);
    }
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        file_ = ::fdopen(fd, "w");
        if (!file_) ::close(fd);
    }
    if (!file_) {
        int err = errno;
        std::string msg;
        printNarrow(string_format(msg, "Could not open file, reason 0x%X   %d", static_cast<unsigned>(err), err));
        return false;
    }
    return true;
}

void DebugReport::write(const std::string& text)
{
    if (file_) std::fwrite(text.data(), 1, text.size(), file_);
}

void DebugReport::close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::string reportFileName(bool shc, bool grey, int refNo)
{
    return std::string(shc ? "Shading_reference" : "Offset_reference") + "_" + (grey ? "GREY_" : "COLOR_") +
           std::to_string(refNo) + ".csv";
}

std::string extrapolationLines(int noLeft, int noRight, int leftPos, int rightPos, int width)
{
    // A non-zero argument switches its side off: noLeft 0 and noRight 1 print 1 for the left side
    // and 0 for the right.
    if (noLeft != 0 && noRight != 0) return "Extrapolation was disabled\n";
    std::string a, b;
    string_format(a, "Left Extrapolation used:%d;Position %d; Width: %d\n", noLeft == 0 ? 1 : 0, leftPos, width);
    string_format(b, "Right Extrapolation used:%d;Position %d; Width: %d\n", noRight == 0 ? 1 : 0, rightPos, width);
    return a + b;
}

}  // namespace refgen
