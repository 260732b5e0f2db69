/*
 * Drives the recording functions of the SDK from four controls and shows the catalog's state.
 * Clicks go to a handler that makes one SDK call, reports failures, and for recording and cleanup
 * reads the status again, so that the figures and the lamp follow what the device says. There is
 * no separate recording flag: the start/stop handler decides from the button's caption, which
 * makes the caption strings part of the logic. The acquisition state, passed in from outside,
 * decides which controls can be used.
 */
#include "tools/recording/RecordingControl.h"

#include "device/CameraQt.h"
#include "kyrRecording.h"

#include <QDebug>
#include <QMessageBox>
#include <QPixmap>

#include <cstdint>

namespace {

// These two are compared as well as shown, so they are kept untranslated and the caption must be
// set from them alone.
const char* const kStart = "Start recording";
const char* const kStop = "Stop recording";

// The recording producer's own codes -1 and -3 as the SDK reports them.
constexpr uint32_t kCatalogNotOpen = 0xF1000001u;
// Written as unsigned numbers, since both have the top bit set and do not fit a positive int32_t;
// results are cast to uint32_t before they are compared.
constexpr uint32_t kCatalogNeedsCleanup = 0xF1000003u;

} // namespace

// A total of 5000 and a free space of 1500 give 3500 / 1000, shown as "3 / 5 GiB". The subtraction
// is done unsigned and then read as signed, so more free than total space shows as negative: 1000
// and 3000 give "-2 / 1 GiB".
QString QLV::catalogSpaceUsage(uint64_t totalSpace, uint64_t freeSpace)
{
    const uint32_t total = static_cast<uint32_t>(totalSpace & 0xFFFFFFFFu);
    const uint32_t free = static_cast<uint32_t>(freeSpace & 0xFFFFFFFFu);
    const int32_t used = static_cast<int32_t>(total - free);
    return QStringLiteral("%1 / %2 GiB").arg(used / 1000).arg(static_cast<int32_t>(total) / 1000);
}

// A free function at global scope, because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initToolsRecordingResources()
{
    Q_INIT_RESOURCE(tools_recording);
}

RecordingControl::RecordingControl(CameraQt* camera, QWidget* parent)
    : QWidget(parent)
    , device(camera)
{
    // Registers the lamp images before updateStatus below loads the first one.
    initToolsRecordingResources();
    setupUi(this);
    connect(startStopRecording, &QPushButton::clicked, this, [this] { onStartStopRecording(); });
    connect(cleanRecording, &QPushButton::clicked, this, [this] { onCleanRecording(); });
    connect(refreshStatus, &QPushButton::clicked, this, [this] { onRefreshStatus(); });
    // Uses clicked and not toggled: it reports the user's clicks, but not a setChecked made by the
    // code, so taking the tick back in onRgbConversion does not call the handler again.
    connect(rgbConversionEnabled, &QCheckBox::clicked, this, [this](bool on) { onRgbConversion(on); });
    updateStatus();
}

RecordingControl::~RecordingControl() = default;

KYR::kyrHandle RecordingControl::handle() const
{
    if (device.isNull())
        return KYR::KYR_EMPTY_HANDLE;
    return static_cast<const KYR::Camera&>(*device).nativeHandle();
}

// Recording and conversion need a running acquisition, cleanup a stopped one. The caption goes
// back to the start text on either change, and with it the state that the next click acts on.
void RecordingControl::onAcquisitionStateChange(bool acquiring)
{
    startStopRecording->setEnabled(acquiring);
    startStopRecording->setText(QString::fromLatin1(kStart));
    cleanRecording->setEnabled(!acquiring);
    rgbConversionEnabled->setEnabled(acquiring);
}

void RecordingControl::onStartStopRecording()
{
    // The caption before the click tells what the click means; it is read once here and changed
    // only after the call has returned.
    const bool stopping = startStopRecording->text() == QLatin1String(kStop);
    const KYR::kyrErr result =
        stopping ? KYR::kyrSelvaneStopRecording(handle()) : KYR::kyrSelvaneStartRecording(handle());
    QString caption = QString::fromLatin1(stopping ? kStart : kStop);
    if (result != KYR::KYR_SUCCESS) {
        // A stop that failed leaves the recording as it was: the button goes
        // on offering the stop, so that the next click cannot start a second
        // recording over the running one.
        caption = QString::fromLatin1(stopping ? kStop : kStart);
        const QString title = stopping ? tr("Recording failed to stop") : tr("Recording failed to start");
        const uint32_t code = static_cast<uint32_t>(result);
        // Both codes are cured by the same cleanup, hence the shared message for a failed start
        // and a failed stop.
        if (code == kCatalogNotOpen || code == kCatalogNeedsCleanup) {
            QMessageBox::warning(this, title,
                                 tr("The catalog requires cleanup.\nPlease use the \"Cleaup catalog\" button to start "
                                    "catalog cleanup!"),
                                 QMessageBox::Ok);
        } else if (result == KYR::KYR_ERR_SYSTEM_NOT_AVAILABLE) {
            QMessageBox::warning(this, title,
                                 stopping ? tr("Recording cannot be stopped as it is not available currently!")
                                          : tr("Recording cannot be started as it is not available currently!"),
                                 QMessageBox::Ok);
        } else if (stopping) {
            QMessageBox::warning(this, title,
                                 tr("The recording could not be stopped (error %1)!").arg(static_cast<int32_t>(result)),
                                 QMessageBox::Ok);
        }
    }
    startStopRecording->setText(caption);
    updateStatus();
}

void RecordingControl::onCleanRecording()
{
    const KYR::kyrErr result = KYR::kyrSelvaneClearAllRecordings(handle());
    if (result != KYR::KYR_SUCCESS) {
        QMessageBox::warning(this, tr("Recording catalog cleanup failed"),
                             tr("The catalog cleanup failed with error: %1!").arg(static_cast<int32_t>(result)),
                             QMessageBox::Ok);
    }
    // Runs after a failure too, so the panel shows what the catalog holds now.
    updateStatus();
}

void RecordingControl::onRefreshStatus()
{
    updateStatus();
}

void RecordingControl::onRgbConversion(bool enabled)
{
    const KYR::kyrErr result = KYR::kyrSelvaneSetRGBConversionEnabled(handle(), enabled);
    // Only a failed switch-on has a tick to take back.
    if (result == KYR::KYR_SUCCESS || !enabled)
        return;
    // Keeps toggled and stateChanged from going out during the correction. The previous blocking
    // state is put back afterwards, in case a caller had already blocked the box.
    const bool blocked = rgbConversionEnabled->blockSignals(true);
    rgbConversionEnabled->setChecked(false);
    rgbConversionEnabled->blockSignals(blocked);
    qWarning() << "RGB conversion could not be enabled! Error:" << static_cast<int32_t>(result);
}

void RecordingControl::updateStatus()
{
    updateCatalogValues();
    updateStatusIcon();
}

void RecordingControl::updateCatalogValues()
{
    const KYR::kyrHandle h = handle();
    // Dashes mark "not available" and set it apart from an empty catalog, which shows 0.
    if (!KYR::kyrSelvaneIsRecordingAvailable(h)) {
        numRecordsCount->setText(QStringLiteral("-"));
        spaceUsage->setText(QStringLiteral("-/-"));
        return;
    }
    KYR::selvaneRecordsInfo info{};
    // If the query fails although recording is available, the figures shown last stay.
    if (KYR::kyrSelvaneGetRecordsInfo(h, &info) != KYR::KYR_SUCCESS)
        return;
    numRecordsCount->setText(QString::number(info.recordCount));
    spaceUsage->setText(QLV::catalogSpaceUsage(info.totalSpace, info.freeSpace));
}

void RecordingControl::updateStatusIcon()
{
    const bool available = KYR::kyrSelvaneIsRecordingAvailable(handle());
    const QPixmap lamp(available ? QStringLiteral(":/green.xpm") : QStringLiteral(":/red.xpm"));
    // Stretched to the label's present size; the lamp is fitted again at the next status update,
    // not when the label is resized.
    recordingStatus->setPixmap(lamp.scaled(recordingStatus->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
