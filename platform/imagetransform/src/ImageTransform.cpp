// Pixel-format conversion into 8-bit RGB/RGBA images, with 2x2 debayering:
// the formats, the checks of the four calls, and the split of an image's
// lines between the calling thread and a pool of helpers.
#include "VmbTransform.h"

#include "Kernels.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using imagetransform::B;
using imagetransform::Colour;
using imagetransform::Format;
using imagetransform::G;
using imagetransform::Kind;
using imagetransform::R;

constexpr Colour kGR[4] = {G, R, B, G};
constexpr Colour kRG[4] = {R, G, G, B};
constexpr Colour kGB[4] = {G, B, R, G};
constexpr Colour kBG[4] = {B, G, G, R};

#define MONO(code, bpp, used) {code, Kind::Mono, bpp, used, 1, false, false, {R, R, R, R}}
#define BAYER(code, bpp, used, p) {code, Kind::Bayer, bpp, used, 1, false, false, {p[0], p[1], p[2], p[3]}}
#define COLOR(code, bpp, used, ch, bgr, alpha) {code, Kind::Color, bpp, used, ch, bgr, alpha, {R, R, R, R}}

const Format kFormats[] = {
    MONO(0x01080001, 8, 8),   // Mono8
    MONO(0x01100003, 16, 10), // Mono10
    MONO(0x01100005, 16, 12), // Mono12
    MONO(0x01100025, 16, 14), // Mono14
    MONO(0x01100007, 16, 16), // Mono16
    {0x010A0046, Kind::Mono10p, 10, 10, 1, false, false, {R, R, R, R}},    // Mono10p
    {0x010C0047, Kind::Mono12pMsb, 12, 12, 1, false, false, {R, R, R, R}}, // Mono12p
    BAYER(0x01080008, 8, 8, kGR),   // BayerGR8
    BAYER(0x01080009, 8, 8, kRG),   // BayerRG8
    BAYER(0x0108000A, 8, 8, kGB),   // BayerGB8
    BAYER(0x0108000B, 8, 8, kBG),   // BayerBG8
    BAYER(0x0110000C, 16, 10, kGR), // BayerGR10
    BAYER(0x0110000D, 16, 10, kRG), // BayerRG10
    BAYER(0x0110000E, 16, 10, kGB), // BayerGB10
    BAYER(0x0110000F, 16, 10, kBG), // BayerBG10
    BAYER(0x01100010, 16, 12, kGR), // BayerGR12
    BAYER(0x01100011, 16, 12, kRG), // BayerRG12
    BAYER(0x01100012, 16, 12, kGB), // BayerGB12
    BAYER(0x01100013, 16, 12, kBG), // BayerBG12
    BAYER(0x0110002E, 16, 16, kGR), // BayerGR16
    BAYER(0x0110002F, 16, 16, kRG), // BayerRG16
    BAYER(0x01100030, 16, 16, kGB), // BayerGB16
    BAYER(0x01100031, 16, 16, kBG), // BayerBG16
    COLOR(0x02180014, 24, 8, 3, false, false),  // RGB8
    COLOR(0x02180015, 24, 8, 3, true, false),   // BGR8
    COLOR(0x02200016, 32, 8, 4, false, true),   // RGBa8
    COLOR(0x02200017, 32, 8, 4, true, true),    // BGRa8
    COLOR(0x02300018, 48, 10, 3, false, false), // RGB10
    COLOR(0x02300019, 48, 10, 3, true, false),  // BGR10
    COLOR(0x0230001A, 48, 12, 3, false, false), // RGB12
    COLOR(0x0230001B, 48, 12, 3, true, false),  // BGR12
    COLOR(0x02300033, 48, 16, 3, false, false), // RGB16
    COLOR(0x0240005F, 64, 10, 4, false, true),  // RGBa10
    COLOR(0x02400061, 64, 12, 4, false, true),  // RGBa12
    COLOR(0x02400064, 64, 16, 4, false, true),  // RGBa16
    {0x0220001D, Kind::Rgb10p32, 32, 10, 3, false, false, {R, R, R, R}}, // RGB10p32
};

// Output formats this kit makes.
constexpr VmbPixelFormat_t kRGB8 = 0x02180014;
constexpr VmbPixelFormat_t kRGBA8 = 0x02200016;

uint64_t packedLineBytes(uint32_t width, uint32_t bitsPerPixel)
{
    return (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
}

// ------------------------------------------------------------------ threads

// Lines go to helpers in bands of at least this many output pixels; smaller
// images are converted by the calling thread alone. A band is worth a
// helper's wake-up only when it takes several times as long (tens of
// microseconds): waking helpers for the short frames of a line-scan camera
// at tens of thousands of frames per second would cost more processor time
// than their conversion.
constexpr uint64_t kMinBandPixels = 65536;

// The calling thread and size - 1 helpers share a conversion: each takes the
// next band of lines until none is left, and the call returns when every
// band is done. Several conversions at once queue their bands; each caller
// works on its own conversion too, so every conversion moves on.
class Pool {
public:
    struct Job {
        imagetransform::RowsFn rows;
        const imagetransform::Rows* image;
        uint32_t bandRows;
        uint32_t bands;
        uint32_t next = 0;     // first band nobody has taken
        uint32_t finished = 0; // bands done
        std::condition_variable done;
    };

    // Made at the first conversion that needs helpers and never destroyed:
    // a thread may still convert while the process's statics go at exit.
    static Pool& instance()
    {
        static Pool* pool = new Pool(threadsWanted());
        return *pool;
    }

    // Threads that work on one conversion, the caller included: the
    // processor's hardware threads, or VMB_TRANSFORM_THREADS when it holds a
    // number from 1 up.
    static unsigned threadsWanted()
    {
        if (const char* text = std::getenv("VMB_TRANSFORM_THREADS")) {
            char* end = nullptr;
            const long n = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && n >= 1) {
                return static_cast<unsigned>(std::min<long>(n, 1024));
            }
        }
        return std::max(1u, std::thread::hardware_concurrency());
    }

    unsigned size() const { return static_cast<unsigned>(m_helpers.size()) + 1; }

    void run(Job& job)
    {
        if (m_helpers.empty() || job.bands < 2) {
            for (uint32_t band = 0; band < job.bands; ++band) {
                runBand(job, band);
            }
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_queue.push_back(&job);
        // As many helpers as there are bands beside the caller's are woken,
        // not all of them: for a small image most would wake only to find
        // nothing left, and those wake-ups would cost more than the work.
        const size_t wanted = std::min<size_t>(job.bands - 1, m_helpers.size());
        for (size_t i = 0; i < wanted; ++i) {
            m_work.notify_one();
        }
        while (job.next < job.bands) {
            const uint32_t band = take(job);
            lock.unlock();
            runBand(job, band);
            lock.lock();
            ++job.finished;
        }
        job.done.wait(lock, [&] { return job.finished == job.bands; });
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& helper : m_helpers) {
            helper.join();
        }
    }

private:
    explicit Pool(unsigned threads)
    {
        for (unsigned i = 1; i < threads; ++i) {
            try {
                m_helpers.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break; // the system gives no more threads: work with those there are
            }
        }
    }

    static void runBand(const Job& job, uint32_t band)
    {
        const uint32_t first = band * job.bandRows;
        const uint32_t end = std::min(job.image->height, first + job.bandRows);
        job.rows(*job.image, first, end);
    }

    // Takes the next band of a job that has one left; the job leaves the
    // queue with its last band. Called with the mutex held.
    uint32_t take(Job& job)
    {
        const uint32_t band = job.next++;
        if (job.next == job.bands) {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &job));
        }
        return band;
    }

    void help()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            Job& job = *m_queue.front();
            const uint32_t band = take(job);
            lock.unlock();
            runBand(job, band);
            lock.lock();
            if (++job.finished == job.bands) {
                job.done.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<Job*> m_queue;
    std::vector<std::thread> m_helpers;
    bool m_stop = false;
};

// The converters for this processor's instruction set.
imagetransform::RowsFn selectRows(const Format& f, bool alpha, bool continuous, uint32_t w, uint32_t h)
{
#if defined(KIT_HAVE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        return imagetransform::kit_avx2::select(f, alpha, continuous, w, h);
    }
#endif
    return imagetransform::kit_base::select(f, alpha, continuous, w, h);
}

} // namespace

namespace imagetransform {

const Format* findFormat(VmbPixelFormat_t code)
{
    for (const Format& format : kFormats) {
        if (format.code == code) {
            return &format;
        }
    }
    return nullptr;
}

} // namespace imagetransform

using imagetransform::findFormat;

extern "C" {

VmbError_t VmbSetImageInfoFromPixelFormat(VmbPixelFormat_t format, uint32_t width, uint32_t height, VmbImage* image)
{
    if (image == nullptr) {
        return VmbErrorBadParameter;
    }
    if (image->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    const Format* f = findFormat(format);
    if (f == nullptr) {
        return VmbErrorUnsupportedFormat;
    }
    const uint64_t stride = packedLineBytes(width, f->bitsPerPixel);
    if (stride > 0xFFFFFFFFull) {
        return VmbErrorBadSize;
    }
    image->ImageInfo.Width = width;
    image->ImageInfo.Height = height;
    image->ImageInfo.Stride = static_cast<uint32_t>(stride);
    image->ImageInfo.PixelInfo.PixelFormat = format;
    image->ImageInfo.PixelInfo.BitsPerPixel = f->bitsPerPixel;
    image->ImageInfo.PixelInfo.BitsUsed = f->bitsUsed;
    image->ImageInfo.PixelInfo.Channels = f->channels;
    return VmbErrorSuccess;
}

VmbError_t VmbSetImageInfoFromInputImage(const VmbImage* input, VmbPixelLayout_t layout, uint32_t bitsPerChannel,
                                         VmbImage* output)
{
    if (input == nullptr || output == nullptr) {
        return VmbErrorBadParameter;
    }
    if (input->Size < sizeof(VmbImage) || output->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    if (bitsPerChannel != 8 || (layout != VmbPixelLayoutRGB && layout != VmbPixelLayoutRGBA)) {
        return VmbErrorBadLayout;
    }
    const uint32_t bytes = layout == VmbPixelLayoutRGBA ? 4 : 3;
    const uint64_t stride = static_cast<uint64_t>(input->ImageInfo.Width) * bytes;
    if (stride > 0xFFFFFFFFull) {
        return VmbErrorBadSize;
    }
    output->ImageInfo.Width = input->ImageInfo.Width;
    output->ImageInfo.Height = input->ImageInfo.Height;
    output->ImageInfo.Stride = static_cast<uint32_t>(stride);
    output->ImageInfo.PixelInfo.PixelFormat = layout == VmbPixelLayoutRGBA ? kRGBA8 : kRGB8;
    output->ImageInfo.PixelInfo.BitsPerPixel = bytes * 8;
    output->ImageInfo.PixelInfo.BitsUsed = 8;
    output->ImageInfo.PixelInfo.Channels = bytes;
    return VmbErrorSuccess;
}

VmbError_t VmbSetDebayerMode(VmbDebayerMode_t mode, VmbTransformInfo* info)
{
    if (info == nullptr) {
        return VmbErrorBadParameter;
    }
    if (mode != VmbDebayerMode2x2) {
        return VmbErrorBadLayout;
    }
    info->TransformType = 1;
    info->Debayer.Method = mode;
    return VmbErrorSuccess;
}

VmbError_t VmbImageTransform(const VmbImage* source, VmbImage* destination, const VmbTransformInfo* parameters,
                             uint32_t parameterCount)
{
    if (source == nullptr || destination == nullptr || (parameterCount > 0 && parameters == nullptr)) {
        return VmbErrorBadParameter;
    }
    if (source->Size < sizeof(VmbImage) || destination->Size < sizeof(VmbImage)) {
        return VmbErrorStructSize;
    }
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (parameters[i].TransformType == 1 && parameters[i].Debayer.Method != VmbDebayerMode2x2) {
            return VmbErrorBadLayout;
        }
    }
    const Format* f = findFormat(source->ImageInfo.PixelInfo.PixelFormat);
    if (f == nullptr) {
        return VmbErrorUnsupportedFormat;
    }
    const VmbPixelFormat_t out = destination->ImageInfo.PixelInfo.PixelFormat;
    if (out != kRGB8 && out != kRGBA8) {
        return VmbErrorBadLayout;
    }
    const uint32_t w = source->ImageInfo.Width;
    const uint32_t h = source->ImageInfo.Height;
    if (destination->ImageInfo.Width != w || destination->ImageInfo.Height != h) {
        return VmbErrorBadSize;
    }
    if (w == 0 || h == 0) {
        return VmbErrorSuccess;
    }
    if (source->Data == nullptr || destination->Data == nullptr) {
        return VmbErrorBadParameter;
    }
    const uint32_t outBytes = out == kRGBA8 ? 4 : 3;
    if (destination->ImageInfo.Stride < static_cast<uint64_t>(w) * outBytes) {
        return VmbErrorBadSize;
    }
    const uint64_t lineBits = static_cast<uint64_t>(w) * f->bitsPerPixel;
    // A packed line that does not end on a byte: the lines run on.
    const bool continuous = lineBits % 8 != 0;
    if (!continuous && source->ImageInfo.Stride < lineBits / 8) {
        return VmbErrorBadSize;
    }
    const imagetransform::Rows image{f,
                                     static_cast<const uint8_t*>(source->Data),
                                     source->ImageInfo.Stride,
                                     w,
                                     h,
                                     static_cast<uint8_t*>(destination->Data),
                                     destination->ImageInfo.Stride,
                                     continuous};
    const imagetransform::RowsFn rows = selectRows(*f, out == kRGBA8, continuous, w, h);
    if (rows == nullptr) {
        return VmbErrorUnsupportedFormat;
    }
    // Bands of whole lines, sixteen per thread, so that a thread the system
    // holds up for a while holds up only a small band and the others take the
    // rest.
    uint32_t bandRows = h;
    if (static_cast<uint64_t>(w) * h >= 2 * kMinBandPixels) {
        Pool& pool = Pool::instance();
        const uint64_t byShare = (h + 16ull * pool.size() - 1) / (16ull * pool.size());
        const uint64_t bySize = (kMinBandPixels + w - 1) / w;
        bandRows = static_cast<uint32_t>(std::min<uint64_t>(h, std::max(byShare, bySize)));
    }
    Pool::Job job;
    job.rows = rows;
    job.image = &image;
    job.bandRows = bandRows;
    job.bands = (h + bandRows - 1) / bandRows;
    if (job.bands > 1) {
        Pool::instance().run(job);
    } else {
        rows(image, 0, h);
    }
    return VmbErrorSuccess;
}

} // extern "C"
