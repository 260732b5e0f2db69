/*
 * Owns the open devices in a map and remembers the current one by id alone, so an id that is no
 * longer listed gives a null device. Lookups hand out raw pointers that hold only until the entry
 * is removed. Adding or removing a device moves the current id to the highest one listed. The
 * selection dialog returns a serial number, which is resolved to a device, then to its handle and
 * at last to its id. The error box reads the device's features straight through the SDK.
 */
#include "device/DeviceManager.h"

#include "ui_selectActiveDevice.h"

#include "core/Log.h"
#include "kyrFeatures.h"

#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace QLV {

namespace {
QString serialOf(const QLV::IDevice& device)
{
    const KYR::kyrDeviceInfo info = device.getDeviceInfo();
    // strnlen bounds the read to the array, so a serial number that fills it without a terminating
    // zero is still read correctly.
    return QString::fromLatin1(info.serialNumber, static_cast<int>(strnlen(info.serialNumber, sizeof(info.serialNumber))));
}
} // namespace

QLV::IDevice* DeviceManager::getDevice(unsigned long id) const
{
    auto it = m_devices.find(id);
    return it == m_devices.end() ? nullptr : it->second.get();
}

QLV::IDevice* DeviceManager::getDeviceByHandle(const unsigned long& handle) const
{
    for (const auto& entry : m_devices) {
        // The qualified name calls KYR::Camera's own nativeHandle(), bypassing any override in a
        // derived class.
        if (entry.second && entry.second->KYR::Camera::nativeHandle() == handle) {
            return entry.second.get();
        }
    }
    return nullptr;
}

QLV::IDevice* DeviceManager::getDeviceBySerialNumber(const QString& serial) const
{
    for (const auto& entry : m_devices) {
        if (entry.second && serialOf(*entry.second) == serial) {
            return entry.second.get();
        }
    }
    return nullptr;
}

void DeviceManager::resetDevices() const
{
    for (const auto& entry : m_devices) {
        if (entry.second) {
            entry.second->reset();
        }
    }
}

// An unknown handle leaves the current device as it was.
void DeviceManager::setCurrentDeviceByHandle(const unsigned long& handle)
{
    for (const auto& entry : m_devices) {
        if (entry.second && entry.second->KYR::Camera::nativeHandle() == handle) {
            m_currentDeviceId = entry.first;
            return;
        }
    }
}

void DeviceManager::updateCurrentDevice()
{
    // The map is sorted by id, so the last entry has the highest: with 1, 4 and 7 listed the
    // result is 7, and once 7 is removed it is 4. An empty map gives 0.
    m_currentDeviceId = m_devices.empty() ? 0 : m_devices.rbegin()->first;
}

QLV::IDevice* DeviceManager::addDevice(unsigned long id, std::unique_ptr<QLV::IDevice>&& device)
{
    // Ownership is taken at once, so the caller's pointer ends up empty in either case. If the id
    // is already in use, the listed device stays and is returned, and the incoming one is
    // destroyed when this method returns.
    std::unique_ptr<QLV::IDevice> incoming = std::move(device);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) {
        it = m_devices.emplace(id, std::move(incoming)).first;
    }
    updateCurrentDevice();
    return it->second.get();
}

void DeviceManager::removeDevice(unsigned long id)
{
    auto it = m_devices.find(id);
    if (it == m_devices.end()) {
        return;
    }
    // The device is moved out and its entry erased before it is destroyed, so a lookup made during
    // its destruction no longer finds it.
    std::unique_ptr<QLV::IDevice> device = std::move(it->second);
    m_devices.erase(it);
    device.reset();
    // Runs whichever device was removed, so a current device picked earlier by the user gives way
    // to the highest id here as well.
    updateCurrentDevice();
}

void DeviceManager::removeDeviceByHandle(const unsigned long& handle)
{
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->second && it->second->KYR::Camera::nativeHandle() == handle) {
            // The id is passed by value and therefore outlives the entry. The iterator is invalid
            // after this call, hence the immediate return.
            removeDevice(it->first);
            return;
        }
    }
}

void DeviceManager::removeDevices()
{
    DeviceMap devices;
    // Swapping first leaves the member map empty while the devices are destroyed, so
    // getCurrentDevice() gives null during that time although the id is reset only afterwards.
    devices.swap(m_devices);
    devices.clear();
    m_currentDeviceId = 0;
}

bool DeviceManager::selectActiveDevice()
{
    if (m_devices.size() < 2) {
        return true;
    }
    const int current = static_cast<int>(m_currentDeviceId);
    auto* dialog = new SelectActiveDevice(m_devices, current, nullptr);
    bool accepted = false;
    if (dialog->exec() == QDialog::Accepted) {
        accepted = true;
        if (QLV::IDevice* device = getDeviceBySerialNumber(dialog->getSelectedDeviceSerNumber())) {
            setCurrentDeviceByHandle(device->KYR::Camera::nativeHandle());
        } else {
            // The previous current device stays in place here, and the method still returns true
            // because the dialog was accepted.
            qCritical("Failed to set the selected device to update required properties! ");
        }
    }
    delete dialog;
    return accepted;
}

SelectActiveDevice::SelectActiveDevice(const std::map<unsigned long, std::unique_ptr<QLV::IDevice>>& devices,
                                       const int& currentId, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::selectActiveDevice>())
{
    m_ui->setupUi(this);
    for (const auto& entry : devices) {
        if (!entry.second) {
            continue;
        }
        const KYR::kyrDeviceInfo info = entry.second->getDeviceInfo();
        const QString model = QString::fromLatin1(info.model, static_cast<int>(strnlen(info.model, sizeof(info.model))));
        const QString serial = serialOf(*entry.second);
        auto* button = new QRadioButton(this);
        button->setText(model + " - " + serial);
        // The object name carries the serial number to onRadioButtonsToggled(), which reads it
        // back from the sender.
        button->setObjectName(serial);
        m_ui->verticalLayout->addWidget(button);
        // Connected before the current device's button is checked, so that
        // accepting the dialog unchanged keeps that device as the selection.
        connect(button, &QRadioButton::toggled, this, &SelectActiveDevice::onRadioButtonsToggled);
        // The cast through long undoes the narrowing to int in selectActiveDevice(); ids up to
        // 2147483647 come back unchanged.
        if (entry.first == static_cast<unsigned long>(static_cast<long>(currentId))) {
            button->setChecked(true);
        }
    }
}

SelectActiveDevice::~SelectActiveDevice() = default;

// Choosing another button also fires toggled(false) for the one that loses the check; that call is
// ignored, so the result doesn't depend on the order of the two signals. An empty serial number
// leaves the earlier selection standing.
void SelectActiveDevice::onRadioButtonsToggled(bool checked)
{
    if (!checked) {
        return;
    }
    const QString name = sender() ? sender()->objectName() : QString();
    if (!name.isEmpty()) {
        m_selectedSerial = name;
    }
}

} // namespace QLV

void Utils::displayDeviceErrorMessage(QLV::IDevice* device, const std::string& title)
{
    if (device == nullptr) {
        KYR_LOG(error) << "Cannot display error message for an empty device!";
        return;
    }
    int64_t code = 0;
    const KYR::kyrHandle handle = device->KYR::Camera::nativeHandle();
    // No box is shown when the code can't be read or is 0, meaning that there is no error to
    // report.
    if (KYR::kyrGetFeatureInt(handle, "DeviceErrorCode", &code, KYR::KYR_REMOTE_DEVICE_MODULE) != KYR::KYR_SUCCESS ||
        code == 0) {
        return;
    }
    auto entry = std::make_unique<KYR::kyrFeatureParameter>();
    std::memset(entry.get(), 0, sizeof(KYR::kyrFeatureParameter));
    // The blanks act as a marker: a first character that is still a space after the call means the
    // field was not filled in, and its line is left out of the message.
    std::memset(entry->displayName, ' ', sizeof(entry->displayName));
    std::memset(entry->tooltip, ' ', sizeof(entry->tooltip));
    const KYR::kyrErr err =
        KYR::kyrGetFeatureEnum(handle, "DeviceErrorMessage", entry.get(), KYR::KYR_REMOTE_DEVICE_MODULE);
    const QString windowTitle = QString("QLV ") + QString::fromStdString(title);
    if (err != KYR::KYR_SUCCESS) {
        QMessageBox::warning(nullptr, windowTitle, "Unknown device error.", QMessageBox::Ok);
        return;
    }
    auto textOf = [](const char* text, size_t size) {
        return QString::fromUtf8(text, static_cast<int>(strnlen(text, size)));
    };
    QString message;
    if (entry->tooltip[0] != ' ') {
        message += textOf(entry->tooltip, sizeof(entry->tooltip)) + "\n";
    }
    if (entry->displayName[0] != ' ') {
        message += textOf(entry->displayName, sizeof(entry->displayName)) + "\n";
    }
    // The code is shown as at least eight hex digits, so 31 becomes 0x0000001f. Going through
    // uint64_t shows a negative code as its 64-bit pattern.
    message += QString("Error code from the device: ") +
        QString("0x%1").arg(static_cast<qulonglong>(static_cast<uint64_t>(code)), 8, 16, QLatin1Char('0'));
    QMessageBox::warning(nullptr, windowTitle, message, QMessageBox::Ok);
}

void Utils::hideWidget(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    widget->setVisible(false);
    // sizePolicy() returns a copy, so the change takes effect only once it is set back on the
    // widget.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}
