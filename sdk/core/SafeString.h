#pragma once
#include <cstddef>

namespace KYR {

// Largest destination a bounded copy accepts; larger sizes are refused.
constexpr size_t KYR_MAX_BOUNDED_COPY = 4096;

// Bounded text copy with the semantics of safeclib's strcpy_s:
// - a destination size of 0 or above KYR_MAX_BOUNDED_COPY leaves the
//   destination unchanged;
// - a null source, or a text that does not fit with its terminating zero,
//   leaves the destination as an empty text;
// - otherwise the text is copied.
// Returns true when the text was copied.
bool boundedCopy(char* dest, size_t destSize, const char* src) noexcept;

// Copies into a fixed-size array, e.g. a 512-character record field.
template <size_t N>
inline bool boundedCopy(char (&dest)[N], const char* src) noexcept
{
    return boundedCopy(dest, N, src);
}

} // namespace KYR
