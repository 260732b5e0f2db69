// Device discovery on a worker thread, and the relay that carries the SDK's
// progress reports from that thread into the GUI thread as a queued signal.
#pragma once

#include "dialogs/discoveryMetaTypes.h"

#include "kyrDiscovery.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// Owns the worker thread of one discovery at a time.
class DiscoveryBackground : public QObject {
    Q_OBJECT

public:
    using DiscoverFunction = KYR::kyrErr (*)(KYR::kyrDiscoveryInfo*, uint64_t, KYR::kyrDiscoveryInfoCallbackFunc,
                                             const char*, bool);

    // `discover` is the SDK's discovery; tests put their own in its place.
    explicit DiscoveryBackground(DiscoverFunction discover = &KYR::kyrDiscoverDevices);
    // Waits for a discovery that is still running.
    ~DiscoveryBackground() override;

    // Starts one discovery with the per-request timeout in milliseconds and
    // the ':'-separated producer folders and files; false, and nothing
    // started, while the previous worker has not been waited for.
    bool start(int64_t timeout, KYR::kyrDiscoveryInfoCallbackFunc callback, std::string searchPaths);
    // Joins a started worker (at once when its discovery is over).
    void waitFinished();
    bool isDiscoveryRunning() const;

private:
    void run(int64_t timeout, KYR::kyrDiscoveryInfoCallbackFunc callback, const std::string& searchPaths);

    DiscoverFunction m_discover;
    bool m_started = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// Turns each report into the signal sendUpdateProgress, which carries a full
// copy of it; receivers connect with Qt::QueuedConnection.
class ProgressSignal : public QObject {
    Q_OBJECT

public:
    ProgressSignal();

    void updateProgress(const KYR::kyrDiscoveryInfo& info);
    // The report of a discovery that ended in `error` without a last report
    // of its own: no devices, progress 0, not running.
    void reportFailure(KYR::kyrErr error);

signals:
    void sendUpdateProgress(KYR::kyrErr error, KYR::kyrDiscoveryInfo di);
};

// The one relay of the process.
extern ProgressSignal s_progressUpdater;

// The SDK progress callback that feeds s_progressUpdater.
void discovery_callback_func_signal(const KYR::kyrDiscoveryInfo* info);

// The folder of the running program; empty when it cannot be told.
std::string getProcessLocation();
// "<program folder>:<program folder>/../lib".
std::string getDefaultAdditionalSearchPaths();
