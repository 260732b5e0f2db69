// Test entry of the feature tree's tests: a QApplication for the models,
// views and event loops, and the process logger on standard error (warnings
// and above), so that a failing case shows the program's complaints and the
// simulated camera's log callback sees them too.
#include <gtest/gtest.h>

#include <QApplication>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!spdlog::get("main")) {
        auto logger = spdlog::stderr_logger_mt("main");
        logger->set_level(spdlog::level::warn);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
