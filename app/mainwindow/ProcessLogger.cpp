#include "mainwindow/ProcessLogger.h"

#include "core/Log.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

namespace ProcessLogger {

namespace {

// Date and time of day with milliseconds, severity, thread, writing function
// and line, message: the layout of the SDK's own records.
constexpr const char* RECORD_PATTERN = "%Y-%m-%d %H:%M:%S.%e %-5!l [%t] [%!@%#] %v";

} // namespace

std::shared_ptr<spdlog::sinks::sink> makeFileSink(const std::string& filePath)
{
    // No numbered older files: an outgrown file is started anew.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(filePath, MAX_FILE_SIZE, 0);
    sink->set_pattern(RECORD_PATTERN);
    return sink;
}

void init(const std::string& filePath)
{
    static std::shared_ptr<spdlog::sinks::sink> fileSink;
    static std::shared_ptr<spdlog::sinks::sink> consoleSink;
    static bool made = false;
    if (!made) {
        made = true;
        try {
            fileSink = makeFileSink(filePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot open the log file %s: %s\n", filePath.c_str(), e.what());
            fileSink.reset();
        }
        consoleSink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
        consoleSink->set_pattern(RECORD_PATTERN);
    }

    auto logger = spdlog::get(KYR::KYR_PROCESS_LOGGER);
    if (!logger) {
        logger = std::make_shared<spdlog::logger>(KYR::KYR_PROCESS_LOGGER);
        spdlog::register_logger(logger);
    }
    logger->set_level(spdlog::level::trace);
    logger->set_pattern(RECORD_PATTERN);
    auto& sinks = logger->sinks();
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
    logger->flush_on(spdlog::level::trace);
}

} // namespace ProcessLogger
