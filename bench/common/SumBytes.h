// The sum of all bytes of a block, sixteen at a time where the processor
// allows: a consumer that reads every byte once.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

inline uint64_t sumBytes(const uint8_t* p, size_t n)
{
    size_t i = 0;
    uint64_t sum = 0;
#ifdef __SSE2__
    __m128i total = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        total = _mm_add_epi64(total, _mm_sad_epu8(v, zero));
    }
    sum = static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
    for (; i < n; ++i) {
        sum += p[i];
    }
    return sum;
}
