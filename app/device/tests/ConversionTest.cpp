// Pixel conversions, the Bayer conversion processor, the converting thread
// and the frame containers, on frames made in memory.
#include "device/ConvertingThread.h"
#include "device/FrameContainers.h"
#include "device/ImageConvert.h"
#include "device/PixelFormatConversionProcessor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A delivered-buffer record over bytes of our own.
struct TestBuffer {
    TestBuffer(uint32_t format, uint32_t w, uint32_t h, uint32_t bytesPerLine, std::vector<uint8_t> bytes,
               uint64_t frameId = 1)
        : data(std::move(bytes))
    {
        record.imageData = data.data();
        record.imageDataSize = data.size();
        record.frameId = frameId;
        record.timestampMs = 1000 + frameId;
        record.imageInfo = {w, h, bytesPerLine, 1, format};
    }
    ~TestBuffer()
    {
        record.imageData = nullptr; // not owned by the record
        record.imageDataSize = 0;
    }
    std::vector<uint8_t> data;
    KYR::kyrNewBufferEventData record;
};

std::vector<uint16_t> words(const uint8_t* bytes, size_t count)
{
    std::vector<uint16_t> out(count);
    std::memcpy(out.data(), bytes, count * 2);
    return out;
}

TEST(Converters, UnpackingRules)
{
    {
        std::vector<uint8_t> src = {0xFF, 0x03, 0x00, 0x00, 0x00};
        KYR::kyrImageInfo in{4, 1, 5, 1, 0x010A0046};
        KYR::kyrImageInfo out{};
        uint8_t* dst = nullptr;
        QLV::deprecated::convMono10bitPacked_16bit(src.data(), in, &dst, out);
        EXPECT_EQ(words(dst, 4), (std::vector<uint16_t>{0xFFC0, 0, 0, 0}));
        EXPECT_EQ(out.bytesPerLine, 8u);
        EXPECT_EQ(out.pixelFormat, 0x01100007u);
        delete[] dst;
    }
    {
        std::vector<uint8_t> src = {1, 2, 3};
        KYR::kyrImageInfo in{1, 1, 3, 3, 0x02180015};
        KYR::kyrImageInfo out{};
        uint8_t* dst = nullptr;
        QLV::deprecated::convBGR_toRGB8(src.data(), in, &dst, out);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), (std::vector<uint8_t>{3, 2, 1}));
        delete[] dst;
    }
    {
        // 4095 and 0 in this system's packing: FF 0F 00 -> even 0xFFF, odd 0x000.
        std::vector<uint8_t> src = {0xFF, 0x0F, 0x00};
        KYR::kyrImageInfo in{2, 1, 3, 1, 0x010C0047};
        KYR::kyrImageInfo out{};
        uint8_t* dst = nullptr;
        QLV::deprecated::convMono12bitPacked_16bit(src.data(), in, &dst, out);
        EXPECT_EQ(words(dst, 2), (std::vector<uint16_t>{65535, 0}));
        delete[] dst;
    }
    {
        // The last group of the image reads nothing beyond the source.
        std::vector<uint8_t> src = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        KYR::kyrImageInfo in{4, 1, 5, 1, 0x010A0046};
        KYR::kyrImageInfo out{};
        uint8_t* dst = nullptr;
        QLV::deprecated::convMono10bitPmsb_16bit(src.data(), in, &dst, out);
        EXPECT_EQ(words(dst, 4)[0], 0xFFC0);
        EXPECT_EQ(words(dst, 4)[3], static_cast<uint16_t>(0xFF << 6));
        delete[] dst;
    }
}

TEST(Converters, ConvertImgCopiesOrConvertsKnownPairsOnly)
{
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
    KYR::kyrImageInfo in{2, 1, 6, 3, 0x02180014};
    KYR::kyrImageInfo out{};
    uint8_t* dst = nullptr;
    QLV::ImageConvert::convertImg(src.data(), in, &dst, out, 0x02180014);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), src);
    EXPECT_EQ(out.pixelFormat, in.pixelFormat);
    delete[] dst;

    dst = reinterpret_cast<uint8_t*>(0x1);
    QLV::ImageConvert::convertImg(src.data(), in, &dst, out, 0x02300033); // RGB8 -> RGB16: not a pair
    EXPECT_EQ(dst, nullptr);
}

TEST(Converters, QImagesOfFrames)
{
    TestBuffer mono8(0x01080001, 3, 2, 3, {1, 2, 3, 4, 5, 6});
    QImage image = QLV::ImageConvert::convertToQImage(std::make_shared<KYR::RawFrame>(&mono8.record));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.constScanLine(1)[2], 6);

    TestBuffer mono10(0x01100003, 2, 1, 4, {0, 0, 0, 0});
    EXPECT_TRUE(QLV::ImageConvert::convertToQImage(std::make_shared<KYR::RawFrame>(&mono10.record)).isNull());

    // A frame whose bytes are fewer than it describes gives no image.
    TestBuffer shortMono8(0x01080001, 4, 4, 4, {1, 2, 3});
    EXPECT_TRUE(QLV::ImageConvert::convertToQImage(std::make_shared<KYR::RawFrame>(&shortMono8.record)).isNull());

    // RGB12: 16-bit words taken as they are.
    TestBuffer rgb12(0x0230001A, 1, 1, 6, {0xFF, 0x0F, 0x00, 0x08, 0x10, 0x00});
    QImage wide = QLV::ImageConvert::convertToQImage(std::make_shared<KYR::RawFrame>(&rgb12.record));
    ASSERT_EQ(wide.format(), QImage::Format_RGBA64);
    uint64_t pixel = 0;
    std::memcpy(&pixel, wide.constScanLine(0), 8);
    EXPECT_EQ(pixel, 0xFFFF001008000FFFull);
}

TEST(Converters, DisplayImageReusedWhileTheSizeStays)
{
    TestBuffer a(0x01080009, 2, 2, 2, {10, 20, 30, 40});
    TestBuffer b(0x01080009, 2, 2, 2, {10, 20, 30, 40});
    QImage image;
    QLV::ImageConvert::convertToQImage(image, KYR::RawFrame(&a.record));
    ASSERT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 25, 40));
    const uchar* bits = image.constBits();
    QLV::ImageConvert::convertToQImage(image, KYR::RawFrame(&b.record));
    EXPECT_EQ(image.constBits(), bits);

    TestBuffer unknown(0x12345678, 2, 2, 2, {0, 0, 0, 0});
    EXPECT_THROW(QLV::ImageConvert::convertToQImage(image, KYR::RawFrame(&unknown.record)), std::runtime_error);
}

// ---------------------------------------------------------------- processor

using QLV::ImageProcessing::PixelFormatConversionProcessor;

// Collects the processor's notifications.
struct Notifications {
    explicit Notifications(PixelFormatConversionProcessor& processor)
    {
        QObject::connect(&processor, &PixelFormatConversionProcessor::onProcessItemFinished,
                         [this](KYR::Frame* frame) { frames.push_back(frame); });
    }
    int nulls() const { return static_cast<int>(std::count(frames.begin(), frames.end(), nullptr)); }
    std::vector<KYR::Frame*> frames;
};

std::unique_ptr<TestBuffer> bayer(uint32_t w, uint32_t h, uint64_t id)
{
    return std::make_unique<TestBuffer>(0x01080009, w, h, w, std::vector<uint8_t>(w * h, 50), id);
}

TEST(Processor, SlotsRotateAndEveryConsumerGetsTheNewestResult)
{
    PixelFormatConversionProcessor processor;
    ASSERT_TRUE(processor.initPool(3, 4 * 2));
    Notifications seen(processor);
    EXPECT_EQ(processor.getOutputFrame(), nullptr); // nothing converted yet

    std::vector<std::unique_ptr<TestBuffer>> buffers;
    for (uint64_t id = 1; id <= 4; ++id) {
        buffers.push_back(bayer(4, 2, id));
        KYR::RawFrame frame(&buffers.back()->record);
        processor.processItemSync(&frame);
        EXPECT_EQ(processor.currentIndex(), static_cast<int>((id - 1) % 3));
    }
    EXPECT_EQ(seen.nulls(), 0);
    ASSERT_EQ(seen.frames.size(), 4u);
    const KYR::kyrImageInfo info = seen.frames.back()->imageInfo();
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.bytesPerLine, 12u);
    EXPECT_EQ(info.channels, 3u);
    EXPECT_EQ(info.pixelFormat, 0x02180014u);
    EXPECT_EQ(seen.frames.back()->dataSizeBytes(), 24u);
    EXPECT_EQ(seen.frames.back()->data()[0], 50);

    // Every consumer asking for the newest result gets it, in one proxy
    // that holds the slot once.
    auto proxy = processor.getOutputFrame();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->number(), 4);
    EXPECT_EQ(processor.getOutputFrame(), proxy);
    EXPECT_EQ(processor.slotState(0), 2u);
    EXPECT_THROW(proxy->copy(), std::runtime_error);

    // Let go, the slot is free for the rotation again, and until it is
    // written the same result is handed out anew.
    proxy.reset();
    EXPECT_EQ(processor.slotState(0), 1u);
    proxy = processor.getOutputFrame();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->number(), 4);
    EXPECT_EQ(processor.slotState(0), 2u);
    std::shared_ptr<KYR::Frame> older = proxy;
    proxy.reset();
    EXPECT_EQ(processor.slotState(0), 2u); // still held by `older`
    older.reset();
    EXPECT_EQ(processor.slotState(0), 1u);
}

TEST(Processor, HandedOutSlotsAreSkippedAndKeepTheirPixels)
{
    PixelFormatConversionProcessor processor;
    ASSERT_TRUE(processor.initPool(3, 8));
    Notifications seen(processor);
    std::vector<std::unique_ptr<TestBuffer>> buffers;
    std::vector<std::unique_ptr<KYR::RawFrame>> inputs;
    // Frame n is a uniform mosaic of value 10 n, so its RGB pixels are 10 n.
    auto convert = [&](uint64_t id) {
        buffers.push_back(std::make_unique<TestBuffer>(0x01080009, 4, 2, 4, std::vector<uint8_t>(8, 10 * id), id));
        inputs.push_back(std::make_unique<KYR::RawFrame>(&buffers.back()->record));
        processor.processItemSync(inputs.back().get());
        return processor.currentIndex();
    };
    auto pixels = [](const std::shared_ptr<KYR::Frame>& frame) {
        return std::vector<uint8_t>(frame->data(), frame->data() + frame->dataSizeBytes());
    };

    EXPECT_EQ(convert(1), 0);
    std::shared_ptr<KYR::Frame> first = processor.getOutputFrame(); // slot 0 out
    EXPECT_EQ(convert(2), 1);
    EXPECT_EQ(convert(3), 2);
    std::shared_ptr<KYR::Frame> third = processor.getOutputFrame(); // slot 2 out
    EXPECT_EQ(convert(4), 1);                                       // slot 0 is skipped
    EXPECT_EQ(convert(5), 1);                                       // slots 2 and 0 are skipped
    std::shared_ptr<KYR::Frame> fifth = processor.getOutputFrame(); // every slot out
    EXPECT_EQ(seen.nulls(), 0);

    // With every slot out the next frame is not converted; it is announced
    // once as the last input, so that its buffer goes back.
    EXPECT_EQ(convert(6), 1);
    EXPECT_EQ(seen.nulls(), 1);
    EXPECT_EQ(seen.frames.back(), nullptr);
    EXPECT_EQ(processor.lastInputFrame(), inputs.back().get());
    EXPECT_EQ(processor.getOutputFrame(), fifth); // still the newest result
    for (size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(processor.slotState(slot), 2u);
    }

    // What the consumers hold is still theirs, pixels and all.
    ASSERT_FALSE(first->isNull());
    EXPECT_EQ(first->number(), 1);
    EXPECT_EQ(pixels(first), std::vector<uint8_t>(24, 10));
    EXPECT_EQ(third->number(), 3);
    EXPECT_EQ(pixels(third), std::vector<uint8_t>(24, 30));
    EXPECT_EQ(fifth->number(), 5);
    EXPECT_EQ(pixels(fifth), std::vector<uint8_t>(24, 50));

    // A slot let go is taken again in turn.
    first.reset();
    EXPECT_EQ(processor.slotState(0), 1u);
    EXPECT_EQ(convert(7), 0);
    EXPECT_EQ(seen.frames.back()->data()[0], 70);
    EXPECT_EQ(seen.nulls(), 1);
    EXPECT_EQ(pixels(third), std::vector<uint8_t>(24, 30));
}

TEST(Processor, ConversionThatThrowsLeavesNoResultInItsSlot)
{
    PixelFormatConversionProcessor processor;
    ASSERT_TRUE(processor.initPool(2, 8));
    Notifications seen(processor);
    auto good = bayer(4, 2, 1);
    KYR::RawFrame goodFrame(&good->record);
    processor.processItemSync(&goodFrame);
    ASSERT_EQ(processor.currentIndex(), 0);

    // Lines shorter than the image is wide: the kit refuses the conversion.
    TestBuffer bad(0x01080009, 4, 2, 2, std::vector<uint8_t>(8, 9), 2);
    KYR::RawFrame badFrame(&bad.record);
    EXPECT_THROW(processor.processItemSync(&badFrame), std::runtime_error);
    EXPECT_EQ(seen.frames.size(), 1u);                  // nothing announced
    EXPECT_EQ(processor.slotState(1), 0u);              // the slot is free again
    EXPECT_EQ(processor.currentIndex(), 0);             // the index stepped back
    EXPECT_EQ(processor.lastInputFrame(), &goodFrame);  // the caller gives the refused buffer back
    std::shared_ptr<KYR::Frame> shown = processor.getOutputFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->number(), 1); // the last good conversion, never the half-written slot

    auto next = bayer(4, 2, 3);
    KYR::RawFrame nextFrame(&next->record);
    processor.processItemSync(&nextFrame);
    EXPECT_EQ(processor.currentIndex(), 1); // the same slot is taken again
    ASSERT_NE(seen.frames.back(), nullptr);
    EXPECT_EQ(seen.frames.back()->number(), 3);
}

TEST(Processor, RefusesWhatItCannotConvert)
{
    PixelFormatConversionProcessor processor;
    EXPECT_FALSE(processor.initPool(0, 8));
    ASSERT_TRUE(processor.initPool(2, 8));
    Notifications seen(processor);

    // Larger than a quarter of a slot: refused, the index steps back.
    auto big = bayer(4, 4, 1);
    KYR::RawFrame bigFrame(&big->record);
    processor.processItemSync(&bigFrame);
    EXPECT_EQ(seen.frames.back(), nullptr);
    EXPECT_EQ(processor.currentIndex(), -1);
    EXPECT_EQ(processor.lastInputFrame(), &bigFrame); // its buffer can go back

    // Not a Bayer format, or no image: no result either.
    TestBuffer mono(0x01080001, 4, 2, 4, std::vector<uint8_t>(8, 1), 2);
    KYR::RawFrame monoFrame(&mono.record);
    processor.processItemSync(&monoFrame);
    EXPECT_EQ(seen.frames.back(), nullptr);
    TestBuffer empty(0x01080009, 4, 2, 4, {}, 3);
    empty.record.imageData = nullptr;
    KYR::RawFrame emptyFrame(&empty.record);
    processor.processItemSync(&emptyFrame);
    EXPECT_EQ(seen.frames.back(), nullptr);
    EXPECT_EQ(processor.getOutputFrame(), nullptr);

    // The next good frame takes slot 0.
    auto good = bayer(4, 2, 4);
    KYR::RawFrame goodFrame(&good->record);
    processor.processItemSync(&goodFrame);
    ASSERT_NE(seen.frames.back(), nullptr);
    EXPECT_EQ(processor.currentIndex(), 0);
}

TEST(Processor, ProxyOutlivesItsProcessor)
{
    std::shared_ptr<KYR::Frame> proxy;
    {
        PixelFormatConversionProcessor processor;
        ASSERT_TRUE(processor.initPool(1, 8));
        auto buffer = bayer(4, 2, 1);
        KYR::RawFrame frame(&buffer->record);
        processor.processItemSync(&frame);
        proxy = processor.getOutputFrame();
        ASSERT_NE(proxy, nullptr);
    }
    EXPECT_TRUE(proxy->isNull());
    EXPECT_EQ(proxy->getNewBufferEventData()->frameId, 0u);
    proxy.reset(); // calls nothing
}

TEST(Processor, ResponsibleFormats)
{
    EXPECT_TRUE(PixelFormatConversionProcessor::isResponsibleFormat(0x01080009));
    EXPECT_TRUE(PixelFormatConversionProcessor::isResponsibleFormat(0x01100013));
    EXPECT_FALSE(PixelFormatConversionProcessor::isResponsibleFormat(0x01080001));
    EXPECT_FALSE(PixelFormatConversionProcessor::isResponsibleFormat(0x0110000D));
}

// ---------------------------------------------------------------- containers

// A stream stand-in that counts hand-backs.
class CountingStream : public KYR::DataStream {
public:
    CountingStream() : KYR::DataStream(KYR::kyrDataStreamInfo{}, 0) {}
    void scheduleFrame(KYR::Frame*) override { ++scheduled; }
    uint32_t getNumBuffers() const override { return 1; }
    uint64_t getBufferSizeBytes() const override { return 0; }
    void onStartAcquisition() override {}
    void onStopAcquisition() override {}
    int scheduled = 0;
};

// What a converting thread did with the frames offered to it: frames over
// buffers of their own, one byte each holding the frame's number.
class ConversionRecorder {
public:
    explicit ConversionRecorder(int frames)
    {
        for (int i = 1; i <= frames; ++i) {
            m_buffers.push_back(std::make_unique<TestBuffer>(0x01080009, 1, 1, 1, std::vector<uint8_t>{uint8_t(i)},
                                                             static_cast<uint64_t>(i)));
        }
    }
    KYR::Frame* frame(int number) { return new KYR::RawFrame(&m_buffers[number - 1]->record); }

    struct Conversion {
        int64_t number;
        bool copy;           // not the raw frame's bytes
        uint8_t firstByte;
        bool releasedBefore; // the raw frame's buffer had gone back
    };

    QLV::ConvertingThread::Handlers handlers()
    {
        QLV::ConvertingThread::Handlers h;
        h.release = [this](KYR::Frame* frame) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released.push_back(frame->number());
            delete frame;
        };
        h.convert = [this](KYR::Frame* frame) {
            std::unique_lock<std::mutex> lock(m_mutex);
            const int64_t number = frame->number();
            m_conversions.push_back({number, frame->data() != m_buffers[number - 1]->data.data(), frame->data()[0],
                                     std::count(m_released.begin(), m_released.end(), number) == 1});
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
        };
        h.announce = [this](uint64_t frames) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_announced += frames;
            m_changed.notify_all();
        };
        h.replaced = [this](uint64_t frames) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replaced += frames;
        };
        return h;
    }
    // Conversions wait until let go of.
    void hold(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = on;
        m_changed.notify_all();
    }
    bool waitForConversions(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_conversions.size() >= count; });
    }
    bool waitForAnnounced(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_announced >= count; });
    }
    std::vector<int64_t> released()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_released;
    }
    std::vector<Conversion> conversions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_conversions;
    }
    uint64_t announced()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_announced;
    }
    uint64_t replaced()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_replaced;
    }

private:
    std::vector<std::unique_ptr<TestBuffer>> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    std::vector<int64_t> m_released;
    std::vector<Conversion> m_conversions;
    uint64_t m_announced = 0;
    uint64_t m_replaced = 0;
};

// While a conversion runs, the grab thread's offers return at once and each
// frame a newer one replaces goes back unconverted; the newest is converted
// next, from a copy made after its buffer went back, and every frame is
// announced. Stopping converts what is still pending.
TEST(ConvertingThread, GrabSideNeverWaitsAndOnlyTheNewestIsConverted)
{
    ConversionRecorder recorder(10);
    QLV::ConvertingThread thread(recorder.handlers());
    thread.start();
    recorder.hold(true);
    thread.offer(recorder.frame(1));
    ASSERT_TRUE(recorder.waitForConversions(1));
    auto offers = std::async(std::launch::async, [&] {
        for (int i = 2; i <= 10; ++i) {
            thread.offer(recorder.frame(i));
        }
    });
    const bool returned = offers.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::vector<int64_t> whileConverting = recorder.released();
    recorder.hold(false);
    ASSERT_TRUE(returned) << "an offer waited for the conversion";
    EXPECT_EQ(whileConverting, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    thread.stop();

    const std::vector<ConversionRecorder::Conversion> done = recorder.conversions();
    ASSERT_EQ(done.size(), 2u);
    for (const auto& c : done) {
        EXPECT_TRUE(c.copy) << c.number;
        EXPECT_EQ(c.firstByte, uint8_t(c.number));
        EXPECT_TRUE(c.releasedBefore) << c.number;
    }
    EXPECT_EQ(done[0].number, 1);
    EXPECT_EQ(done[1].number, 10);
    EXPECT_EQ(recorder.replaced(), 8u);
    EXPECT_EQ(recorder.announced(), 10u);
    std::vector<int64_t> released = recorder.released();
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})); // each once
}

// A thread that waits for work wakes for each frame offered.
TEST(ConvertingThread, FramesOfferedToAWaitingThreadAreConverted)
{
    ConversionRecorder recorder(3);
    QLV::ConvertingThread thread(recorder.handlers());
    thread.start();
    for (int i = 1; i <= 3; ++i) {
        thread.offer(recorder.frame(i));
        ASSERT_TRUE(recorder.waitForAnnounced(static_cast<uint64_t>(i))) << i;
    }
    thread.stop();
    ASSERT_EQ(recorder.conversions().size(), 3u);
    EXPECT_EQ(recorder.replaced(), 0u);
}

// Without a running thread nothing is converted, and no frame is kept: the
// replaced one goes back at once, the pending one at the stop.
TEST(ConvertingThread, PendingFrameGoesBackWhenNoThreadRuns)
{
    ConversionRecorder recorder(2);
    {
        QLV::ConvertingThread thread(recorder.handlers());
        thread.offer(recorder.frame(1));
        thread.offer(recorder.frame(2));
        EXPECT_EQ(recorder.released(), (std::vector<int64_t>{1}));
        thread.stop();
        EXPECT_EQ(recorder.released(), (std::vector<int64_t>{1, 2}));
    }
    EXPECT_TRUE(recorder.conversions().empty());
    EXPECT_EQ(recorder.announced(), 0u);
}

TEST(Containers, AutoFreeImageDataGivesTheBufferBackOnce)
{
    CountingStream stream;
    TestBuffer buffer(0x01080001, 2, 1, 2, {1, 2});
    {
        auto frame = std::make_shared<AutoFreeImageData>(&stream, new KYR::RawFrame(&buffer.record));
        auto other = frame;
        EXPECT_EQ(frame->data()[1], 2);
    }
    EXPECT_EQ(stream.scheduled, 1);
    {
        AutoFreeImageData frame(&stream, new KYR::RawFrame(&buffer.record));
        frame.clearDataStream();
    }
    EXPECT_EQ(stream.scheduled, 1);
}

TEST(Containers, QImageContainer)
{
    QImage gray(640, 480, QImage::Format_Grayscale8);
    gray.fill(7);
    const KYR::kyrImageInfo info = QImageContainer::imageInfoFromQImage(gray);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.bytesPerLine, 640u);
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.pixelFormat, 0x01080001u);
    EXPECT_EQ(QImageContainer::imageInfoFromQImage(QImage(2, 2, QImage::Format_ARGB32)).pixelFormat, 0u);

    TestBuffer source(0x01080001, 1, 1, 1, {0}, 17);
    KYR::RawFrame sourceFrame(&source.record);
    QImageContainer container(gray, &sourceFrame);
    EXPECT_EQ(container.number(), 17);
    EXPECT_EQ(container.timestamp(), 1017u);
    EXPECT_EQ(QImageContainer(gray).number(), 0);
    EXPECT_THROW(container.getNewBufferEventData(), std::runtime_error);

    std::unique_ptr<KYR::Frame> copy(container.copy());
    EXPECT_EQ(copy->number(), 0);
    copy->data()[0] = 99;
    EXPECT_EQ(container.data()[0], 7);
}

TEST(Containers, SnapshotKeepsItsOwnCopy)
{
    QLV::BufferEventDataSnapshot snapshot;
    EXPECT_EQ(snapshot.load(), nullptr);
    snapshot.save(nullptr);
    EXPECT_EQ(snapshot.load(), nullptr);

    TestBuffer first(0x01080001, 2, 1, 2, {1, 2}, 1);
    TestBuffer second(0x01080001, 2, 1, 2, {3, 4}, 2);
    snapshot.save(std::make_unique<KYR::RawFrame>(&first.record).get());
    std::shared_ptr<KYR::RawFrame> loaded = snapshot.load();
    ASSERT_NE(loaded, nullptr);
    first.data[0] = 42; // the copy does not follow the buffer
    EXPECT_EQ(loaded->data()[0], 1);
    snapshot.save(std::make_unique<KYR::RawFrame>(&second.record).get());
    EXPECT_EQ(snapshot.load()->number(), 2);
    EXPECT_EQ(loaded->data()[0], 1); // still valid after the next save

    QImageContainer image(QImage(1, 1, QImage::Format_Grayscale8));
    EXPECT_THROW(snapshot.save(&image), std::runtime_error);
    EXPECT_EQ(snapshot.load()->number(), 2);
}

} // namespace
