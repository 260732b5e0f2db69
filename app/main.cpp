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

// Without KYRSIM_CONFIG (unset or empty, as the simulated producer reads it)
// the installed program starts on the simulated camera of the plug-in family,
// whose configuration the installation carries (named relative to the program
// folder), so that every plug-in tab appears, as with scripts/run.sh in the
// build tree; the producer's built-in camera serves only the tabs that apply to
// any camera. A user's own KYRSIM_CONFIG wins. A program that does not lie in
// an installation (no installed producer folder beside it) leaves it alone.
#ifndef QLV2_INSTALLED_SIM_CONFIG
#define QLV2_INSTALLED_SIM_CONFIG ""
#endif

static void useTheInstalledCameraWhenNoneIsChosen()
{
    if (!qEnvironmentVariableIsEmpty("KYRSIM_CONFIG") || QLatin1String(QLV2_INSTALLED_SIM_CONFIG).isEmpty()) {
        return;
    }
    const QString home = QCoreApplication::applicationDirPath();
    const QString producers = QDir::cleanPath(home + "/" + QLV2_INSTALLED_PRODUCER_FOLDER);
    const QString config = QDir::cleanPath(home + "/" + QLV2_INSTALLED_SIM_CONFIG);
    if (QFileInfo(producers).isDir() && QFileInfo(config).isFile()) {
        qputenv("KYRSIM_CONFIG", QFile::encodeName(config));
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
    useTheInstalledCameraWhenNoneIsChosen();

    QLVMainWindow window(nullptr);
    QObject::connect(&window, &QLVMainWindow::exitApplication, &application, &QCoreApplication::quit);
    window.show();

    return run(&window, &application);
}
