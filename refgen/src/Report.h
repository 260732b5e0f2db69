// Debug report files (CSV text) of the reference builders.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace refgen {

class DebugReport {
public:
    DebugReport() = default;
    ~DebugReport() { close(); }
    DebugReport(const DebugReport&) = delete;
    DebugReport& operator=(const DebugReport&) = delete;

    // Opens <folder><fileName>. A non-empty callerFolder is used exactly as
    // passed (no separator added) and created as one level when missing.
    // Otherwise the folder is defaultRoot followed by "/" + each of
    // defaultLevels + "/"; only its last level is created, with mode 0700,
    // and every level must be a real folder of this user (no link, not
    // writable by others), so that a shared temporary folder cannot redirect
    // the report. An existing report is removed first (when that fails the
    // file is truncated instead); it is never opened through a link. Failures print their message and
    // leave the report closed.
    bool open(const char* callerFolder, const std::string& defaultRoot,
              const std::vector<std::string>& defaultLevels, const std::string& fileName);
    bool isOpen() const { return file_ != nullptr; }
    // Printed after "File " + path when an existing report cannot be removed.
    std::wstring removalFailureText = L"cannot be removed\n";
    const std::string& path() const { return path_; }
    void write(const std::string& text);
    void close();

private:
    FILE* file_ = nullptr;
    std::string path_;
};

// "Shading_reference" or "Offset_reference" + "_" + "GREY_"/"COLOR_" + refNo + ".csv"
std::string reportFileName(bool shc, bool grey, int refNo);
// Lines 1 to 3 after the name word: the extrapolation settings.
std::string extrapolationLines(int noLeft, int noRight, int leftPos, int rightPos, int width);

}  // namespace refgen
