/*
 * Shows a pixel handed in from outside and passes on mouse events, from which a listener can work
 * out the next pixel. Events go from the filter to the widget's signals; the result comes back
 * through setDisplayedValuesFromPixel, which fills the fields. Their visibility is set separately
 * by onNumChannelsChanged, so the two calls have to agree on the channel count.
 */
#include "views/MousePositionWidget.h"

#include "device/DeviceManager.h"

#include <QEvent>

MousePositionWidget::MousePositionWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
}

MousePositionWidget::~MousePositionWidget() = default;

void MousePositionWidget::onNumChannelsChanged(int numChannels) const
{
    QWidget* const optional[] = {labelFrameNr_4, lineEditGVal, labelFrameNr_5, lineEditBVal};
    QWidget* const alpha[] = {labelFrameNr_6, lineEditAVal};
    switch (numChannels) {
    case 1:
        labelFrameNr_3->setText(QStringLiteral("Grey "));
        for (QWidget* w : optional) {
            Utils::hideWidget(w);
        }
        for (QWidget* w : alpha) {
            Utils::hideWidget(w);
        }
        break;
    case 3:
        labelFrameNr_3->setText(QStringLiteral(" R "));
        for (QWidget* w : optional) {
            w->show();
        }
        for (QWidget* w : alpha) {
            Utils::hideWidget(w);
        }
        break;
    case 4:
        labelFrameNr_3->setText(QStringLiteral(" R "));
        for (QWidget* w : optional) {
            w->show();
        }
        for (QWidget* w : alpha) {
            w->show();
        }
        break;
    // Other counts leave the labels and the visible fields as they were.
    default: break;
    }
}

void MousePositionWidget::setDisplayedValuesFromPixel(const Pixel& pixel) const
{
    QLineEdit* const channels[] = {lineEditRVal, lineEditGVal, lineEditBVal, lineEditAVal};
    if (pixel.values.empty()) {
        lineEditXCoord->clear();
        lineEditYCoord->clear();
        for (QLineEdit* field : channels) {
            field->clear();
        }
        return;
    }
    lineEditXCoord->setText(QString::number(pixel.x));
    lineEditYCoord->setText(QString::number(pixel.y));
    const size_t n = pixel.values.size();
    // The coordinates are already updated here, so a pixel with 2 values moves them but keeps the
    // old channel texts.
    if (n != 1 && n != 3 && n != 4) {
        return;
    }
    // A grey pixel writes only lineEditRVal; the other three fields keep their text.
    for (size_t i = 0; i < n; ++i) {
        channels[i]->setText(QString::number(pixel.values[i]));
    }
}

MousePositionWidget::MouseMoveEventFilter::MouseMoveEventFilter(MousePositionWidget* widget, QObject* parent)
    : QObject(parent), m_widget(widget)
{
}

bool MousePositionWidget::MouseMoveEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: emit m_widget->mousePress(event); break;
    case QEvent::MouseButtonRelease: emit m_widget->mouseRelease(event); break;
    case QEvent::MouseMove: emit m_widget->mouseMove(event); break;
    case QEvent::Wheel: emit m_widget->mouseWheel(event); break;
    default: break;
    }
    // False lets the watched object go on to process the event itself.
    return false;
}
