// The "Master/Slave" tab: the camera's master/slave role, which of its
// master/slave interfaces are enabled (with the connector pins they use),
// the frame-trigger delay of a slave camera, and a picture of the
// arrangement.
#pragma once

#include "BasePluginWidget.h"
#include "FeatureControls.h"
#include "ui_MasterSlave.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class SvgView;

class MasterSlaveWidget : public BasePluginWidget, public Ui::MasterSlave {
public:
    MasterSlaveWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                      QWidget* parent);
    ~MasterSlaveWidget() override;

    // Builds the interface entry list (names written one by one) and the
    // choice list of the interface combo box from the interfaces the camera
    // offers under any of its roles; the camera's role is put back.
    void initMasterSlaveInterfaceEntries();
    // In master mode, writes each interface's enable flag with its own value.
    void initMasterInterfaceEnable(const QString& mode) const;
    // Refills the interface combo box, or empties it while the camera is off.
    void updateMasterSlaveInterfaceCB();
    // Selects the choice that matches the interfaces enabled in the camera.
    void updateActiveMasterSlaveInterface();
    // Enables exactly the interfaces that the choice names.
    void onMasterSlaveInterfaceChanged(const QString& text);
    // The connectors an interface choice uses in the camera's role.
    void updateInterfaceConnectorInfo(const QString& text);
    // Enables the panels that a role uses.
    void onCameraRoleChanged(const QString& text);
    void onMasterSlaveEnableStateChanged(int state);
    // Check box and panels from the camera's role.
    void updateSettingsEnableProperty();

    const QStringList& interfaceEntries() const { return m_interfaceEntries; }
    const QStringList& interfaceChoices() const { return m_interfaceChoices; }

protected:
    void updateInit() override;

private:
    void setupUIInternal();
    void logError(const QString& text, const std::exception& e) const;

    std::unique_ptr<FeatureManager> m_features;
    PlugInHostBaseInterface& m_host;
    std::unique_ptr<ComboBox> m_cameraRole;
    std::unique_ptr<SpinBox> m_delayLines;
    SvgView* m_picture = nullptr;
    QStringList m_interfaceEntries;
    QStringList m_interfaceChoices;
    const int m_pictureWidth = 600;
};
