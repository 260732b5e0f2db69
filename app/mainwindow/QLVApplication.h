// The application object of QLV2: the application's settings, the process
// logger (set up before anything else can log) and the folders that the
// plug-in host hands on to plug-ins.
#pragma once

#include "pluginhost/ApplicationInterface.h"

#include <QApplication>

#include <memory>

class QSettings;

class QLVApplication : public QApplication, public ApplicationInterface {
    Q_OBJECT

public:
    QLVApplication(int& argc, char** argv);
    ~QLVApplication() override;

    QSettings* getApplicationSettings() const override;
    QString getApplicationRootDir() const override;
    QString getApplicationConfigDir() const override;
    QString getApplicationPluginsDir() const override;

    // Sets up the process logger "main": every severity, the rolling file
    // log.txt in the configuration folder (12 MiB, one file) and the coloured
    // console. The sinks are made on the first call only.
    void initLogger() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// Runs the event loop; answers its exit code.
int run(class QLVMainWindow* window, QLVApplication* application);
