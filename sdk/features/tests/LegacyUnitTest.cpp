// Parts of the legacy and scan functions that need no camera: number texts,
// the maintenance code setting, bits per pixel, the ramp test and argument
// checks that end before any stream is opened.
#include "features/SpecialFunctions.h"
#include "kyr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace KYR;

TEST(LegacyConvert, TextsToRegisterNumbers)
{
    struct Case {
        const char* text;
        kyrErr result;
        uint32_t value; // expected when result is 0
    } cases[] = {
        {"0x1A", KYR_SUCCESS, 26},
        {"0X1a", KYR_SUCCESS, 26},
        {"abcx10", KYR_SUCCESS, 16},
        {"26", KYR_SUCCESS, 26},
        {"4294967297", KYR_SUCCESS, 1},         // truncated to 32 bits
        {"0xFFFFFFFFFFFFFFFF", KYR_SUCCESS, 0xFFFFFFFFu},
        {"-1", KYR_SUCCESS, 0xFFFFFFFFu},       // two's complement
        {"1A", KYR_ERR_INVALID_PARAMETER, 0},
        {"", KYR_ERR_INVALID_PARAMETER, 0},
        {"0x", KYR_ERR_INVALID_PARAMETER, 0},
        {"-", KYR_ERR_INVALID_PARAMETER, 0},
        {"0x1G", KYR_ERR_INVALID_PARAMETER, 0},
        {"0x10000000000000000", KYR_ERR_INVALID_PARAMETER, 0}, // beyond 64 bits
        {"99999999999999999999", KYR_ERR_INVALID_PARAMETER, 0},
        {" 5", KYR_ERR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(convert(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.result == KYR_SUCCESS ? c.value : 0xDEADBEEFu) << c.text; // untouched on refusal
    }
    uint32_t value = 0;
    EXPECT_EQ(convert(nullptr, &value), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(convert("5", nullptr), KYR_ERR_INVALID_PARAMETER);
}

TEST(LegacyMaintenanceCode, ReadFromTheEnvironmentOnly)
{
    unsetenv(legacy::MAINTENANCE_CODE_VARIABLE);
    EXPECT_FALSE(legacy::defaultMaintenanceCode().has_value());
    struct Case {
        const char* text;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"1234", true, 1234},   {"0x00C0FFEE", true, 0xC0FFEE}, {"4294967295", true, 0xFFFFFFFFu},
        {"4294967296", false, 0}, {"", false, 0},                {"-1", false, 0},
        {"0x", false, 0},       {"12ab", false, 0},             {"0x1FFFFFFFF", false, 0},
    };
    for (const Case& c : cases) {
        setenv(legacy::MAINTENANCE_CODE_VARIABLE, c.text, 1);
        const auto code = legacy::defaultMaintenanceCode();
        ASSERT_EQ(code.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(*code, c.value) << c.text;
        }
    }
    unsetenv(legacy::MAINTENANCE_CODE_VARIABLE);
}

TEST(LegacyBitsPerPixel, SizeFieldOfThePixelFormat)
{
    const std::pair<uint32_t, int> cases[] = {
        {0, 0},           {0x01080001, 8},  {0x010C0047, 12}, {0x02300018, 48}, {0x010A0046, 10},
        {0x010E0000, 14}, {0x01100003, 16}, {0x02180014, 24}, {0x02200016, 32}, {0x02400000, 64},
        {0x01050000, 8}, // an unusual size counts as 8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kyrBitsPerPixelFromFormat(c.first), c.second) << std::hex << c.first;
    }
}

namespace {

// An image of `rows` rows of the ramp starting at `start`, in a heap block
// of exactly its size, so that a read past it is caught by the sanitizer.
std::unique_ptr<uint8_t[]> ramp(uint64_t rows, uint64_t width, uint32_t channels, uint8_t start)
{
    auto image = std::make_unique<uint8_t[]>(rows * width * channels);
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t j = 0; j < width; ++j) {
            for (uint32_t c = 0; c < channels; ++c) {
                image[(r * width + j) * channels + c] = static_cast<uint8_t>(start + j);
            }
        }
    }
    return image;
}

} // namespace

TEST(LegacyRamp, IntactAndBrokenImages)
{
    // Mono8 and RGB8 ramps, wrapping past 255, with more rows than workers.
    for (uint32_t channels : {1u, 3u, 4u}) {
        const uint64_t rows = 37;
        const uint64_t width = 300;
        auto image = ramp(rows, width, channels, 10);
        const uint64_t size = rows * width * channels;
        EXPECT_EQ(checkRamp(image.get(), size, rows, width, channels, 10), 0) << channels;
        EXPECT_EQ(checkRamp(image.get(), size, rows, width, channels, 11), 1) << channels;
        // One byte of one channel in the last row is off.
        image[size - 1] ^= 0x40;
        EXPECT_EQ(checkRamp(image.get(), size, rows, width, channels, 10), 1) << channels;
    }
    // Fewer rows than workers: the last band takes them all.
    auto one = ramp(1, 64, 1, 200);
    EXPECT_EQ(checkRamp(one.get(), 64, 1, 64, 1, 200), 0);
    one[63] = 0;
    EXPECT_EQ(checkRamp(one.get(), 64, 1, 64, 1, 200), 1);
}

TEST(LegacyRamp, ShortImageIsNeverReadPastItsEnd)
{
    // The camera says 100 rows, the image holds 10 (and a half row).
    const uint64_t width = 128;
    auto image = ramp(10, width, 1, 5);
    EXPECT_EQ(checkRamp(image.get(), 10 * width, 100, width, 1, 5), 0);
    EXPECT_EQ(checkRamp(image.get(), 10 * width - 64, 100, width, 1, 5), 0);
    EXPECT_EQ(checkRamp(image.get(), 0, 100, width, 1, 5), 0);
    EXPECT_EQ(checkRamp(nullptr, 0, 100, width, 1, 5), 0);
}

TEST(LegacyRamp, TestableFormats)
{
    for (uint32_t f : {0x01080001u, 0x02180014u, 0x02180015u, 0x02200016u, 0x02200017u}) {
        EXPECT_TRUE(isRampTestable(f)) << std::hex << f;
    }
    for (uint32_t f : {0x01100003u, 0x01100005u, 0x01080009u, 0u}) {
        EXPECT_FALSE(isRampTestable(f)) << std::hex << f;
    }
}

namespace {
void ignoreImage(const uint8_t*, int, int, kyrImageInfo) {}
} // namespace

TEST(LegacyScanArguments, RefusedBeforeAnyStreamIsOpened)
{
    // No camera at all: every case must end at its argument check.
    struct Case {
        CB_SCAN_IMAGE_PFN callback;
        int count;
        unsigned mode;
        int minutes;
    } cases[] = {
        {ignoreImage, 1, 0, 1}, {ignoreImage, 1, 3, 1}, {ignoreImage, 1, 4, 1}, {ignoreImage, 1, 7, 1},
        {nullptr, 1, 1, 1},     {ignoreImage, 0, 1, 1}, {ignoreImage, -3, 5, 1}, {ignoreImage, 1, 2, 0},
        {ignoreImage, 1, 6, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kyrScanImg(42, c.callback, c.count, c.mode, c.minutes), KYR_ERR_INVALID_VALUE) << c.mode;
    }
    uint8_t output[4];
    const uint8_t indices[] = {0};
    EXPECT_EQ(kyrScanStreamImage(42, indices, 0, output), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrScanStreamImage(42, nullptr, 1, output), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrScanStreamImage(42, indices, 1, nullptr), KYR_ERR_INVALID_PARAMETER);
    kyrHandle stream = 0;
    kyrHandle event = 0;
    EXPECT_EQ(kyrScanImageCont(42, 7, &stream, &event, nullptr), KYR_SUCCESS);
    EXPECT_EQ(kyrScanImageCont(42, -1, nullptr, nullptr, nullptr), KYR_SUCCESS);
    EXPECT_EQ(kyrGetLastImageInfo(0, nullptr, nullptr, nullptr, nullptr), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrSetImageParameter(42, nullptr, 0, true, false), KYR_ERR_INVALID_PARAMETER);
}

TEST(LegacyScanSettings, InitialValuesAndLastImageCopy)
{
    kyrImageInfo info{1, 1, 1, 1, 1};
    kyrAcquistionStatistics statistics{};
    bool filter = false;
    uint64_t timeout = 0;
    ASSERT_EQ(kyrGetLastImageInfo(0, &info, &statistics, &filter, &timeout), KYR_SUCCESS);
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.pixelFormat, 0u);
    EXPECT_TRUE(filter);
    EXPECT_EQ(timeout, 3000u);
    EXPECT_FALSE(m_retryScan);
    EXPECT_EQ(m_height, 0);
}
