// The exported recording functions of the recording transport layer.
#include "acquisition/SelvaneLib.h"

#include "core/Log.h"
#include "kyrLibrary.h"
#include "kyrRecording.h"

#include <exception>
#include <stdexcept>

namespace KYR {

namespace {

// A producer code c: 0 stays 0, any other code is reported as KYR_ERR_CUSTOM - c.
kyrErr mapRecordingCode(int32_t code)
{
    if (code == 0) {
        return KYR_SUCCESS;
    }
    // The subtraction is done unsigned because a signed one could overflow, which is undefined. A
    // code of -1005 becomes KYR_ERR_CUSTOM + 1005, and a code of 3 becomes KYR_ERR_CUSTOM - 3.
    const uint32_t mapped = static_cast<uint32_t>(KYR_ERR_CUSTOM) - static_cast<uint32_t>(code);
    return static_cast<kyrErr>(static_cast<int32_t>(mapped));
}

// Calls one recording function of the device's producer. Without the
// recording producer: a warning and KYR_ERR_SYSTEM_NOT_AVAILABLE; a function
// the producer lacks: a warning and KYR_ERR_FUNCTION_NOT_AVAILABLE.
template <typename Call>
kyrErr recordingCall(kyrHandle device, bool mapCode, Call&& call) noexcept
{
    // The function is noexcept and sits directly behind C exports, so each exception has to be
    // turned into an error code here; one that escaped would terminate the process.
    try {
        // The local shared pointer keeps the binding alive until the call below has returned.
        auto functions = getSelvaneFunctions(device);
        if (!functions) {
            KLOG_WARNING << "Selvane recording feature is not available!";
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        }
        const int32_t code = call(*functions);
        return mapCode ? mapRecordingCode(code) : static_cast<kyrErr>(code);
    } catch (const std::runtime_error& e) {
        // Logging can throw as well, and a throw inside a handler is not caught by the handlers
        // next to it, so it gets its own try block. The runtime_error handler must stay ahead of
        // the std::exception one, its base class, or it would never run.
        try {
            KLOG_WARNING << e.what();
        } catch (...) {
        }
        // Every std::runtime_error ends up here, whether it came from the binding or from the call
        // itself.
        return KYR_ERR_FUNCTION_NOT_AVAILABLE;
    } catch (const std::exception& e) {
        try {
            KLOG_ERROR << "Recording call failed. Error: " << e.what();
        } catch (...) {
        }
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        return KYR_ERR_UNKNOWN;
    }
}

} // namespace

extern "C" {

kyrErr kyrSelvaneStartRecording(kyrHandle device)
{
    return recordingCall(device, true, [](GenTLCpp::TLSelvane& f) { return f.selvaneStartRecording(); });
}

kyrErr kyrSelvaneStopRecording(kyrHandle device)
{
    return recordingCall(device, true, [](GenTLCpp::TLSelvane& f) { return f.selvaneStopRecording(); });
}

kyrErr kyrSelvaneOpenRecordings(kyrHandle device, selvaneRecordsInfo* info)
{
    // Capturing by reference is fine because recordingCall runs the lambda before it returns,
    // while the arguments still exist.
    return recordingCall(device, true, [&](GenTLCpp::TLSelvane& f) { return f.selvaneOpenRecordings(info); });
}

kyrErr kyrSelvaneCloseRecordings(kyrHandle device)
{
    return recordingCall(device, true, [](GenTLCpp::TLSelvane& f) { return f.selvaneCloseRecordings(); });
}

kyrErr kyrSelvaneClearAllRecordings(kyrHandle device)
{
    return recordingCall(device, true, [](GenTLCpp::TLSelvane& f) { return f.selvaneClearAllRecordings(); });
}

kyrErr kyrSelvaneGetRecordsInfo(kyrHandle device, selvaneRecordsInfo* info)
{
    return recordingCall(device, true, [&](GenTLCpp::TLSelvane& f) { return f.selvaneGetRecordsInfo(info); });
}

kyrErr kyrSelvaneGetRecordingData(kyrHandle device, uint32_t index, selvaneRecordData* data)
{
    return recordingCall(device, true,
                         [&](GenTLCpp::TLSelvane& f) { return f.selvaneGetRecordingData(index, data); });
}

kyrErr kyrSelvaneSelectRecording(kyrHandle device, uint32_t index)
{
    return recordingCall(device, true, [&](GenTLCpp::TLSelvane& f) { return f.selvaneSelectRecording(index); });
}

kyrErr kyrSelvaneFreeRecordImage(kyrHandle device, selvaneRecordImage* image)
{
    return recordingCall(device, true, [&](GenTLCpp::TLSelvane& f) { return f.selvaneFreeRecordImage(image); });
}

kyrErr kyrSelvaneSetFrameRate(kyrHandle device, uint32_t frameRate)
{
    return recordingCall(device, true, [&](GenTLCpp::TLSelvane& f) { return f.selvaneSetFrameRate(frameRate); });
}

kyrErr kyrSelvaneSetRGBConversionEnabled(kyrHandle device, bool enabled)
{
    return recordingCall(device, true,
                         [&](GenTLCpp::TLSelvane& f) { return f.selvaneSetRGBConversionEnabled(enabled); });
}

kyrErr kyrSelvaneReadRecording(kyrHandle device, selvaneRecordImage* image)
{
    // This call passes false for mapCode, so the producer's code reaches the caller unchanged: a 5
    // comes back as 5 and not as KYR_ERR_CUSTOM - 5. Callers must not decode it like the results
    // of the other functions.
    return recordingCall(device, false, [&](GenTLCpp::TLSelvane& f) { return f.selvaneReadRecording(image); });
}

bool kyrSelvaneIsRecordingAvailable(kyrHandle device)
{
    // The result is a bool, so recordingCall, which returns error codes, cannot be used. Failures
    // of any kind become false, and unlike there, a device without the recording producer is
    // answered without a warning.
    try {
        auto functions = getSelvaneFunctions(device);
        if (!functions) {
            return false;
        }
        return functions->selvaneIsRecordingAvailable();
    } catch (const std::exception& e) {
        try {
            KLOG_WARNING << e.what();
        } catch (...) {
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // extern "C"

} // namespace KYR
