/*
 * Shows one speech-bubble tip at a time through a static pointer that showBalloon(), hideBalloon()
 * and the destructor keep current. The constructor builds the labels and colours; balloon() must
 * follow, since it chooses the arrow's corner, places the window, cuts its mask and renders the
 * pixmap that paintEvent() later draws. An application-wide event filter closes the tip at a mouse
 * press, and that close schedules its deletion.
 */
#include "widgets/BalloonTip.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTimer>

BalloonTip* BalloonTip::staticBalloonTip = nullptr;

void BalloonTip::showBalloon(QSystemTrayIcon::MessageIcon icon, const QString& title, const QString& message,
                             const QPoint& position, bool showArrow)
{
    // Runs before the check for empty texts, so a call with two empty strings just removes the
    // current balloon.
    hideBalloon();
    if (title.isEmpty() && message.isEmpty())
        return;
    staticBalloonTip = new BalloonTip(icon, title, message);
    staticBalloonTip->balloon(position, showArrow);
}

void BalloonTip::hideBalloon()
{
    if (!staticBalloonTip)
        return;
    BalloonTip* tip = staticBalloonTip;
    // Cleared before the deletion, so that code running during hide() or the destructor no longer
    // finds the dying balloon.
    staticBalloonTip = nullptr;
    tip->hide();
    delete tip;
}

bool BalloonTip::isVisible()
{
    // The qualified call is needed because the static isVisible() hides the one of QWidget. A
    // balloon that is closed but not yet deleted counts as not visible.
    return staticBalloonTip && staticBalloonTip->QWidget::isVisible();
}

BalloonTip::BalloonTip(QSystemTrayIcon::MessageIcon icon, const QString& title, const QString& message)
    : QWidget(nullptr, Qt::ToolTip)
{
    // close() then deletes the object through the event loop, so a balloon has to be created with
    // new.
    setAttribute(Qt::WA_DeleteOnClose);
    // Watch the whole program for the mouse press that ends the balloon, from
    // the next turn of the event loop on: the press that may have led to this
    // balloon (a click that took the focus from a spin box) must not close it.
    QTimer::singleShot(0, this, [this]() { qApp->installEventFilter(this); });

    auto* titleLabel = new QLabel(this);
    // Plain text keeps markup in a title or message from being interpreted: "<b>" appears as
    // typed.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(75);
    titleLabel->setFont(titleFont);

    auto* messageLabel = new QLabel(this);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setText(message);
    messageLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QScreen* screen = QGuiApplication::primaryScreen();
    // A message may take a third of the available screen width, for example 640 of 1920 pixels;
    // shorter ones keep their natural width. Without a screen the limit is 0 and nothing wraps.
    const int limit = screen ? screen->availableGeometry().width() / 3 : 0;
    if (limit > 0 && messageLabel->sizeHint().width() > limit) {
        // Wrapping has to be on before heightForWidth(), or the height would not count the wrapped
        // lines.
        messageLabel->setWordWrap(true);
        messageLabel->setFixedSize(limit, messageLabel->heightForWidth(limit));
    }

    auto* layout = new QGridLayout;
    // SP_CustomBase serves as the mark for "no icon"; NoIcon leaves it unchanged through the
    // default case.
    QStyle::StandardPixmap standard = QStyle::SP_CustomBase;
    switch (icon) {
    case QSystemTrayIcon::Information: standard = QStyle::SP_MessageBoxInformation; break;
    case QSystemTrayIcon::Warning: standard = QStyle::SP_MessageBoxWarning; break;
    case QSystemTrayIcon::Critical: standard = QStyle::SP_MessageBoxCritical; break;
    default: break;
    }
    const int iconSize = 18;
    if (standard != QStyle::SP_CustomBase) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(style()->standardIcon(standard).pixmap(QSize(iconSize, iconSize)));
        iconLabel->setFixedSize(iconSize, iconSize);
        iconLabel->setMargin(2);
        layout->addWidget(iconLabel, 0, 0);
        layout->addWidget(titleLabel, 0, 1);
    } else {
        layout->addWidget(titleLabel, 0, 0, 1, 2);
    }
    layout->addWidget(messageLabel, 1, 0, 1, 3);
    // Ties the window's size to the layout's size hint, which balloon() relies on when it draws
    // for sizeHint().
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(3, 3, 3, 3);
    setLayout(layout);

    QPalette pal = palette();
    // balloon() takes both the fill and the darker outline from this Window colour.
    pal.setColor(QPalette::Window, QColor(255, 255, 225));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
}

BalloonTip::~BalloonTip()
{
    // Covers deletion through close(), where the static pointer still refers to this balloon;
    // after hideBalloon() it is already null or refers to another one.
    if (staticBalloonTip == this)
        staticBalloonTip = nullptr;
}

void BalloonTip::balloon(const QPoint& position, bool showArrow)
{
    // screenAt() gives null for a point outside all screens; the primary screen, then a fixed
    // rectangle, stand in.
    QScreen* screen = QGuiApplication::screenAt(position);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect scr = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    QSize sh = sizeHint();
    const int border = 1;
    const int ah = 18; // arrow height
    const int ao = 18; // arrow offset from the balloon's side
    const int aw = 18; // arrow width
    const int rc = 7;  // corner radius
    const bool arrowAtTop = position.y() + sh.height() + ah < scr.height();
    const bool arrowAtLeft = position.x() + sh.width() - ao < scr.width();
    // The strip for the arrow is reserved in the margins even when showArrow is false; the mask
    // then cuts it away.
    setContentsMargins(border + 3, border + (arrowAtTop ? ah : 0) + 2, border + 3, border + (arrowAtTop ? 0 : ah) + 2);
    updateGeometry();
    // The margins changed the hint, and the shape needs the size with the arrow strip included.
    sh = sizeHint();

    const int ml = 0;
    const int mr = sh.width() - 1;
    // The body's top and bottom edges leave out the arrow strip. At a height of 80 they are 18 and
    // 79 with the arrow on top, 0 and 61 with it below.
    const int mt = arrowAtTop ? ah : 0;
    const int mb = arrowAtTop ? sh.height() - 1 : sh.height() - ah - 1;

    // The outline runs clockwise from the top left corner, so each arrow's points must be added in
    // that direction, between the two corners of its edge.
    QPainterPath path;
    path.moveTo(ml + rc, mt);
    if (arrowAtTop && arrowAtLeft) {
        if (showArrow) {
            path.lineTo(ml + ao, mt);
            path.lineTo(ml + ao, mt - ah);
            path.lineTo(ml + ao + aw, mt);
        }
        // The arrow's tip is 18 pixels from the window's left side, so this shift puts it on the
        // position. Near the screen's left edge the clamp wins and the tip moves off the position:
        // x = 10 gives a window at 2 and a tip at 20.
        move(qMax(position.x() - ao, scr.left() + 2), position.y());
    } else if (arrowAtTop && !arrowAtLeft) {
        if (showArrow) {
            path.lineTo(mr - ao - aw, mt);
            path.lineTo(mr - ao, mt - ah);
            path.lineTo(mr - ao, mt);
        }
        move(qMin(position.x() - sh.width() + ao, scr.right() - sh.width() - 2), position.y());
    }
    path.lineTo(mr - rc, mt);
    path.arcTo(QRect(mr - rc * 2, mt, rc * 2, rc * 2), 90, -90);
    path.lineTo(mr, mb - rc);
    path.arcTo(QRect(mr - rc * 2, mb - rc * 2, rc * 2, rc * 2), 0, -90);
    if (!arrowAtTop && !arrowAtLeft) {
        if (showArrow) {
            path.lineTo(mr - ao, mb);
            path.lineTo(mr - ao, mb + ah);
            path.lineTo(mr - ao - aw, mb);
        }
        move(qMin(position.x() - sh.width() + ao, scr.right() - sh.width() - 2), position.y() - sh.height());
    } else if (!arrowAtTop && arrowAtLeft) {
        if (showArrow) {
            path.lineTo(ao + aw, mb);
            path.lineTo(ao, mb + ah);
            path.lineTo(ao, mb);
        }
        move(qMax(position.x() - ao, scr.left() + 2), position.y() - sh.height());
    }
    path.lineTo(ml + rc, mb);
    path.arcTo(QRect(ml, mb - rc * 2, rc * 2, rc * 2), -90, -90);
    path.lineTo(ml, mt + rc);
    path.arcTo(QRect(ml, mt, rc * 2, rc * 2), 180, -90);

    QBitmap bitmap(sh);
    bitmap.fill(Qt::color0);
    {
        // The painter's scope ends before the bitmap is used, as painting must be finished by
        // then.
        QPainter maskPainter(&bitmap);
        maskPainter.setPen(QPen(Qt::color1, border));
        maskPainter.setBrush(QBrush(Qt::color1));
        maskPainter.drawPath(path);
    }
    setMask(bitmap);

    m_pixmap = QPixmap(sh);
    {
        QPainter pixmapPainter(&m_pixmap);
        // Same path and pen width as the mask, so the outline stays inside the visible shape.
        // Pixels outside the path are never filled, and the mask hides them.
        pixmapPainter.setPen(QPen(palette().color(QPalette::Window).darker(160), border));
        pixmapPainter.setBrush(palette().color(QPalette::Window));
        pixmapPainter.drawPath(path);
    }
    show();
}

void BalloonTip::hideTipImmediately()
{
    close();
}

bool BalloonTip::eventFilter(QObject* watched, QEvent* event)
{
    // One press can pass through the filter for several objects; the visibility check keeps the
    // later ones from closing again. The press itself still reaches its target.
    if (event->type() == QEvent::MouseButtonPress && QWidget::isVisible())
        hideTipImmediately();
    return QWidget::eventFilter(watched, event);
}

void BalloonTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_pixmap);
}
