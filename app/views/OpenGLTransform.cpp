/*
 * Turns image size, widget size, position, scale, rotation and flips into a cached 4x4 matrix.
 * Setters only store a changed value and set m_dirty; the next transformMatrix call runs the
 * virtual updateTransform, which must clear the flag again. QMatrix4x4 appends each operation on
 * the right, so the calls in these methods act on a point from the last one to the first.
 */
#include "views/OpenGLTransform.h"

#include <algorithm>

AbstractOpenGLTransform::~AbstractOpenGLTransform() = default;

OpenGLTransform::OpenGLTransform(QObject* parent) : AbstractOpenGLTransform(parent) {}

// No matrix is built during construction, so the first transformMatrix call already reaches a
// subclass's updateTransform.
OpenGLTransform::OpenGLTransform(const QSize& imageSize, const QSize& widgetSize, float scale, QObject* parent)
    : OpenGLTransform(parent)
{
    setImageSize(imageSize);
    setWidgetSize(widgetSize);
    setScale(scale);
}

OpenGLTransform::~OpenGLTransform() = default;

const QMatrix4x4& OpenGLTransform::transformMatrix() const
{
    if (m_dirty) {
        updateTransform();
    }
    return m_matrix;
}

void OpenGLTransform::setImageSize(const QSize& size)
{
    if (size == m_imageSize) {
        return;
    }
    m_imageSize = size;
    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    if (w == 0.0f || h == 0.0f) {
        // An empty image has no aspect; keep the square.
        m_aspectX = 1.0f;
        m_aspectY = 1.0f;
    } else {
        // The longer side keeps 1 and the shorter one shrinks: 200 x 100 gives aspectX 1 and
        // aspectY 0.5.
        m_aspectX = std::min(w / h, 1.0f);
        m_aspectY = std::min(h / w, 1.0f);
    }
    m_dirty = true;
}

void OpenGLTransform::setRotation(float degrees)
{
    if (degrees != m_rotation) {
        m_rotation = degrees;
        m_dirty = true;
    }
}

void OpenGLTransform::setHorizontalFlip(bool flip)
{
    if (flip != m_horizontalFlip) {
        m_horizontalFlip = flip;
        m_dirty = true;
    }
}

void OpenGLTransform::setVerticalFlip(bool flip)
{
    if (flip != m_verticalFlip) {
        m_verticalFlip = flip;
        m_dirty = true;
    }
}

void OpenGLTransform::setWidgetSize(const QSize& size)
{
    if (size != m_widgetSize) {
        m_widgetSize = size;
        m_dirty = true;
    }
}

void OpenGLTransform::setVirtualPos(const QPoint& pos)
{
    if (pos != m_virtualPos) {
        m_virtualPos = pos;
        m_dirty = true;
    }
}

void OpenGLTransform::setScale(float scale)
{
    if (scale != m_scale) {
        m_scale = scale;
        m_dirty = true;
    }
}

void OpenGLTransform::updateTransformHelper(QMatrix4x4& m) const
{
    // Aspect acts first, along the image's own axes, then the flips, then the rotation; another
    // order would distort a rotated image.
    m.rotate(m_rotation, 0.0f, 0.0f, 1.0f);
    m.scale(m_horizontalFlip ? -1.0f : 1.0f, m_verticalFlip ? -1.0f : 1.0f);
    m.scale(m_aspectX, m_aspectY);
}

QRectF OpenGLTransform::border() const
{
    QMatrix4x4 m;
    updateTransformHelper(m);
    // An unrotated 200 x 100 image gives 2 x 1, and a turn by 90 degrees gives 1 x 2.
    return m.mapRect(QRectF(-1.0, -1.0, 2.0, 2.0));
}

void OpenGLTransform::updateTransform() const
{
    const float s = m_scale;
    const float ww = static_cast<float>(m_widgetSize.width());
    const float wh = static_cast<float>(m_widgetSize.height());
    const QRectF b = border();
    const float vx2 = 2.0f * static_cast<float>(m_virtualPos.x());
    const float vy2 = 2.0f * static_cast<float>(m_virtualPos.y());
    // This offset puts the top left corner of the border at widget pixel m_virtualPos. With widget
    // width 400, scale 100, border width 2 and x 0, tx is (200 - 400) / 400 = -0.5; the image then
    // spans -1 to 0, which is 200 pixels.
    const double tx = (static_cast<double>(vx2) + b.width() * s - ww) / ww;
    const double ty = -(static_cast<double>(vy2) + b.height() * s - wh) / wh;

    QMatrix4x4 m;
    m.translate(static_cast<float>(tx), static_cast<float>(ty));
    m.scale(2.0f * s / ww, 2.0f * s / wh);
    updateTransformHelper(m);
    m_matrix = m;
    m_dirty = false;
}

WidgetToImageOpenGLTransform::WidgetToImageOpenGLTransform(QObject* parent) : OpenGLTransform(parent) {}

WidgetToImageOpenGLTransform::WidgetToImageOpenGLTransform(const QSize& imageSize, const QSize& widgetSize,
                                                           float scale, QObject* parent)
    : OpenGLTransform(imageSize, widgetSize, scale, parent)
{
    setWidgetSize(widgetSize);
}

void WidgetToImageOpenGLTransform::updateTransform() const
{
    // Undoes OpenGLTransform::updateTransform, so a change there needs its counterpart here. Read
    // from the bottom: pixel centre relative to the image corner, model units with y up, origin at
    // the centre, rotation, flips and aspect undone, then 0 to 1 and image pixels. For a 200 x 100
    // image at scale 100 and position 0, x 0 becomes 0.005, -0.995, 0.0025 and finally 0.5, the
    // middle of column 0.
    QMatrix4x4 m;
    m.scale(static_cast<float>(m_imageSize.width()), static_cast<float>(m_imageSize.height()));
    m.translate(0.5f, 0.5f);
    m.scale(0.5f / m_aspectX, 0.5f / m_aspectY);
    m.scale(m_horizontalFlip ? -1.0f : 1.0f, m_verticalFlip ? -1.0f : 1.0f);
    m.rotate(-m_rotation, 0.0f, 0.0f, 1.0f);
    const QRectF b = border();
    m.translate(static_cast<float>(-0.5 * b.width()), static_cast<float>(0.5 * b.height()));
    m.scale(1.0f / m_scale, -1.0f / m_scale);
    m.translate(0.5f - static_cast<float>(m_virtualPos.x()), 0.5f - static_cast<float>(m_virtualPos.y()));
    m_matrix = m;
    m_dirty = false;
}
