// The exported functions of libRefGen for the reference kind Tiravel, seen
// from the caller: buffer sizes, dispatch, values and download files.
#include "TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace refgen_test;

namespace {

// ------------------------------------------------------------ interface

TEST(RefGenInterface, RequiredBufferSizes)
{
    struct Case {
        int kind, width, words;
    };
    // Kind 11 is taken on both sides of a step: widths 100 and 99999 need the same 800070 words,
    // width 100000 needs 800078. Kind 10 likewise grows from 300017 to 600020 words for a very
    // wide line. Kinds 0, 9 and -3 stand for unhandled ones, which get 320 words instead of an
    // error.
    const Case cases[] = {{11, 100, 800070},   {11, 99999, 800070}, {11, 100000, 800078}, {10, 5, 300017},
                          {12, 100, 100019},   {0, 100, 320},       {9, 100, 320},        {-3, 100, 320},
                          {10, 200000, 600020}};
    for (const Case& c : cases)
        EXPECT_EQ(getRequiredBufferSize(c.kind, c.width), c.words) << "kind " << c.kind << " width " << c.width;
}

TEST(RefGenInterface, ExportsOnlyItsFiveFunctions)
{
    // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one fails here
    // and not at a later call. RTLD_LOCAL keeps its symbols out of the global lookup scope.
    void* lib = dlopen(REFGEN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    // Must be fatal: with glibc a null handle means the default search scope, and the lookups
    // below would then ask the whole process instead of this library.
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"getRequiredBufferSize", "createReferenceData", "createReferenceFile",
                             "createReferenceDataForDownload", "createRefStaticTarget"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Names that would clash with safeclib or the SDK if they leaked.
    for (const char* name : {"memcpy_s", "strcpy_s", "strerror_s", "getSOPath", "LoadLibrary", "GetProcAddress",
                             "_ZN6refgen8memcpy_sEPvmPKvm", "_ZN6refgen8CShadingD1Ev", "_ZN6refgen9getSOPathERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    // Only gives back the reference taken by dlopen; the test program may hold the library through
    // its own linkage.
    dlclose(lib);
}

TEST(RefGenInterface, UnhandledKindsTouchNothing)
{
    Image img = makeImage(8, 2, 0, 8, [](int, int, int) { return 50; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(5, BREF, 2, 8, out);
    char buffer[256] = {};
    // Kind 5 has to be turned down by each of the three entry points with -1, whatever else is in
    // the otherwise valid record.
    EXPECT_EQ(createReferenceData(&ref, &img.rec, nullptr, false), -1);
    // The path could not be opened either, but that gives 4 for a handled kind, as FilePaths
    // shows. The -1 therefore tells that the kind is refused before the file matters.
    EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>("/nonexistent/x"), nullptr, false), -1);
    EXPECT_EQ(createReferenceDataForDownload(&ref, &img.rec, buffer, nullptr), -1);
    EXPECT_EQ(out[0], 0xABCD);
    ref.kind = Tiravel;
    // Tiravel and Sarna are handled by the other functions, yet the static target function refuses
    // both.
    EXPECT_EQ(createRefStaticTarget(&ref, &img.rec), -1);
    ref.kind = Sarna;
    EXPECT_EQ(createRefStaticTarget(&ref, &img.rec), -1);
}

// A download file replaces only a regular file, and only once all of it is
// written: a FIFO, a folder or a device in its place is refused (4) and left
// as it was, so is an old file when the new one cannot be written whole, and
// no half-written file stays behind.
TEST(RefGenInterface, DownloadFilesReplaceOnlyRegularFilesWrittenWhole)
{
    // The kinds disagree on their success code: General and Sarna report 1, Tiravel reports 0. The
    // refusal code 4 is common to them.
    struct Kind {
        int kind;
        int success;
    } kinds[] = {{General, 1}, {Sarna, 1}, {Tiravel, 0}};
    // make prepares the path before the call and check inspects it afterwards. When written is
    // true the kind's own success code is expected, otherwise 4.
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& other)> make;
        bool written;
        std::function<void(const std::string& path, const std::string& other)> check;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false,
         [](const std::string& p, const std::string&) {
             // lstat looks at the entry itself; the later cases rely on this too, as stat would
             // follow a link to its target.
             struct stat st {};
             ASSERT_EQ(lstat(p.c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
             // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer and hang the
             // test.
             const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(fd, 0);
             char byte;
             // With no writer left, an empty FIFO reads as 0 bytes; a result of 1 would mean that
             // part of the reference had been sent into it.
             EXPECT_LE(read(fd, &byte, 1), 0) << "bytes went into the FIFO";
             close(fd);
         }},
        {"folder",
         [](const std::string& p, const std::string&) {
             ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
             // The file inside proves that the folder is still the same one and was not removed
             // and made again.
             writeFile(p + "/inside", "kept");
         },
         false, [](const std::string& p, const std::string&) { EXPECT_EQ(readText(p + "/inside"), "kept"); }},
        {"link to a device",
         [](const std::string& p, const std::string&) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); }, false,
         [](const std::string& p, const std::string&) {
             char target[64] = {};
             // readlink returns the length, 9 for /dev/null, and adds no terminator. The zeroed
             // buffer with one byte held back keeps target a valid string for the next check.
             EXPECT_EQ(readlink(p.c_str(), target, sizeof(target) - 1), 9);
             EXPECT_STREQ(target, "/dev/null");
         }},
        {"file the disk cannot take whole",
         [](const std::string& p, const std::string&) {
             // Written before the limit is lowered. Its 18 bytes also lie below the limit of 20,
             // while a Tiravel file of this 8 pixel image takes 84 + 8 * 8 = 148 bytes and so
             // breaks off partway.
             writeFile(p, "previous reference");
             // Only the soft limit is lowered. The hard limit stays unlimited, so that check can
             // raise the soft one again without privileges.
             const rlimit small{20, RLIM_INFINITY};
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         false,
         [](const std::string& p, const std::string&) {
             const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
             // The limit holds for the whole process, so it has to be lifted here, before the next
             // case writes its own files.
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
             EXPECT_EQ(readText(p), "previous reference");
         }},
        {"link to a file",
         [](const std::string& p, const std::string& other) {
             // The link leads to a regular file, which may be replaced. The old content of 18
             // bytes makes the size check below tell new content from old.
             writeFile(other, "previous reference");
             ASSERT_EQ(symlink(other.c_str(), p.c_str()), 0);
         },
         true,
         [](const std::string& p, const std::string& other) {
             struct stat st {};
             ASSERT_EQ(lstat(p.c_str(), &st), 0);
             // The link itself must survive: the new reference goes into the file it points to,
             // and does not take the place of the link.
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_GT(readFile(other).size(), 20u);
         }},
    };
    // A write beyond the file size limit fails instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(k.kind) + ", " + c.name);
            // Fresh folders for each pair of kind and case, so nothing made for one case can be
            // mistaken for a leftover of another.
            TempDir dir;
            // Reports get a folder of their own; anything written there would otherwise count as
            // left behind in the listing below.
            TempDir reports;
            const std::string path = dir / "ref.dl";
            const std::string other = dir / "other.dl";
            c.make(path, other);
            Image img = makeImage(8, 2, 0, 8, [](int, int, int) { return 3u; });
            std::vector<uint16_t> out;
            shadingRefDataDll ref = makeRef(k.kind, SHC, 2, 8, out);
            EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()),
                                          const_cast<char*>(reports.path().c_str()), false),
                      c.written ? k.success : 4);
            // Runs before the listing and before the next case, because for the size limit case it
            // also restores the process limit.
            c.check(path, other);
            // Looks for entries under any other name, such as a temporary file that was not
            // renamed or removed after a failed write.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "ref.dl" || name == "other.dl") << "left behind: " << name;
            }
        }
    }
    // The signal setting is process-wide too, so the default is put back for the tests that
    // follow.
    signal(SIGXFSZ, SIG_DFL);
}

// ------------------------------------------------------------ Tiravel values

struct ValueCase {
    // One reference calculation with its input and the expected start of the output. The sample
    // function has the signature that makeImage takes: line, column, sample index.
    const char* name;
    int format, bitDepth, lines, refType, target;
    std::function<uint32_t(int, int, int)> sample;
    std::vector<uint16_t> expected;  // the first words of output
};

TEST(TiravelValues, WorkedValues)
{
    // Two lines with a mean of 100.5, which an integer mean would lose. Times 256 this is 25728,
    // the BREF value.
    const auto rows100and101 = [](int l, int, int) { return l == 0 ? 100u : 101u; };
    // 8-bit means are scaled by 256, and SHC multiplies by 255 / target. For target 200, 25728 *
    // 1.275 = 32803.2 gives 32803; for target 100, 65280 * 2.55 exceeds 16 bits and stops at
    // 65535. Words above 8 bits are not scaled: lines of 1000 and 1001 average 1000.5 and round up
    // to 1001. Channels stay interleaved in output, so the fifth word of the four-channel case is
    // again channel 0. Target 0 gives 0 instead of a division by zero.
    const std::vector<ValueCase> cases = {
        {"100/101 BREF", 0, 8, 2, BREF, 255, rows100and101, {25728, 25728}},
        {"100/101 SHC 255", 0, 8, 2, SHC, 255, rows100and101, {25728}},
        {"100/101 SHC 200", 0, 8, 2, SHC, 200, rows100and101, {32803}},
        {"255 BREF", 0, 8, 3, BREF, 255, [](int, int, int) { return 255u; }, {65280}},
        {"255 SHC 100 clamps", 0, 8, 3, SHC, 100, [](int, int, int) { return 255u; }, {65535}},
        {"16-bit full scale", 0, 16, 5, BREF, 255, [](int, int, int) { return 65535u; }, {65535, 65535}},
        {"16-bit mean", 0, 12, 2, BREF, 255, [](int l, int, int) { return l ? 1001u : 1000u; }, {1001}},
        {"RGB 10/20/30", 1, 8, 4, BREF, 255, [](int, int, int k) { return 10u * (k + 1); },
         {2560, 5120, 7680, 2560, 5120, 7680}},
        {"four channels", 2, 8, 1, BREF, 255, [](int, int, int k) { return 1u + k; }, {256, 512, 768, 1024, 256}},
        {"SHC target 0", 0, 8, 1, SHC, 0, [](int, int, int) { return 9u; }, {0}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = makeImage(6, c.lines, c.format, c.bitDepth, c.sample);
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, c.refType, c.lines, 6, out);
        // makeRef sets 255, which makes the SHC factor 1; only other targets show the scaling.
        ref.target = c.target;
        ASSERT_EQ(createReferenceData(&ref, &img.rec, nullptr, false), 0);
        // expected may be shorter than the output; just the words listed are compared.
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << "word " << i;
        // Exactly width x channels words, nothing behind them.
        EXPECT_EQ(out[size_t(6) * channelsOf(c.format)], 0xABCD);
    }
}

TEST(TiravelValues, RefusedInputsLeaveOutputUntouched)
{
    struct Case {
        const char* name;
        std::function<void(shadingRefDataDll&, refImageDataDll&)> spoil;
        int result;
    };
    // Each entry spoils one thing in a valid call. Unsupported pixel formats give 2, an unknown
    // refType or zero lines give 3, and arguments that cannot be used at all give -1. The stride
    // case sets 10 bytes where 6 RGB pixels need 18.
    const std::vector<Case> cases = {
        {"BGR is refused, not a silent success", [](auto&, auto& i) { i.pixelFormat = 3; }, 2},
        {"format above 3", [](auto&, auto& i) { i.pixelFormat = 7; }, 2},
        {"negative format", [](auto&, auto& i) { i.pixelFormat = -1; }, 2},
        {"refType 2", [](auto& r, auto&) { r.refType = 2; }, 3},
        {"no lines", [](auto& r, auto&) { r.lineCount = 0; }, 3},
        {"negative line count", [](auto& r, auto&) { r.lineCount = -2; }, -1},
        {"negative first line", [](auto& r, auto&) { r.firstLine = -1; }, -1},
        {"null image data", [](auto&, auto& i) { i.data = nullptr; }, -1},
        {"zero width", [](auto&, auto& i) { i.width = 0; }, -1},
        {"stride shorter than the pixels", [](auto&, auto& i) { i.stride = 10; }, -1},
        {"null output", [](auto& r, auto&) { r.output = nullptr; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = makeImage(6, 2, 1, 8, [](int, int, int) { return 7u; });
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, BREF, 2, 6, out);
        // Applied after makeRef, so it overrides the valid settings and leaves the rest of the
        // record intact.
        c.spoil(ref, img.rec);
        EXPECT_EQ(createReferenceData(&ref, &img.rec, nullptr, false), c.result);
        // Checks the vector and not ref.output, so it also works for the case that sets the output
        // pointer to null.
        EXPECT_EQ(out[0], 0xABCD);
    }
    // Null records must be refused before any field is read.
    EXPECT_EQ(createReferenceData(nullptr, nullptr, nullptr, false), -1);
}

TEST(TiravelValues, OutlierSuppressionPullsColumnToTrimmedMean)
{
    // 100 lines of 200 with one dark line: the plain mean 198 becomes 200.
    Image img = makeImage(4, 100, 0, 8, [](int l, int, int) { return l == 37 ? 0u : 200u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 100, 4, out);
    ASSERT_EQ(createReferenceData(&ref, &img.rec, nullptr, false), 0);
    // One line of 0 among 99 of 200 gives 19800 / 100 = 198, and 198 * 256 = 50688.
    EXPECT_EQ(out[0], 50688);
    // The last argument switches the suppression on. Without the dark line the mean is 200, so
    // each column becomes 200 * 256 = 51200.
    ASSERT_EQ(createReferenceData(&ref, &img.rec, nullptr, true), 0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 51200);
}

TEST(TiravelValues, ExtrapolationNeverWrapsBelowZero)
{
    // A steep rise on the usable stretch would continue below zero towards
    // column 0; those cells saturate at 0 instead of reading back as huge.
    const int width = 200;
    // Column c holds 2 * c, capped at 255 from column 128 on, so the stretch used for the
    // extrapolation lies wholly on the rise.
    Image img = makeImage(width, 1, 0, 8, [](int, int c, int) { return uint32_t(std::min(255, c * 2)); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 1, width, out);
    ref.noExtrapolationLeft = 0;
    // Columns 0 to 19 are replaced by extrapolated values; column 20 is the first to keep its own,
    // 40 * 256 = 10240.
    ref.extrapolationLeftPos = 20;
    ref.extrapolationWidth = 60;
    ASSERT_EQ(createReferenceData(&ref, &img.rec, nullptr, false), 0);
    EXPECT_EQ(out[20], 40 * 256);  // edge keeps its value
    EXPECT_EQ(out[0], 0);
    // A cell that had wrapped would read close to 65535 and break this rising order, even if
    // column 0 itself came out right.
    for (int c = 0; c < 20; ++c) EXPECT_LE(out[c], out[c + 1]) << c;
}

TEST(TiravelValues, ConcurrentCallsKeepTheirOwnResults)
{
    // Calls on different records and images share nothing.
    constexpr int kThreads = 4;
    std::vector<Image> images;
    // Sized up front because each record keeps a pointer into its outs entry.
    std::vector<std::vector<uint16_t>> outs(kThreads), expected(kThreads);
    std::vector<shadingRefDataDll> refs;
    for (int t = 0; t < kThreads; ++t) {
        // The slope depends on t, so each thread has a different image and a result mixed up
        // between threads would be noticed. Growing the images vector is harmless to the records
        // inside, as a moved Image keeps its pixel buffer.
        images.push_back(makeImage(300, 40, 1, 8, [t](int l, int c, int k) { return uint32_t((c * (t + 1) + l + k) % 256); }));
        // Even threads calculate BREF and odd ones SHC, so both paths run side by side.
        refs.push_back(makeRef(Tiravel, t % 2 ? SHC : BREF, 40, 300, outs[t]));
        refs[t].target = 180;
        refs[t].noExtrapolationLeft = 0;
        refs[t].extrapolationLeftPos = 20;
        refs[t].extrapolationWidth = 50;
        // A run without other threads supplies the expected values; suppression and left
        // extrapolation are on, to take in the longer calculation.
        ASSERT_EQ(createReferenceData(&refs[t], &images[t].rec, nullptr, true), 0);
        expected[t] = outs[t];
        // Clears the buffer without resizing it, so ref.output stays valid and a match later can
        // only come from the threaded calls.
        std::fill(outs[t].begin(), outs[t].end(), 0);
    }
    std::vector<std::thread> threads;
    // -99 is no expected result, so an entry that no thread has set fails the check below.
    std::vector<int> results(kThreads, -99);
    // Started only once all vectors are complete, since the threads hold references to their
    // elements. t is captured by value because the loop goes on changing its own copy, and each
    // thread writes just its own results entry.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Five rounds make it likelier that the calls really overlap.
            for (int i = 0; i < 5; ++i)
                results[t] = createReferenceData(&refs[t], &images[t].rec, nullptr, true);
        });
    // Results are read and checked only after every thread has ended.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], 0);
        // 300 pixels of 3 channels are 900 words. The comparison must stop there: behind them
        // expected still holds 0xABCD, while outs was cleared to 0.
        EXPECT_EQ(std::vector<uint16_t>(outs[t].begin(), outs[t].begin() + 900),
                  std::vector<uint16_t>(expected[t].begin(), expected[t].begin() + 900));
    }
}

// ------------------------------------------------------------ Tiravel download

std::string datasetName(bool shc, int refNo)
{
    // One hexadecimal digit from the low four bits, so 3 gives '3' and 10 would give 'A'.
    char digit = "0123456789ABCDEF"[refNo & 15];
    // Both names fill 32 bytes: 23 + 1 + 8 here, 24 + 1 + 6 + 1 for BREF, which ends in a zero
    // byte where SHC has a space. The explicit count is what gets that zero byte into the string.
    if (shc) return std::string("VELMARINTH SHC DATASET ") + digit + std::string(8, ' ');
    return std::string("VELMARINTH BREF DATASET ") + digit + std::string(6, ' ') + std::string(1, '\0');
}

// Expected file of a reference without regions, built from the layout:
// header, then four planes (bit, first, last, width values) where the planes
// that the format does not carry hold the fill word.
std::vector<uint8_t> expectedTiravelFile(const Image& img, const shadingRefDataDll& ref, uint16_t first, uint16_t last)
{
    const int w = img.rec.width;
    const int ch = channelsOf(img.rec.pixelFormat);
    const bool shc = ref.refType != BREF;
    // Per channel value by documented arithmetic.
    auto value = [&](int col, int k) -> uint16_t {
        uint64_t sum = 0;
        // Starts at firstLine, so lines before it must not influence the mean.
        for (int l = ref.firstLine; l < ref.firstLine + ref.lineCount; ++l) {
            const uint8_t* p = img.bytes.data() + size_t(l) * img.rec.stride;
            if (img.rec.bitDepth <= 8)
                sum += p[col * ch + k];
            else
                sum += p[(col * ch + k) * 2] | (p[(col * ch + k) * 2 + 1] << 8);
        }
        // 8-bit means are multiplied by 256 before rounding, which keeps the fraction: 100.5
        // becomes 25728 and not 101 * 256. Two-byte samples keep their own scale.
        double mean = img.rec.bitDepth <= 8 ? double(sum) * 256.0 / ref.lineCount : double(sum) / ref.lineCount;
        uint32_t cell = uint32_t(std::floor(mean + 0.5));
        if (!shc) return uint16_t(std::min<uint32_t>(cell, 65535));
        // Works on the rounded cell in single precision and then cuts off the fraction instead of
        // rounding: 25728 * 1.275 = 32803.2 gives 32803.
        float v = float(cell) * (255.0f / float(ref.target));
        return uint16_t(std::min<double>(std::floor(v), 65535.0));
    };
    // Which image channel each plane shows (-1: fill).
    int source[4];
    // Plane 0 carries the mono image or, with four channels, the last channel; planes 1 to 3 carry
    // the first three channels in image order. RGB therefore leaves plane 0 to the fill, and mono
    // leaves the other three.
    switch (img.rec.pixelFormat) {
    case 0: source[0] = 0, source[1] = source[2] = source[3] = -1; break;
    case 1: source[0] = -1, source[1] = 0, source[2] = 1, source[3] = 2; break;
    default: source[0] = 3, source[1] = 0, source[2] = 1, source[3] = 2; break;
    }
    Bytes b;
    // Both titles are padded to 16 bytes. With two words and the 32-byte name the file header
    // comes to 52 bytes.
    b.text(shc ? "SHC BLOCK       " : "BREF BLOCK      ");
    b.u16(0x000F);
    b.u16(uint16_t(w));
    b.text(datasetName(shc, ref.refNo));
    for (int plane = 0; plane < 4; ++plane) {
        // The planes are marked 1, 2, 4 and 8. This and the two words after it make an 8-byte
        // head, so the file is 52 + 4 * (8 + 2 * w) = 84 + 8 * w bytes long.
        b.u32(1u << plane);
        b.u16(first);
        b.u16(last);
        // The fill depends on the reference type: 0xFFFF for SHC, 0 for BREF.
        for (int c = 0; c < w; ++c) b.u16(source[plane] < 0 ? (shc ? 0xFFFF : 0x0000) : value(c, source[plane]));
    }
    return b.v;
}

// Together the cases cover both reference types, one to four channels and both sample sizes; refNo
// must show up as the digit in the dataset name.
struct FileCase {
    const char* name;
    int format, bitDepth, refType, refNo, target;
};

TEST(TiravelDownload, GoldenFilesByteByByte)
{
    const FileCase cases[] = {
        {"RGB SHC", 1, 8, SHC, 1, 200},
        {"mono 16-bit BREF", 0, 16, BREF, 4, 255},
        {"four channels BREF", 2, 8, BREF, 3, 255},
        {"four channels SHC", 2, 8, SHC, 2, 255},
    };
    TempDir dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 37, lines = 5;
        // The samples vary with line, column and channel, so a swapped plane or a shifted column
        // changes bytes. The two-byte samples reach at most 249 * 200 + 17 = 49817, which uses the
        // high byte without overflowing. With target 200, the brighter RGB columns run into the
        // limit of 65535.
        Image img = makeImage(w, lines, c.format, c.bitDepth, [&](int l, int col, int k) {
            uint32_t v = uint32_t((col * 7 + k * 31 + l * 3) % 250);
            return c.bitDepth > 8 ? v * 200u + 17u : v;
        });
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, c.refType, lines - 1, w, out);
        ref.firstLine = 1;
        ref.refNo = c.refNo;
        ref.target = c.target;
        // With no region enabled, these two pass unchanged into the plane heads, although 48 lies
        // beyond the last of the 37 columns.
        ref.firstValidPixel = 12;
        ref.lastValidPixel = 48;
        const std::string path = dir / "ref.zt57";
        ASSERT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), nullptr, false), 0);
        const std::vector<uint8_t> file = readFile(path);
        // 84 + 8 * 37 = 380 bytes.
        EXPECT_EQ(file.size(), size_t(84 + 8 * w));
        EXPECT_TRUE(sameBytes(expectedTiravelFile(img, ref, 12, 48), file));

        // The download block of the same call holds the same bytes.
        std::vector<char> block(84 + 8 * w, 'x');
        // Reuses the record after the file call, so a change to its settings by that call would
        // show up as a difference between block and file.
        ASSERT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), nullptr), 0);
        EXPECT_TRUE(sameBytes(file, std::vector<uint8_t>(block.begin(), block.end())));
    }
}

TEST(TiravelDownload, RgbFileOf1024Pixels)
{
    TempDir dir;
    Image img = makeImage(1024, 2, 1, 8, [](int, int, int k) { return 50u + k; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, SHC, 2, 1024, out);
    const std::string path = dir / "rgb.zt57";
    ASSERT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), nullptr, false), 0);
    const std::vector<uint8_t> f = readFile(path);
    // 84 + 8 * 1024 = 8276.
    ASSERT_EQ(f.size(), 8276u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 16), "SHC BLOCK       ");
    // The word 0x000F and then the width, 1024 = 0x0400, each with its low byte first.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 20), (std::vector<uint8_t>{0x0F, 0x00, 0x00, 0x04}));
    EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 52), "VELMARINTH SHC DATASET 1        ");
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 52, f.begin() + 56), (std::vector<uint8_t>{1, 0, 0, 0}));
    // Skips the 4 bytes of first and last position in the plane head. The byte belongs to the
    // first value of plane 0, which an SHC file of an RGB image fills with 0xFFFF.
    EXPECT_EQ(f[56 + 4], 0xFF);
    // The values stay in output as well: planes with their 3-word heads.
    EXPECT_EQ(out[0], 0);
    // Unlike after createReferenceData, output now holds separate planes. Each takes 3 + 1024
    // words, so plane 1 begins at word 1027 with its number, and its values begin at word 1030.
    // Target 255 leaves the values at 50 * 256 and 51 * 256.
    EXPECT_EQ(out[3], 50 * 256);
    EXPECT_EQ(out[1024 + 3], 1);
    EXPECT_EQ(out[1024 + 6], 51 * 256);
}

TEST(TiravelDownload, PlaneHeadersCarryTheRegionUpdate)
{
    TempDir dir;
    Image img = makeImage(64, 1, 0, 8, [](int, int c, int) { return uint32_t(c); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 1, 64, out);
    // The single region starts at 100 and is 64 wide, so the last valid pixel is 100 + 64 - 1 =
    // 163.
    ref.roi.enabled[0] = true;
    ref.roi.position[0] = 100;
    ref.roi.width[0] = 64;
    ref.roi.position[2] = 5;  // disabled entries end up at 65000
    ref.roi.position[3] = 7;
    const std::string path = dir / "regions.zt57";
    ASSERT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), nullptr, false), 0);
    // The call writes to the caller's record: the valid range is taken from the enabled region,
    // and the positions of disabled regions are overwritten.
    EXPECT_EQ(ref.firstValidPixel, 100u);
    EXPECT_EQ(ref.lastValidPixel, 163u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(ref.roi.position[i], 65000u) << i;
    const std::vector<uint8_t> f = readFile(path);
    for (int plane = 0; plane < 4; ++plane) {
        // 52 bytes of file header, then planes of 8 + 2 * 64 = 136 bytes, which puts the heads at
        // 52, 188, 324 and 460.
        const size_t at = 52 + size_t(plane) * (8 + 128);
        // The first position follows the 4-byte plane bit, and the last position follows 2 bytes
        // later. All four planes carry the same pair, also those that hold only fill.
        EXPECT_EQ(f[at + 4] | (f[at + 5] << 8), 100);
        EXPECT_EQ(f[at + 6] | (f[at + 7] << 8), 163);
    }
    EXPECT_EQ(out[0], 0);  // monoPlaneNo
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 163);
}

TEST(TiravelDownload, RefusedCallsKeepAnExistingFile)
{
    struct Case {
        const char* name;
        std::function<void(shadingRefDataDll&, refImageDataDll&)> spoil;
        int result;
    };
    // The download functions have codes of their own: BGR gives -102 here but 2 from
    // createReferenceData, and zero lines give -1 instead of 3. A refNo of 0 or 10 is out of range
    // and gives -104.
    const std::vector<Case> cases = {
        {"refNo 10", [](auto& r, auto&) { r.refNo = 10; }, -104},
        {"refNo 0", [](auto& r, auto&) { r.refNo = 0; }, -104},
        {"BGR", [](auto&, auto& i) { i.pixelFormat = 3; }, -102},
        {"no lines", [](auto& r, auto&) { r.lineCount = 0; }, -1},
        {"regions wider than the output", [](auto& r, auto&) {
             r.roi.enabled[0] = r.roi.enabled[1] = true;
             r.roi.position[0] = 0, r.roi.width[0] = 4;
             // Four pixels at 0 and four at 200000 span 200004 pixels from end to end, far more
             // than the output sized for width 8 can take.
             r.roi.position[1] = 200000, r.roi.width[1] = 4;
         }, -1},
    };
    TempDir dir;
    const std::string path = dir / "keep.zt57";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that damage done by one does not carry over into the
        // next.
        writeFile(path, "previous reference");
        Image img = makeImage(8, 2, 1, 8, [](int, int, int) { return 3u; });
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, SHC, 2, 8, out);
        c.spoil(ref, img.rec);
        EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), nullptr, false), c.result);
        EXPECT_EQ(readText(path), "previous reference");
        // A refusal must leave the output buffer alone as well as the file.
        EXPECT_EQ(out[0], 0xABCD);
        // Larger than the 148 bytes of a complete download for 8 pixels, so even a wrongly
        // accepted call would stay inside the block.
        std::vector<char> block(200, 'x');
        // The same spoilt record must give the same code whether a file or a memory block is asked
        // for.
        EXPECT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), nullptr), c.result);
        EXPECT_EQ(block[0], 'x');
    }
}

TEST(TiravelDownload, ProgressLinesInOrder)
{
    // The lines a caller sees on standard output, in order; the scratch
    // buffer line appears whenever no download buffer is given.
    TempDir dir;
    const std::string path = dir / "progress.zt57";
    struct Case {
        const char* name;
        bool toFile;
        std::vector<std::string> lines;  // expected in this order
        const char* absent;
    };
    // The entries are pieces of the output, and other text may stand between them. The size 148 is
    // 84 + 8 * 8 for the 8 pixel image.
    const std::vector<Case> cases = {
        {"file",
         true,
         {"shadingTIRAVEL:firstValidPixel:0,lastValidPixel:0,roipos:0,roiwidth:0\n",
          "refpt: ",
          "# generated header and plane objects and calculated download file size (148)"
          "# generated header and plane objects and calculated download file size(148),kindofref:1\n",
          "# opened/created output file# opened/created output file\n",
          "# buffer size cmd 800070\n",
          "dspt: ",
          "# filled header with information# filled header with information\n",
          "# wrote header to file SHC BLOCK       ",
          "# lutheader fertig\n",
          "# start sarnatiraveltest\n",
          "# vorbereitung fertig (t:0,h:2)\n",
          "# start data sarna tiravel",
          "# write plane 0 (f:0)\n# write plane 1 (f:0)\n# write plane 2 (f:0)\n# write plane 3 (f:0)\n",
          "# created color planes# created SHC/BREF data# created SHC/BREF data\n",
          "# wrote header for color plane 1# created SHC/BREF data (po:0)\nFirstValidPixel = 0LastValidPixel = 0"
          "# wrote header for color plane, 1,0,0 \n",
          "# wrote header for color plane 8# created SHC/BREF data (po:2)\n",
          "# file written\n"},
         nullptr},
        {"buffer",
         false,
         {"# generated header and plane objects and calculated download file size(148),kindofref:1\n", "dspt: ",
          "# file written\n"},
         "# buffer size cmd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = makeImage(8, 2, 0, 8, [](int, int, int) { return 3u; });
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, SHC, 2, 8, out);
        std::vector<char> block(84 + 8 * 8);
        // Capturing ends before the result is asserted; a fatal failure in between would leave
        // standard output redirected for later tests.
        testing::internal::CaptureStdout();
        const int result = c.toFile ? createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), nullptr, false)
                                    : createReferenceDataForDownload(&ref, &img.rec, block.data(), nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
        size_t at = 0;
        for (const std::string& line : c.lines) {
            // The search goes on from the end of the previous match, so a piece that comes too
            // early is not found, and repeated text needs a second occurrence.
            const size_t found = printed.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
            at = found + line.size();
        }
        // Searched in the whole output, not just behind the last match, since the line must not
        // appear anywhere.
        if (c.absent) {
            EXPECT_EQ(printed.find(c.absent), std::string::npos);
        }
    }
}

TEST(TiravelDownload, FilePaths)
{
    TempDir dir;
    // The relative paths below resolve against the working folder, so this keeps whatever the
    // library writes inside the temporary one.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Image img = makeImage(8, 2, 0, 8, [](int, int, int) { return 3u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, SHC, 2, 8, out);

    // An unopenable path: 4, and output keeps its contents.
    EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>("missing/dir/x.zt57"), nullptr, false), 4);
    // The fill must still be there, so a failed opening may not leave calculated values behind.
    EXPECT_EQ(out[0], 0xABCD);
    // An empty path names usr/local/share/test.zt57 below the current folder.
    EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(""), nullptr, false), 4);
    ASSERT_EQ(system("mkdir -p usr/local/share"), 0);
    // The same call succeeds once the folders are there, so the 4 above came from the missing
    // folders and not from the empty path.
    EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(""), nullptr, false), 0);
    EXPECT_EQ(readFile(dir / "usr/local/share/test.zt57").size(), size_t(84 + 8 * 8));
    // No path at all is a bad argument.
    EXPECT_EQ(createReferenceFile(&ref, &img.rec, nullptr, nullptr, false), -1);
}

}  // namespace
