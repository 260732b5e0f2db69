// The flat-field wizard: its form, the mode set-up, reference images from
// TIFF files and from the simulated camera, the preview, the upload into the
// camera's look-up tables and the calibration files, with their failures.
#include "device/tests/DeviceRig.h"
#include "tools/flatfield/FlatFieldDialog.h"
#include "tools/tests/ToolsTestSupport.h"

#include "display/CentralDisplay.h"
#include "plots/Plot.h"
#include "views/GLImageView.h"
#include "views/MousePositionWidget.h"
#include "views/ROIWindow.h"

#include "kyrFeatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using toolstest::ModalDriver;
using toolstest::waitUntil;

namespace {

// An 8-bit TIFF of `samples` samples per pixel with a ramp along the line.
void writeTiff(const QString& path, int width, int height, int samples)
{
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "w");
    // A failed ASSERT leaves only this helper; the calling test goes on and fails later at its own
    // checks.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    // One sample is stored as grey, where 0 is black; three or four samples are stored as RGB.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip makes each scanline written below a strip of its own.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    if (samples == 4) {
        // RGB accounts for three samples, so the fourth has to be declared as an extra one. The
        // tag takes a count and a pointer to the array.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> row(size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int s = 0; s < samples; ++s) {
                // The ramp repeats every 50 columns: x = 0 gives 100, x = 49 gives 149 and x = 50
                // gives 100 again. All samples of a pixel are equal, so even the RGB files look
                // grey, and no pixel is 0.
                row[size_t(x) * samples + s] = uint8_t(100 + (x % 50));
            }
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    // Matches a part of a line, so callers can leave out whatever else the log entry holds.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Gives each test a temporary directory, a driver for modal boxes and, on request, a simulated
// camera. Tests that need the camera call openCamera() before make(), because make() hands the
// dialog whatever camera exists at that moment.
class FlatFieldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    void TearDown() override
    {
        // The dialog holds a plain pointer to the camera, and the camera was opened from the rig,
        // so they are released from the user down to the provider.
        dialog.reset();
        camera.reset();
        rig.reset();
    }

    // A simulated camera with one stream, opened as the main window does.
    void openCamera(const std::string& extra = "")
    {
        rig = std::make_unique<devtest::Rig>(devtest::config(1, 1, "KYRSim.cti", extra));
        camera = rig->openCamera();
        ASSERT_NE(camera->getDataStream(0), nullptr);
        // The main window's viewer panel takes these formats as they come.
        camera->getDataStream(0)->setSupportedDisplayFormats({0x01080001, 0x02180014, 0x02200016});
    }

    void make(int mode)
    {
        // Without openCamera() the camera pointer is null and the dialog starts in its camera-less
        // state. With a rig the dialog shares the rig's settings object, otherwise it gets a fresh
        // one.
        dialog = std::make_unique<FlatFieldDialog>(QStringList{"Stream0"}, nullptr, mode, camera.get(),
                                                   rig ? rig->settings : std::make_shared<ConfigData>());
        dialog->show();
    }

    // "Load from Disk" and a file given as if chosen in the file dialog.
    void loadFile(const QString& path)
    {
        // Answers are queued before the click, since click() returns only after the slot,
        // including its modal box, has finished. The first answer confirms the warning of the load
        // button, the second picks the file.
        modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
        dialog->pb_loadDiskImage->click();
        modals.answer(ModalDriver::chooseFile(path));
        dialog->pb_openImage->click();
    }

    void waitForPreview(QSignalSpy& spy, int count = 1)
    {
        // The count is the total since the spy was created, so a test that waits again passes 2,
        // then 3. The signal alone is not enough: the preview must also have stopped running
        // before its results are read.
        ASSERT_TRUE(waitUntil([&] { return spy.count() >= count && !dialog->isPreviewRunning(); }));
    }

    static int logged(const std::string& text) { return objtest::SimCamera::logged(text); }

    QTemporaryDir work;
    ModalDriver modals;
    // Stays null in tests without a camera, which make() checks.
    std::unique_ptr<devtest::Rig> rig;
    std::unique_ptr<CameraQt> camera;
    // Declared last, so it would also be destroyed first if TearDown did not reset it.
    std::unique_ptr<FlatFieldDialog> dialog;
};

} // namespace

// Pins the values the form starts with, before any image or camera has changed them.
TEST_F(FlatFieldTest, FormRangesDefaultsAndEnabledStates)
{
    make(KYR::DSNU);
    FlatFieldDialog& d = *dialog;
    EXPECT_EQ(d.objectName(), "flatFieldDialog");
    EXPECT_EQ(d.sb_targetValue->minimum(), 0);
    EXPECT_EQ(d.sb_targetValue->maximum(), 255);
    EXPECT_EQ(d.sb_targetValue->value(), 255);
    EXPECT_DOUBLE_EQ(d.sb_contrast->maximum(), 1.999);
    // A value above the maximum is clamped, not refused: 2.0 becomes 1.999.
    d.sb_contrast->setValue(2.0);
    EXPECT_DOUBLE_EQ(d.sb_contrast->value(), 1.999);
    d.sb_contrast->setValue(1.0);
    // One step up from 1.0 gives 1.01, shown with four decimals.
    d.sb_contrast->stepUp();
    EXPECT_EQ(d.sb_contrast->text(), "1.0100");
    EXPECT_EQ(d.sb_brightness->text(), "0.000");
    EXPECT_DOUBLE_EQ(d.sb_brightness->minimum(), -2.5);
    EXPECT_DOUBLE_EQ(d.sb_brightness->singleStep(), 0.05);
    // Without keyboard tracking the box reports a typed number once, when the entry is finished.
    // Typing 180 does not pass through 1 and 18, each of which would count as a new target value.
    EXPECT_FALSE(d.sb_targetValue->keyboardTracking());
    EXPECT_EQ(d.gb_generateImage->title(), "1. Generate DSNU image");
    EXPECT_EQ(d.gb_loadImage->title(), "1. Generate DSNU image");
    EXPECT_EQ(d.gb_extrapolation->title(), "2. Extrapolation nad Target velue");
    EXPECT_EQ(d.pb_sendData2Camera->text(), "Send data to camera          ");
    EXPECT_TRUE(d.le_openImagePath->isReadOnly());
    EXPECT_TRUE(d.le_openImagePath->isEnabled());
    // The width field is disabled rather than read-only; the selection test shows the dialog
    // writing the resulting window width into it.
    EXPECT_FALSE(d.le_extrapolationWidth->isEnabled());
    EXPECT_FALSE(d.le_extrapolationWidth->isReadOnly());
    EXPECT_TRUE(d.chk_calcImprove->isChecked());
    EXPECT_FALSE(d.rb_lutOne->isChecked() || d.rb_lutTwo->isChecked());
    EXPECT_FALSE(d.pb_storeDataOnDisk->isEnabled());
    EXPECT_EQ(d.le_offsetPixelRoiData->text(), "0");
    EXPECT_NE(d.le_offsetPixelRoiData->validator(), nullptr);
    EXPECT_EQ(d.height(), 880);

    // A dialog that already has an object name keeps it.
    QDialog named;
    named.setObjectName("mine");
    Ui::flatFieldDialog form;
    form.setupUi(&named);
    EXPECT_EQ(named.objectName(), "mine");
}

// Walks through both modes without a camera and checks which steps are visible and where they are
// stacked.
TEST_F(FlatFieldTest, ModeSetUpWithoutCamera)
{
    make(KYR::DSNU);
    EXPECT_TRUE(modals.seen().isEmpty()); // no camera, no warning
    EXPECT_FALSE(dialog->pb_acquireImage->isEnabled());
    EXPECT_FALSE(dialog->pb_sendData2Camera->isEnabled());
    EXPECT_FALSE(dialog->gb_adjustImageContrast->isEnabled());
    EXPECT_EQ(dialog->tabWidget->count(), 1);
    EXPECT_TRUE(dialog->gb_roiSelection->isHidden());
    EXPECT_TRUE(dialog->pb_done->isHidden());
    EXPECT_FALSE(dialog->pb_close->isHidden());
    // Each change of the visible steps restacks them (the column's layout
    // may place them again later).
    dialog->pb_previousStep->click();
    EXPECT_EQ(dialog->gb_generateImage->y(), 11);
    // The stack starts at 11 with gaps of 20, and hidden groups take no room. In DSNU the area
    // selection is hidden, so the send group follows the acquire group directly.
    EXPECT_EQ(dialog->gb_activateReferenceData->y(), 11 + dialog->gb_generateImage->height() + 20);
    EXPECT_EQ(dialog->pb_close->y(), dialog->gb_activateReferenceData->y() + dialog->gb_activateReferenceData->height() + 20);
    // DSNU takes the band from the form and the height field without camera.
    EXPECT_EQ(dialog->getCalibrationParams().roiLineCount, 100);
    EXPECT_TRUE(dialog->getCalibrationParams().roiEnable);
    dialog->le_offsetPixelRoiData->setText("12");
    // The parameters are read from the fields when asked for; no button has to be pressed after
    // the text changes.
    EXPECT_EQ(dialog->getCalibrationParams().pixelOffset, 12);

    // Released explicitly because make() builds the new dialog before the assignment destroys the
    // old one, and two dialogs would exist for a moment.
    dialog.reset();
    make(KYR::PRNU);
    FlatFieldDialog& d = *dialog;
    EXPECT_EQ(d.tabWidget->count(), 2);
    EXPECT_EQ(d.gb_generateImage->title(), "1. Generate PRNU image");
    EXPECT_EQ(d.gb_loadImage->title(), "1. Generate PRNU image");
    EXPECT_EQ(d.gb_activateReferenceData->title(), "3. Send and activate PRNU data");
    EXPECT_TRUE(d.l_infoSendAndActivateReferenceData->text().contains("the PRNU data"));
    EXPECT_FALSE(d.l_infoSendAndActivateReferenceData->text().contains("DSNU"));
    EXPECT_TRUE(d.l_info->text().startsWith("Please finish the adjustment of the gain setting"));
    EXPECT_EQ(d.le_targetValue->text(), "255");
    EXPECT_TRUE(d.pb_close->isHidden());
    EXPECT_TRUE(d.gb_extrapolation->isHidden());
    d.pb_previousStep->click();
    // Both buttons share one row at the end of the stack.
    EXPECT_EQ(d.pb_options->y(), d.pb_done->y());
    EXPECT_EQ(d.gb_roiSelection->y(), 11 + d.gb_generateImage->height() + 20);

    // "Load from Disk" puts the file group first; the options button
    // alternates the step-2 group; "back" returns to the acquire group.
    modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
    d.pb_loadDiskImage->click();
    // Source 1 stands for a file; the grabbing tests see 2 after an acquisition.
    EXPECT_EQ(d.getImageSource(), 1);
    EXPECT_TRUE(d.gb_generateImage->isHidden());
    EXPECT_EQ(d.gb_loadImage->y(), 11);
    d.pb_options->click();
    EXPECT_TRUE(d.gb_roiSelection->isHidden());
    EXPECT_FALSE(d.gb_extrapolation->isHidden());
    EXPECT_EQ(d.gb_extrapolation->y(), 11 + d.gb_loadImage->height() + 20);
    d.pb_previousStep->click();
    EXPECT_FALSE(d.gb_generateImage->isHidden());
    // Going back only changes the visible group. The source chosen before stays in force.
    EXPECT_EQ(d.getImageSource(), 1);
    // Each seen entry has the form "title|text", so section() cuts out the title. value(0) gives
    // an empty string when no box came, which fails the check without reading past the list's end.
    EXPECT_EQ(modals.seen().value(0).section('|', 0, 0), "Warning");
}

// Takes a file all the way to a stored calibration table, which needs no camera at any step.
TEST_F(FlatFieldTest, TiffToCalibrationFileWithoutCamera)
{
    const QString tiff = work.filePath("dark.tif");
    writeTiff(tiff, 64, 20, 1);
    make(KYR::DSNU);
    loadFile(tiff);
    ASSERT_FALSE(dialog->getReferenceImage().isNull());
    EXPECT_EQ(dialog->getReferenceImage().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(dialog->le_height->text(), "20");
    EXPECT_TRUE(dialog->isMonoPreview());
    // The position follows the width of the loaded image: 64 - 40 - 1 = 23.
    EXPECT_EQ(dialog->le_extrapolationRight->text(), QString::number(64 - 40 - 1));
    EXPECT_TRUE(dialog->pb_storeDataOnDisk->isEnabled());
    EXPECT_FALSE(dialog->pb_sendData2Camera->isEnabled()); // no camera

    // A name without suffix is saved with ".dsnu".
    modals.answer(ModalDriver::chooseFile(work.filePath("table")));
    // Two confirmations follow the file choice, first for the completed save and then for the
    // created file, so two Ok answers are queued.
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    dialog->pb_storeDataOnDisk->click();
    EXPECT_TRUE(QFileInfo(work.filePath("table.dsnu")).size() > 0);
    const QStringList seen = modals.seen();
    EXPECT_TRUE(seen.contains("DSNUfile save completed|DSNUfile saving process to PC completed successfully."))
        << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.last().startsWith("File is created!|"));

    // A cancelled save dialog does nothing.
    const int before = modals.seen().size();
    // The cancelled save dialog itself is counted as seen, hence plus one; a further message box
    // would make it plus two.
    modals.answer(ModalDriver::cancel());
    dialog->pb_storeDataOnDisk->click();
    EXPECT_EQ(modals.seen().size(), before + 1);
}

// Runs three unusable files through both modes, each with a new dialog, once with nothing loaded
// and once after a good file.
TEST_F(FlatFieldTest, AFileThatCannotBeReadIsRefusedOnTheSpotWithItsReason)
{
    // A text file named .tif, a TIFF whose data is garbage, and a missing file.
    const QString text = work.filePath("x.tif");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no image, just text\n");
    }
    const QString garbage = work.filePath("broken.tif");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the text contains a zero byte, where a plain C string would
        // end after three characters. The 28 bytes are the four-byte little-endian TIFF mark and
        // 24 characters of text.
        f.write("II*\0garbage that is no image", 28);
    }
    const QString good = work.filePath("good.tif");
    writeTiff(good, 32, 4, 3);
    struct Case {
        const char* what;
        QString path;
        const char* reason; // part of the box's text
    };
    const Case cases[] = {
        {"text named .tif", text, "Not a TIFF"},
        {"garbage after a TIFF header", garbage, "TIFF"},
        {"missing file", work.filePath("missing.tif"), "missing.tif"},
    };
    // The file as if chosen in the file dialog, and the box it brings.
    auto choose = [this](const QString& path) {
        // Sets the path and calls the loader directly, without the file dialog, so the one queued
        // Ok can only be meant for the refusal box.
        modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
        dialog->le_openImagePath->setText(path);
        dialog->showImageAndLinePlot();
        return modals.seen().isEmpty() ? QString() : modals.seen().last();
    };
    // One camera serves all six rounds. It is needed because the send button, checked below, stays
    // disabled for file data when there is no camera.
    openCamera();
    for (int mode : {int(KYR::DSNU), int(KYR::PRNU)}) {
        for (const Case& c : cases) {
            // Names the case and the mode in each failure message, since the same checks run six
            // times.
            SCOPED_TRACE(std::string(c.what) + (mode == KYR::PRNU ? " (PRNU)" : " (DSNU)"));
            make(mode);
            modals.answer(ModalDriver::clickButton(QMessageBox::Yes));
            dialog->pb_loadDiskImage->click();
            const QString box = choose(c.path);
            EXPECT_TRUE(box.startsWith("Load from Disk|The image file cannot be used as the reference image:\n" +
                                       QDir::toNativeSeparators(c.path) + "\n\n"))
                << box.toStdString();
            EXPECT_TRUE(box.contains(c.reason, Qt::CaseInsensitive)) << box.toStdString();
            EXPECT_TRUE(dialog->getReferenceImage().isNull());
            EXPECT_FALSE(dialog->pb_sendData2Camera->isEnabled());
            EXPECT_FALSE(dialog->pb_storeDataOnDisk->isEnabled());
            // After a refusal the path field goes back to the last accepted file. Here there is
            // none, so it ends up empty; further down it returns to the good file.
            EXPECT_EQ(dialog->le_openImagePath->text(), QString());

            // After a good file, a refused one loses nothing: the image, its
            // file and the buttons stay.
            dialog->le_openImagePath->setText(good);
            dialog->showImageAndLinePlot();
            ASSERT_EQ(dialog->getReferenceImage().width(), 32);
            // An ASSERT, because the later checks that the buttons stay enabled say nothing unless
            // they were enabled here.
            ASSERT_TRUE(dialog->pb_sendData2Camera->isEnabled());
            EXPECT_TRUE(choose(c.path).contains(c.reason, Qt::CaseInsensitive));
            EXPECT_EQ(dialog->getReferenceImage().width(), 32);
            EXPECT_EQ(dialog->le_openImagePath->text(), good);
            EXPECT_TRUE(dialog->pb_sendData2Camera->isEnabled());
            EXPECT_TRUE(dialog->pb_storeDataOnDisk->isEnabled());
            // An answer left over would mean an expected box did not come, and it would be given
            // to the wrong box in the next round.
            EXPECT_EQ(modals.pending(), 0);
            // Destroyed before the next round calls make(), so that no two dialogs use the camera
            // together.
            dialog.reset();
        }
    }
}

TEST_F(FlatFieldTest, SmallColourFileBecomesGrey)
{
    // A PNG compresses far below width x height x 3 bytes.
    QImage flat(200, 100, QImage::Format_RGB888);
    flat.fill(QColor(10, 200, 30));
    const QString png = work.filePath("flat.png");
    ASSERT_TRUE(flat.save(png));
    make(KYR::DSNU);
    loadFile(png);
    // The DSNU reference becomes single-channel although the file holds colour. The PRNU preview
    // test, in contrast, ends with an RGB888 image from a three-sample file.
    EXPECT_EQ(dialog->getReferenceImage().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(dialog->getReferenceImage().size(), QSize(200, 100));
}

TEST_F(FlatFieldTest, NoLookUpTableChosenSendsNothing)
{
    openCamera();
    make(KYR::DSNU);
    const QString tiff = work.filePath("dark.tif");
    // The file is 256 columns wide, like the frames the simulated camera delivers.
    writeTiff(tiff, 256, 8, 1);
    loadFile(tiff);
    ASSERT_TRUE(dialog->pb_sendData2Camera->isEnabled());
    // The log's length is taken just before the click. If it is the same afterwards, the refused
    // upload has written nothing to the camera, not even a selector.
    const size_t writes = rig->sim.writeLog().size();
    dialog->pb_sendData2Camera->click();
    EXPECT_EQ(modals.seen().last(), "Lookup table has not been checked.|Please check which LUT you want to update");
    EXPECT_EQ(rig->sim.writeLog().size(), writes);

    // With a table chosen the file's data goes into it.
    dialog->rb_lutOne->setChecked(true);
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    dialog->pb_sendData2Camera->click();
    EXPECT_EQ(modals.seen().last(),
              "DSNUfile upload completed|DSNUfile saving process from device completed successfully.");
    EXPECT_EQ(rig->sim.feature("LUTSelector"), "0"); // DarkSignalNonUniformityLUT1
    EXPECT_EQ(rig->sim.feature("LUTEnable"), "1");
}

// Covers the whole DSNU path with a camera: grab, choose the table, upload, and restore the
// calibration mode on closing.
TEST_F(FlatFieldTest, GrabbedDsnuImageIsUploadedIntoTheChosenTable)
{
    openCamera();
    make(KYR::DSNU);
    EXPECT_TRUE(modals.seen().isEmpty()); // Mono8 is supported
    ASSERT_TRUE(dialog->pb_acquireImage->isEnabled());
    dialog->pb_acquireImage->click();
    EXPECT_EQ(dialog->getImageSource(), 2);
    // The frame arrives after click() has returned, so the test waits for the image. On a timeout
    // the status label is printed, as it carries the dialog's own reason.
    ASSERT_TRUE(waitUntil([&] { return !dialog->getReferenceImage().isNull(); }))
        << dialog->l_infoActivateStatus->text().toStdString();
    EXPECT_EQ(dialog->l_infoActivateStatus->text(), "Status: The DSNU image was generated correctly.");
    EXPECT_EQ(dialog->getReferenceImage().width(), 256);
    EXPECT_TRUE(dialog->pb_sendData2Camera->isEnabled());
    const std::vector<std::string> writes = rig->sim.writeLog();
    // The log proves that the mode was switched on for the snap, and the feature read next proves
    // that it was switched off again. Either check alone would miss one half.
    EXPECT_TRUE(hasLine(writes, "ImageCalibrationMode=1")); // the DSNU entry around the snap
    EXPECT_EQ(rig->sim.feature("ImageCalibrationMode"), "0");

    dialog->rb_lutTwo->setChecked(true);
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    dialog->pb_sendData2Camera->click();
    EXPECT_EQ(modals.seen().last(),
              "DSNUfile upload completed|DSNUfile saving process from device completed successfully.");
    EXPECT_EQ(rig->sim.feature("LUTSelector"), "1"); // DarkSignalNonUniformityLUT2
    EXPECT_EQ(rig->sim.feature("LUTEnable"), "1");

    // Closing puts the calibration mode back to "Off".
    ASSERT_EQ(KYR::kyrSetFeatureEnum(camera->KYR::Camera::nativeHandle(), "ImageCalibrationMode",
                                     "ImageCalibrationModeDSNU", KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    // The mode was set past the dialog through the native handle. The reset on closing therefore
    // does not depend on the dialog having set the mode itself.
    dialog->close();
    EXPECT_EQ(rig->sim.feature("ImageCalibrationMode"), "0");
}

// Makes the simulated camera refuse one step at a time, first the calibration mode before a grab,
// then enabling the table during an upload.
TEST_F(FlatFieldTest, RefusedUploadAndRefusedCalibrationModeAreReported)
{
    openCamera();
    make(KYR::PRNU);
    rig->sim.setSwitch("calibrationModeRefused", 1);
    // The refusal is known before any frame is requested, so the status can be checked at once
    // without waiting.
    dialog->pb_acquireImage->click();
    EXPECT_EQ(dialog->l_infoActivateStatus->text(),
              "Status: Setting ImageCalibrationMode as ImageCalibrationModePRNU failed. Maybe you should stop "
              "streaming and activate DSNU look up table.");
    // Lifted again so that the upload below fails for one reason only.
    rig->sim.setSwitch("calibrationModeRefused", 0);

    const QString tiff = work.filePath("white.tif");
    writeTiff(tiff, 256, 8, 3);
    loadFile(tiff);
    ASSERT_FALSE(dialog->getReferenceImage().isNull());
    rig->sim.setSwitch("lutEnableRefused", 1);
    dialog->rb_lutOne->setChecked(true);
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    dialog->pb_sendData2Camera->click();
    EXPECT_EQ(modals.seen().last(),
              "PRNUfile upload failed|PRNUfile upload process from device failed. Please try again.");
    // The box only says that the upload failed; the detail goes to the log, so both are checked.
    EXPECT_GE(logged("Failed to generate calibration data and upload it into the camera. Error: "), 1);
}

// Follows a grabbed PRNU frame from the camera to the computed preview.
TEST_F(FlatFieldTest, GrabbedPrnuImageGivesAPreviewOfTheFrame)
{
    openCamera();
    make(KYR::PRNU);
    // Connected before the first action, so no finished preview can be missed.
    QSignalSpy previews(dialog.get(), &FlatFieldDialog::previewFinished);
    dialog->pb_acquireImage->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->getReferenceImage().isNull(); }))
        << dialog->l_infoActivateStatus->text().toStdString();
    EXPECT_EQ(dialog->l_infoActivateStatus->text(), "Status: The PRNU image was generated correctly.");
    const QImage reference = dialog->getReferenceImage();
    EXPECT_EQ(reference.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(dialog->le_height->text(), QString::number(reference.height()));
    EXPECT_EQ(dialog->getCalibrationParams().roiLineCount, reference.height()); // the camera's "Height"

    // The changed target value is what requests the preview; no button is involved.
    dialog->sb_targetValue->setValue(180);
    waitForPreview(previews);
    EXPECT_EQ(dialog->getPreviewImage().size(), reference.size());
    EXPECT_EQ(dialog->getPreviewImage().format(), QImage::Format_Grayscale8);
    // After a preview this field shows the highest value reached, not the one requested. It may
    // stay below the target of 180 but must not exceed it.
    EXPECT_GT(dialog->le_targetValue->text().toInt(), 0);
    EXPECT_LE(dialog->le_targetValue->text().toInt(), 180);
}

TEST_F(FlatFieldTest, UnsupportedPixelFormatWarnsOnceAndKeepsFiles)
{
    openCamera();
    // The format is changed before make(), because the dialog checks it while it is being set up.
    ASSERT_EQ(KYR::kyrSetFeatureEnum(camera->KYR::Camera::nativeHandle(), "PixelFormat", "Mono12",
                                     KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    make(KYR::DSNU);
    // Exactly one box: the warning must not be repeated for each button it disables.
    ASSERT_EQ(modals.seen().size(), 1);
    EXPECT_TRUE(modals.seen().first().startsWith("Unsupported pixel format enabled in camera|"));
    // Grabbing and sending are both blocked at first; loading a file below opens the way for
    // sending again, as file data does not depend on the camera's format.
    EXPECT_FALSE(dialog->pb_acquireImage->isEnabled());
    EXPECT_FALSE(dialog->pb_sendData2Camera->isEnabled());
    const QString tiff = work.filePath("dark.tif");
    writeTiff(tiff, 64, 4, 1);
    loadFile(tiff);
    EXPECT_TRUE(dialog->pb_sendData2Camera->isEnabled()); // file data may still go to the camera
}

// Each change of a parameter starts a new preview. One spy counts them through the whole test, so
// the expected totals rise from 1 to 3.
TEST_F(FlatFieldTest, PrnuPreviewFollowsTheTargetValue)
{
    make(KYR::PRNU);
    QSignalSpy previews(dialog.get(), &FlatFieldDialog::previewFinished);
    // Before any image the preview is empty with a maximum of 0.
    dialog->sb_targetValue->setValue(200);
    // A preview without an image still finishes and emits the signal, so waiting for it cannot
    // hang.
    waitForPreview(previews);
    EXPECT_EQ(dialog->le_targetValue->text(), "0");
    EXPECT_TRUE(dialog->getPreviewImage().isNull());
    EXPECT_EQ(dialog->getCalibrationParams().targetValue, 200);

    const QString tiff = work.filePath("white.tif");
    writeTiff(tiff, 120, 100, 3); // the band of the form: 100 lines from line 0
    loadFile(tiff);
    dialog->sb_targetValue->setValue(100);
    waitForPreview(previews, 2);
    EXPECT_EQ(dialog->getPreviewImage().size(), QSize(120, 100));
    // The preview keeps the three channels of the file, whereas a grey reference gives a grey
    // preview.
    EXPECT_EQ(dialog->getPreviewImage().format(), QImage::Format_RGB888);
    const int maxValue = dialog->le_targetValue->text().toInt();
    EXPECT_GT(maxValue, 0);
    EXPECT_LE(maxValue, 100);

    // A file that vanished gives a logged failure and keeps the last preview.
    QFile::remove(tiff);
    // The click only serves to request another preview, which has to read the file again. The
    // signal comes after a failure too, so the wait below ends although no new image was made.
    dialog->chk_calcImprove->click();
    waitForPreview(previews, 3);
    EXPECT_EQ(dialog->getPreviewImage().size(), QSize(120, 100));
    // The box starts checked, so one click switches the suppression off. The parameter changes
    // even though the preview failed.
    EXPECT_FALSE(dialog->getCalibrationParams().outlierSuppression);
}

// Click state 0 waits for the first click, 1 waits for the second, and 2 means that no selection
// is running.
TEST_F(FlatFieldTest, TwoClickSelectionSetsTheBand)
{
    const QString tiff = work.filePath("white.tif");
    writeTiff(tiff, 100, 50, 1);
    make(KYR::PRNU);
    loadFile(tiff);
    FlatFieldDialog& d = *dialog;
    EXPECT_EQ(d.getClickState(), 2);
    d.handleClickAt(5, 30); // no selection running
    EXPECT_EQ(d.getClickState(), 2);

    d.pb_twoClickSelection->click();
    EXPECT_EQ(d.pb_twoClickSelection->text(), "Abort 2-Click-Selection");
    EXPECT_EQ(d.getClickState(), 0);
    d.handleClickAt(0, 0); // no position
    EXPECT_EQ(d.getClickState(), 0);
    d.handleClickAt(3, 30);
    EXPECT_EQ(d.getClickState(), 1);
    d.handleClickAt(9, 12); // above the first: the same band
    EXPECT_EQ(d.le_yStart->text(), "12");
    EXPECT_EQ(d.le_height->text(), "18");
    EXPECT_EQ(d.getClickState(), 2);
    EXPECT_EQ(d.pb_twoClickSelection->text(), "Start 2-Click-Selection");
    EXPECT_EQ(d.getCalibrationParams().roiStartLine, 12);
    EXPECT_EQ(d.getCalibrationParams().roiLineCount, 18);
    EXPECT_EQ(d.getPlotRoi(), QRect(QPoint(0, 12), QPoint(99, 29)));
    // The completed selection has started a preview, which must be over before the next selection
    // changes the parameters.
    ASSERT_TRUE(waitUntil([&] { return !d.isPreviewRunning(); }));

    d.pb_twoClickSelection->click();
    d.handleClickAt(4, 7);
    // Two clicks on the same line are accepted and give a band of height 0, which is why the
    // overlay windows further down have height 0 as well.
    d.handleClickAt(4, 7);
    EXPECT_EQ(d.le_height->text(), "0");
    ASSERT_TRUE(waitUntil([&] { return !d.isPreviewRunning(); }));

    // Both windows get the smaller width, shown in the width field; the
    // plot region ends one column before the right window's end.
    d.pb_options->click();
    d.le_extrapolationLeft->setText("70");
    d.chk_left->click();
    ASSERT_TRUE(waitUntil([&] { return !d.isPreviewRunning(); }));
    // The left window starts at column 70 of 100, so only 100 - 70 = 30 columns are left for it.
    EXPECT_EQ(d.le_extrapolationWidth->text(), "30");
    d.le_extrapolationRight->setText("89");
    d.chk_right->click();
    ASSERT_TRUE(waitUntil([&] { return !d.isPreviewRunning(); }));
    EXPECT_EQ(d.getWindowWidth(), 30);
    EXPECT_EQ(d.le_extrapolationWidth->text(), "30");
    // The left field names the first column of its window: 70 to 99. The right field names the
    // last column: 89 with a width of 30 gives 89 - 30 + 1 = 60 as the start.
    EXPECT_EQ(d.getOverlayWindow(0), QRect(70, 7, 30, 0));
    EXPECT_EQ(d.getOverlayWindow(1), QRect(60, 7, 30, 0));
    EXPECT_EQ(d.getPlotRoi().left(), 70);
    // One column before the right window's end at 89.
    EXPECT_EQ(d.getPlotRoi().right(), 88);
    EXPECT_TRUE(d.getCalibrationParams().extrapolateLeft && d.getCalibrationParams().extrapolateRight);

    // At 50 % zoom the overlay pen is 10 pixels wide.
    d.onZoomTextChanged("50.0%");
    EXPECT_DOUBLE_EQ(d.getZoomFactor(), 0.5);
    EXPECT_EQ(d.getOverlayPenWidth(), 10);
    // A zoom of zero is ignored and the last usable factor stays, so the pen width is never
    // derived from zero.
    d.onZoomTextChanged("0.0%");
    EXPECT_DOUBLE_EQ(d.getZoomFactor(), 0.5);
    EXPECT_EQ(d.getOverlayImage().format(), d.getReferenceImage().format());
}

// Checks the wiring between dialog and panels, with clicks and zoom coming from the panel's own
// widgets instead of direct calls to the dialog.
TEST_F(FlatFieldTest, PanelsShowTheReferenceTheBandAndThePreview)
{
    make(KYR::DSNU);
    // The raw panel exists in DSNU as well, but only PRNU stores it for the clicks and the zoom.
    EXPECT_EQ(dialog->getImageDisplay(), nullptr);
    EXPECT_NE(dialog->panelOf(dialog->gb_imageView), nullptr);
    EXPECT_NE(dialog->panelOf(dialog->gb_linePlot), nullptr);
    EXPECT_EQ(dialog->panelOf(dialog->gb_imageViewCalculated), nullptr);
    dialog.reset();

    const QString tiff = work.filePath("white.tif");
    writeTiff(tiff, 100, 50, 1);
    make(KYR::PRNU);
    FlatFieldDialog& d = *dialog;
    ASSERT_NE(d.getImageDisplay(), nullptr);
    EXPECT_EQ(d.getImageDisplay(), d.panelOf(d.gb_imageView));
    for (QGroupBox* box : {d.gb_imageView, d.gb_linePlot, d.gb_imageViewCalculated, d.gb_linePlotCalculated}) {
        CentralDisplay* panel = d.panelOf(box);
        ASSERT_NE(panel, nullptr) << box->objectName().toStdString();
        EXPECT_TRUE(panel->scrollArea_3->isHidden());
        ASSERT_NE(panel->getViewerWidget(), nullptr);
    }
    for (QPushButton* button : d.panelOf(d.gb_linePlot)->findChildren<QPushButton*>()) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
    }
    ASSERT_NE(dynamic_cast<Plot*>(d.panelOf(d.gb_linePlot)->getViewerWidget()), nullptr);

    loadFile(tiff);
    GLImageView* raw = d.panelOf(d.gb_imageView)->getViewerWidget()->getGLImgView();
    ASSERT_NE(raw, nullptr);
    // The view takes over a new image with a delay, so its reported width is polled until it
    // matches the file's 100 columns.
    EXPECT_TRUE(waitUntil([&] { return raw->getCurrentImageInfo().width == 100; }, 10000));

    // Two clicks in the raw image, read from the panel's pixel read-out.
    QSignalSpy previews(dialog.get(), &FlatFieldDialog::previewFinished);
    d.pb_twoClickSelection->click();
    MousePositionWidget* readOut = d.getImageDisplay()->getMousePositionWidget();
    ASSERT_NE(readOut, nullptr);
    readOut->lineEditXCoord->setText("5");
    readOut->lineEditYCoord->setText("40");
    // A null event will do, because the handler reads the position from the read-out's fields.
    // They must therefore be filled in before the signal is emitted.
    emit readOut->mouseRelease(nullptr);
    readOut->lineEditYCoord->setText("10");
    emit readOut->mouseRelease(nullptr);
    EXPECT_EQ(d.le_yStart->text(), "10");
    EXPECT_EQ(d.le_height->text(), "30");
    auto* plot = dynamic_cast<Plot*>(d.panelOf(d.gb_linePlot)->getViewerWidget());
    auto* appliedPlot = dynamic_cast<Plot*>(d.panelOf(d.gb_linePlotCalculated)->getViewerWidget());
    ASSERT_NE(appliedPlot, nullptr);
    EXPECT_EQ(plot->getROIWindow()->selectionSnapshot(), QRect(QPoint(0, 10), QPoint(99, 39)));
    EXPECT_EQ(appliedPlot->getROIWindow()->selectionSnapshot(), QRect(QPoint(0, 10), QPoint(99, 39)));
    waitForPreview(previews);

    // The preview reaches the applied-reference panel.
    GLImageView* applied = d.panelOf(d.gb_imageViewCalculated)->getViewerWidget()->getGLImgView();
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(d.getPreviewImage().size(), QSize(100, 50));
    // The tab is brought to the front before waiting, since Qt does not paint a widget on a hidden
    // page.
    d.tabWidget->setCurrentWidget(d.tab_2);
    EXPECT_TRUE(waitUntil([&] { return applied->getCurrentImageInfo().width == 100; }, 10000));

    // The panel's zoom read-out sets the overlay pen.
    d.getImageDisplay()->lineEditZoom->setText("50.0%");
    // Reaches the dialog through the textChanged connection made in connectImageDisplay, while the
    // selection test calls the slot directly.
    EXPECT_DOUBLE_EQ(d.getZoomFactor(), 0.5);
    EXPECT_EQ(d.getOverlayPenWidth(), 10);
}
