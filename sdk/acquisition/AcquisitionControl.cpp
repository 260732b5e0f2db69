// Starting, stopping and aborting acquisition on a device (its data streams
// and the camera), the wait for the camera's stop, and the statistics of a
// data stream.
#include "acquisition/StreamOperations.h"

#include "core/HandleMap.h"
#include "core/Log.h"
#include "kyrAcquisition.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"

#include <GenTL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace KYR {

namespace {

// Runs acquisition on two sides that are switched in opposite orders: a start arms the open data
// streams, sets TLParamsLocked and then commands the camera, while a stop commands the camera,
// clears the lock and then ends the streams. Stop and abort share one path, which differs in the
// command sent and in whether the streams are killed; a stop whose wait times out turns into an
// abort. That wait takes its limit from newBufferEventTimeOut, which is shared with the
// stream-closing code under mapMutex. The extern "C" functions refuse to run before the library is
// initialised and turn GenTL and standard exceptions into error codes.
constexpr const char* NO_STREAMS_TEXT = "There seem to be no data streams available for acquisition with this device!";

// Called while a failure is being logged, so an id lookup that throws yields a placeholder instead
// of replacing the error being reported.
std::string streamIdOf(const std::shared_ptr<GenTLCpp::DataStream>& stream)
{
    try {
        return stream->getID();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// The device's stream handles; an empty listing counts as none.
kyrErr listStreamHandles(kyrHandle device, std::vector<kyrHandle>& handles)
{
    kyrErr err = HandleMap::getInstance()->getAllObjHandles(device, HandleObj_DataStream, handles);
    if (err == KYR_SUCCESS && handles.empty()) {
        err = KYR_ERR_NOT_FOUND;
    }
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << NO_STREAMS_TEXT;
    }
    return err;
}

// Sets "TLParamsLocked" to `locked` unless it already is; true when it wrote.
bool setParamsLocked(kyrHandle device, bool locked)
{
    // Starts at the opposite of the wanted state, so that a read that leaves it untouched still
    // leads to the write below. With locked true it starts at 0, which does not match, and 1 is
    // written.
    int64_t value = locked ? 0 : 1;
    acq::readIntFeature(device, "TLParamsLocked", KYR_REMOTE_DEVICE_MODULE, value);
    if ((value != 0) == locked) {
        return false;
    }
    const kyrErr err = acq::writeIntFeature(device, "TLParamsLocked", KYR_REMOTE_DEVICE_MODULE, locked ? 1 : 0);
    // A device without the feature is accepted silently; it still counts as "not written", so the
    // caller has nothing to undo.
    if (err != KYR_SUCCESS && err != KYR_ERR_NOT_FOUND) {
        if (locked) {
            KLOG_ERROR << "Failed to enable feature TLParamsLocked before acquisition! " << errForLog(err);
        } else {
            KLOG_ERROR << "Failed to disable feature TLParamsLocked after acquisition! " << errForLog(err);
        }
    }
    return err == KYR_SUCCESS;
}

// Stops (or with kill, aborts) one stream and puts all its buffers back in
// the input queue. Returns the outcome for this stream.
kyrErr stopStream(kyrHandle device, kyrHandle streamHandle, bool kill, bool& abortInstead)
{
    abortInstead = false;
    std::shared_ptr<GenTLCpp::DataStream> stream;
    if (HandleMap::getInstance()->getObj(streamHandle, stream) != KYR_SUCCESS) {
        KLOG_ERROR << "Data stream module not found!";
        return KYR_ERR_NOT_FOUND;
    }
    kyrErr outcome = KYR_SUCCESS;
    if (stream->isOpen()) {
        // Only a plain stop waits for the camera, and only a time-out changes the course here. A
        // failed register read also ends the wait, but the stream is then stopped normally. On a
        // time-out the function returns before touching the stream, leaving the stop and the flush
        // to the abort that the caller starts.
        if (!kill && waitUntillAcquisitionStopExecuted(device, streamHandle) == KYR_ERR_TIMEOUT) {
            KLOG_ERROR << "Device Acquisition could not be completed within time, Hence aborting acquisition.";
            abortInstead = true;
            return KYR_ERR_TIMEOUT;
        }
        try {
            const int32_t code =
                stream->stopAcquisition(kill ? GenTL::ACQ_STOP_FLAGS_KILL : GenTL::ACQ_STOP_FLAGS_DEFAULT);
            if (code != GenTL::GC_ERR_SUCCESS) {
                KLOG_ERROR << "Failed to stop acquisition for data stream: [" << streamIdOf(stream)
                           << "] Error: " << code;
                outcome = gcErrToKYRErr(code);
            }
        } catch (const GenTLCpp::GenTLException& e) {
            KLOG_ERROR << "Failed to stop acquisition on stream! Error: " << e.what();
            outcome = gcErrToKYRErr(e.errorCode);
        }
    }
    // The flush also runs for a stream that is closed or whose stop failed. If it fails too, its
    // error replaces the one from the stop.
    try {
        const int32_t code = stream->flushQueue(GenTL::ACQ_QUEUE_ALL_TO_INPUT);
        if (code != GenTL::GC_ERR_SUCCESS) {
            KLOG_WARNING << "Error during flush of queues for data stream: [" << streamIdOf(stream)
                         << "] Error: " << code;
            outcome = gcErrToKYRErr(code);
        }
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_WARNING << "Error during flush of queues for data stream: [" << streamIdOf(stream)
                     << "] Error: " << e.what();
        outcome = gcErrToKYRErr(e.errorCode);
    }
    return outcome;
}

kyrErr stopOrAbort(kyrHandle device, bool abort)
{
    std::vector<kyrHandle> streams;
    const kyrErr listed = listStreamHandles(device, streams);
    if (listed != KYR_SUCCESS) {
        return listed;
    }
    // Neither result stops the streams from being stopped.
    acq::executeCommand(device, abort ? "AcquisitionAbort" : "AcquisitionStop", KYR_REMOTE_DEVICE_MODULE);
    setParamsLocked(device, false);
    kyrErr outcome = KYR_SUCCESS;
    for (kyrHandle stream : streams) {
        bool abortInstead = false;
        outcome = stopStream(device, stream, abort, abortInstead);
        // The abort covers the whole device, so it lists the streams again and also kills those
        // this loop already stopped. It cannot recurse further: with kill set, stopStream skips
        // the wait and leaves abortInstead false. The caller gets the result of the abort, not the
        // time-out.
        if (abortInstead) {
            return kyrAbortAcquisition(device);
        }
    }
    return outcome;
}

// Keeps exceptions from leaving the extern "C" functions. A GenTL exception keeps its own code,
// translated to a kyrErr; anything else becomes KYR_ERR_UNKNOWN.
template <class Fn> kyrErr guardedControl(const char* context, Fn&& fn)
{
    try {
        return fn();
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << context << " Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << context << " Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        KLOG_ERROR << context << " Error: unknown exception";
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace

// Polls the camera's stop register until it no longer reads 1. The limit is the largest time-out
// recorded for the stream's events; without such an event the function returns success at once and
// reads nothing.
kyrErr waitUntillAcquisitionStopExecuted(kyrHandle device, kyrHandle stream)
{
    std::vector<kyrHandle> events;
    if (HandleMap::getInstance()->getAllObjHandles(stream, HandleObj_Event, events) != KYR_SUCCESS ||
        events.empty()) {
        return KYR_SUCCESS;
    }
    // Only events that were waited on have a time-out; an event that never
    // was (a stop before the first wait, an error or module event) asks for
    // no wait.
    bool any = false;
    uint64_t largest = 0;
    {
        // The lock covers only the lookup and is released before the polling, which can last long
        // and would otherwise block other users of the map.
        std::lock_guard<std::mutex> lock(mapMutex);
        for (kyrHandle event : events) {
            auto it = newBufferEventTimeOut.find(event);
            if (it != newBufferEventTimeOut.end()) {
                any = true;
                largest = std::max(largest, it->second);
            }
        }
    }
    if (!any) {
        return KYR_SUCCESS;
    }
    // A largest time-out of 0 leaves no time to wait, so the register is not read at all and the
    // calling stop becomes an abort.
    if (largest == 0) {
        return KYR_ERR_TIMEOUT;
    }
    const bool infinite = largest == GENTL_INFINITE;
    uint64_t remaining = largest;
    for (;;) {
        uint32_t value = 0;
        const kyrErr err = kyrReadMemory(device, ACQUISITION_STOP_REG, reinterpret_cast<char*>(&value), sizeof(value));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each round sleeps 10 ms and takes 10 off the rest. With 25 the rest goes 25, 15, 5, and
        // the third round sees 5 <= 10 and is the last: three reads in about 30 ms. The register
        // is judged before usedUp, so a stop that completes in the last round still counts as
        // success. GENTL_INFINITE is never reduced; only the register or a read error then ends
        // the loop.
        const bool usedUp = !infinite && remaining <= 10;
        if (!infinite && !usedUp) {
            remaining -= 10;
        }
        KLOG_INFO << "Waiting for Stop to complete.";
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Error in reading the AcquisitionStopReg value.";
            return err;
        }
        if (value != 1) {
            return KYR_SUCCESS;
        }
        if (usedUp) {
            return KYR_ERR_TIMEOUT;
        }
    }
}

extern "C" {

kyrErr kyrStartAcquisition(kyrHandle device, kyrAcquisitionMode mode)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return guardedControl("Failed to start acquisition.", [&]() -> kyrErr {
        std::vector<kyrHandle> handles;
        const kyrErr listed = listStreamHandles(device, handles);
        if (listed != KYR_SUCCESS) {
            return listed;
        }
        // Any mode other than continuous is itself the number handed to the streams as the count
        // to acquire; a mode of value 1 asks for one buffer.
        const uint64_t count = mode == KYR_ACQUISITION_CONTINUOUS ? GENTL_INFINITE : static_cast<uint64_t>(mode);
        std::vector<std::shared_ptr<GenTLCpp::DataStream>> started;
        // Undoes the streams this call started, so that a failed start leaves
        // nothing running.
        auto rollBack = [&started] {
            // Each stream has its own try block, so one that fails to stop does not keep the
            // others running. The failing stream of a start is not in the list, because streams
            // are added only after they started.
            for (const auto& stream : started) {
                try {
                    stream->stopAcquisition(GenTL::ACQ_STOP_FLAGS_KILL);
                    stream->flushQueue(GenTL::ACQ_QUEUE_ALL_TO_INPUT);
                } catch (const std::exception& e) {
                    KLOG_WARNING << "Failed to stop acquisition on stream! Error: " << e.what();
                }
            }
        };
        for (kyrHandle handle : handles) {
            std::shared_ptr<GenTLCpp::DataStream> stream;
            // Streams that were closed or whose handle no longer resolves are passed over and do
            // not fail the start.
            if (HandleMap::getInstance()->getObj(handle, stream) != KYR_SUCCESS || !stream->isOpen()) {
                continue;
            }
            kyrErr failure = KYR_SUCCESS;
            try {
                const int32_t code = stream->startAcquisition(GenTL::ACQ_START_FLAGS_DEFAULT, count);
                if (code != GenTL::GC_ERR_SUCCESS) {
                    KLOG_ERROR << "Failed to start acquisition for data stream: [" << streamIdOf(stream) << "]";
                    failure = gcErrToKYRErr(code);
                }
            } catch (const GenTLCpp::GenTLException& e) {
                KLOG_ERROR << "Failed to start acquisition on stream! Error: " << e.what();
                failure = gcErrToKYRErr(e.errorCode);
            }
            if (failure != KYR_SUCCESS) {
                rollBack();
                return failure;
            }
            started.push_back(stream);
        }
        // Comes after the streams are running and before the camera is commanded. The result tells
        // whether this call set the lock: if it was already set, a failed start leaves it as it
        // was found.
        const bool locked = setParamsLocked(device, true);
        const kyrErr result = acq::executeCommand(device, "AcquisitionStart", KYR_REMOTE_DEVICE_MODULE);
        if (result != KYR_SUCCESS) {
            KLOG_ERROR << "Failed to execute AcquisitionStart. " << errForLog(result);
            rollBack();
            if (locked) {
                setParamsLocked(device, false);
            }
        }
        return result;
    });
}

kyrErr kyrStopAcquisition(kyrHandle device)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return guardedControl("Failed to stop acquisition.", [&] { return stopOrAbort(device, false); });
}

kyrErr kyrAbortAcquisition(kyrHandle device)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    return guardedControl("Failed to abort acquisition.", [&] { return stopOrAbort(device, true); });
}

kyrErr kyrGetAcquisitionStatistics(kyrHandle streamHandle, kyrAcquistionStatistics* statistics)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    if (statistics == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // From here on a failing call leaves the caller zeros rather than old numbers.
    std::memset(statistics, 0, sizeof(*statistics));
    HandleMap* map = HandleMap::getInstance();
    std::shared_ptr<GenTLCpp::DataStream> stream;
    const kyrErr err = map->getObj(streamHandle, stream);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to get stream from handle!";
        return err;
    }
    try {
        kyrHandle device = KYR_EMPTY_HANDLE;
        if (stream->getParent()) {
            device = map->findHandleOf(stream->getParent().get());
            if (device == KYR_EMPTY_HANDLE) {
                // A parent without a handle is represented by the not-found code, widened to the
                // handle type, so it stays distinct from a stream that has no parent.
                device = static_cast<kyrHandle>(static_cast<int64_t>(KYR_ERR_NOT_FOUND));
            }
        }
        int64_t paketLoss = -1;
        int64_t paketsReceived = -1;
        int64_t frameLoss = -1;
        // These three counters are read only for one recognised producer. Otherwise, or when a
        // read fails, they stay -1, which the casts below turn into 18446744073709551615. Callers
        // must take that value as "not available", not as a count.
        if (acq::isKnownProducer(device, 1) && !acq::isKnownProducer(device, 0)) {
            if (acq::readIntFeature(streamHandle, "PaketLoss", KYR_STREAM_MODULE, paketLoss) != KYR_SUCCESS) {
                paketLoss = -1;
            }
            if (acq::readIntFeature(streamHandle, "PaketsReceived", KYR_STREAM_MODULE, paketsReceived) !=
                KYR_SUCCESS) {
                paketsReceived = -1;
            }
            if (acq::readIntFeature(streamHandle, "FrameLoss", KYR_STREAM_MODULE, frameLoss) != KYR_SUCCESS) {
                frameLoss = -1;
            }
        }
        statistics->frameLoss = static_cast<uint64_t>(frameLoss);
        statistics->paketsReceived = static_cast<uint64_t>(paketsReceived);
        statistics->paketLoss = static_cast<uint64_t>(paketLoss);
        statistics->numDelivered = static_cast<uint64_t>(stream->getNumDelivered());
        statistics->numUnderrun = static_cast<uint64_t>(stream->getNumUnderrun());
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        KLOG_ERROR << "Failed request acquisition statistics. Error: " << e.what();
        return gcErrToKYRErr(e.errorCode);
    } catch (const std::exception& e) {
        KLOG_ERROR << "Failed request acquisition statistics. Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    }
}

} // extern "C"

} // namespace KYR
