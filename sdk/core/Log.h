// The process logger and the host callback.
//
// A process has exactly one logger, shared by the SDK, the program that loads
// it and its plug-ins. Whoever creates it first chooses its level and sinks;
// everybody else writes into it. Records carry the full signature of the
// function that writes them; the host callback receives the message text only.
#pragma once

#include "kyrTypes.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace spdlog {
class logger;
}

namespace KYR {

// Severities of a record, in the order of the classic logging libraries.
enum class Severity : int { none = 0, fatal = 1, error = 2, warning = 3, info = 4, debug = 5, verbose = 6 };

// Name under which the process logger is registered with spdlog. A host that
// wants its own sinks creates and registers a logger of this name before
// calling kyrInit.
constexpr const char* KYR_PROCESS_LOGGER = "main";

class Logger {
public:
    enum Flags : unsigned { Console = 1u << 0, File = 1u << 1 };

    static Logger& getInstance();

    static Severity convertLogLevel(kyrLogLevel level);
    static kyrLogLevel convertLogLevel(Severity severity);

    // Sets up the process logger once: creates it at `severity` unless one
    // exists, then adds the console and/or rolling-file sink by `flags`.
    void initLogging(unsigned flags, Severity severity, const std::string& fileName);
    // Attaches the host callback; a null callback changes nothing.
    void setCallback(kyrLogSinkCallbackFunc callback, kyrLogUserData* userData);
    // Detaches the host callback so that no record reaches a host that has gone.
    void detachCallback();

    // The process logger, or null when none exists yet.
    static std::shared_ptr<spdlog::logger> processLogger();
    static bool isEnabled(Severity severity);
    static void write(Severity severity, const char* function, int line, const std::string& message);

private:
    Logger() = default;
    bool m_initialized = false;
};

// One record in the making: collects the message and hands it to the logger
// when it goes out of scope.
class LogRecord {
public:
    LogRecord(Severity severity, const char* function, int line)
        : m_severity(severity), m_function(function), m_line(line) {}
    ~LogRecord() { Logger::write(m_severity, m_function, m_line, m_stream.str()); }
    std::ostringstream& stream() { return m_stream; }

private:
    Severity m_severity;
    const char* m_function;
    int m_line;
    std::ostringstream m_stream;
};

} // namespace KYR

// Records are built only when the logger exists and its level admits them.
#define KYR_LOG(sev)                                                       \
    if (!::KYR::Logger::isEnabled(::KYR::Severity::sev)) {                 \
    } else                                                                 \
        ::KYR::LogRecord(::KYR::Severity::sev, __PRETTY_FUNCTION__, __LINE__).stream()

#define KLOG_FATAL KYR_LOG(fatal)
#define KLOG_ERROR KYR_LOG(error)
#define KLOG_WARNING KYR_LOG(warning)
#define KLOG_INFO KYR_LOG(info)
#define KLOG_DEBUG KYR_LOG(debug)
#define KLOG_VERBOSE KYR_LOG(verbose)
