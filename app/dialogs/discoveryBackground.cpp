/*
 * Runs one discovery at a time on a worker thread and relays its reports as Qt signals. start()
 * launches run(), which blocks in the discovery function; the callback
 * discovery_callback_func_signal hands each record to s_progressUpdater, which emits a copy. A run
 * that fails or throws adds one failure report of its own. waitFinished() has to join the worker
 * before start() accepts another run.
 */
#include "dialogs/discoveryBackground.h"

#include "core/Log.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

ProgressSignal s_progressUpdater;

DiscoveryBackground::DiscoveryBackground(DiscoverFunction discover)
    : QObject(nullptr)
    , m_discover(discover)
{
}

DiscoveryBackground::~DiscoveryBackground() { waitFinished(); }

bool DiscoveryBackground::start(int64_t timeout, KYR::kyrDiscoveryInfoCallbackFunc callback, std::string searchPaths)
{
    // Stays set after the discovery has ended, until waitFinished() has joined the worker:
    // assigning to a std::thread that is still joinable would terminate the program.
    if (m_started)
        return false;
    // Set before the thread exists, because run() clears it at its end; setting it afterwards
    // could overwrite that and leave it true.
    m_running.exchange(true);
    m_started = true;
    m_thread = std::thread([this, timeout, callback, paths = std::move(searchPaths)] { run(timeout, callback, paths); });
    return true;
}

void DiscoveryBackground::run(int64_t timeout, KYR::kyrDiscoveryInfoCallbackFunc callback, const std::string& searchPaths)
{
    KYR::kyrErr result = KYR::KYR_SUCCESS;
    // An exception leaving the thread function would end the program, so the handlers below only
    // note it.
    bool thrown = false;
    std::string what;
    try {
        // The record is large; the results reach the program through the
        // reports handed to the callback, so it is thrown away afterwards.
        auto record = std::make_unique<KYR::kyrDiscoveryInfo>();
        result = m_discover(record.get(), static_cast<uint64_t>(timeout), callback, searchPaths.c_str(), false);
        if (result != KYR::KYR_SUCCESS) {
            KLOG_ERROR << "Background discovery did not succeed!";
        }
    } catch (const std::exception& e) {
        thrown = true;
        what = e.what();
    } catch (...) {
        thrown = true;
        what = "Unknown Exception";
    }
    // Cleared before a failure is reported, so a receiver of that report finds
    // isDiscoveryRunning() false.
    m_running.exchange(false);
    if (thrown) {
        KLOG_ERROR << "Discover devices failed with an exception! Error: " << what;
        result = KYR::KYR_ERR_UNKNOWN;
    }
    // A failed discovery may not have sent its last report; without one the
    // dialog would wait for it for ever.
    if (result != KYR::KYR_SUCCESS)
        s_progressUpdater.reportFailure(result);
}

void DiscoveryBackground::waitFinished()
{
    if (!m_started)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_started = false;
}

bool DiscoveryBackground::isDiscoveryRunning() const { return m_running.load(); }

ProgressSignal::ProgressSignal()
    : QObject(nullptr)
{
}

void ProgressSignal::updateProgress(const KYR::kyrDiscoveryInfo& info)
{
    // The SDK's record is valid only while its callback runs.
    auto copy = std::make_unique<KYR::kyrDiscoveryInfo>(info);
    emit sendUpdateProgress(KYR::KYR_SUCCESS, *copy);
}

void ProgressSignal::reportFailure(KYR::kyrErr error)
{
    auto report = std::make_unique<KYR::kyrDiscoveryInfo>();
    std::memset(report.get(), 0, sizeof(KYR::kyrDiscoveryInfo));
    emit sendUpdateProgress(error, *report);
}

void discovery_callback_func_signal(const KYR::kyrDiscoveryInfo* info)
{
    if (info != nullptr)
        s_progressUpdater.updateProgress(*info);
}

std::string getProcessLocation()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    return program.parent_path().string();
}

std::string getDefaultAdditionalSearchPaths()
{
    // A program in /opt/app/bin gives "/opt/app/bin:/opt/app/bin/../lib".
    const std::string folder = getProcessLocation();
    return folder + ":" + folder + "/../lib";
}
