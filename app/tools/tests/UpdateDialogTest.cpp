// The update dialog on the simulated camera: categories, remembered paths,
// single updates and downloads, package lists and closing during a transfer.
#include "tools/tests/ToolsTestSupport.h"
#include "tools/update/MemoryMapThread.h"
#include "tools/update/Update.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <memory>

using toolstest::ModalDriver;
using toolstest::readBytes;
using toolstest::waitUntil;
using toolstest::writeBytes;

namespace {

QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Drives the dialog through its named child widgets, as a user would, and checks the outcome in
// the info box, on the simulated camera and on disk. Clicks that open modal dialogs block until
// these are answered, so the answers are queued in modals beforehand.
class UpdateDialogTest : public toolstest::SimDevice {
protected:
    void TearDown() override
    {
        // The dialog and its transfer thread go before the base class closes the SDK under them.
        dlg.reset();
        SimDevice::TearDown();
    }

    // Opens the camera with the given files and makes the dialog as the main
    // window does.
    void make(const char* files = "\"files\": [\"UserSet1\", \"GammaLut\", \"UserData\"]")
    {
        // The file list becomes part of the simulator's configuration, which open() writes, so it
        // has to be set before that call.
        deviceJson = files;
        open();
        makeDialog(device);
    }
    // The handle is set before the combo boxes are filled, because their entries are read from the
    // camera. Called again within a case, it replaces the dialog while the camera stays open,
    // which is how the tests look at remembered paths.
    void makeDialog(KYR::kyrHandle handle)
    {
        dlg = std::make_unique<Update>();
        dlg->setCameraNr(handle);
        dlg->setLocalDeviceNr(handle);
        dlg->setUpdateDownloadComboBoxes();
        dlg->show();
    }

    // An unknown or wrongly typed name gives null and records a failure with the name; a renamed
    // widget shows up here first.
    template <typename T>
    T* w(const char* name)
    {
        T* x = dlg->findChild<T*>(name);
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    QPushButton* button(const char* name) { return w<QPushButton>(name); }
    // The close button's road: the dialog's override of QDialog::reject.
    void closeDialog() { static_cast<QDialog*>(dlg.get())->reject(); }
    QString info() { return w<QTextEdit>("infoBoxTextEdit")->toPlainText(); }

    // Choosing a file opens two modals in turn, the file dialog and the question about the
    // recommended category. The click returns after both, so an answer left in the queue means
    // that one of them did not appear.
    void chooseUpdateFile(const QString& path)
    {
        modals.answer(ModalDriver::chooseFile(path));
        modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
        button("selectUpdateFilePushButton")->click();
        ASSERT_EQ(modals.pending(), 0);
    }
    // Answers the confirmation with Yes. For a single file the click returns while the transfer
    // thread is still at work, so the caller waits for the outcome; for a package list it returns
    // when the run has ended.
    void startUpdate(const QString& category)
    {
        w<QComboBox>("updateComboBox")->setCurrentText(category);
        // setCurrentText() on a combo box that is not editable ignores a text that is not in the
        // list, so a missing category is caught here.
        ASSERT_EQ(w<QComboBox>("updateComboBox")->currentText(), category);
        modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
        button("startUpdatePushButton")->click();
    }

    // Declared before dlg and therefore destroyed after it, so modals can still be answered while
    // the dialog goes away.
    ModalDriver modals;
    std::unique_ptr<Update> dlg;
};

// The last two entries belong to the dialog and not to the camera, so they are offered for updates
// and are absent from the downloads.
TEST_F(UpdateDialogTest, CategoriesAreTheCameraFilesThenUserDefinedAndPackageList)
{
    make();
    EXPECT_EQ(items(w<QComboBox>("updateComboBox")),
              (QStringList{"UserSet1", "GammaLut", "UserData", "User Defined", "Firmware Package File"}));
    EXPECT_EQ(items(w<QComboBox>("downloadComboBox")), (QStringList{"UserSet1", "GammaLut", "UserData"}));
    EXPECT_TRUE(button("startUpdatePushButton")->isEnabled());
    EXPECT_FALSE(button("stopUpdatePushButton")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("checkBoxIgnoreChecksum")->isChecked());
}

// No camera is opened here: with handle 0 the FileSelector feature cannot be read, and not even
// the dialog's own two categories may appear.
TEST_F(UpdateDialogTest, UnreadableFileSelectorLeavesTheCategoriesEmpty)
{
    makeDialog(0);
    EXPECT_TRUE(info().contains("Cannot get FileSelector feature. The upload process is aborted."));
    EXPECT_EQ(w<QComboBox>("updateComboBox")->count(), 0);
    EXPECT_EQ(w<QComboBox>("downloadComboBox")->count(), 0);
}

// The dialog is closed twice: unchanged, which must leave no pathLog.ini, and after a file was
// chosen, which must write it.
TEST_F(UpdateDialogTest, ChosenUpdateFileIsRecommendedAndRememberedOnClose)
{
    make();
    const QString pathLog = workFile("pathLog.ini");
    closeDialog();
    ASSERT_TRUE(waitUntil([&] { return !dlg->isVisible(); }));
    EXPECT_FALSE(QFile::exists(pathLog)); // nothing changed, nothing written

    makeDialog(device);
    // The content begins with "DD", which is what leads to GammaLut; the name alone does not
    // decide.
    writeBytes(workFile("gamma.dd"), "DD gamma table");
    chooseUpdateFile(workFile("gamma.dd"));
    EXPECT_EQ(w<QLineEdit>("updateFileLineEdit")->text(), workFile("gamma.dd"));
    EXPECT_EQ(w<QComboBox>("updateComboBox")->currentText(), QString("GammaLut"));
    EXPECT_TRUE(modals.seen().last().startsWith("Warning|Please check if the recommended category"));
    closeDialog();
    ASSERT_TRUE(waitUntil([&] { return !dlg->isVisible(); }));
    // Three paths are joined by semicolons. The chosen update file stands in the middle; the other
    // two were not changed in this case and hold the path of pathLog.ini itself.
    EXPECT_EQ(readBytes(pathLog), (pathLog + ";" + workFile("gamma.dd") + ";" + pathLog).toUtf8());

    // The next dialog starts from the remembered file.
    makeDialog(device);
    EXPECT_EQ(pathCollectionCurrent->updatePath, workFile("gamma.dd"));
}

// After the two insertions the list reads Other, "  User   Set 1 ", UserSet1, GammaLut, UserData,
// User Defined, Firmware Package File, with indexes 0 to 6. The expected results below are
// positions in this list.
TEST_F(UpdateDialogTest, RecommendationComparesWithoutBlanksAndKnowsPackageLists)
{
    make();
    auto* combo = w<QComboBox>("updateComboBox");
    combo->insertItem(0, "Other");
    combo->insertItem(1, "  User   Set 1 ");
    writeBytes(workFile("set.bin"), "UserSet data");
    // The data stands for UserSet1. Without its blanks entry 1 equals that name, and it comes
    // before the exact match at index 2.
    EXPECT_EQ(dlg->getRecommandedUpdateTypeIndexInCombobox(workFile("set.bin")), 1);
    // This file does not exist: the name alone marks it as a package list, which is the last
    // entry, index 6.
    EXPECT_EQ(dlg->getRecommandedUpdateTypeIndexInCombobox(workFile("PackageFile_2.ini")), combo->count() - 1);
    // The SDK decides for a package list name with the extension in capitals.
    writeBytes(workFile("PackageFile_2.INI"), "DD");
    EXPECT_EQ(dlg->getRecommandedUpdateTypeIndexInCombobox(workFile("PackageFile_2.INI")), 3);
    writeBytes(workFile("unknown.bin"), "zzzz");
    // Content that matches no category falls back to index 0.
    EXPECT_EQ(dlg->getRecommandedUpdateTypeIndexInCombobox(workFile("unknown.bin")), 0);
}

TEST_F(UpdateDialogTest, SingleUpdateRunsAfterConfirmationAndRestoresTheControls)
{
    make();
    // The first two bytes make GammaLut the recommended category; the pattern makes the content
    // easy to recognise when it is read back from the camera.
    const QByteArray content = "DD" + toolstest::pattern(200);
    writeBytes(workFile("gamma.dd"), content);
    chooseUpdateFile(workFile("gamma.dd"));

    // Declined: nothing happens.
    modals.answer(ModalDriver::clickButton(QMessageBox::No));
    button("startUpdatePushButton")->click();
    EXPECT_TRUE(button("startUpdatePushButton")->isEnabled());
    EXPECT_FALSE(dlg->memoryMapThread()->isUpdating());

    startUpdate("GammaLut");
    // These checks rely on the click returning while the thread is still busy; the simulated
    // transfer has to outlast them.
    EXPECT_TRUE(dlg->memoryMapThread()->isUpdating());
    EXPECT_FALSE(button("selectUpdateFilePushButton")->isEnabled());
    EXPECT_FALSE(button("startDownloadPushButton")->isEnabled());
    EXPECT_TRUE(button("stopUpdatePushButton")->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return info().contains("Update is successfully completed"); }));
    // The success text appears in the info box before the controls are given back, so the two are
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return button("selectUpdateFilePushButton")->isEnabled(); }));
    EXPECT_EQ(deviceFile("GammaLut"), content);
    EXPECT_TRUE(info().contains("Transfer finished successful"));
    EXPECT_TRUE(button("startDownloadPushButton")->isEnabled());
    EXPECT_TRUE(w<QComboBox>("updateComboBox")->isEnabled());
    // After a single update Start is disabled and Stop enabled, whereas a package run ends with
    // Start enabled.
    EXPECT_FALSE(button("startUpdatePushButton")->isEnabled());
    EXPECT_TRUE(button("stopUpdatePushButton")->isEnabled());
    EXPECT_EQ(w<QProgressBar>("progressBar")->value(), 100);
}

// The name "saved" is chosen without an extension and becomes "saved.dd", the extension that goes
// with GammaLut. The path field stays disabled before, during and after the transfer.
TEST_F(UpdateDialogTest, DownloadAddsTheCategoryExtensionAndKeepsTheSavePathFieldDisabled)
{
    make();
    const QByteArray content = toolstest::pattern(150, 9);
    // Gives the camera known content, so the saved file can be compared byte for byte.
    setDeviceFile("GammaLut", content);
    w<QComboBox>("downloadComboBox")->setCurrentText("GammaLut");
    modals.answer(ModalDriver::chooseFile(workFile("saved")));
    button("startDownloadPushButton")->click();
    EXPECT_EQ(w<QLineEdit>("downloadLineEdit")->text(), workFile("saved.dd"));
    EXPECT_FALSE(w<QLineEdit>("downloadLineEdit")->isEnabled());
    EXPECT_FALSE(button("startDownloadPushButton")->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return info().contains("Download file process is successful completed."); }));
    // The completion text comes before the button is enabled again, so the button needs its own
    // wait.
    ASSERT_TRUE(waitUntil([&] { return button("startDownloadPushButton")->isEnabled(); }));
    EXPECT_EQ(readBytes(workFile("saved.dd")), content);
    EXPECT_FALSE(w<QLineEdit>("downloadLineEdit")->isEnabled());

    // Cancelling the save dialog changes nothing.
    modals.answer(ModalDriver::cancel());
    button("startDownloadPushButton")->click();
    EXPECT_EQ(w<QLineEdit>("downloadLineEdit")->text(), workFile("saved.dd"));
    EXPECT_TRUE(button("startDownloadPushButton")->isEnabled());
}

// The comment line, the blank line, VERSION and EXECUTE_COMMAND must not count as components,
// which is why two started updates are expected from the list. The entries' paths are relative to
// the list's folder, here "firmware", and not to the working folder.
TEST_F(UpdateDialogTest, PackageListSendsItsEntriesInOrderFromItsOwnFolder)
{
    make();
    const QString pkg = workFile("firmware");
    ASSERT_TRUE(QDir().mkpath(pkg + "/parts"));
    const QByteArray set = toolstest::pattern(64, 1);
    const QByteArray gamma = toolstest::pattern(80, 2);
    writeBytes(pkg + "/parts/set.bin", set);
    writeBytes(pkg + "/gamma.dd", gamma);
    writeBytes(pkg + "/PackageFile.ini", "; package of two parts\r\n"
                                         "\r\n"
                                         "VERSION=2.0\r\n"
                                         "EXECUTE_COMMAND=DeviceReset\r\n"
                                         "UserSet1=parts/set.bin\r\n"
                                         "GammaLut=gamma.dd\r\n");
    chooseUpdateFile(pkg + "/PackageFile.ini");
    EXPECT_EQ(w<QComboBox>("updateComboBox")->currentText(), QString("Firmware Package File"));

    // The download controls stay disabled between the entries.
    QList<bool> downloadEnabledDuringRun;
    // The info box changes again and again during a run, so its signal serves as a sampling point
    // for the button's state. The dialog is the context object, which ends the connection together
    // with it.
    QObject::connect(w<QTextEdit>("infoBoxTextEdit"), &QTextEdit::textChanged, dlg.get(), [&] {
        if (dlg->isPackageRunActive())
            downloadEnabledDuringRun << button("startDownloadPushButton")->isEnabled();
    });
    // The run goes through the categories of its entries; at the end the combo box must stand
    // where it stood before.
    const int comboIndex = w<QComboBox>("updateComboBox")->currentIndex();
    startUpdate("Firmware Package File"); // returns when the run has ended

    const QString text = info();
    EXPECT_EQ(text.count("Started update for"), 2);
    // Both texts are known to be there from the count above, so comparing their positions shows
    // the order of sending.
    EXPECT_LT(text.indexOf("parts/set.bin] at [UserSet1]"), text.indexOf("gamma.dd] at [GammaLut]"));
    EXPECT_TRUE(text.contains("All components are updated into camera."));
    EXPECT_EQ(deviceFile("UserSet1"), set);
    EXPECT_EQ(deviceFile("GammaLut"), gamma);
    // Without at least one sample the next check would pass without having tested anything.
    EXPECT_FALSE(downloadEnabledDuringRun.isEmpty());
    EXPECT_FALSE(downloadEnabledDuringRun.contains(true));
    EXPECT_EQ(w<QLineEdit>("updateFileLineEdit")->text(), pkg + "/PackageFile.ini");
    EXPECT_EQ(w<QComboBox>("updateComboBox")->currentIndex(), comboIndex);
    EXPECT_TRUE(button("startUpdatePushButton")->isEnabled());
    EXPECT_TRUE(button("selectUpdateFilePushButton")->isEnabled());
    EXPECT_TRUE(button("startDownloadPushButton")->isEnabled());
}

// The second entry names a file that does not exist, so the first is sent, the second fails and
// the third must not be started.
TEST_F(UpdateDialogTest, PackageListStopsAtTheFirstFailedEntry)
{
    make();
    const QByteArray before = deviceFile("GammaLut");
    writeBytes(workFile("set.bin"), toolstest::pattern(40));
    writeBytes(workFile("gamma.dd"), toolstest::pattern(40, 5));
    writeBytes(workFile("listfile.ini"), "UserSet1=set.bin\n"
                                         "UserData = missing.bin\n"
                                         "GammaLut=gamma.dd\n");
    chooseUpdateFile(workFile("listfile.ini"));
    startUpdate("Firmware Package File");

    const QString text = info();
    // Blanks around "=" are kept: the category is "UserData " and the file name " missing.bin", so
    // the path has a blank after the last slash.
    EXPECT_TRUE(text.contains("Started update for [" + workFile(" missing.bin") + "] at [UserData ]"));
    EXPECT_FALSE(text.contains("gamma.dd"));
    // The third entry's target still has the content it had before the run.
    EXPECT_EQ(deviceFile("GammaLut"), before);
    EXPECT_TRUE(text.trimmed().endsWith("The update process of previous Component failed. Please try to restore the "
                                        "previous FW and avoid direct power-off!"));
}

TEST_F(UpdateDialogTest, PackageEntryOutsideTheListFolderIsNotSent)
{
    make();
    const QByteArray before = deviceFile("UserSet1");
    ASSERT_TRUE(QDir().mkpath(workFile("pkg")));
    // The file exists and would be accepted as UserSet data, so the refusal can only come from its
    // place outside the folder "pkg".
    writeBytes(workFile("secret.bin"), "UserSet secret");
    writeBytes(workFile("pkg/listfile.ini"), "UserSet1=../secret.bin\n");
    chooseUpdateFile(workFile("pkg/listfile.ini"));
    startUpdate("Firmware Package File");

    const QString text = info();
    EXPECT_TRUE(text.contains("The package entry [../secret.bin] names a file outside the package folder"));
    // The entry is refused before a transfer begins, and the run then ends with the same message
    // as after a failed one.
    EXPECT_FALSE(text.contains("Started update"));
    EXPECT_TRUE(text.contains("The update process of previous Component failed."));
    EXPECT_EQ(deviceFile("UserSet1"), before);
}

// The path is typed into the field instead of chosen, so no file dialog appears. The two answers
// are for the confirmation and for the warning about the missing file.
TEST_F(UpdateDialogTest, MissingPackageListWarnsAndRestoresTheControls)
{
    make();
    w<QLineEdit>("updateFileLineEdit")->setText(workFile("nothing.ini"));
    modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    w<QComboBox>("updateComboBox")->setCurrentText("Firmware Package File");
    button("startUpdatePushButton")->click();
    EXPECT_EQ(modals.seen().last(), QString("Warning|The fimware package file does not exist!"));
    EXPECT_TRUE(button("startUpdatePushButton")->isEnabled());
    EXPECT_TRUE(button("selectUpdateFilePushButton")->isEnabled());
    EXPECT_TRUE(button("startDownloadPushButton")->isEnabled());
    EXPECT_FALSE(dlg->memoryMapThread()->isUpdating());
}

// Closing during a transfer asks the thread to stop and is put off until it has ended, so the
// dialog must still be visible right after both attempts.
TEST_F(UpdateDialogTest, ClosingDuringATransferStopsItAndClosesWhenTheThreadHasEnded)
{
    make("\"files\": [\"UserSet1\"], \"fileAccessBufferSize\": 16");
    // 250 chunks of 100 ms: the transfer runs for far longer than a busy
    // machine takes to show its first progress text, and a close stops it
    // after the chunk under way.
    setDelay("GCWritePort", 100);
    // 4000 bytes in pieces of 16 are 250 writes, which at 100 ms each take about 25 seconds; that
    // is still within the 60 seconds that waitUntil() allows by default.
    writeBytes(workFile("set.bin"), toolstest::pattern(4000));
    chooseUpdateFile(workFile("set.bin"));
    // Closed once, at the first progress text: a later text (the thread's
    // last ones) may come when the thread has ended, and a close then rightly
    // closes at once.
    bool closed = false;
    QObject::connect(w<QTextEdit>("infoBoxTextEdit"), &QTextEdit::textChanged, dlg.get(), [&] {
        if (!closed && info().contains("Data transfer in progress") && dlg->isVisible()) {
            // Set before closing, because closing may add text to the info box and so call this
            // lambda again from inside itself.
            closed = true;
            closeDialog();
            closeDialog(); // a second attempt kills nothing either
            EXPECT_TRUE(dlg->isVisible());
        }
    });
    startUpdate("UserSet1");
    // The thread ends first and the dialog closes as a result, so the two are awaited in this
    // order.
    ASSERT_TRUE(waitUntil([&] { return dlg->memoryMapThread()->isFinished(); }));
    ASSERT_TRUE(waitUntil([&] { return !dlg->isVisible(); }));
    EXPECT_TRUE(info().contains("Process was canceled by user."));
    EXPECT_TRUE(dlg->memoryMapThread()->failed());
}

// The success text of the first entry is the moment between two entries. Closing there must end
// the run: the second entry is not sent, and the info box shows the message of a failed component
// although the first one succeeded.
TEST_F(UpdateDialogTest, PackageRunEndsWhenTheDialogIsClosedBetweenEntries)
{
    make();
    writeBytes(workFile("a.bin"), toolstest::pattern(40));
    writeBytes(workFile("b.dd"), toolstest::pattern(40, 2));
    writeBytes(workFile("listfile.ini"), "UserSet1=a.bin\nGammaLut=b.dd\n");
    const QByteArray before = deviceFile("GammaLut");
    chooseUpdateFile(workFile("listfile.ini"));
    bool closed = false;
    QObject::connect(w<QTextEdit>("infoBoxTextEdit"), &QTextEdit::textChanged, dlg.get(), [&] {
        if (!closed && info().contains("Update is successfully completed")) {
            closed = true;
            closeDialog();
        }
    });
    startUpdate("Firmware Package File"); // must return although entries remain
    // Shows that the lambda did run; otherwise the checks below would say nothing about closing.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(info().contains("The update process of previous Component failed."));
    // The second entry's target is unchanged, so its transfer did not take place.
    EXPECT_EQ(deviceFile("GammaLut"), before);
    ASSERT_TRUE(waitUntil([&] { return !dlg->isVisible(); }));
}

} // namespace
