/*
 * Gives plug-ins their logging, dialogs, widgets, settings and image callbacks by passing requests
 * to the device window, and loads and unloads them through the plug-in loader. A callback client
 * is wrapped in a CallbackMapper, which is stored per event type and client and then registered on
 * the data streams; unregistering takes the same path backwards. The mutex guards that table alone
 * and is released before streams or plug-ins are called. On destruction the plug-ins unload first,
 * while the table and the window still serve them, and what they left registered is ended
 * afterwards.
 */
#include "pluginhost/PluginHost.h"

#include "pluginhost/ApplicationInterface.h"
#include "pluginhost/CallbackMapper.h"
#include "pluginhost/DeviceWindowInterface.h"

#include "ViewerExtensionInterface.h"

#include "core/Log.h"
#include "object/Exceptions.h"
#include "object/FeatureManager.h"
#include "object/ModuleInterface.h"

#include <QSettings>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

KYR::Severity severityOf(PlugInHostLogLevel level)
{
    // The switch runs on the plain number because the level comes from plug-ins and from casts of
    // a notification's level; a number without a case, such as 7, ends up as fatal.
    switch (static_cast<int32_t>(level)) {
    case PlugInHostLogError: return KYR::Severity::error;
    case PlugInHostLogWarning: return KYR::Severity::warning;
    case PlugInHostLogInfo: return KYR::Severity::info;
    case PlugInHostLogDebug: return KYR::Severity::debug;
    default: return KYR::Severity::fatal;
    }
}

KYR::ModuleInterface* dataStreamModule(const DeviceWindowInterface& window, const QString& streamId)
{
    // The device id 0 is a filler that DeviceWindowMapper replaces with its own. A null module
    // becomes an exception, so callers can use the result at once.
    KYR::ModuleInterface* module = window.getModule(ModuleTypeDataStream, streamId, 0);
    if (module == nullptr) {
        throw KYR::RuntimeError("The requested data stream cannot be found in the list of available data streams");
    }
    return module;
}

} // namespace

PluginHost::PluginHost(std::shared_ptr<DeviceWindowInterface> deviceWindow) : m_deviceWindow(std::move(deviceWindow))
{
    KYR_LOG(warning) << "pluginhost";
    // The member is tested, not the parameter, since the parameter has been moved from and is null
    // by now.
    if (!m_deviceWindow) {
        throw KYR::InvalidParameterException("mainWindow was nullptr");
    }
}

PluginHost::~PluginHost()
{
    try {
        // Plug-ins may call back into the host from Unload, for instance to unregister a client,
        // so this runs before the table is emptied and without the mutex held.
        m_loader.unloadPlugins(*this);
    } catch (const std::exception& e) {
        KYR_LOG(error) << "Error when unloading all plugins: " << e.what();
    }

    // Registrations that the plug-ins left: their clients may be gone with
    // the plug-ins' tabs, so no call may reach them any more.
    decltype(m_callbacks) left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the table under the lock and leaves the slow stream calls below to run
        // without it.
        left.swap(m_callbacks);
    }
    for (auto& type : left) {
        for (auto& entry : type.second) {
            entry.second->detach();
            try {
                // Failures derived from std::exception are logged inside the call; the catch-all
                // stops anything else, because an exception that leaves a destructor ends the
                // process.
                unregisterFromStreams(type.first, entry.second);
            } catch (...) {
                // Nothing more to do for a host that goes.
            }
        }
    }
}

void PluginHost::Log(PlugInHostLogLevel level, const QString& text)
{
    const KYR::Severity severity = severityOf(level);
    // Testing first spares the text conversion for severities that are switched off.
    if (!KYR::Logger::isEnabled(severity)) {
        return;
    }
    try {
        // Function and line are those of this method, so the log entry does not tell which plug-in
        // or caller sent the text.
        KYR::Logger::write(severity, __PRETTY_FUNCTION__, __LINE__, text.toStdString());
    } catch (...) {
        // Logging never fails a plug-in.
    }
}

void PluginHost::Notification(const NotificationInfo& info)
{
    // The level is cast without a range check; severityOf copes with any number. The text is
    // logged even when there is no sender to show it.
    Log(static_cast<PlugInHostLogLevel>(info.level), info.text);
    if (NotificationSenderInterface* sender = m_deviceWindow->getNotificationSender()) {
        sender->send(info);
    }
}

void PluginHost::MessageLog(PlugInHostLogLevel level, const QString& text)
{
    Log(level, text);
    // The writer gets the text alone; the level matters just for the process log.
    if (MessageLoggerInterface* writer = m_deviceWindow->getMessageLogWriter()) {
        writer->writeMessageLog(text);
    }
}

void PluginHost::openFlatFieldDialog(int mode)
{
    // Without a sender the request is dropped silently, as in the two file transfers below.
    if (SignalSenderInterface* sender = m_deviceWindow->getCoreApplication()) {
        sender->openFlatFieldDialog(mode);
    }
}

void PluginHost::dowloadFileToDevice(const QString& path, const QString& selector)
{
    // The mapper hands out the main window's sender unchanged, and that sender is not bound to a
    // device, so the id has to be passed explicitly.
    const unsigned long deviceId = m_deviceWindow->getDeviceId();
    if (SignalSenderInterface* sender = m_deviceWindow->getCoreApplication()) {
        sender->dowloadFileToDevice(path, selector, deviceId);
    }
}

void PluginHost::dowloadFileToPC(const QString& path, const QString& selector)
{
    const unsigned long deviceId = m_deviceWindow->getDeviceId();
    if (SignalSenderInterface* sender = m_deviceWindow->getCoreApplication()) {
        sender->dowloadFileToPC(path, selector, deviceId);
    }
}

QVector<std::shared_ptr<KYR::Feature>> PluginHost::Features(ModuleType type) const
{
    // The stream id is empty, and PluginServices::getModule refuses an empty id for a data stream
    // with std::invalid_argument; the other module types do not use it.
    KYR::ModuleInterface* module = m_deviceWindow->getModule(type, QString(), 0);
    if (module == nullptr) {
        throw KYR::RuntimeError("The Device Module is not available");
    }
    const std::shared_ptr<KYR::FeatureManagerInterface> manager = module->getFeatureManager();
    if (!manager) {
        throw KYR::NotFoundException("Feature manager for module was nullptr!");
    }
    const std::vector<std::shared_ptr<KYR::Feature>> features = manager->getFeatures();
    // The container is a copy but its elements are shared pointers, so plug-ins work on the same
    // feature objects as the program.
    return QVector<std::shared_ptr<KYR::Feature>>(features.begin(), features.end());
}

QVector<QString> PluginHost::StreamIdentifiers() const { return m_deviceWindow->getStreamIdentifiers(); }

QTabWidget* PluginHost::TabWidget(const QString& name) const
{
    return m_deviceWindow->getDevicePluginsTabWidget(name, 0);
}

bool PluginHost::AddDockWidget(QDockWidget* dock)
{
    if (dock == nullptr) {
        throw KYR::InvalidParameterException("DockWidget parameter was nullptr!");
    }
    // A null dock is a caller's error and throws above; a std::exception from the window is
    // reported as false instead.
    try {
        m_deviceWindow->addPluginDockWidget(dock, Qt::LeftDockWidgetArea);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QMap<QString, QVariant> PluginHost::Parameters() const
{
    QMap<QString, QVariant> parameters;
    ApplicationInterface* application = GetDevMainWindow()->getApplication();
    // Missing application or settings give an empty map, whereas LoadAllPlugins throws when there
    // is no application.
    QSettings* settings = application != nullptr ? application->getApplicationSettings() : nullptr;
    if (settings == nullptr) {
        return parameters;
    }
    for (const QString& key : settings->allKeys()) {
        // The values are read once, so the returned map does not follow later changes of the
        // settings.
        parameters.insert(key, settings->value(key));
    }
    return parameters;
}

void PluginHost::RegisterFrameReceivedCallback(StreamingInterface* client, bool unlocked)
{
    // Frame and display-image registrations are kept apart by event type, so one client can hold
    // both and end them independently.
    RegisterReceivedCallbackForType(client, unlocked, CustomEventNewFrame);
}

void PluginHost::UnregisterFrameReceivedCallback(StreamingInterface* client)
{
    UnregisterReceivedCallbackForType(client, CustomEventNewFrame);
}

void PluginHost::RegisterDisplayImageCallback(StreamingInterface* client, bool unlocked)
{
    RegisterReceivedCallbackForType(client, unlocked, CustomEventNewDisplayImage);
}

void PluginHost::UnregisterDisplayImageCallback(StreamingInterface* client)
{
    UnregisterReceivedCallbackForType(client, CustomEventNewDisplayImage);
}

QMenu* PluginHost::MainMenu() const { return m_deviceWindow->getMainMenu(); }

void PluginHost::LoadAllPlugins(const QStringList& blackList)
{
    KYR_LOG(debug) << "Load all plugins.";
    ApplicationInterface* application = GetDevMainWindow()->getApplication();
    if (application == nullptr) {
        throw std::runtime_error("The Application instance is not available");
    }
    // The count is the length of the loader's list, not the number added by this call: with 3
    // plug-ins listed and none new, a second call logs 3 again.
    const size_t count = m_loader.loadPluginsFromFolder(application->getApplicationPluginsDir(), *this, blackList);
    KYR_LOG(info) << "Num plugins found: " << count;
}

void PluginHost::RegisterReceivedCallbackForType(StreamingInterface* client, bool unlocked, CustomEventType type)
{
    if (client == nullptr) {
        throw KYR::InvalidParameterException("StremaingInterface parameter was nullptr!");
    }
    std::shared_ptr<CallbackMapper> mapper;
    {
        // The entry is made at once, so that a second registration of the
        // client cannot slip in while the streams are being asked.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& clients = m_callbacks[type];
        if (clients.count(client) != 0) {
            throw KYR::InvalidParameterException("StremaingInterface already registered!");
        }
        // The mapper is made before the entry, so a failure in create leaves no entry for the
        // client behind.
        mapper = CallbackMapper::create(client, unlocked);
        clients.emplace(client, mapper);
    }

    QVector<QString> identifiers;
    try {
        // If the streams cannot be listed, the entry is taken back and the mapper detached, so
        // that the client can try again without being refused as already registered.
        identifiers = StreamIdentifiers();
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_callbacks[type].erase(client);
        }
        mapper->detach();
        throw;
    }
    // A failing stream does not undo the registration. If the second of three streams fails, the
    // first and third still deliver, and the client must still be unregistered.
    for (const QString& identifier : identifiers) {
        try {
            // The event type is passed on by number, so the values of CustomEventType must match
            // the event numbers that the module expects.
            dataStreamModule(*m_deviceWindow, identifier)
                ->registerCallback(static_cast<KYR::kyrEventType>(type), mapper, nullptr);
        } catch (const std::exception& e) {
            KYR_LOG(error) << "Failed to register callback for stream with ID: " << identifier.toStdString()
                           << " Error: " << e.what();
        }
    }
}

void PluginHost::UnregisterReceivedCallbackForType(StreamingInterface* client, CustomEventType type)
{
    if (client == nullptr) {
        throw KYR::InvalidParameterException("StremaingInterface parameter was nullptr!");
    }
    std::shared_ptr<CallbackMapper> mapper;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_callbacks.find(type);
        if (it == m_callbacks.end() || it->second.count(client) == 0) {
            throw KYR::InvalidParameterException("StremaingInterface not registered!");
        }
        // A shared pointer is copied out before the erase, since the mapper is still needed for
        // detaching and for leaving the streams. Of two simultaneous calls for one client, the
        // second finds no entry and throws.
        mapper = it->second[client];
        it->second.erase(client);
    }
    // First no more calls, then off the streams: a stream that cannot be
    // reached any more must not keep calling a client that may go now.
    mapper->detach();
    unregisterFromStreams(type, mapper);
}

bool PluginHost::isRegistered(StreamingInterface* client, CustomEventType type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_callbacks.find(type);
    // This reads the table and not the streams: it is true as soon as the entry is made, even if
    // no stream has accepted the mapper. A null client gives false.
    return it != m_callbacks.end() && it->second.count(client) != 0;
}

void PluginHost::unregisterFromStreams(CustomEventType type, const std::shared_ptr<CallbackMapper>& mapper) const
{
    QVector<QString> identifiers;
    try {
        // The streams are listed anew, so the list can differ from the one used at registration;
        // streams that have gone since are not asked.
        identifiers = StreamIdentifiers();
    } catch (const std::exception& e) {
        KYR_LOG(error) << "Failed to unregister callback: the data streams are not available. Error: " << e.what();
        return;
    }
    for (const QString& identifier : identifiers) {
        try {
            // The same mapper object that was registered is handed back. The try sits inside the
            // loop so that one failing stream does not keep the mapper registered on the rest.
            dataStreamModule(*m_deviceWindow, identifier)
                ->unregisterCallback(static_cast<KYR::kyrEventType>(type), mapper);
        } catch (const std::exception& e) {
            KYR_LOG(error) << "Failed to unregister callback for stream with ID: " << identifier.toStdString()
                           << " Error: " << e.what();
        }
    }
}
