// Conversions of the framework's double numbers to integers without
// undefined behaviour: truncation toward zero inside the target's range, the
// nearest limit outside it, 0 for not-a-number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace PluginNumbers {

template <typename Integer>
Integer saturatingCast(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The limits of 64-bit types are not exact doubles: compare against 2^63.
    constexpr double upper = static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
    constexpr double lower = static_cast<double>(std::numeric_limits<Integer>::min());
    if (value >= upper) {
        return std::numeric_limits<Integer>::max();
    }
    if (value <= lower) {
        return std::numeric_limits<Integer>::min();
    }
    return static_cast<Integer>(value);
}

inline int64_t toInt64(double value) { return saturatingCast<int64_t>(value); }
inline int toInt(double value) { return saturatingCast<int>(value); }

} // namespace PluginNumbers
