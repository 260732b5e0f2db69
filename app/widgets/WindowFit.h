// Every top-level window of the program lies on the screen it opens on: a
// window larger than the screen's free area (the area that task bars and
// panels leave) takes that area's size, and a window reaching beyond it is
// moved inside. A window that fits keeps its size and place.
//
// installForApplication() does this for every window as it is shown, those
// of the plug-ins included; fit() does it at once, for a window whose
// geometry is set while it is shown (a restored geometry).
#pragma once

#include <QRect>

#include <functional>

class QWidget;

namespace WindowFit {

// The area in which `window` must lie: by default the available geometry
// of its screen.
QRect areaFor(const QWidget* window);

// Replaces the area of every window by `area`'s answer (an empty function
// restores the screen's), for a program that lays its windows out for
// another screen than the one it runs on.
void setArea(std::function<QRect(const QWidget* window)> area);

// Makes `window` (its frame included, as far as the frame is known) at most
// as large as `area` and moves it inside: a window that shrinks keeps its
// centre where it can. A window that is maximised, full screen or
// minimised is left alone, and a window never shrinks below its minimum
// size.
void fitInto(QWidget* window, const QRect& area);

// fitInto(window, areaFor(window)).
void fit(QWidget* window);

// Fits every top-level window of the application when it is shown (menus,
// tool tips and other pop-ups place themselves).
void installForApplication();

} // namespace WindowFit
