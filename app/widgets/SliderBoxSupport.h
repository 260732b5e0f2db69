#pragma once

class QEvent;
class QObject;
class QWidget;

// Event handling and number helpers shared by SliderBox and DoubleSliderBox.
namespace SliderBoxSupport {

// Whether `event` on one of the two children ends the edit of the box: one
// child loses the focus while the other does not have it, or Return or Enter
// is released in either child.
bool endsEdit(QObject* watched, const QEvent* event, QWidget* first, QWidget* second);

// Whether `event` is the loss of focus of `child`.
bool isFocusOut(QObject* watched, const QEvent* event, const QWidget* child);

// The common child set-up of both boxes: size policy, minimum width, focus
// policy, the box as event filter; lays them out in a row of fixed height.
void layOut(QWidget* box, QWidget* spinBox, QWidget* slider, bool sliderFirst);

// Rounds half away from zero and keeps the result inside the int range.
int roundToInt(double value);
// `value` limited to the int range.
int clampToInt(long long value);

} // namespace SliderBoxSupport
