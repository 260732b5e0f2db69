// One page of the program's options dialog per open device: acquisition and
// display settings of the configuration, the camera's GigE Vision heartbeat
// timeout, the buffer count of each data stream and XML feature caching.
// Check boxes, radio buttons, the draw count and the buffer counts are
// written at once; the two timeouts only by "Set".
#pragma once

#include "ui_cameraoptions.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class ConfigData;
using ConfigDataPtr = std::shared_ptr<ConfigData>;

namespace QLV {
class IDevice;
}

class CameraOptions : public QWidget, public Ui::CameraOptions {
    Q_OBJECT

public:
    CameraOptions(QLV::IDevice* device, ConfigDataPtr config, QWidget* parent = nullptr);
    ~CameraOptions() override;

public slots:
    // Writes the heartbeat timeout to the camera and the image wait timeout
    // to the configuration, each when its edit holds a number.
    void set_channel(QLV::IDevice* device);
    void set_corrupt_images();
    void set_ignore_image_timeout();
    void draw_all();
    void draw_every();
    void draw_no();
    void drawCountValue();
    void drawCountValueChanged(const QString& text);
    void stops_on_error();

private:
    ConfigDataPtr m_config;
};

// One row of the buffer counts: the stream's name and a spin box whose
// changes go to the configuration at once.
class BufferConfigWidget : public QFrame {
    Q_OBJECT

public:
    BufferConfigWidget(QString streamName, ConfigDataPtr config, QWidget* parent = nullptr);
};
