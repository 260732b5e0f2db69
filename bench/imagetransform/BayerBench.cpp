// Every conversion of the image transform kit (each pixel format it reads,
// into RGB8 and into the 32-bit display word) on a full line-scan frame of
// 16384 x 1024, against OpenCV doing the nearest equivalent on one thread and
// on all, the three one after the other in every iteration.
//
// Counters: "ratio" is the kit's time over OpenCV's on all threads,
// "ratio_one_thread" over OpenCV's on one thread (the target is a ratio of at
// most 1). OpenCV's nearest equivalent does more work than the kit for some
// sources and less for others (below), so "ratio_limit" sets the kit against
// the physical limit of every conversion as well: on all threads, reading
// each source byte once and writing each destination byte once, row by row,
// with no arithmetic. Built without OpenCV, the kit is measured against that
// limit alone.
//
// The OpenCV side per source: Bayer mosaics cvtColor(COLOR_Bayer..2RGB)
// (bilinear, more work per pixel than the kit's 2x2 blocks), 16-bit ones
// first debayered in 16 bits and then scaled; mono images GRAY2RGB, after a
// scaling convertTo for 16-bit words; packed mono the byte gather of the same
// groups (mixChannels) and GRAY2RGB; colour images the channel order change
// (or a copy), after convertTo for 16-bit words; RGB10p32 RGBA2RGB of its
// 32-bit pixels. The display word is BGRA in memory, so the OpenCV side ends
// in BGRA there.
#include "VmbTransform.h"

#include <benchmark/benchmark.h>

#ifdef KYR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWidth = 16384;
constexpr uint32_t kHeight = 1024;

enum class Family { Mono, MonoWide, Mono10p, Mono12p, Bayer, BayerWide, Color, ColorWide, Rgb10p32 };

struct Conversion {
    const char* name;
    uint32_t format;
    Family family;
    int bitsUsed;  // per channel
    int channels;  // of the source
    bool bgr;      // colour: blue first
    int bayerCode; // OpenCV's code for the RGB output of a mosaic
};

#ifdef KYR_BENCH_OPENCV
#define BAYER_CODE(c) cv::c
#else
#define BAYER_CODE(c) 0
#endif

const Conversion kConversions[] = {
    {"Mono8", 0x01080001, Family::Mono, 8, 1, false, 0},
    {"Mono10", 0x01100003, Family::MonoWide, 10, 1, false, 0},
    {"Mono12", 0x01100005, Family::MonoWide, 12, 1, false, 0},
    {"Mono14", 0x01100025, Family::MonoWide, 14, 1, false, 0},
    {"Mono16", 0x01100007, Family::MonoWide, 16, 1, false, 0},
    {"Mono10p", 0x010A0046, Family::Mono10p, 10, 1, false, 0},
    {"Mono12p", 0x010C0047, Family::Mono12p, 12, 1, false, 0},
    {"BayerGR8", 0x01080008, Family::Bayer, 8, 1, false, BAYER_CODE(COLOR_BayerGR2RGB)},
    {"BayerRG8", 0x01080009, Family::Bayer, 8, 1, false, BAYER_CODE(COLOR_BayerRG2RGB)},
    {"BayerGB8", 0x0108000A, Family::Bayer, 8, 1, false, BAYER_CODE(COLOR_BayerGB2RGB)},
    {"BayerBG8", 0x0108000B, Family::Bayer, 8, 1, false, BAYER_CODE(COLOR_BayerBG2RGB)},
    {"BayerGR10", 0x0110000C, Family::BayerWide, 10, 1, false, BAYER_CODE(COLOR_BayerGR2RGB)},
    {"BayerRG10", 0x0110000D, Family::BayerWide, 10, 1, false, BAYER_CODE(COLOR_BayerRG2RGB)},
    {"BayerGB10", 0x0110000E, Family::BayerWide, 10, 1, false, BAYER_CODE(COLOR_BayerGB2RGB)},
    {"BayerBG10", 0x0110000F, Family::BayerWide, 10, 1, false, BAYER_CODE(COLOR_BayerBG2RGB)},
    {"BayerGR12", 0x01100010, Family::BayerWide, 12, 1, false, BAYER_CODE(COLOR_BayerGR2RGB)},
    {"BayerRG12", 0x01100011, Family::BayerWide, 12, 1, false, BAYER_CODE(COLOR_BayerRG2RGB)},
    {"BayerGB12", 0x01100012, Family::BayerWide, 12, 1, false, BAYER_CODE(COLOR_BayerGB2RGB)},
    {"BayerBG12", 0x01100013, Family::BayerWide, 12, 1, false, BAYER_CODE(COLOR_BayerBG2RGB)},
    {"BayerGR16", 0x0110002E, Family::BayerWide, 16, 1, false, BAYER_CODE(COLOR_BayerGR2RGB)},
    {"BayerRG16", 0x0110002F, Family::BayerWide, 16, 1, false, BAYER_CODE(COLOR_BayerRG2RGB)},
    {"BayerGB16", 0x01100030, Family::BayerWide, 16, 1, false, BAYER_CODE(COLOR_BayerGB2RGB)},
    {"BayerBG16", 0x01100031, Family::BayerWide, 16, 1, false, BAYER_CODE(COLOR_BayerBG2RGB)},
    {"RGB8", 0x02180014, Family::Color, 8, 3, false, 0},
    {"BGR8", 0x02180015, Family::Color, 8, 3, true, 0},
    {"RGBa8", 0x02200016, Family::Color, 8, 4, false, 0},
    {"BGRa8", 0x02200017, Family::Color, 8, 4, true, 0},
    {"RGB10", 0x02300018, Family::ColorWide, 10, 3, false, 0},
    {"BGR10", 0x02300019, Family::ColorWide, 10, 3, true, 0},
    {"RGB12", 0x0230001A, Family::ColorWide, 12, 3, false, 0},
    {"BGR12", 0x0230001B, Family::ColorWide, 12, 3, true, 0},
    {"RGB16", 0x02300033, Family::ColorWide, 16, 3, false, 0},
    {"RGBa10", 0x0240005F, Family::ColorWide, 10, 4, false, 0},
    {"RGBa12", 0x02400061, Family::ColorWide, 12, 4, false, 0},
    {"RGBa16", 0x02400064, Family::ColorWide, 16, 4, false, 0},
    {"RGB10p32", 0x0220001D, Family::Rgb10p32, 10, 4, false, 0},
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One conversion's images for the kit.
struct KitImages {
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
    VmbImage source;
    VmbImage destination;
    VmbTransformInfo info;

    KitImages(uint32_t format, bool alpha)
    {
        std::memset(&source, 0, sizeof(source));
        source.Size = sizeof(source);
        VmbSetImageInfoFromPixelFormat(format, kWidth, kHeight, &source);
        src.resize(static_cast<size_t>(source.ImageInfo.Stride) * kHeight);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        }
        source.Data = src.data();
        std::memset(&destination, 0, sizeof(destination));
        destination.Size = sizeof(destination);
        VmbSetImageInfoFromInputImage(&source, alpha ? VmbPixelLayoutRGBA : VmbPixelLayoutRGB, 8, &destination);
        dst.assign(static_cast<size_t>(destination.ImageInfo.Stride) * kHeight, 0);
        destination.Data = dst.data();
        VmbSetDebayerMode(VmbDebayerMode2x2, &info);
    }
    bool convert() { return VmbImageTransform(&source, &destination, &info, 1) == VmbErrorSuccess; }
};

// Threads that run one job in bands of rows, all of them together, and
// stay for the next job (as the kit's own helpers do).
class Bands {
public:
    explicit Bands(unsigned count)
    {
        for (unsigned i = 1; i < count; ++i) {
            m_threads.emplace_back([this, i] { work(i); });
        }
    }
    ~Bands()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    // Runs job(first, end) over the row bands of `rows` rows, one per thread,
    // and returns when every band is done.
    void run(uint32_t rows, const std::function<void(uint32_t, uint32_t)>& job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &job;
            m_rows = rows;
            m_pending = static_cast<unsigned>(m_threads.size());
            ++m_generation;
        }
        m_wake.notify_all();
        band(0, job);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void band(unsigned index, const std::function<void(uint32_t, uint32_t)>& job) const
    {
        const auto count = static_cast<uint32_t>(m_threads.size() + 1);
        job(m_rows * index / count, m_rows * (index + 1) / count);
    }
    void work(unsigned index)
    {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(uint32_t, uint32_t)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop) {
                    return;
                }
                seen = m_generation;
                job = m_job;
            }
            band(index, *job);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_pending == 0) {
                m_done.notify_one();
            }
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(uint32_t, uint32_t)>* m_job = nullptr;
    uint32_t m_rows = 0;
    unsigned m_pending = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

// The physical limit of a conversion: every source byte read once and every
// destination byte written once, row by row. A destination row longer than
// its source row is filled with the source row again (still in the cache).
void moveSameBytes(const KitImages& kit, Bands& bands)
{
    const size_t srcStride = kit.src.size() / kHeight;
    const size_t dstStride = kit.dst.size() / kHeight;
    const uint8_t* src = kit.src.data();
    uint8_t* dst = const_cast<uint8_t*>(kit.dst.data());
    bands.run(kHeight, [=](uint32_t first, uint32_t end) {
        for (uint32_t row = first; row < end; ++row) {
            const uint8_t* in = src + row * srcStride;
            uint8_t* out = dst + row * dstStride;
            for (size_t done = 0; done < dstStride; done += srcStride) {
                std::memcpy(out + done, in, std::min(srcStride, dstStride - done));
            }
            if (dstStride < srcStride) {
                // Read the rest of the source row too.
                volatile uint8_t sink = 0;
                uint8_t acc = 0;
                for (size_t i = dstStride; i < srcStride; i += 64) {
                    acc ^= in[i];
                }
                sink = acc;
                (void)sink;
            }
        }
    });
}

#ifdef KYR_BENCH_OPENCV

// The same source bytes and an output of the same layout for OpenCV.
struct CvImages {
    const Conversion& c;
    bool alpha;
    cv::Mat src;
    cv::Mat dst;
    cv::Mat scratch;
    cv::Mat scratch2;

    CvImages(const Conversion& conversion, bool withAlpha, std::vector<uint8_t>& bytes)
        : c(conversion), alpha(withAlpha)
    {
        const int rows = static_cast<int>(kHeight);
        const int cols = static_cast<int>(kWidth);
        switch (c.family) {
        case Family::Mono:
        case Family::Bayer: src = cv::Mat(rows, cols, CV_8UC1, bytes.data()); break;
        case Family::MonoWide:
        case Family::BayerWide: src = cv::Mat(rows, cols, CV_16UC1, bytes.data()); break;
        case Family::Mono10p: src = cv::Mat(rows, cols / 4, CV_8UC(5), bytes.data()); break;
        case Family::Mono12p: src = cv::Mat(rows, cols / 2, CV_8UC3, bytes.data()); break;
        case Family::Color: src = cv::Mat(rows, cols, CV_8UC(c.channels), bytes.data()); break;
        case Family::ColorWide: src = cv::Mat(rows, cols, CV_16UC(c.channels), bytes.data()); break;
        case Family::Rgb10p32: src = cv::Mat(rows, cols, CV_8UC4, bytes.data()); break;
        }
        dst = cv::Mat(rows, cols, alpha ? CV_8UC4 : CV_8UC3);
    }

    double scale() const { return 1.0 / static_cast<double>(1 << (c.bitsUsed - 8)); }

    // Gray bytes into the output layout.
    void fromGray(const cv::Mat& gray) { cv::cvtColor(gray, dst, alpha ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2RGB); }

    // Colour bytes of `channels` channels, blue first or not, into the output.
    void fromColor(const cv::Mat& color, int channels, bool bgr)
    {
        int code = -1;
        if (channels == 3) {
            code = alpha ? (bgr ? cv::COLOR_BGR2BGRA : cv::COLOR_RGB2BGRA) : (bgr ? cv::COLOR_BGR2RGB : -1);
        } else {
            code = alpha ? (bgr ? -1 : cv::COLOR_RGBA2BGRA) : (bgr ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB);
        }
        if (code < 0) {
            color.copyTo(dst);
        } else {
            cv::cvtColor(color, dst, code);
        }
    }

    void convert()
    {
        switch (c.family) {
        case Family::Mono: fromGray(src); break;
        case Family::MonoWide:
            src.convertTo(scratch, CV_8U, scale());
            fromGray(scratch);
            break;
        case Family::Mono10p: {
            // Four bytes of each five-byte group, as four gray pixels.
            scratch.create(src.rows, src.cols, CV_8UC4);
            const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
            cv::mixChannels(&src, 1, &scratch, 1, pairs, 4);
            fromGray(scratch.reshape(1, src.rows));
            break;
        }
        case Family::Mono12p: {
            // Bytes 0 and 2 of each three-byte group, as two gray pixels.
            scratch.create(src.rows, src.cols, CV_8UC2);
            const int pairs[] = {0, 0, 2, 1};
            cv::mixChannels(&src, 1, &scratch, 1, pairs, 2);
            fromGray(scratch.reshape(1, src.rows));
            break;
        }
        case Family::Bayer:
            if (alpha) {
                cv::cvtColor(src, scratch, c.bayerCode);
                cv::cvtColor(scratch, dst, cv::COLOR_RGB2BGRA);
            } else {
                cv::cvtColor(src, dst, c.bayerCode);
            }
            break;
        case Family::BayerWide:
            cv::cvtColor(src, scratch, c.bayerCode);
            if (alpha) {
                scratch.convertTo(scratch2, CV_8U, scale());
                cv::cvtColor(scratch2, dst, cv::COLOR_RGB2BGRA);
            } else {
                scratch.convertTo(dst, CV_8U, scale());
            }
            break;
        case Family::Color: fromColor(src, c.channels, c.bgr); break;
        case Family::ColorWide:
            src.convertTo(scratch, CV_8U, scale());
            fromColor(scratch, c.channels, c.bgr);
            break;
        case Family::Rgb10p32: fromColor(src, 4, false); break;
        }
    }
};

#endif

void BM_Convert(benchmark::State& state, const Conversion& c, bool alpha)
{
    KitImages kit(c.format, alpha);
    static Bands bands(std::max(1u, std::thread::hardware_concurrency()));
    double limit = 0;
#ifdef KYR_BENCH_OPENCV
    CvImages peer(c, alpha, kit.src);
    const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double cvOne = 0, cvAll = 0;
#endif
    double ours = 0;
    for (auto _ : state) {
        Clock::time_point start;
#ifdef KYR_BENCH_OPENCV
        // OpenCV on all threads first: its helpers wait actively for a while
        // after a conversion, and the one-thread run lets them rest before
        // the kit's helpers need the cores.
        cv::setNumThreads(allThreads);
        start = Clock::now();
        peer.convert();
        benchmark::ClobberMemory();
        cvAll += secondsSince(start);
        cv::setNumThreads(1);
        start = Clock::now();
        peer.convert();
        benchmark::ClobberMemory();
        cvOne += secondsSince(start);
#endif
        start = Clock::now();
        moveSameBytes(kit, bands);
        benchmark::ClobberMemory();
        limit += secondsSince(start);
        start = Clock::now();
        if (!kit.convert()) {
            state.SkipWithError("transform failed");
            return;
        }
        benchmark::ClobberMemory();
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kWidth) * kHeight);
    state.counters["limit_ms"] = limit / n * 1e3;
    state.counters["ratio_limit"] = ours / limit;
#ifdef KYR_BENCH_OPENCV
    state.counters["opencv_1t_ms"] = cvOne / n * 1e3;
    state.counters["opencv_all_ms"] = cvAll / n * 1e3;
    state.counters["ratio_one_thread"] = ours / cvOne;
    state.counters["ratio"] = ours / cvAll;
#endif
}

const bool kRegistered = [] {
    for (const Conversion& c : kConversions) {
        for (bool alpha : {false, true}) {
            benchmark::RegisterBenchmark((std::string(c.name) + (alpha ? "ToRGBA8" : "ToRGB8")).c_str(),
                                         [&c, alpha](benchmark::State& state) { BM_Convert(state, c, alpha); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->MinTime(0.3);
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
