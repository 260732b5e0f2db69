/*
 * Finds or creates the process's spdlog logger and passes records to its console, file and host
 * callback sinks. The logging macros ask isEnabled first and then call write; records of the
 * node-map engine arrive through a log4cpp appender and take the same two steps. Both use a cached
 * logger pointer that initLogging refreshes. initLogging should run before setCallback, which can
 * attach its sink only to an existing logger.
 */
#include "core/Log.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>

#include <atomic>

namespace KYR {

namespace {

// Text layout of the console and file records: date and time of day with
// milliseconds, severity, thread, writing function and line, message.
constexpr const char* RECORD_PATTERN = "%Y-%m-%d %H:%M:%S.%e %-5!l [%t] [%!@%#] %v";
constexpr size_t FILE_MAX_SIZE = 12582912; // 12 MiB
// Counts the current file too. The sink expects the number of rotated files, hence 2 - 1 = 1
// below, which limits the log to about 24 MiB on disk.
constexpr size_t FILE_COUNT = 2;

spdlog::level::level_enum toSpdlog(Severity s)
{
    switch (s) {
    case Severity::fatal: return spdlog::level::critical;
    case Severity::error: return spdlog::level::err;
    case Severity::warning: return spdlog::level::warn;
    case Severity::info: return spdlog::level::info;
    case Severity::debug: return spdlog::level::debug;
    case Severity::verbose: return spdlog::level::trace;
    case Severity::none: break;
    }
    return spdlog::level::off;
}

// Reverse of toSpdlog; off and unknown levels become none.
Severity fromSpdlog(spdlog::level::level_enum l)
{
    switch (l) {
    case spdlog::level::critical: return Severity::fatal;
    case spdlog::level::err: return Severity::error;
    case spdlog::level::warn: return Severity::warning;
    case spdlog::level::info: return Severity::info;
    case spdlog::level::debug: return Severity::debug;
    case spdlog::level::trace: return Severity::verbose;
    default: return Severity::none;
    }
}

// Hands every record that passed the logger's level to the host. The
// callback runs under the sink's mutex, so calls never overlap.
class LogCallbackAppender final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the mutex that the base class holds while a record is delivered, so the old callback
    // is no longer running once this returns. It must therefore not be called from inside the
    // callback.
    void set(kyrLogSinkCallbackFunc callback, kyrLogUserData* userData)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_callback = callback;
        m_userData = userData;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // The sink stays attached after detachCallback, so records still arrive here without a
        // receiver.
        if (m_callback == nullptr) {
            return;
        }
        const kyrLogLevel level = Logger::convertLogLevel(fromSpdlog(msg.level));
        // The payload is not null-terminated, so it is copied into a string. The member is reused,
        // and the pointer given to the host holds only until the next record.
        m_text.assign(msg.payload.data(), msg.payload.size());
        m_callback(level, m_text.c_str(), m_userData);
    }
    void flush_() override {}

private:
    kyrLogSinkCallbackFunc m_callback = nullptr;
    kyrLogUserData* m_userData = nullptr;
    std::string m_text;
};

std::shared_ptr<LogCallbackAppender>& callbackAppender()
{
    static auto appender = std::make_shared<LogCallbackAppender>();
    return appender;
}

// Cached raw pointer to the process logger for the hot path; the spdlog
// registry keeps the logger alive.
std::atomic<spdlog::logger*> s_cachedLogger{nullptr};

// Returns null until a logger is registered and looks again on each call; once found, the pointer
// is served without a lock.
spdlog::logger* currentLogger()
{
    spdlog::logger* logger = s_cachedLogger.load(std::memory_order_acquire);
    if (logger != nullptr) {
        return logger;
    }
    auto found = spdlog::get(KYR_PROCESS_LOGGER);
    if (found) {
        // Keep the logger alive for the cached pointer even if a host drops
        // it from the registry later.
        static std::mutex keepMutex;
        static std::shared_ptr<spdlog::logger> keep;
        std::lock_guard<std::mutex> lock(keepMutex);
        // Ownership is taken before the pointer is published, so a thread that reads the cache
        // finds a living logger.
        keep = found;
        s_cachedLogger.store(found.get(), std::memory_order_release);
    }
    return found.get();
}

// Hands the node-map engine's own records (a node of a camera's description
// that cannot be used, and why) to the process logger, so that they reach
// the log file and the host like the SDK's records.
class EngineRecordForwarder final : public log4cpp::AppenderSkeleton {
public:
    EngineRecordForwarder() : log4cpp::AppenderSkeleton("KYR") {}
    void close() override {}
    bool requiresLayout() const override { return false; }
    // A layout is handed over with its ownership and is not needed here, so it is deleted at once.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        // In log4cpp a smaller number is more severe, so the first limit that fits decides. NOTICE
        // is 500: above WARN at 400 but within INFO at 600, it becomes info. Values beyond DEBUG
        // stay verbose.
        Severity severity = Severity::verbose;
        if (event.priority <= log4cpp::Priority::CRIT) {
            severity = Severity::fatal;
        } else if (event.priority <= log4cpp::Priority::ERROR) {
            severity = Severity::error;
        } else if (event.priority <= log4cpp::Priority::WARN) {
            severity = Severity::warning;
        } else if (event.priority <= log4cpp::Priority::INFO) {
            severity = Severity::info;
        } else if (event.priority <= log4cpp::Priority::DEBUG) {
            severity = Severity::debug;
        }
        if (Logger::isEnabled(severity)) {
            // The engine gives no function or line, so the category name takes the function's
            // place and the line is 0.
            Logger::write(severity, event.categoryName.c_str(), 0, event.message);
        }
    }
};

void forwardEngineRecords()
{
    // The static runs the lambda once per process, so the appender is not added twice. A failure
    // is remembered as well and not tried again.
    static const bool added = [] {
        try {
            // The category takes the appender over.
            log4cpp::Category::getInstance("GenApi").addAppender(new EngineRecordForwarder);
        } catch (...) {
            return false;
        }
        return true;
    }();
    (void)added;
}

} // namespace

Logger& Logger::getInstance()
{
    static Logger instance;
    return instance;
}

Severity Logger::convertLogLevel(kyrLogLevel level)
{
    switch (level) {
    case KYR_LOG_NONE: return Severity::none;
    case KYR_LOG_ERROR: return Severity::error;
    case KYR_LOG_WARNING: return Severity::warning;
    case KYR_LOG_INFO: return Severity::info;
    case KYR_LOG_DEBUG: return Severity::debug;
    case KYR_LOG_VERBOSE: return Severity::verbose;
    }
    // Reached when a C caller passes a number outside the enumeration.
    return Severity::warning;
}

// The host's levels have no fatal, so fatal is reported as error and does not survive a round
// trip.
kyrLogLevel Logger::convertLogLevel(Severity severity)
{
    switch (severity) {
    case Severity::none: return KYR_LOG_NONE;
    case Severity::fatal:
    case Severity::error: return KYR_LOG_ERROR;
    case Severity::warning: return KYR_LOG_WARNING;
    case Severity::info: return KYR_LOG_INFO;
    case Severity::debug: return KYR_LOG_DEBUG;
    case Severity::verbose: return KYR_LOG_VERBOSE;
    }
    return KYR_LOG_WARNING;
}

// Takes no lock and changes the sink list, so it belongs before other threads start to log.
// Further calls after a complete setup do nothing.
void Logger::initLogging(unsigned flags, Severity severity, const std::string& fileName)
{
    if (m_initialized) {
        return;
    }
    auto logger = spdlog::get(KYR_PROCESS_LOGGER);
    // A logger registered by the host keeps its level and its own sinks' layout; the sinks chosen
    // by flags are still added to it.
    if (!logger) {
        logger = std::make_shared<spdlog::logger>(KYR_PROCESS_LOGGER);
        logger->set_level(toSpdlog(severity));
        logger->set_pattern(RECORD_PATTERN);
        spdlog::register_logger(logger);
    }
    if (flags & Console) {
        static auto console = [] {
            auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
            // A logger's set_pattern reaches only the sinks it already has, so a sink added later
            // needs the layout set on itself.
            sink->set_pattern(RECORD_PATTERN);
            return sink;
        }();
        logger->sinks().push_back(console);
    }
    if (flags & File) {
        static auto file = [&fileName] {
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName, FILE_MAX_SIZE, FILE_COUNT - 1);
            sink->set_pattern(RECORD_PATTERN);
            return sink;
        }();
        logger->sinks().push_back(file);
    }
    // Emptied after registration so that the next lookup goes to the registry and not to an
    // earlier cached logger.
    s_cachedLogger.store(nullptr, std::memory_order_release);
    currentLogger();
    forwardEngineRecords();
    m_initialized = true;
}

// The sink is attached once; later calls only exchange the callback and its user data. Without a
// logger the pair is kept, but the sink is attached only by a later call that finds one.
void Logger::setCallback(kyrLogSinkCallbackFunc callback, kyrLogUserData* userData)
{
    if (callback == nullptr) {
        return;
    }
    static bool added = false;
    callbackAppender()->set(callback, userData);
    if (!added) {
        if (spdlog::logger* logger = currentLogger()) {
            logger->sinks().push_back(callbackAppender());
            added = true;
        }
    }
}

void Logger::detachCallback()
{
    // Waits for a running callback to finish, as set takes the sink's mutex.
    callbackAppender()->set(nullptr, nullptr);
}

std::shared_ptr<spdlog::logger> Logger::processLogger()
{
    // Asks the registry, not the cache, so it can be null after a host dropped the logger while
    // write still works.
    return spdlog::get(KYR_PROCESS_LOGGER);
}

bool Logger::isEnabled(Severity severity)
{
    // Needs its own test: none maps to off, spdlog's highest level, which should_log would admit
    // at every setting.
    if (severity == Severity::none) {
        return false;
    }
    spdlog::logger* logger = currentLogger();
    return logger != nullptr && logger->should_log(toSpdlog(severity));
}

void Logger::write(Severity severity, const char* function, int line, const std::string& message)
{
    spdlog::logger* logger = currentLogger();
    if (logger == nullptr) {
        return;
    }
    // LogRecord calls this from its destructor, where an escaping exception would end the process.
    try {
        // The message goes in as an argument of "{}", so braces in its text are not read as format
        // fields. __FILE__ names this source, not the caller's, but the record layout prints only
        // function and line.
        logger->log(spdlog::source_loc{__FILE__, line, function}, toSpdlog(severity), "{}", message);
    } catch (...) {
        // A failing sink must never take the caller down.
    }
}

} // namespace KYR
