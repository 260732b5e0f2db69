// Every dialog, wizard step and plug-in tab of QLV2 at its own size on the
// simulated camera: each shown control lies inside its parent, the
// per-channel tables show all their rows and columns, and no text is cut.
// Every window of QLV2 on a laptop screen: it lies on the screen, as whole.
// And the failures that the user must hear of: each ends in a message box,
// with the log records the program writes for it.
#include "MainWindowTestSupport.h"
#include "../../display/tests/NetworkRowView.h"

#include "mainwindow/HelpWindow.h"
#include "mainwindow/Info.h"
#include "mainwindow/Options.h"
#include "mainwindow/PasswordDialog.h"

#include "device/ConfigData.h"
#include "device/DeviceManager.h"
#include "dialogs/ForceIpDialog.h"
#include "dialogs/cameraoptions.h"
#include "dialogs/producerList.h"
#include "dialogs/producerListData.h"
#include "display/CentralDisplay.h"
#include "display/ConfigureCentralDisplay.h"
#include "display/CustomSplitter.h"
#include "display/CustomTabWidget.h"
#include "plots/Plot.h"
#include "plots/PlotOptions.h"
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"
#include "views/ROIWindow.h"
#include "views/WaitDialog.h"
#include "tools/diagnostics/TestFunctions.h"
#include "tools/flatfield/FlatFieldDialog.h"
#include "tools/registers/RegisterGigE.h"
#include "tools/registers/RegisterType.h"
#include "tools/update/Update.h"
#include "views/ImageOptions.h"

#include "core/Log.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUdpSocket>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using namespace mwtest;

namespace {

// The camera of the plug-in configuration (a Tiravel and Ombrisk camera
// that every plug-in serves) and a plain second camera.
const char* const kPluginCamera = "41234-1";
const char* const kSecondCamera = "VS21001001";

std::string twoCameras()
{
    return std::string("{\"interfaces\":[{\"id\":\"IF0\",\"displayName\":\"Simulated interface\",\"devices\":[") +
        "{\"vendor\":\"Velmarinth\",\"model\":\"VLS-4K-Mono\",\"serial\":\"" + kPluginCamera + "\"}," +
        "{\"model\":\"VLS-Test\",\"sensorWidth\":256,\"serial\":\"" + kSecondCamera + "\"}]}]}";
}

// ---------------------------------------------------------------- fitting

bool within(const QWidget* ancestor, const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != ancestor; p = p->parentWidget()) {
        // The inner parts of compound controls and of scrolled views are
        // laid out by the control itself.
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QTabBar*>(p) || qobject_cast<const QScrollBar*>(p) ||
            (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QScrollArea*>(p))) {
            return false;
        }
    }
    return true;
}

QString describe(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + " \"" + w->objectName() + "\"";
}

// The width a button needs to show its text whole: a push button its text
// and icon inside the style's margins (the style's preferred least width of
// a push button cuts no text), any other button its minimum size.
int widthOfText(const QAbstractButton* button)
{
    if (qobject_cast<const QPushButton*>(button) == nullptr) {
        return button->minimumSizeHint().width();
    }
    int width = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    if (!button->icon().isNull()) {
        width += button->iconSize().width() + 4;
    }
    const QStyle* style = button->style();
    return width + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// The contrast of two colours: 1 for equal ones, 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whether the text of a table cell stands out from its background in the
// table's state, as the item delegate paints it.
bool readable(const QTableWidget* table, const QTableWidgetItem* item)
{
    const QPalette::ColorGroup group = table->isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QVariant foreground = item->data(Qt::ForegroundRole);
    const QVariant background = item->data(Qt::BackgroundRole);
    const QColor text = foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                        : table->palette().color(group, QPalette::Text);
    const QColor base = background.canConvert<QBrush>() ? background.value<QBrush>().color()
                                                        : table->palette().color(group, QPalette::Base);
    return contrast(text, base) >= 3.0;
}

// The shown counters of the panels' network rows that are out of view or
// out of order.
QStringList networkFieldsOutOfView(QWidget* window)
{
    QStringList problems;
    for (CentralDisplay* panel : window->findChildren<CentralDisplay*>()) {
        if (panel->networkInfosContainer->isVisible()) {
            problems += readouttest::networkFieldsOutOfView(*panel);
        }
    }
    return problems;
}

// What does not fit in `window` as it is shown now.
QStringList misfits(QWidget* window)
{
    // Widgets shown or hidden since the last layout pass (a plot's channels
    // follow its data) are placed before anything is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QStringList problems;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || !within(window, w)) {
            continue;
        }
        QWidget* parent = w->parentWidget();
        auto* scroll = parent != nullptr ? qobject_cast<QScrollArea*>(parent->parentWidget()) : nullptr;
        const bool scrolledContent = scroll != nullptr && scroll->widget() == w;
        // A tab widget's style sets its corner widgets on its frame's edge.
        auto* tabs = qobject_cast<QTabWidget*>(parent);
        const bool corner = tabs != nullptr &&
            (tabs->cornerWidget(Qt::TopLeftCorner) == w || tabs->cornerWidget(Qt::TopRightCorner) == w);
        // The program puts nothing beside the menus; what appears there
        // belongs to a maximised sub-window and does nothing.
        if (auto* bar = qobject_cast<QMenuBar*>(parent);
            bar != nullptr && (bar->cornerWidget(Qt::TopLeftCorner) == w || bar->cornerWidget(Qt::TopRightCorner) == w)) {
            problems << describe(w) + " sits in the menu bar";
        }
        if (!scrolledContent && !corner && qobject_cast<QAbstractScrollArea*>(parent) == nullptr &&
            !parent->rect().contains(w->geometry())) {
            problems << describe(w) + " lies outside " + describe(parent);
        }
        // A scroll area that never scrolls in a direction must show its
        // content whole in that direction.
        if (auto* area = qobject_cast<QScrollArea*>(w); area != nullptr && area->widget() != nullptr) {
            const QSize content = area->widget()->size();
            const QSize shown = area->viewport()->size();
            if ((area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && content.height() > shown.height()) ||
                (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && content.width() > shown.width())) {
                problems << describe(w) + " cuts its content";
            }
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty()) {
                const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                                   : label->minimumSizeHint().width() > label->width();
                if (cut) {
                    problems << describe(w) + " cuts its text \"" + label->text() + "\"";
                }
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty() && widthOfText(button) > button->width()) {
                problems << describe(w) + " cuts its text \"" + button->text() + "\"";
            }
        }
        if ((qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) &&
            w->height() < w->minimumSizeHint().height()) {
            problems << describe(w) + " shows less than its height";
        }
        if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && !combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            if (combo->fontMetrics().horizontalAdvance(combo->currentText()) > field.width()) {
                problems << describe(w) + " cuts its text \"" + combo->currentText() + "\"";
            }
        }
        if (auto* table = qobject_cast<QTableWidget*>(w); table != nullptr && table->objectName().startsWith("tb_")) {
            int width = 0;
            int height = 0;
            for (int c = 0; c < table->columnCount(); ++c) {
                width += table->columnWidth(c);
            }
            for (int r = 0; r < table->rowCount(); ++r) {
                height += table->rowHeight(r);
            }
            if (table->horizontalScrollBar()->isVisible() || table->verticalScrollBar()->isVisible() ||
                width > table->viewport()->width() || height > table->viewport()->height()) {
                problems << describe(w) + " hides rows or columns";
            }
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    if (const QTableWidgetItem* item = table->item(r, c);
                        item != nullptr && !item->text().isEmpty() && !readable(table, item)) {
                        problems << describe(w) + " shows its text \"" + item->text() + "\" faintly";
                    }
                    QWidget* cell = table->cellWidget(r, c);
                    if (cell != nullptr && (cell->height() < cell->minimumSizeHint().height() ||
                                            cell->width() < cell->minimumSizeHint().width())) {
                        problems << describe(w) + QString(" shows its cell %1,%2 cut").arg(r).arg(c);
                    }
                }
            }
        }
    }
    // A plot draws its texts into its picture, which its view shows: the
    // y-axis label runs along the axis rectangle, centred, and the legend
    // sits in that rectangle.
    for (Plot* plot : window->findChildren<Plot*>()) {
        if (!plot->isVisibleTo(window) || plot->getDefaultImage().isNull()) {
            continue;
        }
        const QCustomPlot* view = plot->getPlotView();
        const QRect area = view->axisRect()->rect();
        const int label = QFontMetrics(view->yAxis->labelFont()).horizontalAdvance(view->yAxis->label());
        if (area.center().y() - label / 2 < 0 || area.center().y() + label / 2 > view->height()) {
            problems << describe(plot) + " cuts its y-axis label \"" + view->yAxis->label() + "\"";
        }
        if (view->legend->visible() && !area.contains(view->legend->outerRect())) {
            problems << describe(plot) + " cuts its legend";
        }
    }
    return problems;
}

// A window of the program: how it is made (shown by the check, deleted
// after it), the size of its form (empty: as the maker sizes it), what it
// shows once it is ready to be looked at, and what else must hold of it.
struct WindowRow {
    QString name;
    std::function<QWidget*()> make;
    QSize size;
    std::function<bool(QWidget*)> ready = {};
    std::function<void(QWidget*)> check = {};
};

// The step column of a flat-field wizard scrolls over all its steps, after
// "..." is pressed on the shown wizard: its content is as tall as the
// stacked steps, down to `pb_done`, the scroll bar's range and position
// match what is shown, the first step is on the screen at the start of the
// range and `pb_done` at its end.
void stepColumnScrollsToDone(QWidget* screen)
{
    auto* wizard = qobject_cast<FlatFieldDialog*>(screen);
    ASSERT_NE(wizard, nullptr);
    for (int i = 0; i < 2; ++i) {
        wizard->pb_options->click();
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(wizard->gb_extrapolation->isHidden());
    QScrollArea* column = wizard->scrollArea;
    QWidget* content = wizard->scrollAreaWidgetContents;
    QScrollBar* bar = column->verticalScrollBar();
    const QRect area = WindowFit::areaFor(wizard);
    EXPECT_GE(content->height(), wizard->pb_done->geometry().bottom() + 1);
    const struct {
        int value;
        QWidget* shown;
    } ends[] = {{bar->minimum(), wizard->gb_generateImage}, {bar->maximum(), wizard->pb_done}};
    for (const auto& end : ends) {
        bar->setValue(end.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->maximum(), std::max(0, content->height() - column->viewport()->height()));
        EXPECT_EQ(-content->y(), bar->value());
        const QRect inView(end.shown->mapTo(column->viewport(), QPoint()), end.shown->size());
        const QRect onScreen(end.shown->mapToGlobal(QPoint()), end.shown->size());
        EXPECT_TRUE(column->viewport()->rect().contains(inView)) << describe(end.shown).toStdString();
        EXPECT_TRUE(area.contains(onScreen)) << describe(end.shown).toStdString() << " at " << onScreen.y();
    }
    bar->setValue(bar->minimum());
}

// Shows `screen` and waits until it is what `ready` (when given) looks for;
// false when it never is. Screens refresh once shown.
bool showReady(QWidget* screen, const std::function<bool(QWidget*)>& ready)
{
    screen->show();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    if (ready) {
        if (!waitFor([&] { return ready(screen); })) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

// Runs `check` (when given) on the shown `screen`, then hides it and
// deletes it when `owned`.
void done(QWidget* screen, bool owned, const std::function<void(QWidget*)>& check)
{
    if (check) {
        check(screen);
    }
    screen->hide();
    if (owned) {
        delete screen;
    }
    QCoreApplication::processEvents();
}

// The tab widget page of plug-in form `name`.
QWidget* pluginTab(QLVMainWindow& window, const QString& name)
{
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
        if (w->inherits("BasePluginWidget")) {
            return w;
        }
    }
    return nullptr;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QLVMainWindow>();
        window->show();
        ASSERT_TRUE(openThroughDiscovery(*window, kPluginCamera));
        ASSERT_TRUE(waitFor([&] { return pluginTab(*window, "Gain") != nullptr; }));
    }
    void TearDown() override { window.reset(); }

    QLV::IDevice* device() const { return window->deviceManager().getCurrentDevice(); }
    CameraQt* camera() const { return dynamic_cast<CameraQt*>(device()); }
    // The dialogs and wizards of the program, at the sizes of their forms.
    std::vector<WindowRow> dialogs();

    Rig rig{twoCameras()};
    std::unique_ptr<QLVMainWindow> window;
};

std::vector<WindowRow> Screens::dialogs()
{
    QLVMainWindow* w = window.get();
    const auto config = w->getConfigDataPtr();
    const QStringList streams = QStringList() << QStringLiteral("stream");
    auto flatField = [=](int mode, std::function<void(FlatFieldDialog*)> step) {
        return [=]() -> QWidget* {
            auto* dialog = new FlatFieldDialog(streams, w, mode, camera(), config);
            step(dialog);
            return dialog;
        };
    };
    return {
        {"Discovery", [w] { return new DiscoveryDlg(w); }, {538, 531},
         [](QWidget* dialog) {
             // The discovery that the dialog starts has ended.
             auto* label = dialog->findChild<QLabel*>("discoveryLabel");
             return label != nullptr && label->text().contains("complete");
         }},
        {"Force IP",
         [w]() -> QWidget* {
             unsigned char ip[4] = {192, 168, 1, 20};
             unsigned char mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
             return new ForceIP(ip, mac, w);
         },
         {750, 500}},
        {"Producer List",
         [w] { return new ProducerListDialog(std::make_shared<ProducerListData>(ProducerListData::create()), w); },
         {503, 348}},
        {"Select Device", [=] { return new QLV::SelectActiveDevice(w->deviceManager().getDevicesMap(), 1, w); },
         {400, 300}},
        {"Options with the camera page",
         [=] {
             auto* options = new Options(config, w);
             options->addCameraOptionsTab(device());
             return options;
         },
         {655, 522}},
        {"About", [w] { return new Info(w); }, {360, 360}},
        {"Password", [w] { return new PasswordDialog(w); }, {344, 92}},
        {"Configure display",
         [w] { return new ConfigureCentralDisplay({"stream"}, {"All Channel", "Red"}, w); },
         {353, 199}},
        {"Image options", [] { return new QLV::ImageOptions(); }, {400, 300}},
        {"Update",
         [=] {
             auto* update = new Update(w);
             update->setCameraNr(device()->nativeHandle());
             update->setLocalDeviceNr(device()->getLocalDevice()->nativeHandle());
             update->setUpdateDownloadComboBoxes();
             return update;
         },
         {516, 658}},
        {"Register editor", [w] { return new RegisterGigE(w); }, {900, 600}},
        {"Register", [w] { return new RegisterType(w); }, {280, 501}},
        {"Test functions", [w] { return new TestFunctions(w); }, {447, 340}},
        {"Flat field DSNU, generate", flatField(1, [](FlatFieldDialog*) {}), {1692, 1461}},
        {"Flat field DSNU, load image", flatField(1, [](FlatFieldDialog* d) { d->showGUIElements4LoadImage(true); }),
         {1692, 1461}},
        {"Flat field PRNU, generate", flatField(2, [](FlatFieldDialog*) {}), {1692, 1461}},
        {"Flat field PRNU, load image", flatField(2, [](FlatFieldDialog* d) { d->showGUIElements4LoadImage(true); }),
         {1692, 1461}},
        {"Flat field PRNU, extrapolation", flatField(2, [](FlatFieldDialog* d) { d->pb_options->click(); }),
         {1692, 1461}, {}, stepColumnScrollsToDone},
    };
}

TEST_F(Screens, EveryScreenFitsAtItsSize)
{
    QLVMainWindow* w = window.get();
    struct Row {
        QString name;
        std::function<QWidget*()> make; // shown by the check; deleted after it unless it is a plug-in tab
        QSize size; // empty: as the maker sized it
        bool owned = true;
        // What the screen shows once it is ready to be looked at.
        std::function<bool(QWidget*)> ready = {};
        // Whether the screen must keep its size: what it holds never makes
        // it grow.
        bool keepsSize = false;
        // What else must hold of the screen as it is shown.
        std::function<void(QWidget*)> check = {};
    };
    // A plug-in tab leaves the window for its first row and is looked at
    // again by later rows, after `step` has brought it into another state.
    auto detached = std::make_shared<QMap<QString, QWidget*>>();
    auto tab = [w, detached](const char* name, std::function<void(QWidget*)> step = {}) {
        return [w, name, detached, step]() -> QWidget* {
            QWidget* page = detached->value(name);
            if (page == nullptr) {
                page = pluginTab(*w, name);
                if (page != nullptr) {
                    page->setParent(nullptr);
                    detached->insert(name, page);
                }
            }
            if (page != nullptr && step) {
                step(page);
            }
            return page;
        };
    };
    auto click = [](const char* button) {
        return [button](QWidget* page) {
            if (auto* b = page->findChild<QAbstractButton*>(button)) {
                b->click();
            }
        };
    };
    // Two viewer panels one above the other, each wide enough for its image
    // row but not for its network row on one line, and "+" pressed on each:
    // the network row goes on in a second line.
    auto splitViewers = [w]() -> QWidget* {
        w->resize(1920, 1080);
        CustomTabWidget* tabs = w->centralSplitter()->getViewTabWidgets().value(0);
        if (tabs == nullptr) {
            return nullptr;
        }
        whenModal([](QWidget* dialog) {
            if (auto* create = dialog->findChild<QPushButton*>("pb_create")) {
                create->click();
            }
        });
        tabs->addTabButton()->click();
        tabs->verticalSplitButton()->click();
        QCoreApplication::processEvents();
        const auto panels = w->getAllCentralDisplays();
        if (panels.size() != 2 || w->centralSplitter()->getViewTabWidgets().size() != 2) {
            return nullptr;
        }
        CentralDisplay* panel = panels.front();
        const int imageRow = panel->imageInfosContainer->minimumSizeHint().width();
        const int networkRow = panel->networkInfosContainer->sizeHint().width();
        if (imageRow + 20 >= networkRow) {
            return nullptr;
        }
        w->resize(w->width() - panel->width() + (imageRow + networkRow) / 2, 1080);
        QCoreApplication::processEvents();
        for (CentralDisplay* p : panels) {
            if (p->scrollArea->horizontalScrollBar()->isVisible()) {
                return nullptr;
            }
            p->pushButton_3->click();
        }
        return w;
    };
    // The first panel of the shown window shows a histogram and then its
    // image again.
    auto viewTypeChanged = [w]() -> QWidget* {
        const auto panels = w->getAllCentralDisplays();
        if (panels.empty()) {
            return nullptr;
        }
        w->show();
        QCoreApplication::processEvents();
        panels.front()->cb_viewType->setCurrentText("Histogram");
        QCoreApplication::processEvents();
        panels.front()->cb_viewType->setCurrentText("All Channel");
        return w;
    };
    // `count` viewer panels one above the other, their network rows folded
    // in as a new panel has them.
    auto stackedViewers = [w](int count) {
        return [w, count]() -> QWidget* {
            w->show();
            for (CentralDisplay* panel : w->getAllCentralDisplays()) {
                if (panel->networkInfosContainer->isVisible()) {
                    panel->pushButton_3->click();
                }
            }
            for (int step = 0; step < count && w->centralSplitter()->getViewTabWidgets().size() < count; ++step) {
                CustomTabWidget* last = w->centralSplitter()->getViewTabWidgets().last();
                whenModal([](QWidget* dialog) {
                    if (auto* create = dialog->findChild<QPushButton*>("pb_create")) {
                        create->click();
                    }
                });
                last->addTabButton()->click();
                last->verticalSplitButton()->click();
                QCoreApplication::processEvents();
            }
            return w->centralSplitter()->getViewTabWidgets().size() == count ? w : nullptr;
        };
    };
    // The first three of the stacked panels show a histogram and the two
    // line plots of a grey ramp.
    auto plotsOfStackedPanels = [w]() -> QWidget* {
        const auto panels = w->getAllCentralDisplays();
        if (panels.size() < 3) {
            return nullptr;
        }
        QImage ramp(256, 64, QImage::Format_Grayscale8);
        for (int y = 0; y < ramp.height(); ++y) {
            for (int x = 0; x < ramp.width(); ++x) {
                ramp.scanLine(y)[x] = static_cast<uchar>(x);
            }
        }
        const char* const types[] = {"Histogram", "Horizontal Line Plot", "Vertical Line Plot"};
        for (int i = 0; i < 3; ++i) {
            panels[static_cast<size_t>(i)]->cb_viewType->setCurrentText(types[i]);
            QCoreApplication::processEvents();
            auto* plot = qobject_cast<Plot*>(panels[static_cast<size_t>(i)]->getViewerWidget());
            if (plot == nullptr) {
                return nullptr;
            }
            plot->onNewImageData(ramp, true);
        }
        return w;
    };
    // Every plot of the window has drawn its picture at the size of its view.
    auto plotsDrawn = [](QWidget* window) {
        for (Plot* plot : window->findChildren<Plot*>()) {
            if (plot->isVisibleTo(window) && (plot->getDefaultImage().isNull() ||
                                              plot->getPlotView()->height() != plot->getGLImgView()->height())) {
                return false;
            }
        }
        return true;
    };
    std::vector<Row> rows{
        {"Viewer panels one above the other, network rows shown", splitViewers, {}, false, {}, false,
         [](QWidget* window) {
             const QStringList problems = networkFieldsOutOfView(window);
             EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
         }},
        {"Viewer panel after a change of its view type", viewTypeChanged, {}, false},
        {"Three viewer panels one above the other in a window 900 high", stackedViewers(3), {1920, 900}, false, {},
         true},
        {"Four viewer panels one above the other on a screen 1080 high", stackedViewers(4), {1920, 1080}, false, {},
         true},
        {"Plots in stacked viewer panels", plotsOfStackedPanels, {1920, 1080}, false, plotsDrawn},
    };
    for (const WindowRow& dialog : dialogs()) {
        rows.push_back({dialog.name, dialog.make, dialog.size, true, dialog.ready, false, dialog.check});
    }
    const std::vector<Row> tabs{
        {"Image Format", tab("ImageFormat"), {640, 720}, false},
        {"Exposure", tab("Exposure"), {633, 268}, false},
        {"Scan Environment", tab("ScanEnviromentUI"), {428, 267}, false},
        {"Frame Trigger", tab("FrameTriggerWidget"), {680, 760}, false},
        {"Line Trigger", tab("LineTriggerWidget"), {685, 918}, false},
        {"Sensitivity", tab("Sensitivity"), {384, 212}, false},
        {"Gain", tab("Gain"), {819, 902}, false},
        {"Gain, automatic panel", tab("Gain", click("rb_automaticGain")), {819, 902}, false},
        {"Intensity", tab("IntensityUI"), {608, 731}, false},
        {"Color", tab("Color"), {754, 489}, false},
        {"Master/Slave", tab("MasterSlave"), {497, 519}, false},
        {"Flash controller", tab("FlashController"), {814, 776}, false},
        {"Test Pattern Generator", tab("TestPatternGenerator"), {495, 421}, false},
        {"Infoblock", tab("Infoblock"), {387, 192}, false},
        {"User Set Control", tab("UserSetControl"), {606, 696}, false},
    };
    rows.insert(rows.end(), tabs.begin(), tabs.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QWidget* screen = row.make();
        ASSERT_NE(screen, nullptr);
        if (row.size.isValid()) {
            screen->resize(row.size);
        }
        // The exposure tab's channel page is looked at too.
        ASSERT_TRUE(showReady(screen, row.ready));
        if (auto* stack = screen->findChild<QStackedWidget*>("stackedWidget");
            stack != nullptr && screen->objectName() == "Exposure") {
            for (int page = 0; page < stack->count(); ++page) {
                stack->setCurrentIndex(page);
                QCoreApplication::processEvents();
                const QStringList problems = misfits(screen);
                EXPECT_TRUE(problems.isEmpty()) << "page " << page << ":\n" << problems.join('\n').toStdString();
            }
        } else {
            const QStringList problems = misfits(screen);
            EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        }
        if (row.keepsSize) {
            EXPECT_EQ(screen->width(), row.size.width());
            EXPECT_EQ(screen->height(), row.size.height());
        }
        done(screen, row.owned, row.check);
    }
}

// ---------------------------------------------------------------- laptop screen

// The free area of a common laptop screen.
const QRect kLaptop(0, 0, 1366, 768);

TEST_F(Screens, EveryWindowFitsALaptopScreen)
{
    ScreenArea laptop(kLaptop);
    QLVMainWindow* w = window.get();
    struct Row {
        QString name;
        std::function<QWidget*()> make; // shown by the check; deleted after it when owned
        bool owned = true;
        std::function<bool(QWidget*)> ready = {};
        std::function<void(QWidget*)> check = {};
    };
    // A plot of the window's first viewer panel, with a picture.
    auto plot = [w]() -> Plot* {
        const auto panels = w->getAllCentralDisplays();
        if (panels.empty()) {
            return nullptr;
        }
        panels.front()->cb_viewType->setCurrentText("Horizontal Line Plot");
        QCoreApplication::processEvents();
        auto* p = qobject_cast<Plot*>(panels.front()->getViewerWidget());
        if (p != nullptr) {
            QImage ramp(256, 64, QImage::Format_Grayscale8);
            ramp.fill(128);
            p->onNewImageData(ramp, true);
        }
        return p;
    };
    std::vector<Row> rows{
        // The window as it opens, at the form's size, and with the default
        // geometry that it saved on its first start on a larger screen.
        {"Main window", [w]() -> QWidget* {
             w->hide();
             return w;
         },
         false},
        {"Main window after Default View", [w]() -> QWidget* {
             w->show();
             w->findChild<QAction*>("actionReset_Window_View")->trigger();
             return w;
         },
         false},
        // Every counter of the network row in view, before the first
        // statistics (all groups shown) and with the packet counters that
        // the simulated producer does not report taken away.
        {"Main window after Default View, network row shown", [w]() -> QWidget* {
             w->show();
             w->findChild<QAction*>("actionReset_Window_View")->trigger();
             for (CentralDisplay* panel : w->getAllCentralDisplays()) {
                 if (!panel->networkInfosContainer->isVisible()) {
                     panel->pushButton_3->click();
                 }
             }
             return w;
         },
         false, {},
         [w](QWidget* window) {
             QStringList problems = networkFieldsOutOfView(window);
             for (CentralDisplay* panel : w->getAllCentralDisplays()) {
                 const auto none = static_cast<uint64_t>(-1);
                 panel->onNewAcquisitionStats({0, none, 5, none, none});
             }
             QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
             QCoreApplication::processEvents();
             problems += networkFieldsOutOfView(window);
             EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
             EXPECT_FALSE(w->getAllCentralDisplays().empty());
         }},
        {"Help", [] { return new help(); }},
        {"Waiting for the camera", [w] { return new WaitDialog(w); }},
        {"Plot options", [plot]() -> QWidget* {
             Plot* p = plot();
             return p != nullptr ? p->getPlotOptions() : nullptr;
         },
         false},
        {"Region of interest of a plot", [plot]() -> QWidget* {
             Plot* p = plot();
             return p != nullptr ? p->getROIWindow()->getImageViewScrolled() : nullptr;
         },
         false},
    };
    for (const WindowRow& dialog : dialogs()) {
        rows.push_back({dialog.name, dialog.make, true, dialog.ready, dialog.check});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QWidget* screen = row.make();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isWindow());
        ASSERT_TRUE(showReady(screen, row.ready));
        const QRect frame = screen->frameGeometry();
        EXPECT_TRUE(kLaptop.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                             << frame.height();
        const QStringList problems = misfits(screen);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        done(screen, row.owned, row.check);
    }
    w->show();
}

// ---------------------------------------------------------------- silent paths

class LogRecords : public spdlog::sinks::base_sink<std::mutex> {
public:
    static std::shared_ptr<LogRecords> install()
    {
        static std::shared_ptr<LogRecords> sink = [] {
            auto s = std::make_shared<LogRecords>();
            if (auto logger = KYR::Logger::processLogger()) {
                logger->sinks().push_back(s);
            }
            return s;
        }();
        return sink;
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(m_records);
        QStringList taken = m_list;
        m_list.clear();
        return taken;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        // The program's own error records; the SDK's (named KYR::) report
        // its side of a failure.
        const char* function = msg.source.funcname != nullptr ? msg.source.funcname : "";
        if (msg.level < spdlog::level::err || std::strstr(function, "KYR::") != nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_records);
        m_list << QString::fromUtf8(msg.payload.data(), static_cast<int>(msg.payload.size()));
    }
    void flush_() override {}

private:
    std::mutex m_records;
    QStringList m_list;
};

QStringList criticalMessages;
void recordCritical(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg) {
        criticalMessages << text;
    }
}

// A TIFF of grey plus alpha: two samples of 8 bits per pixel.
bool writeGreyAlphaTiff(const QString& path)
{
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (tiff == nullptr) {
        return false;
    }
    const uint32_t width = 8;
    const uint32_t height = 2;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<unsigned char> line(width * 2, 200);
    bool ok = true;
    for (uint32_t y = 0; y < height; ++y) {
        ok = ok && TIFFWriteScanline(tiff, line.data(), y, 0) >= 0;
    }
    TIFFClose(tiff);
    return ok;
}

// A host whose Force-IP commands go to a port on loopback.
struct LoopbackForceIpHost : ForceIpHost {
    explicit LoopbackForceIpHost(quint16 port) : port(port) {}
    QList<adapterInfo> ethernetAdapters() const override { return {}; }
    ForceIpTarget commandTarget() const override
    {
        ForceIpTarget target;
        target.bindAddress = QHostAddress(QHostAddress::LocalHost);
        target.bindPort = 0;
        target.destination = QHostAddress(QHostAddress::LocalHost);
        target.destinationPort = port;
        return target;
    }
    quint16 port;
};

// The warning entry of the discovery tree for `producer`; null without one.
QTreeWidgetItem* warningEntry(DiscoveryDlg& discovery, const QString& producer)
{
    for (int top = 0; top < discovery.discoveryWidget->topLevelItemCount(); ++top) {
        QTreeWidgetItem* item = discovery.discoveryWidget->topLevelItem(top);
        if (item->data(DiscoveryDlg::ColName, Qt::UserRole).toString() == producer &&
            discovery.discoveryWidget->itemWidget(item, DiscoveryDlg::ColDescription) != nullptr) {
            return item;
        }
    }
    return nullptr;
}

QString entryMessage(DiscoveryDlg& discovery, QTreeWidgetItem* entry)
{
    auto* label = discovery.discoveryWidget->itemWidget(entry, DiscoveryDlg::ColDescription)->findChild<QLabel*>();
    return label != nullptr ? label->text() : QString();
}

// Brings a plug-in tab to the front of the tab widgets that hold it.
void bringForward(QWidget* page)
{
    for (QWidget* w = page; w != nullptr; w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs != nullptr) {
            tabs->setCurrentWidget(w);
        }
    }
}

TEST_F(Screens, NoFailureStaysSilent)
{
    auto log = LogRecords::install();
    QTemporaryDir dir;
    const QString undecodable = dir.filePath("broken.png");
    {
        QFile file(undecodable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no image");
    }
    const QString greyAlpha = dir.filePath("greyalpha.tif");
    ASSERT_TRUE(writeGreyAlphaTiff(greyAlpha));
    const QString description = dir.filePath("camera.xml");
    const QString textTiff = dir.filePath("x.tif");
    {
        QFile file(textTiff);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is text, not a TIFF image\n");
    }
    // Producer files that are none: a text file, selected, and an empty one
    // that the selection leaves out.
    const QString producers = dir.filePath("producers");
    ASSERT_TRUE(QDir().mkpath(producers));
    const QString textProducer = producers + "/text.cti";
    const QString unselectedProducer = producers + "/unselected.cti";
    {
        QFile text(textProducer);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("this is text, not a GenTL producer library\n").repeated(4));
        QFile empty(unselectedProducer);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    const QString sensitivityReminder =
        QStringLiteral("Sensor Sensitivity modified. Please redo gain settings, PRNU, DSNU correction.");
    // Opening the camera (in SetUp) modified no sensitivity.
    ASSERT_FALSE(messageLog(*window).contains(sensitivityReminder));
    ASSERT_TRUE(openThroughDiscovery(*window, kSecondCamera));
    ASSERT_EQ(window->deviceManager().getDevicesMap().size(), 2u);
    const unsigned long pluginCameraId = window->deviceManager().getDevicesMap().begin()->first;

    QAction* saveXml = window->findChild<QAction*>("actionSave_Remote_Device_XML");
    QAction* loadImage = window->findChild<QAction*>("actionLoad_Image");
    ASSERT_NE(saveXml, nullptr);
    ASSERT_NE(loadImage, nullptr);
    // The device tools ask for the device first when two are open: "Select
    // Camera" as the dialog comes up, then `path` in the file dialog.
    auto keepCurrentDevice = [](const QString& path = QString()) {
        whenModal([path](QWidget* modal) {
            if (auto* select = modal->findChild<QPushButton*>("pb_SelectCamera")) {
                select->click();
            }
            if (!path.isEmpty()) {
                chooseFile(path);
            }
        });
    };
    auto options = std::make_shared<std::unique_ptr<CameraOptions>>();
    auto update = std::make_shared<std::unique_ptr<Update>>();

    struct Row {
        QString name;
        std::function<void()> act;
        QString box;         // part of the last message box's "title|text"; empty: no box at all
        QStringList records; // the error records written, in order
        int boxesAhead = 0;  // boxes the path shows before that one (questions the user answers)
    };
    const std::vector<Row> rows{
        {"Select Camera accepted unchanged keeps the current device",
         [&] {
             keepCurrentDevice();
             EXPECT_TRUE(window->deviceManager().selectActiveDevice());
         },
         "", {}},
        {"saving the device description",
         [&] {
             keepCurrentDevice(description);
             saveXml->trigger();
             QFile file(description);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             EXPECT_TRUE(file.readAll().contains("<RegisterDescription"));
         },
         "Save Camera XML File|The device description file was saved to", {}},
        {"saving the device description where it cannot be written",
         [&] {
             keepCurrentDevice(dir.filePath("missing/folder/camera.xml"));
             saveXml->trigger();
         },
         "Save Camera XML File|The device description file could not be saved to", {}},
        {"an image file that cannot be decoded",
         [&] {
             chooseFile(undecodable);
             loadImage->trigger();
         },
         "Load and Display Image|The image file cannot be shown:\n" + QDir::toNativeSeparators(undecodable) +
             "\n\nUnsupported image format",
         {"Created image container is empty."}},
        {"a TIFF file of grey and alpha",
         [&] {
             chooseFile(greyAlpha);
             loadImage->trigger();
         },
         "two samples per pixel (grey and alpha)", {"Cannot read tif file", "Created image container is empty."}},
        {"a camera option that is not a number",
         [&] {
             *options = std::make_unique<CameraOptions>(device(), window->getConfigDataPtr());
             (*options)->sc_image_timeoutEdit->setText("5 s");
             (*options)->setChannelButton->click();
         },
         "Channel Parameters|Not applied, the text is not a whole number:\nWait for image timeout [ms]", {}},
        {"an update without a file",
         [&] {
             *update = std::make_unique<Update>(window.get());
             (*update)->setCameraNr(device()->nativeHandle());
             (*update)->setLocalDeviceNr(device()->getLocalDevice()->nativeHandle());
             (*update)->setUpdateDownloadComboBoxes();
             auto* combo = (*update)->findChild<QComboBox*>("updateComboBox");
             combo->setCurrentIndex(combo->findText("UserSet1"));
             (*update)->findChild<QLineEdit*>("updateFileLineEdit")->clear();
             (*update)->findChild<QPushButton*>("startUpdatePushButton")->click();
             QTest::qWait(300);
             EXPECT_EQ((*update)->findChild<QProgressBar*>("progressBar")->value(), 0);
             EXPECT_FALSE((*update)->findChild<QPushButton*>("stopUpdatePushButton")->isEnabled());
         },
         "Warning|The file to send does not exist.", {}},
        {"Load from Disk of a text file named .tif in the DSNU wizard",
         [&] {
             FlatFieldDialog wizard(QStringList{"stream"}, window.get(), KYR::DSNU, camera(),
                                    window->getConfigDataPtr());
             wizard.show();
             wizard.pb_loadDiskImage->click(); // "Make sure that the image ...": Yes
             chooseFile(textTiff);
             wizard.pb_openImage->click();
             EXPECT_TRUE(wizard.getReferenceImage().isNull());
             EXPECT_TRUE(wizard.le_openImagePath->text().isEmpty());
             EXPECT_FALSE(wizard.pb_sendData2Camera->isEnabled());
             EXPECT_FALSE(wizard.pb_storeDataOnDisk->isEnabled());
         },
         "Load from Disk|The image file cannot be used as the reference image:\n" + textTiff +
             "\n\nThe file cannot be read as a TIFF file: ",
         {}, 1},
        {"producer files that discovery cannot use",
         [&] {
             DiscoveryDlg* discovery = window->discoveryDialog();
             ASSERT_NE(discovery, nullptr);
             const std::shared_ptr<ProducerListData> data = discovery->producerData();
             ASSERT_NE(data, nullptr);
             ASSERT_FALSE(data->selectedList.empty());
             data->addSearchPath(producers.toStdString());
             data->addProducerToAvailableList(textProducer.toStdString());
             data->addProducerToSelectedList(textProducer.toStdString());
             data->addProducerToAvailableList(unselectedProducer.toStdString());
             discovery->discoverCamera();
             ASSERT_TRUE(waitFor([&] { return discovery->discoveryButton->isEnabled(); }));
             QTreeWidgetItem* failed = warningEntry(*discovery, textProducer);
             ASSERT_NE(failed, nullptr);
             EXPECT_EQ(failed->text(DiscoveryDlg::ColName), "GenTL Producer not loaded");
             EXPECT_TRUE(entryMessage(*discovery, failed)
                             .startsWith(textProducer + "\nFailed to load CTI file; not an ELF file"))
                 << entryMessage(*discovery, failed).toStdString();
             QTreeWidgetItem* left = warningEntry(*discovery, unselectedProducer);
             ASSERT_NE(left, nullptr);
             EXPECT_EQ(left->text(DiscoveryDlg::ColName), "GenTL Producer not selected");
             EXPECT_TRUE(entryMessage(*discovery, left).startsWith(unselectedProducer + "\n"));

             data->removeProducerFromAvailableList(textProducer.toStdString());
             data->removeProducerFromAvailableList(unselectedProducer.toStdString());
             data->removeSearchPath(producers.toStdString());
             discovery->discoverCamera();
             ASSERT_TRUE(waitFor([&] { return discovery->discoveryButton->isEnabled(); }));
             EXPECT_EQ(warningEntry(*discovery, textProducer), nullptr);
             EXPECT_EQ(warningEntry(*discovery, unselectedProducer), nullptr);
         },
         "", {}},
        {"Force IP that no camera acknowledges",
         [&] {
             QUdpSocket silentCamera;
             ASSERT_TRUE(silentCamera.bind(QHostAddress(QHostAddress::LocalHost), 0));
             unsigned char ip[4] = {169, 254, 100, 133};
             unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
             ForceIP forceIp(ip, mac, window.get(), std::make_shared<LoopbackForceIpHost>(silentCamera.localPort()));
             forceIp.show();
             forceIp.setButton->click();
             EXPECT_TRUE(waitFor([&] { return !forceIp.isVisible(); }, 10000));
             EXPECT_TRUE(silentCamera.hasPendingDatagrams());
         },
         "Camera IP not confirmed|The Force-IP command was sent, but no camera confirmed it", {}},
        {"Open for a camera that is open already",
         [&] {
             DiscoveryDlg* discovery = window->discoveryDialog();
             ASSERT_NE(discovery, nullptr);
             discovery->show();
             QTreeWidgetItem* open = nullptr;
             ASSERT_TRUE(waitFor([&] {
                 if (!discovery->discoveryButton->isEnabled()) {
                     return false;
                 }
                 for (QTreeWidgetItem* item : discovery->discoveryWidget->findItems(
                          QString(), Qt::MatchContains | Qt::MatchRecursive, DiscoveryDlg::ColName)) {
                     const auto record = item->data(DiscoveryDlg::ColName, Qt::UserRole).value<KYR::kyrDeviceInfo>();
                     if (item->parent() != nullptr && QString::fromUtf8(record.serialNumber) == kPluginCamera) {
                         open = item;
                     }
                 }
                 return open != nullptr;
             }));
             EXPECT_EQ(open->data(DiscoveryDlg::ColName, Qt::UserRole).value<KYR::kyrDeviceInfo>().accessStatus, 5);
             discovery->discoveryWidget->setCurrentItem(open);
             EXPECT_FALSE(discovery->openButton->isEnabled());
             discovery->hide();
         },
         "", {}},
        {"a sensitivity the user changes",
         [&] {
             QWidget* tab = pluginTab(*window, "Sensitivity");
             ASSERT_NE(tab, nullptr);
             auto* table = tab->findChild<QTableWidget*>("tb_sensorSensitivity");
             ASSERT_NE(table, nullptr);
             auto* combo = qobject_cast<QComboBox*>(table->cellWidget(1, 0));
             ASSERT_NE(combo, nullptr);
             ASSERT_GE(combo->count(), 2);
             EXPECT_EQ(messageLog(*window).count(sensitivityReminder), 0);
             bringForward(tab);
             QApplication::setActiveWindow(window.get());
             combo->setFocus();
             ASSERT_TRUE(waitFor([&] { return combo->hasFocus(); }, 5000));
             const int before = combo->currentIndex();
             combo->setCurrentIndex(before == 0 ? 1 : 0);
             EXPECT_GT(messageLog(*window).count(sensitivityReminder), 0);
             combo->setCurrentIndex(before);
             combo->clearFocus();
         },
         "", {}},
    };

    const QtMessageHandler previous = qInstallMessageHandler(recordCritical);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        window->deviceManager().setCurrentDevice(pluginCameraId);
        criticalMessages.clear();
        log->take();
        QStringList boxes;
        {
            BoxCloser closer;
            row.act();
            QTest::qWait(100);
            boxes = closer.texts;
        }
        if (row.box.isEmpty()) {
            EXPECT_EQ(boxes, QStringList());
        } else {
            ASSERT_EQ(boxes.size(), 1 + row.boxesAhead) << boxes.join(" / ").toStdString();
            EXPECT_TRUE(boxes.last().contains(row.box)) << boxes.last().toStdString();
        }
        const QStringList records = log->take();
        EXPECT_EQ(records, row.records) << records.join(" / ").toStdString();
        EXPECT_EQ(criticalMessages, QStringList());
        EXPECT_EQ(window->deviceManager().getCurrentDeviceId(), pluginCameraId);
    }
    qInstallMessageHandler(previous);
}

// ---------------------------------------------------------------- default layout

// The images of the window's viewer panels, top to bottom.
std::vector<GLImageView*> panelImages(QLVMainWindow& window)
{
    std::vector<GLImageView*> views;
    for (CentralDisplay* panel : window.getAllCentralDisplays()) {
        views.push_back(panel->getViewerWidget()->getGLImgView());
    }
    std::sort(views.begin(), views.end(), [](GLImageView* a, GLImageView* b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    return views;
}

TEST(DefaultLayout, TheViewerAreaHasTheLargerShareOfTheWindowAndASavedLayoutWins)
{
    Rig rig{twoCameras()};
    QFile::remove(ConfigData::getConfigurationRootPath() + "/windowDispState.ini");
    const int userDockHeight = 400;
    {
        // First start: the form's size, no saved layout.
        QLVMainWindow window;
        window.show();
        ASSERT_EQ(window.size(), QSize(1400, 900));
        ASSERT_TRUE(openThroughDiscovery(window, kPluginCamera));
        ASSERT_TRUE(waitFor([&] { return pluginTab(window, "Gain") != nullptr; }));
        QTest::qWait(50);
        auto* dock = window.findChild<QDockWidget*>("dwGrabbing");
        ASSERT_NE(dock, nullptr);
        ASSERT_TRUE(dock->isVisible());
        QWidget* viewers = window.centralSplitter();
        EXPECT_GT(viewers->height(), dock->height());
        ASSERT_EQ(panelImages(window).size(), 1u);
        EXPECT_GE(panelImages(window).front()->height(), window.height() / 3);

        // Two panels one above the other are not squeezed to their least
        // height while the dock could give some.
        CustomTabWidget* tabs = window.centralSplitter()->getViewTabWidgets().value(0);
        ASSERT_NE(tabs, nullptr);
        whenModal([](QWidget* dialog) {
            if (auto* create = dialog->findChild<QPushButton*>("pb_create")) {
                create->click();
            }
        });
        tabs->addTabButton()->click();
        tabs->verticalSplitButton()->click();
        QTest::qWait(50);
        ASSERT_EQ(window.centralSplitter()->getViewTabWidgets().size(), 2);
        EXPECT_EQ(window.height(), 900);
        EXPECT_GT(viewers->height(), viewers->minimumSizeHint().height());
        EXPECT_GT(viewers->height(), dock->height());
        window.close();
    }
    {
        // The user makes the dock taller; closing keeps that layout.
        QLVMainWindow window;
        window.show();
        ASSERT_TRUE(openThroughDiscovery(window, kPluginCamera));
        ASSERT_TRUE(waitFor([&] { return pluginTab(window, "Gain") != nullptr; }));
        auto* dock = window.findChild<QDockWidget*>("dwGrabbing");
        window.resizeDocks({dock}, {userDockHeight}, Qt::Vertical);
        QTest::qWait(50);
        ASSERT_EQ(dock->height(), userDockHeight);
        window.close();
    }
    {
        QLVMainWindow window;
        window.show();
        ASSERT_TRUE(openThroughDiscovery(window, kPluginCamera));
        ASSERT_TRUE(waitFor([&] { return pluginTab(window, "Gain") != nullptr; }));
        QTest::qWait(50);
        auto* dock = window.findChild<QDockWidget*>("dwGrabbing");
        EXPECT_EQ(dock->height(), userDockHeight);

        // "Default View" gives the viewer area its share again.
        window.findChild<QAction*>("actionReset_Window_View")->trigger();
        QTest::qWait(50);
        EXPECT_GT(window.centralSplitter()->height(), dock->height());
        EXPECT_LT(dock->height(), userDockHeight);
        window.close();
    }
}

} // namespace
