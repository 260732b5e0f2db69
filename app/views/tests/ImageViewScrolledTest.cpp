// The scrolled image view: draw modes, single-channel extraction and its
// reports, drawn on a real OpenGL context.
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"
#include "views/PixelFormats.h"

#include "device/ConfigData.h"
#include "device/FrameContainers.h"

#include "ViewTestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the scrolled image view through its slots with small frames and checks both what reaches
// the screen and what is signalled. The fixture shows a real window and keeps a pointer to the
// inner GL view, so a test can grab the framebuffer after handing over a frame. Most frames have
// one colour throughout, and a single pixel then tells which frame or channel was drawn. Draw mode
// and channel selection stay in force between frames, so the order of the steps within a test
// matters.
class Scrolled : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewTest::app();
        // A home of its own: the test cases of this program run side by side
        // and some of them change the settings file.
        ASSERT_TRUE(m_home.isValid());
        // Set before the ConfigData and the viewer are constructed, so that a path derived from
        // HOME by either of them falls in the temporary directory.
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_config = std::make_shared<ConfigData>();
        m_viewer = new ImageViewScrolled(m_config);
        m_viewer->resize(200, 200);
        m_viewer->show();
        // The tests read back rendered pixels, so the window has to be on screen first. A failed
        // assertion here skips the test body, but TearDown still runs; deleting a null m_viewer is
        // harmless.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_viewer));
        m_view = m_viewer->getGLImgView();
        ASSERT_NE(m_view, nullptr);
    }
    // Runs before the members are destroyed, so the viewer goes while the configuration and the
    // temporary home still exist. After a test that closed the window the QPointer is already null
    // and nothing is deleted twice.
    void TearDown() override { delete m_viewer.data(); }

    // The colour at the middle of what the view draws next.
    QColor drawn()
    {
        // Grabbing renders the widget, so no separate repaint is needed. With a uniform frame the
        // centre pixel is unaffected by scaling or interpolation.
        const QImage image = m_view->grabFramebuffer();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Repeats `pixel` for each position without row padding: a 4 x 4 frame of a three-byte pixel
    // has 12 bytes per line and 48 in total. Nothing ties the pixel length to `format` or
    // `channels`; the caller has to keep them consistent. The id becomes the frame number, and
    // makeFrame derives the timestamp from it as id * 10.
    static BaseImageContainerPtr uniform(KYR::kyrPixelFormat format, uint32_t channels, const Bytes& pixel,
                                         uint32_t width = 4, uint32_t height = 4, uint64_t id = 7)
    {
        Bytes data;
        for (uint32_t i = 0; i < width * height; ++i) {
            data.insert(data.end(), pixel.begin(), pixel.end());
        }
        return ViewTest::makeFrame(data, width, height, width * static_cast<uint32_t>(pixel.size()), channels, format,
                                   id);
    }

    QTemporaryDir m_home;
    std::shared_ptr<ConfigData> m_config;
    // A guarded pointer, because the window deletes itself on close and may be gone before
    // TearDown.
    QPointer<ImageViewScrolled> m_viewer;
    // Not owned: it is the scroll area's viewport and becomes invalid together with the viewer.
    GLImageView* m_view = nullptr;
};

} // namespace

TEST_F(Scrolled, FormAndDefaults)
{
    EXPECT_EQ(m_viewer->objectName(), "ImageViewScrolled");
    EXPECT_EQ(m_viewer->windowTitle(), "Form");
    EXPECT_TRUE(m_viewer->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(m_view->isFitToWindow());
    EXPECT_EQ(m_viewer->scrollArea->viewport(), m_view);
    EXPECT_TRUE(m_viewer->getCurrentChannelTypeString().isNull());
    const char* names[] = {"Grey", "Red", "Green", "Blue", "Alpha"};
    // The enumerators 1 to 5 follow the order of the names, so type 1 is names[0], "Grey".
    for (int type = 1; type <= 5; ++type) {
        m_viewer->setSingleChannelType(static_cast<SingleChannelType>(type));
        EXPECT_EQ(m_viewer->getCurrentChannelTypeString(), names[type - 1]);
    }
    // A value past the last channel gives a null string, the same as having no selection.
    m_viewer->setSingleChannelType(static_cast<SingleChannelType>(6));
    EXPECT_TRUE(m_viewer->getCurrentChannelTypeString().isNull());
}

TEST_F(Scrolled, DrawModesFromTheConfiguration)
{
    QSignalSpy info(m_viewer.data(), &ImageViewScrolled::newImageInfo);
    // Every third frame is drawn; every frame is reported.
    m_config->setDrawCountVal(3);
    // Mode 2 draws each n-th frame, with n taken from the draw count. The grey value equals the
    // frame's position, so reading 3 below proves that the third frame was the one drawn.
    m_config->setDrawImagesVal(2);
    for (int i = 1; i <= 3; ++i) {
        m_viewer->onNewImageData(uniform(Mono8, 1, {static_cast<uint8_t>(i)}), false);
        EXPECT_EQ(m_view->isSourceImageAvailable(), i == 3);
    }
    EXPECT_EQ(drawn().red(), 3);
    EXPECT_EQ(info.count(), 3);

    // No drawing at all; the update path draws whatever the mode.
    m_config->setDrawImagesVal(0);
    // In mode 0 the frame is neither drawn nor reported, and the image left from the previous step
    // is dropped as well: the view had a source image and now has none.
    m_viewer->onNewImageData(uniform(Mono8, 1, {50}), false);
    EXPECT_EQ(info.count(), 3);
    EXPECT_FALSE(m_view->isSourceImageAvailable());
    QSignalSpy update(m_viewer.data(), &ImageViewScrolled::updateImageInfo);
    m_viewer->onUpdateImageData(uniform(Mono8, 1, {60}), false);
    EXPECT_EQ(update.count(), 1);
    EXPECT_EQ(drawn().red(), 60);

    m_config->setDrawImagesVal(1);
    // Mode 1 draws the very next frame. The id 42 is expected back as the frame number, and 420 as
    // the timestamp that makeFrame computed from it.
    m_viewer->onNewImageData(uniform(Mono8, 1, {99}, 4, 4, 42), false);
    EXPECT_EQ(drawn().red(), 99);
    ASSERT_EQ(info.count(), 4);
    const auto reported = info.at(3).at(0).value<KYR::kyrImageInfo>();
    EXPECT_EQ(reported.pixelFormat, Mono8);
    EXPECT_EQ(info.at(3).at(1).toInt(), 42);
    EXPECT_EQ(info.at(3).at(2).value<int64_t>(), 420);
}

TEST_F(Scrolled, SingleChannelOfLiveFrames)
{
    QSignalSpy channels(m_viewer.data(), &ImageViewScrolled::numberOfChannelsChanged);
    QSignalSpy info(m_viewer.data(), &ImageViewScrolled::newImageInfo);
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_RED);
    // A one-channel frame is shown as it is.
    m_viewer->onNewImageData(uniform(Mono8, 1, {30}), false);
    m_viewer->onNewImageData(uniform(Mono8, 1, {31}), false);
    EXPECT_EQ(drawn(), QColor(31, 31, 31));
    // Two frames with the same channel count give one signal: it announces a change of the count,
    // not each frame.
    ASSERT_EQ(channels.count(), 1);
    EXPECT_EQ(channels.at(0).at(0).toInt(), 1);

    struct Case {
        KYR::kyrPixelFormat format;
        uint32_t channels;
        SingleChannelType type;
        int grey;
    };
    // The pixel bytes are 1, 2, 3 and, with four channels, 4, so the expected grey names the byte
    // that was picked. Red of BGR8 is the third byte, hence 3. Grey of BGR8 gives 1, the first
    // byte and not a weighted brightness, which would come to about 2.
    const Case cases[] = {
        {BGR8, 3, SINGLE_CHANNEL_RED, 3},    {BGR8, 3, SINGLE_CHANNEL_BLUE, 1}, {BGR8, 3, SINGLE_CHANNEL_GREY, 1},
        {RGB8, 3, SINGLE_CHANNEL_GREEN, 2},  {RGBa8, 4, SINGLE_CHANNEL_ALPHA, 4}, {BGRa8, 4, SINGLE_CHANNEL_RED, 3},
    };
    for (const Case& c : cases) {
        m_viewer->setSingleChannelType(c.type);
        const Bytes pixel = c.channels == 3 ? Bytes{1, 2, 3} : Bytes{1, 2, 3, 4};
        m_viewer->onNewImageData(uniform(c.format, c.channels, pixel, 4, 4, 5), false);
        EXPECT_EQ(drawn(), QColor(c.grey, c.grey, c.grey)) << std::hex << c.format << " " << c.type;
        // Reported as delivered, not as the one channel shown.
        const auto reported = info.last().at(0).value<KYR::kyrImageInfo>();
        EXPECT_EQ(reported.pixelFormat, c.format);
        EXPECT_EQ(reported.channels, c.channels);
        EXPECT_EQ(reported.bytesPerLine, 4 * c.channels);
        EXPECT_EQ(info.last().at(1).toInt(), 5);
    }
    // 1, then 3 (RGB8 and BGR8), then 4.
    ASSERT_EQ(channels.count(), 3);
    EXPECT_EQ(channels.at(1).at(0).toInt(), 3);
    EXPECT_EQ(channels.at(2).at(0).toInt(), 4);
}

TEST_F(Scrolled, ExtractedFramesKeepSamplesAndDeliveryRecord)
{
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_RED);
    // RGB12, 1000 x 2: the red 16-bit words unchanged.
    Bytes data(1000 * 2 * 6);
    for (size_t p = 0; p < 2000; ++p) {
        // Low byte first: pixel 1332 is 0x534 and is stored as 0x34, 0x05. All values stay below
        // 2000 and so fit in 12 bits.
        data[p * 6] = static_cast<uint8_t>(p);
        data[p * 6 + 1] = static_cast<uint8_t>(p >> 8 & 0x0F);
    }
    auto record = std::make_unique<KYR::kyrNewBufferEventData>();
    record->imageData = new uint8_t[data.size()];
    std::memcpy(record->imageData, data.data(), data.size());
    record->imageDataSize = data.size();
    record->eventData = new uint8_t[3]{7, 8, 9};
    record->eventDataSize = 3;
    record->moduleHandle = 77;
    record->frameId = 1234;
    record->timestampMs = 5678;
    // In the order width, height, bytes per line, channels, format; 6000 is 1000 pixels of 6
    // bytes.
    record->imageInfo = {1000, 2, 6000, 3, RGB12};
    // The record moves into the frame here; `record` is empty from now on, so everything has to be
    // filled in before.
    const BaseImageContainerPtr frame = std::make_shared<KYR::OwningRawFrame>(std::move(record));

    const BaseImageContainerPtr red = m_viewer->createSingleChannelFrame(frame, false);
    ASSERT_TRUE(red);
    const KYR::kyrImageInfo info = red->imageInfo();
    EXPECT_EQ(info.width, 1000u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.bytesPerLine, 2000u);
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.pixelFormat, Mono12);
    // Steps of 333 touch both rows: 999 is the last pixel of the first row, 1332 lies in the
    // second.
    for (size_t p = 0; p < 2000; p += 333) {
        EXPECT_EQ(red->data()[p * 2] | red->data()[p * 2 + 1] << 8, static_cast<int>(p & 0xFFF)) << p;
    }
    EXPECT_EQ(red->number(), 1234);
    EXPECT_EQ(red->timestamp(), 5678u);
    // The extracted frame has a delivery record too, carrying the source's module handle and event
    // bytes besides its number and timestamp.
    const KYR::kyrNewBufferEventData* copied = red->getNewBufferEventData();
    EXPECT_EQ(copied->moduleHandle, 77u);
    ASSERT_EQ(copied->eventDataSize, 3u);
    EXPECT_EQ(copied->eventData[2], 9);

    // Still images take the channel's byte by the channel count.
    Bytes still(16 * 2, 0);
    for (int x = 0; x < 5; ++x) {
        still[16 + x * 3 + 2] = static_cast<uint8_t>(x + 1);
    }
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_BLUE);
    const BaseImageContainerPtr blue =
        m_viewer->createSingleChannelFrame(ViewTest::makeFrame(still, 5, 2, 16, 3, RGB8, 9), true);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->imageInfo().bytesPerLine, 5u);
    EXPECT_EQ(blue->imageInfo().pixelFormat, Mono8);
    // Row 1, column 4 of the packed result, read from source byte 16 + 4 * 3 + 2 = 30. Ignoring
    // the padding would read byte 29, which is 0.
    EXPECT_EQ(blue->data()[5 + 4], 5);
    // The source has id 9, but on the still-image path the number is not carried over.
    EXPECT_EQ(blue->number(), 0);
}

TEST_F(Scrolled, FramesThatCannotBeSplitAreLoggedNotDrawn)
{
    // The capture accumulates for the whole test, so a check only means something if no earlier
    // step has logged the same text.
    ViewTest::LogCapture log;
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_GREEN);
    m_viewer->onNewImageData(uniform(0x02180032, 3, {1, 2, 3}), false);
    // The message prints the format code in decimal: 0x02180032 is 35127346.
    EXPECT_TRUE(log.has("error", "unsupported pixel format: 35127346!"));
    EXPECT_TRUE(log.has("error", "The single channel frame is empty."));
    EXPECT_FALSE(m_view->isSourceImageAvailable());
    m_viewer->onNewImageData(uniform(RGB8, 5, {1, 2, 3, 4, 5}), false);
    EXPECT_TRUE(log.has("error", "unsupported number of channels: 5!"));
    // Data shorter than the description.
    m_viewer->onNewImageData(ViewTest::makeFrame(Bytes(20, 1), 4, 4, 12, 3, RGB8), false);
    EXPECT_FALSE(m_view->isSourceImageAvailable());
    m_viewer->onNewImageData(BaseImageContainerPtr(), false);
    EXPECT_TRUE(log.has("error", "The provided image for rendering on image view is empty."));
    m_viewer->onUpdateImageData(BaseImageContainerPtr(), false);
    EXPECT_TRUE(log.has("error", "The image is empty!"));
    EXPECT_FALSE(m_viewer->createSingleChannelFrame(BaseImageContainerPtr(), false));
    EXPECT_TRUE(log.has("error", "Cannot create a single channgel frame from an empty one!"));
}

TEST_F(Scrolled, QImagesAndFramesWithoutDeliveryRecord)
{
    // A grey QImage is shown as it is; a colour one as RGB888.
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(77);
    m_viewer->onNewImageData(grey, true);
    EXPECT_EQ(drawn(), QColor(77, 77, 77));

    // Five RGB888 pixels need 15 bytes and QImage aligns rows to 4, so a converted row is 16 bytes
    // long; the odd width brings row padding into play.
    QImage colour(5, 3, QImage::Format_ARGB32);
    colour.fill(QColor(10, 20, 30));
    m_viewer->onNewImageData(colour, true);
    EXPECT_EQ(drawn(), QColor(10, 20, 30));
    // With a channel selected it is split from its own pixels.
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_GREEN);
    m_viewer->onNewImageData(colour, true);
    EXPECT_EQ(drawn(), QColor(20, 20, 20));

    // A frame over a 32-bit QImage (the display image of an undrawable
    // format) is drawn and split by its memory layout.
    QImage display(4, 4, QImage::Format_RGB32);
    display.fill(QColor(200, 100, 50));
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_RED);
    m_viewer->onNewImageData(std::make_shared<QImageContainer>(display), false);
    EXPECT_EQ(drawn(), QColor(200, 200, 200));
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_NONE);
    m_viewer->onNewImageData(std::make_shared<QImageContainer>(display), false);
    EXPECT_EQ(drawn(), QColor(200, 100, 50));

    // The update path shows one-channel frames as they are.
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_BLUE);
    m_viewer->onUpdateImageData(uniform(Mono8, 1, {66}), false);
    EXPECT_EQ(drawn(), QColor(66, 66, 66));
}

TEST_F(Scrolled, FramesFromAnotherThread)
{
    QSignalSpy info(m_viewer.data(), &ImageViewScrolled::newImageInfo);
    m_viewer->setSingleChannelType(SINGLE_CHANNEL_GREEN);
    // The slot is called directly from a thread other than the GUI thread. Green carries the loop
    // index, so the last frame shows as 49.
    std::thread grabber([this] {
        for (int i = 0; i < 50; ++i) {
            m_viewer->onNewImageData(uniform(RGB8, 3, {1, static_cast<uint8_t>(i), 3}, 64, 64, i), false);
        }
    });
    // The GUI thread blocks here and handles no events, so the slot must not wait for it. Only
    // after the join are the signal counts read and posted events processed.
    grabber.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn(), QColor(49, 49, 49));
    EXPECT_EQ(info.count(), 50);
}

TEST_F(Scrolled, ClosingClearsAndDeletes)
{
    QSignalSpy closed(m_viewer.data(), &ImageViewScrolled::onWindowClose);
    // Set on the GL view itself, so that the single frame below is drawn whatever the
    // configuration says.
    m_view->setNthImageToDraw(1);
    m_viewer->onNewImageData(uniform(Mono8, 1, {5}), false);
    EXPECT_TRUE(m_view->isSourceImageAvailable());
    m_viewer->close();
    EXPECT_EQ(closed.count(), 1);
    // The GL view can still be asked after close(), because WA_DeleteOnClose only schedules the
    // deletion.
    EXPECT_FALSE(m_view->isSourceImageAvailable());
    // No event loop is running here to carry out the deferred deletion, so it is delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_viewer.isNull());
}
