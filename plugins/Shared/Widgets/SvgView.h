// SVG pictures of the plug-in tabs.
#pragma once

#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QString>

class QGraphicsEffect;
class QGraphicsSvgItem;
class QLabel;

// A view that shows one SVG drawing scaled to a width; a disabled view shows
// it in grey.
class SvgView : public QGraphicsView {
    Q_OBJECT

public:
    explicit SvgView(QWidget* parent = nullptr);

    // Shows the drawing of `fileName` scaled to `width` pixels (aspect kept).
    // An unreadable file leaves the view as it was and gives false.
    bool openFile(const QString& fileName, int width);
    void clearView();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QGraphicsSvgItem* m_svgItem = nullptr;
    QImage m_image;
};

// `source` rendered through `effect`, grown by `extent` pixels on each side.
// The effect belongs to the render and is deleted with it.
QPixmap applyEffectToPixmap(const QPixmap& source, QGraphicsEffect* effect, int extent);

// Puts the two drawings side by side on white into `label`, scaled to `width`.
void showSvg(const QString& leftFile, const QString& rightFile, int width, QLabel* label);
