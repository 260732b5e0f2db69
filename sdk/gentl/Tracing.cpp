#include "gentl/Tracing.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace GenTLCpp {

std::atomic<bool> g_tracingEnabled{false};

void enableTracing(bool enable)
{
    g_tracingEnabled.store(enable);
}

bool isTracingEnabled()
{
    return g_tracingEnabled.load();
}

void trace(const char* format, ...)
{
    if (!g_tracingEnabled.load() || format == nullptr) {
        return;
    }
    // Formatted in two passes so that long lines (URLs of up to 1 KiB) are
    // written whole instead of overrunning a fixed buffer.
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return;
    }
    std::string line;
    if (static_cast<size_t>(needed) < sizeof(small)) {
        line.assign(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        line.assign(big.data(), static_cast<size_t>(needed));
    }
    va_end(copy);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace GenTLCpp
