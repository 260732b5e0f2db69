/*
 * Draws SVG files, either live in a graphics view or rendered into pixmaps. The view holds one
 * drawing in its own scene, and openFile() replaces it once the new file has proved readable.
 * Painting goes straight through while the view is enabled and takes a detour over a greyscale
 * image while it is disabled. The free functions need no view: they render into temporary scenes
 * or pixmaps and hand back or display the result.
 */
#include "SvgView.h"

#include "core/Log.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <climits>

SvgView::SvgView(QWidget* parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

bool SvgView::openFile(const QString& fileName, int width)
{
    // The new item is built and checked before the scene is touched, so a bad file can be rejected
    // with the old drawing still in place.
    auto* item = new QGraphicsSvgItem(fileName);
    if (!item->renderer()->isValid()) {
        delete item;
        return false;
    }
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // clear() deletes the old item, so the member is reset with it. The view transform must be
    // back to identity before the size is measured below, or an earlier zoom would distort the
    // scale.
    scene()->clear();
    m_svgItem = nullptr;
    resetTransform();

    m_svgItem = item;
    m_svgItem->setCacheMode(QGraphicsItem::NoCache);
    m_svgItem->setZValue(0);
    scene()->addItem(m_svgItem);

    const QSizeF s = mapFromScene(m_svgItem->sceneBoundingRect()).boundingRect().size();
    if (s.width() > 0 && s.height() > 0) {
        // The huge height leaves the width as the limit: a measured 200 by 100 with width 400
        // becomes 400 by 200, factor 2. A drawing without extent skips this, avoiding a division
        // by zero.
        const QSizeF t = s.scaled(QSizeF(width, INT_MAX), Qt::KeepAspectRatio);
        const qreal factor = std::min(t.width() / s.width(), t.height() / s.height());
        m_svgItem->setTransform(QTransform::fromScale(factor, factor), true);
    }
    return true;
}

void SvgView::clearView()
{
    scene()->clear();
    m_svgItem = nullptr;
    resetTransform();
}

void SvgView::paintEvent(QPaintEvent* event)
{
    if (isEnabled()) {
        QGraphicsView::paintEvent(event);
        return;
    }
    const QSize size = viewport()->size();
    if (m_image.size() != size) {
        m_image = QImage(size, QImage::Format_Grayscale8);
    }
    // The image is reused between paints, so the previous frame has to be wiped first. Its painter
    // lives in an inner scope and has finished before the image is drawn on the viewport.
    m_image.fill(Qt::white);
    {
        QPainter painter(&m_image);
        render(&painter, QRectF(), QRect(), Qt::KeepAspectRatio);
    }
    QPainter painter(viewport());
    painter.drawImage(0, 0, m_image);
}

QPixmap applyEffectToPixmap(const QPixmap& source, QGraphicsEffect* effect, int extent)
{
    if (source.isNull()) {
        return QPixmap();
    }
    if (effect == nullptr) {
        return source;
    }
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(source);
    // The item takes ownership of the effect and the local scene owns the item, so the effect is
    // deleted on return and must not be used again by the caller.
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage image(source.size() + QSize(extent * 2, extent * 2), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The source rectangle starts at minus extent and matches the image size, so nothing is
        // scaled: a 32 by 32 picture with extent 4 gives 40 by 40, with the picture at (4, 4).
        scene.render(&painter, QRectF(),
                     QRectF(-extent, -extent, source.width() + extent * 2, source.height() + extent * 2),
                     Qt::KeepAspectRatio);
    }
    return QPixmap::fromImage(image);
}

namespace {

QPixmap renderSvg(const QString& file)
{
    QSvgRenderer renderer(file);
    QPixmap pixmap(renderer.defaultSize());
    pixmap.fill(Qt::white);
    // An unreadable file has no valid default size and yields a null pixmap, on which no painter
    // can be opened.
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    return pixmap;
}

} // namespace

void showSvg(const QString& leftFile, const QString& rightFile, int width, QLabel* label)
{
    if (leftFile.isEmpty() || rightFile.isEmpty() || label == nullptr) {
        KLOG_ERROR << "Could not display svg image!";
        return;
    }
    const QPixmap left = renderSvg(leftFile);
    const QPixmap right = renderSvg(rightFile);
    // Pictures of 100 by 50 and 80 by 60 give a 180 by 60 canvas, both aligned at the top; width
    // 360 then scales it to 360 by 120. A null picture counts as zero wide.
    QPixmap both(left.width() + right.width(), std::max(left.height(), right.height()));
    both.fill(Qt::white);
    if (!both.isNull()) {
        QPainter painter(&both);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width(), 0, right);
    }
    label->setPixmap(both.scaledToWidth(width, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
}
