// The register editor on the simulated camera's registers, its list file,
// and the register type browser.
#include "tools/registers/RegisterGigE.h"
#include "tools/registers/RegisterType.h"
#include "tools/tests/ToolsTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

using toolstest::readBytes;
using toolstest::writeBytes;

namespace {

// Builds the editor directly on a camera handle and reads its widgets back as plain text, so that
// a case can compare whole rows. Cases about the list file or the layout pass handle 0 and start
// no camera. Cases that touch registers call open() first, because make(device) copies the handle
// as it is at that moment.
class RegisterEditorTest : public toolstest::SimDevice {
protected:
    void TearDown() override
    {
        // The editor goes first, while the SDK is still open and the working folder is still the
        // current one; the base class then closes the SDK and leaves the folder.
        editor.reset();
        SimDevice::TearDown();
    }
    // Calling it again within a case replaces the editor. The new one is constructed before the
    // old one is destroyed, so whatever it is to find in the list file must already have been
    // saved by a reject().
    void make(KYR::kyrHandle handle)
    {
        editor = std::make_unique<RegisterGigE>();
        editor->cameraHandle = handle;
        table()->setSortingEnabled(false); // rows stay where the test puts them
    }
    QTableWidget* table() { return editor->registerTable(); }
    // Fills the three input columns and leaves column 3, the result, as it is: a default row keeps
    // its empty result item, a row added here has no item there. The table owns the items and
    // deletes those that are replaced.
    void setRow(int row, const QString& name, const QString& address, const QString& target)
    {
        if (table()->rowCount() <= row)
            table()->setRowCount(row + 1);
        table()->setItem(row, 0, new QTableWidgetItem(name));
        table()->setItem(row, 1, new QTableWidgetItem(address));
        table()->setItem(row, 2, new QTableWidgetItem(target));
    }
    QStringList row(int r)
    {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << (table()->item(r, c) ? table()->item(r, c)->text() : QString("<none>"));
        return out;
    }
    // The error field's text; a message is also its tool tip, since the
    // narrow disabled field cannot show it whole.
    QString error()
    {
        const QLineEdit* field = editor->lineEditErrorSphinxLibReadWriteAccess;
        // "-" stands for no error, and the tool tip must then be empty. As the check sits in this
        // getter, each reading of the error text verifies both.
        EXPECT_EQ(field->toolTip(), field->text() == "-" ? QString() : field->text());
        return field->text();
    }
    QString history() { return editor->plainTextEditLogField->toPlainText(); }

    std::unique_ptr<RegisterGigE> editor;
};

// The fresh working folder holds no RegisterList.ini, which is what brings up the default rows; a
// file that exists without the list gives no rows at all.
TEST_F(RegisterEditorTest, FirstOpeningShowsDefaultRowsAndTheDirectFields)
{
    make(0);
    ASSERT_EQ(table()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(row(r), (QStringList{"Default Name", "00000000", "00000000", ""}));
    EXPECT_FALSE(table()->item(0, 3)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(editor->addressEdit->text(), QString("0000a000"));
    EXPECT_EQ(editor->valueEdit->text(), QString("00000000"));
    EXPECT_EQ(error(), QString("-"));
    EXPECT_TRUE(editor->checkBoxSaveRegEdit->isChecked());
    EXPECT_EQ(editor->windowTitle(), QString("Register Edit"));
}

// A row access takes two steps: the address goes into a register of its own, 0xA18C for reading
// and 0xA184 for writing, and the value follows. Those registers keep the address, so the test can
// look at them afterwards to see which road the access took.
TEST_F(RegisterEditorTest, RowReadAndWriteGoThroughTheIndirectRegisters)
{
    open();
    make(device);
    setReg(0xA000, 0x0000ABCD);
    // Addresses and targets are entered without padding here; results and log lines show eight
    // digits, so "a000" appears as 0x0000a000.
    setRow(0, "status", "a000", "0");
    setRow(1, "control", "a004", "ff");

    ASSERT_TRUE(editor->readRegValFromRow(0));
    EXPECT_EQ(reg(0xA18C), 0xA000u);
    EXPECT_EQ(row(0)[3], QString("0000abcd"));
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] read 0x0000abcd from register 0x0000a000\n$)")
                    .match(history())
                    .hasMatch())
        << history().toStdString();

    // The next check looks at the end of the log, so the text cursor is put there before the write
    // adds its line.
    editor->plainTextEditLogField->moveCursor(QTextCursor::End);
    ASSERT_TRUE(editor->writeRegValIntoRow(1));
    EXPECT_EQ(reg(0xA184), 0xA004u);
    EXPECT_EQ(reg(0xA004), 0xFFu);
    EXPECT_EQ(row(1)[3], QString("000000ff"));
    EXPECT_TRUE(history().endsWith("] write 0x000000ff from register 0x0000a004\n")) << history().toStdString();
    EXPECT_EQ(error(), QString("-"));
}

// The rows are laid out to reach one check after another: row 0 lacks an address, row 1 has an
// address but no target, and row 2 passes the input checks and fails at the camera.
TEST_F(RegisterEditorTest, RowFailuresNameTheRowAndTheLowBitsOfTheResult)
{
    open();
    make(device);
    setRow(0, "a", "", "1");
    setRow(1, "b", "a000", "");
    setRow(2, "c", "a000", "1");

    // A null message means that the call must return false and leave the error text unchanged.
    struct Case {
        std::function<bool()> run;
        const char* message;
    };
    // The order of the entries matters: the fourth sets the camera handle to 0, the fifth relies
    // on that, and the sixth puts the real handle back before it injects its fault. The code ff97
    // shown without a handle is the low half of -105, which is 0xffffff97.
    const Case cases[] = {
        {[&] { return editor->readRegValFromRow(0); }, "No hex input at row 0"},
        {[&] { return editor->writeRegValIntoRow(0); }, "No hex address at row 0"},
        {[&] { return editor->writeRegValIntoRow(1); }, "No hex target value at row 1"},
        {[&] {
             editor->cameraHandle = 0;
             return editor->readRegValFromRow(2);
         },
         "Writing Register Address to 'almightyReadReigsterReg' failed in row 2. Err: 0x0000ff97"},
        {[&] { return editor->writeRegValIntoRow(2); },
         "Writing Register Address to 'almightyWriteReigsterReg' on row 2 failed. Err:0x0000ff97"},
        {[&] {
             editor->cameraHandle = device;
             // Faulting reads alone lets the address write succeed, so the failure comes from the
             // second step and has its own message. The text shows ff8a and not fc0e, the low half
             // of -1010, so the reported result is not the producer's own number.
             setFault("GCReadPort", -1010); // GC_ERR_IO
             const bool ok = editor->readRegValFromRow(2);
             setFault("GCReadPort", 0);
             return ok;
         },
         "Read Register failed in row 2. Err: 0x0000ff8a"},
        {[&] { return editor->readRegValFromRow(-1); }, nullptr},
    };
    for (const Case& c : cases) {
        // Read before the call, because the entry for row -1 expects whatever the entry before it
        // left there.
        const QString before = error();
        EXPECT_FALSE(c.run());
        EXPECT_EQ(error(), c.message != nullptr ? QString(c.message) : before);
    }
    // Failed accesses add no line to the log and no value to the result column.
    EXPECT_EQ(history(), QString());
    EXPECT_EQ(row(2)[3], QString());
}

// The text is measured, not displayed: its width in the field's font is compared with the room
// that the style leaves inside the frame. The message is a literal here, so a longer wording in
// the editor has to be copied into this case to be covered.
TEST_F(RegisterEditorTest, TheErrorFieldShowsALongRowFailureWholeAtTheDialogsSize)
{
    make(0);
    editor->resize(900, 600);
    // The layout gives the field its final width once the dialog is shown and its pending events
    // have run.
    editor->show();
    QCoreApplication::processEvents();
    // Fails if a minimum size has pushed the dialog beyond 900 by 600, since the measured width
    // would then belong to another size.
    ASSERT_EQ(editor->size(), QSize(900, 600));
    QLineEdit* field = editor->lineEditErrorSphinxLibReadWriteAccess;
    QStyleOptionFrame option;
    option.initFrom(field);
    // initFrom() does not set the frame width, so it is taken from the style by hand; without it
    // the contents rectangle would come out too wide.
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field) -
        field->textMargins();
    // The line edit keeps 2 pixels free on either side of its text.
    const int shown = contents.width() - 2 * 2;
    const QString message =
        "Writing Register Address to 'almightyReadReigsterReg' failed in row 99. Err: -1010";
    EXPECT_LE(field->fontMetrics().horizontalAdvance(message), shown);
}

// Row 1 holds "zz", which is no hex number, between two valid rows. Its error must still be in the
// field after row 2 has been read, and both valid rows must be logged.
TEST_F(RegisterEditorTest, AllRowsGoOnAfterAFailedRow)
{
    open();
    make(device);
    setReg(0xA008, 7);
    setRow(0, "a", "a008", "0");
    setRow(1, "b", "zz", "0");
    setRow(2, "c", "a008", "0");
    editor->pushButtonReadRegAll_2->click();
    EXPECT_EQ(error(), QString("No hex input at row 1"));
    EXPECT_EQ(history().count("read 0x00000007 from register 0x0000a008"), 2);

    table()->setSortingEnabled(true);
    // Column 3 is the one that the walk writes. The failed row's empty result sorts ahead of
    // "00000007", and with sorting on a new value could move its row, so that the walk would read
    // one row twice and miss another.
    table()->sortByColumn(3, Qt::AscendingOrder);
    setReg(0xA008, 9);
    editor->pushButtonReadRegAll_2->click(); // new values must not move rows under the walk
    EXPECT_EQ(history().count("read 0x00000009 from register 0x0000a008"), 2);
    for (int r = 0; r < 3; ++r) {
        // Rows are found by their address, since the sort has changed their positions.
        if (row(r)[1] == "a008") {
            EXPECT_EQ(row(r)[3], QString("00000009")) << row(r)[0].toStdString();
        }
    }
}

TEST_F(RegisterEditorTest, DirectAccessShowsItsFailureInTheErrorField)
{
    open();
    make(device);
    setReg(0xA010, 0x12AB);
    editor->addressEdit->setText("a010");
    editor->readButton->click();
    EXPECT_EQ(editor->valueEdit->text(), QString("000012ab"));

    editor->valueEdit->setText("beef");
    editor->writeButton->click();
    EXPECT_EQ(reg(0xA010), 0xBEEFu);

    // Text that is no hex number leaves the error field at "-", unlike a bad address in a row,
    // which is reported there.
    editor->addressEdit->setText("not hex");
    editor->readButton->click();
    EXPECT_EQ(error(), QString("-"));

    // A failure is also sent as a signal; its second argument carries the code as 16 bits and its
    // fourth names the SDK call.
    QSignalSpy errors(editor.get(), &RegisterGigE::setError);
    editor->cameraHandle = 0;
    editor->addressEdit->setText("a010");
    editor->readButton->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][1].value<unsigned short>(), 0xff97);
    EXPECT_EQ(errors[0][3].toString(), QString("kyrReadMemory()"));
    EXPECT_EQ(error(), QString("Read failed at register 0x0000a010. Err: 0x0000ff97"));
    editor->writeButton->click();
    EXPECT_EQ(error(), QString("Write failed at register 0x0000a010. Err: 0x0000ff97"));
    EXPECT_EQ(errors.size(), 2);
}

// A producer that fails a port access with a code of its own: the editor
// shows the error and never a value; once the fault ends the value reads.
TEST_F(RegisterEditorTest, ProducerSpecificFailuresShowAnErrorNeverAValue)
{
    open();
    make(device);
    setReg(0xA010, 0x12AB);
    setReg(0xA014, 0x34CD);
    setRow(0, "a", "a014", "ff");
    editor->addressEdit->setText("a010");
    // No register in this case holds this value, so a field left alone can be told from one that a
    // failed read has overwritten.
    editor->valueEdit->setText("0000beef");

    setFault("GCReadPort", -10000); // GC_ERR_CUSTOM_ID
    editor->readButton->click();
    EXPECT_EQ(editor->valueEdit->text(), QString("0000beef"));
    EXPECT_EQ(error(), QString("Read failed at register 0x0000a010. Err: 0xf1000000"));
    EXPECT_FALSE(editor->readRegValFromRow(0));
    EXPECT_EQ(error(), QString("Read Register failed in row 0. Err: 0xf1000000"));
    EXPECT_EQ(row(0)[3], QString());
    setFault("GCReadPort", 0);

    // -10042 is 0xffffd8c6 and is shown as 0x0000d8c6. A row write begins by writing its address
    // register through the same port, so it fails at that first step and the message names the
    // address register.
    setFault("GCWritePort", -10042);
    editor->writeButton->click();
    EXPECT_EQ(error(), QString("Write failed at register 0x0000a010. Err: 0x0000d8c6"));
    EXPECT_FALSE(editor->writeRegValIntoRow(0));
    EXPECT_EQ(error(), QString("Writing Register Address to 'almightyWriteReigsterReg' on row 0 failed. Err:0x0000d8c6"));
    EXPECT_EQ(row(0)[3], QString());
    setFault("GCWritePort", 0);
    EXPECT_EQ(reg(0xA010), 0x12ABu);
    EXPECT_EQ(history(), QString());

    editor->readButton->click();
    EXPECT_EQ(editor->valueEdit->text(), QString("000012ab"));
    EXPECT_TRUE(editor->readRegValFromRow(0));
    EXPECT_EQ(row(0)[3], QString("000034cd"));
}

// Success is shown as 0x00000000, so no failure may yield the same text. Cut to 16 bits, -65536
// (0xffff0000) and 0x00010000 would both do so, while 0x12340042 still leaves 0x00000042.
TEST(RegisterEditorStatus, AFailureNeverReadsAsZero)
{
    // The low 16 bits as they are; a failed code whose low 16 bits are zero
    // is written whole.
    const std::vector<std::pair<int32_t, QString>> cases = {
        {0, "0x00000000"},
        {-105, "0x0000ff97"},
        {0x12340042, "0x00000042"},
        {-65536, "0xffff0000"},
        {0x00010000, "0x00010000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterGigE::statusText(static_cast<KYR::kyrErr>(c.first)), c.second) << c.first;
    }
}

// Saving pads address and target with zeros on the left to eight characters and fills in an empty
// name. Both are treated as text: "xyz" becomes "00000xyz", and the nine characters of "123456789"
// are kept uncut.
TEST_F(RegisterEditorTest, ListIsSavedPaddedOnCloseAndLoadedAgain)
{
    make(0);
    table()->setRowCount(0);
    setRow(0, "", "a000", "ff");
    setRow(1, "wide", "123456789", "xyz");
    setRow(2, "wide", "4", "5");
    static_cast<QDialog*>(editor.get())->reject();

    QSettings saved(workFile("RegisterList.ini"), QSettings::IniFormat);
    EXPECT_EQ(saved.value("RegisterList/size").toInt(), 3);
    // Array entries in the settings file count from 1, so table row 0 is entry 1.
    EXPECT_EQ(saved.value("RegisterList/1/RegisterName").toString(), QString("DefaultName"));
    EXPECT_EQ(saved.value("RegisterList/1/RegisterAddress").toString(), QString("0000a000"));
    EXPECT_EQ(saved.value("RegisterList/1/TargetValue").toString(), QString("000000ff"));
    EXPECT_EQ(saved.value("RegisterList/2/RegisterAddress").toString(), QString("123456789"));
    EXPECT_EQ(saved.value("RegisterList/2/TargetValue").toString(), QString("00000xyz"));

    make(0);
    ASSERT_EQ(table()->rowCount(), 3);
    // The names are compared sorted, because make() turns sorting off after the editor has loaded
    // its list, and the rows may then stand in another order than the saved one.
    QStringList names;
    for (int r = 0; r < 3; ++r)
        names << row(r)[0];
    names.sort();
    EXPECT_EQ(names, (QStringList{"DefaultName", "wide", "wide"}));

    // A deleted row is gone from the rewritten file; unticked, nothing is written.
    table()->setCurrentCell(0, 0);
    editor->pushButton_deleteCurrentRow->click();
    static_cast<QDialog*>(editor.get())->reject();
    EXPECT_EQ(QSettings(workFile("RegisterList.ini"), QSettings::IniFormat).value("RegisterList/size").toInt(), 2);
    // The file has two entries at this point; adding a third row and closing with the box unticked
    // must leave these bytes as they are.
    const QByteArray file = readBytes(workFile("RegisterList.ini"));
    make(0);
    editor->pushButton_addNewRow->click();
    EXPECT_EQ(table()->rowCount(), 3);
    editor->checkBoxSaveRegEdit->setChecked(false);
    static_cast<QDialog*>(editor.get())->reject();
    EXPECT_EQ(readBytes(workFile("RegisterList.ini")), file);
}

TEST_F(RegisterEditorTest, ListFileWithoutTheArrayGivesAnEmptyTable)
{
    writeBytes(workFile("RegisterList.ini"), "[Other]\nkey=1\n");
    make(0);
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(error(), QString("-"));
}

TEST_F(RegisterEditorTest, MalformedListFileIsReportedAndKeptAside)
{
    // The missing "]" is what makes the file unreadable as settings.
    const QByteArray bad = "[RegisterList\n1\\RegisterName=a\nsize=1\n";
    writeBytes(workFile("RegisterList.ini"), bad);
    make(0);
    EXPECT_TRUE(error().contains("RegisterList.ini could not be read")) << error().toStdString();
    // Closing saves the list under the same name, so the unreadable bytes have to survive in the
    // ".bad" file while a new RegisterList.ini takes their place.
    static_cast<QDialog*>(editor.get())->reject();
    EXPECT_EQ(readBytes(workFile("RegisterList.ini.bad")), bad);
    EXPECT_TRUE(QFile::exists(workFile("RegisterList.ini")));

    // An absurd entry count reads only the entries that are there.
    writeBytes(workFile("RegisterList.ini"),
               "[RegisterList]\nsize=2000000000\n1\\RegisterName=x\n1\\RegisterAddress=a000\n1\\TargetValue=1\n");
    make(0);
    // The stated count must not become the number of rows. Entry 1 appears as stored, "a000"
    // without zeros, because padding happens on saving.
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(row(0), (QStringList{"x", "a000", "1", ""}));
    EXPECT_TRUE(error().contains("2000000000")) << error().toStdString();
}

// A register's value is the text of the child below its line. 0x2A5 gives 0xA5; text that is no
// number and a line without a child both give 0, so the result keeps one byte per line.
TEST(RegisterTypeTest, UpdateTakesTheLowByteOfEachRegisterValue)
{
    RegisterType dlg;
    auto* top = new QTreeWidgetItem(dlg.treeWidget, QStringList{"Registers"});
    const char* texts[] = {"0x1F", "0x2A5", "nonsense", nullptr};
    for (const char* t : texts) {
        auto* line = new QTreeWidgetItem(top, QStringList{"reg"});
        if (t != nullptr)
            new QTreeWidgetItem(line, QStringList{t});
    }
    dlg.update_register();
    EXPECT_EQ(dlg.values(), (std::vector<uint8_t>{0x1F, 0xA5, 0, 0}));
}

// A double click on an editable item sets a mark. The next close clears it and leaves the dialog
// open, and the one after that closes. An item that is not editable sets no mark, so a single
// close is enough.
TEST(RegisterTypeTest, CloseAfterEditingDoubleClickOnlyClearsTheMark)
{
    RegisterType dlg;
    dlg.show();
    auto* fixed = new QTreeWidgetItem(dlg.treeWidget, QStringList{"fixed"});
    auto* editable = new QTreeWidgetItem(dlg.treeWidget, QStringList{"editable"});
    editable->setFlags(editable->flags() | Qt::ItemIsEditable);

    dlg.treeWidgetDoubleClicked(fixed, 0);
    dlg.closeButton->click();
    EXPECT_FALSE(dlg.isVisible());

    dlg.show();
    dlg.treeWidgetDoubleClicked(editable, 0);
    dlg.closeButton->click();
    EXPECT_TRUE(dlg.isVisible());
    dlg.closeButton->click();
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace
