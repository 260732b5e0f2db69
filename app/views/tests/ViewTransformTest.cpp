// Zoom arithmetic and the two matrices of the image view.
#include "views/OpenGLTransform.h"
#include "views/Viewrect.h"

#include "ViewTestSupport.h"

#include <QSignalSpy>
#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the arithmetic that places an image in a widget, at two levels. The OpenGLTransform tests
// feed image size, widget size, scale and pan into the matrices and follow single points through
// them, this helper giving the image position of a widget pixel. The Viewrect tests cover the
// state behind those inputs: scale limits, the size of the zoomed image and the zoom percentage.
// Throughout, the border is the image's rectangle in model units with the longer side 2 long, and
// the zoomed size in pixels is border size times scale.
QPointF widgetToImage(const WidgetToImageOpenGLTransform& t, double x, double y)
{
    const QVector4D v = t.transformMatrix() * QVector4D(static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f);
    return QPointF(v.x(), v.y());
}

struct Setting {
    QSize image;
    QSize widget;
    float scale;
    QPoint virtualPos;
};

// Gives both kinds of transform identical input, so that their matrices can be compared. The
// vertical flip puts the first image row at the top of the widget.
void apply(OpenGLTransform& t, const Setting& s)
{
    t.setVerticalFlip(true);
    t.setImageSize(s.image);
    t.setWidgetSize(s.widget);
    t.setScale(s.scale);
    t.setVirtualPos(s.virtualPos);
}

} // namespace

TEST(OpenGLTransform, AspectAndBorderFollowTheLongerSide)
{
    OpenGLTransform tall;
    tall.setImageSize(QSize(2048, 20000));
    // The longer side gets 1 and the other its share of it: 2048 / 20000 = 0.1024. The border runs
    // from minus to plus the aspect, so its width is 0.2048.
    EXPECT_FLOAT_EQ(tall.aspectX(), 0.1024f);
    EXPECT_FLOAT_EQ(tall.aspectY(), 1.0f);
    const QRectF b = tall.border();
    EXPECT_NEAR(b.x(), -0.1024, 1e-6);
    EXPECT_NEAR(b.y(), -1.0, 1e-6);
    EXPECT_NEAR(b.width(), 0.2048, 1e-6);
    EXPECT_NEAR(b.height(), 2.0, 1e-6);

    OpenGLTransform wide;
    wide.setImageSize(QSize(4000, 1000));
    EXPECT_FLOAT_EQ(wide.aspectX(), 1.0f);
    EXPECT_FLOAT_EQ(wide.aspectY(), 0.25f);

    // An empty image keeps the square instead of dividing by zero.
    OpenGLTransform empty;
    empty.setImageSize(QSize(0, 0));
    EXPECT_FLOAT_EQ(empty.aspectX(), 1.0f);
    EXPECT_FLOAT_EQ(empty.aspectY(), 1.0f);
}

TEST(OpenGLTransform, WidgetPixelCentresMapToImagePixels)
{
    WidgetToImageOpenGLTransform t;
    // Scale 100 spreads the border of 2 over 200 widget pixels, two for each image pixel. The
    // matrix takes a pixel index and answers for its centre: index 0 is 0.5 / 2 = 0.25 and index
    // 199 is 199.5 / 2 = 99.75.
    apply(t, {QSize(100, 100), QSize(200, 200), 100.0f, QPoint(0, 0)});
    const QPointF first = widgetToImage(t, 0, 0);
    const QPointF last = widgetToImage(t, 199, 199);
    EXPECT_NEAR(first.x(), 0.25, 1e-4);
    EXPECT_NEAR(first.y(), 0.25, 1e-4);
    EXPECT_NEAR(last.x(), 99.75, 1e-3);
    EXPECT_NEAR(last.y(), 99.75, 1e-3);
}

// The model-view-projection matrix puts an image point where the
// widget-to-image matrix finds it again, for any zoom and pan.
TEST(OpenGLTransform, BothMatricesAgree)
{
    // In the second setting the image is 640 x 160 at scale 320, and the pan of 160 centres it in
    // 480 rows. Some probe points then lie outside the image, which is fine because the mapping
    // stays linear there.
    const Setting settings[] = {
        {QSize(100, 100), QSize(200, 200), 100.0f, QPoint(0, 0)},
        {QSize(4000, 1000), QSize(640, 480), 320.0f, QPoint(0, 160)},
        {QSize(2048, 20000), QSize(300, 900), 2000.0f, QPoint(-50, -700)},
        {QSize(7, 3), QSize(101, 55), 13.5f, QPoint(12, -4)},
    };
    for (const Setting& s : settings) {
        OpenGLTransform mvp;
        WidgetToImageOpenGLTransform w2i;
        apply(mvp, s);
        apply(w2i, s);
        for (const QPoint widget : {QPoint(3, 5), QPoint(50, 40), QPoint(s.widget.width() - 1, s.widget.height() - 1)}) {
            const QPointF image = widgetToImage(w2i, widget.x(), widget.y());
            // Model point of the image point: texture t = 0 (first row) is
            // model y = -1; the vertical flip shows it at the top.
            const float mx = static_cast<float>(2.0 * image.x() / s.image.width() - 1.0);
            const float my = static_cast<float>(2.0 * image.y() / s.image.height() - 1.0);
            const QVector4D ndc = mvp.transformMatrix() * QVector4D(mx, my, 0.0f, 1.0f);
            const double px = (ndc.x() + 1.0) / 2.0 * s.widget.width();
            // Widget rows count downwards while normalised device y points up, hence 1 - y.
            const double py = (1.0 - ndc.y()) / 2.0 * s.widget.height();
            // The result is half a pixel further on because the widget-to-image matrix started
            // from the pixel's centre, not its corner.
            EXPECT_NEAR(px, widget.x() + 0.5, 1e-2) << s.image.width() << "x" << s.image.height();
            EXPECT_NEAR(py, widget.y() + 0.5, 1e-2) << s.image.width() << "x" << s.image.height();
        }
    }
}

TEST(OpenGLTransform, UnchangedValuesLeaveTheMatrixClean)
{
    OpenGLTransform t;
    apply(t, {QSize(100, 50), QSize(200, 100), 2.0f, QPoint(1, 2)});
    // Called for its side effect: computing the matrix clears the dirty flag.
    t.transformMatrix();
    ASSERT_FALSE(t.isDirty());
    apply(t, {QSize(100, 50), QSize(200, 100), 2.0f, QPoint(1, 2)});
    // apply() touches neither rotation nor horizontal flip, so these calls also establish that 0
    // and false are the initial values.
    t.setRotation(0.0f);
    t.setHorizontalFlip(false);
    EXPECT_FALSE(t.isDirty());
    t.setScale(2.5f);
    EXPECT_TRUE(t.isDirty());
}

TEST(Viewrect, ScaleIsClampedToTheBorder)
{
    ViewTest::app();
    Viewrect square;
    square.setScale(0.1f);
    // The lower limit leaves the shorter border side one pixel long: the initial border is 2 wide,
    // so 1 / 2 = 0.5. The upper limit is 2 to the power of 30.
    EXPECT_FLOAT_EQ(square.scale(), 0.5f);
    square.setScale(1e12f);
    EXPECT_FLOAT_EQ(square.scale(), 1073741824.0f);

    Viewrect tall;
    tall.setBorder(QRectF(-0.1024, -1.0, 0.2048, 2.0));
    tall.setScale(1.0f);
    // Here the width of 0.2048 decides: 1 / 0.2048 = 4.8828. The height is then 9.77 pixels, cut
    // to 9.
    EXPECT_NEAR(tall.scale(), 4.8828, 1e-3);
    EXPECT_EQ(tall.virtualSize(), QSize(1, 9));
}

TEST(Viewrect, WheelZoomStopsAtOneThousandPercent)
{
    ViewTest::app();
    Viewrect r;
    r.setBorder(QRectF(-0.1024, -1.0, 0.2048, 2.0));
    r.setSrcImgSize(QSize(2048, 20000));
    QSignalSpy zoom(&r, &Viewrect::zoomValueChanged);
    r.setScale(95000.0f);
    ASSERT_FALSE(zoom.isEmpty());
    // The percentage compares zoomed rows with source rows: 95000 * 2 = 190000 rows for 20000 is
    // 950 %.
    EXPECT_NEAR(zoom.takeLast().at(0).toFloat(), 950.0f, 0.01f);

    // One wheel notch of 120 multiplies the scale by about 1.0513. The first takes 950 to 998.7;
    // the second would reach about 1050 and is cut to 1000, after which a further notch changes
    // nothing.
    const double notch = std::exp(120.0 / 2400.0);
    r.zoom(notch);
    EXPECT_NEAR(zoom.takeLast().at(0).toFloat(), 998.7f, 0.05f);
    r.zoom(notch);
    EXPECT_NEAR(zoom.takeLast().at(0).toFloat(), 1000.0f, 0.01f);
    const float top = r.scale();
    r.zoom(notch);
    EXPECT_FLOAT_EQ(r.scale(), top);
    // Zooming out is never limited.
    r.zoom(1.0 / notch);
    EXPECT_LT(r.scale(), top);
}

TEST(Viewrect, ZoomPercentOnlyWithBothHeights)
{
    ViewTest::app();
    Viewrect r;
    QSignalSpy zoom(&r, &Viewrect::zoomValueChanged);
    // The zoomed height is known but there are no source rows to compare it with, so no percentage
    // is sent. Setting the source size below supplies the missing half.
    r.setScale(100.0f); // no source image yet
    r.setVirtualPos(QPoint(3, 4));
    EXPECT_EQ(zoom.count(), 0);
    r.setSrcImgSize(QSize(100, 200));
    ASSERT_EQ(zoom.count(), 1);
    EXPECT_FLOAT_EQ(zoom.takeFirst().at(0).toFloat(), 100.0f); // 200 of 200 rows

    // Zooming without a source image is not limited (and not stopped).
    Viewrect noImage;
    noImage.setScale(10.0f);
    noImage.zoom(2.0);
    EXPECT_FLOAT_EQ(noImage.scale(), 20.0f);
}

TEST(Viewrect, FuzzyEqualBorderChangesNothing)
{
    ViewTest::app();
    Viewrect r;
    r.setScale(100.0f);
    const QSize before = r.virtualSize();
    QSignalSpy border(&r, &Viewrect::borderChanged);
    QSignalSpy size(&r, &Viewrect::virtualSizeChanged);
    // The differences of 1e-14 are rounding noise. Taking them for a change would emit both
    // signals although the zoomed size stays the same.
    r.setBorder(QRectF(-1.0 + 1e-14, -1.0, 2.0, 2.0 - 1e-14));
    EXPECT_EQ(border.count(), 0);
    EXPECT_EQ(size.count(), 0);
    EXPECT_EQ(r.virtualSize(), before);
    r.setBorder(QRectF(-1.0, -0.5, 2.0, 1.0));
    EXPECT_EQ(border.count(), 1);
    EXPECT_EQ(r.virtualSize(), QSize(200, 100));
}

TEST(Viewrect, FitsTheBorderOrTheImage)
{
    ViewTest::app();
    Viewrect r;
    r.setBorder(QRectF(-1.0, -0.25, 2.0, 0.5)); // a 4000 x 1000 image
    r.setSrcImgSize(QSize(4000, 1000));
    // The width allows a scale of 800 / 2 = 400 and the height 600 / 0.5 = 1200. The smaller one
    // wins, so the whole image stays visible.
    r.fitToBorder(QSize(800, 600));
    EXPECT_FLOAT_EQ(r.scale(), 400.0f);
    EXPECT_EQ(r.virtualSize(), QSize(800, 200));
    QSignalSpy zoom(&r, &Viewrect::zoomValueChanged);
    // One widget pixel for each image pixel: scale 2000 turns the border of 2 x 0.5 into 4000 x
    // 1000.
    r.fitToImageSize();
    EXPECT_EQ(r.virtualSize(), QSize(4000, 1000));
    ASSERT_FALSE(zoom.isEmpty());
    EXPECT_FLOAT_EQ(zoom.takeLast().at(0).toFloat(), 100.0f);
}
