// The multi-stream scan on a simulated camera with several data streams.
#include "LegacyRig.h"

#include "features/SpecialFunctions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KYR;
using legacytest::LegacyRig;
using legacytest::RigOptions;

namespace {

// Runs kyrScanStreamImage and its sized variant on a simulated camera with three data streams.
// SetUp opens the device and fixes a small image size, then each test fills its output with 0xEE
// so that untouched bytes can be told from written ones. After the scan a test checks the returned
// code and the bytes, and expectStreamsFree reopens every stream to show that none was left open.
// Tests that inject a fault clear it right after the scan, before any check.
constexpr int64_t kWidth = 256;
constexpr int64_t kHeight = 4;
// 256 * 4 = 1024 bytes at one byte per pixel; also the distance between neighbouring images in the
// output.
constexpr size_t kImage = kWidth * kHeight;

class StreamScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        RigOptions options;
        // The stream count must agree with the loop bound in expectStreamsFree and with the index
        // lists of the tests, where 0 to 2 exist and 7 does not.
        options.deviceExtra = ",\"streams\":3";
        rig = std::make_unique<LegacyRig>(options);
        device = rig->open();
        ASSERT_EQ(kyrSetFeatureInt(device, "Width", kWidth, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
        ASSERT_EQ(kyrSetFeatureInt(device, "Height", kHeight, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
        const kyrImageInfo none{0, 0, 0, 0, 0};
        ASSERT_EQ(kyrSetImageParameter(device, &none, 2000, true, false), KYR_SUCCESS);
    }

    // Every stream of the camera opens again: the scan left none open.
    void expectStreamsFree()
    {
        // Each stream is closed before the next is opened. A failed ASSERT leaves only this
        // helper, so the calling test carries on.
        for (uint32_t index = 0; index < 3; ++index) {
            kyrHandle stream = 0;
            ASSERT_EQ(kyrCreateDataStream(device, index, &stream, 1, 0), KYR_SUCCESS) << index;
            EXPECT_EQ(kyrCloseDataStream(stream), KYR_SUCCESS);
        }
    }

    // Whether the image at `position` holds the first frame's ramp.
    static bool holdsFirstFrame(const std::vector<uint8_t>& output, size_t position)
    {
        // The ramp restarts in each row: column 0 holds 1, column 254 holds 255, and column 255
        // wraps to 0 in the cast. Position 1 starts at byte 1024; the output must reach the end of
        // the image asked for, as nothing here checks it.
        for (size_t i = 0; i < kImage; ++i) {
            if (output[position * kImage + i] != static_cast<uint8_t>(1 + i % kWidth)) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<LegacyRig> rig;
    kyrHandle device = 0;
};

} // namespace

TEST_F(StreamScan, OneImagePerStreamAtItsListPosition)
{
    // All lists run on one open device, so streams 2 and 0 must be free again for the third scan.
    const std::vector<std::vector<uint8_t>> lists = {{2, 0}, {1}, {2, 0, 1}};
    for (const auto& indices : lists) {
        // The 16 extra bytes are a guard: {2, 0} gives 2064 bytes, and byte 2048 must keep its
        // 0xEE.
        std::vector<uint8_t> output(indices.size() * kImage + 16, 0xEE);
        ASSERT_EQ(kyrScanStreamImage(device, indices.data(), static_cast<uint8_t>(indices.size()), output.data()),
                  KYR_SUCCESS);
        for (size_t p = 0; p < indices.size(); ++p) {
            EXPECT_TRUE(holdsFirstFrame(output, p)) << p;
        }
        EXPECT_EQ(output[indices.size() * kImage], 0xEE); // nothing past the last image
        expectStreamsFree();
    }
    kyrImageInfo last{};
    ASSERT_EQ(kyrGetLastImageInfo(device, &last, nullptr, nullptr, nullptr), KYR_SUCCESS);
    EXPECT_EQ(last.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(last.height, static_cast<uint32_t>(kHeight));
}

TEST_F(StreamScan, SizedVariantWritesNothingPastItsSize)
{
    const uint8_t indices[] = {0, 1};
    std::vector<uint8_t> output(2 * kImage, 0xEE);
    // 1024 + 512 = 1536 bytes, while the vector holds 2048, so a write past the given size lands
    // in memory the test can inspect.
    const size_t size = kImage + kImage / 2; // room for one image and a half
    EXPECT_EQ(kyrScanStreamImageSized(device, indices, 2, output.data(), size), KYR_ERR_WRONG_BUFFER_SIZE);
    EXPECT_TRUE(holdsFirstFrame(output, 0));
    // Starts at byte 1024, not 1536: the second image must not be copied in part either.
    for (size_t i = kImage; i < output.size(); ++i) {
        ASSERT_EQ(output[i], 0xEE) << i;
    }
    EXPECT_TRUE(rig->log.contains("not all images were recorded"));
    expectStreamsFree();
}

TEST_F(StreamScan, StreamThatCannotOpenClosesTheOthers)
{
    // Both lists begin with a stream that can open; the failure comes later, from an index the
    // camera lacks or from the same stream asked for twice.
    const std::vector<std::vector<uint8_t>> lists = {{0, 1, 7}, {1, 1}};
    for (const auto& indices : lists) {
        std::vector<uint8_t> output(indices.size() * kImage, 0xEE);
        EXPECT_NE(kyrScanStreamImage(device, indices.data(), static_cast<uint8_t>(indices.size()), output.data()),
                  KYR_SUCCESS);
        EXPECT_EQ(output[0], 0xEE);
        expectStreamsFree();
    }
}

TEST_F(StreamScan, StreamsThatNeverDeliverReportTheirWaitFailure)
{
    const kyrImageInfo none{0, 0, 0, 0, 0};
    // Replaces the 2000 from SetUp, as no image will arrive in this test.
    ASSERT_EQ(kyrSetImageParameter(device, &none, 50, true, false), KYR_SUCCESS);
    rig->setFault("EventGetData", -1011); // GC_ERR_TIMEOUT
    const uint8_t indices[] = {0, 2};
    std::vector<uint8_t> output(2 * kImage, 0xEE);
    const kyrErr result = kyrScanStreamImage(device, indices, 2, output.data());
    rig->setFault("EventGetData", 0);
    // Either code passes; the test does not pin down which one the scan returns.
    EXPECT_TRUE(result == KYR_ERR_TIMEOUT || result == KYR_ERR_ABORTED) << result;
    EXPECT_EQ(output[0], 0xEE);
    EXPECT_TRUE(rig->log.contains("There was an error during image scan of multiple streams, not all images were "
                                  "recorded!"));
    expectStreamsFree();
}

TEST_F(StreamScan, StreamWhoseEventCannotBeRegisteredIsReported)
{
    rig->setFault("GCRegisterEvent", -1001); // GC_ERR_ERROR
    const uint8_t indices[] = {0, 1};
    std::vector<uint8_t> output(2 * kImage, 0xEE);
    const kyrErr result = kyrScanStreamImage(device, indices, 2, output.data());
    rig->setFault("GCRegisterEvent", 0);
    // Here only failure is required, not a particular code.
    EXPECT_NE(result, KYR_SUCCESS);
    EXPECT_EQ(output[0], 0xEE);
    EXPECT_TRUE(rig->log.contains("not all images were recorded"));
    expectStreamsFree();
}
