// Image transform kit: small images whose results are worked out by hand.
#include "VmbTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& p)
{
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

// Converts through the four calls as the program does; returns the kit's code.
VmbError_t transform(uint32_t format, uint32_t w, uint32_t h, const std::vector<uint8_t>& src, bool alpha,
                     std::vector<uint8_t>& out, uint32_t stride = 0)
{
    VmbImage source;
    std::memset(&source, 0, sizeof(source));
    source.Size = sizeof(source);
    VmbError_t err = VmbSetImageInfoFromPixelFormat(format, w, h, &source);
    if (err != VmbErrorSuccess) {
        return err;
    }
    source.Data = const_cast<uint8_t*>(src.data());
    if (stride != 0) {
        source.ImageInfo.Stride = stride;
    }
    out.assign(static_cast<size_t>(w) * h * (alpha ? 4 : 3), 0xEE);
    VmbImage destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.Size = sizeof(destination);
    destination.Data = out.data();
    err = VmbSetImageInfoFromInputImage(&source, alpha ? VmbPixelLayoutRGBA : VmbPixelLayoutRGB, 8, &destination);
    if (err != VmbErrorSuccess) {
        return err;
    }
    VmbTransformInfo info;
    VmbSetDebayerMode(VmbDebayerMode2x2, &info);
    return VmbImageTransform(&source, &destination, &info, 1);
}

std::vector<Rgb> rgbPixels(const std::vector<uint8_t>& out)
{
    std::vector<Rgb> pixels;
    for (size_t i = 0; i + 2 < out.size(); i += 3) {
        pixels.push_back({out[i], out[i + 1], out[i + 2]});
    }
    return pixels;
}

std::vector<uint8_t> words(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

struct Case {
    const char* name;
    uint32_t format;
    uint32_t w, h;
    std::vector<uint8_t> src;
    std::vector<Rgb> expected;
};

TEST(ImageTransform, ConvertsEachFormatToRgb8)
{
    const std::vector<Case> cases = {
        // Bayer 2x2: one block, every pixel gets red, mean green and blue.
        {"BayerRG8 2x2", 0x01080009, 2, 2, {10, 20, 30, 40}, {{10, 25, 40}, {10, 25, 40}, {10, 25, 40}, {10, 25, 40}}},
        {"BayerGR8 2x2", 0x01080008, 2, 2, {20, 10, 40, 31}, {{10, 25, 40}, {10, 25, 40}, {10, 25, 40}, {10, 25, 40}}},
        {"BayerGB8 2x2", 0x0108000A, 2, 2, {20, 40, 10, 30}, {{10, 25, 40}, {10, 25, 40}, {10, 25, 40}, {10, 25, 40}}},
        {"BayerBG8 2x2", 0x0108000B, 2, 2, {40, 20, 30, 10}, {{10, 25, 40}, {10, 25, 40}, {10, 25, 40}, {10, 25, 40}}},
        // Bayer RG 3x2: R G R / G B G. Pixel 0: block cols 0-1; pixel 1:
        // cols 1-2 (G R / B G); pixel 2 (last column): cols 2 and 1.
        {"BayerRG8 3x2", 0x01080009, 3, 2, {100, 50, 200, 60, 30, 70},
         {{100, 55, 30}, {200, 60, 30}, {200, 60, 30}, {100, 55, 30}, {200, 60, 30}, {200, 60, 30}}},
        // 12-bit words, low 12 bits used: 4095 -> 255, 2048 -> 128, 1024 -> 64.
        {"BayerRG12 2x2", 0x01100011, 2, 2, words({4095, 2048, 1024, 16}), {{255, 96, 1}, {255, 96, 1}, {255, 96, 1}, {255, 96, 1}}},
        {"BayerBG12 2x2", 0x01100013, 2, 2, words({16, 1024, 2048, 4095}), {{255, 96, 1}, {255, 96, 1}, {255, 96, 1}, {255, 96, 1}}},
        {"BayerGB12 2x2", 0x01100012, 2, 2, words({1024, 16, 4095, 2048}), {{255, 96, 1}, {255, 96, 1}, {255, 96, 1}, {255, 96, 1}}},
        {"BayerGR12 2x2", 0x01100010, 2, 2, words({1024, 4095, 16, 2048}), {{255, 96, 1}, {255, 96, 1}, {255, 96, 1}, {255, 96, 1}}},
        // A single line: the block has no second line, blue is missing.
        {"BayerRG8 2x1", 0x01080009, 2, 1, {10, 20}, {{10, 20, 0}, {10, 20, 0}}},
        {"Mono8", 0x01080001, 3, 1, {0, 7, 255}, {{0, 0, 0}, {7, 7, 7}, {255, 255, 255}}},
        {"Mono10", 0x01100003, 2, 1, words({1023, 4}), {{255, 255, 255}, {1, 1, 1}}},
        {"Mono12", 0x01100005, 2, 1, words({4095, 0xF010}), {{255, 255, 255}, {1, 1, 1}}},
        {"Mono16", 0x01100007, 2, 1, words({0xABCD, 0x00FF}), {{0xAB, 0xAB, 0xAB}, {0, 0, 0}}},
        // Mono10p, low bits first: 0xFF 0x03 -> p0 = 1023; 0x04 in byte 1 ->
        // p1 = 1; byte 2 0x40 -> p2 = 4 (-> 1); byte 4 0xFF -> p3 = 1020 (-> 255).
        {"Mono10p", 0x010A0046, 4, 1, {0xFF, 0x07, 0x40, 0x00, 0xFF}, {{255, 255, 255}, {0, 0, 0}, {1, 1, 1}, {255, 255, 255}}},
        // Mono12p as this system packs it: AB CD EF -> 0xABD, 0xEFC.
        {"Mono12p", 0x010C0047, 2, 1, {0xAB, 0xCD, 0xEF}, {{0xAB, 0xAB, 0xAB}, {0xEF, 0xEF, 0xEF}}},
        // Odd width: lines run on; pixel 1 of line 1 is image pixel 2.
        {"Mono12p odd width", 0x010C0047, 1, 2, {0x11, 0x00, 0x22}, {{0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}}},
        {"RGB8", 0x02180014, 1, 1, {1, 2, 3}, {{1, 2, 3}}},
        {"BGR8", 0x02180015, 1, 1, {1, 2, 3}, {{3, 2, 1}}},
        {"RGBa8", 0x02200016, 1, 1, {1, 2, 3, 9}, {{1, 2, 3}}},
        {"BGRa8", 0x02200017, 1, 1, {1, 2, 3, 9}, {{3, 2, 1}}},
        {"RGB10", 0x02300018, 1, 1, words({1023, 512, 4}), {{255, 128, 1}}},
        {"RGB12", 0x0230001A, 1, 1, words({4095, 2048, 16}), {{255, 128, 1}}},
        {"RGBa10", 0x0240005F, 1, 1, words({1023, 512, 4, 1023}), {{255, 128, 1}}},
        {"RGBa12", 0x02400061, 1, 1, words({4095, 2048, 16, 4095}), {{255, 128, 1}}},
        // RGB10p32, high bits first: R = 0x3FF, G = 0x200, B = 0x004.
        {"RGB10p32", 0x0220001D, 1, 1, {0xFF, 0xE0, 0x00, 0x10}, {{255, 128, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        ASSERT_EQ(transform(c.format, c.w, c.h, c.src, false, out), VmbErrorSuccess);
        EXPECT_EQ(rgbPixels(out), c.expected);
    }
}

TEST(ImageTransform, RgbaLayoutIsTheWordOfA32BitRgbImage)
{
    std::vector<uint8_t> out;
    ASSERT_EQ(transform(0x02180014, 2, 1, {1, 2, 3, 4, 5, 6}, true, out), VmbErrorSuccess);
    uint32_t word[2];
    std::memcpy(word, out.data(), sizeof(word));
    EXPECT_EQ(word[0], 0xFF010203u);
    EXPECT_EQ(word[1], 0xFF040506u);
}

TEST(ImageTransform, SourceStrideSkipsLinePadding)
{
    // Mono8 2x2 with two padding bytes per line.
    std::vector<uint8_t> out;
    ASSERT_EQ(transform(0x01080001, 2, 2, {1, 2, 99, 99, 3, 4, 99, 99}, false, out, 4), VmbErrorSuccess);
    const std::vector<Rgb> expected = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    EXPECT_EQ(rgbPixels(out), expected);
}

TEST(ImageTransform, RefusesWhatItCannotDo)
{
    std::vector<uint8_t> out;
    EXPECT_NE(transform(0x12345678, 2, 2, std::vector<uint8_t>(16), false, out), VmbErrorSuccess);
    EXPECT_NE(transform(0x0110000D + 0x1000, 2, 2, std::vector<uint8_t>(16), false, out), VmbErrorSuccess);

    VmbImage image;
    std::memset(&image, 0, sizeof(image));
    image.Size = 4; // too small a record
    EXPECT_EQ(VmbSetImageInfoFromPixelFormat(0x01080001, 2, 2, &image), VmbErrorStructSize);
    EXPECT_EQ(VmbSetImageInfoFromPixelFormat(0x01080001, 2, 2, nullptr), VmbErrorBadParameter);

    image.Size = sizeof(image);
    ASSERT_EQ(VmbSetImageInfoFromPixelFormat(0x01080001, 2, 2, &image), VmbErrorSuccess);
    VmbImage dst;
    std::memset(&dst, 0, sizeof(dst));
    dst.Size = sizeof(dst);
    EXPECT_EQ(VmbSetImageInfoFromInputImage(&image, VmbPixelLayoutRGB, 16, &dst), VmbErrorBadLayout);
    ASSERT_EQ(VmbSetImageInfoFromInputImage(&image, VmbPixelLayoutRGB, 8, &dst), VmbErrorSuccess);
    // No data given.
    EXPECT_EQ(VmbImageTransform(&image, &dst, nullptr, 0), VmbErrorBadParameter);
    // A stride shorter than a line.
    std::vector<uint8_t> src(4), buffer(12);
    image.Data = src.data();
    dst.Data = buffer.data();
    image.ImageInfo.Stride = 1;
    EXPECT_EQ(VmbImageTransform(&image, &dst, nullptr, 0), VmbErrorBadSize);
    // Sizes that differ.
    image.ImageInfo.Stride = 2;
    dst.ImageInfo.Width = 3;
    EXPECT_EQ(VmbImageTransform(&image, &dst, nullptr, 0), VmbErrorBadSize);
}

TEST(ImageTransform, LargerBayerImageHasNoSeams)
{
    // A flat grey mosaic (every site 77) debayers to flat grey everywhere,
    // edges included.
    const uint32_t w = 7, h = 5;
    for (uint32_t format : {0x01080008u, 0x01080009u, 0x0108000Au, 0x0108000Bu}) {
        std::vector<uint8_t> out;
        ASSERT_EQ(transform(format, w, h, std::vector<uint8_t>(w * h, 77), false, out), VmbErrorSuccess);
        for (const Rgb& p : rgbPixels(out)) {
            ASSERT_EQ(p, (Rgb{77, 77, 77}));
        }
    }
}

} // namespace
