// Worker thread of the update dialog: runs one file transfer with the camera
// at a time, an update (a local file written into a device file) or a
// download (a device file read into a local file), and reports progress and
// outcome through queued signals. The dialog hands requests over with the two
// setters; the thread polls for them every 100 ms.
#pragma once

#include "kyrFileTransfer.h"
#include "kyrTypes.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

class MemoryMapThread : public QThread {
    Q_OBJECT

public:
    MemoryMapThread();
    ~MemoryMapThread() override;

    // Clears the failure and updating state and lets the loop run again.
    void reset();
    // false asks the running transfer to stop at its next progress report.
    void setStopUpdate(bool continueTransfer);
    bool isUpdating() const;
    bool failed() const;
    void setFailed();
    bool getMemoryMapInfoValidation() const;
    void setProgress(int value);
    bool doContinueUpdate() const;

    // One progress report of the SDK; called on this thread during a transfer.
    void onMemTransferUpdate(const KYR::kyrMemTransferInfo& info);

signals:
    void updateInfoBox(QString text);
    void gotDeviceMemoryMap();
    void appendInfoBoxText(QString text);
    void setGuiMemoryMapAvailable();
    void setProgressBar(int s_count);
    void setGuiInteraction(bool value);

public slots:
    void killMemoryMapThread();
    void setUpdateVariablesInMemoryMapThread(KYR::kyrHandle cam_nr, KYR::kyrHandle localDevNr, QString filePath,
                                             uint32_t updateAddress, uint32_t allocTableAddress,
                                             uint32_t allocTableLength, uint32_t allocTableOffsetLength,
                                             uint32_t allocTableOffsetChecksum, bool setAllocTable,
                                             bool checksumEnabledElement, bool isUserDefinedUpdate, QString filetype);
    void setDownloadVariablesInMemoryMapThread(KYR::kyrHandle cam_nr, KYR::kyrHandle localDevNr, uint32_t maddr,
                                               uint32_t cnt, QString downloadFilePath, bool regardAllocTable,
                                               bool checksum, uint32_t addressChecksum, uint32_t addressLength,
                                               QString filetype);

protected:
    void run() override;

private:
    // What one request carries. Update and download keep separate records,
    // so a download asked for while an update waits cannot change its files.
    struct Request {
        KYR::kyrHandle cam_nr = 0;
        KYR::kyrHandle localDevNr = 0;
        QString filePath;
        QString filetype;
        uint32_t updateAddress = 0;
        uint32_t allocTableAddress = 0;
        uint32_t allocTableLength = 0;
        uint32_t allocTableOffsetLength = 0;
        uint32_t allocTableOffsetChecksum = 0;
        uint32_t maddr = 0;
        uint32_t cnt = 0;
        uint32_t addressChecksum = 0;
        uint32_t addressLength = 0;
        bool setAllocTable = false;
        bool regardAllocTable = false;
        bool isUserDefinedUpdate = false;
        bool checksumEnabledElement = false;
        bool checksum = false;
    };

    void downloadToDevice(const Request& request);
    void uploadFromDevice(const Request& request);
    void writeInfoBox(const char* text);
    static QString timeOfDay();

    std::atomic<bool> memoryMapInfoValidation{false};
    std::atomic<bool> threadAlive{true};

    mutable QMutex m_requestMutex;
    Request m_update;   // guarded by m_requestMutex
    Request m_download; // guarded by m_requestMutex
    std::atomic<bool> downloadRequested{false};
    std::atomic<bool> updateRequested{false};

    std::atomic<bool> continueTransfer{false};
    std::atomic<bool> updateSucceeded{true};
    std::atomic<bool> updating{false};
    QString lastInfoText; // worker thread only
};
