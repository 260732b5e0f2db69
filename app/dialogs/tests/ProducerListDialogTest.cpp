// The producer list dialog: check boxes that select producers, folders added
// and removed with their producers, Cancel that restores, saving when it
// goes, the producer properties, and its use from the discovery dialog.
#include "dialogs/discovery.h"
#include "dialogs/producerList.h"

#include "DialogTestSupport.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace DialogTest;

namespace {

std::string s(const QString& text) { return text.toUtf8().toStdString(); }

std::vector<std::string> keys(const ProducerListData::PathList& list) { return mapToVecKey(list); }

// Row order is kept, so a comparison with a literal list checks the sorting of the widget too.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList checked(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// The dialog with the folder chooser answered by the test.
class Dialog : public ProducerListDialog {
public:
    using ProducerListDialog::ProducerListDialog;
    // The answer to the next chooseFolder() call; a test sets it before it calls
    // onAdditionalProducerPath().
    QString folder;

protected:
    QString chooseFolder() override { return folder; }
};

class ProducerListDialogTest : public ::testing::Test {
protected:
    // Each test starts with a and b available, selected and saved. The producer path has to be set
    // before the data is built, because its constructor drops producers that lie in no known
    // folder.
    void SetUp() override
    {
        a = env.fakeProducer("gentl", "a.cti");
        b = env.fakeProducer("gentl", "b.cti");
        env.setProducerPath({env.folder("gentl")});
        data = std::make_shared<ProducerListData>(std::vector<QString>{a, b});
    }
    // Runs the dialog the way the discovery dialog does and answers it.
    bool runAndClose(bool accept, std::function<void(Dialog*)> edit = {})
    {
        auto* dialog = new Dialog(data, nullptr);
        // The dialog deletes itself once it is closed, so it has to live on the heap and must not
        // be used after the call below returns.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Set up before the dialog is shown: showProducerListDialog() returns only when the dialog
        // is answered, so the click has to come from within its event loop.
        whenModal([accept, edit](QWidget* shown) {
            auto* d = static_cast<Dialog*>(shown);
            if (edit)
                edit(d);
            (accept ? d->okButton : d->cancelButton)->click();
        });
        return dialog->showProducerListDialog();
    }

    // Members are destroyed in reverse order, so the environment outlives the data that works in
    // it.
    Environment env;
    QString a, b;
    // Shared with the dialogs, so a test sees their edits here at once.
    std::shared_ptr<ProducerListData> data;
};

// The selection is emptied before the dialog exists. Filling the widget then checks row 0, which
// puts a into the selection, while b stays unchecked.
TEST_F(ProducerListDialogTest, AnEmptySelectionChecksTheFirstProducerOnly)
{
    data->selectedList.clear();
    EXPECT_FALSE(runAndClose(false));
    // The state restored by Cancel is the one after the first fill.
    EXPECT_EQ(keys(data->selectedList), std::vector<std::string>{s(a)});
    EXPECT_EQ(env.iniList("SelectedProducerList"), QStringList{a});
}

// Unchecking both rows is accepted: the selection is saved by removing its key, while ProducerList
// stays whole. A dialog opened on that state checks the first row again.
TEST_F(ProducerListDialogTest, CheckBoxesSelectAndOkSavesWhatWasChecked)
{
    {
        // Kept in a scope of its own, so that this dialog is gone before the next one edits the
        // same data.
        Dialog dialog(data, nullptr);
        EXPECT_EQ(texts(dialog.listWidget), (QStringList{a, b}));
        EXPECT_EQ(checked(dialog.listWidget), (QStringList{a, b}));
    }
    EXPECT_TRUE(runAndClose(true, [](Dialog* d) {
        d->listWidget->item(0)->setCheckState(Qt::Unchecked);
        d->listWidget->item(1)->setCheckState(Qt::Unchecked);
    }));
    EXPECT_TRUE(data->selectedList.empty());
    EXPECT_FALSE(env.iniHas("SelectedProducerList"));
    EXPECT_EQ(env.iniList("ProducerList"), (QStringList{a, b}));

    Dialog again(data, nullptr);
    EXPECT_EQ(checked(again.listWidget), QStringList{a});
}

// x.CTI is taken although its ending is in upper case; the two proxies beside it are not. A folder
// without producers is not listed at all.
TEST_F(ProducerListDialogTest, AddingAFolderTakesItsProducersExceptTheIgnoredOnes)
{
    const QString extra = env.folder("extra");
    const QString x = env.fakeProducer("extra", "x.CTI");
    env.fakeProducer("extra", "TLProxy.cti");
    env.fakeProducer("extra", "TLSimu.cti");
    env.fakeProducer("empty", "readme.txt");

    Dialog dialog(data, nullptr);
    dialog.folder = env.folder("empty");
    dialog.onAdditionalProducerPath();
    EXPECT_EQ(dialog.addsearchpaths_list->count(), 0);

    dialog.folder = extra;
    dialog.onAdditionalProducerPath();
    EXPECT_EQ(texts(dialog.addsearchpaths_list), QStringList{extra});
    // x was added last but comes first, because the rows follow the order of the paths and "extra"
    // sorts before "gentl".
    EXPECT_EQ(texts(dialog.listWidget), (QStringList{x, a, b}));
    EXPECT_EQ(checked(dialog.listWidget), (QStringList{x, a, b}));
    EXPECT_EQ(keys(data->availableList), (std::vector<std::string>{s(x), s(a), s(b)}));

    // A folder of the environment adds its producers but is not listed.
    data->removeProducerFromAvailableList(s(b));
    // b was taken out of the data just now, so its return below shows that this folder was
    // searched again.
    dialog.folder = env.folder("gentl");
    dialog.onAdditionalProducerPath();
    EXPECT_EQ(texts(dialog.addsearchpaths_list), QStringList{extra});
    EXPECT_EQ(checked(dialog.listWidget), (QStringList{x, a, b}));
}

TEST_F(ProducerListDialogTest, RemovingAFolderRemovesItsProducers)
{
    const QString extra = env.folder("extra");
    const QString x = env.fakeProducer("extra", "x.cti");
    Dialog dialog(data, nullptr);
    dialog.folder = extra;
    dialog.onAdditionalProducerPath();
    // The button follows the selection in the folder list: off with nothing selected, on for item
    // 0, and off again once that item is gone.
    EXPECT_FALSE(dialog.removeSearchPathBtn->isEnabled());

    dialog.addsearchpaths_list->item(0)->setSelected(true);
    EXPECT_TRUE(dialog.removeSearchPathBtn->isEnabled());
    dialog.removeSearchPathBtn->click();

    EXPECT_EQ(dialog.addsearchpaths_list->count(), 0);
    EXPECT_FALSE(dialog.removeSearchPathBtn->isEnabled());
    EXPECT_EQ(texts(dialog.listWidget), (QStringList{a, b}));
    EXPECT_EQ(data->selectedList.count(s(x)), 0u);
    EXPECT_TRUE(data->searchPathList.empty());
}

// The edit changes the folders, the producers and the selection at once, so Cancel has to put back
// all three lists and write them to TMV.ini.
TEST_F(ProducerListDialogTest, CancelPutsBackAndSavesTheStateAtShowing)
{
    const QString extra = env.folder("extra");
    env.fakeProducer("extra", "x.cti");
    const std::string before = s(env.iniList("ProducerList").join('|'));

    EXPECT_FALSE(runAndClose(false, [extra](Dialog* d) {
        d->folder = extra;
        d->onAdditionalProducerPath();
        // Row 0 is x.cti by now, since its folder sorts before "gentl"; a and b stay checked.
        d->listWidget->item(0)->setCheckState(Qt::Unchecked);
    }));

    EXPECT_EQ(keys(data->availableList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_EQ(keys(data->selectedList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_TRUE(data->searchPathList.empty());
    EXPECT_EQ(s(env.iniList("ProducerList").join('|')), before);
    EXPECT_FALSE(env.iniHas("AdditionalSearchPath"));
}

TEST_F(ProducerListDialogTest, ClickingAProducerShowsWhatTheSdkReportsOfIt)
{
    const QString sim = env.simProducer("gentl", "c.cti", {Cam{"CamC", "SC", ""}});
    // The data was built in SetUp(), before c.cti was made, so the producer has to be added by
    // hand.
    data->addProducerToAvailableList(s(sim));
    Sdk sdk;
    Dialog dialog(data, nullptr);

    QListWidgetItem* item = dialog.listWidget->findItems(sim, Qt::MatchExactly).first();
    // Emitting the signal directly spares the test a visible window and mouse events.
    emit dialog.listWidget->itemClicked(item);
    const QStringList lines = texts(dialog.tlProducerInfoList);
    // Asserted, not just expected, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Name:  c.cti");
    EXPECT_TRUE(lines[1].startsWith("Display Name:  "));
    EXPECT_EQ(lines[2], "Path Name:  " + sim);
    EXPECT_EQ(lines[3], "ID:  c.cti");

    // A file that is no producer (an empty one) shows why it cannot be loaded.
    emit dialog.listWidget->itemClicked(dialog.listWidget->item(0));
    const QStringList problem = texts(dialog.tlProducerInfoList);
    // Row 0 is a.cti. Its one line takes the place of the four lines of c.cti and is not added to
    // them.
    ASSERT_EQ(problem.size(), 1);
    EXPECT_EQ(problem[0], "Cannot be loaded:  Failed to load CTI file; the file (0 bytes) is too short for an ELF "
                          "header (ID: -10001)");
}

// The whole name is compared, with its case: a lower-case spelling and a longer name starting with
// TLProxy.cti both pass.
TEST_F(ProducerListDialogTest, OnlyTheTwoProxyNamesAreIgnored)
{
    Dialog dialog(data, nullptr);
    EXPECT_TRUE(dialog.isOnProducerIgnoreList("TLProxy.cti"));
    EXPECT_TRUE(dialog.isOnProducerIgnoreList("TLSimu.cti"));
    EXPECT_FALSE(dialog.isOnProducerIgnoreList("tlproxy.cti"));
    EXPECT_FALSE(dialog.isOnProducerIgnoreList("TLProxy.cti.bak"));
}

TEST_F(ProducerListDialogTest, TheDiscoveryDialogDiscoversAfterOkOnly)
{
    env.simProducer("gentl", "c.cti", {Cam{"CamC", "SC", ""}});
    ASSERT_TRUE(QFile::remove(env.iniPath())); // no saved selection: every producer found is used
    Sdk sdk;
    DiscoveryDlg discovery;

    // Registered before each call, since on_selectTLProducer_clicked() waits until its dialog is
    // answered.
    whenModal([](QWidget* shown) { static_cast<ProducerListDialog*>(shown)->cancelButton->click(); });
    discovery.on_selectTLProducer_clicked();
    // After Cancel the label still asks for a discovery, so none was started, although the
    // producer data exists by now.
    EXPECT_EQ(discovery.discoveryLabel->text(), "Press the Discover button.");
    ASSERT_NE(discovery.producerData(), nullptr);

    whenModal([](QWidget* shown) { static_cast<ProducerListDialog*>(shown)->okButton->click(); });
    discovery.on_selectTLProducer_clicked();
    EXPECT_EQ(discovery.discoveryLabel->text(), "Discovery running, please wait...");
    // Discovery goes on after the click has returned. Events are handled for up to 20 seconds
    // until the button is enabled again; read earlier, the tree could still be incomplete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.discoveryButton->isEnabled(); }, 20000));
    // The camera's producer, and a warning for each empty file posing as one.
    QStringList entries;
    for (int top = 0; top < discovery.discoveryWidget->topLevelItemCount(); ++top)
        entries << discovery.discoveryWidget->topLevelItem(top)->data(0, Qt::UserRole).toString();
    // The producer that loads is entered under its ID, the two empty files under their full paths.
    EXPECT_EQ(entries, (QStringList{a, b, "c.cti"}));
}

} // namespace
