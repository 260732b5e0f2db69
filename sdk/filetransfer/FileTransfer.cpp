// The exported file transfer functions: a local file into a device file
// ("download") and a device file into a local file ("upload").
#include "filetransfer/FileTransfer.h"

#include "core/GlobalState.h"
#include "core/Log.h"
#include "filetransfer/FileAccessUtils.h"
#include "filetransfer/MemTransferData.h"
#include "kyrFeatures.h"
#include "kyrFileTransfer.h"
#include "kyrLibrary.h"

#include "acquisition/LocalParameterSetAndReset.h"
#include "discovery/DeviceConfiguration.h"

#include <GenApi/GenApi.h>

#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>

namespace KYR {

// Reads the entry count from the feature's own record and then asks for the entries by index,
// comparing each name exactly and with case. A null name, a feature the camera cannot read or a
// feature without entries all give false, so a caller cannot tell a missing feature from a missing
// entry.
bool isFeatureEnumerationAvailable(kyrHandle device, const char* featureName, const char* entryName)
{
    if (entryName == nullptr || featureName == nullptr) {
        return false;
    }
    kyrFeatureParameter p;
    std::memset(&p, 0, sizeof(p));
    if (kyrGetFeatureParameter(device, featureName, &p, KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
        return false;
    }
    const uint32_t count = p.enumCounter;
    for (uint32_t i = 0; i < count; ++i) {
        kyrFeatureParameter entry;
        std::memset(&entry, 0, sizeof(entry));
        if (kyrGetFeatureEnumEntryByIndex(device, featureName, static_cast<int32_t>(i), &entry,
                                          KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
            // One unreadable entry is passed over rather than ending the search, so that a later
            // entry can still match.
            continue;
        }
        // Ends the fixed-size array in any case, because strcmp would otherwise run past an entry
        // name that fills it completely.
        entry.valueString[sizeof(entry.valueString) - 1] = '\0';
        if (std::strcmp(entry.valueString, entryName) == 0) {
            return true;
        }
    }
    return false;
}

bool isValidFileType(kyrHandle device, const char* fileType)
{
    if (fileType == nullptr || fileType[0] == '\0') {
        return false;
    }
    // The camera's own list is asked first; the built-in names below are accepted even when the
    // camera does not list them.
    if (isFeatureEnumerationAvailable(device, "FileSelector", fileType)) {
        return true;
    }
    for (const char* builtIn : {"BrefLut1", "ShcLut1", "User Defined", "Default", "GammaLut", "PackageDescriptionFile"}) {
        if (std::strcmp(fileType, builtIn) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Puts the process-wide feature-caching switch back as it was found.
class CachingOff {
public:
    // The old state is read in the initializer, before the body overwrites it, so a guard nested
    // in another one restores "disabled" and not "enabled".
    CachingOff() : m_previous(GlobalState::getInstance()->isFeatureCachingDisabled())
    {
        GlobalState::getInstance()->setFeatureCachingDisabled(true);
    }
    ~CachingOff() { GlobalState::getInstance()->setFeatureCachingDisabled(m_previous); }
    // A copy would write the old state back a second time, at the end of its own lifetime.
    CachingOff(const CachingOff&) = delete;
    CachingOff& operator=(const CachingOff&) = delete;

private:
    bool m_previous;
};

enum class Direction { Download, Upload };

// Common body of the four exported functions. Exceptions end here as error codes, since none may
// cross the C interface. Once the progress object exists, each way out sends a final report to the
// callback; errors found earlier are only returned.
kyrErr transfer(Direction direction, kyrHandle device, kyrHandle localDevice, const kyrUploadParams& params,
                uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback, kyrMemTransferUserData* userData)
{
    if (!g_isInitialized.load()) {
        return KYR_ERR_NOT_INITIALIZED;
    }
    const bool download = direction == Direction::Download;
    const char* name = download ? "kyrFileDownloadToDevice" : "kyrFileUploadFromDevice";
    // Declared outside the try block so that the handlers below can still send the final report.
    std::unique_ptr<MemTransferData> progress;
    // Set before onFinished is called, not after it: if the callback throws during the final
    // report, the handlers must not send a second one.
    bool finished = false;
    try {
        // Comes before the file type check so that its feature reads already run with caching off,
        // and is destroyed last, after both timeouts have been written back.
        CachingOff caching;
        if (params.fileName == nullptr || params.fileType == nullptr || !isValidFileType(device, params.fileType)) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        KLOG_DEBUG << "Start of " << name << "()";
        KLOG_DEBUG << "File: " << params.fileName << ", type: " << params.fileType;

        // Raised on the device's local device module for the transfer; the
        // guards write the old values back in the reverse order, the
        // heartbeat first. The local device handle only goes to the update
        // procedure.
        LocalParameterSetAndReset<int64_t> ack(device, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE,
                                               {{S2i, 2000}, {Kithara, 5000}});
        LocalParameterSetAndReset<int64_t> heartbeat(device, "HeartbeatTimeout", KYR_LOCAL_DEVICE_MODULE,
                                                     {{S2i, static_cast<int64_t>(heartbeatTimeout)}});

        // Created after the guards, which matters for timing: on a normal return the final report
        // goes out while the raised timeouts still apply, but after an exception the guards have
        // already been unwound when a handler sends it.
        progress = std::make_unique<MemTransferData>(device, callback, userData);
        FileAccessUtils access(device, localDevice, progress.get());
        bool proceed = true;
        progress->progressUpdate(0, KYR_MEMTRANSFER_STARTING, proceed,
                                 download ? "File download to device is starting"
                                          : "File upload from device is starting",
                                 KYR_SUCCESS);
        // The callback can refuse the transfer here, before either procedure has started. It still
        // receives the final report, with KYR_ERR_ABORTED.
        if (!proceed) {
            finished = true;
            progress->onFinished(KYR_ERR_ABORTED);
            return KYR_ERR_ABORTED;
        }
        const kyrErr result = download ? access.StandardUpdateProcedure(params.fileName, params.fileType, "Success")
                                       : access.StandardUploadFromDeviceProcedure(params);
        finished = true;
        progress->onFinished(result);
        if (result != KYR_SUCCESS) {
            KLOG_ERROR << (download ? "Error result after file update process finished: "
                                    : "Error result after file upload process finished: ")
                       << errForLog(result);
        }
        return result;
    } catch (const std::bad_alloc&) {
        // Needs its own handler ahead of std::exception, its base class; otherwise running out of
        // memory would be returned as KYR_ERR_UNKNOWN.
        KLOG_ERROR << name << " Error: out of memory";
        if (progress && !finished) {
            // The report runs the caller's callback, which may throw itself; such an exception is
            // dropped so that the error code is still returned.
            try {
                progress->onFinished(KYR_ERR_OUT_OF_MEMORY);
            } catch (...) {
            }
        }
        return KYR_ERR_OUT_OF_MEMORY;
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << name << " Error: " << e.GetDescription();
    } catch (const std::exception& e) {
        KLOG_ERROR << name << " Error: " << e.what();
    } catch (...) {
        KLOG_ERROR << name << " Error: unknown exception";
    }
    // Reached from the three handlers above that do not return. The out-of-memory case has already
    // reported and left.
    if (progress && !finished) {
        try {
            progress->onFinished(KYR_ERR_UNKNOWN);
        } catch (...) {
        }
    }
    return KYR_ERR_UNKNOWN;
}

// Stores the pointers, not copies of the strings. That is enough because transfer() runs to its
// end before the exported function returns.
kyrUploadParams asParams(const char* fileName, const char* fileType, uint32_t options)
{
    kyrUploadParams p;
    p.fileName = fileName;
    p.fileType = fileType;
    p.options = options;
    return p;
}

} // namespace

extern "C" {

kyrErr kyrFileDownloadToDeviceEx(kyrHandle device, kyrHandle localDevice, kyrDownloadParams params,
                                 uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                                 kyrMemTransferUserData* userData)
{
    return transfer(Direction::Download, device, localDevice, asParams(params.fileName, params.fileType, params.options),
                    heartbeatTimeout, callback, userData);
}

// Same transfer as the Ex form, with the options fixed at 0.
kyrErr kyrFileDownloadToDevice(kyrHandle device, kyrHandle localDevice, const char* fileName, const char* fileType,
                               uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                               kyrMemTransferUserData* userData)
{
    return transfer(Direction::Download, device, localDevice, asParams(fileName, fileType, 0), heartbeatTimeout,
                    callback, userData);
}

kyrErr kyrFileUploadFromDeviceEx(kyrHandle device, kyrHandle localDevice, kyrUploadParams params,
                                 uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                                 kyrMemTransferUserData* userData)
{
    // The caller's structure goes through unchanged, so its options reach the upload procedure.
    return transfer(Direction::Upload, device, localDevice, params, heartbeatTimeout, callback, userData);
}

kyrErr kyrFileUploadFromDevice(kyrHandle device, kyrHandle localDevice, const char* fileName, const char* fileType,
                               uint64_t heartbeatTimeout, kyrMemTransferCallbackFunc callback,
                               kyrMemTransferUserData* userData)
{
    return transfer(Direction::Upload, device, localDevice, asParams(fileName, fileType, 0), heartbeatTimeout,
                    callback, userData);
}

} // extern "C"

} // namespace KYR
