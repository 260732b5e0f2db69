#include "widgets/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowFit {

namespace {

// Set on a window shown before the window system had framed it.
const char* const kAwaitingFrame = "windowFitAwaitingFrame";
// Set on a window shown without a place of its own.
const char* const kPlacedBySystem = "windowFitPlacedBySystem";

std::function<QRect(const QWidget*)>& areaOverride()
{
    static std::function<QRect(const QWidget*)> area;
    return area;
}

// The frame reported last around a window of the program (GUI thread).
QMargins& lastFrame()
{
    static QMargins frame;
    return frame;
}

bool isFitted(const QWidget* window)
{
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false; // pop-ups, tool tips, splash screens, the desktop
    }
}

bool isFramed(const QWidget* window)
{
    return window->frameGeometry() != window->geometry();
}

bool isLeftAlone(const QWidget* window)
{
    return window == nullptr ||
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// A window that has not been given a place of its own (a dialog centred
// over its parent, one the window system places) only shrinks, at its show
// and once framed: the window system places it. While it frames such a
// window the window system may report it for a moment at its frame's
// origin, which is no place to fit it to.
bool placedBySystem(const QWidget* window)
{
    return window->property(kPlacedBySystem).toBool();
}

void shrinkToFit(QWidget* window)
{
    const QRect area = areaFor(window);
    if (isLeftAlone(window) || !area.isValid()) {
        return;
    }
    const QSize size = fittedGeometry(window->geometry(), frameMargins(window), window->minimumSize(), area).size();
    if (size != window->size()) {
        window->resize(size);
    }
}

void fitAsPlaced(QWidget* window)
{
    if (placedBySystem(window)) {
        shrinkToFit(window);
    } else {
        fit(window);
    }
}

class ShowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        if (!watched->isWidgetType()) {
            return QObject::eventFilter(watched, event);
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || !isFitted(widget)) {
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::Show) {
            // The show event comes before the window reaches the screen.
            widget->setProperty(kPlacedBySystem, !widget->testAttribute(Qt::WA_Moved));
            fitAsPlaced(widget);
            widget->setProperty(kAwaitingFrame, !isFramed(widget) &&
                                                    !widget->windowFlags().testFlag(Qt::FramelessWindowHint));
        } else if (widget->property(kAwaitingFrame).toBool() && widget->isVisible() && isFramed(widget)) {
            widget->setProperty(kAwaitingFrame, false);
            fitAsPlaced(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QRect areaFor(const QWidget* window)
{
    if (areaOverride()) {
        return areaOverride()(window);
    }
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void setArea(std::function<QRect(const QWidget*)> area)
{
    areaOverride() = std::move(area);
}

QMargins frameMargins(const QWidget* window)
{
    if (window == nullptr || window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return QMargins();
    }
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    if (outer != inner) {
        const QMargins frame(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                             std::max(0, outer.right() - inner.right()),
                             std::max(0, outer.bottom() - inner.bottom()));
        lastFrame() = frame;
        return frame;
    }
    return lastFrame();
}

QRect fittedGeometry(const QRect& client, const QMargins& frame, const QSize& minimum, const QRect& area)
{
    if (!area.isValid()) {
        return client;
    }
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize largest(area.width() - frameWidth, area.height() - frameHeight);
    const QSize size = client.size().boundedTo(largest).expandedTo(minimum);
    QRect placed(client.topLeft() - QPoint(frame.left(), frame.top()),
                 QSize(size.width() + frameWidth, size.height() + frameHeight));
    if (size != client.size()) {
        placed.moveCenter(client.marginsAdded(frame).center()); // a window that shrinks keeps its centre
    }
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    return placed.marginsRemoved(frame);
}

void fitInto(QWidget* window, const QRect& area)
{
    if (isLeftAlone(window) || !area.isValid()) {
        return;
    }
    const QRect client = window->geometry();
    const QRect fitted = fittedGeometry(client, frameMargins(window), window->minimumSize(), area);
    if (fitted != client) {
        // The client area's geometry: where its frame goes is the window
        // system's to add, also before it has framed the window.
        window->setGeometry(fitted);
    }
}

void fit(QWidget* window)
{
    if (window != nullptr) {
        fitInto(window, areaFor(window));
    }
}

void installForApplication()
{
    static QPointer<ShowFilter> filter;
    if (filter == nullptr && qApp != nullptr) {
        filter = new ShowFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace WindowFit
