/*
 * Builds the whole balloon in the constructor: it measures the text, picks the side and arrow
 * position, traces the outline, and uses that one path both for the window mask and for a pixmap.
 * paintEvent then only copies the pixmap.
 */
#include "BalloonWidget.h"

#include <QApplication>
#include <QBitmap>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

BalloonWidget::BalloonWidget(const QPoint& pos, const QSize& size, const QString& text, QWidget* parent)
    : QWidget(parent, Qt::ToolTip)
{
    setupUi(this);
    lbl_message->setText(text);
    const QSize hint = sizeHint();

    QWidget* active = QApplication::activeWindow();
    if (active == nullptr) {
        return;
    }
    const QRect area = active->geometry();
    // The 8 is the height of the arrow, which comes on top of the measured size.
    const bool below = pos.y() + hint.height() + 8 < area.height();
    const bool leftArrow = area.width() >= pos.x() + hint.width() - 7;

    if (below) {
        // The side with the arrow gets 8 pixels more, 11 instead of 3, to keep the text out of it.
        setContentsMargins(4, 11, 4, 3);
    } else {
        setContentsMargins(4, 3, 4, 11);
    }
    // The margins have changed the size hint, so it is taken again; the outline, the mask and the
    // final size must all use this second one.
    updateGeometry();
    const QSize s = sizeHint();
    const int w = s.width();
    // The body leaves 8 rows for the arrow. With a height of 60 it spans 8 to 59 below the widget,
    // and 0 to 51 above it, where the tip reaches 59.
    const int top = below ? 8 : 0;
    const int bottom = below ? s.height() - 1 : s.height() - 9;
    const int middle = pos.x() + size.width() / 2;

    // The outline runs clockwise from the top left, so an arrow in the top edge has rising x
    // values and one in the bottom edge falling ones.
    QPainterPath path;
    path.moveTo(5, top);
    if (below && leftArrow) {
        path.lineTo(13, top);
        path.lineTo(21, top - 8);
        path.lineTo(29, top);
        // The tip lies at x = 21, so this puts it under the widget's middle, unless the balloon
        // would then start less than 2 pixels inside the window's left edge.
        move(std::max(middle - 21, area.x() + 2), pos.y() + size.height());
    } else if (below) {
        path.lineTo(w - 30, top);
        path.lineTo(w - 22, top - 8);
        path.lineTo(w - 14, top);
        move(std::min(middle - w + 21, area.right() - w - 2), pos.y() + size.height());
    }
    path.lineTo(w - 6, top);
    path.arcTo(QRectF(w - 11, top, 10, 10), 90, -90);
    path.lineTo(w - 1, bottom - 5);
    path.arcTo(QRectF(w - 11, bottom - 10, 10, 10), 0, -90);
    if (!below && !leftArrow) {
        path.lineTo(w - 14, bottom);
        path.lineTo(w - 22, bottom + 8);
        path.lineTo(w - 30, bottom);
        move(std::min(middle - w + 21, area.right() - w - 2), pos.y() - s.height());
    } else if (!below) {
        path.lineTo(29, bottom);
        path.lineTo(21, bottom + 8);
        path.lineTo(13, bottom);
        move(std::max(middle - 21, area.x() + 2), pos.y() - s.height());
    }
    path.lineTo(5, bottom);
    path.arcTo(QRectF(0, bottom - 10, 10, 10), -90, -90);
    path.lineTo(0, top + 5);
    path.arcTo(QRectF(0, top, 10, 10), 180, -90);

    // Pixels left at color0 are cut out of the window, which gives it the outline's shape.
    QBitmap mask(s);
    mask.fill(Qt::color0);
    {
        QPainter painter(&mask);
        painter.setPen(QPen(Qt::color1, 1));
        painter.setBrush(Qt::color1);
        painter.drawPath(path);
    }
    setMask(mask);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(5);
    setGraphicsEffect(shadow);

    m_pixmap = QPixmap(s);
    m_pixmap.fill(Qt::transparent);
    {
        QPainter painter(&m_pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(QPen(QColor(101, 122, 135), 1));
        painter.setBrush(Qt::white);
        painter.drawPath(path);
    }
    // Makes rect() in paintEvent as large as m_pixmap, which would otherwise be drawn stretched.
    resize(s);
    show();
}

void BalloonWidget::mousePressEvent(QMouseEvent* /*event*/) { close(); }

void BalloonWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_pixmap);
}

void BalloonWidget::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
