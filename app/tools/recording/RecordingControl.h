// Recording panel of one device on the recording transport layer: shows
// whether recording is available and how full the producer's catalog is,
// starts and stops a recording, clears the catalog and switches the
// producer's RGB conversion. The caption of the start/stop button is the
// recording state.
//
// The holder creates it right before the configuration panel of the same
// device, connects the device's onGrabStateChange(bool) to
// onAcquisitionStateChange(bool), calls onAcquisitionStateChange(false) once
// and puts the panel into the configuration panel's "Recording" page.
#pragma once

#include "kyrTypes.h"

#include <cstdint>

#include "ui_SelvaneRecordingWidget.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class CameraQt;

namespace QLV {
// "used / total GiB" of the recording catalog: both figures taken at their
// low 32 bits as signed numbers and divided by 1000, rounded toward zero.
QString catalogSpaceUsage(uint64_t totalSpace, uint64_t freeSpace);
} // namespace QLV

class RecordingControl : public QWidget, public Ui::SelvaneRecordingWidget {
    Q_OBJECT

public:
    RecordingControl(CameraQt* device, QWidget* parent = nullptr);
    ~RecordingControl() override;

    void updateStatus();
    void updateCatalogValues();
    void updateStatusIcon();

public slots:
    void onAcquisitionStateChange(bool acquiring);

private:
    void onStartStopRecording();
    void onCleanRecording();
    void onRefreshStatus();
    void onRgbConversion(bool enabled);
    // The device's SDK handle, asked for at every call; 0 once the device
    // object is gone.
    KYR::kyrHandle handle() const;

    QPointer<CameraQt> device;
};
