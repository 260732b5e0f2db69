// The process logger of the graphical program: the spdlog logger "main" that
// the SDK and the plug-ins find in place and write into.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace spdlog {
namespace sinks {
class sink;
}
} // namespace spdlog

namespace ProcessLogger {

// Largest size of log.txt; the next record after it starts the file anew.
constexpr std::size_t MAX_FILE_SIZE = 12582912;

// Makes (on the first call) the rolling file sink on `filePath` and the
// coloured console sink, and installs them on the logger "main" at the
// most detailed level, file sink first. A file that cannot be opened is left
// out; the console still writes.
void init(const std::string& filePath);

// The rolling file sink of log.txt: appends to a file below MAX_FILE_SIZE and
// starts the file anew once a record would take it past that size. Throws
// when the file cannot be opened.
std::shared_ptr<spdlog::sinks::sink> makeFileSink(const std::string& filePath);

} // namespace ProcessLogger
