// Test entry of the main window's tests: the program's own application
// object (which sets up the process logger in the test's home folder), with
// windows laid out for the test screen.
#include "MainWindowTestSupport.h"

#include "mainwindow/QLVApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName("Velmarinth");
    QCoreApplication::setApplicationName("QLV2");
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QLVApplication app(argc, argv);
    mwtest::ScreenArea screen(mwtest::testScreenArea());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
