// QLV2: the graphical program for line-scan cameras.
#include "mainwindow/QLVApplication.h"
#include "mainwindow/QLVMainWindow.h"

#include <QCoreApplication>

#ifndef QLV2_ORGANIZATION_DOMAIN
#define QLV2_ORGANIZATION_DOMAIN "velmarinth.com"
#endif

static void initResources()
{
    Q_INIT_RESOURCE(mainwindow);
}

int main(int argc, char* argv[])
{
    QCoreApplication::setOrganizationName("Velmarinth");
    QCoreApplication::setOrganizationDomain(QLV2_ORGANIZATION_DOMAIN);
    QCoreApplication::setApplicationName("QLV2");
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);

    QLVApplication application(argc, argv);
    initResources();

    QLVMainWindow window(nullptr);
    QObject::connect(&window, &QLVMainWindow::exitApplication, &application, &QCoreApplication::quit);
    window.show();

    return run(&window, &application);
}
