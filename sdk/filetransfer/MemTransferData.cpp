/*
 * Keeps one progress record per transfer and passes it to the caller's callback during the call;
 * the byte-count form and the final report both end in the shorter progressUpdate, the one place
 * where the callback runs.
 */
#include "filetransfer/MemTransferData.h"

namespace KYR {

MemTransferData::MemTransferData(kyrHandle device, kyrMemTransferCallbackFunc cb, kyrMemTransferUserData* ud)
    : callback(cb), userData(ud), info{}
{
    info.deviceHandle = device;
}

void MemTransferData::progressUpdate(uint64_t transferredBytes, kyrMemTransferStatus status, bool& proceed,
                                     const char* message, kyrErr error)
{
    info.transferredBytes = transferredBytes;
    progressUpdate(status, proceed, message, error);
}

void MemTransferData::progressUpdate(kyrMemTransferStatus status, bool& proceed, const char* message, kyrErr error)
{
    info.status = status;
    info.message = message;
    info.errorCode = error;
    // The callback sees the same record each time, so it must copy what it wants to keep.
    proceed = callback != nullptr ? callback(&info, userData) : true;
    info.message = nullptr; // the text is valid during the call only
}

void MemTransferData::onFinished(kyrErr error, const char* message)
{
    bool ignored = true;
    if (error == KYR_SUCCESS) {
        // Reports the total as transferred, so a progress display ends at its full value.
        progressUpdate(info.totalBytes, KYR_MEMTRANSFER_FINISHED, ignored,
                       message != nullptr ? message : "Transfer finished successful", KYR_SUCCESS);
    } else {
        progressUpdate(0, KYR_MEMTRANSFER_FINISHED_WITH_ERROR, ignored,
                       message != nullptr ? message : "Transfer finished with error", error);
    }
}

} // namespace KYR
