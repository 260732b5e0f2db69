// The one-line pixel read-out under a viewer: the image pixel under the
// mouse cursor and the values of up to four channels. It computes nothing
// itself: its owner installs the event filter on the image view, works out
// the pixel under the cursor and hands it over as a Pixel.
#pragma once

#include "ui_MousePositionWidget.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <vector>

// A pixel of the shown image: its column and row and its channel values
// (none: outside the image; 1: grey; 3: red, green, blue; 4: and alpha).
struct Pixel {
    Pixel() = default;
    Pixel(int32_t px, int32_t py, std::vector<int32_t> channelValues = {})
        : x(px), y(py), values(std::move(channelValues))
    {
    }
    Pixel(const QPoint& p, std::vector<int32_t> channelValues = {}) : Pixel(p.x(), p.y(), std::move(channelValues)) {}

    int32_t x = 0;
    int32_t y = 0;
    std::vector<int32_t> values;
};

class MousePositionWidget : public QWidget, public Ui::mousePositionWidget {
    Q_OBJECT

public:
    explicit MousePositionWidget(QWidget* parent = nullptr);
    ~MousePositionWidget() override;

    void setDisplayedValuesFromPixel(const Pixel& pixel) const;

    // Re-emits the mouse events of the object it watches as the widget's
    // signals; never consumes them.
    class MouseMoveEventFilter : public QObject {
    public:
        MouseMoveEventFilter(MousePositionWidget* widget, QObject* parent);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        MousePositionWidget* m_widget;
    };

signals:
    void mouseMove(QEvent* event);
    void mousePress(QEvent* event);
    void mouseRelease(QEvent* event);
    void mouseWheel(QEvent* event);

public slots:
    // Shows the fields of 1, 3 or 4 channels.
    void onNumChannelsChanged(int numChannels) const;
};
