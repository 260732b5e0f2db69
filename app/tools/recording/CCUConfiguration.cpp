/*
 * Couples the form's fields to device features through two tables of member pointers, which the
 * loops below resolve against the panel itself. Matrix coefficients are read from the device once
 * at construction, and from then on a change in a spin box is written straight back. The
 * coefficient paths are merely collected in the form: the upload button is enabled once the eight
 * fields are filled, and its click hands over the paths before it runs the upload command. The
 * device handle is fetched anew for these operations, because the camera object can go away while
 * the panel lives on.
 */
#include "tools/recording/CCUConfiguration.h"

#include "device/CameraQt.h"
#include "kyrFeatures.h"

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QMessageBox>

#include <vector>

namespace {

constexpr KYR::kyrModuleLevel kLevel = KYR::KYR_LOCAL_DEVICE_MODULE;

// Holds a pointer to member and not a widget, so the table can be constant and shared between
// panels; this->*box gives the spin box of one panel.
struct CcmBinding {
    const char* feature;
    QDoubleSpinBox* Ui::SelvaneConfig::*box;
};

// Reading order of the matrix: column by column.
const CcmBinding kCcm[9] = {
    {"CCM_11", &Ui::SelvaneConfig::CCM1_1}, {"CCM_21", &Ui::SelvaneConfig::CCM2_1},
    {"CCM_31", &Ui::SelvaneConfig::CCM3_1}, {"CCM_12", &Ui::SelvaneConfig::CCM1_2},
    {"CCM_22", &Ui::SelvaneConfig::CCM2_2}, {"CCM_32", &Ui::SelvaneConfig::CCM3_2},
    {"CCM_13", &Ui::SelvaneConfig::CCM1_3}, {"CCM_23", &Ui::SelvaneConfig::CCM2_3},
    {"CCM_33", &Ui::SelvaneConfig::CCM3_3},
};

// Same scheme as CcmBinding, for the path fields.
struct PathBinding {
    const char* feature;
    QLineEdit* Ui::SelvaneConfig::*edit;
};

// The coefficient files in the order in which they are written.
const PathBinding kPaths[8] = {
    {"RedDSNUCoeffFilepath", &Ui::SelvaneConfig::redDSNUCoeffFile},
    {"Green1DSNUCoeffFilepath", &Ui::SelvaneConfig::green1DSNUCoeffFile},
    {"Green2DSNUCoeffFilepath", &Ui::SelvaneConfig::green2DSNUCoeffFile},
    {"BlueDSNUCoeffFilepath", &Ui::SelvaneConfig::blueDSNUCoeffFile},
    {"RedPRNUCoeffFilepath", &Ui::SelvaneConfig::redPRNUCoeffFile},
    {"Green1PRNUCoeffFilepath", &Ui::SelvaneConfig::green1PRNUCoeffFile},
    {"Green2PRNUCoeffFilepath", &Ui::SelvaneConfig::green2PRNUCoeffFile},
    {"BluePRNUCoeffFilepath", &Ui::SelvaneConfig::bluePRNUCoeffFile},
};

} // namespace

CCUConfiguration::CCUConfiguration(CameraQt* camera, QWidget* parent)
    : QWidget(parent)
    , device(camera)
{
    // Has to come first: it creates the widgets that the member pointers lead to. It also connects
    // the on_..._clicked slots by their names, so renaming a slot or its button silently cuts the
    // connection.
    setupUi(this);
    for (const PathBinding& p : kPaths)
        connect(this->*p.edit, &QLineEdit::textChanged, this, &CCUConfiguration::onCoeffFileTextChanged);
    // Read before connecting: setValue emits valueChanged, and with the connections in place the
    // values just read would be written back to the device.
    readCCM();
    connectCCM();
}

CCUConfiguration::~CCUConfiguration() = default;

// The QPointer turns null when the camera object is destroyed, and the empty handle then takes the
// place of a dangling one.
KYR::kyrHandle CCUConfiguration::handle() const
{
    if (device.isNull())
        return KYR::KYR_EMPTY_HANDLE;
    return static_cast<const KYR::Camera&>(*device).nativeHandle();
}

void CCUConfiguration::onAcquisitionStateChange(bool)
{
}

// Setting the text emits textChanged, which re-evaluates the upload button. A cancelled dialog
// returns an empty string, so it empties the field and the button goes off.
void CCUConfiguration::browse(QLineEdit* edit, const QString& title)
{
    edit->setText(QFileDialog::getOpenFileName(this, title));
}

void CCUConfiguration::on_redDSNUCoeffFileBtn_clicked()
{
    browse(redDSNUCoeffFile, tr("Select Red Channel Coefficient file"));
}

void CCUConfiguration::on_redPRNUCoeffFileBtn_clicked()
{
    browse(redPRNUCoeffFile, tr("Select Red Channel Coefficient file"));
}

void CCUConfiguration::on_green1DSNUCoeffFileBtn_clicked()
{
    browse(green1DSNUCoeffFile, tr("Select Green 1 Channel Coefficient file"));
}

void CCUConfiguration::on_green1PRNUCoeffFileBtn_clicked()
{
    browse(green1PRNUCoeffFile, tr("Select Green 1 Channel Coefficient file"));
}

void CCUConfiguration::on_green2DSNUCoeffFileBtn_clicked()
{
    browse(green2DSNUCoeffFile, tr("Select Green 2 Channel Coefficient file"));
}

void CCUConfiguration::on_green2PRNUCoeffFileBtn_clicked()
{
    browse(green2PRNUCoeffFile, tr("Select Green 2 Channel Coefficient file"));
}

void CCUConfiguration::on_blueDSNUCoeffFileBtn_clicked()
{
    browse(blueDSNUCoeffFile, tr("Select Blue Channel Coefficient file"));
}

void CCUConfiguration::on_bluePRNUCoeffFileBtn_clicked()
{
    browse(bluePRNUCoeffFile, tr("Select Blue Channel Coefficient file"));
}

// Checks for emptiness only; whether a path leads to a usable file shows when it is handed over.
bool CCUConfiguration::allFilesSet()
{
    for (const PathBinding& p : kPaths) {
        if ((this->*p.edit)->text().isEmpty())
            return false;
    }
    return true;
}

// The new text is ignored, because the button depends on the eight fields together and not on the
// one that changed.
void CCUConfiguration::onCoeffFileTextChanged(const QString&)
{
    setDSNUPRNUBtn->setEnabled(allFilesSet());
}

// Stops at the first path that is refused. Paths set before it are not taken back, so a retry
// hands over the whole list again.
bool CCUConfiguration::setAllFiles()
{
    const KYR::kyrHandle h = handle();
    for (const PathBinding& p : kPaths) {
        // The named byte array keeps the UTF-8 text alive during the call that receives its
        // pointer.
        const QByteArray path = (this->*p.edit)->text().toUtf8();
        if (KYR::kyrSetFeatureString(h, p.feature, path.constData(), kLevel) != KYR::KYR_SUCCESS)
            return false;
    }
    return true;
}

void CCUConfiguration::on_setDSNUPRNUBtn_clicked()
{
    // The upload command works on the paths set just before, so it is not sent after a partial
    // hand-over.
    if (!setAllFiles()) {
        QMessageBox::warning(this, tr("Could not set all file paths"),
                             tr("Failed to set all file path to the local transport layer. Please refer to the log "
                                "output for more information."),
                             QMessageBox::Ok);
        return;
    }
    if (KYR::kyrExecuteCommand(handle(), "ExecuteUploadDSNUPRNU", kLevel) != KYR::KYR_SUCCESS) {
        QMessageBox::warning(
            this, tr("Failed to execute feature"),
            tr("Failed to execute DSNU/PRNU upload, please refer to the log output for more information."),
            QMessageBox::Ok);
    }
}

void CCUConfiguration::readAndSetCCM(const char* feature, QDoubleSpinBox* box)
{
    double value = 0.0;
    KYR::kyrGetFeatureFloat(handle(), feature, &value, kLevel);
    // The box rounds to its number of decimals and clamps to its range, so it can show a slightly
    // different number from the one read.
    box->setValue(value);
}

void CCUConfiguration::readCCM()
{
    for (const CcmBinding& c : kCcm)
        readAndSetCCM(c.feature, this->*c.box);
}

void CCUConfiguration::setCCM(const char* feature, QDoubleSpinBox* box)
{
    KYR::kyrSetFeatureFloat(handle(), feature, box->value(), kLevel);
}

void CCUConfiguration::connectCCM()
{
    for (const CcmBinding& c : kCcm) {
        QDoubleSpinBox* box = this->*c.box;
        // Points to a string literal from the table, so the lambda may keep it for as long as the
        // connection lives.
        const char* feature = c.feature;
        // QOverload picks the double signal where valueChanged also has a text variant. With this
        // as the context object the connection ends with the panel.
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, feature, box](double) { setCCM(feature, box); });
    }
}
