#include "TestApplication.h"

#include <QApplication>

QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "plugin-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets of a failed test may outlive the test.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}
