// Library life cycle.
#include "kyrLibrary.h"

#include "acquisition/LibraryRecords.h"
#include "core/GlobalState.h"
#include "core/Log.h"
#include "core/Teardown.h"

#include <cstring>
#include <exception>

namespace KYR {

extern "C" {
// Set by kyrInit and cleared at the end of a completed kyrClose. kyrClose and kyrReset refuse to
// run while it is false.
std::atomic<bool> g_isInitialized{false};
}

namespace {

constexpr uint32_t VERSION_MAJOR = 0;
constexpr uint32_t VERSION_MINOR = 16;
constexpr uint32_t VERSION_PATCH = 4;

struct RecordSize {
    const char* name;
    int32_t size;
};

// The sizes come from sizeof in this build, so a caller can compare them with its own declaration
// of a record. The names are matched exactly, including the spelling of kyrAcquistionStatistics;
// changing one breaks callers that ask for it.
constexpr RecordSize RECORD_SIZES[] = {
    {"kyrFeatureParameter", sizeof(kyrFeatureParameter)},
    {"kyrMemTransferInfo", sizeof(kyrMemTransferInfo)},
    {"kyrTLProducerInfos", sizeof(kyrTLProducerInfos)},
    {"kyrDeviceInfo", sizeof(kyrDeviceInfo)},
    {"kyrDiscoveryInfo", sizeof(kyrDiscoveryInfo)},
    {"kyrDataStreamInfo", sizeof(kyrDataStreamInfo)},
    {"kyrImageInfo", sizeof(kyrImageInfo)},
    {"kyrEventData", sizeof(kyrEventData)},
    {"kyrNewBufferEventData", sizeof(kyrNewBufferEventData)},
    {"kyrAcquistionStatistics", sizeof(kyrAcquistionStatistics)},
};

// Gives -1 for a null or unknown name. The comparison is case-sensitive and covers the whole name.
int32_t recordSize(const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    int32_t size = -1;
    for (const RecordSize& record : RECORD_SIZES) {
        if (std::strcmp(record.name, name) == 0) {
            size = record.size;
        }
    }
    return size;
}

// Drops all handles, then closes the transport layers, so a failure while a
// producer closes finds no handles left.
kyrErr teardown()
{
    resetAllHandles();
    // The code is kept, not returned at once, so that the delivery records are freed even when
    // closing the producers reports a failure.
    const kyrErr closed = closeAllTransportLayers();
    // No device is left: the delivery records of their buffers go.
    LibraryRecords::instance().freeRecordsOfClosedDevices();
    return closed;
}

} // namespace

extern "C" {

kyrErr kyrInit(kyrLogLevel level, kyrLogSinkCallbackFunc callback, kyrLogUserData* userData)
{
    // A repeated call succeeds but changes nothing: its level, callback and user data are ignored
    // until kyrClose has run.
    if (g_isInitialized.load()) {
        return KYR_SUCCESS;
    }
    try {
        Logger& logger = Logger::getInstance();
        logger.initLogging(0, Logger::convertLogLevel(level), std::string());
        logger.setCallback(callback, userData);
        KLOG_DEBUG << "=== Velmarinth GenTL consumer library initialization ===";
        KLOG_DEBUG << "Version: " << VERSION_MAJOR << "." << VERSION_MINOR << "." << VERSION_PATCH;
    } catch (...) {
        // Logging is a convenience; the SDK works without it.
    }
    // Stands after the try block, so a failure in logging still leaves the library initialized.
    g_isInitialized.exchange(true);
    return KYR_SUCCESS;
}

kyrErr kyrClose()
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    KLOG_DEBUG << "Closing Velmarinth GenTL consumer library.";
    try {
        // A failure code from teardown does not stop the close. An exception does: the flag then
        // stays set and the callback stays attached, so kyrClose can be called again.
        teardown();
    } catch (const std::exception& e) {
        KLOG_ERROR << "Closing the transport layers failed. Error: " << e.what();
        return KYR_ERR_UNKNOWN;
    } catch (...) {
        return KYR_ERR_UNKNOWN;
    }
    // The host may free what the callback reaches once it has closed the SDK.
    Logger::getInstance().detachCallback();
    g_isInitialized.exchange(false);
    return KYR_SUCCESS;
}

// Does the same teardown as kyrClose but leaves the flag and the log callback alone, so no new
// kyrInit is needed afterwards. Unlike kyrClose, it hands teardown's code to the caller.
kyrErr kyrReset()
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    KLOG_DEBUG << "Reset Velmarinth GenTL consumer library.";
    try {
        return teardown();
    } catch (const std::exception& e) {
        KLOG_ERROR << "Closing the transport layers failed. Error: " << e.what();
    } catch (...) {
    }
    return KYR_ERR_UNKNOWN;
}

kyrErr kyrGetLibraryVersion(uint32_t* major, uint32_t* minor, uint32_t* patch)
{
    // Each pointer is optional; a null one is skipped. No initialization is needed to ask for the
    // version.
    if (major != nullptr) *major = VERSION_MAJOR;
    if (minor != nullptr) *minor = VERSION_MINOR;
    if (patch != nullptr) *patch = VERSION_PATCH;
    return KYR_SUCCESS;
}

kyrErr kyrGetStructSize(const char* typeName, int32_t* size)
{
    if (size == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    *size = -1;
    const int32_t found = recordSize(typeName);
    // An unknown or null name returns -1 as the error code and also leaves -1 in *size, so a
    // caller that checks either one notices.
    if (found < 0) {
        return static_cast<kyrErr>(-1);
    }
    *size = found;
    return KYR_SUCCESS;
}

kyrErr kyrSetIgnoreSubnetEnabled(bool enabled)
{
    GlobalState::getInstance()->setIgnoreSubnetEnabled(enabled);
    return KYR_SUCCESS;
}

kyrErr kyrRegisterDebugExceptionHandler()
{
    return KYR_SUCCESS;
}

} // extern "C"

} // namespace KYR

// Returns the size itself instead of filling a pointer, so -1 is the only sign of an unknown name.
extern "C" int32_t get_struct_size(const char* typeName)
{
    return KYR::recordSize(typeName);
}
