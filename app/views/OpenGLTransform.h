// Matrices of the OpenGL image view. The image is drawn as the model square
// [-1, 1] x [-1, 1]; OpenGLTransform places that square in the widget (the
// model-view-projection matrix of the vertex shader) and
// WidgetToImageOpenGLTransform maps a widget pixel back to an image pixel.
// Both rebuild their matrix lazily, after a setter has changed a value.
#pragma once

#include <QMatrix4x4>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

class AbstractOpenGLTransform : public QObject {
public:
    explicit AbstractOpenGLTransform(QObject* parent = nullptr) : QObject(parent) {}
    ~AbstractOpenGLTransform() override = 0;

    virtual const QMatrix4x4& transformMatrix() const = 0;
};

class OpenGLTransform : public AbstractOpenGLTransform {
public:
    explicit OpenGLTransform(QObject* parent = nullptr);
    OpenGLTransform(const QSize& imageSize, const QSize& widgetSize, float scale, QObject* parent = nullptr);
    ~OpenGLTransform() override;

    const QMatrix4x4& transformMatrix() const override;

    void setImageSize(const QSize& size);
    void setRotation(float degrees);
    void setHorizontalFlip(bool flip);
    void setVerticalFlip(bool flip);
    void setWidgetSize(const QSize& size);
    void setVirtualPos(const QPoint& pos);
    void setScale(float scale);

    const QSize& imageSize() const { return m_imageSize; }
    const QSize& widgetSize() const { return m_widgetSize; }
    const QPoint& virtualPos() const { return m_virtualPos; }
    float scale() const { return m_scale; }
    float aspectX() const { return m_aspectX; }
    float aspectY() const { return m_aspectY; }
    bool isDirty() const { return m_dirty; }

    // The image's extent in model units: the bounding rectangle of the model
    // square after rotation, flips and aspect.
    QRectF border() const;

protected:
    virtual void updateTransform() const;
    // Appends rotation, flips and aspect to `m`.
    void updateTransformHelper(QMatrix4x4& m) const;

    mutable bool m_dirty = true;
    mutable QMatrix4x4 m_matrix;
    QSize m_imageSize{1, 1};
    float m_aspectX = 1.0f;
    float m_aspectY = 1.0f;
    float m_rotation = 0.0f;
    bool m_horizontalFlip = false;
    bool m_verticalFlip = false;
    QSize m_widgetSize{1, 1};
    QPoint m_virtualPos{0, 0};
    float m_scale = 1.0f;
};

class WidgetToImageOpenGLTransform : public OpenGLTransform {
public:
    explicit WidgetToImageOpenGLTransform(QObject* parent = nullptr);
    WidgetToImageOpenGLTransform(const QSize& imageSize, const QSize& widgetSize, float scale,
                                 QObject* parent = nullptr);

protected:
    void updateTransform() const override;
};
