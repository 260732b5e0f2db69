// One image from each of several data streams of a device in one call, the
// streams waited for in parallel.
#include "features/EventFetcher.h"
#include "features/SpecialFunctions.h"

#include "core/Log.h"
#include "features/Guarded.h"
#include "kyrAcquisition.h"
#include "kyrLibrary.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KYR {

namespace {

// Set by a fetcher thread, waited for by the caller; both under `mutex`.
struct DoneFlag {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    // Sets `done` under the mutex so that a waiter cannot check the flag, miss the notification
    // and then sleep. The flag is never reset, so a wait that begins after `set` returns at once.
    void set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
    }
};

// `position` is the place in the caller's list. It is kept here because the map of slots is sorted
// by stream index: for the list {3, 1} the loops visit stream 1 (position 1) before stream 3
// (position 0).
struct StreamSlot {
    kyrHandle stream = KYR_EMPTY_HANDLE;
    size_t position = 0;
};

kyrErr scanStreams(kyrHandle device, const uint8_t* indices, uint8_t count, uint8_t* output, size_t size)
{
    if (output == nullptr || count == 0 || indices == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    const uint64_t timeoutMs = legacy::scanSettings().scanTimeout;
    std::map<uint8_t, StreamSlot> slots;
    for (size_t position = 0; position < count; ++position) {
        const uint8_t index = indices[position];
        kyrHandle stream = KYR_EMPTY_HANDLE;
        const kyrErr created = kyrCreateDataStream(device, index, &stream, 5, 0);
        if (created != KYR_SUCCESS) {
            // Nothing is registered or started yet, so closing the streams opened so far undoes
            // the whole call.
            for (const auto& entry : slots) {
                kyrCloseDataStream(entry.second.stream);
            }
            return created;
        }
        auto found = slots.find(index);
        if (found != slots.end()) {
            // A repeated index: the stream opened for it earlier is not waited for.
            kyrCloseDataStream(found->second.stream);
        }
        slots[index] = StreamSlot{stream, position};
    }

    // Written by the fetcher threads: the errors by list position.
    std::mutex errorMutex;
    std::map<size_t, kyrErr> errors;
    const auto recordError = [&](size_t position, kyrErr code) {
        std::lock_guard<std::mutex> lock(errorMutex);
        errors[position] = code;
    };

    std::vector<std::unique_ptr<DoneFlag>> flags;
    // Declared after `flags` and `recordError`, which the callbacks use, so that the fetchers are
    // destroyed first on an early exit too.
    std::vector<std::unique_ptr<EventFetcher<kyrNewBufferEventData>>> fetchers;
    for (const auto& entry : slots) {
        const size_t position = entry.second.position;
        flags.push_back(std::make_unique<DoneFlag>());
        DoneFlag* flag = flags.back().get();
        auto callback = [&recordError, flag, position, output, size](kyrErr result, kyrNewBufferEventData* image) {
            if (result != KYR_SUCCESS || image == nullptr) {
                recordError(position, result != KYR_SUCCESS ? result : KYR_ERR_NO_IMAGE_DATA_AVAILABLE);
            } else {
                const uint64_t bytes = image->imageDataSize;
                // Dividing avoids the overflow that (position + 1) * bytes could cause. With size
                // 250 and images of 100 bytes, 250 / 100 is 2, so positions 0 and 1 fit and
                // position 2 is refused. An image of 0 bytes skips the division and copies
                // nothing.
                if (bytes != 0 && (position + 1 > size / bytes)) {
                    KLOG_ERROR << "The image of list position " << position << " (" << bytes
                               << " bytes) does not fit the caller's buffer of " << size << " bytes.";
                    recordError(position, KYR_ERR_WRONG_BUFFER_SIZE);
                } else {
                    // The offset comes from this image's own size, so the images lie end to end
                    // only if all have the same size: position 2 of 100-byte images starts at byte
                    // 200. The copy has to come before the image is given back below.
                    std::copy_n(image->imageData, bytes, output + position * bytes);
                    legacy::storeLastImage(image->imageInfo);
                }
                const kyrErr released = kyrReleaseImage(image->moduleHandle, image);
                if (released != KYR_SUCCESS) {
                    KLOG_WARNING << "Failed to give back the image of list position " << position << ". "
                                 << errForLog(released);
                }
            }
            flag->set();
            return false;
        };
        fetchers.push_back(std::make_unique<EventFetcher<kyrNewBufferEventData>>(
            entry.second.stream, KYR_EVT_NEWIMAGEDATA, callback, timeoutMs, KYR_STREAM_MODULE, device));
        const kyrErr registered = fetchers.back()->registrationResult();
        if (registered != KYR_SUCCESS) {
            // This stream can deliver nothing: report it instead of waiting.
            recordError(position, registered);
            flag->set();
        }
    }

    // Started only after the loop has set up a fetcher for each slot, so that no stream delivers
    // its first image before its event is registered.
    kyrStartAcquisition(device, KYR_ACQUISITION_CONTINUOUS);

    // The flags are waited for one after another, each with the full timeout. Streams that finish
    // during an earlier wait cost no more time, but with 1000 ms and three silent streams the loop
    // can last about 3000 ms.
    for (auto& flag : flags) {
        std::unique_lock<std::mutex> lock(flag->mutex);
        flag->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&flag] { return flag->done; });
    }

    kyrErr result = kyrStopAcquisition(device);

    // The callbacks refer to locals of this function and the fetchers to the streams, so the
    // fetchers go before the streams are closed.
    for (auto& fetcher : fetchers) {
        fetcher->shutdown();
    }
    fetchers.clear();
    for (const auto& entry : slots) {
        kyrCloseDataStream(entry.second.stream);
    }
    std::lock_guard<std::mutex> lock(errorMutex);
    // The map is ordered by list position and each error overwrites the one before: with errors at
    // positions 0 and 2, the caller gets that of position 2. Any recorded error also replaces the
    // result of the stop, which is returned only when there are none.
    for (const auto& error : errors) {
        KLOG_WARNING << "There was an error during image scan of multiple streams, not all images were recorded!";
        result = error.second;
    }
    return result;
}

} // namespace

extern "C" {

kyrErr kyrScanStreamImageSized(kyrHandle device, const uint8_t* indices, uint8_t count, uint8_t* output, size_t size)
{
    return guarded("Multi-stream image scan failed!",
                   [&] { return scanStreams(device, indices, count, output, size); });
}

kyrErr kyrScanStreamImage(kyrHandle device, const uint8_t* indices, uint8_t count, uint8_t* output)
{
    // The caller's buffer holds every image at its place by this function's contract.
    return kyrScanStreamImageSized(device, indices, count, output, SIZE_MAX);
}

} // extern "C"

} // namespace KYR
