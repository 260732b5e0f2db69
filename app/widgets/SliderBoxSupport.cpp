/*
 * Sets up a box that pairs a spin box with a slider, tells when an edit in it ends, and brings
 * numbers into the int range. layOut() makes the box the event filter of both children, so their
 * events reach the box, which can hand them to isFocusOut() and endsEdit(). The functions keep no
 * state between calls.
 */
#include "widgets/SliderBoxSupport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QWidget>

#include <cmath>
#include <limits>

namespace SliderBoxSupport {

bool isFocusOut(QObject* watched, const QEvent* event, const QWidget* child)
{
    return event->type() == QEvent::FocusOut && watched == child;
}

bool endsEdit(QObject* watched, const QEvent* event, QWidget* first, QWidget* second)
{
    if (watched != first && watched != second)
        return false;
    QWidget* other = watched == first ? second : first;
    // Qt moves the focus before it sends FocusOut, so a Tab from the spin box to the slider finds
    // the other child focused and the edit goes on.
    if (event->type() == QEvent::FocusOut)
        return !other->hasFocus();
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    return false;
}

void layOut(QWidget* box, QWidget* spinBox, QWidget* slider, bool sliderFirst)
{
    box->setAutoFillBackground(true);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    box->setMinimumSize(0, 22);
    box->setMaximumSize(16777215, 22);

    for (QWidget* child : {spinBox, slider}) {
        child->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        child->setMinimumWidth(60);
        child->setFocusPolicy(Qt::StrongFocus);
        child->installEventFilter(box);
    }

    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(6);
    QWidget* firstChild = sliderFirst ? slider : spinBox;
    QWidget* secondChild = sliderFirst ? spinBox : slider;
    layout->addWidget(firstChild);
    layout->addWidget(secondChild);
    // Comes after addWidget(), which made both widgets children of box: setTabOrder() needs them
    // in the same window.
    QWidget::setTabOrder(firstChild, secondChild);
    box->setFocusProxy(firstChild);
}

int roundToInt(double value)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    // Tested on the double, before the cast: 3e9 does not fit an int and gives 2147483647.
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

int clampToInt(long long value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace SliderBoxSupport
