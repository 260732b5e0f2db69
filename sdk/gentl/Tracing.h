#pragma once
// Process-wide services of the GenTL consumer layer: the trace switch and
// trace output to standard error, and checked numeric conversion.

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace GenTLCpp {

extern std::atomic<bool> g_tracingEnabled;

void enableTracing(bool enable);
bool isTracingEnabled();

// printf-style; while tracing is on writes one line (with a newline) to
// standard error, otherwise does nothing. Lines of any length are written
// whole.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Converts an unsigned count into the signed type the SDK hands out; a value
// above the signed maximum throws std::runtime_error.
template <typename To, typename From>
To to(From value)
{
    static_assert(std::is_integral<To>::value && std::is_integral<From>::value, "integral types only");
    using UFrom = typename std::make_unsigned<From>::type;
    const auto max = static_cast<typename std::make_unsigned<To>::type>(std::numeric_limits<To>::max());
    bool tooLarge = false;
    if constexpr (std::is_signed<From>::value) {
        tooLarge = value > 0 && static_cast<UFrom>(value) > max;
    } else {
        tooLarge = value > max;
    }
    if (tooLarge) {
        throw std::runtime_error("Value " + std::to_string(value) + " exceeds max (" +
                                 std::to_string(std::numeric_limits<To>::max()) + ")");
    }
    return static_cast<To>(value);
}

} // namespace GenTLCpp
