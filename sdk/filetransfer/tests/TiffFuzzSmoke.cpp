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

// Drives the fuzz entry point without a fuzzer: it builds seeds from 14 TIFF descriptions and four
// hand-made headers, then runs each seed unchanged and in 60 altered copies, 18 * 61 = 1098 inputs
// in all. The mutations draw from a generator with a fixed start value, so the order of seeds and
// draws decides every input. Nothing is compared here: a broken promise of the reader traps inside
// the entry point and ends the process. The exit code 1 means that the seeds could not be made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A little-endian TIFF of 200 bytes whose page declares 32768 x 32768
// samples of `bits` bits in one strip at byte 128 of `stripBytes` bytes (no
// byte count with 0).
std::vector<uint8_t> hugeHeader(uint16_t bits, uint16_t compression, uint32_t stripBytes)
{
    std::vector<uint8_t> f(200, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            f[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    };
    f[0] = 'I';
    f[1] = 'I';
    put(2, 42, 2);
    put(4, 8, 4);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // Tag, type and value, in the ascending tag order TIFF asks for. Nine entries from byte 10 end
    // at 118, and the zero next-directory offset at 122, so the pixel bytes at 128 overwrite
    // nothing.
    std::vector<Entry> entries = {{256, 4, 32768}, {257, 4, 32768}, {258, 3, bits}, {259, 3, compression},
                                  {262, 3, 1},     {273, 4, 128},   {277, 3, 1},    {278, 4, 32768}};
    if (stripBytes != 0) {
        entries.push_back({279, 4, stripBytes});
    }
    put(8, static_cast<uint32_t>(entries.size()), 2);
    size_t at = 10;
    for (const Entry& e : entries) {
        put(at, e.tag, 2);
        put(at + 2, e.type, 2);
        put(at + 4, 1, 4);
        // Type 3 is a 16-bit value, which sits in the first two bytes of the four-byte field.
        put(at + 8, e.value, e.type == 3 ? 2 : 4);
        at += 12;
    }
    for (size_t i = 128; i < f.size(); ++i) {
        f[i] = static_cast<uint8_t>(i * 7);
    }
    return f;
}

std::vector<std::vector<uint8_t>> hugeHeaders()
{
    // In turn: a strip count far beyond the file, a count of the 72 bytes really there (200 -
    // 128), no count, and PackBits data of 72 bytes.
    return {hugeHeader(8, 1, 1u << 30), hugeHeader(32, 1, 72), hugeHeader(8, 1, 0), hugeHeader(8, 32773, 72)};
}

} // namespace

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
    // The start value must not be 0, as this xorshift would then yield 0 forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& spec : specs) {
        seeds.push_back(fttest::tiffBytes(spec, scratch));
        if (seeds.back().empty()) {
            std::fprintf(stderr, "cannot make a seed file\n");
            unlink(scratch);
            return 1;
        }
    }
    // Inputs the fuzzer found: 200-byte files that declare a 1 GiB page.
    for (const auto& header : hugeHeaders()) {
        seeds.push_back(header);
    }
    size_t runs = 0;
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        for (int i = 0; i < 60; ++i) {
            std::vector<uint8_t> m = seed;
            switch (i % 3) {
            case 0:
                // The new length lies between 0 and size - 1, so the copy is always shorter and
                // may be empty.
                m.resize(next() % m.size());
                break;
            case 1:
                for (int k = 0; k < 4; ++k) {
                    m[next() % m.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
                }
                break;
            default: {
                // Keeps the four bytes inside the copy; one of 4 bytes or fewer is overwritten
                // from 0, and the loop stops at its end.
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
