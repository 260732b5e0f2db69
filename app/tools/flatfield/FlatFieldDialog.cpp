/*
 * Guides the user through making a DSNU or PRNU correction from a reference image that comes from
 * the camera or a disk file. Both sources end in onNewReferenceImageRecieved, which keeps the
 * image for display and, for the camera, also the raw frame the SDK calls need. Edits to the PRNU
 * fields update calibrationParams and start a background preview, and the same parameters later go
 * into the upload or the saved file. The imageSource value decides which path each of these steps
 * takes. Camera frames arrive through a listener callback that shares the newest frame with the
 * dialog under a mutex.
 */
#include "tools/flatfield/FlatFieldDialog.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"
#include "device/ImageConvert.h"
#include "views/ImgFileUtil.h"
#include "views/WaitDialog.h"
#include "widgets/WindowFit.h"

#include "core/Log.h"
#include "kyrFeatures.h"
#include "object/DataStream.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QIntValidator>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr KYR::kyrModuleLevel kRemote = KYR::KYR_REMOTE_DEVICE_MODULE;
// In these codes the second byte is the number of bits per pixel: 0x08 is 8, 0x18 is 24 and 0x20
// is 32.
constexpr int64_t kMono8 = 0x01080001;
constexpr int64_t kRGB8 = 0x02180014;
constexpr int64_t kRGBa8 = 0x02200016;

// Base-10 integer of a field text; 0 for a text that is no number.
int fieldValue(const QLineEdit* edit)
{
    return edit->text().toInt(nullptr, 10);
}

bool isOn(const QCheckBox* box)
{
    // A partially checked box counts as off.
    return box->checkState() == Qt::Checked;
}

} // namespace

// The order of the steps matters: the widgets must exist before anything reads them, the mode
// set-up hides groups before the first stacking looks at what is hidden, and the parameters are
// read from the fields last, once their starting texts are in place.
FlatFieldDialog::FlatFieldDialog(const QStringList& names, QWidget* parent, int mode, CameraQt* device,
                                 std::shared_ptr<ConfigData> config)
    : QDialog(parent)
    , calibrationMode(mode)
    , camera(device)
    , streamNames(names)
    , configData(std::move(config))
{
    setupUi(this);
    setupPlots();

    // Stays false when the camera cannot report its format, so a failed read is treated like an
    // unsupported format: the warning appears and the camera controls go off, while loading from
    // disk remains.
    bool formatSupported = false;
    if (camera != nullptr) {
        int64_t format = 0;
        if (KYR::kyrGetFeatureInt(deviceHandle(), "PixelFormat", &format, kRemote) == KYR::KYR_SUCCESS) {
            formatSupported = format == kMono8 || format == kRGB8 || format == kRGBa8;
        }
        if (!formatSupported) {
            QMessageBox::warning(this, tr("Unsupported pixel format enabled in camera"),
                                 tr("The pixel format enabled in camera is not supported yet. Only the pixel formats "
                                    "\"RGB8\" or \"RGBA8\" are supported.Loading images from local disc is still "
                                    "possible"),
                                 QMessageBox::Ok);
        }
    }

    setupUIInternal();

    if (camera == nullptr || !formatSupported) {
        pb_acquireImage->setEnabled(false);
        pb_sendData2Camera->setEnabled(false);
        gb_adjustImageContrast->setEnabled(false);
    }

    QRect frame = geometry();
    frame.setHeight(880);
    setGeometry(frame);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), WindowFit::areaFor(this)));
    // On a screen smaller than the wizard it takes the screen's free area.
    WindowFit::fit(this);

    // Starts with the camera step visible and the disk step hidden. This also stacks the groups,
    // which in PRNU mode depends on setupUIInternal having already hidden the extrapolation group.
    showGUIElements4LoadImage(false);

    le_offsetPixelRoiData->setText(QStringLiteral("0"));
    // The line edit is the validator's parent and deletes it.
    le_offsetPixelRoiData->setValidator(new QIntValidator(le_offsetPixelRoiData));
    pb_openImage->setToolTip(QStringLiteral("For TIF(F):Mono or RGB8 or RGBA8 is supported.\n"
                                            "Current Qt 5.15.2 does not support BitsPerChannel>8 such as Mono10, "
                                            "Mono12"));

    connect(pb_acquireImage, &QPushButton::clicked, this, &FlatFieldDialog::grabImage);
    connect(pb_loadDiskImage, &QPushButton::clicked, this, &FlatFieldDialog::loadImageFromDisk);
    connect(pb_previousStep, &QPushButton::clicked, this, [this] { showGUIElements4LoadImage(false); });
    connect(pb_openImage, &QPushButton::clicked, this, &FlatFieldDialog::onOpenImageClicked);
    // Frames of the stream listener count only while the camera is the
    // image source; a file image is not read again for every frame.
    connect(this, &FlatFieldDialog::newReferenceImageRecieved, this, [this] {
        // Cleared before the frame is read, so a frame that arrives during the processing raises a
        // new notification. It is also cleared when the camera is not the source; otherwise the
        // listener would stay silent after the user switches back to the camera.
        framePending.store(false);
        if (imageSource == 2) {
            onNewReferenceImageRecieved();
        }
    });
    connect(pb_storeDataOnDisk, &QPushButton::clicked, this, &FlatFieldDialog::onSaveRefFileToLocalPc);
    connect(pb_sendData2Camera, &QPushButton::clicked, this, &FlatFieldDialog::onActiavateDataToCamera);
    connect(pb_options, &QPushButton::clicked, this, &FlatFieldDialog::onOptionsClicked);
    // Connected after the starting "0" was set, so that text does not come through here; the
    // offset is read from the field further down.
    connect(le_offsetPixelRoiData, &QLineEdit::textChanged, this,
            [this](const QString& text) { calibrationParams.pixelOffset = text.toInt(nullptr, 10); });
    // In PRNU mode this button is hidden and pb_done closes the dialog instead.
    if (calibrationMode == KYR::DSNU) {
        connect(pb_close, &QPushButton::clicked, this, &QWidget::close);
    }
    // The listener starts after its signal has been connected. A notification sent with no
    // receiver would leave framePending set, and no later frame would be announced.
    if (camera != nullptr) {
        createDataStreamListener();
    }

    // The change handlers run only on edits, so the starting values are collected here once. A run
    // or upload before the first edit would otherwise use parameters that were not taken from the
    // fields.
    calibrationParams.roiEnable = true;
    calibrationParams.roiStartLine = fieldValue(le_yStart);
    int64_t height = 0;
    if (camera != nullptr && KYR::kyrGetFeatureInt(deviceHandle(), "Height", &height, kRemote) == KYR::KYR_SUCCESS) {
        // The camera's own image height is preferred to the text of the height field. Once
        // updateMarkedShadingArea runs, the field's value replaces it.
        calibrationParams.roiLineCount = height;
    } else {
        calibrationParams.roiLineCount = fieldValue(le_height);
    }
    calibrationParams.extrapolateLeft = isOn(chk_left);
    calibrationParams.extrapolateRight = isOn(chk_right);
    calibrationParams.extrapolationLeftPosition = fieldValue(le_extrapolationLeft);
    calibrationParams.extrapolationRightPosition = fieldValue(le_extrapolationRight);
    calibrationParams.extrapolationWidth = fieldValue(le_extrapolationWidth);
    calibrationParams.pixelOffset = fieldValue(le_offsetPixelRoiData);
    calibrationParams.targetValue = sb_targetValue->value();
    calibrationParams.outlierSuppression = isOn(chk_calcImprove);
    calibrationParams.contrast = sb_contrast->value();
    calibrationParams.brightness = sb_brightness->value();
    calibrationParams.reserved = 0;
}

FlatFieldDialog::~FlatFieldDialog()
{
    // The callback holds a plain pointer to this dialog, so it is unregistered before any member
    // it uses goes away.
    if (streamListener && streamListener->isRegistered()) {
        streamListener->doUnregister();
    }
    // A preview run works on copies only, but its result slot belongs here.
    previewWatcher.disconnect(this);
    // Blocks until a running preview has ended, so closing during a long calculation can take that
    // long.
    previewWatcher.waitForFinished();
    std::lock_guard<std::mutex> lock(lastFrameMutex);
    lastFrame.reset();
}

KYR::kyrHandle FlatFieldDialog::deviceHandle() const
{
    // The qualified call picks the base class's handle function. Without a camera the handle is 0,
    // the same value the file-based SDK calls pass on purpose.
    return camera != nullptr ? camera->KYR::Camera::nativeHandle() : 0;
}

QString FlatFieldDialog::kindName() const
{
    // Any mode other than PRNU is named DSNU, which matches how the upload and save methods choose
    // their tables and suffixes.
    return calibrationMode == KYR::PRNU ? QStringLiteral("PRNU") : QStringLiteral("DSNU");
}

// ----------------------------------------------------------------- mode set-up

void FlatFieldDialog::setupUIInternal()
{
    // DSNU needs no area, extrapolation or contrast step, so those groups are hidden and just
    // three items are stacked. The casts give the list elements one common type, which the range
    // loop needs.
    if (calibrationMode == KYR::DSNU) {
        for (QWidget* w : {static_cast<QWidget*>(gb_roiSelection), static_cast<QWidget*>(gb_extrapolation),
                           static_cast<QWidget*>(gb_adjustImageContrast), static_cast<QWidget*>(pb_options),
                           static_cast<QWidget*>(pb_done), static_cast<QWidget*>(l_enableCalcImprove),
                           static_cast<QWidget*>(chk_calcImprove)}) {
            w->hide();
        }
        QVector<QWidget*> steps{gb_generateImage, gb_activateReferenceData, pb_close};
        adjustWidgetsVectorPosition(steps);
        const int index = tabWidget->indexOf(tab_2);
        if (index >= 0) {
            // Removing the tab takes the page out of the tab widget but does not delete it, so
            // pointers to widgets on it stay valid.
            tabWidget->removeTab(index);
        }
        le_targetValue->setText(QStringLiteral("0"));
    } else if (calibrationMode == KYR::PRNU) {
        le_targetValue->setText(QStringLiteral("255"));
        // clickState is 0 while the first click is awaited, 1 while the second is, and 2 when no
        // selection is in progress.
        clickState = 2;
        zoomFactor = 1.0;

        connect(chk_activateContrast, &QCheckBox::stateChanged, this, &FlatFieldDialog::onContrastCheckChanged);
        connect(pb_twoClickSelection, &QPushButton::clicked, this, &FlatFieldDialog::onTwoClickSelectionClicked);
        connect(chk_left, &QCheckBox::clicked, this, &FlatFieldDialog::onExtrapolationCheckClicked);
        connect(chk_right, &QCheckBox::clicked, this, &FlatFieldDialog::onExtrapolationCheckClicked);
        connect(chk_calcImprove, &QCheckBox::clicked, this, [this] {
            calibrationParams.outlierSuppression = isOn(chk_calcImprove);
            getReferenceImageForCalculating();
        });
        connect(sb_targetValue, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &FlatFieldDialog::onTargetValueChanged);
        // These fields take effect when Return is pressed, not at each keystroke. Code that fills
        // them with setText starts no preview through this connection and must call the two
        // methods itself, as handleClickAt does.
        for (QLineEdit* edit : {le_extrapolationLeft, le_extrapolationRight, le_extrapolationWidth, le_yStart,
                                le_height}) {
            connect(edit, &QLineEdit::returnPressed, this, [this] {
                updateMarkedShadingArea();
                getReferenceImageForCalculating();
            });
        }
        for (QDoubleSpinBox* box : {sb_contrast, sb_brightness}) {
            // Each change does two things: it recalculates the preview and writes the values to
            // the camera's own contrast features.
            connect(box, &QDoubleSpinBox::textChanged, this, [this] {
                getReferenceImageForCalculating();
                setContrastAndBrightness();
            });
        }
        connect(pb_done, &QPushButton::clicked, this, &QWidget::close);
        connectImageDisplay();

        const QString title = tr("1. Generate PRNU image");
        // The camera and disk groups take turns in the first place of the column, so they carry
        // the same step title.
        gb_generateImage->setTitle(title);
        gb_loadImage->setTitle(title);
        gb_activateReferenceData->setTitle(tr("3. Send and activate PRNU data"));
        l_info->setText(tr("Please finish the adjustment of the gain setting (white balancing) and generating the "
                           "DSNU reference before creating the PRNU reference."));
        // The form's text is written for DSNU; swapping the word adapts it to this mode.
        l_infoSendAndActivateReferenceData->setText(
            l_infoSendAndActivateReferenceData->text().replace(QStringLiteral("DSNU"), QStringLiteral("PRNU"),
                                                               Qt::CaseSensitive));
        pb_close->hide();
        // The extrapolation and area groups share the second place, and the area group is shown
        // first. onOptionsClicked swaps them.
        gb_extrapolation->hide();
        QVector<QWidget*> steps{gb_generateImage, gb_roiSelection, gb_activateReferenceData, gb_adjustImageContrast,
                                pb_done};
        adjustWidgetsVectorPosition(steps);
        tabWidget->setCurrentWidget(tab);
    }
    // Installed in both modes, so that eventFilter learns when a group's contents ask for a new
    // layout.
    for (QWidget* group : stepGroups()) {
        group->installEventFilter(this);
    }
    fitStepColumnWidth();
}

QVector<QWidget*> FlatFieldDialog::stepGroups() const
{
    // The one list that the width calculation, the filter installation and the filter itself go
    // by. A new step group has to be added here to get its size fitted.
    return {gb_generateImage, gb_loadImage, gb_roiSelection, gb_extrapolation, gb_activateReferenceData,
            gb_adjustImageContrast};
}

void FlatFieldDialog::fitStepGroup(QWidget* group)
{
    // A step group is at most 300 pixels wide unless its controls need more
    // (with a larger font), and at least as tall as its wrapped texts need at
    // that width: its own size hint takes them at their preferred width, and
    // its size policy keeps it from growing beyond that.
    group->setMaximumWidth(std::max(group->maximumWidth(), group->minimumSizeHint().width()));
    if (group->hasHeightForWidth()) {
        // The height is asked for at the width the group will really get. With a preferred width
        // of 340 and a limit of 300, the texts are wrapped at 300 and the minimum height follows
        // from that.
        const int width = qBound(group->minimumWidth(), group->sizeHint().width(), group->maximumWidth());
        group->setMinimumHeight(group->heightForWidth(width));
    }
}

void FlatFieldDialog::fitStepColumnWidth()
{
    // The step column is as wide as its widest group plus its scroll bar, so
    // that no group is cut and no horizontal scroll bar takes the buttons'
    // row below the fold. The controls' sizes are final once the wizard is
    // polished, so this runs again when it shows; a group whose texts change
    // later fits itself again (eventFilter).
    int widest = 0;
    for (QWidget* group : stepGroups()) {
        // Fitted before it is measured, because fitting can raise the maximum width that caps the
        // value two lines below. A group that would like 340 but is limited to 300 counts as 300.
        fitStepGroup(group);
        const int needed = std::max(group->sizeHint().width(), group->minimumSizeHint().width());
        widest = std::max(widest, std::min(needed, group->maximumWidth()));
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    if (QLayout* layout = scrollAreaWidgetContents->layout()) {
        layout->getContentsMargins(&left, &top, &right, &bottom);
    }
    // Space for the scroll bar is reserved whether or not it is showing. As an example, a widest
    // group of 300, margins of 9 and 9, a bar of 16 and a frame of 1 give 300 + 18 + 16 + 2 = 336.
    const int scrollBar = scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    scrollArea->setMinimumWidth(widest + left + right + scrollBar + 2 * scrollArea->frameWidth());
}

void FlatFieldDialog::showEvent(QShowEvent* event)
{
    fitStepColumnWidth();
    QDialog::showEvent(event);
}

bool FlatFieldDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request means that something inside the group, such as a status text, changed its
    // size needs. The event is only observed: it still goes to the base class and on to the group.
    if (event->type() == QEvent::LayoutRequest) {
        for (QWidget* group : stepGroups()) {
            if (group == watched) {
                fitStepGroup(group);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------ step stacking

void FlatFieldDialog::adjustWidgetsVectorPosition(QVector<QWidget*>& widgets)
{
    // Moves the widgets vertically and keeps their x position, width and height. The vector's
    // order is the order on screen, and the tops are matched to the widgets by index.
    QVector<int> heights;
    for (QWidget* w : widgets) {
        heights << w->height();
    }
    const QVector<int> tops = FlatField::stackedTops(heights);
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget* w = widgets[i];
        w->setGeometry(w->x(), tops[i], w->width(), w->height());
    }
    // The options button shares a row with pb_done, so it is placed after the loop has given
    // pb_done its new position.
    if (calibrationMode == KYR::PRNU) {
        pb_options->setGeometry(pb_options->x(), pb_done->y(), pb_options->width(), pb_options->height());
    }
}

void FlatFieldDialog::restackSteps(bool loadImageShown)
{
    // Builds the list of visible steps from top to bottom for the current mode and hands it to
    // adjustWidgetsVectorPosition. The caller says which of the two image groups is in use.
    QWidget* first = loadImageShown ? static_cast<QWidget*>(gb_loadImage) : static_cast<QWidget*>(gb_generateImage);
    QVector<QWidget*> steps;
    if (calibrationMode == KYR::DSNU) {
        steps = {first, gb_activateReferenceData, pb_close};
    } else if (calibrationMode == KYR::PRNU) {
        QWidget* second = nullptr;
        // isHidden reports an explicit hide and therefore also works before the dialog is on
        // screen, when isVisible would be false for all the groups. If both are unhidden, the
        // extrapolation group takes the place.
        if (!gb_extrapolation->isHidden()) {
            second = gb_extrapolation;
        } else if (!gb_roiSelection->isHidden()) {
            second = gb_roiSelection;
        }
        if (second != nullptr) {
            steps = {first, second, gb_activateReferenceData, gb_adjustImageContrast, pb_done};
        }
    } else {
        return;
    }
    adjustWidgetsVectorPosition(steps);
}

void FlatFieldDialog::showGUIElements4LoadImage(bool show)
{
    // Exactly one of the two image groups is left unhidden, a fact that onOptionsClicked relies on
    // to tell which one is in use.
    gb_generateImage->setVisible(!show);
    gb_loadImage->setVisible(show);
    restackSteps(show);
}

void FlatFieldDialog::onOptionsClicked()
{
    if (!gb_roiSelection->isHidden()) {
        gb_roiSelection->hide();
        gb_extrapolation->show();
    } else {
        gb_roiSelection->show();
        gb_extrapolation->hide();
    }
    // A hidden camera group means that the disk group is the first step.
    restackSteps(gb_generateImage->isHidden());
}

// ------------------------------------------------------------ image sources

void FlatFieldDialog::grabImage()
{
    // Set before the snap, so that a frame arriving early is already accepted by the notification
    // slot.
    imageSource = 2;
    if (camera == nullptr) {
        return;
    }
    const bool prnu = calibrationMode == KYR::PRNU;
    const char* entry = prnu ? "ImageCalibrationModePRNU" : "ImageCalibrationModeDSNU";
    // The camera has to be in the matching calibration mode while the image is taken. If it
    // refuses, nothing is snapped and the status line tells the user what to try.
    if (KYR::kyrSetFeatureEnum(deviceHandle(), "ImageCalibrationMode", entry, kRemote) != KYR::KYR_SUCCESS) {
        l_infoActivateStatus->setText(
            tr("Status: Setting ImageCalibrationMode as ") + QString::fromLatin1(entry) +
            (prnu ? tr(" failed. Maybe you should stop streaming and activate DSNU look up table.")
                  : tr(" failed. Maybe the device is streaming. Please stop it and try again.")));
        return;
    }
    // In PRNU mode, unchecking the box runs onContrastCheckChanged, which switches the camera's
    // contrast adjustment off, so the reference is taken without it.
    if (chk_activateContrast->isChecked()) {
        chk_activateContrast->setChecked(false);
    }
    bool snapped = true;
    // The exception is held here so that the calibration mode is set back to Off below after a
    // failed snap as well.
    try {
        camera->snapImage();
    } catch (const std::exception& e) {
        KYR_LOG(error) << "Snapping the reference image failed: " << e.what();
        snapped = false;
    }
    KYR::kyrSetFeatureEnum(deviceHandle(), "ImageCalibrationMode", "Off", kRemote);
    // Success means only that the snap was started without an exception. The image itself arrives
    // through the listener, and onNewReferenceImageRecieved then replaces this text.
    l_infoActivateStatus->setText(snapped ? tr("Status: Waiting for image...")
                                          : tr("Status: Snapping Image failed. Please try\n again."));
}

bool FlatFieldDialog::openDataStream(DataStreamQt* stream)
{
    // The result says whether there was a stream to try, not whether it is open: a failed open is
    // logged and still gives true.
    if (camera == nullptr || stream == nullptr) {
        return false;
    }
    try {
        if (!stream->isOpen()) {
            stream->open();
        }
    } catch (const std::exception& e) {
        KYR_LOG(warning) << "Data stream 0 could not be opened for the reference image: " << e.what();
    }
    return true;
}

void FlatFieldDialog::createDataStreamListener()
{
    if (camera == nullptr) {
        return;
    }
    DataStreamQt* stream = camera->getDataStream(0);
    if (stream == nullptr) {
        return;
    }
    openDataStream(stream);
    // A second call may reopen the stream but keeps the existing listener, so a frame is not
    // reported twice.
    if (streamListener) {
        return;
    }
    streamListener = std::make_shared<KYR::EventListenerWrapper>(
        [this](KYR::kyrEventType, KYR::ModuleInterface* module, KYR::CallbackUserData*) {
            // A module that is not a data stream, or a null one, gives a null pointer here and the
            // event is ignored.
            auto* dataStream = dynamic_cast<KYR::DataStreamInterface*>(module);
            if (dataStream == nullptr) {
                return;
            }
            // Fetched before the lock is taken, so the mutex is held just for the exchange of the
            // pointer and the dialog does not wait for the SDK call.
            std::shared_ptr<KYR::Frame> frame = dataStream->getLastImageData();
            {
                std::lock_guard<std::mutex> lock(lastFrameMutex);
                lastFrame.reset();
                lastFrame = std::move(frame);
            }
            // One notification on its way at a time; the slot takes the
            // newest frame anyway.
            if (!framePending.exchange(true)) {
                emit newReferenceImageRecieved();
            }
        },
        stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    streamListener->doRegister();
}

std::shared_ptr<KYR::Frame> FlatFieldDialog::takeLastFrame()
{
    // Returns a second owner of the frame and leaves lastFrame in place. The caller's frame
    // therefore stays alive when the listener stores a newer one, and a repeated call can return
    // the same frame.
    std::lock_guard<std::mutex> lock(lastFrameMutex);
    return lastFrame;
}

void FlatFieldDialog::loadImageFromDisk()
{
    // The message is a reminder with a single button; its result is not used.
    QMessageBox::warning(this, tr("Warning"),
                         tr("Make sure that the image you are using was taken under the same conditions as the "
                            "camera is right now, i.e. with same gain values, sensitivity ... and an active image "
                            "calibration mode!"),
                         QMessageBox::Yes);
    // From here on camera frames are ignored by the notification slot, so they cannot replace the
    // file image.
    imageSource = 1;
    showGUIElements4LoadImage(true);
}

void FlatFieldDialog::onOpenImageClicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open file"), QString(), tr("TIFF(*.tif *.tiff)"));
    if (path.isEmpty()) {
        return;
    }
    // The path goes through the text field because onNewReferenceImageRecieved takes it from
    // there, and so do the preview, upload and save.
    le_openImagePath->setText(path);
    showImageAndLinePlot();
}

void FlatFieldDialog::showImageAndLinePlot()
{
    // 0 means that no source has been chosen yet, 1 is a disk file and 2 is the camera.
    if (imageSource == 0) {
        return;
    }
    imageSource = 1;
    onNewReferenceImageRecieved();
}

void FlatFieldDialog::onNewReferenceImageRecieved()
{
    if (imageSource == 2) {
        std::shared_ptr<KYR::Frame> frame = takeLastFrame();
        if (!frame) {
            l_infoActivateStatus->setText(tr("Status: Snapping Image failed. Please try\n again."));
            return;
        }
        referenceImage = QLV::ImageConvert::convertToQImage(frame);
        // The frame is kept next to the converted image: the image is for display and size, while
        // the SDK calls work on the frame's raw record.
        referenceFrame = frame;
        l_infoActivateStatus->setText(calibrationMode == KYR::PRNU
                                          ? tr("Status: The PRNU image was generated correctly.")
                                          : tr("Status: The DSNU image was generated correctly."));
    } else if (imageSource == 1) {
        const QString path = le_openImagePath->text();
        QString problem;
        const QImage image = readReferenceFile(path, &problem);
        if (image.isNull()) {
            // Refused on the spot: the reference stays as it was, with the
            // file it came from, and nothing is sent or stored from this one.
            le_openImagePath->setText(referenceImagePath);
            // With no earlier file the path field is now empty. Upload and save read that field in
            // file mode, so they are switched off until an image is accepted.
            if (referenceImagePath.isEmpty()) {
                pb_storeDataOnDisk->setEnabled(false);
                pb_sendData2Camera->setEnabled(false);
            }
            l_infoActivateStatus->setText(tr("Status: The image file cannot be read as a reference image: ") +
                                          path);
            QMessageBox::warning(this, tr("Load from Disk"),
                                 tr("The image file cannot be used as the reference image:\n%1\n\n%2")
                                     .arg(QDir::toNativeSeparators(path), problem),
                                 QMessageBox::Ok);
            return;
        }
        referenceImage = image;
        referenceImagePath = path;
        // Lets go of the last camera frame, which file mode does not use.
        referenceFrame.reset();
        l_infoActivateStatus->setText(tr("Status: "));
    }

    // The whole image height is proposed as the area. Setting the text does not count as pressing
    // Return, so no preview starts here.
    le_height->setText(QString::number(referenceImage.height()));
    // Remembered for the preview, which composes its picture differently for grey and colour
    // references. Indexed images count as grey.
    monoPreview = referenceImage.format() == QImage::Format_Grayscale8 ||
                  referenceImage.format() == QImage::Format_Indexed8;
    showInPair(gb_imageView, gb_linePlot, referenceImage);
    {
        const QSignalBlocker blocker(le_extrapolationRight);
        // The right position follows from the new image width and replaces whatever was in the
        // field. A width of 4096 and a window of 100 give 4096 - 100 - 1 = 3995. The blocker keeps
        // the field's signals from running handlers during this step.
        le_extrapolationRight->setText(
            QString::number(referenceImage.width() - fieldValue(le_extrapolationWidth) - 1));
    }
    pb_storeDataOnDisk->setEnabled(true);
    // Uploading needs a device, whereas a correction made from a file image can be saved without
    // one.
    if (camera != nullptr) {
        pb_sendData2Camera->setEnabled(true);
    }
}

QImage FlatFieldDialog::readReferenceFile(const QString& path, QString* problem)
{
    QImage image;
    // The complete suffix is everything after the first dot, so "scan.01.TIFF" gives "01.TIFF" and
    // is still recognised as TIFF. The comparison ignores case.
    if (QFileInfo(path).completeSuffix().contains(QStringLiteral("TIF"), Qt::CaseInsensitive)) {
        if (ImgFileUtil::loadTIFFtoQImage(path.toUtf8().constData(), image, problem) != 0) {
            return QImage();
        }
    } else {
        QImageReader reader(path);
        image = reader.read();
        if (image.isNull()) {
            *problem = reader.errorString();
            return QImage();
        }
        // A file far smaller than its pixels in RGB holds a grey image.
        const qint64 rgbBytes = qint64(image.width()) * image.height() * 3;
        image = image.convertToFormat(rgbBytes > QFileInfo(path).size() ? QImage::Format_Grayscale8
                                                                         : QImage::Format_RGB888);
    }
    // Catches a loader that reports success but leaves no picture. The caller tests for a null
    // image and shows the problem text.
    if (image.isNull()) {
        *problem = tr("The file holds no image.");
    }
    return image.copy();
}

std::unique_ptr<KYR::kyrNewBufferEventData> FlatFieldDialog::copyFrameData(const std::shared_ptr<KYR::Frame>& frame)
{
    // Gives the SDK calls their own checked copy of the frame's record, or null when the frame is
    // missing or unusable. Each caller must test for null. The preview calls it from its worker
    // thread, so it must not touch the dialog.
    if (!frame) {
        return nullptr;
    }
    const KYR::kyrNewBufferEventData* data = nullptr;
    try {
        data = frame->getNewBufferEventData();
    } catch (const std::exception& e) {
        // Display copies of frames carry no buffer record.
        KYR_LOG(warning) << "The reference frame carries no image record: " << e.what();
        return nullptr;
    }
    if (data == nullptr || data->imageData == nullptr || data->imageDataSize == 0) {
        return nullptr;
    }
    // The SDK reads every row of the image: refuse a record whose data does
    // not hold them.
    const KYR::kyrImageInfo& info = data->imageInfo;
    // A row must hold at least one byte per channel and pixel. With width 1000, 3 channels and
    // height 2000, a row needs 3000 bytes and the data 6,000,000. The products are formed in 64
    // bits so that large sizes cannot wrap round and pass the test.
    if (info.width == 0 || info.height == 0 || uint64_t(info.bytesPerLine) < uint64_t(info.width) * info.channels ||
        data->imageDataSize < uint64_t(info.bytesPerLine) * info.height) {
        return nullptr;
    }
    auto copy = std::make_unique<KYR::kyrNewBufferEventData>(*data);
    if (copy->imageData == nullptr) {
        return nullptr;
    }
    return copy;
}

// ------------------------------------------------------------ upload and save

void FlatFieldDialog::onActiavateDataToCamera()
{
    KYR::kyrCalibrationLUT lut;
    const bool prnu = calibrationMode == KYR::PRNU;
    // The variable has no starting value; each way past this choice has set it, and with no table
    // selected the method ends before anything is sent.
    if (rb_lutOne->isChecked()) {
        lut = prnu ? KYR::PRNU_LUT1 : KYR::DSNU_LUT1;
    } else if (rb_lutTwo->isChecked()) {
        lut = prnu ? KYR::PRNU_LUT2 : KYR::DSNU_LUT2;
    } else {
        QMessageBox::information(this, tr("Lookup table has not been checked."),
                                 tr("Please check which LUT you want to update"), QMessageBox::Ok);
        return;
    }
    if (camera == nullptr) {
        return;
    }
    const QString kind = kindName();
    KYR::kyrErr result = KYR::KYR_SUCCESS;
    // Override cursors are stacked, so each exit after this line has to restore the cursor once,
    // including the early return below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (imageSource == 2) {
        std::unique_ptr<KYR::kyrNewBufferEventData> data = copyFrameData(referenceFrame);
        if (!data) {
            QApplication::restoreOverrideCursor();
            KYR_LOG(error) << "Failed to generate Calirbation Data and upload to camera as the given reference image "
                              "is empty.";
            return;
        }
        result = KYR::kyrGenerateAndUploadCalibrationData(deviceHandle(), lut, KYR::KYR_REFERENCE_IMAGE_GRABBED,
                                                          calibrationParams, data.get(), "");
    } else {
        // Kept in a variable because the SDK gets a pointer into it, which must stay valid during
        // the call. In file mode the SDK is given the path and no image buffer, so it reads the
        // file itself.
        const QByteArray path = le_openImagePath->text().toUtf8();
        result = KYR::kyrGenerateAndUploadCalibrationData(deviceHandle(), lut, KYR::KYR_REFERENCE_IMAGE_FILE,
                                                          calibrationParams, nullptr, path.constData());
    }
    QApplication::restoreOverrideCursor();
    if (result == KYR::KYR_SUCCESS) {
        QMessageBox::information(this, kind + tr("file upload completed"),
                                 kind + tr("file saving process from device completed successfully."),
                                 QMessageBox::Ok);
    } else {
        KYR_LOG(error) << "Failed to generate calibration data and upload it into the camera. Error: " << result;
        QMessageBox::warning(this, kind + tr("file upload failed"),
                             kind + tr("file upload process from device failed. Please try again."), QMessageBox::Ok);
    }
}

void FlatFieldDialog::onSaveRefFileToLocalPc()
{
    if (referenceImage.isNull()) {
        QMessageBox::information(this, tr("No image!"), tr("You can require an image or load an image from disk."),
                                 QMessageBox::Ok);
        return;
    }
    // Works like the upload, but writes the result to a file that the user names. The suffix and
    // the filter follow the calibration mode.
    const bool prnu = calibrationMode == KYR::PRNU;
    const QString suffix = prnu ? QStringLiteral("prnu") : QStringLiteral("dsnu");
    QFileDialog dialog(nullptr, tr("Save Shading File As"), QString(),
                       prnu ? tr("Shading File (*.prnu);; All files (*.*)") : tr("Shading File (*.dsnu);; All files (*.*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    QString destination = dialog.selectedFiles().first();
    if (destination.isEmpty()) {
        return;
    }
    // Covers a name that comes back without a suffix: "ref" becomes "ref.prnu" in PRNU mode, while
    // "ref.v2" already has the suffix "v2" and stays as it is.
    if (QFileInfo(destination).suffix().isEmpty()) {
        destination += QLatin1Char('.') + suffix;
    }
    const QByteArray destinationUtf8 = destination.toUtf8();
    const QString kind = kindName();
    // The dialog keeps the mode as an int that holds the SDK's enum value, so the cast changes
    // just the type.
    const auto mode = static_cast<KYR::CalibrationMode>(calibrationMode);

    KYR::kyrErr result = KYR::KYR_SUCCESS;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (imageSource == 2) {
        std::unique_ptr<KYR::kyrNewBufferEventData> data = copyFrameData(referenceFrame);
        if (!data) {
            QApplication::restoreOverrideCursor();
            KYR_LOG(error) << "Failed to generate Calirbation Data and save to PC as the given reference image is "
                              "empty.";
            return;
        }
        result = KYR::kyrGenerateAndSaveCalibrationDataToFile(deviceHandle(), mode, KYR::KYR_REFERENCE_IMAGE_GRABBED,
                                                              calibrationParams, data.get(), nullptr,
                                                              destinationUtf8.constData());
    } else {
        const QByteArray path = le_openImagePath->text().toUtf8();
        // The handle is 0 because the correction is computed from the file alone, which lets this
        // path work with no camera connected.
        result = KYR::kyrGenerateAndSaveCalibrationDataToFile(0, mode, KYR::KYR_REFERENCE_IMAGE_FILE, calibrationParams,
                                                              nullptr, path.constData(), destinationUtf8.constData());
    }
    QApplication::restoreOverrideCursor();
    if (result == KYR::KYR_SUCCESS) {
        QMessageBox::information(this, kind + tr("file save completed"),
                                 kind + tr("file saving process to PC completed successfully."), QMessageBox::Ok);
        QMessageBox::information(this, tr("File is created!"),
                                 tr("If this shall be applied, please update \nthis file to camera and enable it in "
                                    "LUT Control"),
                                 QMessageBox::Ok);
    } else {
        KYR_LOG(error) << "Failed to generate calibration data and save it in PC. Error: " << result;
        QMessageBox::warning(this, kind + tr("file save failed"),
                             kind + tr("file saving process to PC failed. Please try again."), QMessageBox::Ok);
    }
}

// ------------------------------------------------------------ PRNU parameters

void FlatFieldDialog::onTargetValueChanged(int value)
{
    // The parameter is stored before the preview is requested, because the request copies
    // calibrationParams.
    calibrationParams.targetValue = value;
    getReferenceImageForCalculating();
}

void FlatFieldDialog::onContrastCheckChanged(int state)
{
    // The two value boxes follow the check box even without a camera; the device's own switch is
    // set only when there is one.
    const bool on = state == Qt::Checked;
    sb_contrast->setEnabled(on);
    sb_brightness->setEnabled(on);
    if (camera == nullptr) {
        return;
    }
    if (KYR::kyrSetFeatureBool(deviceHandle(), "BrightnessContrastEnable", on, kRemote) != KYR::KYR_SUCCESS) {
        l_infoActivateStatus->setText(on ? tr("Status: Resetting BrightnessContrastEnable as 1.0 failed.")
                                         : tr("Status: Resetting BrightnessContrastEnable as 0.0 failed."));
    }
}

void FlatFieldDialog::setContrastAndBrightness()
{
    if (camera == nullptr) {
        return;
    }
    const KYR::kyrHandle handle = deviceHandle();
    // Read once, so that the three colour channels get the same values.
    const double contrast = sb_contrast->value();
    const double brightness = sb_brightness->value();

    char mode[255] = {};
    size_t length = sizeof(mode);
    // The mode is written only if it is not already Off. A mode that cannot be read is treated as
    // not Off.
    if (KYR::kyrGetFeatureString(handle, "ImageCalibrationMode", mode, &length, kRemote) != KYR::KYR_SUCCESS ||
        std::strncmp(mode, "Off", sizeof(mode)) != 0) {
        KYR::kyrSetFeatureEnum(handle, "ImageCalibrationMode", "Off", kRemote);
    }

    auto selector = std::make_unique<KYR::kyrFeatureParameter>();
    std::memset(selector.get(), 0, sizeof(KYR::kyrFeatureParameter));
    // The selected channel is read first so that it can be put back at the end. If that read
    // fails, the enable switch is not touched, because the condition stops at the first failure.
    if (KYR::kyrGetFeatureEnum(handle, "BrightnessContrastChannelSelector", selector.get(), kRemote) !=
            KYR::KYR_SUCCESS ||
        KYR::kyrSetFeatureBool(handle, "BrightnessContrastEnable", true, kRemote) != KYR::KYR_SUCCESS) {
        l_infoActivateStatus->setText(tr("Status: Setting brightness and contrast values to device failed."));
        return;
    }
    // Makes sure that the fixed-size text ends inside its array before it is read as a string.
    selector->valueString[sizeof(selector->valueString) - 1] = '\0';
    const QString remembered = QString::fromUtf8(selector->valueString);

    for (const char* channel : {"Red", "Green", "Blue"}) {
        // Gain and offset apply to the channel the selector points to, so the selector has to be
        // set before the two values in each round.
        if (KYR::kyrSetFeatureEnum(handle, "BrightnessContrastChannelSelector", channel, kRemote) !=
            KYR::KYR_SUCCESS) {
            l_infoActivateStatus->setText(tr("Status: Setting BrightnessContrastChannelSelector as ") +
                                          QString::fromLatin1(channel) + tr(" failed."));
            return;
        }
        if (KYR::kyrSetFeatureFloat(handle, "BrightnessContrastGain", contrast, kRemote) != KYR::KYR_SUCCESS) {
            l_infoActivateStatus->setText(tr("Status: Setting BrightnessContrastGain to ") +
                                          QString::number(contrast, 'g', 6) + tr(" failed."));
            return;
        }
        if (KYR::kyrSetFeatureFloat(handle, "BrightnessContrastOffset", brightness, kRemote) != KYR::KYR_SUCCESS) {
            l_infoActivateStatus->setText(tr("Status: Setting BrightnessContrastOffset to ") +
                                          QString::number(brightness, 'g', 6) + tr(" failed."));
            return;
        }
    }
    // Puts back the channel that was selected before the loop, so other users of the selector find
    // it unchanged.
    if (KYR::kyrSetFeatureEnum(handle, "BrightnessContrastChannelSelector", selector->valueString, kRemote) !=
        KYR::KYR_SUCCESS) {
        l_infoActivateStatus->setText(tr("Status: Setting BrightnessContrastChannelSelector as ") + remembered +
                                      tr(" failed."));
    }
}

// ------------------------------------------------------------ preview

void FlatFieldDialog::getReferenceImageForCalculating()
{
    // At most one run is active, and changes during it are merged: five edits while a run is under
    // way lead to one further run, which uses the latest values. previewStarting covers the short
    // time before the watcher itself reports a run.
    if (previewWatcher.isRunning() || previewStarting) {
        // The inputs changed while a run is under way: one more run follows.
        previewAgain = true;
        return;
    }
    if (!waitDialog) {
        waitDialog = new WaitDialog(this);
    }
    waitDialog->message->setText(tr("Generating applied PRNU reference image......"));
    waitDialog->show();
    // The wait dialog is drawn before the run starts; a change that arrives
    // meanwhile is taken up by a further run.
    previewStarting = true;
    // Handling events here can run the edit handlers and so call this method again. The flag set
    // above turns such a call into a request for a further run.
    QCoreApplication::processEvents();
    previewStarting = false;

    // With the adjustment off, the neutral values 1.0 and 0.0 are used, so the numbers left in the
    // disabled boxes have no effect.
    const bool adjust = isOn(chk_activateContrast);
    calibrationParams.contrast = adjust ? sb_contrast->value() : 1.0;
    calibrationParams.brightness = adjust ? sb_brightness->value() : 0.0;

    // Everything the worker needs is copied on the dialog's thread, so the worker reads no widgets
    // or members, and later edits cannot change a run under way. The copied frame pointer keeps
    // the frame alive until the run is done.
    PreviewInput in;
    in.params = calibrationParams;
    in.imageSource = imageSource;
    in.calibrationMode = calibrationMode;
    in.format = referenceImage.format();
    in.mono = monoPreview;
    in.imagePath = le_openImagePath->text();
    in.device = deviceHandle();
    if (imageSource == 2) {
        in.frame = referenceFrame;
    }

    // Shared by the worker and the finish handler, so it lives as long as either needs it. The
    // worker fills it, and the handler reads it after the run has finished.
    auto result = std::make_shared<PreviewOutput>();
    previewResult = result;
    // The handler of the run before is removed first. Otherwise the handlers would pile up and
    // each finish would also show older results again.
    disconnect(&previewWatcher, &QFutureWatcher<void>::finished, this, nullptr);
    connect(&previewWatcher, &QFutureWatcher<void>::finished, this, [this, result] {
        if (waitDialog) {
            waitDialog->close();
            waitDialog->deleteLater();
            waitDialog.clear();
        }
        // After a failed run the last good preview and its value stay on display.
        if (result->ok) {
            le_targetValue->setText(QString::number(result->maxValue));
            previewImage = result->image;
            showInPair(gb_imageViewCalculated, gb_linePlotCalculated, previewImage);
        }
        emit previewFinished();
        if (previewAgain) {
            // Cleared before the call, because a change during the new start may set it again and
            // must not be lost.
            previewAgain = false;
            getReferenceImageForCalculating();
        }
    });
    // The future is set after the handler is connected, so that a very short run cannot finish
    // unnoticed.
    previewWatcher.setFuture(QtConcurrent::run([in, result] { *result = runGetReferenceImageForCalculating(in); }));
}

FlatFieldDialog::PreviewOutput FlatFieldDialog::runGetReferenceImageForCalculating(const PreviewInput& in)
{
    // Runs on a worker thread and works from its input alone. The result starts as not ok, and the
    // error exits return it that way.
    PreviewOutput out;
    // With no source chosen there is nothing to calculate; this counts as success with an empty
    // image.
    if (in.imageSource == 0) {
        out.ok = true;
        return out;
    }
    const auto mode = in.calibrationMode == KYR::DSNU ? KYR::DSNU : KYR::PRNU;
    const char* failure = "Failed to generate reference for the changes made to input parameters with processing "
                          "the intermediate image.";

    KYR::kyrImageInfo info{};
    std::unique_ptr<KYR::kyrNewBufferEventData> data;
    QByteArray path;
    if (in.imageSource == 2) {
        data = copyFrameData(in.frame);
        if (!data) {
            KYR_LOG(error) << "Failed to generate Calirbation Data and upload to camera as the given reference image "
                              "is empty.";
            return out;
        }
        info = data->imageInfo;
    } else {
        if (in.imagePath.isEmpty()) {
            KYR_LOG(error) << "Input image path is empty. Please provide a valid image to generate reference data.";
            return out;
        }
        // The values array is sized from the file the SDK is going to read.
        if (!FlatField::readTiffImageInfo(in.imagePath, info)) {
            KYR_LOG(error) << failure << " The image file is no readable TIFF file: " << in.imagePath.toStdString();
            return out;
        }
        path = in.imagePath.toUtf8();
    }

    const int vpp = FlatField::valuesPerPixel(info.channels);
    // 0 stands for a channel count that the preview cannot show. Stopping here also avoids passing
    // an empty array to the SDK.
    if (vpp == 0) {
        KYR_LOG(error) << failure << " Unsupported number of channels ";
        return out;
    }
    // The SDK call gets just a pointer and no length, so the size must match the image exactly as
    // the SDK sees it. An image of 4096 x 3000 with 3 values per pixel needs 36,864,000 entries.
    // The first factor is widened so that the whole product is formed in size_t.
    std::vector<int> values(size_t(info.width) * info.height * vpp, 0);
    int maxValue = 0;
    KYR::kyrErr result;
    if (in.imageSource == 2) {
        result = KYR::kyrGenerateReferenceImage(in.device, mode, KYR::KYR_REFERENCE_IMAGE_GRABBED, in.params,
                                                data.get(), "", values.data(), &maxValue);
    } else {
        result = KYR::kyrGenerateReferenceImage(0, mode, KYR::KYR_REFERENCE_IMAGE_FILE, in.params, nullptr,
                                                path.constData(), values.data(), &maxValue);
    }
    if (result != KYR::KYR_SUCCESS) {
        KYR_LOG(error) << failure << " Error: " << result;
        return out;
    }
    out.image = FlatField::composePreview(values.data(), vpp, int(info.width), int(info.height), in.format, in.mono);
    out.maxValue = maxValue;
    out.ok = true;
    return out;
}

// ------------------------------------------------------------ area selection

void FlatFieldDialog::onExtrapolationCheckClicked()
{
    const bool left = isOn(chk_left);
    const bool right = isOn(chk_right);
    // Both check boxes share this slot, and the sender tells which position field to switch. The
    // width field serves both sides, so it stays enabled while at least one is on.
    if (sender() == chk_left) {
        le_extrapolationLeft->setEnabled(left);
        le_extrapolationWidth->setEnabled(left || right);
    } else {
        le_extrapolationRight->setEnabled(right);
        le_extrapolationWidth->setEnabled(left || right);
    }
    // Comes after the enabling, because updateMarkedShadingArea writes the corrected width back
    // only into an enabled field.
    updateMarkedShadingArea();
    getReferenceImageForCalculating();
}

void FlatFieldDialog::onTwoClickSelectionClicked()
{
    // The button's label is the state: "Start" in it means that no selection is active.
    // handleClickAt tests the same word, so a new label has to keep it in the idle text and out of
    // the other.
    if (pb_twoClickSelection->text().contains(QStringLiteral("Start"), Qt::CaseSensitive)) {
        pb_twoClickSelection->setText(tr("Abort 2-Click-Selection"));
        clickState = 0;
    } else {
        pb_twoClickSelection->setText(tr("Start 2-Click-Selection"));
        clickState = 2;
    }
}

void FlatFieldDialog::handleClickAt(int x, int y)
{
    if (pb_twoClickSelection->text().contains(QStringLiteral("Start"), Qt::CaseSensitive)) {
        return;
    }
    // A click at exactly (0, 0) is not taken as a selection point.
    if (x == 0 && y == 0) {
        return;
    }
    if (clickState == 0) {
        firstClickRow = y;
        clickState = 1;
    } else if (clickState == 1) {
        // The rows may be clicked in either order. Row 500 then 200 gives start 200 and height
        // 300, and so does 200 then 500; clicking the same row twice gives height 0.
        if (y < firstClickRow) {
            le_yStart->setText(QString::number(y));
            le_height->setText(QString::number(firstClickRow - y));
        } else {
            le_yStart->setText(QString::number(firstClickRow));
            le_height->setText(QString::number(y - firstClickRow));
        }
        // Called after the fields are filled, since the area and the parameters are both taken
        // from their texts.
        updateMarkedShadingArea();
        getReferenceImageForCalculating();
        pb_twoClickSelection->setText(tr("Start 2-Click-Selection"));
        clickState = 2;
    }
}

void FlatFieldDialog::onZoomTextChanged(const QString& text)
{
    // A text that is no zoom factor leaves the last valid one in use. The factor matters here
    // because it sets the line width of the drawn frames.
    const std::optional<double> factor = FlatField::parseZoomFactor(text);
    if (!factor) {
        return;
    }
    zoomFactor = *factor;
    updateMarkedShadingArea();
}

void FlatFieldDialog::updateMarkedShadingArea()
{
    // Takes the area from the fields, has it corrected against the image size, and passes the
    // result on to the fields, the overlay, the parameters and the plots. Callers then request the
    // preview, which copies the parameters set here.
    FlatField::AreaInput in;
    in.yStart = fieldValue(le_yStart);
    in.height = fieldValue(le_height);
    in.leftStart = fieldValue(le_extrapolationLeft);
    in.rightEnd = fieldValue(le_extrapolationRight);
    in.windowWidth = fieldValue(le_extrapolationWidth);
    in.left = isOn(chk_left);
    in.right = isOn(chk_right);
    // Without an image the size is passed as 0 x 0.
    in.imageWidth = referenceImage.isNull() ? 0 : referenceImage.width();
    in.imageHeight = referenceImage.isNull() ? 0 : referenceImage.height();
    const FlatField::AreaResult area = FlatField::computeArea(in);

    if (area.yStartChanged) {
        le_yStart->setText(QString::number(area.yStart));
    }
    if (area.heightChanged) {
        le_height->setText(QString::number(area.height));
    }
    leftWindowStart = area.leftStart;
    rightWindowEnd = area.rightEnd;
    windowWidth = area.windowWidth;

    // Must follow the write-back above, because setSelectionRectangle reads the start row and
    // height from the fields again and not from its arguments.
    setSelectionRectangle(area.window0.x(), area.window0.y(), area.window0.width(), area.window0.height(),
                          area.window1.x(), area.window1.y(), area.window1.width(), area.window1.height());

    if (le_extrapolationWidth->isEnabled()) {
        le_extrapolationWidth->setText(QString::number(windowWidth));
    }
    // Read again from the fields, so that the parameters get the corrected numbers and not the
    // ones first typed. The window values come straight from the calculation.
    calibrationParams.roiStartLine = fieldValue(le_yStart);
    calibrationParams.roiLineCount = fieldValue(le_height);
    calibrationParams.extrapolationLeftPosition = leftWindowStart;
    calibrationParams.extrapolationRightPosition = rightWindowEnd;
    calibrationParams.extrapolationWidth = windowWidth;
    calibrationParams.extrapolateLeft = in.left;
    calibrationParams.extrapolateRight = in.right;

    plotRoi = area.plotRoi;
    setPlotRois(plotRoi);
}

void FlatFieldDialog::setSelectionRectangle(int x0, int y0, int w0, int h0, int x1, int y1, int w1, int h1)
{
    bool okStart = false;
    bool okHeight = false;
    const int yStart = le_yStart->text().toInt(&okStart, 10);
    const int height = le_height->text().toInt(&okHeight, 10);
    // The success flags tell an empty or invalid text from a real 0. With unusable rows the
    // previous overlay stays as it is.
    if (!okStart || !okHeight || yStart < 0 || height < 0) {
        return;
    }
    overlayWindow0 = QRect(x0, y0, w0, h0);
    overlayWindow1 = QRect(x1, y1, w1, h1);
    overlayPen = FlatField::overlayPenWidth(zoomFactor);
    if (referenceImage.isNull()) {
        return;
    }
    // The frames are drawn on a copy, so the reference image keeps its original pixels.
    QPixmap pixmap = QPixmap::fromImage(referenceImage.copy());
    {
        QPainter painter(&pixmap);
        QPen pen(QColor(0, 0, 255), overlayPen, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Both corner points belong to the rectangle, hence the - 1: start 100 and height 50 mark
        // rows 100 to 149 over the full width.
        painter.drawRect(QRect(QPoint(0, yStart), QPoint(referenceImage.width() - 1, yStart + height - 1)));
        pen.setColor(QColor(0, 255, 0));
        painter.setPen(pen);
        // A window with width and height 0 stands for no window and is not drawn.
        if (w0 != 0 || h0 != 0) {
            painter.drawRect(QRect(x0, y0, w0, h0));
        }
        if (w1 != 0 || h1 != 0) {
            painter.drawRect(QRect(x1, y1, w1, h1));
        }
    }
    // The painter has ended with its block before the pixmap is read. The overlay goes back to the
    // reference's format, so on a grey image the blue and green frames turn into shades of grey.
    overlayImage = pixmap.toImage().convertToFormat(referenceImage.format());
    showOverlay(overlayImage);
}

// ------------------------------------------------------------ closing

void FlatFieldDialog::closeEvent(QCloseEvent* event)
{
    // Closing switches the calibration mode off, so the camera is not left in it. The result is
    // not checked, and the dialog closes even if the camera does not respond.
    if (camera != nullptr) {
        KYR::kyrSetFeatureEnum(deviceHandle(), "ImageCalibrationMode", "Off", kRemote);
    }
    event->accept();
}
