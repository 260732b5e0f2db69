// The speech balloon of an info icon: a frameless tool-tip window with a
// pointed outline, placed below or above the annotated widget so that it
// stays inside the active window, with its arrow at the widget's middle.
#pragma once

#include "ui_BalloonWidget.h"

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class BalloonWidget : public QWidget, public Ui::BalloonWidget {
    Q_OBJECT

public:
    // anchorPos and anchorSize: the annotated widget's global top-left corner
    // and size. Without an active window the balloon is neither placed nor
    // shown.
    BalloonWidget(const QPoint& anchorPos, const QSize& anchorSize, const QString& text, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_pixmap;
};
