// The CPU pixel work of the views: RGBA display form and channel extraction.
#include "views/FrameConversion.h"
#include "views/GLShaders.h"
#include "views/PixelFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace QLV::FrameConversion;
using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;
using RGBA = std::array<uint8_t, 4>;

namespace {

std::vector<RGBA> toRGBA(const Bytes& src, KYR::kyrImageInfo info)
{
    // The 0xEE filler makes a byte that the conversion fails to write show up as a wrong colour.
    std::vector<uint8_t> out(static_cast<size_t>(info.width) * info.height * 4, 0xEE);
    if (!convertToRGBA8(src.data(), src.size(), info, out.data())) {
        // An empty result stands for a refused conversion, which the tests tell apart by the size.
        return {};
    }
    std::vector<RGBA> pixels;
    for (size_t i = 0; i < out.size(); i += 4) {
        pixels.push_back({out[i], out[i + 1], out[i + 2], out[i + 3]});
    }
    return pixels;
}

// PFNC Mono10p: pixel n starts at bit 10 n, least significant bits first.
Bytes packMono10p(const std::vector<unsigned>& values)
{
    // Rounds up to whole bytes: six values take 60 bits and so 8 bytes.
    Bytes bytes((values.size() * 10 + 7) / 8, 0);
    for (size_t n = 0; n < values.size(); ++n) {
        for (unsigned b = 0; b < 10; ++b) {
            if (values[n] & (1u << b)) {
                // Value 3 starts at bit 30, which is bit 6 of byte 3.
                const size_t bit = n * 10 + b;
                bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
    }
    return bytes;
}

} // namespace

TEST(FrameConversion, EveryShaderFormatHasTheShadersColours)
{
    struct Case {
        KYR::kyrPixelFormat format;
        Bytes bytes; // one row of two pixels
        uint32_t channels;
        RGBA first;
        RGBA second;
    };
    // The 16-bit samples are little-endian and reduced to 8 bits: in the Mono12 row, 0x00 0x08 is
    // 2048 and becomes 128, and 0x10 0x00 is 16 and becomes 1. In the Mono12p row the colours come
    // from the first and third byte, and the middle one does not show. Formats without alpha
    // expect 255, whereas RGBa10 and RGBa12 convert theirs like a colour, so a zero alpha stays 0.
    const Case cases[] = {
        {Mono8, {7, 200}, 1, {7, 7, 7, 255}, {200, 200, 200, 255}},
        // 10- and 12-bit samples saturate above their maximum.
        {Mono10, {0xFF, 0x03, 0xFF, 0x07}, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {Mono12, {0x00, 0x08, 0x10, 0x00}, 1, {128, 128, 128, 255}, {1, 1, 1, 255}},
        {Mono12p, {0xAB, 0xCD, 0xEF}, 1, {0xAB, 0xAB, 0xAB, 255}, {0xEF, 0xEF, 0xEF, 255}},
        {RGB8, {1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 255}, {4, 5, 6, 255}},
        {BGR8, {1, 2, 3, 4, 5, 6}, 3, {3, 2, 1, 255}, {6, 5, 4, 255}},
        {RGBa8, {1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {BGRa8, {1, 2, 3, 4, 5, 6, 7, 8}, 4, {3, 2, 1, 4}, {7, 6, 5, 8}},
        // R = 1023, G = 0, B = 512, most significant bits first.
        {RGB10p32, {0xFF, 0xC0, 0x08, 0x00, 0, 0, 0, 0}, 4, {255, 0, 128, 255}, {0, 0, 0, 255}},
        {RGB10, {0xFF, 0x03, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0, 0}, 3, {255, 128, 1, 255}, {0, 0, 0, 255}},
        {RGB12, {0xFF, 0x0F, 0x00, 0x08, 0x10, 0x00, 0, 0, 0, 0, 0, 0}, 3, {255, 128, 1, 255}, {0, 0, 0, 255}},
        {RGBa10, {0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}, 4, {0, 0, 0, 255}, {0, 0, 0, 0}},
        {RGBa12, {0, 0, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 4, {0, 0, 0, 128}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The cases are single rows, so the byte count is also the row length.
        const uint32_t bpl = c.format == Mono12p ? 3 : static_cast<uint32_t>(c.bytes.size());
        const auto pixels = toRGBA(c.bytes, {2, 1, bpl, c.channels, c.format});
        // Has to abort on a mismatch, because the next lines index into the vector.
        ASSERT_EQ(pixels.size(), 2u) << std::hex << c.format;
        EXPECT_EQ(pixels[0], c.first) << std::hex << c.format;
        EXPECT_EQ(pixels[1], c.second) << std::hex << c.format;
    }
    // Every format that has a shader has a display conversion as well.
    for (KYR::kyrPixelFormat format : GLShaders::getShaderSupportedFormats()) {
        EXPECT_TRUE(isRGBA8Convertible(format)) << std::hex << format;
    }
    // The counterpart to the loop: the query must also be able to say no.
    EXPECT_FALSE(isRGBA8Convertible(Mono16));
}

TEST(FrameConversion, PackedFormatsAreOneBitStreamOverTheImage)
{
    // Mono10p, 3 x 2 pixels: the second row starts in the middle of a byte.
    const std::vector<unsigned> values = {1023, 4, 512, 8, 1020, 0};
    // The row length of 3 is 30 bits rounded down and must not serve as a row offset. The second
    // row starts at bit 30, and reading from byte 3, bit 0 would give wrong values.
    const auto mono10p = toRGBA(packMono10p(values), {3, 2, 3, 1, Mono10p});
    ASSERT_EQ(mono10p.size(), 6u);
    for (size_t i = 0; i < values.size(); ++i) {
        // Dropping the two lowest bits takes 10 bits to 8: 1023 gives 255, 512 gives 128 and 4
        // gives 1. Red is enough, since grey pixels repeat it.
        EXPECT_EQ(mono10p[i][0], values[i] >> 2) << i;
    }

    // Mono12p, 3 x 2 pixels: pixel (0, 1) is the fourth of the stream, the
    // odd one of the second group.
    const Bytes mono12p = {0x10, 0x00, 0x20, 0x30, 0x00, 0x40, 0x50, 0x00, 0x60};
    // Three pixels take 4.5 bytes, given as 4. A second row read from byte 4 would start at a
    // 0x00, while the stream has its 0x40 in byte 5.
    const auto pixels = toRGBA(mono12p, {3, 2, 4, 1, Mono12p});
    ASSERT_EQ(pixels.size(), 6u);
    const uint8_t expected[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i][0], expected[i]) << i;
    }
}

TEST(FrameConversion, RowsFollowBytesPerLineAndShortDataIsRefused)
{
    // RGB8 rows of 2 pixels padded to 8 bytes.
    const Bytes padded = {1, 2, 3, 4, 5, 6, 0xAA, 0xAA, 7, 8, 9, 10, 11, 12, 0xAA, 0xAA};
    const auto pixels = toRGBA(padded, {2, 2, 8, 3, RGB8});
    ASSERT_EQ(pixels.size(), 4u);
    // The first pixel of the second row comes from byte 8. Ignoring the row length would read the
    // 0xAA filler at byte 6.
    EXPECT_EQ(pixels[2], (RGBA{7, 8, 9, 255}));

    const KYR::kyrImageInfo info{2, 2, 8, 3, RGB8};
    EXPECT_TRUE(fitsData(info, 14)); // the last row needs only its pixels
    // The first row counts with its padding and the last without: 8 + 2 * 3 = 14, so 13 bytes are
    // one too few.
    EXPECT_FALSE(fitsData(info, 13));
    // The same limit seen through the conversion: 16 - 3 leaves 13 bytes.
    EXPECT_TRUE(toRGBA(Bytes(padded.begin(), padded.end() - 3), info).empty());
    EXPECT_FALSE(fitsData({4, 1, 2, 1, Mono8}, 100)); // rows shorter than their pixels
    EXPECT_FALSE(fitsData({1, 1, 4, 1, 0x12345678}, 0));
    // An image without width is refused however much data there is.
    EXPECT_FALSE(fitsData({0, 5, 0, 1, Mono8}, 100));
    // Packed data is counted over the whole image: 4 * 2 * 10 bits are exactly 10 bytes.
    EXPECT_TRUE(fitsData({4, 2, 5, 1, Mono10p}, 10));
    EXPECT_FALSE(fitsData({4, 2, 5, 1, Mono10p}, 9));
    EXPECT_TRUE(toRGBA({1, 2}, {1, 1, 1, 1, Mono16}).empty());
}

TEST(FrameConversion, ChannelLayoutsOfTheColourFormats)
{
    struct Case {
        KYR::kyrPixelFormat format;
        int channel;
        ChannelLayout expected;
    };
    // Channels 2, 3, 4 and 5 select red, green, blue and alpha, and the layout gives the sample's
    // offset, its size, the pixel size and the resulting mono format. Green of RGB10 starts at
    // byte 2 of 6. In BGR8 red sits at byte 2 and blue at byte 0. A channel the format lacks, such
    // as 5 for RGB8 or 0 and 1 for BGR8, yields offset 0.
    const Case cases[] = {
        {RGB8, 2, {0, 1, 3, Mono8}},   {RGB8, 4, {2, 1, 3, Mono8}},    {BGR8, 2, {2, 1, 3, Mono8}},
        {BGR8, 4, {0, 1, 3, Mono8}},   {BGR8, 1, {0, 1, 3, Mono8}},    {BGR8, 0, {0, 1, 3, Mono8}},
        {RGBa8, 5, {3, 1, 4, Mono8}},  {BGRa8, 2, {2, 1, 4, Mono8}},   {RGB10, 3, {2, 2, 6, Mono10}},
        {RGB12, 2, {0, 2, 6, Mono12}}, {RGBa10, 5, {6, 2, 8, Mono10}}, {RGBa12, 4, {4, 2, 8, Mono12}},
        {RGB8, 5, {0, 1, 3, Mono8}},
    };
    for (const Case& c : cases) {
        ChannelLayout layout;
        // Stops the test when no layout is given, since the fields compared below would then mean
        // nothing.
        ASSERT_TRUE(channelLayout(c.format, c.channel, layout)) << std::hex << c.format;
        EXPECT_EQ(layout.offset, c.expected.offset) << std::hex << c.format << " " << c.channel;
        EXPECT_EQ(layout.sampleBytes, c.expected.sampleBytes);
        EXPECT_EQ(layout.pixelBytes, c.expected.pixelBytes);
        EXPECT_EQ(layout.resultFormat, c.expected.resultFormat);
    }
    ChannelLayout layout;
    // Formats without separate colour samples are refused instead of getting a default layout.
    EXPECT_FALSE(channelLayout(Mono8, 2, layout));
    EXPECT_FALSE(channelLayout(0x02180032 /* a YUV format */, 2, layout));

    // 16-bit samples are copied unchanged from padded rows.
    const Bytes rgb12 = {0x01, 0x0A, 0x02, 0x00, 0x03, 0x00, 0x04, 0x0B, 0x05, 0x00, 0x06, 0x00, 0xCC, 0xCC};
    Bytes out(4, 0);
    ASSERT_TRUE(channelLayout(RGB12, 2, layout));
    // One row holds two 6-byte pixels and 2 filler bytes, 14 in all. The red samples start at
    // bytes 0 and 6, and both bytes of each are kept in order.
    extractSamples(rgb12.data(), 2, 1, 14, layout, out.data());
    EXPECT_EQ(out, (Bytes{0x01, 0x0A, 0x04, 0x0B}));
}

TEST(FrameConversion, StillChannelExtraction)
{
    // Three channels, 5 pixels wide, rows padded to 16 bytes.
    Bytes data(32, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The value encodes row, column and channel, so a wrong index shows in the digits.
                // The largest is 100 + 40 + 2 = 142, which fits a byte.
                data[y * 16 + x * 3 + c] = static_cast<uint8_t>(100 * y + 10 * x + c);
            }
        }
    }
    const KYR::kyrImageInfo info{5, 2, 16, 3, RGB8};
    const QImage blue = extractStillChannel(data.data(), data.size(), info, 4);
    ASSERT_FALSE(blue.isNull());
    EXPECT_EQ(blue.format(), QImage::Format_Grayscale8);
    // A QImage that allocates its own pixels aligns rows to 4 bytes and would use 8 here, so 5
    // shows that the samples are tightly packed.
    EXPECT_EQ(blue.bytesPerLine(), 5);
    EXPECT_EQ(blue.constScanLine(1)[3], 100 + 30 + 2);
    // Red of a three-channel still image is its first byte.
    EXPECT_EQ(extractStillChannel(data.data(), data.size(), info, 2).constScanLine(0)[1], 10);
    // The last row needs 15 of its 16 bytes, so 16 + 15 = 31 are required and 30 are refused.
    EXPECT_TRUE(extractStillChannel(data.data(), 30, info, 4).isNull());
    // A null pointer gives a null image even though the stated size would be enough.
    EXPECT_TRUE(extractStillChannel(nullptr, 32, info, 4).isNull());
}
