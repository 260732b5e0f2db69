// The recording panels of a device on the recording producer (the simulated
// camera posing as it), and on an ordinary producer.
#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "kyrRecording.h"
#include "tools/recording/CCUConfiguration.h"
#include "tools/recording/RecordingControl.h"
#include "tools/tests/ToolsTestSupport.h"

#include <QDoubleSpinBox>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>

#include <memory>

using toolstest::ModalDriver;
using toolstest::writeBytes;

namespace {

// Global because a Qt message handler is a plain function without state of its own. The test that
// uses it clears it first.
QStringList g_warnings;

// Keeps the warnings and drops other messages, so it should be installed only for the step under
// test.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

// Colour at the middle of the lamp.
QRgb lampColour(const QLabel* label)
{
    // Without a picture the result is 0, black, which matches neither the red nor the green the
    // tests expect.
    const QPixmap p = label->pixmap(Qt::ReturnByValue);
    if (p.isNull())
        return 0;
    const QImage image = p.toImage();
    // The mask removes the alpha byte, so opaque red 0xFFFF0000 compares as 0xFF0000.
    return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

class RecordingPanelsTest : public toolstest::SimDevice {
protected:
    // The panels hold a pointer to the camera, so they go first; then the camera is closed and
    // released, and the simulated device goes last. The camera is missing when a test failed
    // before creating it.
    void TearDown() override
    {
        config.reset();
        if (camera) {
            camera->close();
            camera.reset();
        }
        SimDevice::TearDown();
    }

    // The producer's name has to be set before discover(), which finds the device under it.
    // Passing false keeps the ordinary producer.
    void openCamera(bool recordingProducer)
    {
        if (recordingProducer)
            tlId = "selvane_producer.cti";
        discover();
        // A failed ASSERT leaves only the function it stands in, so a failure inside discover()
        // has to be checked here before its result is used.
        ASSERT_FALSE(HasFatalFailure());
        camera = std::make_unique<CameraQt>(deviceInfo, std::make_shared<ConfigData>(), nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
        // The fixture's handle is set to the camera's own, so that tests can call the SDK on the
        // same device behind the panels' back.
        device = static_cast<KYR::Camera&>(*camera).nativeHandle();
        ASSERT_NE(device, 0u);
    }

    // As the main window builds the dock.
    void makePanels()
    {
        auto* recording = new RecordingControl(camera.get());
        config = std::make_unique<CCUConfiguration>(camera.get());
        QObject::connect(camera.get(), &QLV::IDevice::onGrabStateChange, recording,
                         &RecordingControl::onAcquisitionStateChange);
        QObject::connect(camera.get(), &QLV::IDevice::onGrabStateChange, config.get(),
                         &CCUConfiguration::onAcquisitionStateChange);
        // No state change has been signalled yet, so the panel is told by hand that no acquisition
        // is running.
        recording->onAcquisitionStateChange(false);
        config->recordingTab->layout()->addWidget(recording); // owned by the configuration panel
    }
    // Finds the recording panel as a child of the configuration panel, so makePanels() has to come
    // first.
    RecordingControl* panel() { return config->findChild<RecordingControl*>(); }

    std::unique_ptr<CameraQt> camera;
    std::unique_ptr<CCUConfiguration> config;
    // Lives as long as the test, so that boxes from any step are recorded. seen() keeps growing,
    // and the tests count its entries from the start.
    ModalDriver modals;
};

TEST(CatalogSpace, FiguresAreTakenAtThirtyTwoBitsAndDividedByThousand)
{
    // Used space is total less free: (1500000 - 500000) / 1000 = 1000. More free than total gives
    // a negative figure, (1000 - 3000) / 1000 = -2. In the last case only the low 32 bits count:
    // 5000 remains of the total, and (5000 - 2000) / 1000 = 3.
    EXPECT_EQ(QLV::catalogSpaceUsage(1500000, 500000), QString("1000 / 1500 GiB"));
    EXPECT_EQ(QLV::catalogSpaceUsage(999, 0), QString("0 / 0 GiB"));
    EXPECT_EQ(QLV::catalogSpaceUsage(1000, 3000), QString("-2 / 1 GiB"));
    EXPECT_EQ(QLV::catalogSpaceUsage((7ull << 32) | 5000, 2000), QString("3 / 5 GiB"));
}

TEST_F(RecordingPanelsTest, DeviceWithoutRecordingShowsRedLampAndDashes)
{
    openCamera(false);
    makePanels();
    RecordingControl* p = panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lampColour(p->recordingStatus), 0xFF0000u);
    EXPECT_EQ(p->numRecordsCount->text(), QString("-"));
    EXPECT_EQ(p->spaceUsage->text(), QString("-/-"));
    EXPECT_FALSE(p->startStopRecording->isEnabled());
    // Cleanup depends on the acquisition being stopped, not on the producer, so it is offered here
    // too.
    EXPECT_TRUE(p->cleanRecording->isEnabled());
    EXPECT_FALSE(p->rgbConversionEnabled->isEnabled());
    EXPECT_EQ(config->tabWidget->currentIndex(), 1);
}

TEST_F(RecordingPanelsTest, AcquisitionStateDecidesWhichControlsAreUsable)
{
    openCamera(true);
    makePanels();
    RecordingControl* p = panel();
    // The signal alone drives the panel; no images need to be acquired for this test.
    emit camera->onGrabStateChange(true);
    EXPECT_TRUE(p->startStopRecording->isEnabled());
    EXPECT_TRUE(p->rgbConversionEnabled->isEnabled());
    EXPECT_FALSE(p->cleanRecording->isEnabled());

    p->startStopRecording->click();
    EXPECT_EQ(p->startStopRecording->text(), QString("Stop recording"));
    // The end of the acquisition resets the caption, also while recording.
    emit camera->onGrabStateChange(false);
    EXPECT_EQ(p->startStopRecording->text(), QString("Start recording"));
    EXPECT_FALSE(p->startStopRecording->isEnabled());
    EXPECT_FALSE(p->rgbConversionEnabled->isEnabled());
    EXPECT_TRUE(p->cleanRecording->isEnabled());
    // The panel follows the end of the acquisition silently, without a message box.
    EXPECT_TRUE(modals.seen().isEmpty());
}

TEST_F(RecordingPanelsTest, RecordingStartsStopsAndFillsTheCatalog)
{
    openCamera(true);
    makePanels();
    RecordingControl* p = panel();
    emit camera->onGrabStateChange(true);
    p->startStopRecording->click();
    EXPECT_EQ(p->startStopRecording->text(), QString("Stop recording"));
    p->startStopRecording->click();
    EXPECT_EQ(p->startStopRecording->text(), QString("Start recording"));
    EXPECT_TRUE(modals.seen().isEmpty()) << modals.seen().join('\n').toStdString();

    // The producer offers recordings now: green lamp and the catalog figures.
    EXPECT_EQ(lampColour(p->recordingStatus), 0x00FF00u);
    EXPECT_EQ(p->numRecordsCount->text(), QString("1"));
    KYR::selvaneRecordsInfo info{};
    // The expected text is built from figures read directly from the SDK, so the test doesn't
    // depend on the size of the simulated store.
    ASSERT_EQ(KYR::kyrSelvaneGetRecordsInfo(device, &info), KYR::KYR_SUCCESS);
    EXPECT_EQ(p->spaceUsage->text(), QLV::catalogSpaceUsage(info.totalSpace, info.freeSpace));

    // Cleanup is disabled during acquisition, and click() does nothing on a disabled button, so
    // the acquisition has to end first.
    emit camera->onGrabStateChange(false);
    p->cleanRecording->click(); // an empty catalog offers no recording
    EXPECT_EQ(lampColour(p->recordingStatus), 0xFF0000u);
    EXPECT_EQ(p->numRecordsCount->text(), QString("-"));
    EXPECT_EQ(p->spaceUsage->text(), QString("-/-"));
    EXPECT_TRUE(modals.seen().isEmpty());
}

TEST_F(RecordingPanelsTest, RefusedStartsExplainTheirCause)
{
    openCamera(true);
    makePanels();
    RecordingControl* p = panel();
    emit camera->onGrabStateChange(true);

    KYR::selvaneRecordsInfo info{};
    ASSERT_EQ(KYR::kyrSelvaneOpenRecordings(device, &info), KYR::KYR_SUCCESS); // recording refused with -3
    // The answer is set up before the click, because the message box blocks inside click() until
    // it is closed.
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    p->startStopRecording->click();
    ASSERT_EQ(modals.seen().size(), 1);
    EXPECT_EQ(modals.seen()[0], QString("Recording failed to start|The catalog requires cleanup.\nPlease use the "
                                        "\"Cleaup catalog\" button to start catalog cleanup!"));
    // A refused start leaves the caption as it was, so the next click tries to start again.
    EXPECT_EQ(p->startStopRecording->text(), QString("Start recording"));
}

TEST_F(RecordingPanelsTest, FailedStopKeepsOfferingTheStop)
{
    openCamera(true);
    makePanels();
    RecordingControl* p = panel();
    emit camera->onGrabStateChange(true);
    p->startStopRecording->click();
    ASSERT_EQ(p->startStopRecording->text(), QString("Stop recording"));
    // The panel isn't told of this stop, so its own stop request then fails.
    ASSERT_EQ(KYR::kyrSelvaneStopRecording(device), KYR::KYR_SUCCESS); // stopped behind the panel's back

    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    p->startStopRecording->click();
    ASSERT_EQ(modals.seen().size(), 1);
    EXPECT_TRUE(modals.seen()[0].startsWith("Recording failed to stop|")) << modals.seen()[0].toStdString();
    // The caption changes only after a successful stop, so the user can try again.
    EXPECT_EQ(p->startStopRecording->text(), QString("Stop recording"));
}

TEST_F(RecordingPanelsTest, OrdinaryProducerRefusesRecordingCleanupAndRgb)
{
    openCamera(false);
    makePanels();
    RecordingControl* p = panel();

    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    // Comes before the acquisition signal, which would disable this button. The start and RGB
    // controls need the opposite state, hence the signal after it.
    p->cleanRecording->click();
    ASSERT_EQ(modals.seen().size(), 1);
    EXPECT_EQ(modals.seen()[0], QString("Recording catalog cleanup failed|The catalog cleanup failed with error: -106!"));

    emit camera->onGrabStateChange(true);
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    p->startStopRecording->click();
    ASSERT_EQ(modals.seen().size(), 2);
    EXPECT_EQ(modals.seen()[1],
              QString("Recording failed to start|Recording cannot be started as it is not available currently!"));
    EXPECT_EQ(p->startStopRecording->text(), QString("Start recording"));

    g_warnings.clear();
    // The handler replaces Qt's own for the whole process, so it is in place only around the click
    // and the former one is put back at once.
    const QtMessageHandler old = qInstallMessageHandler(collectWarnings);
    QSignalSpy clicks(p->rgbConversionEnabled, &QCheckBox::clicked);
    QSignalSpy toggles(p->rgbConversionEnabled, &QCheckBox::toggled);
    p->rgbConversionEnabled->click();
    qInstallMessageHandler(old);
    EXPECT_FALSE(p->rgbConversionEnabled->isChecked());
    // One click gives one clicked signal. The panel then takes the tick back itself, and the
    // single toggled signal shows that it does so without triggering its own handler again.
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(toggles.size(), 1); // the tick only; the untick is silent
    EXPECT_EQ(g_warnings, QStringList{"RGB conversion could not be enabled! Error: -106"});
}

TEST_F(RecordingPanelsTest, UploadButtonWaitsForAllEightPaths)
{
    openCamera(true);
    makePanels();
    // The blue PRNU field is last on purpose: it is the one left empty below to show that seven
    // paths are not enough.
    QLineEdit* edits[8] = {config->redDSNUCoeffFile,   config->green1DSNUCoeffFile, config->green2DSNUCoeffFile,
                           config->blueDSNUCoeffFile,  config->redPRNUCoeffFile,    config->green1PRNUCoeffFile,
                           config->green2PRNUCoeffFile, config->bluePRNUCoeffFile};
    for (QLineEdit* e : edits)
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_FALSE(config->setDSNUPRNUBtn->isEnabled());
    for (int i = 0; i < 7; ++i)
        edits[i]->setText(QString("/coefficients/%1.bin").arg(i));
    EXPECT_FALSE(config->setDSNUPRNUBtn->isEnabled());
    edits[7]->setText("  ");
    // The button asks only whether the fields are empty, so two blanks count as a path; the text
    // is not checked here.
    EXPECT_TRUE(config->setDSNUPRNUBtn->isEnabled());

    // A cancelled browse empties its field; both dialogs of a colour share a title.
    modals.answer(ModalDriver::cancel());
    config->bluePRNUCoeffFileBtn->click();
    // The field held two blanks before, so this shows that cancelling clears the old entry, which
    // in turn disables the upload again.
    EXPECT_TRUE(config->bluePRNUCoeffFile->text().isEmpty());
    EXPECT_FALSE(config->setDSNUPRNUBtn->isEnabled());
    modals.answer(ModalDriver::cancel());
    config->redDSNUCoeffFileBtn->click();
    modals.answer(ModalDriver::cancel());
    config->redPRNUCoeffFileBtn->click();
    modals.answer(ModalDriver::cancel());
    config->green2DSNUCoeffFileBtn->click();
    // Each entry ends with '|' because a file dialog has a title but no message text. The list
    // also proves that the four clicks opened one dialog each, in this order.
    EXPECT_EQ(modals.seen(), (QStringList{"Select Blue Channel Coefficient file|",
                                          "Select Red Channel Coefficient file|",
                                          "Select Red Channel Coefficient file|",
                                          "Select Green 2 Channel Coefficient file|"}));

    // A chosen file fills its field.
    writeBytes(workFile("blue.prnu"), "coefficients");
    edits[0]->setText("/coefficients/0.bin");
    modals.answer(ModalDriver::chooseFile(workFile("blue.prnu")));
    config->bluePRNUCoeffFileBtn->click();
    EXPECT_EQ(config->bluePRNUCoeffFile->text(), workFile("blue.prnu"));
}

TEST_F(RecordingPanelsTest, DeviceWithoutCoefficientFeaturesRefusesTheUploadAndShowsAZeroMatrix)
{
    openCamera(false);
    makePanels();
    for (QDoubleSpinBox* box : config->findChildren<QDoubleSpinBox*>()) {
        EXPECT_EQ(box->value(), 0.0) << box->objectName().toStdString();
        EXPECT_EQ(box->decimals(), 6);
        EXPECT_DOUBLE_EQ(box->maximum(), 1.999756);
    }
    // Nine boxes make the 3 by 3 matrix. The count also guards the loop above, which would pass
    // without checking anything if no box were found.
    EXPECT_EQ(config->findChildren<QDoubleSpinBox*>().size(), 9);
    for (QLineEdit* e : config->shadingTab->findChildren<QLineEdit*>())
        e->setText("/x.bin");
    // Stops the test here if the button is still disabled, since the click would then do nothing
    // and no box would appear.
    ASSERT_TRUE(config->setDSNUPRNUBtn->isEnabled());
    modals.answer(ModalDriver::clickButton(QMessageBox::Ok));
    config->setDSNUPRNUBtn->click();
    // Eight paths are refused but only one box appears; the details go to the log.
    EXPECT_EQ(modals.seen(),
              QStringList{"Could not set all file paths|Failed to set all file path to the local transport layer. "
                          "Please refer to the log output for more information."});
}

} // namespace
