#include "core/SafeString.h"

#define restrict __restrict
#include <safeclib/safe_str_lib.h>
#undef restrict

namespace KYR {

bool boundedCopy(char* dest, size_t destSize, const char* src) noexcept
{
    if (dest == nullptr || destSize == 0 || destSize > KYR_MAX_BOUNDED_COPY) {
        return false;
    }
    if (src == nullptr) {
        dest[0] = '\0';
        return false;
    }
    // safeclib clears the destination itself when the text does not fit;
    // the default constraint handler only reports the violation.
    return strcpy_s(dest, destSize, src) == 0;
}

} // namespace KYR
