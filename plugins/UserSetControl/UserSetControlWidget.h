// The "User Set Control" tab: which user set the camera loaded last, loading
// a set, saving the current settings with a description into a set, and
// copying a set between the camera and an ini file on the PC through the
// host's file transfer.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_UserSetControl.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

class UserSetControlWidget : public BasePluginWidget, public Ui::UserSetControl {
public:
    UserSetControlWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                         QWidget* parent);
    ~UserSetControlWidget() override;

    void loadUserSetSlot2Camera();
    void saveUserSetSlot2Camera();
    // Asks for an ini file and has the host write it into the camera's
    // device file `entry`.
    void uploadUserSet2Camera(const QString& entry);
    // Asks for a file name and has the host read the camera's device file
    // `entry` into it.
    void downloadUserSet2PC(const QString& entry);

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    // Selects the set; a set the camera does not take is an error, so that
    // nothing goes to the set selected before.
    void selectUserSet(const QString& entry);
    void logError(const QString& text, const std::exception& e) const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    // Shown name to selector entry (also the device file's name).
    QMap<QString, QString> m_userSets;
    std::unique_ptr<LineEdit> m_loadedUserSet;
};
