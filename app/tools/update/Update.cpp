/*
 * Drives the dialog that sends files to a camera and fetches files from it, while one worker
 * thread does the transfers. The button handlers check the user's choice, lock the controls and
 * hand the job to the thread; its signals then fill the info box, move the progress bar and unlock
 * the controls. The combo boxes show display names, which fileSelectorEntries turns into the names
 * the device uses, so the handles must be set and the boxes filled before a transfer. A package
 * list is worked through on the GUI thread, which runs short event loops while the worker is busy.
 */
#include "tools/update/Update.h"

#include "kyrFeatures.h"
#include "kyrFileTransfer.h"
#include "tools/update/MemoryMapThread.h"
#include "ui_Update.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTextStream>
#include <QTime>
#include <QTimer>

#include <memory>

using QLV::UpdateFiles::PackageLine;
using QLV::UpdateFiles::PathCollection;

// Changed as the user picks files, and compared with the copy below on closing. Both belong to the
// program, not to one dialog: getCustomPaths replaces them whenever a dialog is made, and the
// handlers use them without a null check, relying on the constructor having run.
std::unique_ptr<PathCollection> pathCollectionCurrent;
std::unique_ptr<PathCollection> pathCollectionInitial;

namespace {

// updateFlagsFor looks for this same text to recognise a user-defined update, so the two must
// change together.
const char* const kUserDefined = "User Defined";
// Not a camera entry but a switch: with it chosen, the start handler reads the file as a list and
// sends the files named in it.
const char* const kPackageFile = "Firmware Package File";

QString timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

Update::Update(QWidget* parent)
    : QDialog(parent)
    , m_thread(std::make_unique<MemoryMapThread>())
    , m_confirmationText(QStringLiteral(
          "Warning: This feature is for advanced users only! Wrong settings can make the device unusable! If "
          "you've noticed a mistake: Don't turn off the device and update the system with the last working "
          "configurations/updates!\nDo you want to proceed?"))
{
    ui = new Ui_Update;
    ui->setupUi(this);
    // Long category names would widen the combos past the fixed dialog and
    // squeeze their captions: the combos keep their 250 px minimum and grow
    // with the dialog, never with their entries.
    for (QComboBox* combo : {ui->updateComboBox, ui->downloadComboBox}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    for (QLabel* caption : {ui->label_28, ui->label_29}) {
        caption->setMinimumWidth(caption->sizeHint().width());
    }
    getCustomPaths();
    ui->stopUpdatePushButton->setEnabled(false);

    // The connections are made before start(), so no early report is lost. Signals emitted by the
    // running thread are queued to the dialog's own thread, which is why these slots may touch
    // widgets.
    MemoryMapThread* t = m_thread.get();
    t->reset();
    t->disconnect();
    connect(t, &MemoryMapThread::updateInfoBox, this, &Update::performInfoBoxUpdate);
    // The end of the thread closes the dialog, whether or not a close was requested.
    connect(t, &QThread::finished, this, &Update::memoryMapThreadIsDead);
    connect(this, &Update::killMemoryMapThread, t, &MemoryMapThread::killMemoryMapThread);
    connect(t, &MemoryMapThread::appendInfoBoxText, this, &Update::appendInfoBoxText);
    connect(t, &MemoryMapThread::setGuiMemoryMapAvailable, this, &Update::setGuiMemoryMapAvailable);
    connect(t, &MemoryMapThread::setProgressBar, this, &Update::setProgressBarInUpdate);
    connect(t, &MemoryMapThread::setGuiInteraction, this, &Update::setGuiInteraction);
    t->start(QThread::InheritPriority);
}

Update::~Update()
{
    // The thread normally has ended before the dialog closed; never leave it
    // running behind a destroyed dialog.
    if (m_thread->isRunning()) {
        // Both requests must come before wait(), which blocks the GUI thread until the worker
        // returns. The widgets are deleted after that.
        m_thread->killMemoryMapThread();
        m_thread->setStopUpdate(false);
        m_thread->wait();
    }
    delete ui;
}

void Update::setCameraNr(KYR::kyrHandle handle)
{
    m_cameraHandle = handle;
}

void Update::setLocalDeviceNr(KYR::kyrHandle handle)
{
    m_localDeviceHandle = handle;
}

void Update::getCustomPaths()
{
    // The path is fixed when the dialog is made, so a later change of the working folder does not
    // move the place where the log is written.
    pathLogFile = QDir::currentPath() + QStringLiteral("/pathLog.ini");
    pathCollectionCurrent = std::make_unique<PathCollection>(QLV::UpdateFiles::readPathLog(pathLogFile));
    // A separate copy, not a second pointer to the same object: otherwise writePathLogIfChanged
    // would never see a difference.
    pathCollectionInitial = std::make_unique<PathCollection>(*pathCollectionCurrent);
}

// Returns a writable reference, used both to store and to look up the device's name for a display
// name. An unknown category is not an error: operator[] adds it with an empty name and returns
// that.
std::string& Update::entryNameFor(const QString& category)
{
    return fileSelectorEntries[category.toUtf8().toStdString()];
}

// Fills both boxes from the camera's FileSelector feature and records the device name behind each
// display name. Needs the camera handle. If the feature cannot be read, the boxes keep their
// former content and the user gets a message.
void Update::setUpdateDownloadComboBoxes()
{
    setDownloadUpdateUI(true);
    auto record = std::make_unique<KYR::kyrFeatureParameter>();
    if (KYR::kyrGetFeatureParameter(m_cameraHandle, "FileSelector", record.get(), KYR::KYR_REMOTE_DEVICE_MODULE) !=
        KYR::KYR_SUCCESS) {
        appendInfoBoxText(QStringLiteral("Cannot get FileSelector feature. The upload process is aborted."));
        return;
    }
    // Taken out before the loop, because each entry query below writes into the same record.
    const uint32_t count = record->enumCounter;
    ui->updateComboBox->clear();
    ui->downloadComboBox->clear();
    ui->downloadComboBox->setEnabled(true);
    ui->startDownloadPushButton->setEnabled(true);
    for (uint32_t i = 0; i < count; ++i) {
        if (KYR::kyrGetFeatureEnumEntryByIndex(m_cameraHandle, "FileSelector", static_cast<int32_t>(i), record.get(),
                                               KYR::KYR_REMOTE_DEVICE_MODULE) != KYR::KYR_SUCCESS) {
            // An entry that cannot be read is left out, so a position in the box may differ from
            // the camera's index. Later lookups therefore go by text, not by index.
            continue;
        }
        const QString display = QString::fromUtf8(record->displayName);
        entryNameFor(display) = QString::fromUtf8(record->valueString).toUtf8().toStdString();
        ui->updateComboBox->addItem(display);
        ui->downloadComboBox->addItem(display);
    }
    // The two entries made here come after the camera's own, and in the update box alone: neither
    // names something that could be downloaded.
    ui->updateComboBox->addItem(QString::fromLatin1(kUserDefined));
    fileSelectorEntries[kUserDefined] = kUserDefined;
    ui->updateComboBox->addItem(QString::fromLatin1(kPackageFile));
    fileSelectorEntries[kPackageFile] = kPackageFile;
    ui->updateComboBox->setCurrentIndex(0);
    if (ui->downloadComboBox->count() > 0)
        ui->downloadComboBox->setCurrentIndex(0);
}

// Not symmetric: false also turns off the start and stop buttons of the update, while true leaves
// those two as they are. A caller that wants them usable must enable them itself, after this call.
void Update::setDownloadUpdateUI(bool enable)
{
    ui->checkBoxIgnoreChecksum->setEnabled(true);
    ui->downloadComboBox->setEnabled(enable);
    ui->startDownloadPushButton->setEnabled(enable);
    ui->selectUpdateFilePushButton->setEnabled(enable);
    if (!enable) {
        ui->startUpdatePushButton->setEnabled(false);
        ui->stopUpdatePushButton->setEnabled(false);
    }
    ui->updateComboBox->setEnabled(enable);
}

void Update::performInfoBoxUpdate(QString content)
{
    ui->infoBoxTextEdit->append(content);
}

void Update::appendInfoBoxText(QString text)
{
    ui->infoBoxTextEdit->append(text);
    // The text of a report steers the bar: the word "Finished" with a capital F, anywhere in it,
    // sets 100, while "finished" does not.
    if (text.contains(QLatin1String("Finished"), Qt::CaseSensitive))
        setProgressBarInUpdate(100);
}

void Update::setProgressBarInUpdate(int s_count)
{
    if (s_count < 0) {
        // With minimum and maximum both 0, Qt shows a moving busy bar instead of a percentage; a
        // negative count stands for unknown progress.
        ui->progressBar->setMaximum(0);
        return;
    }
    // Brings the percentage range back after a busy display.
    ui->progressBar->setMaximum(100);
    ui->progressBar->setValue(s_count);
}

void Update::setGuiInteraction(bool value)
{
    // A package run keeps the transfer controls as its start left them until
    // its last entry is done: a download between two entries would compete
    // with the run for the camera's file access.
    if (m_packageRunActive)
        return;
    setDownloadUpdateUI(value);
}

// Opens the way to choosing a file or starting a download. The update start button is left alone;
// it is enabled once a file has been chosen.
void Update::setGuiMemoryMapAvailable()
{
    ui->selectUpdateFilePushButton->setEnabled(true);
    ui->startDownloadPushButton->setEnabled(true);
    ui->downloadComboBox->setEnabled(true);
}

void Update::memoryMapThreadIsDead()
{
    // Calls the base class directly, because the thread is already gone and the override's stop
    // requests have no purpose here.
    QDialog::reject();
}

void Update::displayExtraMsgBox(QString text)
{
    QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Yes);
}

void Update::on_selectUpdateFilePushButton_clicked()
{
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("Select Update File"), pathCollectionCurrent->updatePath,
                                     tr("Update File (*.*)"));
    if (chosen.isEmpty())
        return;
    // Kept in memory for the next file dialog; it reaches the disk when the dialog is asked to
    // close.
    pathCollectionCurrent->updatePath = chosen;
    ui->updateFileLineEdit->setText(chosen);
    // The lookup moves the box's selection while it searches, so the returned index has to be set
    // again afterwards. It is a suggestion that the user may still change.
    const int index = getRecommandedUpdateTypeIndexInCombobox(chosen);
    ui->updateComboBox->setCurrentIndex(index);
    ui->startUpdatePushButton->setEnabled(true);
    ui->updateComboBox->setEnabled(true);
    QMessageBox::information(
        this, tr("Warning"),
        tr("Please check if the recommended category is correct for the selected file before clicking \"Start "
           "Update\"!"),
        QMessageBox::Yes);
}

void Update::on_startUpdatePushButton_clicked()
{
    const QString category = ui->updateComboBox->currentText();
    if (category == QLatin1String("No File Selected")) {
        QMessageBox::warning(this, tr("Warning"), tr("Please choose a suitable file category!"), QMessageBox::Ok);
        return;
    }
    const QFileInfo fileInfo(ui->updateFileLineEdit->text());
    // A package list skips this test because runPackageList makes its own, with its own message,
    // and unlocks the controls again.
    if (category != QLatin1String(kPackageFile) &&
        (ui->updateFileLineEdit->text().isEmpty() || !fileInfo.exists() || !fileInfo.isFile())) {
        // Nothing would reach the camera: no transfer is started.
        QMessageBox::warning(this, tr("Warning"), tr("The file to send does not exist. Please choose an existing file!"),
                             QMessageBox::Ok);
        return;
    }
    if (QMessageBox::question(this, tr("Warning"), m_confirmationText, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes) {
        return;
    }
    m_thread->reset();
    setDownloadUpdateUI(false);
    // Has to follow setDownloadUpdateUI(false), which has just switched this button off.
    ui->stopUpdatePushButton->setEnabled(true);
    ui->progressBar->show();
    ui->progressBar->setTextVisible(true);
    ui->selectUpdateFilePushButton->setEnabled(false);
    ui->startUpdatePushButton->setEnabled(false);

    if (category == QLatin1String(kPackageFile)) {
        runPackageList();
        return;
    }
    ui->progressBar->setEnabled(true);
    ui->progressBar->setTextVisible(true);
    const QString entry = QString::fromStdString(entryNameFor(category));
    const QLV::UpdateFiles::UpdateFlags flags = QLV::UpdateFiles::updateFlagsFor(category);
    // The handler does not wait for the result; the controls come back through the thread's
    // signals. The flags depend on the category: "User Defined" gives checksum false and
    // user-defined true, "Bitstream" gives the reverse.
    m_thread->setUpdateVariablesInMemoryMapThread(m_cameraHandle, m_localDeviceHandle, ui->updateFileLineEdit->text(),
                                                  0, 0, 0, 0, 0, false, flags.checksumEnabledElement,
                                                  flags.isUserDefinedUpdate, entry);
}

// True means that no update is in hand, not that the last one succeeded or that the thread still
// runs; callers check failed() and isRunning() for that.
bool Update::waitWhileUpdating()
{
    while (m_thread->isUpdating()) {
        // Without this test, a thread that ended with its updating state still set would keep the
        // loop going forever.
        if (!m_thread->isRunning())
            return false;
        // A nested loop of about 100 ms keeps the window alive and delivers the thread's reports.
        // Other handlers can run inside it, so the dialog's state may have changed when it
        // returns.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Sends the files of a package list one after another and stops at the first failure. It returns
// when the run is over, but processes events meanwhile. The start handler has already locked the
// controls, so each way out must unlock them.
void Update::runPackageList()
{
    // Box and line edit show the current entry during the run, so the user's own choice is saved
    // here and put back at the end.
    const int comboIndex = ui->updateComboBox->currentIndex();
    const QString listPath = ui->updateFileLineEdit->text();
    const QFileInfo listInfo(listPath);
    if (!listInfo.exists() || !listInfo.isFile()) {
        QMessageBox::warning(this, tr("Warning"), tr("The fimware package file does not exist!"), QMessageBox::Ok);
        setDownloadUpdateUI(true);
        ui->selectUpdateFilePushButton->setEnabled(true);
        ui->startUpdatePushButton->setEnabled(true);
        return;
    }

    // Set before the first wait, since events handled there could otherwise unlock the controls
    // through setGuiInteraction.
    m_packageRunActive = true;
    bool runFailed = false;
    const QString folder = listInfo.absolutePath();
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        runFailed = true;
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The firmware package file cannot be read: "
                                         "%2</font>")
                              .arg(timeOfDay(), list.errorString().toHtmlEscaped()));
    } else {
        QTextStream in(&list);
        while (!in.atEnd() && !m_thread->failed()) {
            // The previous entry must be done before the next is handed over, as the thread's job
            // variables are set anew for each one.
            if (!waitWhileUpdating()) {
                runFailed = true;
                break;
            }
            // Asked again because the previous entry may have failed during the wait, after the
            // loop condition was tested.
            if (m_thread->failed())
                break;
            const PackageLine line = QLV::UpdateFiles::parsePackageLine(in.readLine());
            // Comments, version lines, commands and empty lines are passed over; a command is
            // recognised but not carried out here.
            if (line.kind != PackageLine::Entry)
                continue;

            const QString fullPath = QLV::UpdateFiles::packageEntryPath(folder, line.fileName);
            const std::string category = line.category.toUtf8().toStdString();
            // This search serves the display. If no item has the entry's device name, the box
            // stays on its last item, and the file is still sent under the category written in the
            // list.
            for (int i = 0; i < ui->updateComboBox->count(); ++i) {
                ui->updateComboBox->setCurrentIndex(i);
                ui->updateFileLineEdit->setText(fullPath.isEmpty() ? folder + QLatin1Char('/') + line.fileName
                                                                   : fullPath);
                if (entryNameFor(ui->updateComboBox->itemText(i)) == category)
                    break;
            }
            // A refused name ends the whole run instead of being skipped, so the entries after it
            // are not sent either.
            if (fullPath.isEmpty()) {
                runFailed = true;
                appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The package entry [%2] names a file "
                                                 "outside the package folder; it is not sent.</font>")
                                      .arg(timeOfDay(), line.fileName.toHtmlEscaped()));
                break;
            }
            // waitWhileUpdating also returns true for a thread that ended while idle, so this is
            // checked before a job is handed over.
            if (!m_thread->isRunning()) {
                runFailed = true;
                break;
            }
            // Unlike a single update, each entry goes out with checksum true and user-defined
            // false, whatever its category, and with the category text from the list as the device
            // name.
            m_thread->setUpdateVariablesInMemoryMapThread(m_cameraHandle, m_localDeviceHandle, fullPath, 0, 0, 0, 0,
                                                          0, false, true, false, line.category);
        }
        // The last entry has no following round to wait for it, so its end is awaited here, before
        // the result is judged.
        if (!waitWhileUpdating())
            runFailed = true;
    }
    // Tells a dead thread apart from the other causes, an unreadable list or a refused entry,
    // which have already written their own message.
    if (runFailed && !m_thread->isRunning()) {
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The transfer thread has ended before all "
                                         "components were sent.</font>")
                              .arg(timeOfDay()));
    }
    m_packageRunActive = false;

    ui->updateFileLineEdit->setText(listPath);
    ui->updateComboBox->setCurrentIndex(comboIndex);
    // The run kept the transfer controls disabled; they are usable again now.
    setDownloadUpdateUI(true);
    ui->selectUpdateFilePushButton->setEnabled(true);
    ui->startUpdatePushButton->setEnabled(true);
    // Both are needed: failed() covers a transfer the thread reports as failed, runFailed covers a
    // run that broke off on this side.
    if (m_thread->failed() || runFailed) {
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The update process of previous Component failed. "
                                         "Please try to restore the previous FW and avoid direct power-off!</font>")
                              .arg(timeOfDay()));
    } else {
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Green\">All components are updated into camera. If "
                                         "there was error during updating, please try to restore the previous FW "
                                         "and avoid direct power-off!</font>")
                              .arg(timeOfDay()));
    }
    list.close();
}

void Update::on_startDownloadPushButton_clicked()
{
    const QString category = ui->downloadComboBox->currentText();
    if (category == QLatin1String("No File Selected")) {
        QMessageBox::warning(
            this, tr("Warning"),
            tr("Please choose a category of file which should be downloaded. Currently is no file selected."),
            QMessageBox::Yes);
        return;
    }
    const QLV::UpdateFiles::DownloadTarget target = QLV::UpdateFiles::downloadTargetFor(category);
    QString chosen =
        QFileDialog::getSaveFileName(this, tr("Enter a save path"), pathCollectionCurrent->downloadPath, target.filter);
    if (chosen.isEmpty())
        return;
    // A typed extension is kept. For "Bitstream", the name "cam" becomes "cam.bin", while
    // "cam.dat" stays as it is.
    if (!target.extension.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + target.extension;
    pathCollectionCurrent->downloadPath = chosen;
    ui->downloadLineEdit->setText(chosen);
    ui->downloadLineEdit->setEnabled(false);
    // This also switches off the start and stop buttons of the update.
    setDownloadUpdateUI(false);

    const QString entry = QString::fromStdString(entryNameFor(category));
    m_thread->setDownloadVariablesInMemoryMapThread(m_cameraHandle, m_localDeviceHandle, 0, 0,
                                                    ui->downloadLineEdit->text(), false,
                                                    ui->checkBoxIgnoreChecksum->isChecked(), 0, 0, entry);
}

void Update::on_stopUpdatePushButton_clicked()
{
    // Despite its name, the call asks for the stop with the value false, as the destructor does.
    // The thread object is kept for further jobs.
    m_thread->setStopUpdate(false);
}

// Qt brings the Escape key and the window's close button here as well, so neither can close the
// dialog past a working thread.
void Update::reject()
{
    if (m_thread->isFinished()) {
        QDialog::reject();
    } else {
        // The thread ends its loop after the transfer in hand, which is asked
        // to stop; the dialog closes when the thread reports that it has
        // finished. It is never killed: a transfer cut off midway would leave
        // the device file open and the producer's time-outs raised.
        if (closeRequests < 255)
            ++closeRequests;
        // memoryMapThreadIsDead does the actual closing later, when the finished signal arrives.
        emit killMemoryMapThread();
        on_stopUpdatePushButton_clicked();
    }
    // Done on either branch, so the paths are stored at the first close request and need not wait
    // for the thread.
    writePathLogIfChanged();
}

void Update::writePathLogIfChanged()
{
    // The initial copy is not moved forward after a write, so a repeated close request writes the
    // same line again.
    if (*pathCollectionCurrent == *pathCollectionInitial)
        return;
    QLV::UpdateFiles::writePathLog(pathLogFile, *pathCollectionCurrent);
}

// Asks the library for the file's type and returns the first item whose text contains it, ignoring
// case. Callers should expect the selection to change: it follows the search and rests on the last
// item when nothing matches, although 0 is returned.
int Update::getRecommandedUpdateTypeIndexInCombobox(QString path)
{
    char buffer[255] = {};
    const QByteArray file = path.toUtf8();
    KYR::kyrGetUpdateFileType(m_cameraHandle, file.constData(), buffer, sizeof(buffer));
    // Ends the text even if all 255 bytes were filled.
    buffer[sizeof(buffer) - 1] = '\0';
    QString type = QString::fromUtf8(buffer);
    // The path overrules the library's answer, so a package list is offered as a list and not as a
    // single file.
    if (QLV::UpdateFiles::isPackageListPath(path))
        type = QString::fromLatin1(kPackageFile);

    for (int i = 0; i < ui->updateComboBox->count(); ++i) {
        ui->updateComboBox->setCurrentIndex(i);
        const QString text = ui->updateComboBox->itemText(i).simplified();
        // An empty type is contained in any text, so it selects the first item, the same result as
        // no match.
        if (text.contains(type, Qt::CaseInsensitive))
            return i;
        // A second try without spaces: the type "UserData" is not found in "User Data" but matches
        // its compact form "UserData".
        QString compact = text;
        compact.remove(QLatin1Char(' '));
        if (compact.contains(type, Qt::CaseInsensitive))
            return i;
    }
    return 0;
}

QString Update::getRecommendedUpdateType(QString path)
{
    // Works from the file alone, without asking the camera or moving the selection.
    return QLV::UpdateFiles::recommendedUpdateType(path);
}
