/*
 * Carries out camera file transfers on a worker thread, fed by requests from other threads. Each
 * setter fills its own record under m_requestMutex and raises a flag; run() polls the flags,
 * copies the record out and makes one SDK call for it. During that call progress reports come back
 * through memTransferProgress(), which emits the signals and returns continueTransfer, so a cancel
 * takes effect at a report. The outcome of an update stays readable through failed(), while that
 * of a download is told by signals alone. Once the loop has been told to end, reset() must come
 * before the next start.
 */
#include "tools/update/MemoryMapThread.h"

#include <QMutexLocker>
#include <QTime>

namespace {

// Both directions report through the same function: it hands the report to
// the thread object and answers whether the transfer goes on.
bool memTransferProgress(const KYR::kyrMemTransferInfo* info, KYR::kyrMemTransferUserData* userData)
{
    // Without an object there is nobody who could cancel, so the transfer goes on.
    if (userData == nullptr)
        return true;
    // The user data is the thread object itself, which both transfer functions pass to the SDK as
    // this.
    auto* thread = reinterpret_cast<MemoryMapThread*>(userData);
    if (info != nullptr)
        thread->onMemTransferUpdate(*info);
    return thread->doContinueUpdate();
}

// 90 seconds, used for both directions.
constexpr uint64_t kHeartbeatTimeoutMs = 90000;

} // namespace

MemoryMapThread::MemoryMapThread()
    : QThread(nullptr)
{
    reset();
}

MemoryMapThread::~MemoryMapThread()
{
    // The owner normally lets the loop end first; a thread still running here
    // is told to stop and waited for, never destroyed while it runs.
    if (isRunning()) {
        // Both flags are needed: the first ends the loop, the second makes a transfer in progress
        // stop at its next report. With the first alone, wait() would last until the whole
        // transfer was done.
        threadAlive = false;
        continueTransfer = false;
        wait();
    }
}

// Request records and their flags are left alone, so a request handed over before the reset is
// still carried out by the next run.
void MemoryMapThread::reset()
{
    memoryMapInfoValidation = false;
    threadAlive = true;
    updateSucceeded = true;
    // The update setter raises updating and updateRequested under this mutex. Without the lock,
    // the old request flag could be read here and then overwrite an updating flag that was just
    // set.
    QMutexLocker lock(&m_requestMutex);
    updating = updateRequested.load();
}

// The value is stored as it is, so true means carry on and false means stop. Each transfer sets
// the flag back to true when it begins, so a stop does not carry over to the next request.
void MemoryMapThread::setStopUpdate(bool value)
{
    continueTransfer = value;
}

bool MemoryMapThread::isUpdating() const
{
    return updating.load(std::memory_order_acquire);
}

// Reflects the last finished update, or setFailed() if that came later; downloads do not touch it.
// Before the first update it answers false.
bool MemoryMapThread::failed() const
{
    return !updateSucceeded.load(std::memory_order_acquire);
}

void MemoryMapThread::setFailed()
{
    updateSucceeded = false;
}

bool MemoryMapThread::getMemoryMapInfoValidation() const
{
    return memoryMapInfoValidation;
}

void MemoryMapThread::setProgress(int value)
{
    emit setProgressBar(value);
}

bool MemoryMapThread::doContinueUpdate() const
{
    return continueTransfer.load(std::memory_order_acquire);
}

// The loop looks at this flag between requests, so a running transfer is not cut short by it; that
// takes setStopUpdate(false). An idle loop ends after its current sleep of 100 ms.
void MemoryMapThread::killMemoryMapThread()
{
    threadAlive = false;
}

void MemoryMapThread::setUpdateVariablesInMemoryMapThread(
    KYR::kyrHandle cam_nr, KYR::kyrHandle localDevNr, QString filePath, uint32_t updateAddress,
    uint32_t allocTableAddress, uint32_t allocTableLength, uint32_t allocTableOffsetLength,
    uint32_t allocTableOffsetChecksum, bool setAllocTable, bool checksumEnabledElement, bool isUserDefinedUpdate,
    QString filetype)
{
    // There is one record per direction, so a second update handed over before the thread has
    // picked up the first replaces it.
    QMutexLocker lock(&m_requestMutex);
    Request& r = m_update;
    // Starting from a fresh record keeps values of an earlier request from leaking into this one.
    r = Request();
    r.cam_nr = cam_nr;
    r.localDevNr = localDevNr;
    r.filePath = filePath;
    r.updateAddress = updateAddress;
    r.allocTableAddress = allocTableAddress;
    r.allocTableLength = allocTableLength;
    r.allocTableOffsetLength = allocTableOffsetLength;
    r.allocTableOffsetChecksum = allocTableOffsetChecksum;
    r.setAllocTable = setAllocTable;
    r.checksumEnabledElement = checksumEnabledElement;
    r.isUserDefinedUpdate = isUserDefinedUpdate;
    r.filetype = filetype;
    // Marked as running at once, so that a caller polling isUpdating() right
    // after this call sees the update.
    updating.store(true, std::memory_order_release);
    // Raised while the mutex is still held: a worker that sees the flag has to wait for the lock
    // and so copies a complete record.
    updateRequested.store(true, std::memory_order_release);
}

void MemoryMapThread::setDownloadVariablesInMemoryMapThread(KYR::kyrHandle cam_nr, KYR::kyrHandle localDevNr,
                                                            uint32_t maddr, uint32_t cnt, QString downloadFilePath,
                                                            bool regardAllocTable, bool checksum,
                                                            uint32_t addressChecksum, uint32_t addressLength,
                                                            QString filetype)
{
    // Unlike an update, a download does not raise updating, so isUpdating() cannot be used to wait
    // for it.
    QMutexLocker lock(&m_requestMutex);
    Request& r = m_download;
    r = Request();
    r.cam_nr = cam_nr;
    r.localDevNr = localDevNr;
    r.maddr = maddr;
    r.cnt = cnt;
    r.filePath = downloadFilePath;
    r.regardAllocTable = regardAllocTable;
    r.checksum = checksum;
    r.addressChecksum = addressChecksum;
    r.addressLength = addressLength;
    r.filetype = filetype;
    downloadRequested.store(true, std::memory_order_release);
}

void MemoryMapThread::run()
{
    memoryMapInfoValidation = false;
    emit gotDeviceMemoryMap();
    while (threadAlive) {
        if (downloadRequested.load(std::memory_order_acquire)) {
            Request request;
            {
                // Copying the record and clearing the flag form one locked step. A request
                // arriving during the transfer raises the flag again and is served in a later
                // pass, and the lock is released before the long SDK call so that the setters do
                // not block on it.
                QMutexLocker lock(&m_requestMutex);
                request = m_download;
                downloadRequested = false;
            }
            uploadFromDevice(request);
        }
        // Not an alternative to the download above: when both are pending, the download runs first
        // and the update follows in the same pass.
        if (updateRequested.load(std::memory_order_acquire)) {
            Request request;
            {
                QMutexLocker lock(&m_requestMutex);
                request = m_update;
                updateRequested = false;
            }
            downloadToDevice(request);
            msleep(100);
            if (!threadAlive)
                break;
            continue;
        }
        msleep(100);
    }
}

QString MemoryMapThread::timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

void MemoryMapThread::downloadToDevice(const Request& request)
{
    updating = true;
    // These byte arrays own the characters passed to the SDK and must outlive the call.
    const QByteArray file = request.filePath.toUtf8();
    const QByteArray type = request.filetype.toUtf8();
    // Forgets the last message of the previous transfer, so that the same text is shown again for
    // this one.
    lastInfoText.clear();
    emit appendInfoBoxText(
        QStringLiteral("[%1] Started update for [%2] at [%3]").arg(timeOfDay(), request.filePath, request.filetype));
    // Must be set before the SDK call; a value left at false would end the transfer at its first
    // report.
    continueTransfer = true;

    const KYR::kyrErr result =
        KYR::kyrFileDownloadToDevice(request.cam_nr, request.localDevNr, file.constData(), type.constData(),
                                     kHeartbeatTimeoutMs, memTransferProgress,
                                     reinterpret_cast<KYR::kyrMemTransferUserData*>(this));
    // The bar is filled whatever the result; success or failure is told by the text and by
    // failed().
    emit setProgressBar(100);
    if (result == KYR::KYR_SUCCESS) {
        updateSucceeded = true;
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Green\">Update is successfully completed</font>").arg(timeOfDay()));
    } else if (result == KYR::KYR_ERR_ABORTED) {
        updateSucceeded = false;
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Red\">Update of [%2] failed. Process was canceled by user.</font>")
                .arg(timeOfDay(), request.filetype));
    } else {
        updateSucceeded = false;
        emit appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">Update of [%2] failed. Please try to restore "
                                              "the previous FW and avoid direct power-off!</font>")
                                   .arg(timeOfDay(), request.filetype));
    }
    emit setGuiInteraction(true);
    // Still updating when the next update was handed over meanwhile.
    QMutexLocker lock(&m_requestMutex);
    // Stored after updateSucceeded and with release order, so a caller that sees isUpdating() turn
    // false reads the final result from failed(). The lock keeps a request arriving at this moment
    // from having its updating flag cleared.
    updating.store(updateRequested.load(), std::memory_order_release);
}

void MemoryMapThread::uploadFromDevice(const Request& request)
{
    lastInfoText.clear();
    // Controls are disabled for the length of the download and enabled again at the end on every
    // outcome.
    emit setGuiInteraction(false);
    const QByteArray file = request.filePath.toUtf8();
    const QByteArray type = request.filetype.toUtf8();
    continueTransfer = true;

    KYR::kyrUploadParams params{};
    params.fileName = file.constData();
    params.fileType = type.constData();
    // The option is inverted: 0 with checksum, 1 without.
    params.options = request.checksum ? 0u : 1u;
    const KYR::kyrErr result =
        KYR::kyrFileUploadFromDeviceEx(request.cam_nr, request.localDevNr, params, kHeartbeatTimeoutMs,
                                       memTransferProgress, reinterpret_cast<KYR::kyrMemTransferUserData*>(this));
    if (result == KYR::KYR_SUCCESS) {
        emit setProgressBar(100);
        emit appendInfoBoxText(
            QStringLiteral("[%1] <font color=\"Green\">Download file process is successful completed.</font>")
                .arg(timeOfDay()));
    } else {
        // In contrast to an update, a failed or canceled download puts the bar back to 0.
        emit setProgressBar(0);
        if (result == KYR::KYR_ERR_ABORTED) {
            emit appendInfoBoxText(
                QStringLiteral("[%1] <font color=\"Red\">Transfer was canceled by user!</font>").arg(timeOfDay()));
        } else {
            emit appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">downloadFileFromCamera returns that "
                                                  "filesize is unknown. </font>")
                                       .arg(timeOfDay()));
        }
    }
    emit setGuiInteraction(true);
}

void MemoryMapThread::onMemTransferUpdate(const KYR::kyrMemTransferInfo& info)
{
    writeInfoBox(info.message);
    if (info.status == KYR::KYR_MEMTRANSFER_WAITING_FOR_DEVICE) {
        // The value -1 lies outside the percent range and marks waiting, when no progress can be
        // computed.
        emit setProgressBar(-1);
    } else if (info.totalBytes != 0) {
        // Fractions are cut off, not rounded: 2 of 3 bytes give 66.67 and show as 66. With a total
        // of 0 this branch is skipped, which avoids the division and leaves the bar as it was.
        const float percent =
            static_cast<float>(info.transferredBytes) * 100.0f / static_cast<float>(info.totalBytes);
        emit setProgressBar(static_cast<int>(percent));
    }
}

void MemoryMapThread::writeInfoBox(const char* text)
{
    if (text == nullptr)
        return;
    const QString line = QString::fromLatin1(text);
    // Only direct repeats are dropped: the messages A, A, B, A give three lines. The text is
    // compared without its time stamp, which would otherwise make a repeat look new every second.
    if (line == lastInfoText)
        return;
    lastInfoText = line;
    emit appendInfoBoxText(QStringLiteral("[%1] %2").arg(timeOfDay(), line));
}
