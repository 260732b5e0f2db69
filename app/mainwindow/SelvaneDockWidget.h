// The dock of a device on the recording producer, holding its configuration
// and recording panels.
#pragma once

#include <QDockWidget>

class CameraQt;

class SelvaneDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit SelvaneDockWidget(QWidget* parent = nullptr);
    ~SelvaneDockWidget() override;

    // "SelvaneConfigurationDW" followed by the device's identifier.
    static QString getDockWidgetName(CameraQt* camera);
};
