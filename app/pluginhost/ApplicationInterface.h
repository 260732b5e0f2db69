// What the application object (QLVApplication) offers the rest of the
// program: its settings and its folders. The plug-in host hands the settings
// on to plug-ins and loads the plug-in files from the plug-ins folder.
#pragma once

#include <QString>

class QSettings;

class ApplicationInterface {
public:
    virtual ~ApplicationInterface() = default;

    // The application's settings object (owned by the application).
    virtual QSettings* getApplicationSettings() const = 0;
    // The program's folder.
    virtual QString getApplicationRootDir() const = 0;
    // The configuration folder (<home>/.qlv2).
    virtual QString getApplicationConfigDir() const = 0;
    // getApplicationRootDir(), the native folder separator and "plugins".
    virtual QString getApplicationPluginsDir() const = 0;
};
