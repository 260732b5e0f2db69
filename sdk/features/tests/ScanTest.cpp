// The one-shot scan functions on the simulated camera, whose frames hold
// the ramp (frame id + pixel) mod 256 in every row.
#include "LegacyRig.h"

#include "features/SpecialFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace KYR;
using legacytest::LegacyRig;
using legacytest::RigOptions;

namespace {

// One row of 256 pixels runs through every byte value once, and a Mono8 image takes 256 * 8 = 2048
// bytes.
constexpr int64_t kWidth = 256;
constexpr int64_t kHeight = 8;

// The first byte is enough to name the frame, because the ramp of a row starts at the frame id.
struct Delivery {
    int status;
    int ramp;
    kyrImageInfo info;
    uint8_t firstByte;
};

// What the scan callback saw; the callback runs on the scanning thread.
std::mutex g_mutex;
// Shared by the tests of the process; tests that scan in a loop clear it before each case, so that
// its size counts one scan only.
std::vector<Delivery> g_deliveries;
// Atomic so that another thread can wait on it without the mutex. It is never reset, so a test
// compares it with the value it had before.
std::atomic<int> g_count{0};

void record(const uint8_t* image, int status, int ramp, kyrImageInfo info)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null image is recorded with first byte 0, which differs from frame 1.
    g_deliveries.push_back(Delivery{status, ramp, info, image != nullptr ? image[0] : uint8_t(0)});
    ++g_count;
}

// Records the image and asks the scan of g_stopDevice to stop after the third.
std::atomic<kyrHandle> g_stopDevice{0};
void recordAndStopAfterThree(const uint8_t* image, int status, int ramp, kyrImageInfo info)
{
    // Must run before the lock below: record() takes g_mutex itself, and a std::mutex cannot be
    // locked twice by one thread.
    record(image, status, ramp, info);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Equality, not "at least", so that the stop is asked for once.
    if (g_deliveries.size() == 3) {
        kyrScanImgStop(g_stopDevice.load());
    }
}

// Hands out a copy, so that the checks run without holding the mutex.
std::vector<Delivery> deliveries()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deliveries;
}

class Scan : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<LegacyRig>();
        device = rig->open();
        setInt("Width", kWidth);
        setInt("Height", kHeight);
        settings(2000, false);
    }

    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    void setInt(const char* name, int64_t value)
    {
        ASSERT_EQ(kyrSetFeatureInt(device, name, value, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS) << name;
    }
    void setText(const char* name, const char* value)
    {
        ASSERT_EQ(kyrSetFeature(device, name, value), KYR_SUCCESS) << name;
    }
    // The image values are all zero; the fixed true is the filter driver setting, which
    // kyrGetLastImageInfo gives back.
    void settings(uint64_t timeoutMs, bool retry)
    {
        const kyrImageInfo none{0, 0, 0, 0, 0};
        ASSERT_EQ(kyrSetImageParameter(device, &none, timeoutMs, true, retry), KYR_SUCCESS);
    }
    // Nothing of a scan is left behind: stream 0 opens again.
    void expectStreamFree()
    {
        kyrHandle stream = 0;
        ASSERT_EQ(kyrCreateDataStream(device, 0, &stream, 1, 0), KYR_SUCCESS);
        EXPECT_EQ(kyrCloseDataStream(stream), KYR_SUCCESS);
    }

    std::unique_ptr<LegacyRig> rig;
    kyrHandle device = 0;
};

} // namespace

TEST_F(Scan, CountModeHandsOverEveryImage)
{
    ASSERT_EQ(kyrScanImg(device, record, 3, KYR_SCAN_MODE_COUNT, 0), KYR_SUCCESS);
    const auto seen = deliveries();
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].status, 1);
        EXPECT_EQ(seen[i].ramp, 0);
        EXPECT_EQ(seen[i].info.width, static_cast<uint32_t>(kWidth));
        // The frame numbers start at 1 with each scan, so image i begins with i + 1.
        EXPECT_EQ(seen[i].firstByte, i + 1); // frames 1, 2, 3
    }
    kyrImageInfo last{};
    ASSERT_EQ(kyrGetLastImageInfo(device, &last, nullptr, nullptr, nullptr), KYR_SUCCESS);
    EXPECT_EQ(last.height, static_cast<uint32_t>(kHeight));
    expectStreamFree();
}

TEST_F(Scan, RampTestOnGoodAndBrokenRamps)
{
    // The first image passes with either pattern, so its start is taken as given; each later one
    // must start one higher. The fixed ramp therefore fails from the second image on, and the
    // result is 1 although two images failed.
    struct Case {
        const char* format;
        const char* pattern; // the moving ramp continues, the fixed one restarts at 0
        kyrErr result;
        std::vector<std::pair<int, int>> statusAndRamp;
    } cases[] = {
        {"Mono8", "GreyHorizontalRampMoving", KYR_SUCCESS, {{1, 0}, {1, 0}, {1, 0}}},
        {"RGB8", "GreyHorizontalRampMoving", KYR_SUCCESS, {{1, 0}, {1, 0}, {1, 0}}},
        {"Mono8", "GreyHorizontalRamp", static_cast<kyrErr>(1), {{1, 0}, {0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.pattern);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        setText("PixelFormat", c.format);
        setText("TestPattern", c.pattern);
        EXPECT_EQ(kyrScanImg(device, record, 3, KYR_SCAN_MODE_COUNT | KYR_SCAN_MODE_RAMP, 0), c.result);
        const auto seen = deliveries();
        ASSERT_EQ(seen.size(), c.statusAndRamp.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].status, c.statusAndRamp[i].first) << i;
            EXPECT_EQ(seen[i].ramp, c.statusAndRamp[i].second) << i;
        }
    }
    expectStreamFree();
}

TEST_F(Scan, RampTestRefusesUntestableFormat)
{
    // Mono10 spreads a pixel over two bytes, while the ramp test compares single bytes; the scan
    // is refused before any image is handed over.
    setText("PixelFormat", "Mono10");
    EXPECT_EQ(kyrScanImg(device, record, 2, KYR_SCAN_MODE_COUNT | KYR_SCAN_MODE_RAMP, 0), KYR_ERR_INVALID_VALUE);
    EXPECT_TRUE(deliveries().empty());
    expectStreamFree();
}

TEST_F(Scan, ShortImagesFailTheSizeButNotTheRamp)
{
    // Every second frame has half the camera's height.
    ASSERT_EQ(rig->setSwitch("wrongHeightEvery", 2), 0);
    ASSERT_EQ(kyrScanImg(device, record, 4, KYR_SCAN_MODE_COUNT | KYR_SCAN_MODE_RAMP, 0), KYR_SUCCESS);
    const auto seen = deliveries();
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Frames 2 and 4, at index 1 and 3, arrive with 4 rows instead of 8. Their size fails, but
        // the rows present still hold the ramp, and the scan as a whole succeeds.
        const bool shortImage = i % 2 == 1;
        EXPECT_EQ(seen[i].info.height, static_cast<uint32_t>(shortImage ? kHeight / 2 : kHeight)) << i;
        EXPECT_EQ(seen[i].status, shortImage ? 0 : 1) << i;
        EXPECT_EQ(seen[i].ramp, 0) << i;
    }
}

TEST_F(Scan, SingleImageRetriesWrongHeights)
{
    // Without retry, frame 1 is handed over even with half its height. With retry, a wrong height
    // asks for another frame: if each one is wrong, three retries are made and frame 4 is kept.
    // With every second frame wrong, frame 1 is already good.
    struct Case {
        bool retry;
        int wrongHeightEvery;
        uint8_t frame; // the frame handed over
    } cases[] = {{false, 1, 1}, {true, 0, 1}, {true, 2, 1}, {true, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.retry) + " every " + std::to_string(c.wrongHeightEvery));
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        settings(2000, c.retry);
        ASSERT_EQ(rig->setSwitch("wrongHeightEvery", c.wrongHeightEvery), 0);
        ASSERT_EQ(kyrScanImg(device, record, 1, KYR_SCAN_MODE_COUNT, 0), KYR_SUCCESS);
        const auto seen = deliveries();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].firstByte, c.frame);
        // The status is 1 even for the images of wrong height, unlike in the scan of several
        // images with the ramp test.
        EXPECT_EQ(seen[0].status, 1);
    }
}

TEST_F(Scan, ScanImageCopiesTheKeptImage)
{
    int64_t payload = 0;
    ASSERT_EQ(kyrGetImageSize(device, &payload), KYR_SUCCESS);
    ASSERT_EQ(payload, kWidth * kHeight);
    // The same cases as for the callback scan, but this function gives up after two retries: when
    // each frame is wrong, frame 3 ends up in the buffer.
    struct Case {
        bool retry;
        int wrongHeightEvery;
        uint8_t frame; // the frame in the buffer
    } cases[] = {{false, 0, 1}, {false, 1, 1}, {true, 2, 1}, {true, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.retry) + " every " + std::to_string(c.wrongHeightEvery));
        settings(2000, c.retry);
        ASSERT_EQ(rig->setSwitch("wrongHeightEvery", c.wrongHeightEvery), 0);
        std::vector<uint8_t> buffer(static_cast<size_t>(payload), 0xEE);
        ASSERT_EQ(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
        EXPECT_EQ(buffer[0], c.frame);
        // The last pixel of the first row wraps: for frame 3 it is 3 + 255 = 258, which is 2 as a
        // byte.
        EXPECT_EQ(buffer[kWidth - 1], static_cast<uint8_t>(c.frame + kWidth - 1));
        kyrImageInfo last{};
        ASSERT_EQ(kyrGetLastImageInfo(device, &last, nullptr, nullptr, nullptr), KYR_SUCCESS);
        // Only when each frame is wrong does the kept image have 4 rows; with every second one
        // wrong, frame 1 is kept at its full 8.
        EXPECT_EQ(last.height, static_cast<uint32_t>(c.wrongHeightEvery == 1 ? kHeight / 2 : kHeight));
    }
    expectStreamFree();
}

TEST_F(Scan, ScanImageSizedRefusesASmallBuffer)
{
    const size_t payload = static_cast<size_t>(kWidth * kHeight);
    std::vector<uint8_t> buffer(payload, 0xEE);
    // One byte less than the 2048 needed is refused before anything is written, and the filling
    // stays.
    EXPECT_EQ(kyrScanImageSized(device, buffer.data(), payload - 1), KYR_ERR_WRONG_BUFFER_SIZE);
    EXPECT_EQ(buffer[0], 0xEE);
    expectStreamFree();
    EXPECT_EQ(kyrScanImageSized(device, buffer.data(), payload), KYR_SUCCESS);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(kyrScanImage(device, nullptr), KYR_ERR_INVALID_PARAMETER);
}

TEST_F(Scan, ScanImageContNeverRunsTheStreamDry)
{
    kyrHandle stream = 0;
    kyrHandle event = 0;
    // The second argument selects the step: 0 opens the stream and starts, 1 takes one image, 2
    // ends the scan. The handles from step 0 must be passed on to the others.
    ASSERT_EQ(kyrScanImageCont(device, 0, &stream, &event, nullptr), KYR_SUCCESS);
    EXPECT_EQ(m_height, kHeight);
    // More steps than the stream has buffers.
    for (int step = 0; step < 8; ++step) {
        ASSERT_EQ(kyrScanImageCont(device, 1, &stream, &event, nullptr), KYR_SUCCESS) << step;
        kyrImageInfo last{};
        ASSERT_EQ(kyrGetLastImageInfo(device, &last, nullptr, nullptr, nullptr), KYR_SUCCESS);
        EXPECT_EQ(last.width, static_cast<uint32_t>(kWidth));
    }
    // Every image went back to the stream, none twice.
    KYRSimBufferCounters counters{};
    ASSERT_EQ(rig->counters(legacytest::serialOf(0).c_str(), 0, &counters), 0);
    // Eight images out and eight back, with no queueing refused: an image returned twice or kept
    // would upset these numbers.
    EXPECT_EQ(counters.handedOut, 8u);
    EXPECT_EQ(counters.requeued, 8u);
    EXPECT_EQ(counters.refusedQueues, 0u);
    ASSERT_EQ(kyrScanImageCont(device, 2, &stream, &event, nullptr), KYR_SUCCESS);
    expectStreamFree();
}

TEST_F(Scan, StopRequestEndsTheScanAtTheNextImage)
{
    // A stop made while no scan runs is cleared by the next start.
    ASSERT_EQ(kyrScanImgStop(device), KYR_SUCCESS);
    ASSERT_EQ(kyrScanImg(device, record, 2, KYR_SCAN_MODE_COUNT, 0), KYR_SUCCESS);
    ASSERT_EQ(deliveries().size(), 2u);

    // Time mode with an hour-long "minute": only the stop ends it.
    legacy::setScanMinuteForTesting(std::chrono::hours(1));
    const int before = g_count.load();
    std::thread stopper([&] {
        // Waits for three images of this scan, because a stop made before the scan has started
        // would be cleared by that start.
        while (g_count.load() < before + 3) {
            std::this_thread::yield();
        }
        kyrScanImgStop(device);
    });
    EXPECT_EQ(kyrScanImg(device, record, 0, KYR_SCAN_MODE_TIME, 1), KYR_SUCCESS);
    stopper.join();
    // More than three is allowed, as images may still arrive between the count and the stop.
    EXPECT_GE(g_count.load(), before + 3);

    // A stop asked for during the third hand-over: the fourth image reveals
    // it and goes back without reaching the callback.
    for (unsigned mode : {KYR_SCAN_MODE_TIME, KYR_SCAN_MODE_COUNT | KYR_SCAN_MODE_RAMP}) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        // The callback has no argument for user data, so the device to stop reaches it through
        // this global, set before the scan starts.
        g_stopDevice = device;
        // The count of 10 and the hour-long minute are both far off, so only the stop can end the
        // scan after three images; a stopped scan counts as success.
        EXPECT_EQ(kyrScanImg(device, recordAndStopAfterThree, 10, mode, 1), KYR_SUCCESS) << mode;
        g_stopDevice = 0;
        EXPECT_EQ(deliveries().size(), 3u) << mode;
    }
    expectStreamFree();
}

TEST_F(Scan, TimeModeEndsAfterItsMinutes)
{
    // Minutes long enough for the simulated camera to deliver within them on
    // a busy machine too (two minutes of 40 ms went by without an image at a
    // load of 50).
    legacy::setScanMinuteForTesting(std::chrono::milliseconds(250));
    // Two minutes of 250 ms each, so the scan runs for about half a second.
    EXPECT_EQ(kyrScanImg(device, record, 0, KYR_SCAN_MODE_TIME, 2), KYR_SUCCESS);
    EXPECT_FALSE(deliveries().empty());
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_deliveries.clear();
    }
    // Every image wait fails after at least 5 ms: a failed wait ends the
    // scan with its code, unless the scan's minutes have passed by then.
    settings(15, false);
    rig->setDelay("EventGetData", 5);
    rig->setFault("EventGetData", -1011); // GC_ERR_TIMEOUT
    // With a 1 ms minute the time is over when the wait fails after 5 ms or more, so time mode
    // ends well. With an hour left, the timeout is the result. Count mode ignores the minutes and
    // reports the timeout even with the short one.
    struct Case {
        std::chrono::milliseconds minute;
        unsigned mode;
        int count;
        kyrErr result;
    } cases[] = {
        {std::chrono::milliseconds(1), KYR_SCAN_MODE_TIME | KYR_SCAN_MODE_RAMP, 0, KYR_SUCCESS},
        {std::chrono::hours(1), KYR_SCAN_MODE_TIME, 0, KYR_ERR_TIMEOUT},
        {std::chrono::milliseconds(1), KYR_SCAN_MODE_COUNT, 3, KYR_ERR_TIMEOUT},
    };
    for (const Case& c : cases) {
        legacy::setScanMinuteForTesting(c.minute);
        EXPECT_EQ(kyrScanImg(device, record, c.count, c.mode, 1), c.result) << c.mode << " " << c.minute.count();
    }
    // The temporary vector lives until the end of the full expression, so its buffer stays valid
    // during the call.
    EXPECT_EQ(kyrScanImage(device, std::vector<uint8_t>(kWidth * kHeight).data()), KYR_ERR_TIMEOUT);
    rig->setFault("EventGetData", 0);
    rig->setDelay("EventGetData", 0);
    EXPECT_TRUE(deliveries().empty());
    expectStreamFree();
}

TEST_F(Scan, StopThatNeverCompletesEndsWithinTheBudget)
{
    settings(100, false);
    ASSERT_EQ(rig->setSwitch("stopNeverClears", 1), 0);
    const kyrErr result = kyrScanImg(device, record, 2, KYR_SCAN_MODE_COUNT, 0);
    // Either result is accepted, since the stop fails only after the images; both must have been
    // delivered in any case.
    EXPECT_TRUE(result == KYR_SUCCESS || result == KYR_ERR_TIMEOUT) << result;
    EXPECT_EQ(deliveries().size(), 2u);
    ASSERT_EQ(rig->setSwitch("stopNeverClears", 0), 0);
    expectStreamFree();
}

TEST_F(Scan, FailuresBeforeTheFirstImageLeaveNothingOpen)
{
    // The stream cannot be opened: a second scan owner holds it.
    kyrHandle held = 0;
    ASSERT_EQ(kyrCreateDataStream(device, 0, &held, 1, 0), KYR_SUCCESS);
    EXPECT_NE(kyrScanImg(device, record, 1, KYR_SCAN_MODE_COUNT, 0), KYR_SUCCESS);
    std::vector<uint8_t> buffer(kWidth * kHeight);
    EXPECT_NE(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
    // Must be closed before the next part, or the scans there would fail at opening the stream and
    // never reach the start of the acquisition.
    ASSERT_EQ(kyrCloseDataStream(held), KYR_SUCCESS);
    // The camera refuses to start.
    rig->setFault("DSStartAcquisition", -1001);
    EXPECT_NE(kyrScanImg(device, record, 1, KYR_SCAN_MODE_COUNT, 0), KYR_SUCCESS);
    EXPECT_NE(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
    rig->setFault("DSStartAcquisition", 0);
    EXPECT_TRUE(deliveries().empty());
    expectStreamFree();
}

TEST(ScanOnS2iProducer, FilterDriverSetAndStatisticsKept)
{
    RigOptions options;
    // The simulator presents itself under this id, for which the tests below expect the filter
    // driver setting and the statistics.
    options.tlId = "gevtls2i.cti";
    LegacyRig rig(options);
    const kyrHandle device = rig.open();
    ASSERT_EQ(kyrSetFeatureInt(device, "Width", kWidth, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureInt(device, "Height", kHeight, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    const kyrImageInfo none{0, 0, 0, 0, 0};
    ASSERT_EQ(kyrSetImageParameter(device, &none, 2000, false, false), KYR_SUCCESS);
    std::vector<uint8_t> buffer(kWidth * kHeight);
    ASSERT_EQ(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
    kyrImageInfo last{};
    kyrAcquistionStatistics statistics{};
    // Starts as true, so that the false expected below must have been written by the call.
    bool filter = true;
    ASSERT_EQ(kyrGetLastImageInfo(device, &last, &statistics, &filter, nullptr), KYR_SUCCESS);
    EXPECT_FALSE(filter);
    EXPECT_GE(statistics.numDelivered, 1u);
    // The continuation scan keeps the filter setting on its open stream.
    kyrHandle stream = 0;
    kyrHandle event = 0;
    ASSERT_EQ(kyrScanImageCont(device, 0, &stream, &event, nullptr), KYR_SUCCESS);
    bool enabled = true;
    // Asks the open stream itself, through its own handle, and not the values kept from the last
    // scan.
    ASSERT_EQ(kyrGetFeatureBool(stream, "EnableFilterDriver", &enabled, KYR_STREAM_MODULE), KYR_SUCCESS);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(kyrScanImageCont(device, 1, &stream, &event, nullptr), KYR_SUCCESS);
    ASSERT_EQ(kyrScanImageCont(device, 2, &stream, &event, nullptr), KYR_SUCCESS);
}

TEST(ScanOnS2iProducer, StatisticsFailureEndsTheScanAtOnce)
{
    RigOptions options;
    options.tlId = "gevtls2i.cti";
    LegacyRig rig(options);
    const kyrHandle device = rig.open();
    ASSERT_EQ(kyrSetFeatureInt(device, "Width", kWidth, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureInt(device, "Height", kHeight, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    // A scan that reads its statistics stops the camera.
    std::vector<uint8_t> buffer(kWidth * kHeight);
    ASSERT_EQ(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
    ASSERT_NE(rig.writeLog().find("AcquisitionStop"), std::string::npos);
    // The write log grows at its end, so a search from this length on finds only writes made
    // later; the stop of the first scan lies before it.
    const size_t mark = rig.writeLog().size();
    const auto stoppedSinceMark = [&] { return rig.writeLog().find("AcquisitionStop", mark) != std::string::npos; };

    // The statistics read the stream's information, which then fails.
    kyrHandle stream = 0;
    kyrHandle event = 0;
    ASSERT_EQ(kyrScanImageCont(device, 0, &stream, &event, nullptr), KYR_SUCCESS);
    // Set only after step 0 has succeeded, so that the failure meets the step that takes an image.
    rig.setFault("DSGetInfo", -1001); // GC_ERR_ERROR
    EXPECT_NE(kyrScanImageCont(device, 1, &stream, &event, nullptr), KYR_SUCCESS);
    // The image went back to the stream; the acquisition was not stopped.
    KYRSimBufferCounters counters{};
    ASSERT_EQ(rig.counters(legacytest::serialOf(0).c_str(), 0, &counters), 0);
    EXPECT_EQ(counters.handedOut, 1u);
    // The image is given back even though the step failed, so the stream keeps its buffers.
    EXPECT_EQ(counters.requeued, 1u);
    EXPECT_FALSE(stoppedSinceMark());
    rig.setFault("DSGetInfo", 0);
    // The fault is lifted first, so that the scan can be ended properly before the next one needs
    // the stream.
    ASSERT_EQ(kyrScanImageCont(device, 2, &stream, &event, nullptr), KYR_SUCCESS);

    rig.setFault("DSGetInfo", -1001);
    EXPECT_NE(kyrScanImage(device, buffer.data()), KYR_SUCCESS);
    rig.setFault("DSGetInfo", 0);
    // The mark is still the one from before the continuation scan, so this covers its closing step
    // as well as the failed one-shot scan.
    EXPECT_FALSE(stoppedSinceMark());
}
