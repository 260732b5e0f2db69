// The OpenGL image view on a real OpenGL context (run under an X server):
// rendered pixels per pixel format, frame intake, tiles, read-back, zoom.
#include "views/GLImageView.h"
#include "views/GLShaders.h"
#include "views/PixelFormats.h"

#include "ViewTestSupport.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;

namespace {

// A 16-bit little-endian sample.
void put16(Bytes& b, size_t at, unsigned v)
{
    // Low byte first: 512 (0x200) is stored as 00 02. `at` is a byte offset, so the second sample
    // of a pixel is at 2 and the third at 4, and `b` must already hold at + 2 bytes.
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A frame of width x height pixels that all hold the pixel `pixel`.
BaseImageContainerPtr uniformFrame(KYR::kyrPixelFormat format, uint32_t channels, const Bytes& pixel, uint32_t width,
                                   uint32_t height)
{
    // The rows are tight, and their length comes from the size of `pixel`, not from `channels`: a
    // 6-byte RGB12 pixel at width 4 gives 24 bytes per line. The two have to be kept apart because
    // RGB10p32 packs three channels into four bytes.
    Bytes data;
    for (uint32_t i = 0; i < width * height; ++i) {
        data.insert(data.end(), pixel.begin(), pixel.end());
    }
    return ViewTest::makeFrame(data, width, height, static_cast<uint32_t>(pixel.size()) * width, channels, format);
}

// The limit can only be asked of a current context, so a short-lived one is made on an offscreen
// surface, with the format the view itself requests. Returns 0 if no context can be made; the
// caller must check that before it sizes an image from the result.
int maxTextureSize()
{
    QOpenGLContext context;
    context.setFormat(GLImageView::requestedFormat());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        return 0;
    }
    GLint value = 0;
    context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    context.doneCurrent();
    return value;
}

// Gives each test a fresh 80 x 80 view that is on screen and fits its image to the window. The
// tests work out from this where an image pixel lands: a frame 4 pixels wide is drawn with 20 view
// pixels to each of its own.
class GLView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the view is made, since a QWidget needs the application object to exist.
        ViewTest::app();
        m_view = std::make_unique<GLImageView>(nullptr, QSize(-1, -1));
        m_view->resize(80, 80);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->setFitToWindow(true);
    }

    // Hands a frame to the view and renders it.
    QImage show(const BaseImageContainerPtr& frame)
    {
        // grabFramebuffer() renders at once, so the result shows this frame without the event loop
        // having to run a repaint first.
        m_view->onNewImageData(frame);
        return m_view->grabFramebuffer();
    }

    static QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

    std::unique_ptr<GLImageView> m_view;
};

// Processes events until `done` holds; false after 20 s.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) {
            return false;
        }
        // Queued signals and paint requests of this thread are carried out only here; a plain
        // sleep would wait for them in vain.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Compares channel by channel, with room for the rounding that comes with scaling a sample to 8
// bits: 512 of 1023 is 127.6 and may be read as 127 or 128.
void expectColour(const QColor& got, int r, int g, int b, const std::string& what, int tolerance = 1)
{
    EXPECT_NEAR(got.red(), r, tolerance) << what;
    EXPECT_NEAR(got.green(), g, tolerance) << what;
    EXPECT_NEAR(got.blue(), b, tolerance) << what;
}

} // namespace

TEST_F(GLView, EveryFormatIsDrawnInItsColours)
{
    struct Case {
        const char* name;
        KYR::kyrPixelFormat format;
        uint32_t channels;
        Bytes pixel;
        int r, g, b;
    };
    // The samples start at zero, so a channel that is not written below is expected to be black.
    Bytes mono10(2), mono10high(2), mono12(2), rgb10(6), rgb12(6), rgba10(8), rgba12(8);
    put16(mono10, 0, 512);
    // 2047 does not fit into 10 bits. The view has to show it as full white and not wrap it round
    // to a darker value.
    put16(mono10high, 0, 2047);
    put16(mono12, 0, 4095);
    put16(rgb10, 0, 1023);
    put16(rgb10, 2, 512);
    // Offset 0 is red, 2 green and 4 blue. Red stays 0, green is full, and blue is 2048 * 255 /
    // 4095 = 127.5, hence the expected 0, 255, 128.
    put16(rgb12, 2, 4095);
    put16(rgb12, 4, 2048);
    // Offset 4 is blue and offset 6 is alpha, so the pixel is an opaque pure blue.
    put16(rgba10, 4, 1023);
    put16(rgba10, 6, 1023);
    put16(rgba12, 0, 2048);
    put16(rgba12, 6, 4095);
    // The bytes of RGB10p32 read as one bit string: FF and the top two bits of C0 are red (1023),
    // the next ten bits are green (0), then 1000 000000 is blue (512), and two bits are left over.
    const Case cases[] = {
        {"Mono8", Mono8, 1, {100}, 100, 100, 100},
        {"Mono10", Mono10, 1, mono10, 128, 128, 128},
        {"Mono10 saturated", Mono10, 1, mono10high, 255, 255, 255},
        {"Mono12", Mono12, 1, mono12, 255, 255, 255},
        {"RGB8", RGB8, 3, {200, 100, 50}, 200, 100, 50},
        {"BGR8", BGR8, 3, {200, 100, 50}, 50, 100, 200},
        {"RGBa8", RGBa8, 4, {10, 20, 30, 255}, 10, 20, 30},
        {"BGRa8", BGRa8, 4, {10, 20, 30, 255}, 30, 20, 10},
        // Red 1023, green 0, blue 512, most significant bits first.
        {"RGB10p32", RGB10p32, 3, {0xFF, 0xC0, 0x08, 0x00}, 255, 0, 128},
        {"RGB10", RGB10, 3, rgb10, 255, 128, 0},
        {"RGB12", RGB12, 3, rgb12, 0, 255, 128},
        {"RGBa10", RGBa10, 4, rgba10, 0, 0, 255},
        {"RGBa12", RGBa12, 4, rgba12, 128, 0, 0},
        // No shader of its own: the flat background grey.
        {"Mono16", Mono16, 1, {0xFF, 0xFF}, 191, 191, 191},
    };
    // One view draws all the cases in turn, so each case also checks the change from the format
    // before it.
    for (const Case& c : cases) {
        const QImage image = show(uniformFrame(c.format, c.channels, c.pixel, 4, 4));
        expectColour(at(image, 40, 40), c.r, c.g, c.b, c.name, 2);
        EXPECT_EQ(m_view->getCurrentImageInfo().pixelFormat, c.format) << c.name;
    }
}

// Packed samples do not start on byte borders, so every pixel is given its own value and checked
// alone. An error in the position or order of the bits then shows up at the pixel it hits.
TEST_F(GLView, PackedMonochromeIsUnpackedPerPixel)
{
    // At this size both images below are drawn with 10 x 10 view pixels per image pixel, limited
    // by the height of 20 for 2 rows. The centre of pixel (x, y) is at (10x + 5, 10y + 5).
    m_view->resize(80, 20);
    // Mono12p, 7 x 2 (the second row starts inside a byte group): AB CD EF
    // gives 0xABD and 0xEFC; the rest count up.
    Bytes mono12p = {0xAB, 0xCD, 0xEF};
    // The first byte holds the upper 8 bits of the first sample and the third those of the second.
    // The middle byte has the first sample's low four bits in its low half and the second's in its
    // high half: AB with D, EF with C.
    std::vector<unsigned> expected12 = {0xABD, 0xEFC};
    for (unsigned n = 2; n < 14; n += 2) {
        // For n = 2 the pair is 512 and 640. These values are multiples of 128, so their low four
        // bits are zero and the middle byte is 0; only the leading AB CD EF tests how the two
        // halves of that byte are assigned.
        const unsigned a = 256 * n, b = 256 * n + 128;
        mono12p.push_back(static_cast<uint8_t>(a >> 4));
        mono12p.push_back(static_cast<uint8_t>((a & 0x0F) | ((b & 0x0F) << 4)));
        mono12p.push_back(static_cast<uint8_t>(b >> 4));
        expected12.push_back(a);
        expected12.push_back(b);
    }
    // Seven pixels take 10.5 bytes, but the line length given is 10. The samples run on without a
    // gap, so pixel 7, the first of the second row, is the second half of the group in bytes 9 to
    // 11. A reader that starts each row at a multiple of the line length would get it wrong.
    QImage image = show(ViewTest::makeFrame(mono12p, 7, 2, 10, 1, Mono12p));
    for (int i = 0; i < 14; ++i) {
        const int expected = static_cast<int>(std::lround(expected12[i] * 255.0 / 4095.0));
        expectColour(at(image, (i % 7) * 10 + 5, (i / 7) * 10 + 5), expected, expected, expected,
                     "Mono12p pixel " + std::to_string(i));
    }

    // Mono10p, 6 x 2, least significant bits first.
    std::vector<unsigned> values10;
    // Twelve samples of 10 bits are 120 bits, exactly 15 bytes. They start at zero because the
    // loop only sets bits.
    Bytes mono10p(15, 0);
    for (unsigned n = 0; n < 12; ++n) {
        const unsigned v = (n * 67 + 5) % 1024;
        values10.push_back(v);
        for (unsigned bit = 0; bit < 10; ++bit) {
            if (v & (1u << bit)) {
                // Bit `bit` of sample n is bit n * 10 + bit of the whole string, counted from the
                // low end of each byte. Sample 1 therefore begins at bit 10, which is bit 2 of
                // byte 1.
                mono10p[(n * 10 + bit) / 8] |= static_cast<uint8_t>(1u << ((n * 10 + bit) % 8));
            }
        }
    }
    // A row is 60 bits, or 7.5 bytes, described as 7: the second row begins in the middle of byte
    // 7.
    image = show(ViewTest::makeFrame(mono10p, 6, 2, 7, 1, Mono10p));
    for (int i = 0; i < 12; ++i) {
        const int expected = static_cast<int>(std::lround(values10[i] * 255.0 / 1023.0));
        expectColour(at(image, (i % 6) * 10 + 5, (i / 6) * 10 + 5), expected, expected, expected,
                     "Mono10p pixel " + std::to_string(i));
    }
}

TEST_F(GLView, PaddedRowsAreNotSheared)
{
    // A QImage-like RGB8 image of width 5 with rows of 16 bytes.
    Bytes data(16 * 3, 0xEE);
    // Red tells the column and green the row. If the padding were taken for pixel data, the second
    // row would begin with the filler 0xEE as its red and all later pixels would be shifted.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            data[y * 16 + x * 3] = static_cast<uint8_t>(40 * x);
            data[y * 16 + x * 3 + 1] = static_cast<uint8_t>(80 * y);
            data[y * 16 + x * 3 + 2] = 7;
        }
    }
    // Ten view pixels per image pixel in both directions, so the loop below can sample the
    // centres.
    m_view->resize(50, 30);
    const QImage image = show(ViewTest::makeFrame(data, 5, 3, 16, 3, RGB8));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            expectColour(at(image, x * 10 + 5, y * 10 + 5), 40 * x, 80 * y, 7, "pixel");
        }
    }
    // The view keeps the rows tight.
    EXPECT_EQ(m_view->getCurrentImageInfo().bytesPerLine, 15u);
    // With a null pointer and length 0 the view allocates the buffer itself. It then belongs to
    // the caller, who frees it with delete[].
    unsigned char* raw = nullptr;
    unsigned long length = 0;
    m_view->getCurrentImageRaw(&raw, length, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(length, 45ul);
    // Row 1, pixel 4, green: 15 bytes for the first tight row, 4 * 3 for the pixels before, 1 for
    // the channel. The value is 80 * 1; with the padding kept it would lie one byte further on.
    EXPECT_EQ(raw[15 + 4 * 3 + 1], 80);
    delete[] raw;
}

TEST_F(GLView, BadFramesKeepTheShownImage)
{
    ViewTest::LogCapture log;
    // A good frame comes first, so that there is an image whose survival can be checked.
    show(uniformFrame(Mono8, 1, {100}, 4, 4));
    // Data shorter than the description, and a format without an OpenGL form.
    Bytes shortData(10, 255);
    // The description asks for 4 * 4 = 16 bytes and only 10 are there. The pixels are white, so
    // any part of them that reached the screen would differ from the grey 100.
    QImage image = show(ViewTest::makeFrame(shortData, 4, 4, 4, 1, Mono8));
    expectColour(at(image, 40, 40), 100, 100, 100, "short data");
    EXPECT_TRUE(log.has("error", "do not hold the image it describes"));
    image = show(uniformFrame(0x01080099, 1, {255}, 4, 4));
    expectColour(at(image, 40, 40), 100, 100, 100, "unknown format");
    // Empty frames are not even counted.
    m_view->onNewImageData(BaseImageContainerPtr());
    m_view->onNewImageData(ViewTest::makeFrame({}, 0, 4, 0, 1, Mono8));
    // Neither the null frame nor the one of width 0 may be left waiting to be drawn.
    EXPECT_FALSE(m_view->isSourceImageAvailable());
}

TEST_F(GLView, OnlyTheNewestFrameIsDrawn)
{
    // Two frames arrive with no rendering between them; the second has to take the place of the
    // first.
    m_view->onNewImageData(uniformFrame(Mono8, 1, {10}, 4, 4));
    m_view->onNewImageData(uniformFrame(Mono8, 1, {20}, 4, 4));
    EXPECT_TRUE(m_view->isSourceImageAvailable());
    QImage image = m_view->grabFramebuffer();
    expectColour(at(image, 40, 40), 20, 20, 20, "newest of two");
    // Rendering uses up the waiting frame. The availability flag means a frame still to be drawn,
    // not an image on the screen.
    EXPECT_FALSE(m_view->isSourceImageAvailable());

    // The same rule has to hold with a single buffer, where a newer frame overwrites the one that
    // waits.
    m_view->useOneBuffer(true);
    m_view->onNewImageData(uniformFrame(Mono8, 1, {78}, 4, 4));
    m_view->onNewImageData(uniformFrame(Mono8, 1, {79}, 4, 4));
    image = m_view->grabFramebuffer();
    expectColour(at(image, 40, 40), 79, 79, 79, "single slot");
    // This frame is never rendered: clearing has to drop a frame that is still waiting.
    m_view->onNewImageData(uniformFrame(Mono8, 1, {80}, 4, 4));
    m_view->clearImages();
    EXPECT_FALSE(m_view->isSourceImageAvailable());
}

// A frame the view lets go of (replaced by a newer one, or cleared) goes
// after the view's lock: letting go may give a buffer back to the producer,
// and the GUI thread and the grab threads take that lock meanwhile. Each
// frame here checks, as it goes, that another thread gets the lock.
TEST_F(GLView, FramesAreLetGoOfOutsideTheViewsLock)
{
    std::atomic<int> released{0};
    std::atomic<int> lockFree{0};
    std::vector<std::thread> others; // joined at the end: under the lock, a join would never return
    // Wraps a frame in a second pointer whose deleter owns the real one. The deleter runs when the
    // view drops its last reference, on the thread and at the point where the view does so, which
    // makes it the place to probe the lock.
    auto watched = [&](uint8_t value) {
        BaseImageContainerPtr frame = uniformFrame(Mono8, 1, {value}, 4, 4);
        return BaseImageContainerPtr(frame.get(), [frame, this, &released, &lockFree, &others](KYR::Frame*) mutable {
            frame.reset();
            // Shared with the probing thread, because that thread may still be blocked when the
            // deleter gives up and returns. A flag on the stack would be gone by then.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            others.emplace_back([this, answered] {
                m_view->isSourceImageAvailable();
                *answered = true;
            });
            // The wait is bounded. If the view held its lock here, the probe could not finish
            // until this deleter returned, and waiting without a limit would hang the test instead
            // of failing it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!answered->load() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            lockFree += answered->load() ? 1 : 0;
            ++released;
        });
    };
    // The temporary pointer ends with the statement, so from here on the view alone keeps the
    // frame alive.
    m_view->onNewImageData(watched(10));
    m_view->onNewImageData(watched(20)); // the first goes
    EXPECT_EQ(released.load(), 1);
    m_view->clearImages(); // the second goes
    // Joined only now, when no deleter is running any more; a probe that was blocked by the lock
    // can finish by this point.
    for (std::thread& other : others) {
        other.join();
    }
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(lockFree.load(), 2) << "a frame was let go of under the view's lock";
}

TEST_F(GLView, AFrameThreadPostsOneRepaintRequestAtATimeAndKeepsNoOldFrames)
{
    // QSignalSpy connects directly, so it records what the frame thread emits at once, although
    // the GUI thread has not processed any events.
    QSignalSpy requests(m_view.get(), &GLImageView::requestGUIUpdate);
    QSignalSpy sizes(m_view.get(), &GLImageView::updateImageSize);
    std::atomic<int> alive{0};
    // Frame i is uniform with value i mod 256; `alive` counts the frames
    // not yet let go.
    auto counted = [&alive](int i) {
        // The count goes up when a frame is made and down in the deleter of the pointer given out,
        // so `alive` is the number of frames that somebody still holds.
        BaseImageContainerPtr frame = uniformFrame(Mono8, 1, {static_cast<uint8_t>(i % 256)}, 8, 4);
        ++alive;
        return BaseImageContainerPtr(frame.get(), [frame, &alive](KYR::Frame*) mutable {
            frame.reset();
            --alive;
        });
    };
    auto deliver = [&](int first, int count) {
        // The join makes all deliveries complete before the counts are read. No events are
        // processed meanwhile, which stands for a GUI thread that is too busy to paint.
        std::thread thread([&] {
            for (int i = first; i < first + count; ++i) {
                m_view->onNewImageData(counted(i));
            }
        });
        thread.join();
    };

    deliver(0, 2000);
    EXPECT_EQ(requests.count(), 1); // the GUI thread has not run: one request waits
    // All frames are 8 x 4, so the size is announced for the first one only.
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_TRUE(m_view->isUpdatePending());
    EXPECT_EQ(alive.load(), 1); // only the newest frame is held

    QSignalSpy painted(m_view.get(), &GLImageView::imagePainted);
    const bool done = waitFor([&] { return !m_view->isUpdatePending() && painted.count() > 0; });
    ASSERT_TRUE(done);
    EXPECT_EQ(alive.load(), 0); // drawn and let go
    // 1999 mod 256 is 207. The 8 x 4 image covers 80 x 40 of the view, and the sampled point lies
    // in its upper half.
    expectColour(at(m_view->grabFramebuffer(), 40, 10), 1999 % 256, 1999 % 256, 1999 % 256, "newest frame");

    deliver(2000, 500);
    // The first request was carried out above, so the next batch may post one more, and again no
    // more than one for its 500 frames.
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(alive.load(), 1);
}

TEST(GLViewInAWindow, AFrameThatCameWhileHiddenIsDrawnWhenShownAgain)
{
    ViewTest::app();
    // Inside a window, as in the program: showing the window again only
    // composes the view's last drawing unless the view asks for a paint.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new GLImageView(&window, QSize(-1, -1));
    layout->addWidget(view);
    window.resize(80, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->onNewImageData(uniformFrame(Mono8, 1, {10}, 8, 4));
    // The first frame has to be drawn before the window is hidden; otherwise the checks below
    // could not tell which frame is waiting.
    ASSERT_TRUE(waitFor([&] { return !view->isSourceImageAvailable(); }));

    window.hide();
    view->onNewImageData(uniformFrame(Mono8, 1, {200}, 8, 4));
    // The repaint request is carried out while the view is hidden.
    ASSERT_TRUE(waitFor([&] { return !view->isUpdatePending(); }));
    // Gives a late paint the chance to happen. The frame must still be waiting afterwards, as a
    // hidden view has nothing to draw it on.
    QTest::qWait(20);
    EXPECT_TRUE(view->isSourceImageAvailable());

    // Created after the first drawing, so it counts only paints that follow the window being shown
    // again.
    QSignalSpy painted(view, &GLImageView::imagePainted);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitFor([&] { return !view->isSourceImageAvailable() && painted.count() > 0; }));
    expectColour(view->grabFramebuffer().pixelColor(40, 10), 200, 200, 200, "frame given while hidden");
}

TEST_F(GLView, EveryNthValidFrameIsTaken)
{
    m_view->setNthImageToDraw(4);
    for (int i = 1; i <= 8; ++i) {
        // Each valid frame is preceded by one of height 0. If those were counted too, the fourth
        // call would be valid frame 2 and the check would fail at i = 2 instead of passing at 4
        // and 8.
        m_view->onNewImageData(ViewTest::makeFrame({}, 4, 0, 4, 1, Mono8)); // not counted
        m_view->onNewImageData(uniformFrame(Mono8, 1, {static_cast<uint8_t>(30 + i)}, 4, 4));
        EXPECT_EQ(m_view->isSourceImageAvailable(), i % 4 == 0) << i;
        // Rendering takes the frame away, so that the flag is false again for the frames 5 to 7.
        if (i % 4 == 0) {
            const QImage image = m_view->grabFramebuffer();
            expectColour(at(image, 40, 40), 30 + i, 30 + i, 30 + i, "frame " + std::to_string(i));
        }
    }
    // N = 0 takes every frame.
    m_view->setNthImageToDraw(0);
    m_view->onNewImageData(uniformFrame(Mono8, 1, {77}, 4, 4));
    EXPECT_TRUE(m_view->isSourceImageAvailable());
}

TEST_F(GLView, ChannelCountIsReportedOnChange)
{
    QSignalSpy channels(m_view.get(), &GLImageView::numberOfChannelsChanged);
    show(uniformFrame(Mono8, 1, {1}, 4, 4));
    // Another height with the same channel count must not be reported. The same goes for BGR8
    // after RGB8 below, so five frames give three signals.
    show(uniformFrame(Mono8, 1, {2}, 4, 2));
    show(uniformFrame(RGB8, 3, {1, 2, 3}, 4, 4));
    show(uniformFrame(BGR8, 3, {1, 2, 3}, 4, 4));
    show(uniformFrame(RGBa8, 4, {1, 2, 3, 4}, 4, 4));
    ASSERT_EQ(channels.count(), 3);
    EXPECT_EQ(channels.at(0).at(0).toInt(), 1);
    EXPECT_EQ(channels.at(1).at(0).toInt(), 3);
    EXPECT_EQ(channels.at(2).at(0).toInt(), 4);
}

TEST_F(GLView, CurrentImageAsQImage)
{
    EXPECT_TRUE(m_view->getCurrentImage().isNull()); // nothing shown yet
    EXPECT_FALSE(m_view->hasCurrentImage());

    // RGB8 of width 1001: rows 3003 bytes apart.
    Bytes rgb(1001 * 2 * 3);
    // The pattern repeats every 251 bytes, which does not divide the row length of 3003, so the
    // two rows differ and a wrong row offset is noticed.
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(i % 251);
    }
    show(ViewTest::makeFrame(rgb, 1001, 2, 3003, 3, RGB8));
    EXPECT_TRUE(m_view->hasCurrentImage());
    QImage image = m_view->getCurrentImage();
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    // 3003 is not a multiple of 4, the row alignment QImage uses by default. The line length has
    // to be passed on explicitly, or the second row would be read one byte off.
    EXPECT_EQ(image.bytesPerLine(), 3003);
    EXPECT_EQ(image.constScanLine(1)[1000 * 3 + 2], rgb[3003 + 3002]);

    show(uniformFrame(BGR8, 3, {1, 2, 3}, 4, 4));
    image = m_view->getCurrentImage();
    EXPECT_EQ(image.format(), QImage::Format_BGR888);
    // The bytes 1, 2, 3 are blue, green, red. The QImage keeps their order and its format tells
    // how to read them.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(3, 2, 1));

    Bytes mono10(2);
    put16(mono10, 0, 1000);
    show(uniformFrame(Mono10, 1, mono10, 4, 4));
    image = m_view->getCurrentImage();
    ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
    // The 10-bit value is kept as it is and not stretched to 16 bits: 1000 stays 1000.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(image.constScanLine(3))[3], 1000);

    // 12-bit RGB becomes 16-bit RGB.
    Bytes rgb12(6);
    put16(rgb12, 0, 4095);
    put16(rgb12, 2, 2048);
    show(uniformFrame(RGB12, 3, rgb12, 4, 4));
    image = m_view->getCurrentImage();
    ASSERT_EQ(image.format(), QImage::Format_RGBX64);
    const QRgba64 pixel = image.pixelColor(2, 2).rgba64();
    // Unlike the monochrome case, the samples are moved up by four bits to use the 16-bit range:
    // 4095 becomes 65520 and 2048 becomes 32768.
    EXPECT_EQ(pixel.red(), 4095 << 4);
    EXPECT_EQ(pixel.green(), 2048 << 4);
    EXPECT_EQ(pixel.blue(), 0);

    // These layouts give a null image, so callers have to be ready for one even while an image is
    // shown.
    for (KYR::kyrPixelFormat format : {BGRa8, RGB10p32}) {
        show(uniformFrame(format, 4, {1, 2, 3, 4}, 4, 4));
        EXPECT_TRUE(m_view->getCurrentImage().isNull()) << std::hex << format;
    }
    show(ViewTest::makeFrame(Bytes(10, 1), 4, 2, 5, 1, Mono10p));
    // Shows that the frame was taken in, so the null image below comes from the format and not
    // from a missing frame.
    EXPECT_EQ(m_view->getCurrentImageInfo().pixelFormat, Mono10p);
    EXPECT_TRUE(m_view->getCurrentImage().isNull());
}

TEST_F(GLView, RawReadBack)
{
    const BaseImageContainerPtr frame = uniformFrame(RGBa8, 4, {1, 2, 3, 4}, 4, 3);
    show(frame);
    // A caller buffer that is large enough is filled in place.
    unsigned long length = 100;
    auto* buffer = new unsigned char[100]();
    unsigned char* data = buffer;
    KYR::kyrImageInfo info{};
    m_view->getCurrentImageRaw(&data, length, &info);
    EXPECT_EQ(data, buffer);
    EXPECT_EQ(length, 100ul);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.pixelFormat, RGBa8);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 48), std::vector<uint8_t>(frame->data(), frame->data() + 48));
    delete[] buffer;
    // A small one is replaced by a buffer of exactly the image.
    unsigned char small[4];
    // This buffer is on the stack: the view may replace the pointer but must not free what it
    // pointed to. The new buffer is the caller's to delete.
    data = small;
    length = 4;
    m_view->getCurrentImageRaw(&data, length, nullptr);
    EXPECT_NE(data, small);
    EXPECT_EQ(length, 48ul);
    delete[] data;
}

TEST_F(GLView, TallImagesAreDrawnAsTiles)
{
    const int maxSize = maxTextureSize();
    ASSERT_GT(maxSize, 0);
    ViewTest::LogCapture log;
    // One row more than a single texture can hold is the smallest image that needs two tiles.
    const uint32_t height = static_cast<uint32_t>(maxSize) + 1;
    const uint32_t width = 160;
    // Rows of the upper tile are 50, of the lower one 200.
    Bytes data(width * static_cast<size_t>(height));
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(data.begin() + y * width, data.begin() + (y + 1) * width, y < height / 2 ? 50 : 200);
    }
    // Fitted by height, the 160 columns shrink to a few view pixels, for example 160 * 400 / 16385
    // = 3.9 with a limit of 16384. That is why the band has to be searched for.
    m_view->resize(40, 400);
    const QImage image = show(ViewTest::makeFrame(data, width, height, width, 1, Mono8));
    EXPECT_TRUE(log.has("info", "- multi-texture rendering (the number of textures: 2)"));
    EXPECT_TRUE(log.has("debug", "The requested texture size has exceeded the maximum:" + std::to_string(height) + ">"
                                     + std::to_string(maxSize)));
    // The image is a narrow band at the left: find its column.
    int column = -1;
    for (int x = 0; x < image.width() && column < 0; ++x) {
        // The empty background is a light grey of 191, well above this limit, and the upper half
        // of the image is 50.
        if (image.pixelColor(x, 100).red() < 100) {
            column = x;
        }
    }
    ASSERT_GE(column, 0);
    expectColour(at(image, column, 100), 50, 50, 50, "upper tile");
    expectColour(at(image, column, 300), 200, 200, 200, "lower tile");

    unsigned char* raw = nullptr;
    unsigned long length = 0;
    KYR::kyrImageInfo info{};
    m_view->getCurrentImageRaw(&raw, length, &info);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(length, static_cast<unsigned long>(width) * height); // every row; the last, not drawn, is zero
    EXPECT_EQ(raw[0], 50);
    EXPECT_EQ(raw[static_cast<size_t>(width) * (height - 2)], 200);
    // The height is split into equal tiles: with 16385 rows each gets 8192, which leaves one row
    // that no texture holds. The read-back still has the full size, with that row zeroed.
    EXPECT_EQ(raw[static_cast<size_t>(width) * (height - 1)], 0);
    delete[] raw;
}

TEST(GLImageViewTiles, TileCountAndGeometry)
{
    ViewTest::LogCapture log;
    EXPECT_EQ(GLImageView::computeTileCount(16384, 16384), 1u);
    EXPECT_EQ(GLImageView::computeTileCount(16385, 16384), 2u);
    EXPECT_EQ(GLImageView::computeTileCount(16384 * 16, 16384), 16u);
    // 17 tiles would be needed and 16 is the most. The result falls back to 1 and an error is
    // logged, so a return value of 1 does not by itself mean that the image fits.
    EXPECT_EQ(GLImageView::computeTileCount(16384 * 16 + 1, 16384), 1u);
    EXPECT_TRUE(log.has("error", "The image cannot be rendered! Your hardware configuration is not able to create a "
                                 "requested amount of textures:17>16"));

    // Two tiles of four corners with six floats each make 48, and tile 1 starts at float 24.
    // Within a corner, float 1 is the vertical position and float 5 the texture index.
    const std::vector<float> v = GLImageView::makeVertexData(2);
    ASSERT_EQ(v.size(), 48u);
    // Tile 0 is the upper band, with texture index 1; tile 1 the lower one.
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[5], 1.0f);
    EXPECT_FLOAT_EQ(v[2 * 6 + 1], 1.0f);
    EXPECT_FLOAT_EQ(v[2 * 6 + 4], 1.0f);
    EXPECT_FLOAT_EQ(v[24 + 1], -1.0f);
    EXPECT_FLOAT_EQ(v[24 + 5], 0.0f);
    // Each tile is two triangles that share the diagonal from its corner 0 to its corner 2; the
    // indices of tile 1 are those of tile 0 plus 4.
    EXPECT_EQ(GLImageView::makeIndexData(2), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));

    // Packed data go into the texture as a run of bytes: 6144 bytes * 1000 rows = 6144000, which
    // fits into one line if the limit allows. With the smaller limit below, the width is cut to
    // that limit. Mono8 keeps its width in pixels.
    EXPECT_EQ(GLImageView::getTextureWidthFromImageInfo({4096, 1000, 6144, 1, Mono12p}, 1 << 27), 6144000);
    EXPECT_EQ(GLImageView::getTextureWidthFromImageInfo({4096, 1000, 6144, 1, Mono12p}, 65536), 65536);
    EXPECT_EQ(GLImageView::getTextureHeightFromImageInfo({4096, 1000, 6144, 1, Mono12p}, 65536), 93);
    EXPECT_EQ(GLImageView::getTextureWidthFromImageInfo({100, 7, 100, 1, Mono8}, 65536), 100);

    // Read-out offsets: bytes per pixel of each layout.
    EXPECT_EQ(GLImageView::getPixelMemoryOffset(QPoint(3, 2), {10, 5, 15, 1, Mono12p}), 30 + 4);
    // Two rows of 60 bytes, then three pixels of 6 bytes each.
    EXPECT_EQ(GLImageView::getPixelMemoryOffset(QPoint(3, 2), {10, 5, 60, 3, RGB12}), 120 + 18);
    EXPECT_EQ(GLImageView::getPixelMemoryOffset(QPoint(3, 2), {10, 5, 80, 4, RGBa10}), 160 + 24);
    EXPECT_EQ(GLImageView::getPixelMemoryOffset(QPoint(3, 2), {10, 5, 30, 3, RGB8}), 60 + 9);
    // The last pixel of a large packed image. Its byte offset is 402653182, but counted in bits
    // that is over 3.2 billion, more than a signed 32-bit integer holds, so the calculation needs
    // 64 bits.
    EXPECT_EQ(GLImageView::getPixelMemoryOffset(QPoint(16383, 16383), {16384, 16384, 24576, 1, Mono12p}),
              static_cast<int64_t>(16384) * 16383 * 3 / 2 + 24574);
}

// A card on which one format's shader does not build.
class BrokenMono8View : public GLImageView {
public:
    BrokenMono8View() : GLImageView(nullptr, QSize(-1, -1)) {}
    std::string getGLShaderForPixelFormat(KYR::kyrPixelFormat format) const override
    {
        // Only Mono8 is broken. The fallback draws with the RGBa8 shader, which has to come from
        // the base class intact.
        if (format == Mono8) {
            return "#version 330\nthis is not a shader\n";
        }
        return GLImageView::getGLShaderForPixelFormat(format);
    }
};

TEST(GLImageViewFallback, AShaderThatDoesNotBuildIsLoggedAndTheFrameStillShown)
{
    ViewTest::app();
    ViewTest::LogCapture log;
    BrokenMono8View view;
    view.resize(80, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.onNewImageData(uniformFrame(Mono8, 1, {100}, 4, 4));
    const QImage image = view.grabFramebuffer();
    EXPECT_TRUE(log.has("error", "The shader program for pixel format 0x01080001 could not be built"));
    expectColour(image.pixelColor(40, 40), 100, 100, 100, "converted Mono8");
    // The description is that of the converted image, so after the fallback it no longer names the
    // format the frame arrived in.
    EXPECT_EQ(view.getCurrentImageInfo().pixelFormat, RGBa8);
    // Other formats keep their shaders.
    view.onNewImageData(uniformFrame(BGR8, 3, {1, 2, 3}, 4, 4));
    view.grabFramebuffer();
    EXPECT_EQ(view.getCurrentImageInfo().pixelFormat, BGR8);
}

TEST_F(GLView, WheelZoomKeepsThePointUnderTheCursor)
{
    QSignalSpy zoom(&m_view->m_viewrect, &Viewrect::zoomValueChanged);
    const float before = m_view->m_viewrect.scale();
    // An angle of 120 is one notch of an ordinary mouse wheel.
    QWheelEvent early(QPointF(30, 30), QPointF(30, 30), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    m_view->onMouseWheel(&early);
    EXPECT_FLOAT_EQ(m_view->m_viewrect.scale(), before); // no image yet

    show(uniformFrame(Mono8, 1, {100}, 64, 64));
    EXPECT_TRUE(m_view->isFitToWindow());
    const float fitted = m_view->m_viewrect.scale();
    const QPoint cursor(30, 50);
    // The image pixel under the cursor is noted before the zoom, to be compared with the one found
    // there afterwards.
    const QPoint pixel = m_view->getTransformedPos(cursor);
    QWheelEvent notch(QPointF(cursor.x(), cursor.y()), QPointF(cursor.x(), cursor.y()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    m_view->onMouseWheel(&notch);
    // One notch multiplies the scale by e^0.05, about 1.051. The step is relative, so it feels the
    // same at every zoom level.
    EXPECT_NEAR(m_view->m_viewrect.scale(), fitted * std::exp(0.05), fitted * 1e-4);
    // Zooming by hand ends the fitting; if it stayed on, the next fit would undo the new scale.
    EXPECT_FALSE(m_view->isFitToWindow());
    m_view->grabFramebuffer();
    const QPoint after = m_view->getTransformedPos(cursor);
    // Positions are whole image pixels, so rounding may move the result by one.
    EXPECT_NEAR(after.x(), pixel.x(), 1);
    EXPECT_NEAR(after.y(), pixel.y(), 1);
    EXPECT_EQ(m_view->getTransformedPos(QPoint(0, 0)), QPoint(0, 0));
    EXPECT_FALSE(zoom.isEmpty());
}

TEST_F(GLView, ImageSurvivesANewContext)
{
    show(uniformFrame(RGB8, 3, {10, 200, 30}, 4, 4));
    // Moving the view into another window gives it a new OpenGL context.
    QWidget other;
    other.resize(100, 100);
    // The window becomes the view's parent and deletes it. The fixture has to give up its
    // ownership first, or the view would be deleted twice.
    GLImageView* view = m_view.release();
    view->setParent(&other);
    view->resize(80, 80);
    view->show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // No frame is handed over after the move. The textures belonged to the old context, so the
    // picture can only come from image data the view kept and loads again.
    const QImage image = view->grabFramebuffer();
    expectColour(image.pixelColor(40, 40), 10, 200, 30, "after the move");
}
