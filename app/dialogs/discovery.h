// The dialog in which the user finds cameras and picks the one to open.
//
// Showing it starts a discovery on a worker thread; the progress reports fill
// a tree of producers and their devices. The dialog does not open anything:
// it stores the chosen device's record and access mode and emits
// deviceOpened, and the main window opens the device.
#pragma once

#include "dialogs/discoveryBackground.h"
#include "dialogs/discoveryMetaTypes.h"
#include "dialogs/producerListData.h"

#include "ui_discovery.h"

#include "kyrTypes.h"

#include <QDialog>
#include <QString>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

class DiscoveryDlg : public QDialog, public Ui::DiscoveryDlg {
    Q_OBJECT

public:
    // Tree columns; the device index column is never shown.
    enum Column { ColName = 0, ColDescription = 1, ColIp = 2, ColMac = 3, ColModel = 4, ColVendor = 5, ColIndex = 6 };

    explicit DiscoveryDlg(QWidget* parent = nullptr);
    // Waits for a discovery that is still running.
    ~DiscoveryDlg() override;

    // Read by the main window after deviceOpened.
    const KYR::kyrDeviceInfo& selectedDevice() const { return m_selectedDevice; }
    // 2 (exclusive) or 3 (read-only) once a device was handed over, else 0.
    int accessMode() const { return m_accessMode; }
    // Milliseconds per request of the last discovery started.
    int discoveryTimeout() const { return m_discoveryTimeout; }
    // Kind of device object for the device factory; always 0 (camera).
    int deviceType() const { return m_deviceType; }
    // Result of the last device look-up made by opening or Force-IP.
    KYR::kyrErr lastResult() const { return m_lastResult; }

    std::shared_ptr<ProducerListData> producerData() const { return m_producerData; }
    bool isTimerArmed() const { return m_timerArmed; }

    // One discovery run; does nothing while one is running.
    void discoverCamera();
    // The producer text for the SDK: every additional search folder, then
    // every selected producer, each followed by ':'.
    QString searchPathText() const;
    bool isS2IProducerUsedForDiscovery();
    // The device index of the first selected item; 0 when there is none.
    int getSelectedDeviceId();
    static bool isDeviceReadyToOpen(int status);
    static bool isDeviceReadyToClose(int status);
    bool openDeviceBySelection();
    // Hands the selected device to the main window; false when nothing was
    // handed over.
    bool openDevice(int index);

    // Tree of discovered devices.
    void removeNonExistingDevices(const KYR::kyrDiscoveryInfo& info, QTreeWidget* tree);
    // Warning entries for the producer files that a discovery cannot use:
    // selected ones that do not load, and ones the selection leaves out.
    void checkForKitharaEnvAndDisplayErrInDlg();
    void addErrorMsginDiscoveryDlg(QString title, KYR::kyrErr error, QString message, QString producerPath);

signals:
    void deviceOpened(int deviceId);
    void WriteLogD(QString message);
    void setError(KYR::kyrErr error, const QString& title_str);
    void runKitharaConfigurator();

public slots:
    void SetStatusProgressBar(int cnt);
    void on_pBForceIp_clicked();
    void on_selectTLProducer_clicked();
    // One progress report of the discovery (queued from the worker thread).
    void onDiscoveryResult(KYR::kyrErr error, const KYR::kyrDiscoveryInfo& info);

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    // Opens the Force-IP dialog for the camera, non-modally.
    virtual void showForceIpDialog(unsigned char ip[4], unsigned char mac[6]);

private:
    void discoveryWidgetChanged();
    void discoveryWidgetDoubleClicked(QTreeWidgetItem* item);
    void continuousClicked();
    // Open button and access mode for the selected device's record.
    void updateControls(const KYR::kyrDeviceInfo& record);
    QTreeWidgetItem* firstSelectedItem() const;
    // Finds the device of `item` in the SDK's current device list, trying
    // `index` first.
    KYR::kyrErr lookUpDevice(QTreeWidgetItem* item, int index, int& foundIndex, KYR::kyrDeviceInfo& record) const;
    QTreeWidgetItem* createDeviceItem(const KYR::kyrDeviceInfo& device, int index);
    void armTimer(int milliseconds);
    void disarmTimer();

    std::shared_ptr<DiscoveryBackground> m_background;
    std::shared_ptr<ProducerListData> m_producerData;
    int m_timerId = 0;
    bool m_timerArmed = false;
    KYR::kyrErr m_lastResult = KYR::KYR_SUCCESS;
    KYR::kyrDeviceInfo m_selectedDevice{};
    int m_accessMode = 0;
    int m_discoveryTimeout = 0;
    int m_deviceType = 0;
};
