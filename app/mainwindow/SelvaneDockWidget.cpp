/*
 * Builds a plain dock widget and derives a dock name from the device identifier.
 */
#include "mainwindow/SelvaneDockWidget.h"

#include "device/CameraQt.h"

SelvaneDockWidget::SelvaneDockWidget(QWidget* parent)
    : QDockWidget(parent)
{
}

SelvaneDockWidget::~SelvaneDockWidget() = default;

QString SelvaneDockWidget::getDockWidgetName(CameraQt* camera)
{
    // Without a camera the name is the bare prefix.
    if (camera == nullptr) {
        return QString("SelvaneConfigurationDW");
    }
    return QString("SelvaneConfigurationDW") + QString::fromUtf8(camera->getDeviceInfo().deviceId);
}
