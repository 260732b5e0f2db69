// A plug-in host for tests of plug-ins and of the framework: implements the
// whole host interface over a given list of feature objects, keeps its own
// tab widgets, and records everything a plug-in asks of it.
#pragma once

#include "PlugInHostInterface.h"
#include "ViewerExtensionInterface.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QTabWidget;

namespace KYR {
class Feature;
class Frame;
} // namespace KYR

class FakeHost : public PlugInHostInterface2 {
public:
    using FeatureList = std::vector<std::shared_ptr<KYR::Feature>>;

    struct Record {
        PlugInHostLogLevel level;
        QString text;
    };
    struct Transfer {
        bool toDevice;
        QString path;
        QString selector;
    };

    // `features` are the remote device's (ModuleType 3).
    explicit FakeHost(FeatureList features = {}, unsigned int version = 2);
    ~FakeHost() override;

    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // ---- the host interface
    unsigned int Version() const override { return m_version; }
    void Log(PlugInHostLogLevel level, const QString& text) override;
    void Notification(const NotificationInfo& info) override;
    void MessageLog(PlugInHostLogLevel level, const QString& text) override;
    void openFlatFieldDialog(int mode) override;
    void dowloadFileToDevice(const QString& path, const QString& selector) override;
    void dowloadFileToPC(const QString& path, const QString& selector) override;
    // Type 3 gives the remote device's features, 0 to 2 what setFeatures gave
    // (else empty), 4 throws std::invalid_argument as the program does.
    QVector<std::shared_ptr<KYR::Feature>> Features(ModuleType type) const override;
    QVector<QString> StreamIdentifiers() const override;
    // "" gives the host's one plug-in tab widget, a name the group tab of that
    // exact text inside it (created on first request; null while refused).
    QTabWidget* TabWidget(const QString& name) const override;
    bool AddDockWidget(QDockWidget* dock) override;
    QMap<QString, QVariant> Parameters() const override;
    // Same rules and texts as the program's host: a null client or a second
    // registration of a client for one kind throws, as does unregistering one
    // that is not registered.
    void RegisterFrameReceivedCallback(StreamingInterface* client, bool unlocked) override;
    void UnregisterFrameReceivedCallback(StreamingInterface* client) override;
    void RegisterDisplayImageCallback(StreamingInterface* client, bool unlocked) override;
    void UnregisterDisplayImageCallback(StreamingInterface* client) override;
    QMenu* MainMenu() const override;
    void LoadAllPlugins(const QStringList& blackList) override;

    // ---- set-up
    void setVersion(unsigned int version) { m_version = version; }
    void setFeatures(ModuleType type, FeatureList features);
    void setParameters(const QMap<QString, QVariant>& parameters) { m_parameters = parameters; }
    void setStreamIdentifiers(const QVector<QString>& identifiers) { m_streams = identifiers; }
    // While set, TabWidget(<group name>) answers null.
    void refuseGroupTabs(bool refuse) { m_refuseGroupTabs = refuse; }

    // ---- what happened
    std::vector<Record> logs() const;
    // How many records of `level` have exactly this text.
    int countLogs(PlugInHostLogLevel level, const QString& text) const;
    // How many records of any level contain `part`.
    int countLogsContaining(const QString& part) const;
    void clearLogs();
    const std::vector<NotificationInfo>& notifications() const { return m_notifications; }
    const std::vector<Record>& messageLogs() const { return m_messageLogs; }
    const std::vector<int>& flatFieldModes() const { return m_flatFieldModes; }
    const std::vector<Transfer>& transfers() const { return m_transfers; }
    const std::vector<QDockWidget*>& docks() const { return m_docks; }
    const std::vector<QStringList>& loadAllPluginsCalls() const { return m_loadAllCalls; }
    // The group tab of that name if it was made, without making it.
    QTabWidget* groupTab(const QString& name) const;
    bool isRegistered(CustomEventType type, StreamingInterface* client) const;

    // ---- frame callbacks, as the program makes them: one fresh lock per call,
    // held for writing unless the client registered as unlocked.
    void deliverFrame(const QString& streamId, KYR::Frame& frame);
    void deliverDisplayImage(const QString& streamId, const QPixmap& image);

private:
    void registerClient(CustomEventType type, StreamingInterface* client, bool unlocked);
    void unregisterClient(CustomEventType type, StreamingInterface* client);

    unsigned int m_version;
    FeatureList m_remote;
    std::map<int, FeatureList> m_otherFeatures;
    QMap<QString, QVariant> m_parameters;
    QVector<QString> m_streams;
    bool m_refuseGroupTabs = false;

    mutable std::unique_ptr<QTabWidget> m_tabs;
    mutable std::unique_ptr<QMenu> m_menu;

    mutable std::mutex m_logMutex;
    std::vector<Record> m_logs;
    std::vector<NotificationInfo> m_notifications;
    std::vector<Record> m_messageLogs;
    std::vector<int> m_flatFieldModes;
    std::vector<Transfer> m_transfers;
    std::vector<QDockWidget*> m_docks;
    std::vector<QStringList> m_loadAllCalls;

    mutable std::mutex m_clientMutex;
    std::map<int, std::map<StreamingInterface*, bool>> m_clients;
};
