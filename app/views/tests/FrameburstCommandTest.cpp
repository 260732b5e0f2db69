// The image buffer of a device on the simulated camera: collecting frames
// from a stream, the frame count, browsing, switching off, the controls
// during an acquisition and the panel's life.
#include "views/FrameburstCommand.h"

#include "display/CentralDisplay.h"
#include "views/GLImageView.h"
#include "views/ImageOptions.h"
#include "views/PixelFormats.h"

#include "device/DataStreamQt.h"
#include "device/FrameContainers.h"
#include "device/tests/DeviceRig.h"

#include "ViewTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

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

    ASSERT_EQ(acquired.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(acquired[i], std::min<size_t>(i + 1, 10));
    }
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

TEST_F(Frameburst, FramesThatCannotBeBufferedAreLogged)
{
    ViewTest::LogCapture log;
    enableBox(m_panel.get())->setChecked(true);
    m_command->execute();
    emit m_stream->sendImageDataToBuffer(nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.has("error", "The frame is empty!"));
    QImageContainer converted(QImage(4, 4, QImage::Format_RGB888));
    emit m_stream->sendImageDataToBuffer(&converted);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.has("error", "The frame can not be buffered"));
    EXPECT_EQ(m_command->numBufferedFrames(), 0u);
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
