// The view layout: tab widget buttons and signals, splitting and combining,
// the placeholder page and moving tabs by dragging.
#include "display/CustomSplitter.h"
#include "display/CustomTabWidget.h"
#include "display/DraggableTabBar.h"

#include "../../views/tests/ViewTestSupport.h"

#include <QDataStream>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Carries out pending deleteLater() calls and then whatever they queued. processEvents() alone
// would leave such deletions to an outer event loop, which a test does not have.
void processDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The object name identifies the page when tabs share one text. The page has no parent yet: the
// tab widget takes ownership when it is added.
QWidget* page(const QString& name)
{
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

QStringList tabTexts(const QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) {
        texts << tabs->tabText(i);
    }
    return texts;
}

// Follows the pages themselves, so an order can be checked even when all tabs show the same text.
QStringList pageNames(const QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i) {
        names << tabs->widget(i)->objectName();
    }
    return names;
}

// Tabs whose pages carry the names; all tabs show `text` when it is given
// (equally wide tabs).
void addTabs(QTabWidget* tabs, const QStringList& names, const QString& text = QString())
{
    for (const QString& name : names) {
        tabs->addTab(page(name), text.isEmpty() ? name : text);
        // The split buttons follow this signal, so it is sent after every added tab. The cast
        // requires that the tab widget passed in really is a CustomTabWidget.
        emit static_cast<CustomTabWidget*>(tabs)->numTabChanged();
    }
}

struct Layout : ::testing::Test {
    void SetUp() override
    {
        ViewTest::app();
        // Each test starts with an empty splitter: no tab widget exists until one is created or
        // asked for.
        splitter = std::make_unique<CustomSplitter>(nullptr);
        splitter->resize(900, 500);
        splitter->show();
    }
    void TearDown() override
    {
        splitter.reset();
        // Deletions still waiting are finished here, so none of them runs in the middle of the
        // next test.
        processDeletes();
    }
    std::unique_ptr<CustomSplitter> splitter;
};

} // namespace

// Splitting moves a tab away, so it needs two. The buttons go off with one tab, on with two, off
// again with one, and at zero tabs they keep their last state.
TEST(TabWidget, SplitButtonsFollowTheTabCount)
{
    ViewTest::app();
    CustomTabWidget tabs(nullptr);
    EXPECT_EQ(tabs.buttonSide(), 26);
    EXPECT_EQ(tabs.horizontalSplitButton()->size(), QSize(26, 26));
    EXPECT_TRUE(tabs.horizontalSplitButton()->isEnabled());

    addTabs(&tabs, {"a"});
    EXPECT_FALSE(tabs.horizontalSplitButton()->isEnabled());
    EXPECT_FALSE(tabs.verticalSplitButton()->isEnabled());
    addTabs(&tabs, {"b"});
    EXPECT_TRUE(tabs.horizontalSplitButton()->isEnabled());
    EXPECT_TRUE(tabs.verticalSplitButton()->isEnabled());
    tabs.removeTab(1); // the toolkit's removal reports the count
    EXPECT_FALSE(tabs.horizontalSplitButton()->isEnabled());
    tabs.removeTab(0); // no tab: the buttons stay as they were
    EXPECT_FALSE(tabs.horizontalSplitButton()->isEnabled());
    // The drag distance applies to the whole application. The larger value keeps a slightly shaky
    // click from starting a drag.
    EXPECT_EQ(QApplication::startDragDistance(), 30);
}

TEST(TabWidget, ButtonsBecomeSignals)
{
    ViewTest::app();
    CustomTabWidget tabs(nullptr);
    // All signals write into one list, so the comparison checks their order as well as their
    // number.
    QStringList order;
    QObject::connect(&tabs, &CustomTabWidget::tabAddRequested, [&] { order << "add"; });
    QObject::connect(&tabs, &CustomTabWidget::newTabAdded, [&] { order << "added"; });
    QObject::connect(&tabs, &CustomTabWidget::newHorizontalSplitViewRequested, [&] { order << "h"; });
    QObject::connect(&tabs, &CustomTabWidget::newVerticalSplitViewRequested, [&] { order << "v"; });
    QObject::connect(&tabs, &CustomTabWidget::combineViewToParentRequested, [&] { order << "c"; });
    QObject::connect(&tabs, &CustomTabWidget::combineAllViewsRequested, [&] { order << "all"; });
    QObject::connect(&tabs, &CustomTabWidget::allTabsRemoved, [&] { order << "removed"; });
    tabs.addTabButton()->click();
    tabs.horizontalSplitButton()->click();
    tabs.verticalSplitButton()->click();
    tabs.combineViewButton()->click();
    tabs.combineAllViewsButton()->click();
    // The tab bar's signal is sent by hand to show that the tab widget passes it on as its own. A
    // click on the add button gives two entries, "add" and then "added".
    emit static_cast<DraggableTabBar*>(tabs.tabBar())->allTabsRemoved();
    EXPECT_EQ(order, QStringList({"add", "added", "h", "v", "c", "all", "removed"}));
    EXPECT_EQ(tabs.addTabButton()->toolTip(), "New tab");
    EXPECT_EQ(tabs.combineViewButton()->toolTip(), "Combine tabs to the immediate left tab-widget");
}

TEST(TabWidget, VisibilityAndHoverPictures)
{
    ViewTest::app();
    CustomTabWidget tabs(nullptr);
    QSignalSpy visibility(&tabs, &CustomTabWidget::visibilityChanged);
    tabs.resize(400, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    tabs.hide();
    // There may be more than two reports, so only the first, shown, and the last, hidden, are
    // compared.
    ASSERT_GE(visibility.count(), 2);
    EXPECT_TRUE(visibility.at(0).at(0).toBool());
    EXPECT_FALSE(visibility.last().at(0).toBool());

    HorizontalSplitButton* button = tabs.horizontalSplitButton();
    // Marks the button as being under the mouse without moving a real pointer, which keeps the
    // result independent of the desktop.
    button->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_EQ(button->currentPicture(), ":/split_horizontal_hover.png");
    // A disabled button goes back to the normal picture even while the mouse is still over it.
    button->setEnabled(false);
    EXPECT_EQ(button->currentPicture(), ":/split_horizontal.png");
    EXPECT_FALSE(QIcon(":/combine_all_hover.png").isNull());
    EXPECT_FALSE(QIcon(":/new_tab.png").isNull());
}

TEST(TabWidget, AddButtonFollowsTheLastTab)
{
    ViewTest::app();
    CustomTabWidget tabs(nullptr);
    tabs.resize(600, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    EXPECT_EQ(tabs.addTabButton()->y(), 3);
    EXPECT_LE(tabs.addTabButton()->x(), 2);
    addTabs(&tabs, {"first", "second"});
    // The button is placed once the layout events have run, so they are processed before its
    // position is read.
    QCoreApplication::processEvents();
    // The tab's right edge is mapped from the tab bar to the tab widget, because the button's x()
    // is measured there.
    const int tabsEnd = tabs.tabBar()->mapTo(&tabs, tabs.tabBar()->tabRect(1).topRight()).x();
    EXPECT_NEAR(tabs.addTabButton()->x(), tabsEnd, 3);
}

TEST_F(Layout, FirstTabWidgetAndFocus)
{
    QSignalSpy created(splitter.get(), &CustomSplitter::newCustomTabWidgetCreated);
    CustomTabWidget* first = splitter->getCustomTabWidgetWithFocus(); // makes one when there is none
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(created.count(), 1);
    // The signal carries the index of the new tab widget in the list, the same number that ends
    // its object name.
    EXPECT_EQ(created.at(0).at(0).toInt(), 0);
    EXPECT_EQ(first->objectName(), "customTabWidget-0");
    EXPECT_TRUE(first->tabsClosable());
    // With a single tab widget there is nothing to combine, so both combine buttons are hidden
    // while splitting stays available.
    EXPECT_TRUE(first->combineViewButton()->isHidden());
    EXPECT_TRUE(first->combineAllViewsButton()->isHidden());
    EXPECT_FALSE(first->horizontalSplitButton()->isHidden());
    // Asking again returns the existing tab widget and creates no second one.
    EXPECT_EQ(splitter->getCustomTabWidgetWithFocus(), first);

    CustomTabWidget* second = splitter->createCustomTabWidget();
    EXPECT_EQ(second->objectName(), "customTabWidget-1");
    EXPECT_FALSE(first->combineAllViewsButton()->isHidden());
    second->activateWindow();
    second->setFocus();
    QCoreApplication::processEvents();
    // Whether a window gets the focus is up to the window system, so the check is made only if the
    // focus was granted.
    if (second->hasFocus()) {
        EXPECT_EQ(splitter->getCustomTabWidgetWithFocus(), second);
    }
}

TEST_F(Layout, SplitMovesTheCurrentTabAndHidesTheOtherDirection)
{
    CustomTabWidget* first = splitter->createCustomTabWidget();
    addTabs(first, {"a", "b"});
    // The split takes the current tab, so "a" is chosen here. It moves to the new tab widget on
    // the right and "b" stays behind.
    first->setCurrentIndex(0);
    first->horizontalSplitButton()->click();

    const auto tabs = splitter->getViewTabWidgets();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_EQ(splitter->indexOf(tabs[1]), 1);
    EXPECT_EQ(tabTexts(first), QStringList({"b"}));
    EXPECT_EQ(tabTexts(tabs[1]), QStringList({"a"}));
    // A splitter has a single direction. Once it is split horizontally, the vertical buttons are
    // hidden in all tab widgets.
    for (CustomTabWidget* tabWidget : tabs) {
        EXPECT_TRUE(tabWidget->verticalSplitButton()->isHidden());
        EXPECT_FALSE(tabWidget->horizontalSplitButton()->isHidden());
    }
    EXPECT_FALSE(first->horizontalSplitButton()->isEnabled()); // one tab left
    const QList<int> sizes = splitter->sizes();
    // Both halves are equally wide, with two pixels left for rounding and the handle.
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2);

    // Back to one tab widget: both directions again, then a vertical split
    // turns the whole layout.
    first->combineAllViewsButton()->click();
    // The emptied tab widget is deleted later, so the deletions are run before the rest is
    // counted.
    processDeletes();
    ASSERT_EQ(splitter->getViewTabWidgets().size(), 1);
    EXPECT_FALSE(first->verticalSplitButton()->isHidden());
    EXPECT_TRUE(first->combineAllViewsButton()->isHidden());
    first->verticalSplitButton()->click();
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_TRUE(first->horizontalSplitButton()->isHidden());
}

// Combines three tab widgets step by step, first one into its left neighbour and then all into the
// first, and checks the tab order after each step.
TEST_F(Layout, CombiningKeepsTheTabOrder)
{
    CustomTabWidget* a = splitter->createCustomTabWidget();
    CustomTabWidget* b = splitter->createCustomTabWidget();
    CustomTabWidget* c = splitter->createCustomTabWidget();
    addTabs(a, {"a1"});
    addTabs(b, {"b1"});
    addTabs(c, {"c1", "c2"});

    // The first never combines to the left.
    a->combineViewButton()->click();
    EXPECT_EQ(splitter->getViewTabWidgets().size(), 3);

    // The tabs of c are appended to its left neighbour b in their own order, which gives b1, c1,
    // c2.
    c->combineViewButton()->click();
    processDeletes();
    ASSERT_EQ(splitter->getViewTabWidgets().size(), 2);
    EXPECT_EQ(tabTexts(b), QStringList({"b1", "c1", "c2"}));
    // The first tab widget has no left neighbour, so its button stays hidden even while others
    // exist.
    EXPECT_TRUE(a->combineViewButton()->isHidden());

    CustomTabWidget* d = splitter->createCustomTabWidget();
    addTabs(d, {"d1"});
    // Everything goes into the first tab widget, whichever one was clicked. The order runs from
    // the last one back: a's own tab, then d1, then b's three.
    b->combineAllViewsButton()->click();
    processDeletes();
    ASSERT_EQ(splitter->getViewTabWidgets().size(), 1);
    EXPECT_EQ(tabTexts(a), QStringList({"a1", "d1", "b1", "c1", "c2"}));
    EXPECT_EQ(splitter->count(), 1);
}

TEST_F(Layout, LosingTheLastTabClosesTheTabWidget)
{
    CustomTabWidget* a = splitter->createCustomTabWidget();
    CustomTabWidget* b = splitter->createCustomTabWidget();
    addTabs(a, {"a1"});
    addTabs(b, {"b1"});
    // A QPointer turns null when its object is deleted, so the test can ask about the tab widget
    // without touching freed memory.
    QPointer<CustomTabWidget> gone = a;
    delete a->widget(0);
    // Deleting the page takes the tab away but not through a drag, so the signal that a drag would
    // send is sent by hand.
    emit a->allTabsRemoved();
    processDeletes();
    EXPECT_TRUE(gone.isNull());
    ASSERT_EQ(splitter->getViewTabWidgets().size(), 1);
    // One tab widget is left again: the combine buttons disappear and both split directions come
    // back.
    EXPECT_TRUE(b->combineViewButton()->isHidden());
    EXPECT_TRUE(b->combineAllViewsButton()->isHidden());
    EXPECT_FALSE(b->horizontalSplitButton()->isHidden());
    EXPECT_FALSE(b->verticalSplitButton()->isHidden());

    // The only tab widget stays, without placeholder while no camera is there.
    delete b->widget(0);
    emit b->allTabsRemoved();
    processDeletes();
    EXPECT_EQ(splitter->getViewTabWidgets().size(), 1);
    EXPECT_EQ(b->count(), 0);

    // Names count the tab widgets of the list.
    EXPECT_EQ(splitter->createCustomTabWidget()->objectName(), "customTabWidget-1");
    // Closes all tab widgets but the first, with or without tabs.
    splitter->closeSecondaryTabWidgets();
    processDeletes();
    EXPECT_EQ(splitter->getViewTabWidgets().size(), 1);
}

// Goes through the life of the placeholder: it appears when the last view closes with a camera
// connected, asks for a new view, leaves once one is there, and stays away without a camera.
TEST_F(Layout, PlaceholderWhileACameraIsConnected)
{
    CustomTabWidget* tabs = splitter->createCustomTabWidget();
    addTabs(tabs, {"view"});
    splitter->updateCameraConnectionStatus(true);
    QSignalSpy addRequests(tabs, &CustomTabWidget::tabAddRequested);
    QSignalSpy newTabs(tabs, &CustomTabWidget::newTabAdded);

    // The page is deleted first, so that the count of 1 that follows can only be the placeholder.
    delete tabs->widget(0);
    emit tabs->allTabsRemoved();
    ASSERT_EQ(tabs->count(), 1);
    QWidget* placeholder = tabs->widget(0);
    EXPECT_EQ(placeholder->objectName(), "AddTabIcon");
    EXPECT_TRUE(tabs->tabText(0).isEmpty());
    // The placeholder fills the page without a tab of its own to drag or close.
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    auto* button = placeholder->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->iconSize(), QSize(90, 90));
    EXPECT_EQ(button->toolTip(), "Click to configure and create a new viewer tab");
    button->click();
    EXPECT_EQ(addRequests.count(), 1);
    // The big button only asks for a tab. Unlike the small add button, it does not send
    // newTabAdded as well.
    EXPECT_EQ(newTabs.count(), 0);

    // A view added: the main window's close handler gets the placeholder.
    QSignalSpy closeRequests(tabs, &QTabWidget::tabCloseRequested);
    addTabs(tabs, {"new"});
    // The new view was appended behind the placeholder, so the request names index 0. The splitter
    // only sends it: removing the page is left to whoever handles the signal.
    splitter->closeAddTabIconWidget();
    ASSERT_EQ(closeRequests.count(), 1);
    EXPECT_EQ(closeRequests.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(tabs->tabBar()->isHidden());

    // Devices gone: no placeholder.
    tabs->clear();
    // The connection state is read when the tabs run out, so it has to change before the signal is
    // sent.
    splitter->updateCameraConnectionStatus(false);
    emit tabs->allTabsRemoved();
    EXPECT_EQ(tabs->count(), 0);
}

TEST(TabDrag, DataIsAPointInTheToolkitsStream)
{
    const QByteArray data = DraggableTabBar::encodeDragPoint(QPoint(5, -2));
    // QDataStream writes each coordinate as a 32-bit integer with the high byte first: 5 becomes
    // 00000005, and -2 in two's complement fffffffe.
    EXPECT_EQ(data, QByteArray::fromHex("00000005fffffffe"));
    QPoint point;
    ASSERT_TRUE(DraggableTabBar::decodeDragPoint(data, &point));
    EXPECT_EQ(point, QPoint(5, -2));
    // One byte is too short for two coordinates, so decoding reports failure.
    EXPECT_FALSE(DraggableTabBar::decodeDragPoint(QByteArray("\x01", 1), &point));
}

// Calls moveTabFrom() directly, because a real drag would run its own blocking loop. The bar that
// receives the drop is the object, and the source bar and the start point are arguments.
TEST_F(Layout, DroppingMovesTabs)
{
    CustomTabWidget* a = splitter->createCustomTabWidget();
    CustomTabWidget* b = splitter->createCustomTabWidget();
    addTabs(a, {"one", "two", "six"}, "view"); // equally wide tabs
    addTabs(b, {"b1"}, "view");
    QCoreApplication::processEvents();
    auto* barA = static_cast<DraggableTabBar*>(a->tabBar());
    auto* barB = static_cast<DraggableTabBar*>(b->tabBar());
    // The rectangles are read once and used again after the moves. This works because the tabs are
    // equally wide, so the positions stay while the pages change.
    const QRect r0 = barA->tabRect(0), r1 = barA->tabRect(1), r2 = barA->tabRect(2);
    ASSERT_EQ(r0.width(), r2.width());

    // Over the right half of the third: nothing lies there after the
    // removal, so the tab goes to the end and the current tab stays.
    a->setCurrentIndex(1);
    // Taking "one" out leaves "two" and "six" in the first two places, so the third is empty.
    // "two" was current at index 1 and stays current at index 0.
    ASSERT_TRUE(barA->moveTabFrom(barA, r0.center(), QPoint(r2.right() - 2, r2.center().y())));
    EXPECT_EQ(pageNames(a), QStringList({"two", "six", "one"}));
    EXPECT_EQ(a->currentIndex(), 0); // still "two"

    // Over the second: in front of the tab now there, and current.
    ASSERT_TRUE(barA->moveTabFrom(barA, r0.center(), r1.center()));
    // "two" is taken out of two, six, one, which puts "one" at the second place. It goes in front
    // of that, giving six, two, one.
    EXPECT_EQ(pageNames(a), QStringList({"six", "two", "one"}));
    EXPECT_EQ(a->currentIndex(), 1);

    // Beyond the last tab of another tab widget: appended, not current.
    QSignalSpy countA(a, &CustomTabWidget::numTabChanged);
    // The point lies 40 pixels right of the last tab, where no tab is. "six" is appended and b
    // keeps its own current tab.
    ASSERT_TRUE(barB->moveTabFrom(barA, r0.center(), QPoint(barB->tabRect(barB->count() - 1).right() + 40, 5)));
    EXPECT_EQ(pageNames(b), QStringList({"b1", "six"}));
    EXPECT_EQ(b->currentIndex(), 0);
    // The bar that lost the tab also reports its new count, so its split buttons stay up to date.
    EXPECT_GE(countA.count(), 1);

    // The only tab of a tab widget: it reports itself empty and the layout
    // closes it.
    QPointer<CustomTabWidget> kept = b;
    CustomTabWidget* c = splitter->createCustomTabWidget();
    addTabs(c, {"c1"}, "view");
    QSignalSpy emptied(c, &CustomTabWidget::allTabsRemoved);
    // The drop point is over the first tab of a, so "c1" is put in front of it. The source is left
    // without tabs and says so once.
    ASSERT_TRUE(barA->moveTabFrom(static_cast<DraggableTabBar*>(c->tabBar()), QPoint(5, 5), QPoint(1, 5)));
    EXPECT_EQ(emptied.count(), 1);
    processDeletes();
    EXPECT_FALSE(splitter->getViewTabWidgets().contains(c));
    EXPECT_EQ(pageNames(a).first(), "c1");
    EXPECT_FALSE(kept.isNull());

    // No tab at the point: nothing moves.
    EXPECT_FALSE(barA->moveTabFrom(barA, QPoint(-50, -50), r0.center()));
}

TEST_F(Layout, PressMakesTheTabCurrent)
{
    CustomTabWidget* a = splitter->createCustomTabWidget();
    addTabs(a, {"one", "two"});
    QCoreApplication::processEvents();
    a->setCurrentIndex(0);
    // Only the press is sent, without a release or a move. The tab becomes current at once, and
    // the order is not touched.
    QTest::mousePress(a->tabBar(), Qt::LeftButton, Qt::NoModifier, a->tabBar()->tabRect(1).center());
    EXPECT_EQ(a->currentIndex(), 1);
    EXPECT_EQ(tabTexts(a), QStringList({"one", "two"}));
    QTest::mousePress(a->tabBar(), Qt::LeftButton, Qt::NoModifier, QPoint(a->tabBar()->width() - 1, 1));
    EXPECT_EQ(a->currentIndex(), 1);
}

TEST(TabDrag, DeletionWaitsForTheDrag)
{
    ViewTest::app();
    QPointer<QObject> object = new QObject();
    // No drag is running, so the object is deleted with the next round of pending deletions.
    DraggableTabBar::deleteWhenNoDrag(object);
    processDeletes();
    EXPECT_TRUE(object.isNull());
}
