// QLV2: the graphical program for line-scan cameras.
#include "mainwindow/QLVApplication.h"
#include "mainwindow/QLVMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#ifndef QLV2_ORGANIZATION_DOMAIN
#define QLV2_ORGANIZATION_DOMAIN "velmarinth.com"
#endif

static void initResources()
{
    Q_INIT_RESOURCE(mainwindow);
}

// Without GENICAM_GENTL64_PATH the producers that come with the program are
// used, so that a program started straight from the build folder or from its
// installation finds a camera: those of the build tree (the simulated camera
// in <program folder>/../lib/gentl) or those of the installed tree (the
// producer folder of the installation, named relative to the program folder).
#ifndef QLV2_INSTALLED_PRODUCER_FOLDER
#define QLV2_INSTALLED_PRODUCER_FOLDER "../gentl"
#endif

static void useOwnProducersWhenNoPathIsSet()
{
    if (std::getenv("GENICAM_GENTL64_PATH") != nullptr) {
        return;
    }
    for (const char* relative : {"../lib/gentl", QLV2_INSTALLED_PRODUCER_FOLDER}) {
        const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + relative);
        if (QFileInfo(folder).isDir()) {
            qputenv("GENICAM_GENTL64_PATH", QFile::encodeName(folder));
            return;
        }
    }
}

int main(int argc, char* argv[])
{
    QCoreApplication::setOrganizationName("Velmarinth");
    QCoreApplication::setOrganizationDomain(QLV2_ORGANIZATION_DOMAIN);
    QCoreApplication::setApplicationName("QLV2");
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);

    QLVApplication application(argc, argv);
    initResources();
    useOwnProducersWhenNoPathIsSet();

    QLVMainWindow window(nullptr);
    QObject::connect(&window, &QLVMainWindow::exitApplication, &application, &QCoreApplication::quit);
    window.show();

    return run(&window, &application);
}
