// The value editors of the feature tree on the simulated camera: the editor
// each feature gets, what it is set up with, and what reaches the camera when
// an edit is committed (exactly the edited value, or nothing).
#include "TreeRig.h"

#include "featuretree/FeatureTreeDelegate.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeWidget.h"

#include "widgets/DoubleSliderBox.h"
#include "widgets/HexIntLineEdit.h"
#include "widgets/LongLongSpinBox.h"
#include "widgets/Slider.h"
#include "widgets/SliderBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace treetest;

namespace {

// Checks the delegate at three levels: its static conversions against tables of numbers,
// stand-alone editors for their class and set-up, and editors opened in a shown tree for what they
// write. The fixture creates the rig, lets prepare() set camera values, then builds the widget
// over a manager from that rig. A test finds a value cell by feature name, changes the editor in
// it, commits, and compares the result with the camera's registers or with the rig's count of port
// writes. That count is read just before the step under test, so writes made during set-up do not
// matter.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: prepare() writes through the rig, and the widget takes its manager
        // from it. The model is built by reset(), not by the constructor, so values from prepare()
        // are in place before the tree reads them.
        rig = std::make_unique<Rig>();
        prepare();
        widget = std::make_unique<FeatureTreeWidget>(rig->remoteManager(), readOnly, KYR::KYR_VISIBILITY_GURU);
        widget->reset(KYR::KYR_VISIBILITY_GURU);
        widget->resize(800, 600);
        widget->show();
        // Tests that need keyboard focus or real geometry rely on the window being on screen, so
        // set-up stops here if it is not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }
    void TearDown() override
    {
        // The widget owns the manager that came from the rig, so it goes first, while the rig
        // still exists.
        widget.reset();
        rig.reset();
    }
    // Camera values wanted before the tree is built.
    virtual void prepare() {}

    // This is the view's own model, the filter on top of the feature model. Indexes passed to the
    // view or its delegate have to come from it, not from the source model.
    QAbstractItemModel* model() const { return widget->view()->model(); }
    FeatureTreeDelegate* delegate() const { return widget->delegate(); }
    // Looked up afresh on each call, because widget->reset() rebuilds the model and an index kept
    // from before it would be stale.
    QModelIndex cell(const char* name) const { return valueCell(findFeature(model(), name)); }

    // A stand-alone editor of the feature's value cell (the caller owns it).
    std::unique_ptr<QWidget> createEditor(const char* name) const
    {
        QStyleOptionViewItem option;
        // The viewport is the Qt parent, yet the unique_ptr deletes the editor first when the
        // test's scope ends, and Qt then removes it from the parent's children. The result must
        // therefore not outlive the widget.
        std::unique_ptr<QWidget> editor(delegate()->createEditor(widget->view()->viewport(), option, cell(name)));
        // A feature without an editor gives null here, which the caller receives unchanged. For
        // the others the value has to be loaded by hand, since no view is involved to call
        // setEditorData.
        if (editor) {
            delegate()->setEditorData(editor.get(), cell(name));
        }
        return editor;
    }

    // The view's own editor of the feature's value cell, opened the way a
    // click does: moving to the cell first ends the edit of another one.
    template <typename Editor>
    Editor* openEditor(const char* name)
    {
        const QModelIndex index = cell(name);
        widget->view()->setCurrentIndex(index);
        // An editor already open on the cell is reused, so a loop that comes back to the same
        // feature goes on with the same widget.
        if (widget->view()->indexWidget(index) == nullptr) {
            widget->view()->edit(index);
        }
        // The cast gives null both when no editor opened and when it has another class, so callers
        // check the result before using it.
        return qobject_cast<Editor*>(widget->view()->indexWidget(index));
    }

    // Calls the delegate directly, without the closing step that a view adds at the end of an
    // edit, so the same editor can be changed and committed again.
    void commit(QWidget* editor, const char* name) { delegate()->setModelData(editor, model(), cell(name)); }

    // Declared before the widget, so that even without TearDown the members would be destroyed in
    // the right order, widget first.
    std::unique_ptr<Rig> rig;
    std::unique_ptr<FeatureTreeWidget> widget;
    // Read once, when SetUp builds the widget; a derived fixture would have to change it by
    // prepare() at the latest.
    bool readOnly = false;
};

} // namespace

// ------------------------------------------------------------------ choice and set-up

TEST_F(DelegateTest, EditorFollowsTypeRepresentationAndAccess)
{
    struct Case {
        const char* feature;
        const char* editor;
        bool enabled;
    };
    // A feature that cannot be written, such as Status, still gets its editor, but disabled. A
    // null class name means that no editor is created, and `enabled` is then not looked at.
    for (const Case& c : {Case{"Width", "SliderBox", true}, Case{"Status", "SliderBox", false},
                          Case{"Secret", "SliderBox", true}, Case{"Gain", "DoubleSliderBox", true},
                          Case{"UserName", "QLineEdit", true}, Case{"Mode", "QComboBox", true},
                          Case{"Address", "QLineEdit", true}, Case{"Mask", "HexIntLineEdit", true},
                          Case{"Mac", "QLineEdit", true}, Case{"UserSetLoad", "QPushButton", true},
                          Case{"Reverse", nullptr, false}, Case{"Basic", nullptr, false}}) {
        SCOPED_TRACE(c.feature);
        std::unique_ptr<QWidget> editor = createEditor(c.feature);
        if (c.editor == nullptr) {
            EXPECT_EQ(editor, nullptr);
            continue;
        }
        ASSERT_NE(editor, nullptr);
        // Compares the exact class name: a qobject_cast to QLineEdit would also accept the
        // HexIntLineEdit that Mask must get.
        EXPECT_STREQ(editor->metaObject()->className(), c.editor);
        EXPECT_EQ(editor->isEnabled(), c.enabled);
        EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus);
    }

    auto name = createEditor("UserName");
    EXPECT_EQ(static_cast<QLineEdit*>(name.get())->maxLength(), 512);
    EXPECT_TRUE(static_cast<QLineEdit*>(name.get())->isClearButtonEnabled());

    auto button = createEditor("UserSetLoad");
    EXPECT_EQ(static_cast<QPushButton*>(button.get())->text(), "Execute");
    EXPECT_EQ(button->size(), QSize(85, 18));
    // A new button starts unclicked. A commit without a click must not run the command, as the
    // command test below checks.
    EXPECT_FALSE(button->property("Clicked").toBool());

    auto width = createEditor("Width");
    auto* box = static_cast<SliderBox*>(width.get());
    // The limits are the feature's own. With its step of 4 the grid runs 10, 14, 18 and so on up
    // to 102, which is 10 + 23 * 4.
    EXPECT_EQ(box->minimum(), 10);
    EXPECT_EQ(box->maximum(), 102);

    // Rows with and without an editor share the height of 18, the same as that of the command
    // button, so the button fits its row.
    EXPECT_EQ(delegate()->sizeHint(QStyleOptionViewItem(), cell("Basic")).height(), 18);
    EXPECT_EQ(delegate()->sizeHint(QStyleOptionViewItem(), cell("UserSetLoad")).height(), 18);
}

// The fixture test above finds these same five features enabled in a writable tree, so here the
// tree's read-only flag alone disables them.
TEST(DelegateReadOnlyTree, EveryEditorIsDisabled)
{
    Rig rig;
    FeatureTreeWidget widget(rig.remoteManager(), true, KYR::KYR_VISIBILITY_GURU);
    widget.reset(KYR::KYR_VISIBILITY_GURU);
    for (const char* name : {"Width", "Gain", "UserName", "Mode", "UserSetLoad"}) {
        const QModelIndex index = valueCell(findFeature(widget.view()->model(), name));
        std::unique_ptr<QWidget> editor(
            widget.delegate()->createEditor(widget.view()->viewport(), QStyleOptionViewItem(), index));
        ASSERT_NE(editor, nullptr) << name;
        EXPECT_FALSE(editor->isEnabled()) << name;
    }
}

// ------------------------------------------------------------------ integers

TEST(DelegateSnapping, ValuesGoToTheStepGridThatStartsAtTheMinimum)
{
    // Across the full range, value minus minimum reaches 2^64 - 1, which does not fit a signed
    // 64-bit number. The last two cases fail if the distance is computed as signed.
    constexpr qint64 low = std::numeric_limits<qint64>::min();
    constexpr qint64 high = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 value, minimum, maximum, increment, expected;
    };
    // The grid is counted from the minimum, not from zero: from 10 in steps of 4 come 14 and 18,
    // so 15 goes to 14, and 16, exactly halfway, goes up to 18. From -10 the points are -6, -2 and
    // 2, so -3 gives -2. An increment of 0 or below leaves the value alone.
    for (const Case& c : {Case{15, 10, 102, 4, 14}, Case{16, 10, 102, 4, 18}, Case{10, 10, 102, 4, 10},
                          Case{-3, -10, 10, 4, -2}, Case{7, 0, 100, 0, 7}, Case{7, 0, 100, -2, 7},
                          // Rounding up past the maximum gives the grid point below it.
                          Case{100, 0, 101, 4, 100}, Case{101, 0, 101, 4, 100},
                          // The whole 64-bit range without overflow.
                          Case{high, low, high, 1, high}, Case{high - 1, low, high, 2, high - 1}}) {
        EXPECT_EQ(FeatureTreeDelegate::snapToIncrement(c.value, c.minimum, c.maximum, c.increment), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.increment;
    }
}

TEST_F(DelegateTest, IntegerEditorWritesTheSnappedValue)
{
    auto* box = openEditor<SliderBox>("Width");
    ASSERT_NE(box, nullptr);
    // The editor is given an off-grid 15 and the camera gets 14, so the snapping happens between
    // the editor and the write.
    box->setValue(15);
    commit(box, "Width");
    EXPECT_EQ(rig->readInt("Width"), 14);
    box->setValue(16);
    commit(box, "Width");
    EXPECT_EQ(rig->readInt("Width"), 18);

    // An integer without a step grid takes the value as it is.
    auto* free = openEditor<SliderBox>("Free");
    ASSERT_NE(free, nullptr);
    free->setValue(37);
    commit(free, "Free");
    EXPECT_EQ(rig->readInt("Free"), 37);

    // A list of valid values.
    auto* choice = openEditor<SliderBox>("Choice");
    ASSERT_NE(choice, nullptr);
    // The feature takes values from a list rather than a grid, and the 7 entered here reaches the
    // camera as 8.
    choice->setValue(7);
    commit(choice, "Choice");
    EXPECT_EQ(rig->readInt("Choice"), 8);
}

// An integer whose increment is 0 has no grid: its editor steps by 1, its
// spin box and its slider alike.
TEST_F(DelegateTest, IntegerEditorWithoutAGridStepsByOne)
{
    auto editor = createEditor("Free");
    auto* spin = editor->findChild<LongLongSpinBox*>();
    auto* slider = editor->findChild<Slider*>();
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->singleStep(), 1);
    // Taking the increment 0 literally would leave the value at 5. With a step of 1 it goes up to
    // 6, and two steps down give 4.
    spin->setValue(5);
    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 6);
    spin->stepBy(-2);
    EXPECT_EQ(spin->value(), 4);
}

TEST_F(DelegateTest, AddressEditorsWriteOnlyWhatParses)
{
    struct Case {
        const char* feature;
        const char* text;
        bool written;
        int64_t value;
    };
    for (const Case& c : {Case{"Address", "10.0.0.1", true, 0x0A000001}, Case{"Address", "300.1.1.1", false, 0},
                          Case{"Address", "", false, 0}, Case{"Mask", "0x1F", true, 31}, Case{"Mask", "123", true, 123},
                          Case{"Mask", "", false, 0}, Case{"Mac", "A1-B2-C3-D4-E5-F6", true, 0xA1B2C3D4E5F6LL},
                          Case{"Mac", "1-2--4-5-6", true, 0x010200040506LL}, Case{"Mac", "1-2-3-4-5", false, 0},
                          Case{"Mac", "1-2-3-4-5-6-7", false, 0}}) {
        SCOPED_TRACE(std::string(c.feature) + " " + c.text);
        // 99 is none of the values expected from a successful write, so finding it afterwards
        // proves that the text was refused and nothing was written.
        rig->writeInt(c.feature, 99);
        auto* edit = openEditor<QLineEdit>(c.feature);
        ASSERT_NE(edit, nullptr);
        edit->setText(c.text);
        commit(edit, c.feature);
        EXPECT_EQ(rig->readInt(c.feature), c.written ? c.value : 99);
    }
}

TEST(DelegateMac, TextsAndNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        quint64 value;
    };
    // What counts is six groups of at most one hexadecimal byte: five dashes alone make six empty
    // groups and give 0, while 100 is too large for a byte and G1 is not hexadecimal. A refused
    // text gives 0 as well, so callers must look at `ok` to tell the two apart.
    for (const Case& c : {Case{"1-2-3-4-5-6", true, 0x010203040506ULL}, Case{"A1-B2-C3-D4-E5-F6", true, 0xA1B2C3D4E5F6ULL},
                          Case{"ff-ff-ff-ff-ff-ff", true, 0xFFFFFFFFFFFFULL}, Case{"-----", true, 0},
                          Case{"1-2-3-4-5", false, 0}, Case{"1-2-3-4-5-6-7", false, 0}, Case{"G1-2-3-4-5-6", false, 0},
                          Case{"100-2-3-4-5-6", false, 0}, Case{"", false, 0}}) {
        // Starts as the opposite of the expected result, so the check fails if the conversion
        // leaves the flag untouched.
        bool ok = !c.ok;
        EXPECT_EQ(FeatureTreeDelegate::convertMacAddresToNumericVal(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST_F(DelegateTest, MacEditorShowsTheLowSixBytes)
{
    struct Case {
        int64_t value;
        const char* text;
    };
    // A short number is padded with leading zeros to six groups, and whatever lies above the low
    // 48 bits is dropped: the leading 7F 00 of the last value does not show.
    for (const Case& c : {Case{0xA1B2C3D4E5F6LL, "A1-B2-C3-D4-E5-F6"}, Case{0x0102030405LL, "00-01-02-03-04-05"},
                          Case{0x7F00A1B2C3D4E5F6LL, "A1-B2-C3-D4-E5-F6"}}) {
        rig->writeInt("Mac", c.value);
        // The camera value was changed behind the tree, so the model is rebuilt to read it before
        // the editor is made.
        widget->reset(KYR::KYR_VISIBILITY_GURU);
        auto editor = createEditor("Mac");
        EXPECT_EQ(static_cast<QLineEdit*>(editor.get())->text(), c.text);
    }
}

// ------------------------------------------------------------------ floats

TEST(DelegateFloatStep, StepFollowsIncrementMaximumAndUnit)
{
    struct Case {
        double increment, maximum;
        const char* unit;
        double step;
    };
    // A positive, finite increment is used as it is. Otherwise a maximum of up to 10 gives 0.01,
    // even for microseconds; above that the unit "us" in either case gives 1, and other units give
    // 0.1. The expected steps are floats widened to double, because the comparison is exact and
    // 0.01f differs from 0.01.
    for (const Case& c : {Case{0.5, 1000, "Hz", 0.5}, Case{0, 5, "us", static_cast<double>(0.01f)},
                          Case{0, 10, "", static_cast<double>(0.01f)}, Case{0, 1000, "US", 1.0},
                          Case{0, 1000, "us", 1.0}, Case{0, 1000, "ms", static_cast<double>(0.1f)},
                          // An increment that is not positive and finite lays no grid.
                          Case{-0.5, 1000, "ms", static_cast<double>(0.1f)}, Case{-0.0, 5, "", static_cast<double>(0.01f)},
                          Case{std::numeric_limits<double>::infinity(), 1000, "us", 1.0},
                          Case{-std::numeric_limits<double>::infinity(), 10, "", static_cast<double>(0.01f)},
                          Case{std::nan(""), 1000, "Hz", static_cast<double>(0.1f)}}) {
        KYR::kyrFeatureParameter p{};
        p.incrementFloat = c.increment;
        p.maximumFloat = c.maximum;
        std::snprintf(p.valueUnit, sizeof(p.valueUnit), "%s", c.unit);
        EXPECT_EQ(FeatureTreeDelegate::floatSingleStep(p), c.step) << c.maximum << " " << c.unit;
    }
}

TEST_F(DelegateTest, ExposureTimeByDisplayNameGetsTheLogarithmicSlider)
{
    // "exposureTIME" differs from "ExposureTime" in case only; "Exposure
    // Time" has a blank.
    auto exposure = createEditor("ExposureTime");
    auto* logSlider = exposure->findChild<Slider*>();
    ASSERT_NE(logSlider, nullptr);
    // The range 0 to 99 marks the logarithmic slider: its positions are steps along the scale, not
    // exposure values. The check on LineRate below relies on a linear slider having another
    // maximum.
    EXPECT_EQ(logSlider->minimum(), 0);
    EXPECT_EQ(logSlider->maximum(), 99);

    auto lineRate = createEditor("LineRate");
    auto* linearSlider = lineRate->findChild<Slider*>();
    ASSERT_NE(linearSlider, nullptr);
    EXPECT_NE(linearSlider->maximum(), 99);
}

TEST_F(DelegateTest, FloatEditorWritesEditsButNotTheValueItLoads)
{
    // The many decimals make an unwanted write-back visible: if opening the editor committed a
    // rounded number, the value read below would differ.
    rig->writeFloat("ExposureTime", 123.4567891);
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    const uint64_t writes = rig->portWrites();
    auto* box = openEditor<DoubleSliderBox>("ExposureTime");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(rig->portWrites(), writes) << "opening the editor writes nothing";
    EXPECT_DOUBLE_EQ(rig->readFloat("ExposureTime"), 123.4567891);

    // Every change of the value is committed at once.
    box->setValue(200.25);
    EXPECT_DOUBLE_EQ(rig->readFloat("ExposureTime"), 200.25);
    EXPECT_EQ(valueCell(findFeature(model(), "ExposureTime")).data(), "200.25 US");
}

// The float editor in a value column as narrow as the program's feature
// dock gives it: opened with the number selected, and while the camera's
// value changes under it, the number's leading digits are in view.
TEST_F(DelegateTest, FloatEditorInANarrowColumnShowsTheNumbersLeadingDigits)
{
    rig->writeFloat("ExposureTime", 50);
    widget->reset(KYR::KYR_VISIBILITY_GURU);
    widget->resize(380, 600);
    // With 230 of the widget's 380 pixels given to the first column, at most 150 remain in view
    // for the value, which the slider and the number have to share.
    widget->view()->setColumnWidth(0, 230);
    QCoreApplication::processEvents();
    auto* box = openEditor<DoubleSliderBox>("ExposureTime");
    ASSERT_NE(box, nullptr);
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->hasFocus());
    // Returns the part of the text that is in view, by asking which cursor positions lie at the
    // left and right inner edges of the field. If the field is scrolled to its end, the leading
    // digits are missing from the result.
    const auto shown = [edit] {
        edit->grab(); // lays the text out as it is painted
        const QRect inside = edit->contentsRect();
        const int first = edit->cursorPositionAt(QPoint(inside.left(), inside.center().y()));
        const int last = edit->cursorPositionAt(QPoint(inside.right(), inside.center().y()));
        return edit->text().mid(first, last - first);
    };
    EXPECT_TRUE(shown().startsWith("50.")) << shown().toStdString();
    rig->writeFloat("ExposureTime", 10000);
    ASSERT_TRUE(waitFor([&] { return edit->text().startsWith("10000."); }));
    // Makes sure that the text really is wider than the field; if it fitted, the check below would
    // pass without proving anything.
    ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width());
    EXPECT_TRUE(shown().startsWith("1000")) << shown().toStdString() << " of " << edit->text().toStdString();
}

// ------------------------------------------------------------------ enumerations

TEST_F(DelegateTest, EnumerationWritesTheChosenEntryNameOnce)
{
    auto* box = openEditor<QComboBox>("Mode");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2) << "an entry that is not available is not offered";
    // The list shows display names, while the record and the camera work with entry names: "Mono
    // 10" here is "Mono10" in the value checked below.
    EXPECT_EQ(box->itemText(1), "Mono 10");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(box->hasFrame());

    box->setCurrentIndex(1); // commits at once
    EXPECT_EQ(rig->readInt("ModeReg"), 1);
    EXPECT_EQ(recordOf(cell("Mode")).value, "Mono10");

    // Choosing the selected item again sends nothing.
    const uint64_t writes = rig->portWrites();
    // The camera already has this entry, so a second commit must leave the write count as it was.
    commit(box, "Mode");
    EXPECT_EQ(rig->portWrites(), writes);
}

TEST_F(DelegateTest, EnumerationFollowsTheCameraWithoutWriting)
{
    auto* box = openEditor<QComboBox>("Mode");
    ASSERT_NE(box, nullptr);
    const uint64_t writes = rig->portWrites();
    rig->writeInt("ModeReg", 1);
    // The camera's change reaches the open editor with a delay, so the test waits for it. The
    // index then changes from the program's side, which must not be taken for a user's choice and
    // written back.
    EXPECT_TRUE(waitFor([&] { return box->currentIndex() == 1; }));
    // The property has to move along with the shown index, so that it names the entry the camera
    // has now.
    EXPECT_EQ(box->property("SelectedIndex").toInt(), 1);
    EXPECT_EQ(rig->portWrites(), writes + 1) << "only the test's own write";
}

class UnofferedEntryTest : public DelegateTest {
    void prepare() override
    {
        // Entry 2 can be set only while the service flag is on. Switching the flag off again
        // leaves the camera on an entry that the list does not offer, and SetUp builds the tree
        // after that.
        rig->writeInt("ServiceUnlocked", 1);
        rig->writeInt("ModeReg", 2);
        rig->writeInt("ServiceUnlocked", 0);
    }
};

TEST_F(UnofferedEntryTest, EnumerationOpensWithoutSelection)
{
    auto* box = openEditor<QComboBox>("Mode");
    ASSERT_NE(box, nullptr);
    // Had the box fallen back to its first item, it would show Mono8 while the camera is set to
    // something else. Choosing item 0 below would then be no change, QComboBox would send no
    // signal, and nothing would be written.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->property("SelectedIndex").toInt(), -1);
    box->setCurrentIndex(0);
    EXPECT_EQ(rig->readInt("ModeReg"), 0) << "the entry name Mono8 is written, not its display name";
}

// ------------------------------------------------------------------ commands and refusals

TEST_F(DelegateTest, CommandButtonExecutesOnEachClickOnly)
{
    auto* button = qobject_cast<QPushButton*>(widget->view()->indexWidget(cell("UserSetSave")));
    ASSERT_NE(button, nullptr) << "the tree opens a button on every command";
    const uint64_t writes = rig->portWrites();
    commit(button, "UserSetSave");
    EXPECT_EQ(rig->portWrites(), writes) << "no click, no command";

    button->click();
    EXPECT_EQ(rig->readInt("UserSetSaveReg"), 1);
    EXPECT_FALSE(button->property("Clicked").toBool());
    // Set back to 0 so that the 1 read after the second click can come only from that click.
    rig->writeInt("UserSetSaveReg", 0);
    button->click();
    EXPECT_EQ(rig->readInt("UserSetSaveReg"), 1);
}

TEST(DelegateRefusal, RefusedValueKeepsTheOldOneAndTheEditorOpen)
{
    Rig rig;
    rig.writeString("UserName", "before");
    // There is no widget here to take ownership of the manager, so the test holds it, declared
    // before the model so that it outlives it.
    std::unique_ptr<FeatureManagerQt> manager(rig.remoteManager());
    FeatureTreeModel model(manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    FeatureTreeDelegate delegate;
    QSignalSpy failed(&delegate, &FeatureTreeDelegate::setDataFailed);
    const QModelIndex index = valueCell(findFeature(&model, "UserName"));
    std::unique_ptr<QWidget> editor(delegate.createEditor(nullptr, QStyleOptionViewItem(), index));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);

    // The register holds 32 bytes: the camera refuses 40.
    edit->setText(QString(40, 'x'));
    delegate.setModelData(edit, &model, index);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(delegate.closesAfterCommit());
    EXPECT_EQ(edit->text(), "before");
    EXPECT_EQ(rig.readString("UserName"), "before");

    // The editor stays open after the next end of an edit.
    QSignalSpy closed(&delegate, &QAbstractItemDelegate::closeEditor);
    // Called by name to stand for the end of an edit. While the flag is off no closeEditor signal
    // goes out, and once setEditorToClose(true) has run, the same call sends one.
    QMetaObject::invokeMethod(&delegate, "commitAndCloseEditor");
    EXPECT_EQ(closed.count(), 0);
    delegate.setEditorToClose(true);
    QMetaObject::invokeMethod(&delegate, "commitAndCloseEditor");
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(DelegateTest, TreeRelaysARefusalAndClosesEditorsAgain)
{
    QSignalSpy failed(widget.get(), &FeatureTreeWidget::setDataFailed);
    auto* edit = openEditor<QLineEdit>("UserName");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString(40, 'x'));
    commit(edit, "UserName");
    EXPECT_EQ(failed.count(), 1);
    // In the test above, where the delegate works without a tree, the flag stays off after a
    // refusal. The widget turns it on again, otherwise later editors would stay open too.
    EXPECT_TRUE(delegate()->closesAfterCommit()) << "the tree sets the flag again once the failure is reported";
}
