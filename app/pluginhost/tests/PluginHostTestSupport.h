// Test support of the plug-in host: the captured process log, a main window
// stand-in that offers the device-window services over a real device
// manager (as QLVMainWindow does), an application object, and the test
// plug-in files.
#pragma once

#include "pluginhost/ApplicationInterface.h"
#include "pluginhost/DevicePluginHosts.h"
#include "pluginhost/DeviceWindowInterface.h"
#include "pluginhost/PluginServices.h"

#include "device/ConfigData.h"
#include "device/DeviceManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace hosttest {

// ---------------------------------------------------------------- the log
struct LogRecord {
    spdlog::level::level_enum level;
    std::string text;
    // Empty when the log call carried no source location; see sink_it_.
    std::string function;
};

// Two mutexes are at work. The one in base_sink serialises writers, and m_recordsMutex guards the
// list against the static readers, which do not pass through base_sink. Writers take them in the
// order base mutex, then m_recordsMutex, and readers take the second alone, so the two cannot
// deadlock.
class LogCapture : public spdlog::sinks::base_sink<std::mutex> {
public:
    // One instance for the whole process: main hands it to the logger, and the static readers
    // below reach the same list through it.
    static std::shared_ptr<LogCapture> sink()
    {
        static std::shared_ptr<LogCapture> instance = std::make_shared<LogCapture>();
        return instance;
    }

    // Returns a copy made under the lock, so a caller can walk through it while other threads go
    // on logging.
    static std::vector<LogRecord> records()
    {
        std::lock_guard<std::mutex> lock(sink()->m_recordsMutex);
        return sink()->m_records;
    }
    // The sink outlives the single case, so a case that counts exact records has to clear those of
    // earlier cases first.
    static void clear()
    {
        std::lock_guard<std::mutex> lock(sink()->m_recordsMutex);
        sink()->m_records.clear();
    }
    // Records of `level` whose text is exactly `text`.
    static int count(spdlog::level::level_enum level, const std::string& text)
    {
        int n = 0;
        for (const auto& record : records()) {
            // The conditional binds more loosely than &&, so level and text must both match for a
            // record to add 1.
            n += record.level == level && record.text == text ? 1 : 0;
        }
        return n;
    }
    // Records of `level` whose text contains `part`.
    static int countContaining(spdlog::level::level_enum level, const std::string& part)
    {
        int n = 0;
        for (const auto& record : records()) {
            n += record.level == level && record.text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

protected:
    // Called by base_sink with its own mutex already held, possibly on whichever thread logs.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        // The payload is a view without a terminating null that is valid during this call, so it
        // is copied by its length. A null function name becomes an empty string, because
        // std::string must not be built from null.
        m_records.push_back(LogRecord{msg.level, std::string(msg.payload.data(), msg.payload.size()),
                                      msg.source.funcname ? msg.source.funcname : ""});
    }
    // Records go straight into the list, so there is nothing buffered to write out.
    void flush_() override {}

private:
    std::mutex m_recordsMutex;
    std::vector<LogRecord> m_records;
};

// Processes events until `done` holds or `ms` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested ahead of the clock. One that holds at the start returns true without
    // processing events, and one that becomes true in the last round still counts even if the time
    // has run out by then.
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        // Handles pending events for up to 5 ms, so timers and queued signals that `done` depends
        // on can run. The sleep after it gives other threads the processor instead of spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// ---------------------------------------------------------------- plug-in files
inline QString testPluginDir() { return QString::fromLocal8Bit(qgetenv("PLUGINHOST_TEST_PLUGIN_DIR")); }
inline QString frameworkPluginDir() { return QString::fromLocal8Bit(qgetenv("FRAMEWORK_TEST_PLUGIN_DIR")); }
inline QString probePluginFile() { return testPluginDir() + "/pluginhost_probe.so"; }
inline QString otherInterfacePluginFile() { return testPluginDir() + "/pluginhost_otherinterface.so"; }

// Copies `source` into `folder` as `name`.
inline void copyInto(const QString& source, const QString& folder, const QString& name)
{
    const QString target = folder + "/" + name;
    // QFile::copy does not overwrite an existing file, so an old target has to go first. The
    // result of the removal needs no check: if the target is still there, the copy fails and
    // throws.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        throw std::runtime_error("cannot copy " + source.toStdString() + " to " + target.toStdString());
    }
}

// A folder with copies of the probe plug-in under the given names.
inline void addProbes(const QString& folder, const QStringList& names)
{
    // The contents are the same under each name, but the cases expect different behaviour by name:
    // "a_decline.so" refuses to load, "b_unloadthrow.so" throws on unloading. Choose names with
    // that in mind.
    for (const QString& name : names) {
        copyInto(probePluginFile(), folder, name);
    }
}

// The probe plug-ins' record: "<load|unload>:<file>:<host address>:<checks>".
inline QStringList probeEvents() { return qApp->property("probeEvents").toStringList(); }
// The record is a dynamic property of the application object, so it carries over from case to case
// until it is emptied here.
inline void clearProbeEvents() { qApp->setProperty("probeEvents", QStringList()); }
// The address as a decimal number. An object with several base classes can have a different
// address for each base, so callers cast to PlugInHostBaseInterface before they pass the host.
inline QString hostTag(const void* host) { return QString::number(reinterpret_cast<quintptr>(host)); }

// ---------------------------------------------------------------- application
class TestApplication : public ApplicationInterface {
public:
    // m_settings takes its path from m_dir, so m_dir must stay declared before it. On destruction
    // the settings go first and can still write their file before the temporary folder is removed.
    TestApplication() : m_settings(m_dir.path() + "/QLV2.conf", QSettings::IniFormat) {}

    QSettings* getApplicationSettings() const override { return &m_settings; }
    QString getApplicationRootDir() const override { return m_dir.path(); }
    QString getApplicationConfigDir() const override { return m_dir.path(); }
    QString getApplicationPluginsDir() const override { return pluginsDir; }

    // Read anew at each getApplicationPluginsDir call, so a case can switch folders between two
    // loads. Empty until a case sets it.
    QString pluginsDir;

private:
    QTemporaryDir m_dir;
    mutable QSettings m_settings;
};

// ---------------------------------------------------------------- main window
// Implements the main window's plug-in services the way QLVMainWindow does:
// over its device manager, its Configuration dock contents and its plug-in
// hosts; records what the senders were asked to do. The overrides let a case
// answer for modules and streams without a camera.
class TestWindow : public DeviceWindowInterface,
                   public NotificationSenderInterface,
                   public MessageLoggerInterface,
                   public SignalSenderInterface {
public:
    struct Transfer {
        // True for a transfer recorded by dowloadFileToDevice, false for one recorded by
        // dowloadFileToPC.
        bool toDevice;
        QString path;
        QString selector;
        unsigned long deviceId;
    };

    // The hosts are built from the window itself, its device manager and its configuration, so
    // devices and config must be declared ahead of hosts.
    TestWindow() : config(std::make_shared<ConfigData>()), hosts(*this, devices, config)
    {
        dockContents.setLayout(new QVBoxLayout);
    }
    ~TestWindow() override = default;

    // ---- DeviceWindowInterface
    QTabWidget* getPluginsTabWidget(const QString& name) override
    {
        return hosts.pluginsTabWidget(name, &dockContents);
    }
    QTabWidget* getDevicePluginsTabWidget(const QString& name, unsigned long deviceId) override
    {
        return hosts.devicePluginsTabWidget(name, deviceId, &dockContents);
    }
    QMenu* getMainMenu() const override
    {
        if (!hasMenu) {
            throw std::runtime_error("The Extension-menu for plugin is not available.");
        }
        return &menu;
    }
    void addPluginDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override
    {
        // Tested before the arguments, so with dockThrows set even a null dock raises the error.
        if (dockThrows) {
            throw std::runtime_error("no docks here");
        }
        // A null dock or an area of NoDockWidgetArea is dropped without an error. The list keeps
        // the bare pointer and takes no ownership.
        if (dock != nullptr && area != Qt::NoDockWidgetArea) {
            docks.emplace_back(dock, area);
        }
    }
    QVector<QString> getStreamIdentifiers() const override
    {
        // An empty std::function converts to false, so without an override the real device manager
        // answers. getModule chooses in the same way.
        return streamsOverride ? streamsOverride() : PluginServices::getStreamIdentifiers(devices);
    }
    KYR::ModuleInterface* getModule(ModuleType type, const QString& streamId, unsigned long deviceId) const override
    {
        {
            // The inner block releases the lock before the override or the service runs, so an
            // override may call getModule again without blocking itself. The request is recorded
            // even if the answer is null or an exception.
            std::lock_guard<std::mutex> lock(requestMutex);
            moduleRequests.push_back(deviceId);
        }
        return moduleOverride ? moduleOverride(type, streamId, deviceId)
                              : PluginServices::getModule(devices, type, streamId, deviceId);
    }
    ApplicationInterface* getApplication() const override
    {
        if (!hasApplication) {
            throw std::runtime_error("The Application instance is not available");
        }
        return &application;
    }
    NotificationSenderInterface* getNotificationSender() const override
    {
        // The getter is const, but the sender has to append to the window's lists, hence the cast.
        return const_cast<TestWindow*>(this);
    }
    MessageLoggerInterface* getMessageLogWriter() const override { return const_cast<TestWindow*>(this); }
    SignalSenderInterface* getCoreApplication() const override { return const_cast<TestWindow*>(this); }
    unsigned long getDeviceId() const override { return devices.getCurrentDeviceId(); }

    // ---- senders
    void send(const NotificationInfo& info) override { notifications.push_back(info); }
    void writeMessageLog(const QString& text) override { messageLog.push_back(text); }
    void openFlatFieldDialog(const int& mode) override { flatFieldModes.push_back(mode); }
    void dowloadFileToDevice(QString path, QString selector, unsigned long deviceId) override
    {
        transfers.push_back(Transfer{true, path, selector, deviceId});
    }
    void dowloadFileToPC(QString path, QString selector, unsigned long deviceId) override
    {
        transfers.push_back(Transfer{false, path, selector, deviceId});
    }

    // ---- state
    QLV::DeviceManager devices;
    std::shared_ptr<ConfigData> config;
    QWidget dockContents;
    // Mutable, like the menu, because const getters hand out non-const pointers to it.
    mutable TestApplication application;
    mutable QMenu menu{"Extensions"};
    bool hasMenu = true;
    bool hasApplication = true;
    bool dockThrows = false;
    std::function<KYR::ModuleInterface*(ModuleType, const QString&, unsigned long)> moduleOverride;
    std::function<QVector<QString>()> streamsOverride;

    std::vector<NotificationInfo> notifications;
    std::vector<QString> messageLog;
    std::vector<int> flatFieldModes;
    std::vector<Transfer> transfers;
    std::vector<std::pair<QDockWidget*, Qt::DockWidgetArea>> docks;
    // Guards moduleRequests. Both are mutable because getModule is const.
    mutable std::mutex requestMutex;
    mutable std::vector<unsigned long> moduleRequests;

    // Last: its hosts unload their plug-ins while the window is still whole.
    DevicePluginHosts hosts;
};

} // namespace hosttest
