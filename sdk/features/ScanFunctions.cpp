// The one-shot scan functions: a whole acquisition of stream 0 in one call,
// with an optional test of the camera's byte-ramp test pattern.
#include "features/SpecialFunctions.h"

#include "core/Log.h"
#include "features/Guarded.h"
#include "kyrAcquisition.h"
#include "kyrDiscovery.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

namespace KYR {

namespace legacy {

namespace {
// The length of one scan minute in nanoseconds, 60 seconds by default. It is atomic because a scan
// may read it on one thread while another sets it.
std::atomic<int64_t> s_scanMinuteNs{60'000'000'000};
} // namespace

// The length must be above zero, because scanImg divides elapsed time by it. A running scan uses
// the new value from its next time check on; 100 ms is stored as 100,000,000.
void setScanMinuteForTesting(std::chrono::milliseconds length)
{
    s_scanMinuteNs = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
}

std::chrono::nanoseconds scanMinute()
{
    return std::chrono::nanoseconds(s_scanMinuteNs.load());
}

} // namespace legacy

namespace {

// These five formats have one byte per channel, which the byte-by-byte comparison in
// checkRampHelper relies on.
constexpr uint32_t PFNC_MONO8 = 0x01080001;
constexpr uint32_t PFNC_RGB8 = 0x02180014;
constexpr uint32_t PFNC_BGR8 = 0x02180015;
constexpr uint32_t PFNC_RGBA8 = 0x02200016;
constexpr uint32_t PFNC_BGRA8 = 0x02200017;

// Poll period of the wait for a finished "AcquisitionStop".
constexpr std::chrono::milliseconds STOP_POLL{10};

void printLine(const char* text)
{
    std::cout << text << std::endl;
}

// A failed query counts as "no", so the steps meant for this producer are skipped and the scan
// goes on.
bool usesS2iProducer(kyrHandle device)
{
    bool s2i = false;
    return kyrIsUsingS2iTL(device, &s2i) == KYR_SUCCESS && s2i;
}

std::string describe(const kyrImageInfo& info)
{
    // The pixel format is written in decimal, so Mono8 (0x01080001) appears in the log as
    // 17301505.
    return "[Width: " + std::to_string(info.width) + "][Height: " + std::to_string(info.height) +
           "][PixelFormat: " + std::to_string(info.pixelFormat) + "]";
}

bool stopRequested(kyrHandle device)
{
    std::lock_guard<std::mutex> lock(m_stopScanImgMutex);
    // The lookup inserts false for a device not seen before, so even this read changes the map and
    // needs the lock.
    return m_stopScanImg[device];
}

// The order of the list sets which failure is reported. The calls behind the codes have all been
// made by then, so an early failure does not skip a later cleanup.
kyrErr firstFailure(std::initializer_list<kyrErr> results)
{
    for (kyrErr r : results) {
        if (r != KYR_SUCCESS) {
            return r;
        }
    }
    return KYR_SUCCESS;
}

// Opens stream 0 with five buffers of the payload size, sets the filter
// driver on the Sensor to Image producer and registers the new-buffer event.
// On a failure nothing stays open except what `keepStreamOnFilterFailure`
// keeps.
kyrErr openScanStream(kyrHandle device, kyrHandle& stream, kyrHandle& event, bool useFilterDriver,
                      bool keepStreamOnFilterFailure)
{
    kyrErr err = kyrCreateDataStream(device, 0, &stream, 5, 0);
    if (err != KYR_SUCCESS) {
        return err;
    }
    if (usesS2iProducer(device)) {
        err = kyrSetFeatureBool(stream, "EnableFilterDriver", useFilterDriver, KYR_STREAM_MODULE);
        if (err != KYR_SUCCESS) {
            // scanImageCont passes true and so still holds an open stream after this failure;
            // scanImage passes false and gets an empty handle back.
            if (!keepStreamOnFilterFailure) {
                kyrCloseDataStream(stream);
                stream = KYR_EMPTY_HANDLE;
            }
            return err;
        }
    }
    err = kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_STREAM_MODULE);
    if (err != KYR_SUCCESS) {
        // The handle is emptied after closing, so that the caller cannot go on to use a closed
        // stream.
        kyrCloseDataStream(stream);
        stream = KYR_EMPTY_HANDLE;
    }
    return err;
}

} // namespace

bool isRampTestable(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case PFNC_MONO8:
    case PFNC_RGB8:
    case PFNC_BGR8:
    case PFNC_RGBA8:
    case PFNC_BGRA8: return true;
    default: return false;
    }
}

// Tests the rows from firstRow up to, but not including, endRow and stops at the first wrong byte.
// The expected value depends on the column alone, is the same in each channel and wraps at 256:
// with start 250, column 10 must hold 4. Rows must follow one another without padding.
int checkRampHelper(const ThreadParameter& band)
{
    const uint32_t channels = band.channelsAndStart.first;
    const uint8_t start = band.channelsAndStart.second;
    const uint64_t rowBytes = band.width * channels;
    for (uint64_t row = band.firstRow; row < band.endRow; ++row) {
        const uint8_t* line = band.image + row * rowBytes;
        for (uint64_t j = 0; j < band.width; ++j) {
            const uint8_t expected = static_cast<uint8_t>(start + j);
            for (uint32_t c = 0; c < channels; ++c) {
                if (line[j * channels + c] != expected) {
                    return 1;
                }
            }
        }
    }
    return 0;
}

// Splits the rows into bands, tests them in parallel and returns 1 if any band has a wrong byte.
// Without an image, width or channels nothing is tested and the result is 0, the same as for a
// good ramp.
int checkRamp(const uint8_t* image, uint64_t size, uint64_t rows, uint64_t width, uint32_t channels, uint8_t start)
{
    if (image == nullptr || width == 0 || channels == 0) {
        return 0;
    }
    // Only whole rows that lie within the delivered bytes are read.
    rows = std::min<uint64_t>(rows, size / (width * channels));
    // hardware_concurrency may return 0 when the count is unknown, so at least two workers are
    // used and the division below stays valid.
    const unsigned hardware = std::thread::hardware_concurrency();
    const uint64_t workers = hardware > 2 ? hardware : 2;
    // The last band takes the remainder: 10 rows on 4 workers give 0-2, 2-4, 4-6 and 6-10. With
    // fewer rows than workers perBand is 0 and the last band gets them all.
    const uint64_t perBand = rows / workers;
    // Sized before the first thread starts, so each worker writes its own element without a lock.
    // A vector<bool> would not do, as its elements share bytes.
    std::vector<int> results(workers, 0);
    std::vector<std::thread> threads;
    // With the room reserved, emplace_back does not have to reallocate while threads are running.
    threads.reserve(workers);
    for (uint64_t i = 0; i < workers; ++i) {
        ThreadParameter band{image, i * perBand, i + 1 == workers ? rows : (i + 1) * perBand, width,
                             {channels, start}};
        try {
            // The band and its index are captured by value because both change with the loop;
            // results outlives the threads, which are joined below.
            threads.emplace_back([band, &results, i] { results[i] = checkRampHelper(band); });
        } catch (const std::system_error&) {
            // No thread to spare: this band is tested here.
            results[i] = checkRampHelper(band);
        }
    }
    // Joining makes the workers' results visible here, and destroying a thread that is still
    // joinable would end the program.
    for (auto& t : threads) {
        t.join();
    }
    return std::any_of(results.begin(), results.end(), [](int r) { return r != 0; }) ? 1 : 0;
}

// The common way out of scanImg. The actions run in a fixed order: print, stop, unregister, close,
// so that the event is gone before its stream. The result passed in is returned unless the wait
// for the stop goes wrong.
kyrErr kyrScanImgHelper(const char* message, kyrErr result, unsigned actions, kyrHandle stream, kyrHandle event,
                        kyrHandle device)
{
    if ((actions & SCAN_END_PRINT) != 0) {
        printLine(message);
    }
    if ((actions & SCAN_END_STOP) != 0) {
        kyrStopAcquisition(device);
        // The scan time-out is the budget in milliseconds for the stop.
        const auto budget = std::chrono::milliseconds(legacy::scanSettings().scanTimeout);
        const auto begin = std::chrono::steady_clock::now();
        // Each round sleeps first and asks for the state before it looks at the time, so a stop
        // that is finished at the last poll still counts. A budget of 25 ms gives polls at about
        // 10, 20 and 30 ms, the last of which may time out.
        for (;;) {
            std::this_thread::sleep_for(STOP_POLL);
            bool active = true;
            if (kyrIsCommandActive(device, "AcquisitionStop", &active, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
                printLine("Cannot get status of AcquisitionStop");
                // Replaces the scan's own result, as the time-out below does, so the caller sees
                // the failed stop even if the scan had ended with another error.
                result = KYR_ERR_INVALID_VALUE;
                break;
            }
            if (!active) {
                break;
            }
            if (std::chrono::steady_clock::now() - begin >= budget) {
                printLine("Timeout AcquisitionStop");
                result = KYR_ERR_TIMEOUT;
                break;
            }
        }
    }
    if ((actions & SCAN_END_UNREGISTER) != 0) {
        kyrUnregisterEvent(event);
    }
    // scanImg also asks for a close when creating the stream failed, and the handle may then still
    // be empty.
    if ((actions & SCAN_END_CLOSE) != 0 && stream != KYR_EMPTY_HANDLE) {
        kyrCloseDataStream(stream);
    }
    return result;
}

namespace {

// Runs a whole scan on the calling thread: checks the arguments, opens the stream, hands images to
// the callback until a count, a time, a stop request or an error ends the loop, then cleans up
// through kyrScanImgHelper.
kyrErr scanImg(kyrHandle device, CB_SCAN_IMAGE_PFN callback, int imageCount, unsigned mode, int minutes)
{
    const bool countMode = (mode & KYR_SCAN_MODE_COUNT) != 0;
    const bool timeMode = (mode & KYR_SCAN_MODE_TIME) != 0;
    const bool rampMode = (mode & KYR_SCAN_MODE_RAMP) != 0;
    // Modes 1, 2, 5 and 6 pass; a value such as 0, 3, 4 or 7 is turned away before anything has
    // been opened.
    if (callback == nullptr || (mode != 1 && mode != 2 && mode != 5 && mode != 6)) {
        return kyrScanImgHelper("Callback function or mode is not valid!", KYR_ERR_INVALID_VALUE, SCAN_END_PRINT, 0, 0,
                                device);
    }
    // The image count matters in count mode alone and the minutes in time mode alone; the argument
    // that the mode does not use is not checked.
    if (countMode && imageCount < 1) {
        return kyrScanImgHelper("Image number is not valid!", KYR_ERR_INVALID_VALUE, SCAN_END_PRINT, 0, 0, device);
    }
    if (timeMode && minutes < 1) {
        return kyrScanImgHelper("Minutes is not valid!", KYR_ERR_INVALID_VALUE, SCAN_END_PRINT, 0, 0, device);
    }
    // A copy taken once, so changed settings do not reach a running loop. kyrScanImgHelper reads
    // the time-out afresh for the stop.
    const legacy::ScanSettings settings = legacy::scanSettings();
    kyrHandle stream = KYR_EMPTY_HANDLE;
    kyrHandle event = KYR_EMPTY_HANDLE;
    kyrErr err = kyrCreateDataStream(device, 0, &stream, 5, 0);
    if (err != KYR_SUCCESS) {
        return kyrScanImgHelper("Cannot create data stream!", err, SCAN_END_PRINT | SCAN_END_CLOSE, stream, event,
                                device);
    }
    if (usesS2iProducer(device)) {
        err = kyrSetFeatureBool(stream, "EnableFilterDriver", settings.useFilterDriver, KYR_STREAM_MODULE);
        if (err != KYR_SUCCESS) {
            return kyrScanImgHelper("Cannot enable filter driver!", err, SCAN_END_PRINT | SCAN_END_CLOSE, stream,
                                    event, device);
        }
    }
    err = kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_STREAM_MODULE);
    if (err != KYR_SUCCESS) {
        return kyrScanImgHelper("Cannot register event!", err, SCAN_END_PRINT | SCAN_END_CLOSE, stream, event,
                                device);
    }
    // The stop is missing from this set because it serves the failures up to and including the
    // start of the acquisition.
    const unsigned closeAll = SCAN_END_PRINT | SCAN_END_UNREGISTER | SCAN_END_CLOSE;
    int64_t height = 0;
    int64_t width = 0;
    err = kyrGetFeatureInt(device, "Height", &height, KYR_REMOTE_DEVICE_MODULE);
    if (err != KYR_SUCCESS) {
        return kyrScanImgHelper("Cannot get height from camera!", err, closeAll, stream, event, device);
    }
    err = kyrGetFeatureInt(device, "Width", &width, KYR_REMOTE_DEVICE_MODULE);
    if (err != KYR_SUCCESS) {
        return kyrScanImgHelper("Cannot get width from camera!", err, closeAll, stream, event, device);
    }
    err = kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS);
    if (err != KYR_SUCCESS) {
        return kyrScanImgHelper("Cannot start acquisition!", err, closeAll, stream, event, device);
    }
    {
        std::lock_guard<std::mutex> lock(m_stopScanImgMutex);
        // Clears a request left from an earlier scan, which would otherwise end this one at its
        // first image. A stop therefore counts only when it is requested after this point.
        m_stopScanImg[device] = false;
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto minutesElapsed = [&] {
        // The division drops the fraction: with a 60-second minute, 119 seconds count as 1, so a
        // scan of 2 minutes ends at 120 seconds.
        return static_cast<int64_t>((std::chrono::steady_clock::now() - begin) / legacy::scanMinute());
    };
    // The mode is compared as a whole, so a ramp scan of one image takes the general path and has
    // its ramp tested.
    const bool singleImage = mode == KYR_SCAN_MODE_COUNT && imageCount == 1;
    int counter = 1;
    int attempts = 0;       // images taken by the single-image scan
    int rampResult = 0;     // the last ramp result
    bool haveStart = false; // whether the ramp's start value is known
    uint8_t start = 0;
    kyrErr end = KYR_SUCCESS;
    for (;;) {
        kyrNewBufferEventData* image = nullptr;
        err = kyrGetNextImage(event, &image, settings.scanTimeout);
        if (err != KYR_SUCCESS || image == nullptr) {
            if (timeMode && minutesElapsed() >= minutes) {
                // The wait outlasted the scan's minutes: the run is complete.
                end = KYR_SUCCESS;
                break;
            }
            printLine("Cannot get next image!");
            end = err != KYR_SUCCESS ? err : KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
            break;
        }
        // An image that arrives after the time is up goes back to the stream without reaching the
        // callback.
        if (timeMode && minutesElapsed() >= minutes) {
            kyrReleaseImage(stream, image);
            end = KYR_SUCCESS;
            break;
        }
        // The flag is looked at once per image, so a stop takes effect when the next image arrives
        // or its wait fails. That image is not delivered.
        if (stopRequested(device)) {
            kyrReleaseImage(stream, image);
            end = KYR_SUCCESS;
            break;
        }
        legacy::storeLastImage(image->imageInfo);
        if (singleImage) {
            ++attempts;
            const bool expected = !settings.retryScan || static_cast<int64_t>(image->imageInfo.height) == height;
            // With retryScan set, up to three images of the wrong height are dropped and the
            // fourth is delivered whatever its height. If the camera reports 1000 and sends 400
            // each time, the callback gets the fourth image of 400.
            if (!expected && attempts < 4) {
                kyrReleaseImage(stream, image);
                continue;
            }
            callback(image->imageData, 1, 0, image->imageInfo);
            kyrReleaseImage(stream, image);
            end = KYR_SUCCESS;
            break;
        }
        if (!rampMode) {
            callback(image->imageData, 1, 0, image->imageInfo);
        } else {
            const uint32_t format = image->imageInfo.pixelFormat;
            // Checked for each image, so a format that changes during the scan ends it as well.
            if (!isRampTestable(format)) {
                printLine("Format is not supported!");
                kyrReleaseImage(stream, image);
                end = KYR_ERR_INVALID_VALUE;
                break;
            }
            // The first byte of the first image sets the start value, and each later image must
            // start one higher, wrapping at 256: 254, 255, 0. The count goes on after a mismatch,
            // so one lost image makes the following ones fail too.
            if (!haveStart) {
                start = image->imageDataSize > 0 && image->imageData != nullptr ? image->imageData[0] : 0;
                haveStart = true;
            } else {
                start = static_cast<uint8_t>(start + 1);
            }
            const bool sizeMatches = static_cast<int64_t>(image->imageInfo.width) == width &&
                                     static_cast<int64_t>(image->imageInfo.height) == height;
            // The smaller of the two heights limits the test, so a short image is tested over the
            // rows it has. Its wrong size is reported through sizeMatches.
            const uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(height), image->imageInfo.height);
            // At least one channel is passed, because checkRamp takes 0 channels as nothing to
            // test and would report a good ramp.
            rampResult = checkRamp(image->imageData, image->imageDataSize, rows, static_cast<uint64_t>(width),
                                   std::max<uint32_t>(1, image->imageInfo.channels), start);
            // The second argument is 1 only if both ramp and size are right. A good ramp in an
            // image of the wrong size gives 0 there and 0 as the ramp result.
            callback(image->imageData, rampResult == 0 && sizeMatches ? 1 : 0, rampResult, image->imageInfo);
        }
        if (kyrReleaseImage(stream, image) != KYR_SUCCESS) {
            end = static_cast<kyrErr>(rampResult);
            break;
        }
        // The counter starts at 1 and is compared before it is raised, so imageCount 3 ends after
        // the third image. In ramp mode the last image's result becomes the return code; earlier
        // mismatches show in the callback alone.
        if (countMode && counter >= imageCount) {
            end = static_cast<kyrErr>(rampResult);
            break;
        }
        ++counter;
    }
    // Each way out of the loop ends here, so the acquisition is stopped before event and stream
    // go.
    return kyrScanImgHelper("", end, SCAN_END_STOP | SCAN_END_UNREGISTER | SCAN_END_CLOSE, stream, event, device);
}

kyrErr scanImage(kyrHandle device, uint8_t* buffer, size_t size);
kyrErr scanImageCont(kyrHandle device, int step, kyrHandle* stream, kyrHandle* event,
                     kyrNewBufferEventData* previous);

} // namespace

extern "C" {

kyrErr kyrScanImg(kyrHandle device, CB_SCAN_IMAGE_PFN callback, int imageCount, unsigned mode, int minutes)
{
    return guarded("Image scan failed!", [&] { return scanImg(device, callback, imageCount, mode, minutes); });
}

// Sets a flag and returns without waiting for the scan to end. It may be called from the scan
// callback, since scanImg does not hold this mutex while the callback runs.
kyrErr kyrScanImgStop(kyrHandle device)
{
    std::lock_guard<std::mutex> lock(m_stopScanImgMutex);
    m_stopScanImg[device] = true;
    return KYR_SUCCESS;
}

kyrErr kyrScanImageSized(kyrHandle device, uint8_t* buffer, size_t size)
{
    return guarded("Image scan failed!", [&] { return scanImage(device, buffer, size); });
}

kyrErr kyrScanImage(kyrHandle device, uint8_t* buffer)
{
    // The caller's buffer holds the payload size by this function's contract.
    return kyrScanImageSized(device, buffer, SIZE_MAX);
}

kyrErr kyrScanImageCont(kyrHandle device, int step, kyrHandle* stream, kyrHandle* event,
                        kyrNewBufferEventData* previous)
{
    return guarded("Image scan failed!", [&] { return scanImageCont(device, step, stream, event, previous); });
}

} // extern "C"

namespace {

// Takes one image into the caller's buffer and closes everything again. The size is the upper
// limit for the image, not the number of bytes to copy.
kyrErr scanImage(kyrHandle device, uint8_t* buffer, size_t size)
{
    if (buffer == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const legacy::ScanSettings settings = legacy::scanSettings();
    kyrHandle stream = KYR_EMPTY_HANDLE;
    kyrHandle event = KYR_EMPTY_HANDLE;
    kyrErr err = openScanStream(device, stream, event, settings.useFilterDriver, false);
    if (err != KYR_SUCCESS) {
        return err;
    }
    err = kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS);
    if (err != KYR_SUCCESS) {
        kyrUnregisterEvent(event);
        kyrCloseDataStream(stream);
        return err;
    }
    // A height of -1 stands for unknown; the first image that arrives is then kept, whatever its
    // height.
    int64_t expectedHeight = -1;
    if (kyrGetFeatureInt(device, "Height", &expectedHeight, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
        KLOG_WARNING << "Could not get Height feature from camera!";
        expectedHeight = -1;
    } else {
        KLOG_DEBUG << "Expected image height from camera is: " << expectedHeight;
    }
    const bool s2i = usesS2iProducer(device);
    const int allowed = settings.retryScan ? 3 : 1;
    kyrErr result = KYR_SUCCESS;
    kyrErr released = KYR_SUCCESS;
    for (int attempt = 1; attempt <= allowed; ++attempt) {
        kyrNewBufferEventData* image = nullptr;
        const kyrErr waited = kyrGetNextImage(event, &image, settings.scanTimeout);
        if (waited != KYR_SUCCESS || image == nullptr) {
            printLine("Error starting acquisition.");
            result = waited != KYR_SUCCESS ? waited : KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
            break;
        }
        const kyrImageInfo info = image->imageInfo;
        KLOG_DEBUG << "Got new image! Image info " << describe(info);
        // Tested before the copy, which would otherwise write past the buffer. Leaving the loop
        // here still leads to the stop and the cleanup below.
        if (image->imageDataSize > size) {
            KLOG_ERROR << "The image of " << image->imageDataSize << " bytes does not fit the caller's buffer of "
                       << size << " bytes.";
            result = KYR_ERR_WRONG_BUFFER_SIZE;
            released = kyrReleaseImage(stream, image);
            break;
        }
        // The copy is made before the height is judged, and each attempt overwrites the one
        // before. If a later wait fails, the buffer still holds a rejected image although an error
        // is returned.
        std::copy_n(image->imageData, image->imageDataSize, buffer);
        legacy::storeLastImage(info);
        if (s2i) {
            kyrAcquistionStatistics statistics{};
            const kyrErr read = kyrGetAcquisitionStatistics(stream, &statistics);
            if (read != KYR_SUCCESS) {
                // The stream goes (with its event and buffers); the camera is
                // left acquiring.
                kyrCloseDataStream(stream);
                return read;
            }
            std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
            m_statistic = statistics;
        }
        // With retryScan the third image is kept at any height: for an expected 1000, images of
        // 400, 600 and 400 lead to the last one. Without it the first image is also the last
        // attempt.
        const bool keep =
            expectedHeight == -1 || static_cast<int64_t>(info.height) == expectedHeight || attempt == allowed;
        released = kyrReleaseImage(stream, image);
        if (keep) {
            break;
        }
    }
    // A failed stop is returned ahead of what the loop found, after event and stream have been
    // closed.
    const kyrErr stopped = kyrStopAcquisition(device);
    if (stopped != KYR_SUCCESS) {
        kyrUnregisterEvent(event);
        kyrCloseDataStream(stream);
        return stopped;
    }
    printLine("Acquisition is stopped!.");
    const kyrErr unregistered = kyrUnregisterEvent(event);
    const kyrErr closed = kyrCloseDataStream(stream);
    // The loop's own failure comes first: if the wait timed out and the close failed too, the
    // caller gets the time-out.
    return firstFailure({result, closed, unregistered, released});
}

// One scan spread over several calls: step 0 opens stream and event, step 1 takes one image and
// may be repeated, step 2 closes. The caller keeps both handles between the calls. Any other step
// does nothing and returns success, even with null pointers.
kyrErr scanImageCont(kyrHandle device, int step, kyrHandle* stream, kyrHandle* event,
                     kyrNewBufferEventData* previous)
{
    if (step < 0 || step > 2) {
        return KYR_SUCCESS;
    }
    if (stream == nullptr || event == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const legacy::ScanSettings settings = legacy::scanSettings();
    if (step == 0) {
        kyrErr err = openScanStream(device, *stream, *event, settings.useFilterDriver, true);
        if (err != KYR_SUCCESS) {
            return err;
        }
        int64_t height = -1;
        // The camera is asked before the lock is taken, so other users of the settings do not wait
        // for the device.
        err = kyrGetFeatureInt(device, "Height", &height, KYR_REMOTE_DEVICE_MODULE);
        std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
        if (err != KYR_SUCCESS) {
            KLOG_WARNING << "Could not get Height feature from camera!";
            m_height = -1;
            // Stream and event stay open on this return, so step 2 is still needed to close them.
            return err;
        }
        KLOG_DEBUG << "Expected image height from camera is: " << height;
        m_height = height;
        return KYR_SUCCESS;
    }
    if (step == 2) {
        // The image goes back before its stream is closed. All three calls are made whatever the
        // others return, and a failed close is reported first.
        const kyrErr released = previous != nullptr ? kyrReleaseImage(*stream, previous) : KYR_SUCCESS;
        const kyrErr unregistered = kyrUnregisterEvent(*event);
        const kyrErr closed = kyrCloseDataStream(*stream);
        return firstFailure({closed, unregistered, released});
    }
    // Each step 1 starts the acquisition and, once it has its image, stops it again at the end.
    kyrErr err = kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS);
    if (err != KYR_SUCCESS) {
        return err;
    }
    if (previous != nullptr) {
        KLOG_DEBUG << "release1";
        // A failed release is only logged; the step goes on to wait for its image.
        if (kyrReleaseImage(*stream, previous) != KYR_SUCCESS) {
            KLOG_DEBUG << "error release";
        }
    }
    kyrNewBufferEventData* image = nullptr;
    err = kyrGetNextImage(*event, &image, settings.scanTimeout);
    // At most two images of the wrong height are given back. The third is taken without a check,
    // so a lasting mismatch does not fail the step.
    if (err == KYR_SUCCESS && settings.retryScan && static_cast<int64_t>(image->imageInfo.height) != settings.height) {
        KLOG_DEBUG << "release2";
        kyrReleaseImage(*stream, image);
        // Cleared so that a failed wait does not leave a pointer to the released image for the
        // tests below.
        image = nullptr;
        err = kyrGetNextImage(*event, &image, settings.scanTimeout);
        if (err == KYR_SUCCESS) {
            KLOG_DEBUG << "first retry Got new image! Image info " << describe(image->imageInfo);
            if (static_cast<int64_t>(image->imageInfo.height) != settings.height) {
                KLOG_DEBUG << "release3";
                kyrReleaseImage(*stream, image);
                image = nullptr;
                err = kyrGetNextImage(*event, &image, settings.scanTimeout);
            }
        }
    }
    if (err != KYR_SUCCESS || image == nullptr) {
        printLine("Error starting acquisition.");
        const kyrErr stopped = kyrStopAcquisition(device);
        // If the stop fails, event and stream are left open. After a successful stop both are
        // closed, and the caller has to begin again with step 0.
        if (stopped != KYR_SUCCESS) {
            return stopped;
        }
        kyrUnregisterEvent(*event);
        kyrCloseDataStream(*stream);
        return err != KYR_SUCCESS ? err : KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
    }
    KLOG_DEBUG << "Got new image! Image info " << describe(image->imageInfo);
    // The description is stored while the image is still held, before its buffer returns to the
    // stream.
    legacy::storeLastImage(image->imageInfo);
    // Only the image's description reaches the caller: the buffer goes back
    // to the stream, so that repeated scan steps never run the stream dry.
    if (usesS2iProducer(device)) {
        kyrAcquistionStatistics statistics{};
        const kyrErr read = kyrGetAcquisitionStatistics(*stream, &statistics);
        if (read != KYR_SUCCESS) {
            // Returned at once: the acquisition is left running.
            kyrReleaseImage(*stream, image);
            return read;
        }
        std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
        m_statistic = statistics;
    }
    kyrReleaseImage(*stream, image);
    // The outcome of the stop is the result of a step that got its image.
    return kyrStopAcquisition(device);
}

} // namespace

} // namespace KYR
