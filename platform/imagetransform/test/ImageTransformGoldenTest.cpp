// Image transform kit: every format the kit reads, into both output layouts,
// on pseudo-random images of several shapes (single pixels and lines, odd
// widths whose packed lines run on, padded strides, images large enough to be
// split between threads). Each output is summed into a checksum that is
// compared with the one the kit's reference conversion gave, so a pixel
// moved by one place, a swapped channel or a changed rounding shows up.
#include "VmbTransform.h"

#include "Kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Shape {
    uint32_t w, h;
    uint32_t pad; // bytes added to each line where lines are byte-aligned
};

// Width decides whether packed lines end on a byte: at 10 bits per pixel, 37 pixels take 370 bits,
// so lines run on, while 40 take 400 bits, or 50 bytes, and their padding applies. The checksums
// chain through this list in order, so adding, removing or reordering a shape changes every value
// in kGolden.
const Shape kShapes[] = {
    {1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {3, 2, 0}, {2, 2, 0}, {37, 11, 0}, {40, 9, 5}, {1031, 203, 0}, {1032, 130, 3},
};

// FNV-1a with 64 bits: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// The running hash is a parameter so that calls can be chained; an empty buffer returns it
// unchanged.
uint64_t fnv1a(uint64_t hash, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Xorshift generator in 32-bit unsigned arithmetic, so a seed gives the same bytes on every
// platform, as the stored checksums require. Seed 0 starts the state at 1, which becomes 0x42021
// and yields 0x40 as the first byte; a state of zero would stay zero.
std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 7);
    }
    return bytes;
}

// Converts one image through the kit's calls; the output buffer starts
// filled with a marker so that a pixel the kit leaves out shows as well.
std::vector<uint8_t> convert(uint32_t format, const Shape& shape, bool alpha, VmbImage* described = nullptr,
                             std::vector<uint8_t>* input = nullptr)
{
    VmbImage source;
    std::memset(&source, 0, sizeof(source));
    source.Size = sizeof(source);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return one.
    EXPECT_EQ(VmbSetImageInfoFromPixelFormat(format, shape.w, shape.h, &source), VmbErrorSuccess);
    const uint64_t lineBits = static_cast<uint64_t>(shape.w) * source.ImageInfo.PixelInfo.BitsPerPixel;
    // Padding goes in after the kit has set the stride and before the buffer is sized from it.
    // Lines that end inside a byte, such as 3 pixels of 12 bits (36 bits), keep the kit's stride.
    if (lineBits % 8 == 0) {
        source.ImageInfo.Stride += shape.pad;
    }
    // The seed leaves out alpha, so the RGB and RGBA outputs of a shape come from the same source
    // bytes.
    std::vector<uint8_t> src =
        noise(static_cast<size_t>(source.ImageInfo.Stride) * shape.h, format ^ (shape.w << 8) ^ shape.h);
    source.Data = src.data();

    VmbImage destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.Size = sizeof(destination);
    EXPECT_EQ(VmbSetImageInfoFromInputImage(&source, alpha ? VmbPixelLayoutRGBA : VmbPixelLayoutRGB, 8, &destination),
              VmbErrorSuccess);
    std::vector<uint8_t> out(static_cast<size_t>(destination.ImageInfo.Stride) * shape.h, 0x5A);
    destination.Data = out.data();
    VmbTransformInfo info;
    VmbSetDebayerMode(VmbDebayerMode2x2, &info);
    EXPECT_EQ(VmbImageTransform(&source, &destination, &info, 1), VmbErrorSuccess);
    // The copy's Data points into src, whose buffer outlives this call only when the caller takes
    // input as well.
    if (described != nullptr) {
        *described = source;
    }
    if (input != nullptr) {
        *input = std::move(src);
    }
    return out;
}

// One hash runs through all shapes, so a mismatch identifies the format and layout but not the
// shape. The start value is the standard 64-bit FNV offset basis.
uint64_t checksum(uint32_t format, bool alpha)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const Shape& shape : kShapes) {
        const std::vector<uint8_t> out = convert(format, shape, alpha);
        hash = fnv1a(hash, out.data(), out.size());
    }
    return hash;
}

// The name is for failure messages; rgb and rgba are what checksum must return for the format with
// alpha off and on.
struct Golden {
    const char* name;
    uint32_t format;
    uint64_t rgb;
    uint64_t rgba;
};

// Checksums of the reference conversion over kShapes.
const Golden kGolden[] = {
    {"Mono8", 0x01080001, 0x23DF61BA2B9DF79Cull, 0xF2121732E9F27970ull},
    {"Mono10", 0x01100003, 0xCE0BBC1B5B8681ABull, 0x2D90248EF0132961ull},
    {"Mono12", 0x01100005, 0x736378A3E1B28A77ull, 0xA9CA2B28C34A8469ull},
    {"Mono14", 0x01100025, 0xD09B711D59E62642ull, 0x71AAC6167DDF199Aull},
    {"Mono16", 0x01100007, 0xF83E2D877BC5923Aull, 0x077B607DE6F96E60ull},
    {"Mono10p", 0x010A0046, 0x346AE7B4A5FB6B6Bull, 0x3BDAF51899A4B135ull},
    {"Mono12p", 0x010C0047, 0x3FA6FFCE5571A480ull, 0xB5E9B40B405BC4BEull},
    {"BayerGR8", 0x01080008, 0xEF13B061A99E5209ull, 0x93DDEF2CA3BFB581ull},
    {"BayerRG8", 0x01080009, 0xD29B200A4C6BA777ull, 0x7B307A2944F88E1Bull},
    {"BayerGB8", 0x0108000A, 0x8CAA838B00526F6Full, 0x31EDEAF50FCE913Full},
    {"BayerBG8", 0x0108000B, 0x37B47F66425D3E4Eull, 0x46D0C67D8A163F32ull},
    {"BayerGR10", 0x0110000C, 0x8B3B121991BAB148ull, 0xC27D71850527658Aull},
    {"BayerRG10", 0x0110000D, 0xB8532F73422ECF79ull, 0xFCF2516D6C8BF4EDull},
    {"BayerGB10", 0x0110000E, 0xE78B90AFFE5B57B0ull, 0xC0B1B439A8BC06BAull},
    {"BayerBG10", 0x0110000F, 0x01FAFAF2B18F4ED5ull, 0x9891A3E2D08A5D77ull},
    {"BayerGR12", 0x01100010, 0xF3CAC36E46E5EBF0ull, 0xE5A479B17CA80A02ull},
    {"BayerRG12", 0x01100011, 0x38BD683015532F2Full, 0x40A337ED1E7C7A63ull},
    {"BayerGB12", 0x01100012, 0x75033A91B59546F8ull, 0x24977CE8859A645Eull},
    {"BayerBG12", 0x01100013, 0xFECD4BE7EBA0B26Eull, 0x55FF3F3BBB848658ull},
    {"BayerGR16", 0x0110002E, 0xB8570E7E0828E58Aull, 0x5E34DAF9AEC217D6ull},
    {"BayerRG16", 0x0110002F, 0xF129A2F05F7C2B77ull, 0xAC4259A583A8A7F5ull},
    {"BayerGB16", 0x01100030, 0x5A3FDD6785005AB5ull, 0xD8FF7489F5A4BDFBull},
    {"BayerBG16", 0x01100031, 0xDB52CF13D4D9F128ull, 0xB3C20A6996528AC4ull},
    {"RGB8", 0x02180014, 0xDA0897D71EA0C7C5ull, 0xCE855ACB320ACCB1ull},
    {"BGR8", 0x02180015, 0x8F28B3C7A6E2165Bull, 0xECB3885775D14483ull},
    {"RGBa8", 0x02200016, 0x54E7D295B60100A4ull, 0x7D917574512E6BFEull},
    {"BGRa8", 0x02200017, 0x10EE2FD9988D33B9ull, 0xDEBB7469A7A36FEDull},
    {"RGB10", 0x02300018, 0x874ED132ADD7936Cull, 0x56284F576645A544ull},
    {"BGR10", 0x02300019, 0xE29AF0EEA82E7FACull, 0xA7BE6CE1173725C4ull},
    {"RGB12", 0x0230001A, 0x1481CDC625EC9291ull, 0xACA06F8F9190F03Full},
    {"BGR12", 0x0230001B, 0xEB1416397B545C83ull, 0x977A553FE3139547ull},
    {"RGB16", 0x02300033, 0x5B62A5643CDA8FEAull, 0x694AA609B6F9C2E0ull},
    {"RGBa10", 0x0240005F, 0x817455EE543025A1ull, 0x75FA6C6506882575ull},
    {"RGBa12", 0x02400061, 0x4CB24D23574517E9ull, 0x29C297A396507181ull},
    {"RGBa16", 0x02400064, 0xC3BD313910A4A218ull, 0x1FD203C4FAC80118ull},
    {"RGB10p32", 0x0220001D, 0x38FA7937A6360B6Full, 0xB82169C624D0E4F7ull},
};

// Spells a value as kGolden does, so that failure messages can be held against the table. Width
// and zero fill keep the leading zero of values such as 0x077B607DE6F96E60.
std::string hex(uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << std::setw(16) << std::setfill('0') << v << "ull";
    return s.str();
}

TEST(ImageTransformGolden, EveryFormatGivesTheReferenceOutput)
{
    for (const Golden& g : kGolden) {
        const uint64_t rgb = checksum(g.format, false);
        const uint64_t rgba = checksum(g.format, true);
        EXPECT_EQ(hex(rgb), hex(g.rgb)) << g.name << " into RGB8";
        EXPECT_EQ(hex(rgba), hex(g.rgba)) << g.name << " into RGBA8";
    }
}

// Several conversions at once (as several streams convert their frames) each
// give the reference output.
TEST(ImageTransformGolden, ConcurrentConversionsGiveTheReferenceOutput)
{
    // Picked by position: BayerRG8, BayerRG12, Mono12, Mono10p, BGR8 and RGB10p32. A row inserted
    // above any of these in kGolden shifts the picks.
    const Golden* picks[] = {&kGolden[8], &kGolden[16], &kGolden[2], &kGolden[5], &kGolden[24], &kGolden[35]};
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after; thread i alone writes slots 2i and 2i
    // + 1, so no lock is needed.
    std::vector<uint64_t> got(std::size(picks) * 2);
    for (size_t i = 0; i < std::size(picks); ++i) {
        // The index is copied because the loop changes it while threads run; what is captured by
        // reference outlives them, as they are joined below.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 2; ++round) {
                got[2 * i] = checksum(picks[i]->format, false);
                got[2 * i + 1] = checksum(picks[i]->format, true);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (size_t i = 0; i < std::size(picks); ++i) {
        EXPECT_EQ(hex(got[2 * i]), hex(picks[i]->rgb)) << picks[i]->name;
        EXPECT_EQ(hex(got[2 * i + 1]), hex(picks[i]->rgba)) << picks[i]->name;
    }
}

// The converters built for the baseline instruction set give the same bytes
// as the ones the kit picked for this processor.
TEST(ImageTransformGolden, BaselineConvertersGiveTheSameBytes)
{
    for (const Golden& g : kGolden) {
        const imagetransform::Format* format = imagetransform::findFormat(g.format);
        ASSERT_NE(format, nullptr) << g.name;
        for (const Shape& shape : kShapes) {
            for (bool alpha : {false, true}) {
                VmbImage source;
                std::vector<uint8_t> input;
                // Also brings back the source's stride and bytes, so the baseline converter reads
                // the very image that was converted here.
                const std::vector<uint8_t> picked = convert(g.format, shape, alpha, &source, &input);
                // Starts with the same marker as convert's output, so a byte written by just one
                // of the two converters shows up unless it happens to equal the marker.
                std::vector<uint8_t> baseline(picked.size(), 0x5A);
                const uint64_t lineBits = static_cast<uint64_t>(shape.w) * format->bitsPerPixel;
                // Rows holds bare pointers, so input and baseline must outlive the conversion. The
                // output was sized as stride times height, so dividing by the height, which is
                // never zero in kShapes, gives the stride back.
                const imagetransform::Rows rows{format,       input.data(),    source.ImageInfo.Stride,
                                                shape.w,      shape.h,         baseline.data(),
                                                baseline.size() / shape.h,     lineBits % 8 != 0};
                imagetransform::kit_base::select(*format, alpha, rows.continuous, shape.w, shape.h)(rows, 0, shape.h);
                ASSERT_EQ(baseline, picked) << g.name << " " << shape.w << "x" << shape.h << (alpha ? " RGBA" : " RGB");
            }
        }
    }
}

} // namespace
