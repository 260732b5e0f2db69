/*
 * Turns raw camera images into forms a viewer can show: tight 8-bit RGBA, or one colour channel on
 * its own. convertToRGBA8Frame checks a frame, allocates the target and has convertToRGBA8 fill
 * it, which picks a row loop or the packed loop by pixel format. For single channels,
 * channelLayout (live formats) and extractStillChannel (one byte per channel) both express offset
 * and step as a ChannelLayout, the input of extractSamples. The inner loops test no bounds, so the
 * size checks have to run before them. Nothing is kept between calls.
 */
#include "views/FrameConversion.h"

#include "views/PixelFormats.h"

#include "device/FrameContainers.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QLV {
namespace FrameConversion {

using namespace PixelFormats;

namespace {

// Builds the sample from single bytes, low byte first, so it works at odd addresses and on either
// host byte order: bytes 0x34 0x12 give 0x1234.
inline uint16_t word(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A 16-bit sample with `bits` significant bits as 8 bits, saturated.
template <unsigned Bits>
inline uint8_t to8(uint16_t v)
{
    // Bits must be at least 8, since Bits - 8 is unsigned. For 10 bits the maximum is 1023, so a
    // stray 1500 is cut to 1023 and gives 255; without the cut, 1500 >> 2 = 375 would wrap to 119
    // in the narrow type.
    constexpr unsigned maxValue = (1u << Bits) - 1;
    return static_cast<uint8_t>(std::min<unsigned>(v, maxValue) >> (Bits - 8));
}

inline void put(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
}

// Source rows are bytesPerLine apart and may carry padding, while target rows are exactly width *
// 4 apart. Each callback gets the start of its two rows and must stay within width pixels.
template <typename RowFn>
void forRows(const uint8_t* src, const KYR::kyrImageInfo& info, uint8_t* dst, RowFn fn)
{
    const size_t dstStride = static_cast<size_t>(info.width) * 4;
    for (uint32_t y = 0; y < info.height; ++y) {
        fn(src + static_cast<size_t>(y) * info.bytesPerLine, dst + y * dstStride);
    }
}

// Treats the image as one continuous run of pixels and ignores bytesPerLine. With a width of 3 in
// Mono10p, the second row starts at bit 30, in the middle of byte 3.
void monoPacked(const uint8_t* src, const KYR::kyrImageInfo& info, uint8_t* dst)
{
    const uint64_t pixels = static_cast<uint64_t>(info.width) * info.height;
    if (info.pixelFormat == Mono10p) {
        for (uint64_t p = 0; p < pixels; ++p) {
            const uint64_t bit = p * 10;
            const uint8_t* b = src + (bit >> 3);
            // The last pixel may end in the byte before the end.
            const unsigned b1 = ((bit >> 3) + 1 < (pixels * 10 + 7) / 8) ? b[1] : 0u;
            // Ten bits starting at bit 0, 2, 4 or 6 of a byte always fit in two bytes. Pixel 1
            // starts at bit 10, so it takes the upper six bits of byte 1 as its low part and the
            // lower four of byte 2 as its high part.
            const unsigned v = ((b[0] | (b1 << 8)) >> (bit & 7)) & 0x3FF;
            const uint8_t g = static_cast<uint8_t>(v >> 2);
            put(dst + p * 4, g, g, g, 255);
        }
    } else {
        for (uint64_t p = 0; p < pixels; ++p) {
            // Two pixels share a group of three bytes: pixel 5 belongs to group 2, which starts at
            // byte 6.
            const uint8_t* b = src + (p >> 1) * 3;
            const unsigned v = (p & 1) == 0 ? ((b[0] << 4) | (b[1] & 0x0F)) : ((b[2] << 4) | (b[1] >> 4));
            const uint8_t g = static_cast<uint8_t>(v >> 4);
            put(dst + p * 4, g, g, g, 255);
        }
    }
}

} // namespace

namespace {

// A frame that forwards to another one under another description.
class RedescribedFrame : public KYR::Frame {
public:
    // Holding the source keeps the pixels alive for as long as this wrapper exists, because data()
    // hands out the source's own memory.
    RedescribedFrame(BaseImageContainerPtr source, const KYR::kyrImageInfo& info)
        : m_source(std::move(source)), m_info(info)
    {
    }
    KYR::kyrImageInfo imageInfo() const override { return m_info; }
    uint64_t dataSizeBytes() const override { return m_source->dataSizeBytes(); }
    uint8_t* data() override { return m_source->data(); }
    // The cast selects the const overload of data(); a call through m_source alone would pick the
    // non-const one, as it points to a non-const frame.
    const uint8_t* data() const override { return static_cast<const KYR::Frame&>(*m_source).data(); }
    bool isNull() const override { return m_source->isNull(); }
    int64_t number() const override { return m_source->number(); }
    uint64_t timestamp() const override { return m_source->timestamp(); }
    // The copy is wrapped again with the same description; returning the bare copy of the source
    // would bring back the source's own description.
    KYR::Frame* copy() const override { return new RedescribedFrame(BaseImageContainerPtr(m_source->copy()), m_info); }
    // Passed through as the source has it, so an image description inside the record is not
    // replaced by m_info.
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override { return m_source->getNewBufferEventData(); }
    void clearDataStream() override { m_source->clearDataStream(); }

private:
    BaseImageContainerPtr m_source;
    KYR::kyrImageInfo m_info;
};

} // namespace

BaseImageContainerPtr withStoredLayout(const BaseImageContainerPtr& frame)
{
    // An empty pointer also ends here, because dynamic_cast of null yields null, and it is
    // returned as it came.
    const auto* container = dynamic_cast<const QImageContainer*>(frame.get());
    if (container == nullptr) {
        return frame;
    }
    // Only the channel count and pixel format are replaced below; width, height and bytesPerLine
    // stay as the frame reports them.
    KYR::kyrImageInfo info = frame->imageInfo();
    switch (container->image().format()) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Qt defines these formats as 32-bit words 0xAARRGGBB, which lie in memory as B, G, R, A on a
    // little-endian host. With another byte order the cases drop out and such frames come back
    // unchanged.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        info.channels = 4;
        info.pixelFormat = BGRa8;
        break;
#endif
    // This format and the next are defined byte by byte, so they need no byte-order condition.
    case QImage::Format_RGBX8888:
        info.channels = 4;
        info.pixelFormat = RGBa8;
        break;
    case QImage::Format_BGR888:
        info.channels = 3;
        info.pixelFormat = BGR8;
        break;
    default: return frame;
    }
    return std::make_shared<RedescribedFrame>(frame, info);
}

unsigned bytesPerPixel(KYR::kyrPixelFormat format)
{
    // Pixels of the packed formats need not start on a byte boundary, so there is no whole-byte
    // step to report, and they are answered before their size field is consulted.
    switch (format) {
    case Mono10p:
    case Mono12p: return 0;
    default: break;
    }
    const unsigned bits = bitsPerPixelFromSizeField(format);
    return bits % 8 == 0 ? bits / 8 : 0;
}

bool fitsData(const KYR::kyrImageInfo& info, uint64_t size)
{
    if (info.width == 0 || info.height == 0) {
        return false;
    }
    // A row must be long enough for its pixels: at 3 bytes per pixel, a width of 640 needs a
    // bytesPerLine of 1920 or more. A pixel size of 0 skips this test and leaves the decision to
    // the total size below.
    if (!isPackedMono(info.pixelFormat)) {
        const unsigned bpp = bytesPerPixel(info.pixelFormat);
        if (bpp != 0 && static_cast<uint64_t>(info.width) * bpp > info.bytesPerLine) {
            return false;
        }
    }
    return requiredImageBytes(info.pixelFormat, info.width, info.height, info.bytesPerLine) <= size;
}

// Keep this list in step with the switch in convertToRGBA8: a format added only here passes the
// checks but ends in that function's default branch, and one added only there is refused up front.
bool isRGBA8Convertible(KYR::kyrPixelFormat format)
{
    switch (format) {
    case Mono8:
    case Mono10:
    case Mono12:
    case Mono10p:
    case Mono12p:
    case RGB8:
    case BGR8:
    case RGBa8:
    case BGRa8:
    case RGB10p32:
    case RGB10:
    case RGB12:
    case RGBa10:
    case RGBa12: return true;
    default: return false;
    }
}

bool convertToRGBA8(const uint8_t* src, uint64_t srcSize, const KYR::kyrImageInfo& info, uint8_t* dst)
{
    // All refusals happen here, before the first write. The size of dst is not passed in, so the
    // caller must provide width * height * 4 bytes.
    if (src == nullptr || dst == nullptr || !isRGBA8Convertible(info.pixelFormat) || !fitsData(info, srcSize)) {
        return false;
    }
    const uint32_t w = info.width;
    switch (info.pixelFormat) {
    case Mono8:
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                put(d + x * 4, s[x], s[x], s[x], 255);
            }
        });
        break;
    case Mono10:
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                // Each sample takes two bytes, and its top eight significant bits become the grey
                // level: 512 of 1023 gives 128.
                const uint8_t g = to8<10>(word(s + x * 2));
                put(d + x * 4, g, g, g, 255);
            }
        });
        break;
    case Mono12:
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t g = to8<12>(word(s + x * 2));
                put(d + x * 4, g, g, g, 255);
            }
        });
        break;
    case Mono10p:
    case Mono12p: monoPacked(src, info, dst); break;
    case RGB8:
    case BGR8: {
        // Both formats share one loop; for BGR8 red is read from byte 2 and blue from byte 0,
        // while green is byte 1 in either.
        const bool swap = info.pixelFormat == BGR8;
        forRows(src, info, dst, [w, swap](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 3;
                put(d + x * 4, p[swap ? 2 : 0], p[1], p[swap ? 0 : 2], 255);
            }
        });
        break;
    }
    case RGBa8:
        // The bytes are already in the target order; copying row by row drops the padding between
        // source rows.
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, static_cast<size_t>(w) * 4); });
        break;
    case BGRa8:
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 4;
                // Swaps the first and third byte and, unlike the three-channel formats, carries
                // the source's alpha over.
                put(d + x * 4, p[2], p[1], p[0], p[3]);
            }
        });
        break;
    case RGB10p32:
        // Three 10-bit values, most significant bits first, in 4 bytes.
        forRows(src, info, dst, [w](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 4;
                // Red is all of byte 0 and the top two bits of byte 1: 0xFF 0xC0 gives 1020 | 3 =
                // 1023, shown as 255. The two lowest bits of byte 3 are not used.
                const unsigned r = (p[0] << 2) | (p[1] >> 6);
                const unsigned g = ((p[1] & 0x3F) << 4) | (p[2] >> 4);
                const unsigned b = ((p[2] & 0x0F) << 6) | (p[3] >> 2);
                put(d + x * 4, static_cast<uint8_t>(r >> 2), static_cast<uint8_t>(g >> 2), static_cast<uint8_t>(b >> 2),
                    255);
            }
        });
        break;
    case RGB10:
    case RGB12: {
        // The bit depth is a template argument of to8, so the run-time format has to choose
        // between two instances.
        const bool ten = info.pixelFormat == RGB10;
        forRows(src, info, dst, [w, ten](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 6;
                if (ten) {
                    put(d + x * 4, to8<10>(word(p)), to8<10>(word(p + 2)), to8<10>(word(p + 4)), 255);
                } else {
                    put(d + x * 4, to8<12>(word(p)), to8<12>(word(p + 2)), to8<12>(word(p + 4)), 255);
                }
            }
        });
        break;
    }
    case RGBa10:
    case RGBa12: {
        // Alpha is a fourth sample of the same depth and is saturated and scaled like the colours.
        const bool ten = info.pixelFormat == RGBa10;
        forRows(src, info, dst, [w, ten](const uint8_t* s, uint8_t* d) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + x * 8;
                if (ten) {
                    put(d + x * 4, to8<10>(word(p)), to8<10>(word(p + 2)), to8<10>(word(p + 4)), to8<10>(word(p + 6)));
                } else {
                    put(d + x * 4, to8<12>(word(p)), to8<12>(word(p + 2)), to8<12>(word(p + 4)), to8<12>(word(p + 6)));
                }
            }
        });
        break;
    }
    default: return false;
    }
    return true;
}

BaseImageContainerPtr convertToRGBA8Frame(const KYR::Frame& frame)
{
    const KYR::kyrImageInfo info = frame.imageInfo();
    // Tested before allocating, so a refused frame, or one whose description claims a huge size,
    // costs no buffer.
    if (frame.data() == nullptr || !isRGBA8Convertible(info.pixelFormat) || !fitsData(info, frame.dataSizeBytes())) {
        return {};
    }
    const uint64_t size = static_cast<uint64_t>(info.width) * info.height * 4;
    auto record = std::make_unique<KYR::kyrNewBufferEventData>();
    // The buffer is handed to the record at once and travels with it into the returned frame.
    record->imageData = new uint8_t[size];
    record->imageDataSize = size;
    if (!convertToRGBA8(frame.data(), frame.dataSizeBytes(), info, record->imageData)) {
        return {};
    }
    record->frameId = static_cast<uint64_t>(frame.number());
    record->timestampMs = frame.timestamp();
    // The frame's time stamp counts as milliseconds here, so 5 becomes 5000000 ns; the result is
    // never finer than a millisecond.
    record->timestampNs = frame.timestamp() * 1000000ull;
    // The row length must equal the stride forRows writes with, width * 4 without padding.
    record->imageInfo = {info.width, info.height, info.width * 4, 4, RGBa8};
    return std::make_shared<KYR::OwningRawFrame>(std::move(record));
}

bool channelLayout(KYR::kyrPixelFormat format, int channel, ChannelLayout& layout)
{
    // Offsets of grey (first sample), red, green, blue and alpha.
    struct Row {
        KYR::kyrPixelFormat format;
        unsigned sampleBytes;
        unsigned pixelBytes;
        unsigned offsets[5];
        KYR::kyrPixelFormat result;
    };
    static const Row table[] = {
        {RGB8, 1, 3, {0, 0, 1, 2, 0}, Mono8},    {BGR8, 1, 3, {0, 2, 1, 0, 0}, Mono8},
        {RGB10, 2, 6, {0, 0, 2, 4, 0}, Mono10},  {RGB12, 2, 6, {0, 0, 2, 4, 0}, Mono12},
        {RGBa8, 1, 4, {0, 0, 1, 2, 3}, Mono8},   {BGRa8, 1, 4, {0, 2, 1, 0, 3}, Mono8},
        {RGBa10, 2, 8, {0, 0, 2, 4, 6}, Mono10}, {RGBa12, 2, 8, {0, 0, 2, 4, 6}, Mono12},
    };
    for (const Row& row : table) {
        if (row.format == format) {
            // Channels 2 to 5 map to columns 1 to 4, and any other number, negative ones included,
            // to column 0. Red (2) in BGR8 reads column 1 and gets offset 2. Alpha of a
            // three-channel format has offset 0, its first sample.
            const int column = (channel >= 2 && channel <= 5) ? channel - 1 : 0;
            layout.offset = row.offsets[column];
            layout.sampleBytes = row.sampleBytes;
            layout.pixelBytes = row.pixelBytes;
            layout.resultFormat = row.result;
            return true;
        }
    }
    // The caller's layout is left untouched in this case.
    return false;
}

namespace {

template <unsigned SampleBytes, unsigned PixelBytes>
void extractRows(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcBytesPerLine, unsigned offset,
                 uint8_t* dst)
{
    for (uint32_t y = 0; y < height; ++y) {
        // The offset is added once per row, so the loop below only has to step by whole pixels.
        const uint8_t* s = src + static_cast<size_t>(y) * srcBytesPerLine + offset;
        uint8_t* d = dst + static_cast<size_t>(y) * width * SampleBytes;
        for (uint32_t x = 0; x < width; ++x) {
            if (SampleBytes == 1) {
                d[x] = s[x * PixelBytes];
            } else {
                // Copies the bytes unchanged, which keeps their order and needs no alignment of
                // either pointer.
                std::memcpy(d + x * SampleBytes, s + x * PixelBytes, SampleBytes);
            }
        }
    }
}

} // namespace

void extractSamples(const uint8_t* src, uint32_t width, uint32_t height, uint32_t srcBytesPerLine,
                    const ChannelLayout& layout, uint8_t* dst)
{
    // Joins both sizes into one number: 2-byte samples in 8-byte pixels give 208. This stays
    // unambiguous as long as pixelBytes is below 100.
    const unsigned key = layout.sampleBytes * 100 + layout.pixelBytes;
    switch (key) {
    case 103: extractRows<1, 3>(src, width, height, srcBytesPerLine, layout.offset, dst); break;
    case 104: extractRows<1, 4>(src, width, height, srcBytesPerLine, layout.offset, dst); break;
    case 206: extractRows<2, 6>(src, width, height, srcBytesPerLine, layout.offset, dst); break;
    case 208: extractRows<2, 8>(src, width, height, srcBytesPerLine, layout.offset, dst); break;
    default:
        // The same copy with sizes known only at run time. A one-channel still from
        // extractStillChannel has key 101 and comes this way.
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + static_cast<size_t>(y) * srcBytesPerLine + layout.offset;
            uint8_t* d = dst + static_cast<size_t>(y) * width * layout.sampleBytes;
            for (uint32_t x = 0; x < width; ++x) {
                std::memcpy(d + x * layout.sampleBytes, s + static_cast<size_t>(x) * layout.pixelBytes,
                            layout.sampleBytes);
            }
        }
        break;
    }
}

QImage extractStillChannel(const uint8_t* data, uint64_t size, const KYR::kyrImageInfo& info, int channel)
{
    const uint32_t w = info.width;
    const uint32_t h = info.height;
    const uint32_t c = info.channels;
    if (data == nullptr || w == 0 || h == 0 || c == 0) {
        return QImage();
    }
    unsigned offset = 0;
    // Red, green and blue are taken to lie in that order; pixelFormat is not consulted. Requests
    // without a matching byte, such as alpha with three channels, fall back to the first byte.
    if (c == 3) {
        offset = channel == 3 ? 1 : channel == 4 ? 2 : 0;
    } else if (c == 4) {
        offset = channel == 3 ? 1 : channel == 4 ? 2 : channel == 5 ? 3 : 0;
    }
    // The last pixel read of the last row must lie inside the data.
    const uint64_t rowNeed = static_cast<uint64_t>(w - 1) * c + offset + 1;
    // For width 4, three channels and blue (offset 2), a row needs 3 * 3 + 2 + 1 = 12 bytes. A
    // single row is exempt, since bytesPerLine is only used to reach a following one.
    if (rowNeed > info.bytesPerLine && h > 1) {
        return QImage();
    }
    // Padding after the last row need not exist: two such rows with a bytesPerLine of 16 need 16 +
    // 12 = 28 bytes, not 32.
    if (static_cast<uint64_t>(h - 1) * info.bytesPerLine + rowNeed > size) {
        return QImage();
    }
    auto* buffer = new uint8_t[static_cast<size_t>(w) * h];
    ChannelLayout layout;
    layout.offset = offset;
    layout.sampleBytes = 1;
    layout.pixelBytes = c;
    extractSamples(data, w, h, info.bytesPerLine, layout, buffer);
    // QImage does not copy the buffer; it calls the cleanup function when the last image sharing
    // it is gone. The row length is given explicitly because QImage otherwise expects rows aligned
    // to 32 bits.
    return QImage(buffer, static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), QImage::Format_Grayscale8,
                  [](void* p) { delete[] static_cast<uint8_t*>(p); }, buffer);
}

} // namespace FrameConversion
} // namespace QLV
