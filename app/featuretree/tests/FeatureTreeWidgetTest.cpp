// The feature tree panel on the simulated camera: building and rebuilding,
// command buttons, clicks, the context menu and the feature-detail box, the
// search with its saved expansion, the state file (also a bad one) and the
// conditional invalidation.
#include "TreeRig.h"

#include "featuretree/FeatureTreeDelegate.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeWidget.h"

#include "widgets/SliderBox.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace treetest;

namespace {

// The pattern is a plain substring that ignores case, so "gain" finds Gain, and characters special
// to regular expressions stand for themselves. A default QRegExp() is what the tests pass to end a
// search.
QRegExp searchFor(const QString& text)
{
    return QRegExp(text, Qt::CaseInsensitive, QRegExp::FixedString);
}

// Gives each test its own rig and a shown, fully built panel. The helpers go through widget on
// every call, so they follow a rebuild or a replaced panel, but they must not be used while widget
// is empty. A QModelIndex kept in a local variable does not follow: fetch it again after reset().
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<Rig>();
        widget = makeWidget();
    }
    void TearDown() override
    {
        // The panel goes before the rig, because it works on the feature manager that the rig
        // supplies. Resetting an already empty pointer does nothing, so a test may close the panel
        // itself.
        widget.reset();
        rig.reset();
    }

    // The constructor alone leaves the view without a model; reset() builds the tree. The window
    // is sized and exposed because the tests send mouse events to the positions that visualRect()
    // gives. The check is an EXPECT since an ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<FeatureTreeWidget> makeWidget(KYR::kyrFeatureVisibility level = KYR::KYR_VISIBILITY_GURU)
    {
        auto tree = std::make_unique<FeatureTreeWidget>(rig->remoteManager(), false, level);
        tree->reset(level);
        tree->resize(900, 1400);
        tree->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        return tree;
    }

    FeatureTreeView* view() const { return widget->view(); }
    QAbstractItemModel* model() const { return view()->model(); }
    QModelIndex row(const char* name) const { return findFeature(model(), name); }
    QModelIndex cell(const char* name) const { return valueCell(row(name)); }
    // Gives null both for a cell without a widget and for one that holds something else, such as
    // the SliderBox of an opened editor.
    QPushButton* button(const char* name) const { return qobject_cast<QPushButton*>(view()->indexWidget(cell(name))); }

    // Lists the display texts of the expanded rows in tree order, a parent before its children,
    // whatever order they were expanded in. It also descends into collapsed rows, so an expanded
    // row below a collapsed one is listed. Rows that the search filters out are not in the view's
    // model and do not appear.
    QStringList expandedRows() const
    {
        QStringList names;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model()->rowCount(parent); ++r) {
                const QModelIndex index = model()->index(r, 0, parent);
                if (view()->isExpanded(index)) {
                    names << index.data().toString();
                }
                walk(index);
            }
        };
        walk(QModelIndex());
        return names;
    }

    QStringList savedNames() const
    {
        // A new QSettings object on each call reads the state from the file, independent of what
        // the panel holds. A missing file or key gives an empty list.
        QSettings settings(FeatureTreeWidget::getFeatureTreeSettingsFile(), QSettings::IniFormat);
        return settings.value("FeatureTree/ExpandedItems").toStringList();
    }

    // Replaces the whole file with raw bytes, bypassing QSettings so that malformed content is
    // possible. A failed ASSERT leaves only this helper, not the calling test. The QFile closes on
    // return, so the bytes are written before the next panel reads them.
    void writeStateFile(const QByteArray& content) const
    {
        QFile file(FeatureTreeWidget::getFeatureTreeSettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<FeatureTreeWidget> widget;
};

} // namespace

// ------------------------------------------------------------------ construction and rebuilding

TEST(WidgetConstruction, PanelWithoutModel)
{
    // Builds its own panel instead of using the fixture, whose makeWidget() calls reset() and
    // would give the view a model.
    Rig rig;
    FeatureManagerQt* manager = rig.remoteManager();
    FeatureTreeWidget widget(manager, false, KYR::KYR_VISIBILITY_GURU);
    EXPECT_EQ(widget.getFeatureManager(), manager);
    EXPECT_EQ(widget.view()->objectName(), "treeView");
    EXPECT_EQ(widget.view()->model(), nullptr);
    EXPECT_EQ(widget.focusProxy(), widget.view());
    EXPECT_EQ(widget.contextMenu()->title(), "Main Context");
    EXPECT_EQ(widget.contextMenu()->actions(), QList<QAction*>({widget.detailAction()}));
    EXPECT_EQ(widget.detailAction()->text(), "Display Feature Detail");
    EXPECT_EQ(widget.view()->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Without a model the view does not count as collapsed: the button
    // collapses.
    QSignalSpy expansion(&widget, &FeatureTreeWidget::treeViewExpansionChanged);
    widget.collapseOrExpandTreeView();
    ASSERT_FALSE(expansion.isEmpty());
    EXPECT_FALSE(expansion.last().at(0).toBool());
    EXPECT_TRUE(widget.getModelStringList().isEmpty());
    // These two calls have no result to check here: they must merely return while there is no
    // model to update.
    widget.updateAllChildFeatures("Basic");
    widget.invalidateFeature("Width", "");
}

TEST_F(WidgetTest, RebuildKeepsExpansionAndGivesEveryCommandItsButton)
{
    for (const char* name : {"UserSetLoad", "UserSetSave", "DeviceReset", "Trigger"}) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    }
    view()->expand(row("Formats"));
    view()->expand(row("Commands"));

    // The widgets set on cells belong to the indexes of the old model, so the rebuild has to
    // create each button again. The missing GuruValue row proves that the tree was really rebuilt
    // at the Expert level and not just left as it was.
    widget->reset(KYR::KYR_VISIBILITY_EXPERT);
    EXPECT_EQ(expandedRows(), QStringList({"Formats", "Commands"}));
    EXPECT_FALSE(row("GuruValue").isValid());
    for (const char* name : {"UserSetLoad", "UserSetSave", "DeviceReset", "Trigger"}) {
        EXPECT_NE(button(name), nullptr) << name;
    }
}

TEST_F(WidgetTest, CommandButtonsFollowTheAccessOfTheirOwnFeature)
{
    auto* source = widget->sourceModel();
    rig->writeInt("TriggerLock", 1);
    // The result is dropped on purpose: asking for the data takes the place of a repaint, so the
    // test does not depend on when the window paints.
    cell("Trigger").data(); // what painting the cell asks
    EXPECT_FALSE(button("Trigger")->isEnabled());
    EXPECT_TRUE(button("UserSetLoad")->isEnabled());

    // Emitted by hand, with nothing changed on the camera, to test the connection alone. The name
    // in the signal must pick out one button: UserSetSave and DeviceReset stay enabled.
    emit source->commandAccessModeChanged("UserSetLoad", false);
    EXPECT_FALSE(button("UserSetLoad")->isEnabled());
    EXPECT_TRUE(button("UserSetSave")->isEnabled());
    EXPECT_TRUE(button("DeviceReset")->isEnabled());

    rig->writeInt("TriggerLock", 0);
    cell("Trigger").data();
    EXPECT_TRUE(button("Trigger")->isEnabled());
}

TEST_F(WidgetTest, CommandButtonsComeBackAfterASearch)
{
    // A pattern without a match removes every row and with it the cells that carried the buttons.
    // Ending the search brings the rows back, which need new buttons.
    widget->setSearchWordInModel(searchFor("no such feature"));
    EXPECT_EQ(model()->rowCount(), 0);
    widget->setSearchWordInModel(QRegExp());
    ASSERT_NE(button("UserSetLoad"), nullptr);
    // Must exist before the click, because loading a user set puts up a message box. The register
    // value then shows that the new button is connected to its command and not merely drawn.
    BoxAnswerer boxes;
    button("UserSetLoad")->click();
    EXPECT_EQ(rig->readInt("UserSetLoadReg"), 1);
}

TEST_F(WidgetTest, RebuildAskedForDuringABuildFollowsIt)
{
    // Slow port reads make the build yield to the event loop, where a timer
    // asks for another level.
    rig->setDelay("GCReadPort", 20);
    // A zero timer fires only once events are processed, which here happens inside the reset()
    // below. The Beginner request therefore arrives in the middle of the Guru build and has to win
    // over it. Had the build not yielded, the level would still be Guru and the check would fail.
    QTimer::singleShot(0, widget.get(), [this] { widget->reset(KYR::KYR_VISIBILITY_BEGINNER); });
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    rig->setDelay("GCReadPort", 0);
    EXPECT_EQ(widget->sourceModel()->visibility(), KYR::KYR_VISIBILITY_BEGINNER);
    EXPECT_FALSE(row("ExpertControl").isValid());
    // Both builds were asked for within one call, yet only one model may be left under the panel
    // when it returns.
    EXPECT_EQ(widget->findChildren<FeatureTreeModel*>().size(), 1);
}

TEST_F(WidgetTest, SearchTypedDuringABuildKeepsTheExpansionFromBefore)
{
    view()->expand(row("Formats"));
    rig->setDelay("GCReadPort", 20);
    // The search starts while the tree is being rebuilt, when the view may not show the old
    // expansion. What has to be kept for the end of the search is the state from before the
    // rebuild, here Formats.
    QTimer::singleShot(0, widget.get(), [this] { widget->setSearchWordInModel(searchFor("gain")); });
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    rig->setDelay("GCReadPort", 0);
    EXPECT_EQ(rowNames(model()), QStringList({"Basic Settings"})) << "the search applies to the new model";
    widget->setSearchWordInModel(QRegExp());
    EXPECT_EQ(expandedRows(), QStringList({"Formats"}));
}

TEST_F(WidgetTest, PanelClosedDuringABuildGoesQuietly)
{
    rig->setDelay("GCReadPort", 20);
    QPointer<FeatureTreeWidget> panel(widget.get());
    // The timer destroys the panel while its own reset() is still on the call stack, so the build
    // must notice this and touch no member afterwards. The QPointer turns null by itself when the
    // panel is gone. From here on widget is empty and the fixture's helpers cannot be used.
    QTimer::singleShot(0, [this] { widget.reset(); });
    panel->reset(KYR::KYR_VISIBILITY_GURU);
    rig->setDelay("GCReadPort", 0);
    EXPECT_TRUE(panel.isNull());
    // The condition never holds, so this only gives events left over from the closed panel time to
    // arrive.
    waitFor([] { return false; }, 50);
}

// ------------------------------------------------------------------ clicks and keys

TEST_F(WidgetTest, ClickOpensEditorsOnEditableValueCellsOnly)
{
    // Rows below a collapsed parent have no visual rectangle, so the group must be open before the
    // positions of its cells are asked for.
    view()->expand(row("Basic"));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(cell("Width")).center());
    EXPECT_NE(qobject_cast<SliderBox*>(view()->indexWidget(cell("Width"))), nullptr);

    // Gain can be edited, but the click lands on its name. It must open an editor in neither
    // column, which shows that the column decides and not just the feature.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(row("Gain")).center());
    EXPECT_EQ(view()->indexWidget(row("Gain")), nullptr);
    EXPECT_EQ(view()->indexWidget(cell("Gain")), nullptr);

    // A read-only value opens nothing.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(cell("Status")).center());
    EXPECT_EQ(view()->indexWidget(cell("Status")), nullptr);
}

TEST_F(WidgetTest, ActivatingABooleanValueFlipsItOnTheCamera)
{
    ASSERT_FALSE(rig->readBool("Reverse"));
    // Activation is called directly, once per column. readBool() asks the rig rather than the
    // tree, so the flip is proved on the camera; the check state below shows that the row keeps up
    // with it.
    widget->onTreeViewItemActivated(row("Reverse"));
    EXPECT_FALSE(rig->readBool("Reverse")) << "the property cell does nothing";
    widget->onTreeViewItemActivated(cell("Reverse"));
    EXPECT_TRUE(rig->readBool("Reverse"));
    EXPECT_EQ(cell("Reverse").data(Qt::CheckStateRole), Qt::Checked);
    widget->onTreeViewItemActivated(cell("Reverse"));
    EXPECT_FALSE(rig->readBool("Reverse"));

    // Other editable values get their editor.
    widget->onTreeViewItemActivated(cell("Width"));
    EXPECT_NE(view()->indexWidget(cell("Width")), nullptr);
}

TEST_F(WidgetTest, PressOnTheBranchOfACollapsedItemReportsExpansionFirst)
{
    const QModelIndex basic = row("Basic");
    // Recording both values at the time of the signal makes the order visible. The pair (true,
    // false) means that expansion was announced while the item was still collapsed.
    QList<QPair<bool, bool>> reports; // (reported expanded, item expanded at that moment)
    QObject::connect(widget.get(), &FeatureTreeWidget::treeViewExpansionChanged,
            [&](bool expanded) { reports << qMakePair(expanded, view()->isExpanded(basic)); });
    const QRect rect = view()->visualRect(basic);
    // Five pixels left of the item's rectangle lies the branch area, where a press toggles the
    // item without hitting its text.
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() - 5, rect.center().y()));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() - 5, rect.center().y()));
    EXPECT_TRUE(view()->isExpanded(basic));
    EXPECT_TRUE(reports.contains(qMakePair(true, false)));
}

TEST_F(WidgetTest, ExpandCollapseButtonFollowsTheWholeTree)
{
    // The button's direction depends on this state: a wholly collapsed tree is expanded, and one
    // with open rows is collapsed again. The signal's argument tells the new state, true for
    // expanded.
    EXPECT_TRUE(view()->isWholeTreeViewCollapsed());
    QSignalSpy expansion(widget.get(), &FeatureTreeWidget::treeViewExpansionChanged);
    widget->collapseOrExpandTreeView();
    EXPECT_TRUE(expansion.last().at(0).toBool());
    EXPECT_TRUE(view()->isExpanded(row("Basic")));
    EXPECT_FALSE(view()->isWholeTreeViewCollapsed());
    widget->collapseOrExpandTreeView();
    EXPECT_FALSE(expansion.last().at(0).toBool());
    EXPECT_TRUE(view()->isWholeTreeViewCollapsed());
    widget->refresh();
}

// ------------------------------------------------------------------ context menu and details

TEST_F(WidgetTest, ContextMenuOnlyOverARow)
{
    view()->expand(row("Basic"));
    // Five pixels above the lower edge is blank only as long as the rows do not fill the viewport.
    // If the simulated tree grows that far, the panel must be made taller.
    widget->onCustomContextMenu(QPoint(5, view()->viewport()->height() - 5));
    EXPECT_FALSE(widget->contextMenu()->isVisible());

    widget->onCustomContextMenu(view()->visualRect(row("Width")).center());
    EXPECT_TRUE(widget->contextMenu()->isVisible());
    // The menu was asked for over the name, but the action stores the value column of the source
    // model, not an index of the filtered one. As a persistent index it becomes invalid when its
    // model is destroyed, so an outdated action can be recognised.
    const QPersistentModelIndex held = widget->detailAction()->data().value<QPersistentModelIndex>();
    EXPECT_EQ(held.model(), widget->sourceModel());
    EXPECT_EQ(held.column(), 1);
    EXPECT_EQ(held.data(FeatureNameRole), "Width");
    widget->contextMenu()->hide();
}

TEST_F(WidgetTest, FeatureDetailTexts)
{
    // Emptying the string fixes the length that the UserName case expects, "Length: 0".
    rig->writeString("UserName", "");
    struct Case {
        const char* feature;
        const char* text;
    };
    // Each text must occur as one unbroken piece, so it also fixes which lines follow one another.
    // Reverse, for example, goes from its name straight to the access mode, with no type line
    // between them. Gain's text stops after "Increment: " and leaves the number open.
    for (const Case& c :
         {Case{"Width", "Feature Name: Width\nType: Integer\nAccess Mode: Read/Write\nVisibility: Beginner\n"
                        "Minimum: 10\nMaximum: 102\nIncrement: 4"},
          Case{"Reverse", "Feature Name: Reverse\nAccess Mode: Read/Write\nVisibility: Beginner\n"},
          Case{"Status", "Feature Name: Status\nType: Integer\nAccess Mode: Read Only\nVisibility: Beginner\n"},
          Case{"Secret", "Feature Name: Secret\nType: Integer\nAccess Mode: Write Only\n"},
          Case{"GuruValue", "Visibility: Guru\n"},
          Case{"Gain", "Type: Float\nAccess Mode: Read/Write\nVisibility: Beginner\nMinimum: 0.000000\nMaximum: 5.000000\nIncrement: "},
          Case{"UserName", "Type: String\nAccess Mode: Read/Write\nVisibility: Beginner\nLength: 0"},
          Case{"UserSetLoad", "Type: Command\n"}, Case{"Mode", "Type: Enumeration\n"}}) {
        // A new answerer for each feature starts with an empty list, so a size of one means
        // exactly one box for this double click.
        BoxAnswerer boxes;
        widget->onFeatureDoubleClicked(row(c.feature));
        ASSERT_EQ(boxes.seen.size(), 1) << c.feature;
        EXPECT_TRUE(boxes.seen.first().startsWith("Feature Detail|")) << c.feature;
        EXPECT_TRUE(boxes.seen.first().contains(c.text)) << boxes.seen.first().toStdString();
    }
}

TEST_F(WidgetTest, DetailReadsTheCameraAndOnlyADoubleClickSetsPolling)
{
    view()->expand(row("Basic"));
    const QModelIndex width = cell("Width");
    ASSERT_TRUE(model()->setData(width, false, SetPollingEnabledRole));
    // 62 is a value that Width accepts: 10 + 13 * 4, within 10 to 102.
    rig->pokeRegister(0x100, 62); // behind the tree's back: no invalidation

    // From the menu: the detail is shown, the polling flag stays as it is.
    widget->onCustomContextMenu(view()->visualRect(row("Width")).center());
    widget->contextMenu()->hide();
    {
        BoxAnswerer boxes;
        widget->detailAction()->trigger();
        ASSERT_EQ(boxes.seen.size(), 1);
    }
    EXPECT_EQ(width.data(), "62") << "the row shows what the detail read";
    EXPECT_FALSE(width.data(PollingEnabledRole).toBool());

    // A double click switches polling on.
    {
        BoxAnswerer boxes;
        const QPoint point = view()->visualRect(row("Width")).center();
        // A real double click begins with a single click, so both are sent. Only one detail box
        // may come of the pair.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, point);
        ASSERT_EQ(boxes.seen.size(), 1);
    }
    EXPECT_TRUE(width.data(PollingEnabledRole).toBool());

    // An action whose row went with a rebuild shows nothing.
    widget->onCustomContextMenu(view()->visualRect(row("Width")).center());
    widget->contextMenu()->hide();
    // The rebuild destroys the model that the action's stored index points into. The wait after
    // the trigger also catches a box that would open late from the event loop.
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    BoxAnswerer boxes;
    widget->detailAction()->trigger();
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(boxes.seen.isEmpty());
}

// ------------------------------------------------------------------ search and saved state

TEST_F(WidgetTest, ClearingTheSearchBringsBackTheExpansionFromBefore)
{
    view()->expand(row("Formats"));
    // The first pattern saves the expansion to the state file before filtering. If the second
    // pattern saved as well, Formats would be overwritten by the state of the filtered tree and
    // lost when the search ends.
    widget->setSearchWordInModel(searchFor("gain"));
    EXPECT_EQ(savedNames(), QStringList({"Formats"}));
    EXPECT_EQ(rowNames(model()), QStringList({"Basic Settings"}));

    // What happens while searching is not kept, and a second pattern saves
    // nothing.
    view()->expand(row("Basic"));
    widget->setSearchWordInModel(searchFor("ga"));
    EXPECT_EQ(savedNames(), QStringList({"Formats"}));
    view()->collapse(row("Basic"));

    widget->setSearchWordInModel(QRegExp());
    EXPECT_EQ(expandedRows(), QStringList({"Formats"}));
}

TEST_F(WidgetTest, SearchStaysInForceAcrossARebuild)
{
    // Nobody sets the pattern again after the rebuild, so the panel has to pass it to the new
    // model. Basic Settings does not match "username" itself; it stays because its child UserName
    // does.
    widget->setSearchWordInModel(searchFor("username"));
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    EXPECT_EQ(rowNames(model()), QStringList({"Basic Settings"}));
    EXPECT_EQ(rowNames(model(), model()->index(0, 0)), QStringList({"UserName"}));
}

TEST_F(WidgetTest, StateFileIsSharedAndRemovedWithAnyPanel)
{
    const QString path = FeatureTreeWidget::getFeatureTreeSettingsFile();
    EXPECT_EQ(path, QString(qgetenv("HOME")) + "/.qlv2/featureTreeState.ini");
    view()->expand(row("Commands"));
    widget->saveState();
    EXPECT_EQ(savedNames(), QStringList({"Commands"}));

    // A second panel restores what the first one saved ...
    auto second = makeWidget();
    EXPECT_TRUE(second->view()->isExpanded(findFeature(second->view()->model(), "Commands")));
    // ... and taking either away removes the file for both.
    second.reset();
    EXPECT_FALSE(QFile::exists(path));
    auto third = makeWidget();
    EXPECT_TRUE(third->view()->isWholeTreeViewCollapsed());
}

TEST_F(WidgetTest, BadStateFileIsReportedAndReplaced)
{
    const QString path = FeatureTreeWidget::getFeatureTreeSettingsFile();
    const int rows = model()->rowCount();
    struct Case {
        QByteArray content;
        bool reported;
    };
    // The length 27 is given because the bytes are raw data; adjust it when the text changes. The
    // first two contents break the INI format and are reported. The third is well-formed INI whose
    // value yields no usable names, so it passes without a warning but must not expand anything
    // either.
    for (const Case& c : {Case{QByteArray("\x01\x02\xff\xfe not an ini file\n=\n[[[\n", 27), true},
                          Case{"[FeatureTree\nExpandedItems=Formats\n", true},
                          Case{"[FeatureTree]\nExpandedItems=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\xfgarbage)\n", false}}) {
        SCOPED_TRACE(c.content.toStdString());
        // A panel that is built for the first time reads what it finds.
        widget.reset();
        writeStateFile(c.content);
        // The log keeps entries from earlier rounds, so only a rise above this count shows a
        // warning from the new panel.
        const int warnings = objtest::SimCamera::logged("featureTreeState.ini could not be read");
        widget = makeWidget();
        EXPECT_EQ(model()->rowCount(), rows) << "the tree is whole";
        EXPECT_TRUE(view()->isWholeTreeViewCollapsed());
        EXPECT_EQ(objtest::SimCamera::logged("featureTreeState.ini could not be read") > warnings, c.reported);

        // The next save leaves a file that reads back.
        view()->expand(row("Formats"));
        widget->saveState();
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.status(), QSettings::NoError);
        EXPECT_EQ(settings.value("FeatureTree/ExpandedItems").toStringList(), QStringList({"Formats"}));
    }
}

TEST_F(WidgetTest, OversizedStateFileRestoresWhatMatches)
{
    widget.reset();
    {
        // The inner block ends the life of this object, which writes the file out before the panel
        // is built.
        QSettings settings(FeatureTreeWidget::getFeatureTreeSettingsFile(), QSettings::IniFormat);
        QStringList names;
        for (int i = 0; i < 3000; ++i) {
            // Gives 6001 entries: one valid name repeated 3000 times, 3000 unknown ones and
            // Formats at the very end. Repeats and unknown names must do no harm, and Formats
            // opens only if the list is read to its end. Entries are display texts, hence "Basic
            // Settings" for the feature Basic.
            names << "Basic Settings" << QString("unknown %1").arg(i);
        }
        names << "Formats";
        settings.setValue("FeatureTree/ExpandedItems", names);
    }
    widget = makeWidget();
    EXPECT_TRUE(view()->isExpanded(row("Basic")));
    EXPECT_TRUE(view()->isExpanded(row("Formats")));
}

// ------------------------------------------------------------------ other operations

TEST_F(WidgetTest, ConditionalInvalidation)
{
    struct Case {
        const char* condition;
        bool reread;
    };
    int64_t value = 14;
    // Extra spaces are accepted. An unknown feature still leads to a new read, while a missing
    // right-hand side does not. Reverse is false, so "Reverse >= false" would hold if booleans
    // were ordered; the expected result shows that they are only compared for equality.
    for (const Case& c : {Case{"", true}, Case{"LimitMax  > 100", true}, Case{"LimitMax > 100", true},
                          Case{"LimitMax > 5000", false}, Case{"LimitMax > ", false}, Case{"NoSuchFeature > 1", true},
                          Case{"Mode == Mono8", true}, Case{"Mode != Mono8", false}, Case{"Mode < Mono8", false},
                          Case{"Reverse == false", true}, Case{"Reverse >= false", false}, Case{"Gain < 2.5", true},
                          Case{"Gain >= 2.5", false}}) {
        // Each case pokes a new value, so a row that was read again can be told from a stale one.
        // The third case reads 26; the fourth pokes 30 without a new read, and the row stays at
        // 26. The thirteen cases end at 14 + 13 * 4 = 66, still within Width's range and step.
        value += 4;
        const QVariant before = recordOf(cell("Width")).value;
        rig->pokeRegister(0x100, static_cast<uint32_t>(value));
        widget->invalidateFeature("Width", c.condition);
        EXPECT_EQ(recordOf(cell("Width")).value, c.reread ? QVariant(qlonglong(value)) : before) << c.condition;
    }
}

TEST_F(WidgetTest, FindSelectsAndRevealsTheFirstMatch)
{
    // Part of a name in any case is enough: "guruv" finds GuruValue. The row lies below a
    // collapsed group, which has to be opened for the match to be seen.
    widget->findAndScrollOnMatchingString("guruv");
    const QModelIndexList selected = view()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data(), "GuruValue");
    EXPECT_TRUE(view()->isExpanded(row("Basic")));
}

TEST_F(WidgetTest, TextListWalksDepthFirst)
{
    const QStringList list = widget->getModelStringList();
    ASSERT_GT(list.size(), 10);
    EXPECT_EQ(list.mid(0, 3), QStringList({"Basic Settings", "Width", "Gain"}));
    // In a depth-first list a row's first child follows directly after it. The comparison also
    // fails when both names are missing, since indexOf() then gives -1 on the left and 0 on the
    // right.
    EXPECT_EQ(list.indexOf("Selected"), list.indexOf("Selector") + 1);
    EXPECT_EQ(list.last(), "RootValue");
    EXPECT_TRUE(list.contains("ServiceCounter")) << "the list holds the model's rows, shown or not";
}

TEST_F(WidgetTest, ClearDropsModelAndState)
{
    widget->saveState();
    ASSERT_TRUE(QFile::exists(FeatureTreeWidget::getFeatureTreeSettingsFile()));
    // Unlike reset(), this leaves the panel without a model and removes the saved state. The panel
    // stays usable, as the next reset() builds a complete tree again.
    widget->clear();
    EXPECT_EQ(widget->sourceModel(), nullptr);
    EXPECT_FALSE(QFile::exists(FeatureTreeWidget::getFeatureTreeSettingsFile()));
    EXPECT_TRUE(widget->getModelStringList().isEmpty());
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    EXPECT_TRUE(row("Width").isValid());
}

TEST_F(WidgetTest, SignalsOfModelAndManagerReachTheWindow)
{
    // The spies are attached before the clicks, since they record only signals sent after that.
    QSignalSpy reset(widget.get(), &FeatureTreeWidget::deviceResetClicked);
    QSignalSpy loaded(widget.get(), &FeatureTreeWidget::userSetLoadResultSent);
    QSignalSpy saved(widget.get(), &FeatureTreeWidget::userSetSaveResultSent);
    BoxAnswerer boxes;
    button("DeviceReset")->click();
    button("UserSetLoad")->click();
    button("UserSetSave")->click();
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.first().at(0).value<KYR::kyrErr>(), KYR::KYR_SUCCESS);
    EXPECT_EQ(saved.count(), 1);
    // All three commands were clicked, but only the load reports its success in a box; the reset
    // and the save are passed on by signal alone.
    EXPECT_EQ(boxes.seen, QStringList({"User Set Control|Load User Setting successful!"}));

    // Values that change on the camera reach the rows.
    widget->updateAllChildFeatures("Dependencies");
    // The poke changes the register without telling the tree. The update before it cannot have
    // delivered 21, so the row depends on what follows the poke.
    rig->pokeRegister(0x160, 21);
    widget->updateAllChildFeatures("Dependencies");
    EXPECT_EQ(cell("Temperature").data(), "21");
}
