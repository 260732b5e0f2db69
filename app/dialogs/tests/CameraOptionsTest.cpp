// The camera options page: what it shows of the configuration, what each
// control writes and when, the buffer rows of the data streams, the camera's
// heartbeat timeout and the page closing with its device.
#include "dialogs/cameraoptions.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"

#include "DialogTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <limits>

using namespace DialogTest;

namespace {

// Null when the page has no row for that stream, which a test can use to check that a row is
// absent.
QSpinBox* bufferBox(CameraOptions& page, const QString& stream)
{
    return page.findChild<QSpinBox*>("buffer_count_stream" + stream);
}

class CameraOptionsTest : public ::testing::Test {
protected:
    // Declared before config, so HOME already points at the temporary folder when the
    // configuration is created and still does when it is destroyed.
    Environment env;
    ConfigDataPtr config = std::make_shared<ConfigData>();
};

// The values are stored before the page exists and the spy is made after the last setter, so a
// count of 0 shows that filling the controls does not write back through their change handlers.
TEST_F(CameraOptionsTest, ShowsTheSettingsWithoutWritingAny)
{
    config->setCorruptImages(false);
    config->setIgnoreImageTimeout(true);
    config->setStopsOnError(true);
    config->setXMLCachingEnabled(false);
    // Draw modes as these tests use them: 0 draws no image, 1 all, 2 every Nth, with N in the draw
    // count.
    config->setDrawImagesVal(2);
    config->setDrawCountVal(7);
    config->setImageWaitTimeoutMilliseconds(1234);
    config->setNumImageBuffers("Default data stream", 120);
    QSignalSpy changes(config.get(), &ConfigData::onConfigChange);

    CameraOptions page(nullptr, config);

    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(page.corruptImagesCheckBox->isChecked());
    EXPECT_TRUE(page.ignoreImageTimeoutCheckBox->isChecked());
    EXPECT_TRUE(page.stopsOnErrorCheckBox->isChecked());
    EXPECT_FALSE(page.xmlCachingCB->isChecked());
    EXPECT_TRUE(page.drawEveryRadioButton->isChecked());
    EXPECT_TRUE(page.drawCountEdit->isEnabled());
    EXPECT_EQ(page.drawCountEdit->text(), "7");
    EXPECT_EQ(page.sc_image_timeoutEdit->text(), "1234");
    EXPECT_TRUE(page.cc_heartbeat_rateEdit->text().isEmpty());

    // Without a stream: one row for the default stream; a count above the
    // box's range shows as its maximum and stays stored.
    const QList<QSpinBox*> boxes = page.buffer_config_contentsWidget->findChildren<QSpinBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->objectName(), "buffer_count_streamDefault data stream");
    EXPECT_EQ(page.findChild<QLabel*>("labelDefault data stream")->text(), "Default data stream:");
    EXPECT_EQ(boxes.first()->value(), 99);
    EXPECT_EQ(config->getNumImageBuffers("Default data stream"), 120u);
}

TEST_F(CameraOptionsTest, CheckBoxesAndBufferCountsAreWrittenAtOnce)
{
    CameraOptions page(nullptr, config);
    page.corruptImagesCheckBox->click();
    page.ignoreImageTimeoutCheckBox->click();
    page.stopsOnErrorCheckBox->click();
    page.xmlCachingCB->click();
    EXPECT_EQ(config->isCorruptImages(), page.corruptImagesCheckBox->isChecked());
    EXPECT_EQ(config->isIgnoreImageTimeout(), page.ignoreImageTimeoutCheckBox->isChecked());
    EXPECT_EQ(config->isStopsOnError(), page.stopsOnErrorCheckBox->isChecked());
    EXPECT_EQ(config->isXMLCachingEnabled(), page.xmlCachingCB->isChecked());

    // A stream cannot be given fewer than one buffer.
    QSpinBox* box = bufferBox(page, "Default data stream");
    box->setValue(12);
    EXPECT_EQ(config->getNumImageBuffers("Default data stream"), 12u);
    // The spin box raises 0 to its minimum of 1. Going from 12 to 1 is a change, so it signals and
    // 1 is stored.
    box->setValue(0);
    EXPECT_EQ(box->value(), 1);
    EXPECT_EQ(config->getNumImageBuffers("Default data stream"), 1u);
}

TEST_F(CameraOptionsTest, DrawModeAndCountFollowTheControls)
{
    CameraOptions page(nullptr, config);
    ASSERT_TRUE(page.drawAllRadioButton->isChecked());
    EXPECT_FALSE(page.drawCountEdit->isEnabled());

    // Typing sets N (never 0) and leaves the mode alone.
    struct Case {
        const char* text;
        unsigned count;
    };
    // 25 comes first so that the following 0 has to overwrite it: the count of 1 is then a written
    // value and not a leftover.
    for (const Case& c : {Case{"25", 25}, Case{"0", 1}, Case{"abc", 1}, Case{"", 1}, Case{"-3", 1}}) {
        SCOPED_TRACE(c.text);
        page.drawCountEdit->setText(c.text);
        EXPECT_EQ(config->getDrawCountVal(), c.count);
        EXPECT_EQ(config->getDrawImagesVal(), 1);
    }

    // The edit is given 0 before the mode changes, to show that switching to every Nth still
    // leaves a count of 1.
    page.drawCountEdit->setText("0");
    page.drawEveryRadioButton->click();
    EXPECT_EQ(config->getDrawCountVal(), 1u);
    EXPECT_EQ(config->getDrawImagesVal(), 2);
    EXPECT_TRUE(page.drawCountEdit->isEnabled());

    page.drawNoRadioButton->click();
    EXPECT_EQ(config->getDrawImagesVal(), 0);
    EXPECT_FALSE(page.drawCountEdit->isEnabled());
    page.drawAllRadioButton->click();
    EXPECT_EQ(config->getDrawImagesVal(), 1);
    EXPECT_FALSE(page.drawCountEdit->isEnabled());
}

TEST_F(CameraOptionsTest, AnUnknownDrawModeIsLoggedAndTheFormKeptAsItIs)
{
    // 5 is none of the modes 0 to 2, so no radio button may end up checked.
    config->setDrawImagesVal(5);
    Log::instance().clear();
    CameraOptions page(nullptr, config);
    EXPECT_TRUE(Log::instance().contains("Draw image values looks incorrect!"));
    EXPECT_FALSE(page.drawAllRadioButton->isChecked() || page.drawEveryRadioButton->isChecked() ||
                 page.drawNoRadioButton->isChecked());
}

TEST_F(CameraOptionsTest, SetWithoutDeviceIsRefusedAndWritesNothing)
{
    CameraOptions page(nullptr, config);
    page.sc_image_timeoutEdit->setText("500");
    Log::instance().clear();
    page.setChannelButton->click();
    EXPECT_TRUE(Log::instance().contains("To set the channel, the device cannot be empty!"));
    EXPECT_EQ(config->getImageWaitTimeoutMilliseconds(), 30000u);
}

// A camera whose description has the GigE Vision heartbeat timeout, with two
// data streams.
class CameraOptionsDeviceTest : public CameraOptionsTest {
protected:
    // The order matters: the description file is put beside the producer, and the path variable
    // names their folder before the SDK starts. Discovery must then find exactly the one simulated
    // camera.
    void SetUp() override
    {
        const QString folder = env.folder("gentl");
        const QString xml = qEnvironmentVariable("KYR_TEST_SOURCE_DIR") + "/dialogs/tests/data/heartbeatcam.xml";
        ASSERT_TRUE(QFile::copy(xml, folder + "/heartbeatcam.xml")) << xml.toStdString();
        env.simProducer("gentl", "sim.cti",
                        {Cam{"CamH", "SH", "", 1, "VLS-4K-Mono",
                             ",\"streams\":2,\"description\":\"heartbeatcam.xml\""}});
        env.setProducerPath({folder});
        sdk = std::make_unique<Sdk>();
        auto found = std::make_unique<KYR::kyrDiscoveryInfo>();
        ASSERT_EQ(KYR::kyrDiscoverDevices(found.get(), 400, nullptr, nullptr, false), KYR::KYR_SUCCESS);
        ASSERT_EQ(found->deviceCount, 1u);
        camera = std::make_unique<CameraQt>(found->devices[0], config, nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
        // The qualified name calls the KYR::Camera version. The handle lets the tests reach the
        // camera without going through the page.
        handle = camera->KYR::Camera::nativeHandle();
        ASSERT_NE(handle, 0u);
    }
    // The camera goes before the SDK it was opened through. This also runs after a failed
    // assertion in SetUp, where resetting an empty pointer does nothing.
    void TearDown() override
    {
        camera.reset();
        sdk.reset();
    }
    // Asks the camera itself, not the page. A failed read is recorded as a test failure, and value
    // starts at -1 so that it does not look like a timeout.
    int64_t heartbeat()
    {
        int64_t value = -1;
        EXPECT_EQ(KYR::kyrGetFeatureInt(handle, "GevHeartbeatTimeout", &value, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        return value;
    }

    std::unique_ptr<Sdk> sdk;
    std::unique_ptr<CameraQt> camera;
    KYR::kyrHandle handle = 0;
};

TEST_F(CameraOptionsDeviceTest, OneBufferRowPerStreamUnderItsIdentifier)
{
    const QList<DataStreamQt*> streams = camera->getAllDataStreams();
    ASSERT_EQ(streams.size(), 2);
    CameraOptions page(camera.get(), config);

    for (DataStreamQt* stream : streams) {
        const QString id = QString::fromStdString(stream->identifier());
        SCOPED_TRACE(id.toStdString());
        QSpinBox* box = bufferBox(page, id);
        ASSERT_NE(box, nullptr);
        // Nothing has been stored for this stream yet, so the box shows 5; the 8 set next must
        // land under the stream's own identifier.
        EXPECT_EQ(box->value(), 5);
        box->setValue(8);
        EXPECT_EQ(config->getNumImageBuffers(id), 8u);
    }
    EXPECT_EQ(bufferBox(page, "Default data stream"), nullptr);
}

TEST_F(CameraOptionsDeviceTest, SetWritesTheHeartbeatToTheCameraAndTheWaitTimeout)
{
    // Gives the camera a known value first, so the 3000 shown by the page must have been read from
    // it.
    ASSERT_EQ(KYR::kyrSetFeatureInt(handle, "GevHeartbeatTimeout", 3000, KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    CameraOptions page(camera.get(), config);
    EXPECT_EQ(page.cc_heartbeat_rateEdit->text(), "3000");

    page.cc_heartbeat_rateEdit->setText("10000");
    page.sc_image_timeoutEdit->setText("-1");
    EXPECT_EQ(heartbeat(), 3000); // only "Set" writes them
    page.setChannelButton->click();
    EXPECT_EQ(heartbeat(), 10000);
    // The -1 typed for the wait timeout is accepted and ends as the largest unsigned long.
    EXPECT_EQ(config->getImageWaitTimeoutMilliseconds(), std::numeric_limits<unsigned long>::max());

    // Texts that are no numbers, and empty edits, write nothing; only the
    // texts that are no numbers are reported, each by its field's name.
    QSignalSpy changes(config.get(), &ConfigData::onConfigChange);
    QStringList reported;
    // The next message box's text goes to `reported`, and the box closes.
    const auto reportNextBox = [&reported] {
        // The inner lambda runs later from a timer and writes through a reference, so reported
        // must still be alive then. A modal widget that is no message box adds an empty text,
        // which makes the text checks fail.
        whenModal([&reported](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            reported << (box != nullptr ? box->text() : QString());
            modal->close();
        });
    };
    // The empty text shows no box. "12ab" goes into both fields, so one box names both.
    // "99999999999" goes into the heartbeat only, beside an empty wait timeout, so its box names
    // the heartbeat alone; it is all digits but does not fit into 32 bits.
    for (const char* text : {"", "12ab", "99999999999"}) {
        page.cc_heartbeat_rateEdit->setText(text);
        page.sc_image_timeoutEdit->setText(text == std::string("99999999999") ? "" : text);
        // The answer is set up before the click, because a modal box keeps click() from returning
        // until it is closed. The empty text gets none: its timer would go on waiting and take a
        // later box.
        if (*text != '\0') {
            reportNextBox();
        }
        page.setChannelButton->click();
    }
    EXPECT_EQ(heartbeat(), 10000);
    EXPECT_EQ(changes.count(), 0);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[0].contains("Wait for image timeout [ms]") && reported[0].contains("Heartbeat timeout [ms]"))
        << reported[0].toStdString();
    EXPECT_FALSE(reported[1].contains("Wait for image timeout [ms]")) << reported[1].toStdString();
    EXPECT_TRUE(reported[1].contains("Heartbeat timeout [ms]")) << reported[1].toStdString();

    // A value the camera refuses (beyond its maximum) is reported too, with
    // the camera's answer; the wait timeout beside it is still applied.
    reported.clear();
    // 700000 is a valid number, so it gets as far as the camera, which refuses it and keeps 10000.
    // The message must therefore be the one with the camera's answer, not the one about whole
    // numbers.
    page.cc_heartbeat_rateEdit->setText("700000");
    page.sc_image_timeoutEdit->setText("250");
    reportNextBox();
    page.setChannelButton->click();
    EXPECT_EQ(heartbeat(), 10000);
    EXPECT_EQ(config->getImageWaitTimeoutMilliseconds(), 250u);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("The camera did not take the heartbeat timeout 700000 ms.")) << reported[0].toStdString();
    EXPECT_TRUE(reported[0].contains("Code: [")) << reported[0].toStdString();
    EXPECT_FALSE(reported[0].contains("not a whole number")) << reported[0].toStdString();
}

TEST_F(CameraOptionsDeviceTest, ThePageClosesWithItsDeviceAndOutlivesIt)
{
    CameraOptions page(camera.get(), config);
    page.show();
    camera->close();
    EXPECT_TRUE(page.isVisible()); // queued: the device goes on first
    // Runs the event loop, which delivers the queued close, for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isVisible(); }, 10000));

    // Destroys the camera while the page lives on. The click must then be refused just as on a
    // page made without a device, instead of reaching for the destroyed camera.
    camera.reset();
    Log::instance().clear();
    page.setChannelButton->click();
    EXPECT_TRUE(Log::instance().contains("To set the channel, the device cannot be empty!"));
}

} // namespace
