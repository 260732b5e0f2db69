// The open devices of the program under ids chosen by the caller, the
// current device, the dialog that picks the active device, and two small
// helpers (device error box, hiding a widget without keeping its space).
#pragma once

#include "device/CameraQt.h"

#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <string>

namespace Ui {
class selectActiveDevice;
}

class QWidget;

namespace QLV {

class DeviceManager {
public:
    using DeviceMap = std::map<unsigned long, std::unique_ptr<QLV::IDevice>>;

    DeviceManager() = default;
    ~DeviceManager() = default;

    unsigned long getCurrentDeviceId() const { return m_currentDeviceId; }
    QLV::IDevice* getDevice(unsigned long id) const;
    QLV::IDevice* getCurrentDevice() const { return getDevice(m_currentDeviceId); }
    QLV::IDevice* getDeviceByHandle(const unsigned long& handle) const;
    QLV::IDevice* getDeviceBySerialNumber(const QString& serial) const;
    const DeviceMap& getDevicesMap() const { return m_devices; }
    void resetDevices() const;
    void setCurrentDevice(unsigned long id) { m_currentDeviceId = id; }
    void setCurrentDeviceByHandle(const unsigned long& handle);
    void updateCurrentDevice();
    QLV::IDevice* addDevice(unsigned long id, std::unique_ptr<QLV::IDevice>&& device);
    void removeDevice(unsigned long id);
    void removeCurrentDevice() { removeDevice(m_currentDeviceId); }
    void removeDeviceByHandle(const unsigned long& handle);
    void removeDevices();
    // Lets the user pick the current device when two or more are open;
    // false only when the dialog was cancelled.
    bool selectActiveDevice();

private:
    unsigned long m_currentDeviceId = 0;
    DeviceMap m_devices;
};

class SelectActiveDevice : public QDialog {
    Q_OBJECT

public:
    SelectActiveDevice(const std::map<unsigned long, std::unique_ptr<QLV::IDevice>>& devices, const int& currentId,
                       QWidget* parent);
    ~SelectActiveDevice() override;

    QString getSelectedDeviceSerNumber() const { return m_selectedSerial; }

public slots:
    void onRadioButtonsToggled(bool checked);

private:
    std::unique_ptr<Ui::selectActiveDevice> m_ui;
    QString m_selectedSerial;
};

} // namespace QLV

class Utils {
public:
    static void displayDeviceErrorMessage(QLV::IDevice* device, const std::string& title);
    static void hideWidget(QWidget* widget);
};
