// Test entry of the device model's tests: a QApplication for event loops,
// queued connections and pixmaps, and the process logger on standard error
// so that a failing case shows the program's warnings.
#include <gtest/gtest.h>

#include <QApplication>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!spdlog::get("main")) {
        auto logger = spdlog::stderr_logger_mt("main");
        logger->set_level(spdlog::level::err);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
