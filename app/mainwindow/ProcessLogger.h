// The process logger of the graphical program: the spdlog logger "main" that
// the SDK and the plug-ins find in place and write into.
#pragma once

#include <string>

namespace ProcessLogger {

// Largest size of log.txt; the next record after it starts the file anew.
constexpr std::size_t MAX_FILE_SIZE = 12582912;

// Makes (on the first call) the rolling file sink on `filePath` and the
// coloured console sink, and installs them on the logger "main" at the
// most detailed level, file sink first. A file that cannot be opened is left
// out; the console still writes.
void init(const std::string& filePath);

} // namespace ProcessLogger
