/*
 * Starts Qt, then the window fitting and the process logger, and answers where the program's
 * folders are. The organisation and application names must be set before the object is made, as
 * main does, because the settings it opens take their place from them.
 */
#include "mainwindow/QLVApplication.h"

#include "mainwindow/ProcessLogger.h"

#include "device/ConfigData.h"
#include "widgets/WindowFit.h"

#include <QDir>
#include <QSettings>

QLVApplication::QLVApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_settings(std::make_unique<QSettings>())
{
    setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    // Every window of the program and its plug-ins fits the screen.
    WindowFit::installForApplication();
    initLogger();
}

QLVApplication::~QLVApplication() = default;

// The application keeps ownership of the settings; callers must not delete the pointer.
QSettings* QLVApplication::getApplicationSettings() const
{
    return m_settings.get();
}

QString QLVApplication::getApplicationRootDir() const
{
    return QCoreApplication::applicationDirPath();
}

QString QLVApplication::getApplicationConfigDir() const
{
    return ConfigData::getConfigurationRootPath();
}

QString QLVApplication::getApplicationPluginsDir() const
{
    return getApplicationRootDir() + QDir::separator() + "plugins";
}

void QLVApplication::initLogger() const
{
    const QString path = ConfigData::getConfigurationRootPath() + QDir::separator() + "log.txt";
    ProcessLogger::init(path.toUtf8().toStdString());
}

int run(QLVMainWindow* /*window*/, QLVApplication* /*application*/)
{
    return QApplication::exec();
}
