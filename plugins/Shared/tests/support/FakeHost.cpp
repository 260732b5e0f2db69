/*
 * Stands in for a plug-in host in memory: calls from a plug-in are appended to containers the test
 * reads back, and questions are answered from data the test set beforehand. The log and the client
 * registry each have their own mutex; the remaining state has none. The tab widget and the menu
 * are built on first request inside const methods, so a QApplication must exist by then. Frame
 * delivery reads the registry that the Register and Unregister calls maintain, and runs the
 * clients on the calling thread.
 */
#include "FakeHost.h"

#include "object/Exceptions.h"

#include <QMenu>
#include <QReadWriteLock>
#include <QTabWidget>

#include <stdexcept>

FakeHost::FakeHost(FeatureList features, unsigned int version) : m_version(version), m_remote(std::move(features)) {}

FakeHost::~FakeHost() = default;

void FakeHost::Log(PlugInHostLogLevel level, const QString& text)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_logs.push_back(Record{level, text});
}

void FakeHost::Notification(const NotificationInfo& info)
{
    // One notification leaves a log record as well as its own entry, so countLogs sees it too. The
    // level number is cast as it stands, and only the log part is done under m_logMutex.
    Log(static_cast<PlugInHostLogLevel>(info.level), info.text);
    m_notifications.push_back(info);
}

void FakeHost::MessageLog(PlugInHostLogLevel level, const QString& text)
{
    // The text goes into both lists; clearLogs empties only m_logs, so messageLogs() still has the
    // entry afterwards.
    Log(level, text);
    m_messageLogs.push_back(Record{level, text});
}

void FakeHost::openFlatFieldDialog(int mode) { m_flatFieldModes.push_back(mode); }

void FakeHost::dowloadFileToDevice(const QString& path, const QString& selector)
{
    m_transfers.push_back(Transfer{true, path, selector});
}

void FakeHost::dowloadFileToPC(const QString& path, const QString& selector)
{
    m_transfers.push_back(Transfer{false, path, selector});
}

QVector<std::shared_ptr<KYR::Feature>> FakeHost::Features(ModuleType type) const
{
    // Tested before the range check below, which accepts this value as its upper end; without this
    // branch the call would fall through to the map lookup.
    if (type == ModuleTypeDataStream) {
        throw std::invalid_argument("Data-Stream Interface module must be requested with the appropriate "
                                    "identifier-info. Given data stream identifier information empty");
    }
    if (type == ModuleTypeRemoteDevice) {
        // The returned list shares the feature objects but not the container, so a later
        // setFeatures does not change a list already handed out.
        return QVector<std::shared_ptr<KYR::Feature>>(m_remote.begin(), m_remote.end());
    }
    if (type < ModuleTypeSystem || type > ModuleTypeDataStream) {
        throw KYR::InvalidParameterException("The requested module with the enum value: " +
                                             std::to_string(static_cast<int>(type)) + " is invalid.");
    }
    // find is used instead of operator[], which is not available on a const map and would add an
    // empty entry for each type asked about.
    auto it = m_otherFeatures.find(type);
    if (it == m_otherFeatures.end()) {
        return {};
    }
    return QVector<std::shared_ptr<KYR::Feature>>(it->second.begin(), it->second.end());
}

QVector<QString> FakeHost::StreamIdentifiers() const { return m_streams; }

QTabWidget* FakeHost::TabWidget(const QString& name) const
{
    if (!m_tabs) {
        m_tabs = std::make_unique<QTabWidget>();
        m_tabs->setObjectName("pluginsTabWidget");
    }
    if (name.isEmpty()) {
        return m_tabs.get();
    }
    // The lookup comes before the refusal flag, so a group made earlier is still returned while
    // refusing; only a name without a tab gets null.
    if (QTabWidget* group = groupTab(name)) {
        return group;
    }
    if (m_refuseGroupTabs) {
        return nullptr;
    }
    // The tab widget takes ownership of the group, so the raw pointer stays valid until m_tabs is
    // destroyed or someone deletes the page.
    auto* group = new QTabWidget(m_tabs.get());
    m_tabs->addTab(group, name);
    return group;
}

QTabWidget* FakeHost::groupTab(const QString& name) const
{
    if (!m_tabs) {
        return nullptr;
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabText(i) == name) {
            // The cast gives null when a page with this text is not itself a QTabWidget.
            return qobject_cast<QTabWidget*>(m_tabs->widget(i));
        }
    }
    return nullptr;
}

bool FakeHost::AddDockWidget(QDockWidget* dock)
{
    if (dock == nullptr) {
        throw KYR::InvalidParameterException("DockWidget parameter was nullptr!");
    }
    // Only the pointer is kept. The host never deletes the dock, so an entry of docks() may be
    // dereferenced only while its owner keeps it alive.
    m_docks.push_back(dock);
    return true;
}

QMap<QString, QVariant> FakeHost::Parameters() const { return m_parameters; }

void FakeHost::registerClient(CustomEventType type, StreamingInterface* client, bool unlocked)
{
    if (client == nullptr) {
        throw KYR::InvalidParameterException("StremaingInterface parameter was nullptr!");
    }
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto& clients = m_clients[type];
    // Uniqueness holds per event type: the same client may be registered once for frames and once
    // for display images.
    if (clients.count(client) != 0) {
        throw KYR::InvalidParameterException("StremaingInterface already registered!");
    }
    // The stored flag decides in deliverFrame and deliverDisplayImage whether the client gets its
    // lock already held.
    clients[client] = unlocked;
}

void FakeHost::unregisterClient(CustomEventType type, StreamingInterface* client)
{
    if (client == nullptr) {
        throw KYR::InvalidParameterException("StremaingInterface parameter was nullptr!");
    }
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto& clients = m_clients[type];
    // erase returns the number of entries removed, here 0 or 1, so one call both removes the
    // client and detects an unknown one.
    if (clients.erase(client) == 0) {
        throw KYR::InvalidParameterException("StremaingInterface not registered!");
    }
}

void FakeHost::RegisterFrameReceivedCallback(StreamingInterface* client, bool unlocked)
{
    registerClient(CustomEventNewFrame, client, unlocked);
}

void FakeHost::UnregisterFrameReceivedCallback(StreamingInterface* client)
{
    unregisterClient(CustomEventNewFrame, client);
}

void FakeHost::RegisterDisplayImageCallback(StreamingInterface* client, bool unlocked)
{
    registerClient(CustomEventNewDisplayImage, client, unlocked);
}

void FakeHost::UnregisterDisplayImageCallback(StreamingInterface* client)
{
    unregisterClient(CustomEventNewDisplayImage, client);
}

bool FakeHost::isRegistered(CustomEventType type, StreamingInterface* client) const
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(type);
    return it != m_clients.end() && it->second.count(client) != 0;
}

QMenu* FakeHost::MainMenu() const
{
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>("Extensions");
    }
    return m_menu.get();
}

void FakeHost::LoadAllPlugins(const QStringList& blackList) { m_loadAllCalls.push_back(blackList); }

void FakeHost::setFeatures(ModuleType type, FeatureList features)
{
    if (type == ModuleTypeRemoteDevice) {
        m_remote = std::move(features);
    } else {
        // A list stored for ModuleTypeDataStream is never handed out, because Features throws for
        // that type before it looks here.
        m_otherFeatures[type] = std::move(features);
    }
}

std::vector<FakeHost::Record> FakeHost::logs() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    // The copy is made while the mutex is held, so the caller can walk it while other threads go
    // on logging.
    return m_logs;
}

int FakeHost::countLogs(PlugInHostLogLevel level, const QString& text) const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    int count = 0;
    for (const auto& record : m_logs) {
        // The conditional operator binds last, so this adds 1 only when level and text both match:
        // with two equal records and one of another level the result is 2.
        count += record.level == level && record.text == text ? 1 : 0;
    }
    return count;
}

int FakeHost::countLogsContaining(const QString& part) const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    int count = 0;
    for (const auto& record : m_logs) {
        count += record.text.contains(part) ? 1 : 0;
    }
    return count;
}

void FakeHost::clearLogs()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_logs.clear();
}

void FakeHost::deliverFrame(const QString& streamId, KYR::Frame& frame)
{
    // Clients are called from a copy, outside m_clientMutex, so a callback can register or
    // unregister without deadlocking on the non-recursive mutex. A client removed during the round
    // is still called, so it must live until delivery ends.
    std::map<StreamingInterface*, bool> clients;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        clients = m_clients[CustomEventNewFrame];
    }
    for (const auto& client : clients) {
        QReadWriteLock lock;
        // A client registered with unlocked=false runs with the lock write-held by this thread and
        // must not lock it again, since a default QReadWriteLock is not recursive. One registered
        // with true receives it free.
        if (!client.second) {
            lock.lockForWrite();
        }
        client.first->OnNewStreamFrame(streamId, frame, lock);
        // Only a lock taken above is released here, so a locked client has to return with it still
        // held.
        if (!client.second) {
            lock.unlock();
        }
    }
}

void FakeHost::deliverDisplayImage(const QString& streamId, const QPixmap& image)
{
    std::map<StreamingInterface*, bool> clients;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        clients = m_clients[CustomEventNewDisplayImage];
    }
    // These clients come from the display image entry alone; one registered just for frames is not
    // called.
    for (const auto& client : clients) {
        QReadWriteLock lock;
        if (!client.second) {
            lock.lockForWrite();
        }
        client.first->OnNewDisplayImage(streamId, image, lock);
        if (!client.second) {
            lock.unlock();
        }
    }
}
