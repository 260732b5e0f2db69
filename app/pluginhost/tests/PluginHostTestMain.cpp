// Test entry of the plug-in host's tests: a QApplication, and the process
// logger ("main") at the lowest level with a sink that keeps every record, so
// that the cases can check what the host logged and at which level.
#include "PluginHostTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <spdlog/spdlog.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto logger = std::make_shared<spdlog::logger>("main", hosttest::LogCapture::sink());
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
