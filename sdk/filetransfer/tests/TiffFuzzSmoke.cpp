// Smoke driver of the TIFF reader's fuzz target: seed files made with libtiff
// (depths, sample counts, planes, compression, tiles, pages) and a fixed set
// of deterministic mutations of each: truncations, flipped bytes and
// overwritten words.
#include "TiffFixtures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main()
{
    using fttest::TiffSpec;
    std::vector<TiffSpec> specs;
    for (uint16_t bits : {8, 16, 32}) {
        for (uint16_t samples : {1, 3, 4}) {
            TiffSpec s;
            s.width = 9;
            s.height = 5;
            s.bits = bits;
            s.samples = samples;
            specs.push_back(s);
        }
    }
    TiffSpec planes;
    planes.samples = 3;
    planes.separatePlanes = true;
    specs.push_back(planes);
    TiffSpec packed;
    packed.compression = 32773; // PackBits
    specs.push_back(packed);
    TiffSpec lzw;
    lzw.compression = 5;
    lzw.samples = 3;
    specs.push_back(lzw);
    TiffSpec tiled;
    tiled.tiled = true;
    tiled.width = tiled.height = 32;
    specs.push_back(tiled);
    TiffSpec pages;
    pages.pages = 2;
    specs.push_back(pages);

    char scratch[] = "/tmp/kyr_tiff_seed_XXXXXX";
    const int fd = mkstemp(scratch);
    if (fd < 0) {
        return 1;
    }
    close(fd);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    size_t runs = 0;
    for (const auto& spec : specs) {
        const std::vector<uint8_t> seed = fttest::tiffBytes(spec, scratch);
        if (seed.empty()) {
            std::fprintf(stderr, "cannot make a seed file\n");
            unlink(scratch);
            return 1;
        }
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        for (int i = 0; i < 60; ++i) {
            std::vector<uint8_t> m = seed;
            switch (i % 3) {
            case 0:
                m.resize(next() % m.size());
                break;
            case 1:
                for (int k = 0; k < 4; ++k) {
                    m[next() % m.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
                }
                break;
            default: {
                const size_t at = next() % (m.size() > 4 ? m.size() - 4 : 1);
                const uint32_t word = static_cast<uint32_t>(next());
                for (size_t k = 0; k < 4 && at + k < m.size(); ++k) {
                    m[at + k] = static_cast<uint8_t>(word >> (8 * k));
                }
            }
            }
            LLVMFuzzerTestOneInput(m.data(), m.size());
            ++runs;
        }
    }
    unlink(scratch);
    std::printf("%zu inputs read\n", runs);
    return 0;
}
