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

std::function<QRect(const QWidget*)>& areaOverride()
{
    static std::function<QRect(const QWidget*)> area;
    return area;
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

class ShowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The show event comes before the window reaches the screen.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && isFitted(widget)) {
                fit(widget);
            }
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

void fitInto(QWidget* window, const QRect& area)
{
    if (window == nullptr || !area.isValid() ||
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        return;
    }
    // The frame around the window, known once the window system has framed
    // it; nothing before.
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const int frameWidth = std::max(0, outer.width() - inner.width());
    const int frameHeight = std::max(0, outer.height() - inner.height());

    const QSize largest(area.width() - frameWidth, area.height() - frameHeight);
    const QSize size = inner.size().boundedTo(largest).expandedTo(window->minimumSize());
    if (size != inner.size()) {
        window->resize(size);
    }
    QRect placed(outer.topLeft(), QSize(window->width() + frameWidth, window->height() + frameHeight));
    if (size != inner.size()) {
        placed.moveCenter(outer.center()); // a window that shrinks keeps its centre
    }
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    if (placed.topLeft() != outer.topLeft()) {
        window->move(placed.topLeft());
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
