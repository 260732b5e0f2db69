// Every top-level window of the program lies on the screen it opens on,
// its frame (title bar and borders) included: a window larger than the
// screen's free area (the area that task bars and panels leave) takes that
// area's size, and a window reaching beyond it is moved inside, so that its
// title bar can always be reached. A window that fits keeps its size and
// place.
//
// The window system frames a window only after it is shown; until then the
// frame seen last around another window of the program stands in for it,
// and a window shown before its frame was known is fitted again once it is
// (a window opened at the size of the screen, a restored geometry whose
// title bar lay above the screen). A window shown without a place of its
// own (a dialog centred over its parent) is only shrunk to fit: the window
// system places it.
//
// installForApplication() does this for every window as it is shown, those
// of the plug-ins included; fit() does it at once, for a window whose
// geometry is set while it is shown (a restored geometry).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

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

// The frame around `window`: as the window system reports it once it has
// framed the window; before, the frame last reported around any window of
// the program (none until one was). A frameless window has none.
QMargins frameMargins(const QWidget* window);

// Where a window whose client area is `client` and whose frame is `frame`
// goes in `area`: the client geometry whose framed rectangle is at most as
// large as the area (but the client not below `minimum`) and lies inside
// it, its top-left corner (the title bar) first when it cannot lie inside
// altogether. A window that shrinks keeps its centre where it can; one that
// fits is left as it is.
QRect fittedGeometry(const QRect& client, const QMargins& frame, const QSize& minimum, const QRect& area);

// Gives `window` its fittedGeometry() in `area` with its frameMargins(). A
// window that is maximised, full screen or minimised is left alone.
void fitInto(QWidget* window, const QRect& area);

// fitInto(window, areaFor(window)).
void fit(QWidget* window);

// Fits every top-level window of the application when it is shown, and
// again once the window system has framed it (menus, tool tips and other
// pop-ups place themselves).
void installForApplication();

} // namespace WindowFit
