// The small widgets and helpers of the plug-in tabs: the device error box,
// info icons and their balloons, availability-driven visibility, SVG views
// and pictures.
#include "BalloonWidget.h"
#include "FeatureManager.h"
#include "InfoIcon.h"
#include "PluginTestCamera.h"
#include "SvgView.h"
#include "TestApplication.h"
#include "Utils.h"

#include "core/Log.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Holds a camera, a manager over its features and a top-level form with a vertical layout. Widgets
// put into the layout become children of the form and are deleted with it, so tests create them
// with new and leave them.
class WidgetsTest : public testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        manager = std::make_unique<FeatureManager>(camera->features());
        form = std::make_unique<QWidget>();
        layout = new QVBoxLayout(form.get());
    }
    // Removes the form and its widgets while the manager and the camera still exist.
    void TearDown() override { form.reset(); }

    // Balloons are placed against the active window, and activation arrives through events, hence
    // the wait. Tests that need visible widgets call this after filling the layout.
    void showForm(const QRect& geometry = QRect(0, 0, 400, 300))
    {
        form->setGeometry(geometry);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    static QString data(const char* name) { return QString::fromStdString(PluginTestCamera::frameworkDataFile(name)); }

    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FeatureManager> manager;
    std::unique_ptr<QWidget> form;
    // Owned by form; dangling once TearDown has run.
    QVBoxLayout* layout = nullptr;
};

// Title and text of the next modal message box, which it then closes.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
};
// Has to be called before the code that opens the box, since a modal box blocks its caller. The
// timer then fires inside the box's own event loop. It holds seen by reference, so seen must live
// until the timer has run.
void closeNextMessageBox(BoxSeen& seen)
{
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is open: seen.shown stays false, which is how a test proves that nothing
        // appeared.
        if (box == nullptr) {
            return;
        }
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        // Ends the box's event loop, so the blocked call under test returns and the test goes on.
        box->accept();
    });
}

} // namespace

TEST_F(WidgetsTest, DeviceErrorBoxShowsTheCurrentEntryAndTheCode)
{
    struct Case {
        const char* entry;
        QString text;
    };
    const Case cases[] = {
        // No tooltip: no empty first line.
        {"Overheat", "Overheat\nError code from the device: 0x0000002a"},
        {"LineRate", "Lower the line rate.\nLine rate too high\nError code from the device: 0x0000002a"},
    };
    // 42 is 0x2a, which the box shows padded to eight digits as 0x0000002a.
    ASSERT_EQ(camera->feature("DeviceErrorCode")->SetValue(42L), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(camera->feature("DeviceErrorMessage")->SetValue(std::string(c.entry)), 0);
        BoxSeen seen;
        closeNextMessageBox(seen);
        Utils::displayDeviceErrorMessage(*manager, "Image Format");
        EXPECT_TRUE(seen.shown) << c.entry;
        EXPECT_EQ(seen.title, "QLV Image Format");
        EXPECT_EQ(seen.text, c.text);
    }

    // A failed read leaves before anything is shown.
    FeatureManager empty({});
    BoxSeen seen;
    closeNextMessageBox(seen);
    EXPECT_THROW(Utils::displayDeviceErrorMessage(empty, "x"), KYR::NotFoundException);
    // The call threw before any event loop ran, so the timer is still pending. It is made to fire
    // here, while seen exists; left alone it would write to a dead variable later.
    QApplication::processEvents();
    EXPECT_FALSE(seen.shown);
}

TEST_F(WidgetsTest, InfoIconsTakeTheWidgetsPlace)
{
    layout->addWidget(new QLabel("label"));
    auto* edit = new QLineEdit();
    layout->addWidget(edit);
    auto* row = new QHBoxLayout();
    auto* nested = new QSpinBox();
    row->addWidget(nested);
    layout->addLayout(row);

    // An empty help text gives no icon, and the layout must stay as it was.
    EXPECT_EQ(Utils::addInfoIconToWidget(edit, ""), nullptr);
    EXPECT_EQ(layout->itemAt(1)->widget(), edit);

    InfoIcon* icon = Utils::addInfoIconToWidget(edit, "help");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->objectName(), "InfoIcon");
    EXPECT_EQ(icon->infoText(), "help");
    // The slot that held edit now holds a new container, with edit at index 0 and the icon at 1.
    // Code that looks up a widget by its layout position finds the container after this call.
    QWidget* container = layout->itemAt(1)->widget();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(edit->parentWidget(), container);
    EXPECT_EQ(icon->parentWidget(), container);
    EXPECT_EQ(container->layout()->indexOf(edit), 0);
    EXPECT_EQ(container->layout()->indexOf(icon), 1);

    // A widget in a layout inside the layout keeps its place there.
    InfoIcon* nestedIcon = Utils::addInfoIconToWidget(nested, "nested");
    ASSERT_NE(nestedIcon, nullptr);
    EXPECT_EQ(row->itemAt(0)->widget(), nested->parentWidget());

    // A widget outside any layout still gets an icon.
    QWidget loose;
    InfoIcon* looseIcon = Utils::addInfoIconToWidget(&loose, "loose");
    ASSERT_NE(looseIcon, nullptr);
    // With no layout slot to replace, the icon becomes a child of the widget itself and is deleted
    // with it.
    EXPECT_EQ(looseIcon->parentWidget(), &loose);

    Utils::hideInfoIcon(icon);
    // isHidden() and not isVisible(): the form was never shown, so isVisible() would be false for
    // both states.
    EXPECT_TRUE(icon->isHidden());
    Utils::showInfoIcon(icon);
    EXPECT_FALSE(icon->isHidden());
    // Null must be accepted, because addInfoIconToWidget returns null for an empty text and
    // callers may pass that on.
    Utils::showInfoIcon(nullptr);
}

TEST_F(WidgetsTest, ControlsComeAndGoWithTheirFeature)
{
    auto* box = new QSpinBox();
    auto* label = new QLabel("unit");
    layout->addWidget(box);
    layout->addWidget(label);
    // The form has to be on screen, since the hiding helper leaves widgets alone that are not
    // visible.
    showForm();

    // In the test camera's description this switch decides whether OptionalInt is available: 0
    // takes it away, 1 brings it back.
    ASSERT_EQ(camera->feature("AvailableSwitch")->SetValue(0L), 0);
    Utils::updateWidgetVisibility(manager.get(), "OptionalInt", box, {label});
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(label->isHidden());
    // Hidden controls give up their space, so the layout closes the gap.
    EXPECT_FALSE(label->sizePolicy().retainSizeWhenHidden());
    ASSERT_EQ(camera->feature("AvailableSwitch")->SetValue(1L), 0);
    Utils::updateWidgetVisibility(manager.get(), "OptionalInt", box, {label});
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(label->isVisible());

    // A widget that is not visible (here: its parent is hidden) is left alone.
    QWidget hiddenParent;
    // Its parent is never shown, so it is not visible, yet nobody has hidden it. isHidden()
    // therefore turns true only if the helper calls hide() on it.
    auto* inside = new QSpinBox(&hiddenParent);
    ASSERT_EQ(camera->feature("AvailableSwitch")->SetValue(0L), 0);
    Utils::setInvisibleIfFeatureNotAvailable(manager.get(), "OptionalInt", inside, {});
    EXPECT_FALSE(inside->isHidden());

    // Features the camera does not have.
    Utils::setInvisibleIfFeatureNotExisting(manager.get(), "Missing", box, {label});
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(label->isHidden());
    EXPECT_THROW(Utils::setVisibleIfFeatureAvailable(manager.get(), "Missing", box, {}), KYR::NotFoundException);
}

TEST_F(WidgetsTest, BalloonsStayInsideTheActiveWindow)
{
    showForm();
    // Room below and to the right: below the widget, arrow left, tip at the
    // widget's middle.
    BalloonWidget below(QPoint(50, 50), QSize(100, 20), "Help text", nullptr);
    EXPECT_TRUE(below.isVisible());
    // The widget's middle is at x = 50 + 100 / 2 = 100 and the arrow's tip sits 21 pixels from the
    // balloon's left edge, so the balloon starts at 79. Its top touches the widget's lower edge at
    // 50 + 20 = 70.
    EXPECT_EQ(below.pos(), QPoint(50 + 50 - 21, 70));
    EXPECT_EQ(below.lbl_message->text(), "Help text");
    // The side with the arrow gets a margin of 11 instead of 3, here the top; in the last case it
    // is the bottom.
    EXPECT_EQ(below.contentsMargins(), QMargins(4, 11, 4, 3));

    // Near the right edge: arrow right, kept inside the window.
    BalloonWidget right(QPoint(380, 50), QSize(20, 20), "A longer help text", nullptr);
    // For a form at x = 0 with a width of 400, right() is 399, so a balloon of width w starts at
    // 397 - w at most. The width depends on the font, hence a bound and no fixed number.
    EXPECT_LE(right.x(), form->geometry().right() - right.width() - 2);
    EXPECT_EQ(right.y(), 70);

    // Near the bottom: above the widget.
    BalloonWidget above(QPoint(50, 290), QSize(100, 20), "Help text", nullptr);
    // Below the widget the balloon would start at 290 + 20 = 310, outside the 300 pixels of the
    // form. It goes above, with its lower edge at the widget's top.
    EXPECT_EQ(above.y(), 290 - above.height());
    EXPECT_EQ(above.contentsMargins(), QMargins(4, 3, 4, 11));
}

TEST_F(WidgetsTest, InfoIconOpensABalloonWhileTheMouseIsOverIt)
{
    auto* edit = new QLineEdit();
    layout->addWidget(edit);
    InfoIcon* icon = Utils::addInfoIconToWidget(edit, "help");
    ASSERT_NE(icon, nullptr);
    TooltipHoverStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_TRUE(icon->testAttribute(Qt::WA_Hover));

    // Without an active window the picture changes but no balloon shows.
    const QImage rest = icon->pixmap(Qt::ReturnByValue).toImage();
    // Enter and Leave are sent straight to the icon, so the test does not depend on where the real
    // mouse is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(icon, &enter);
    EXPECT_NE(icon->pixmap(Qt::ReturnByValue).toImage(), rest);
    // The balloon object is made even without an active window; it just stays invisible. Leave
    // drops it in either case.
    ASSERT_NE(icon->balloon(), nullptr);
    EXPECT_FALSE(icon->balloon()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(icon, &leave);
    EXPECT_EQ(icon->balloon(), nullptr);
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).toImage(), rest);

    // The same events again, now with an active window, must give a visible balloon.
    showForm();
    QApplication::sendEvent(icon, &enter);
    ASSERT_NE(icon->balloon(), nullptr);
    EXPECT_TRUE(icon->balloon()->isVisible());
    EXPECT_EQ(icon->balloon()->lbl_message->text(), "help");
    QApplication::sendEvent(icon, &leave);
    EXPECT_EQ(icon->balloon(), nullptr);
}

TEST_F(WidgetsTest, SvgViewShowsOneDrawingScaledToAWidth)
{
    SvgView view;
    view.resize(400, 300);
    ASSERT_TRUE(view.openFile(data("redbox.svg"), 300));
    ASSERT_EQ(view.scene()->items().size(), 1);
    QGraphicsItem* item = view.scene()->items().first();
    // Mapping to the viewport includes the view's scaling, so this is the width in pixels. The
    // mapping rounds to whole pixels, hence the tolerance of 2.
    EXPECT_NEAR(view.mapFromScene(item->sceneBoundingRect()).boundingRect().width(), 300, 2);
    EXPECT_NEAR(view.mapFromScene(item->sceneBoundingRect()).boundingRect().height(), 150, 2);

    EXPECT_FALSE(view.openFile(data("broken.svg"), 300));
    EXPECT_FALSE(view.openFile(data("absent.svg"), 300));
    // A file that is broken or absent leaves the earlier drawing in place.
    EXPECT_EQ(view.scene()->items().size(), 1);

    // Disabled, the same drawing in grey.
    view.show();
    const QImage coloured = view.viewport()->grab().toImage();
    view.setEnabled(false);
    const QImage grey = view.viewport()->grab().toImage();
    // anyColour guards the test itself: had the first picture been blank or grey already, allGrey
    // would prove nothing.
    bool anyColour = false;
    bool allGrey = true;
    // Looks at every seventh pixel in both directions, which is enough for large areas and keeps
    // the loop short.
    for (int y = 0; y < grey.height(); y += 7) {
        for (int x = 0; x < grey.width(); x += 7) {
            const QColor a = coloured.pixelColor(x, y);
            const QColor b = grey.pixelColor(x, y);
            anyColour = anyColour || a.red() != a.blue();
            allGrey = allGrey && b.red() == b.green() && b.green() == b.blue();
        }
    }
    EXPECT_TRUE(anyColour);
    EXPECT_TRUE(allGrey);

    view.clearView();
    EXPECT_TRUE(view.scene()->items().isEmpty());
}

TEST_F(WidgetsTest, ShowSvgPutsTwoDrawingsSideBySide)
{
    QLabel label;
    showSvg(data("redbox.svg"), data("bluebox.svg"), 100, &label);
    ASSERT_FALSE(label.pixmap(Qt::ReturnByValue).isNull());
    // The red drawing is twice as wide as high, as the 300 by 150 above shows. Half of the width
    // 100 makes it 50 by 25, and two side by side give 100 by 25.
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(100, 25));
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    const QImage picture = label.pixmap(Qt::ReturnByValue).toImage();
    // One sample from each half, at x = 10 and x = 90, in the middle row of the 25, proves the
    // order of the drawings.
    EXPECT_GT(picture.pixelColor(10, 12).red(), 150);
    EXPECT_GT(picture.pixelColor(90, 12).blue(), 150);

    // Missing arguments go to the process log with the function's signature.
    auto logger = KYR::Logger::processLogger();
    ASSERT_NE(logger, nullptr);
    std::ostringstream text;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    // %! prints the function name passed along with the message and %v the message, so the text
    // does not depend on time or level.
    sink->set_pattern("%!|%v");
    logger->sinks().push_back(sink);
    // The key changes when a pixmap's content is replaced, so an equal key afterwards shows that
    // the label was left alone.
    const qint64 before = label.pixmap(Qt::ReturnByValue).cacheKey();
    showSvg(data("redbox.svg"), QString(), 100, &label);
    showSvg(data("redbox.svg"), data("bluebox.svg"), 100, nullptr);
    // The process logger outlives this test, but the sink writes to the local stream, so it has to
    // be removed before text goes out of scope.
    logger->sinks().pop_back();
    EXPECT_EQ(text.str(), "void showSvg(const QString&, const QString&, int, QLabel*)|Could not display svg image!\n"
                          "void showSvg(const QString&, const QString&, int, QLabel*)|Could not display svg image!\n");
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).cacheKey(), before);
}

TEST_F(WidgetsTest, EffectsRenderIntoAGrownPixmap)
{
    EXPECT_TRUE(applyEffectToPixmap(QPixmap(), nullptr, 5).isNull());
    QPixmap source(10, 10);
    source.fill(Qt::red);
    // Without an effect the margin is not added either: the size stays 10 by 10.
    EXPECT_EQ(applyEffectToPixmap(source, nullptr, 5).size(), QSize(10, 10));
    auto* blur = new QGraphicsBlurEffect();
    const QPixmap blurred = applyEffectToPixmap(source, blur, 5);
    // The margin of 5 goes on both sides: 10 + 2 * 5 = 20. The source then covers 5 to 14, so the
    // pixel at (10, 10) lies well inside it and stays clearly red after the blur.
    EXPECT_EQ(blurred.size(), QSize(20, 20));
    EXPECT_GT(blurred.toImage().pixelColor(10, 10).red(), 100);
}
