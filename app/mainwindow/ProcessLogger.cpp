/*
 * Sets up the one logger that the process shares. init makes the two sinks on its first call,
 * gives each its own formatter of the same layout, and hooks them to the logger, which it finds or
 * registers. The sinks outlive the call as statics, so a repeated call adds neither twice. Call it
 * before other threads log, since the logger's sink list has no lock.
 */
#include "mainwindow/ProcessLogger.h"

#include "core/Log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ProcessLogger {

namespace {

// The classic text layout of the program's records: date and time of day
// with milliseconds, the severity name padded to five places, thread,
// writing function and line, message.
constexpr const char* RECORD_PATTERN = "%Y-%m-%d %H:%M:%S.%e %-5* [%t] [%!@%#] %v";

// The severity names of that layout.
class SeverityName final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const char* name = "NONE";
        switch (msg.level) {
        case spdlog::level::critical: name = "FATAL"; break;
        case spdlog::level::err: name = "ERROR"; break;
        case spdlog::level::warn: name = "WARN"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::trace: name = "VERB"; break;
        default: break;
        }
        const size_t length = std::strlen(name);
        dest.append(name, name + length);
        // Left-aligned in the width that the pattern asks for.
        for (size_t i = length; i < padinfo_.width_; ++i) {
            // For a width of 5, WARN gets one blank and ERROR none.
            dest.push_back(' ');
        }
    }
    // spdlog keeps one registered prototype and clones it for each place of the flag in a pattern,
    // setting the width on the clone.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<SeverityName>(); }
};

std::unique_ptr<spdlog::formatter> recordFormatter()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be added before the pattern is set, because set_pattern looks flags up at
    // once.
    formatter->add_flag<SeverityName>('*').set_pattern(RECORD_PATTERN);
    return formatter;
}

} // namespace

std::shared_ptr<spdlog::sinks::sink> makeFileSink(const std::string& filePath)
{
    // No numbered older files: an outgrown file is started anew.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(filePath, MAX_FILE_SIZE, 0);
    sink->set_formatter(recordFormatter());
    return sink;
}

void init(const std::string& filePath)
{
    static std::shared_ptr<spdlog::sinks::sink> fileSink;
    static std::shared_ptr<spdlog::sinks::sink> consoleSink;
    static bool made = false;
    if (!made) {
        // Set before the attempt, so a file that failed to open is not tried again, and a later
        // call's path is ignored.
        made = true;
        try {
            fileSink = makeFileSink(filePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot open the log file %s: %s\n", filePath.c_str(), e.what());
            fileSink.reset();
        }
        consoleSink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
        consoleSink->set_formatter(recordFormatter());
    }

    auto logger = spdlog::get(KYR::KYR_PROCESS_LOGGER);
    if (!logger) {
        // A new logger starts without sinks; register_logger throws on a name in use, hence the
        // lookup first.
        logger = std::make_shared<spdlog::logger>(KYR::KYR_PROCESS_LOGGER);
        spdlog::register_logger(logger);
    }
    logger->set_level(spdlog::level::trace);
    auto& sinks = logger->sinks();
    // Compares object identity, so sinks that others put on the logger stay.
    auto has = [&sinks](const std::shared_ptr<spdlog::sinks::sink>& sink) {
        for (const auto& s : sinks) {
            if (s == sink) {
                return true;
            }
        }
        return false;
    };
    if (fileSink && !has(fileSink)) {
        sinks.push_back(fileSink);
    }
    if (consoleSink && !has(consoleSink)) {
        sinks.push_back(consoleSink);
    }
    // Each record is flushed at once, so the file is complete up to the last one if the program
    // dies.
    logger->flush_on(spdlog::level::trace);
}

} // namespace ProcessLogger
