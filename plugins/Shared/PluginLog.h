// The one channel through which plug-in code logs to the host and raises
// notifications.
//
// There is one PluginLog per process, shared by every plug-in file: get() is
// defined here, inline, so that its instance is a vague-linkage object, which
// the dynamic loader unifies across the plug-in libraries although each of
// them carries its own copy of this code (keep it at default visibility).
//
// A plug-in tab installs sinks that forward to its host; the sinks installed
// last serve every plug-in. Sinks installed for an owner are taken back when
// the owner goes (release), and the sinks installed before them that are
// still in place serve again, so no message ever reaches a tab or host that
// has gone. Messages logged while no sink is installed are dropped.
#pragma once

#include "PlugInHostInterface.h"

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class PluginLog {
public:
    using LogSink = std::function<void(PlugInHostLogLevel, const QString&)>;
    // Level, title, text.
    using NotificationSink = std::function<void(PlugInHostLogLevel, const QString&, const QString&)>;

    static PluginLog& get()
    {
        static PluginLog instance;
        return instance;
    }

    // Replaces every installed sink by these two.
    void init(LogSink log, NotificationSink notification);
    // Installs sinks that belong to `owner` (replacing the owner's earlier ones)
    // on top of those installed before.
    void init(LogSink log, NotificationSink notification, const void* owner);
    // Takes back the sinks of `owner`; does nothing for an owner without sinks.
    void release(const void* owner);

    static void Log(PlugInHostLogLevel level, const QString& text);
    static void Notify(PlugInHostLogLevel level, const QString& title, const QString& text);

    PluginLog(const PluginLog&) = delete;
    PluginLog& operator=(const PluginLog&) = delete;

private:
    PluginLog() = default;

    void LogIntern(PlugInHostLogLevel level, const QString& text);
    void NotifyIntern(PlugInHostLogLevel level, const QString& title, const QString& text);

    struct Sinks {
        const void* owner;
        LogSink log;
        NotificationSink notification;
    };

    std::mutex m_mutex;
    // In the order of installation; the last one serves.
    std::vector<Sinks> m_sinks;
};

// Log(0, text).
void LogE(const QString& text);
// Log(1, text).
void LogW(const QString& text);
// Notify(1, title, text): the text comes first.
void NotifyW(const QString& text, const QString& title);

// The record of a failed write of `value` to `feature`: "Failed to set value
// to feature: <feature> Value: <value> Err: <error>", without the value for a
// feature whose values are secrets (the SDK's list of them).
QString failedWriteText(const QString& feature, const QString& value, const QString& error);
