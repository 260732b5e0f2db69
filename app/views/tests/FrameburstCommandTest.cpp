// The image buffer of a device on the simulated camera: collecting frames
// from a stream, the frame count, browsing, switching off, the controls
// during an acquisition and the panel's life.
#include "views/FrameburstCommand.h"

#include "display/CentralDisplay.h"
#include "views/GLImageView.h"
#include "views/ImageOptions.h"
#include "views/ImageViewScrolled.h"
#include "views/PixelFormats.h"

#include "device/DataStreamQt.h"
#include "device/FrameContainers.h"
#include "device/GrabThread.h"
#include "device/ImageConvert.h"
#include "device/tests/DeviceRig.h"

#include "ViewTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

namespace {

class Frameburst : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewTest::app();
        m_camera = m_rig.openCamera();
        m_stream = m_camera->getDataStream(0);
        ASSERT_NE(m_stream, nullptr);
        m_stream->open();
        ASSERT_TRUE(m_stream->isOpen());
        m_command = std::make_unique<QLV::FrameburstCommand>(m_camera.get());
        m_panel = makePanel();
        m_command->init(m_panel.get());
        m_slider = m_panel->findChild<QSlider*>("s_frameburst");
        m_spin = m_panel->findChild<QSpinBox*>("sb_frameburst");
        ASSERT_NE(m_slider, nullptr);
        ASSERT_NE(m_spin, nullptr);
    }
    void TearDown() override
    {
        m_panel.reset();
        m_command.reset();
        if (m_stream != nullptr) {
            m_stream->close();
        }
        m_camera.reset();
    }

    std::unique_ptr<CentralDisplay> makePanel()
    {
        auto panel = std::make_unique<CentralDisplay>(m_rig.settings, QStringList{m_stream->displayName()},
                                                      m_stream->displayName(), VIEW_TYPE_ALL_CHANNEL, nullptr,
                                                      QString(), "serial");
        panel->resize(1600, 500);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }

    QCheckBox* enableBox(CentralDisplay* panel) const
    {
        return panel->getImageOptions()->findChild<QCheckBox*>("cb_enableFrameburstMode");
    }
    QSpinBox* framesBox(CentralDisplay* panel) const
    {
        return panel->getImageOptions()->findChild<QSpinBox*>("sb_frames");
    }

    // The stream hands over frames 1..n (as the main window's listener
    // does), from another thread.
    void deliver(uint64_t first, uint64_t last)
    {
        std::thread sender([&] {
            for (uint64_t id = first; id <= last; ++id) {
                BaseImageContainerPtr frame =
                    ViewTest::makeFrame(std::vector<uint8_t>(16, static_cast<uint8_t>(id)), 4, 4, 4, 1,
                                        QLV::PixelFormats::Mono8, id);
                emit m_stream->sendImageDataToBuffer(frame.get());
            } // the frame is released right after the hand-over
        });
        sender.join();
        QCoreApplication::processEvents();
    }

    devtest::Rig m_rig;
    std::unique_ptr<CameraQt> m_camera;
    DataStreamQt* m_stream = nullptr;
    std::unique_ptr<QLV::FrameburstCommand> m_command;
    std::unique_ptr<CentralDisplay> m_panel;
    QSlider* m_slider = nullptr;
    QSpinBox* m_spin = nullptr;
};

} // namespace

TEST_F(Frameburst, OffUntilThePanelSwitchesItOn)
{
    const auto* entry = m_command->displayData(m_panel->getId());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->streamName, m_stream->displayName());
    EXPECT_FALSE(entry->enabled);
    EXPECT_FALSE(m_slider->isEnabled());
    EXPECT_FALSE(m_panel->l_frameburst->isEnabled());

    ASSERT_TRUE(m_command->execute());
    deliver(1, 3);
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);

    enableBox(m_panel.get())->setChecked(true);
    EXPECT_TRUE(m_command->displayData(m_panel->getId())->enabled);
    EXPECT_TRUE(m_stream->isSendImageDataToBufferEnabled());
    EXPECT_TRUE(m_slider->isEnabled());
    EXPECT_TRUE(m_spin->isEnabled());
    // Collects nothing until the next grab or snap connects the stream.
    deliver(1, 3);
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);
    m_command->execute();
    deliver(1, 3);
    EXPECT_EQ(m_command->numBufferedFrames(), 3u);
}

TEST_F(Frameburst, KeepsTheLastFramesAndBrowsesThem)
{
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    std::vector<size_t> acquired;
    QObject::connect(m_command.get(), &QLV::FrameburstCommand::imageAcquired,
                     [&acquired](size_t n) { acquired.push_back(n); });
    QSignalSpy shown(m_command.get(), &QLV::FrameburstCommand::newImageData);
    deliver(1, 25);

    // The frames that came from the stream's thread reached the GUI thread
    // together; only as many as the buffer holds were kept on the way.
    ASSERT_FALSE(acquired.empty());
    EXPECT_LE(acquired.size(), 10u);
    EXPECT_EQ(acquired.back(), 10u);
    ASSERT_EQ(m_command->numBufferedFrames(), 10u);
    EXPECT_EQ(m_command->getFrameFromBuffer(0)->frameId, 16u);
    EXPECT_EQ(m_command->getFrameFromBuffer(9)->frameId, 25u);
    EXPECT_EQ(m_command->getFrameFromBuffer(10), nullptr);
    // The newest frame is selected without being shown.
    EXPECT_EQ(m_slider->minimum(), 1);
    EXPECT_EQ(m_slider->maximum(), 10);
    EXPECT_EQ(m_slider->value(), 10);
    EXPECT_EQ(m_spin->maximum(), 10);
    EXPECT_EQ(shown.count(), 0);

    m_slider->setValue(1);
    ASSERT_EQ(shown.count(), 1);
    BaseImageContainerPtr frame = shown.at(0).at(0).value<BaseImageContainerPtr>();
    EXPECT_EQ(frame->number(), 16);
    EXPECT_EQ(m_spin->value(), 1);
    m_spin->setValue(4);
    EXPECT_EQ(m_slider->value(), 4);
    EXPECT_EQ(shown.last().at(0).value<BaseImageContainerPtr>()->number(), 19);

    // The viewer got the frame.
    m_panel->getViewerWidget()->getGLImgView()->grabFramebuffer();
    EXPECT_EQ(m_panel->getViewerWidget()->getGLImgView()->getCurrentImageInfo().width, 4u);

    // A frame handed out stays valid when the buffer lets it go.
    m_command->clearBuffer();
    EXPECT_EQ(frame->data()[0], 16);
    EXPECT_EQ(frame->getNewBufferEventData()->frameId, 16u);

    // Past the end: nothing.
    shown.clear();
    m_command->sendFrameToDataStream(0);
    EXPECT_EQ(shown.count(), 0);
}

// A step shows a buffered frame: the panel shows its id but counts it not,
// nor does it measure a frame rate from the steps.
TEST_F(Frameburst, StepsAfterTheStopCountNothing)
{
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    m_panel->onGrabbingStart();
    deliver(1, 25);
    m_panel->updateFrameCounter(25); // what the main window sets at the stop
    m_panel->onGrabbingStop();
    const double rate = m_panel->frameInfo().fps;
    for (int step = 1; step <= 4; ++step) {
        m_slider->setValue(step);
        m_panel->refreshFrameInfos();
        EXPECT_EQ(m_panel->frameCounter(), 25) << "step " << step;
        EXPECT_EQ(m_panel->lineEditFrameNr->text(), "25") << "step " << step;
        EXPECT_EQ(m_panel->frameInfo().frameId, 15 + step) << "step " << step;
        EXPECT_EQ(m_panel->lineEditFrameID->text(), QString::number(15 + step)) << "step " << step;
        EXPECT_EQ(m_panel->frameInfo().fps, rate) << "step " << step;
    }
    // The steps are not counted into the next measurement either.
    m_panel->measuringWindow().setStart(std::chrono::steady_clock::now() - std::chrono::seconds(2));
    emit qobject_cast<ImageViewScrolled*>(m_panel->getViewerWidget())
        ->newImageInfo({4, 4, 4, 1, QLV::PixelFormats::Mono8}, 26, 260, 1.0);
    EXPECT_NEAR(m_panel->frameInfo().fps, 0.5, 0.01);
}

TEST_F(Frameburst, FrameCountApplies)
{
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    deliver(1, 10);
    framesBox(m_panel.get())->setValue(3);
    EXPECT_EQ(m_command->capacity(), 3u);
    EXPECT_EQ(m_command->numBufferedFrames(), 10u); // until the next frame
    EXPECT_EQ(m_slider->value(), 3);
    deliver(11, 11);
    EXPECT_EQ(m_command->numBufferedFrames(), 3u);
    EXPECT_EQ(m_command->getFrameFromBuffer(0)->frameId, 9u);

    emit m_panel->getImageOptions()->framesValueChanged(11);
    EXPECT_EQ(m_command->capacity(), 3u);
}

TEST_F(Frameburst, SwitchingOffEmptiesTheBuffer)
{
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    deliver(1, 5);
    enableBox(m_panel.get())->setChecked(false);
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);
    EXPECT_FALSE(m_stream->isSendImageDataToBufferEnabled());
    EXPECT_FALSE(m_slider->isEnabled());
    EXPECT_FALSE(m_spin->isEnabled());
    EXPECT_EQ(m_slider->maximum(), 5); // the range stays as it was
    EXPECT_EQ(m_slider->value(), 1);
    deliver(6, 7); // the stream is no longer connected
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);
}

TEST_F(Frameburst, ControlsDuringAnAcquisition)
{
    emit m_camera->acquisitionStarting(false);
    EXPECT_FALSE(m_slider->isEnabled());
    emit m_camera->acquisitionStopping();
    EXPECT_FALSE(m_slider->isEnabled()); // the buffer is off
    enableBox(m_panel.get())->setChecked(true);
    emit m_camera->acquisitionStarting(true);
    EXPECT_FALSE(m_slider->isEnabled());
    EXPECT_FALSE(m_panel->l_frameburst->isEnabled());
    emit m_camera->acquisitionStopping();
    EXPECT_TRUE(m_slider->isEnabled());
    EXPECT_TRUE(m_panel->l_frameburst->isEnabled());
}

TEST_F(Frameburst, FramesWithoutDeliveryRecordAreBufferedFromTheirImage)
{
    ViewTest::LogCapture log;
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    QImage image(4, 2, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    QImageContainer converted(image);
    emit m_stream->sendImageDataToBuffer(&converted);
    ASSERT_EQ(m_command->numBufferedFrames(), 1u);
    const KYR::kyrNewBufferEventData* kept = m_command->getFrameFromBuffer(0);
    EXPECT_EQ(kept->imageInfo.width, 4u);
    EXPECT_EQ(kept->imageInfo.pixelFormat, 0x02180014u);
    ASSERT_EQ(kept->imageDataSize, converted.dataSizeBytes());
    EXPECT_EQ(std::vector<uint8_t>(kept->imageData, kept->imageData + 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_NE(kept->imageData, converted.data()); // a copy of its own
    EXPECT_FALSE(log.has("error", ""));
}

TEST_F(Frameburst, FramesThatCannotBeBufferedAreReportedOncePerAcquisition)
{
    ViewTest::LogCapture log;
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    auto errors = [&log] {
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = text.find("error|"); at != std::string::npos; at = text.find("error|", at + 1)) {
            ++count;
        }
        return count;
    };
    emit m_stream->sendImageDataToBuffer(nullptr);
    EXPECT_TRUE(log.has("error", "The frame can not be buffered: The frame is empty!"));
    std::vector<std::unique_ptr<QImageContainer>> empties;
    for (int i = 0; i < 20; ++i) {
        empties.push_back(std::make_unique<QImageContainer>(QImage()));
    }
    std::thread sender([&] {
        for (auto& empty : empties) {
            emit m_stream->sendImageDataToBuffer(empty.get());
        }
    });
    sender.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);

    m_command->execute(); // the next acquisition reports again
    emit m_stream->sendImageDataToBuffer(empties.front().get());
    EXPECT_TRUE(log.has("error", "The frame holds no image data!"));
    EXPECT_EQ(errors(), 2u);
}

TEST_F(Frameburst, PanelsComeAndGo)
{
    auto second = makePanel();
    m_command->init(second.get());
    m_command->init(second.get()); // again: one set of connections
    enableBox(second.get())->setChecked(true);
    m_command->execute();
    int acquired = 0;
    QObject::connect(m_command.get(), &QLV::FrameburstCommand::imageAcquired, [&acquired](size_t) { ++acquired; });
    deliver(1, 2);
    EXPECT_EQ(acquired, 2);
    EXPECT_EQ(m_command->numBufferedFrames(), 2u);

    const uint64_t id = second->getId();
    second.reset();
    EXPECT_EQ(m_command->displayData(id), nullptr);
    EXPECT_NE(m_command->displayData(m_panel->getId()), nullptr);
    m_command->execute();
    deliver(3, 3);
    EXPECT_EQ(m_command->numBufferedFrames(), 2u);

    m_command->close();
    EXPECT_EQ(m_command->displayData(m_panel->getId()), nullptr);
    EXPECT_FALSE(m_stream->isSendImageDataToBufferEnabled());
}

namespace {


// The simulated camera's frame `id` as RGB8, converted as the stream
// converts: every line is the ramp (id + j), 8 bits or 12 bits wide.
std::vector<uint8_t> expectedRgb(uint32_t format, uint32_t width, uint32_t height, uint64_t id)
{
    const bool wide = (format & 0x00FF0000u) == 0x00100000u;
    const uint32_t bytesPerLine = width * (wide ? 2 : 1);
    std::vector<uint8_t> raw(static_cast<size_t>(bytesPerLine) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t j = 0; j < width; ++j) {
            const uint64_t value = id + j;
            if (wide) {
                raw[y * bytesPerLine + 2 * j] = static_cast<uint8_t>(value & 0xFF);
                raw[y * bytesPerLine + 2 * j + 1] = static_cast<uint8_t>((value >> 8) & 0x0F);
            } else {
                raw[y * bytesPerLine + j] = static_cast<uint8_t>(value);
            }
        }
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    unsigned long size = 0;
    QLV::ImageConvert::convertImgToRGB8(format, false, width, height, raw.data(), bytesPerLine, rgb.data(), size);
    return rgb;
}

struct BayerFormat {
    const char* name;
    uint32_t code;
};

class BayerFrameburst : public Frameburst, public ::testing::WithParamInterface<BayerFormat> {};

// A Bayer stream grabbing at the camera's full rate into the panel, with the
// buffer on, as the main window's listener feeds them: after the stop the
// buffered frames are stepped through and each shows its own frame's
// pixels; the view shows the last frame received; nothing is logged per
// frame.
TEST_P(BayerFrameburst, BuffersConvertedFramesWithTheirOwnPixels)
{
    const BayerFormat format = GetParam();
    ASSERT_EQ(KYR::kyrSetFeatureString(m_camera->KYR::Camera::nativeHandle(), "PixelFormat", format.name,
                                       KYR::KYR_REMOTE_DEVICE_MODULE),
              KYR::KYR_SUCCESS);
    m_stream->close(); // the buffers take the new payload size
    m_stream->open();
    std::atomic<int64_t> lastReceived{-1};
    m_stream->setThreadFactory(devtest::recordingLastFrame(m_stream, lastReceived));
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();

    ViewTest::LogCapture log;
    CentralViewer* viewer = m_panel->getViewerWidget();
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [&](KYR::kyrEventType, KYR::ModuleInterface*, KYR::CallbackUserData*) {
            BaseImageContainerPtr frame = m_stream->getLastImageData();
            if (frame) {
                emit m_stream->sendImageDataToBuffer(frame.get());
                viewer->onNewImageData(frame, false);
            }
        },
        m_stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    m_camera->startAcquisition(KYR::KYR_ACQUISITION_CONTINUOUS);
    // Conversions give way to the grab thread: on a busy machine many frames
    // may come before ten have been converted and buffered.
    ASSERT_TRUE(devtest::waitFor(
        [&] { return m_stream->conversionCounts().received >= 300 && m_command->numBufferedFrames() >= 10; }));
    m_camera->stopAcquisition();
    listener->doUnregister();
    QCoreApplication::processEvents();

    // The view's frame is the last one the stream received.
    EXPECT_EQ(m_panel->frameInfo().frameId, lastReceived.load());

    ASSERT_EQ(m_command->numBufferedFrames(), 10u);
    QSignalSpy shown(m_command.get(), &QLV::FrameburstCommand::newImageData);
    int64_t previous = -1;
    for (int value = 1; value <= 10; ++value) {
        m_slider->setValue(value); // the newest (10) is selected at first: 1 is a change
        BaseImageContainerPtr frame = shown.last().at(0).value<BaseImageContainerPtr>();
        ASSERT_NE(frame, nullptr);
        EXPECT_GT(frame->number(), previous) << "one frame each, oldest first";
        previous = frame->number();
        const KYR::kyrImageInfo info = frame->imageInfo();
        ASSERT_EQ(info.pixelFormat, 0x02180014u);
        const std::vector<uint8_t> expected =
            expectedRgb(format.code, info.width, info.height, static_cast<uint64_t>(frame->number()));
        ASSERT_EQ(frame->dataSizeBytes(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame->data()))
            << format.name << ": buffered frame " << value << " (id " << frame->number()
            << ") does not show its own pixels";
    }
    EXPECT_EQ(previous, lastReceived.load()); // the newest buffered is the last frame

    // Records are few and none is about a frame: no errors, no record twice.
    std::istringstream lines(log.text());
    std::map<std::string, int> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("error|", 0), std::string::npos) << line;
        EXPECT_EQ(++seen[line], 1) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EightFormats, BayerFrameburst,
                         ::testing::Values(BayerFormat{"BayerGR8", 0x01080008}, BayerFormat{"BayerRG8", 0x01080009},
                                           BayerFormat{"BayerGB8", 0x0108000A}, BayerFormat{"BayerBG8", 0x0108000B},
                                           BayerFormat{"BayerGR12", 0x01100010},
                                           BayerFormat{"BayerRG12", 0x01100011},
                                           BayerFormat{"BayerGB12", 0x01100012},
                                           BayerFormat{"BayerBG12", 0x01100013}),
                         [](const ::testing::TestParamInfo<BayerFormat>& info) { return info.param.name; });

} // namespace
