/*
 * Loads and saves the camera's user sets and moves them between camera and PC as ini files. Each
 * button takes the name shown in its combo box and translates it through m_userSets into the
 * camera's entry name. Loading and saving first select that entry and then run the command,
 * because the command acts on the selected set; file transfers are handed to the host with the
 * file name and the entry. In the other direction updateInit brings the displayed values and the
 * enabled state up to date when the camera's features change.
 */
#include "UserSetControlWidget.h"

#include "object/Exceptions.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

namespace {

const QString kLoadedUserSet = "LoadedUserSet";
const QString kSelector = "UserSetSelector";
const QString kLoad = "UserSetLoad";
const QString kSave = "UserSetSave";
const QString kDescription = "UserSetDescription";

} // namespace

UserSetControlWidget::UserSetControlWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                           PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_features(std::make_unique<FeatureManager>(features)), m_host(host)
{
    setupUi(this);
    m_requiredFeatures = QStringList{kLoadedUserSet, kSelector, kLoad, kSave, kDescription};
    // Maps shown names to entry names, "User Set 3" to "UserSet3". The map sorts by key, which
    // matches the number order only for single digits: "User Set 10" would come before "User Set
    // 2".
    for (int n = 1; n <= 8; ++n) {
        m_userSets.insert(QString("User Set %1").arg(n), QString("UserSet%1").arg(n));
    }
    m_userSets.insert("Default", "Default");
    setupUIInternal();
    // The user set boxes are 80 x 20 unless their names or their font need
    // more.
    for (QComboBox* box : {cb_1_loadFromCamera, cb_1_saveToUserSetCamera, cb_2_uploadUserSet, cb_2_downloadUserSet}) {
        // Has to follow setupUIInternal, since the size hint depends on the entries filled in
        // there.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The maximum size still holds the designed 80 x 20 here. A hint of 95 pixels widens the
        // box to 95, one of 60 leaves it at 80.
        box->setFixedSize(std::max(box->maximumWidth(), box->sizeHint().width()),
                          std::max(box->maximumHeight(), box->minimumSizeHint().height()));
    }
}

UserSetControlWidget::~UserSetControlWidget() = default;

void UserSetControlWidget::logError(const QString& text, const std::exception& e) const
{
    m_host.Log(PlugInHostLogError, text + QString::fromUtf8(e.what()));
}

void UserSetControlWidget::setupUIInternal()
{
    try {
        // "Default" holds the factory settings: it can be loaded only.
        QMap<QString, QString> writable = m_userSets;
        // Changes only the copy; m_userSets keeps "Default" for the load box and for translating
        // its name.
        writable.remove("Default");

        cb_1_loadFromCamera->clear();
        cb_1_loadFromCamera->addItems(m_userSets.keys());
        cb_1_saveToUserSetCamera->clear();
        cb_1_saveToUserSetCamera->addItems(writable.keys());
        // The keys are sorted, so the load box starts at "Default" and the save box at "User Set
        // 1".
        cb_1_loadFromCamera->setCurrentIndex(0);
        cb_1_saveToUserSetCamera->setCurrentIndex(0);

        le_loadedUserSetDisplay->setText(m_features->GetStringValue(kLoadedUserSet));
        // Read-only; hidden with the whole camera group while the camera does
        // not offer it.
        m_loadedUserSet = std::make_unique<LineEdit>(le_loadedUserSetDisplay, *m_features, kLoadedUserSet,
                                                     widgetsvec({gb_4camera}), true);
        m_loadedUserSet->setGeneralInfo("The Default setting contains the default factory settings and is read-only.\n"
                                        "When the camera is switched on, it always starts with the setting 1.");
        // Has a try of its own so that an unreadable description does not stop the set-up before
        // the buttons are connected.
        try {
            le_comment->setText(m_features->GetStringValue(kDescription));
        } catch (const std::exception&) {
            // The description field stays as it is.
        }

        connect(pb_1_loadFromCamera, &QPushButton::clicked, this, &UserSetControlWidget::loadUserSetSlot2Camera);
        connect(pb_1_saveToUserSetCamera, &QPushButton::clicked, this, &UserSetControlWidget::saveUserSetSlot2Camera);

        cb_2_uploadUserSet->clear();
        cb_2_uploadUserSet->addItems(writable.keys());
        cb_2_downloadUserSet->clear();
        cb_2_downloadUserSet->addItems(writable.keys());
        cb_2_uploadUserSet->setCurrentIndex(0);
        cb_2_downloadUserSet->setCurrentIndex(0);

        // The combo box is read at the click, not when the connection is made.
        connect(pb_2_uploadUserSet, &QPushButton::clicked, this,
                [this] { uploadUserSet2Camera(m_userSets.value(cb_2_uploadUserSet->currentText())); });
        connect(pb_2_downloadUserSet, &QPushButton::clicked, this,
                [this] { downloadUserSet2PC(m_userSets.value(cb_2_downloadUserSet->currentText())); });
    } catch (const std::exception& e) {
        logError("Error in initializing the UI elements and features of \"User Set Control\" plugin widget. Error: ",
                 e);
    }
}

// Selects a user set and throws unless the camera really took it. Otherwise the command that
// follows would act on another set: if UserSet3 is asked for and the selector stays at UserSet1, a
// save would overwrite set 1. Callers run it inside their try block, which logs the message.
void UserSetControlWidget::selectUserSet(const QString& entry)
{
    const QString selected = m_features->SetValue(kSelector, entry);
    if (selected != entry) {
        throw KYR::InvalidValueException("The camera did not select the user set \"" + entry.toStdString() +
                                         "\"; it stays at \"" + selected.toStdString() + "\".");
    }
}

// A failure in any step skips the rest, so the success message appears only after the selection,
// the command and the reading of the description have all worked.
void UserSetControlWidget::loadUserSetSlot2Camera()
{
    try {
        const QString entry = m_userSets.value(cb_1_loadFromCamera->currentText());
        selectUserSet(entry);
        m_features->RunCommand(kLoad);
        // Read after the command, so the field shows the description as it stands once the set is
        // loaded.
        le_comment->setText(m_features->GetStringValue(kDescription));
        QMessageBox::information(this, "Setting User Set is succeeded",
                                 "Successfully set the user set - \"" + entry + "\".", QMessageBox::Ok);
    } catch (const std::exception& e) {
        logError("Error in updating selected user set into the camera. Error: ", e);
    }
}

void UserSetControlWidget::saveUserSetSlot2Camera()
{
    try {
        const QString entry = m_userSets.value(cb_1_saveToUserSetCamera->currentText());
        selectUserSet(entry);
        // Written between the selection and the save command, so that the user's text is in place
        // when the command runs. If this write throws, nothing is saved.
        m_features->SetValue(kDescription, le_comment->text());
        m_features->RunCommand(kSave);
        QMessageBox::information(this, "Saving User Set is succeeded",
                                 "Successfully saved the current settings to user set - \"" + entry + "\".",
                                 QMessageBox::Ok);
    } catch (const std::exception& e) {
        logError("Error in updating selected user set into the camera. Error: ", e);
    }
}

void UserSetControlWidget::uploadUserSet2Camera(const QString& entry)
{
    try {
        const QString fileName =
            QFileDialog::getOpenFileName(this, tr("Select User Set File"), QString(), tr("ini File (*.ini)"));
        // Empty when the user cancels the dialog.
        if (fileName.isEmpty()) {
            return;
        }
        // The transfer belongs to the extended host interface; with a host that lacks it the cast
        // gives null and no transfer is started.
        if (auto* host = dynamic_cast<PlugInHostInterface2*>(&m_host)) {
            // The host reports the outcome of the transfer itself.
            host->dowloadFileToDevice(fileName, entry);
        }
    } catch (const std::exception&) {
    }
}

void UserSetControlWidget::downloadUserSet2PC(const QString& entry)
{
    try {
        // Uses a dialog object rather than the static function, because a default suffix and a
        // proposed file name have to be set.
        QFileDialog dialog(this, "Enter a save path", QString(), tr("ini File (*.ini)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("ini");
        // Proposes the entry name as the file name. For "User Set 3" that is "UserSet3", which the
        // default suffix completes to "UserSet3.ini" if the user adds no extension.
        dialog.selectFile(m_userSets.value(cb_2_downloadUserSet->currentText()));
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        // value(0) gives an empty string if nothing is selected, which the check below treats like
        // a cancelled dialog.
        const QString fileName = dialog.selectedFiles().value(0);
        if (fileName.isEmpty()) {
            return;
        }
        if (auto* host = dynamic_cast<PlugInHostInterface2*>(&m_host)) {
            host->dowloadFileToPC(fileName, entry);
        }
    } catch (const std::exception&) {
    }
}

// Touches only what depends on a feature listed in m_changedFeatures, so a change to one feature
// leaves the controls of the others alone.
void UserSetControlWidget::updateInit()
{
    try {
        // The control is null if the set-up failed before making it.
        if (m_changedFeatures.contains(kLoadedUserSet) && m_loadedUserSet) {
            m_loadedUserSet->update();
        }
        if (m_changedFeatures.contains(kDescription)) {
            // Replaces whatever is in the field, including text typed but not yet saved.
            le_comment->setText(m_features->GetStringValue(kDescription));
        }
        if (m_changedFeatures.contains(kLoad)) {
            // The load command can be run only while it is writable. Uploading a file to the
            // camera is tied to the same condition, so both pairs of controls switch together;
            // those for saving and downloading are not touched.
            const KYR::kyrAccessMode mode = m_features->GetFeatureParameter(kLoad).accessMode;
            const bool loadable = mode == KYR::KYR_ACCESSMODE_READ_WRITE || mode == KYR::KYR_ACCESSMODE_WRITE_ONLY;
            cb_1_loadFromCamera->setEnabled(loadable);
            pb_1_loadFromCamera->setEnabled(loadable);
            cb_2_uploadUserSet->setEnabled(loadable);
            pb_2_uploadUserSet->setEnabled(loadable);
        }
    } catch (const std::exception& e) {
        logError("Error in updating the UI elements of \"User Set Control\" plugin widget. Error: ", e);
    }
}
