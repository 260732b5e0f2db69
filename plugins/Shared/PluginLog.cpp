/*
 * Keeps a stack of sink pairs and hands each message to the pair installed last. LogE, LogW and
 * NotifyW go through the static Log and Notify to the one shared instance, whose LogIntern or
 * NotifyIntern copies the top sink under m_mutex and calls the copy after unlocking. The init and
 * release methods change the stack under the same mutex, so messages may come from one thread
 * while another installs sinks.
 */
#include "PluginLog.h"

#include "core/SecretValues.h"

#include <algorithm>

// These sinks get a null owner, which release ignores: they stay until the next call of this
// overload.
void PluginLog::init(LogSink log, NotificationSink notification)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.clear();
    m_sinks.push_back(Sinks{nullptr, std::move(log), std::move(notification)});
}

// An owner that installs again moves to the top: with A below B, a second init for A gives B, A,
// and releasing A lets B serve. A null owner replaces nothing and is simply added.
void PluginLog::init(LogSink log, NotificationSink notification, const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The erased functions are destroyed while the mutex is held. It is not recursive, so nothing
    // they capture may log from its destructor.
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(),
                                 [owner](const Sinks& sinks) { return owner != nullptr && sinks.owner == owner; }),
                  m_sinks.end());
    m_sinks.push_back(Sinks{owner, std::move(log), std::move(notification)});
}

void PluginLog::release(const void* owner)
{
    // Without this check a null owner would match, and remove, the sinks installed without an
    // owner.
    if (owner == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(),
                                 [owner](const Sinks& sinks) { return sinks.owner == owner; }),
                  m_sinks.end());
}

void PluginLog::Log(PlugInHostLogLevel level, const QString& text) { get().LogIntern(level, text); }

void PluginLog::Notify(PlugInHostLogLevel level, const QString& title, const QString& text)
{
    get().NotifyIntern(level, title, text);
}

void PluginLog::LogIntern(PlugInHostLogLevel level, const QString& text)
{
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sinks.empty()) {
            sink = m_sinks.back().log;
        }
    }
    // Called without the lock: a sink may log again.
    if (sink) {
        sink(level, text);
    }
}

void PluginLog::NotifyIntern(PlugInHostLogLevel level, const QString& title, const QString& text)
{
    NotificationSink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sinks.empty()) {
            sink = m_sinks.back().notification;
        }
    }
    if (sink) {
        sink(level, title, text);
    }
}

void LogE(const QString& text) { PluginLog::Log(PlugInHostLogError, text); }

void LogW(const QString& text) { PluginLog::Log(PlugInHostLogWarning, text); }

void NotifyW(const QString& text, const QString& title) { PluginLog::Notify(PlugInHostLogWarning, title, text); }

QString failedWriteText(const QString& feature, const QString& value, const QString& error)
{
    // Holds the UTF-8 bytes that constData() points into, so it has to live until valueForLog
    // returns.
    const QByteArray name = feature.toUtf8();
    const std::string shown = KYR::valueForLog(name.constData(), " Value: ", value.toStdString());
    return "Failed to set value to feature: " + feature + QString::fromStdString(shown) + " Err: " + error;
}
