// Building blocks of libRefGen that the exports do not show directly: edge
// extrapolation, outlier factors, region sorting and layout, debug reports
// and the utilities.
#include "Report.h"
#include "Shading.h"
#include "TestSupport.h"
#include "Utils.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>

using namespace refgen_test;
using refgen::CShading;

namespace {

// ------------------------------------------------------------ extrapolation

struct Line {
    std::vector<uint32_t> cells;
    CShading shading;
    Line(int width, int channels, uint32_t fill) : cells(size_t(width) * channels, fill)
    {
        shading.columnValues = cells.data();
        shading.lineWidth = width;
    }
};

TEST(Extrapolation, HundredColumnStretchContinuesItsSlope)
{
    // Stretch 50..149: first 40 cells 100, last 40 cells 120; slope 20 / 60.
    Line line(200, 1, 110);
    for (int c = 50; c < 90; ++c) line.cells[c] = 100;
    for (int c = 110; c < 150; ++c) line.cells[c] = 120;
    line.shading.Extrapolate(50, 150, 0, 0, true, false, 1, false);
    const uint32_t expected[] = {100, 99, 99, 99, 98, 98, 98, 97, 97, 97};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(line.cells[50 - i], expected[i]) << "column " << 50 - i;
    EXPECT_EQ(line.cells[51], 100u);  // inside the stretch: untouched
}

TEST(Extrapolation, WindowSizeFollowsTheStretchLength)
{
    // A flat stretch of 100 whose last cell is 180: the end window's mean
    // and the divisor show the window half size e of each stretch length.
    struct Case {
        int length;
        uint32_t atMinus1, atMinus2;
    };
    const Case cases[] = {
        {100, 99, 99},  // e 20, windows 40, divisor 60: slope 2 / 60
        {41, 98, 96},   // e 20, divisor 1: slope 2
        {40, 99, 99},   // e 10, windows 20, divisor 20: slope 0.2
        {4, 80, 60},    // e 1, windows 2, divisor 2: slope 20
        {3, 60, 20},    // e 1, windows share the middle column, divisor 1: slope 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Line line(200, 1, 100);
        const int start = 50;
        line.cells[start + c.length - 1] = 180;
        line.shading.Extrapolate(start, start + c.length, 0, 0, true, false, 1, false);
        EXPECT_EQ(line.cells[start], 100u);
        EXPECT_EQ(line.cells[start - 1], c.atMinus1);
        EXPECT_EQ(line.cells[start - 2], c.atMinus2);
    }
}

TEST(Extrapolation, SidesChannelsAndLimits)
{
    // Flat stretches give the edge value; each channel keeps its own level.
    {
        Line line(100, 3, 0);
        for (int c = 0; c < 100; ++c)
            for (int k = 0; k < 3; ++k) line.cells[c * 3 + k] = (c < 10 || c > 90) ? 7 : 1000u * (k + 1);
        line.shading.Extrapolate(10, 30, 70, 90, true, true, 3, false);
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c <= 10; ++c) EXPECT_EQ(line.cells[c * 3 + k], 1000u * (k + 1)) << c << "/" << k;
            for (int c = 90; c < 100; ++c) EXPECT_EQ(line.cells[c * 3 + k], 1000u * (k + 1)) << c << "/" << k;
        }
    }
    // A side that is off keeps its cells.
    {
        Line line(60, 1, 5);
        for (int c = 10; c <= 50; ++c) line.cells[c] = 300;
        line.shading.Extrapolate(10, 30, 30, 50, false, true, 1, false);
        EXPECT_EQ(line.cells[0], 5u);
        EXPECT_EQ(line.cells[59], 300u);
    }
    // Edge columns at the line ends rewrite only themselves.
    {
        Line line(50, 1, 0);
        for (int c = 0; c < 50; ++c) line.cells[c] = 100 + c;
        line.shading.Extrapolate(0, 20, 29, 49, true, true, 1, false);
        EXPECT_EQ(line.cells[0], 100u);
        EXPECT_EQ(line.cells[49], 149u);
        EXPECT_EQ(line.cells[1], 101u);
    }
    // Positions that leave the line change nothing and read nothing outside.
    {
        Line line(30, 1, 9);
        line.shading.Extrapolate(-5, 1, 25, 40, true, true, 1, false);
        line.shading.Extrapolate(0, 1, 29, 30, true, true, 1, true);
        for (uint32_t v : line.cells) EXPECT_EQ(v, 9u);
    }
}

TEST(Extrapolation, NegativeContinuationSaturatesAtZero)
{
    Line line(100, 1, 0);
    for (int c = 0; c < 100; ++c) line.cells[c] = uint32_t(c * 100);
    line.shading.Extrapolate(40, 80, 0, 0, true, false, 1, false);  // slope 100 per column
    EXPECT_EQ(line.cells[40], 4000u);
    EXPECT_EQ(line.cells[1], 100u);
    EXPECT_EQ(line.cells[0], 0u);
    // Stretches too short for their windows still end finite.
    Line shortLine(20, 1, 50);
    shortLine.shading.Extrapolate(5, 7, 10, 11, true, true, 1, false);
    for (uint32_t v : shortLine.cells) EXPECT_EQ(v, 50u);
}

TEST(Extrapolation, EvenOddVariantTreatsParitiesApart)
{
    // Even columns 100, odd columns 200, flat: each parity continues its level.
    Line line(120, 1, 0);
    for (int c = 0; c < 120; ++c) line.cells[c] = (c % 2) ? 200 : 100;
    line.shading.Extrapolate(20, 60, 60, 100, true, true, 1, true);
    for (int c = 0; c < 20; ++c) EXPECT_EQ(line.cells[c], (c % 2) ? 200u : 100u) << c;
    for (int c = 100; c < 120; ++c) EXPECT_EQ(line.cells[c], (c % 2) ? 200u : 100u) << c;
}

// ------------------------------------------------------------ outlier factors

TEST(OutlierFactors, WorkedColumns)
{
    struct Case {
        const char* name;
        int lines, bitDepth;
        std::function<uint32_t(int)> sample;  // by line
        double factor;
    };
    const std::vector<Case> cases = {
        {"99 x 200 and one 0", 100, 8, [](int l) { return l == 0 ? 0u : 200u; }, 200.0 / 198.0},
        {"1 .. 10", 10, 8, [](int l) { return uint32_t(l + 1); }, 7.5 / 5.5},
        {"shuffled 1 .. 10", 10, 8, [](int l) { return uint32_t((l * 7) % 10 + 1); }, 7.5 / 5.5},
        {"16-bit 99 x 2000 and one 0", 100, 16, [](int l) { return l == 50 ? 0u : 2000u; }, 2000.0 / 1980.0},
        {"16-bit shuffled 1000 .. 10000", 10, 16, [](int l) { return uint32_t(((l * 3) % 10 + 1) * 1000); },
         7.5 / 5.5},
        {"all equal", 7, 8, [](int) { return 42u; }, 1.0},
        {"all zero", 5, 8, [](int) { return 0u; }, 1.0},
        {"one line", 1, 8, [](int) { return 9u; }, 1.0},
        // 40 lines keep ranks 18 .. 38: of two bright samples only the top one is dropped.
        {"two bright samples of 40", 40, 8, [](int l) { return l < 2 ? 250u : 100u; },
         ((20.0 * 100.0 + 250.0) / 21.0) / ((38.0 * 100.0 + 2.0 * 250.0) / 40.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = makeImage(3, c.lines, 0, c.bitDepth, [&](int l, int, int) { return c.sample(l); });
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(Tiravel, BREF, c.lines, 3, out);
        CShading s;
        const std::vector<double> f = s.calcFactors4OutlierSuppression(&img.rec, &ref, 1, 0, 1, 2, 3);
        ASSERT_EQ(f.size(), 3u);
        for (double v : f) EXPECT_DOUBLE_EQ(v, c.factor);
    }
}

TEST(OutlierFactors, RgbSharesOneFactorAndRangeFollowsExtrapolation)
{
    // Red has one dark sample per column, green and blue are flat: the
    // column's factor uses the sums of equal ranks over the three channels.
    const int width = 1024;
    Image img = makeImage(width, 100, 1, 8, [](int l, int, int k) { return k == 0 ? (l == 3 ? 0u : 200u) : 100u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 100, width, out);
    ref.noExtrapolationLeft = 0;
    ref.extrapolationLeftPos = 40;
    ref.noExtrapolationRight = 0;
    ref.extrapolationRightPos = 1000;
    CShading s;
    const std::vector<double> f = s.calcFactors4OutlierSuppression(&img.rec, &ref, 3, 0, 1, 2, 3);
    ASSERT_EQ(f.size(), size_t(width));
    const double expected = (20400.0 / 153.0) / (39800.0 / 300.0);
    EXPECT_DOUBLE_EQ(f[39], 1.0);
    EXPECT_DOUBLE_EQ(f[40], expected);
    EXPECT_DOUBLE_EQ(f[1000], expected);
    EXPECT_DOUBLE_EQ(f[1001], 1.0);
}

// ------------------------------------------------------------ regions

TEST(Regions, SortKeepsEqualPositionsInOrder)
{
    ReferenceRoiSet set{};
    const uint64_t pos[4] = {300, 100, 100, 200};
    for (int i = 0; i < 4; ++i) {
        set.enabled[i] = i != 2;
        set.position[i] = pos[i];
        set.width[i] = 10 + i;
    }
    CShading::bubbleSortROIStart(set);
    EXPECT_EQ(set.position[0], 100u);
    EXPECT_EQ(set.width[0], 11u);
    EXPECT_TRUE(set.enabled[0]);
    EXPECT_EQ(set.position[1], 100u);
    EXPECT_EQ(set.width[1], 12u);
    EXPECT_FALSE(set.enabled[1]);
    EXPECT_EQ(set.position[2], 200u);
    EXPECT_EQ(set.position[3], 300u);
    EXPECT_EQ(set.width[3], 10u);
}

class RegionBuilder : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder() const { return dir.path() + "/"; }
};

TEST_F(RegionBuilder, TwoRegionsWithAGap)
{
    const int w = 1000;
    Image img = makeImage(w, 1, 0, 8, [](int, int c, int) { return uint32_t(c % 200 + 1); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 1, w, out);
    ref.refNo = 3;
    ref.monoPlaneNo = 6;
    ref.roi.enabled[0] = ref.roi.enabled[1] = true;
    ref.roi.position[0] = 700, ref.roi.width[0] = 500;  // given out of order
    ref.roi.position[1] = 100, ref.roi.width[1] = 500;
    CShading s;
    ASSERT_EQ(s.createShadingDataSarnaTiravel(&img.rec, &ref, folder().c_str(), false), 1);
    EXPECT_EQ(s.planeColumns, 1100u);
    EXPECT_EQ(ref.firstValidPixel, 100u);
    EXPECT_EQ(ref.lastValidPixel, 1199u);
    EXPECT_EQ(ref.roi.position[0], 100u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 1199);
    EXPECT_EQ(out[3 + 0], 1 * 256);
    EXPECT_EQ(out[3 + 499], (499 % 200 + 1) * 256);
    EXPECT_EQ(out[3 + 500], 0);  // gap keeps the BREF fill
    EXPECT_EQ(out[3 + 599], 0);
    EXPECT_EQ(out[3 + 600], (500 % 200 + 1) * 256);
    EXPECT_EQ(out[3 + 1099], (999 % 200 + 1) * 256);
    EXPECT_EQ(out[1103], 0xABCD);

    const std::string report = readText(folder() + "Offset_reference_GREY_3.csv");
    EXPECT_EQ(report.rfind("Offset_reference\nVersion: Sarna \nWidth: 1100;height:1 \nFirst valid Pixel:100 ;last "
                           "valid pixel: 1199\nReference No.3\nThreshold:255\nExtrapolation was disabled\n"
                           "Index;Red;Green;Blue\n100;256;\n",
                           0),
              0u);
    EXPECT_NE(report.find("\n599;25600;\n600;65535;\n"), std::string::npos);
    EXPECT_NE(report.find("\n699;65535;\n700;25856;\n"), std::string::npos);
    EXPECT_NE(report.find("\n1199;51200;\n"), std::string::npos);
}

TEST_F(RegionBuilder, RgbPlanesOfTheSystemCase)
{
    const int w = 2048;
    Image img = makeImage(w, 2, 1, 8, [](int, int, int k) { return 10u * (k + 1); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, SHC, 2, w, out);
    ref.roi.enabled[0] = true;
    ref.roi.position[0] = 100;
    ref.roi.width[0] = w;
    ref.firstValidPixel = 100;
    ref.lastValidPixel = 2147;
    ref.noExtrapolationLeft = 0;  // flat image: extrapolation changes nothing
    ref.extrapolationLeftPos = 10;
    ref.extrapolationWidth = 50;
    CShading s;
    ASSERT_EQ(s.createShadingDataSarnaTiravel(&img.rec, &ref, folder().c_str(), false), 1);
    EXPECT_EQ(s.planeColumns, 2048u);
    for (int k = 0; k < 3; ++k) {
        const size_t head = size_t(k) * 2051;
        EXPECT_EQ(out[head], k);
        EXPECT_EQ(out[head + 1], 100);
        EXPECT_EQ(out[head + 2], 2147);
        EXPECT_EQ(out[head + 3], 2560 * (k + 1));
        EXPECT_EQ(out[head + 3 + 2047], 2560 * (k + 1));
    }
    const std::string report = readText(folder() + "Shading_reference_COLOR_1.csv");
    EXPECT_NE(report.find("Left Extrapolation used:1;Position 10; Width: 50\nRight Extrapolation used:0;Position 0; "
                          "Width: 50\nIndex;Red;Green;Blue\n100;2560;5120;7680;\n"),
              std::string::npos);
    EXPECT_NE(report.find("\n2147;2560;5120;7680;\n"), std::string::npos);
}

TEST_F(RegionBuilder, NoRegionKeepsValidPixels)
{
    Image img = makeImage(16, 1, 2, 8, [](int, int, int k) { return 1u + k; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, BREF, 1, 16, out);
    ref.firstValidPixel = 5;
    ref.lastValidPixel = 20;
    CShading s;
    ASSERT_EQ(s.createShadingDataSarnaTiravel(&img.rec, &ref, folder().c_str(), false), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ref.roi.position[i], 65000u);
    EXPECT_EQ(ref.firstValidPixel, 5u);
    EXPECT_EQ(ref.lastValidPixel, 20u);
    // Four-channel plane numbers: red 0, green 2, blue 1, fourth 3.
    const int numbers[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[size_t(k) * 19], numbers[k]);
        EXPECT_EQ(out[size_t(k) * 19 + 3], 256 * (k + 1));
    }
    // The BREF report lists the fourth channel too.
    EXPECT_NE(readText(folder() + "Offset_reference_COLOR_1.csv").find("\n5;256;512;768;1024;\n"), std::string::npos);
}

// ------------------------------------------------------------ General, older form

// The raw-buffer form and the record form of the General builder on the same
// 8-bit BGR image give the same values and the same report, each in its own
// default folder; the raw-buffer form hands out the object's own values.
TEST(GeneralBuilder, RawBufferFormMatchesTheRecordForm)
{
    const int w = 5, lines = 4;
    // Lines add 0, 1, 1, 2 to a sample: its mean is one above line 0.
    Image img = makeImage(w, lines, 3, 8, [](int l, int c, int k) { return uint32_t(10 + c + 20 * k + (l + 1) / 2); });
    for (int refType : {int(BREF), int(SHC)}) {
        SCOPED_TRACE(refType);
        TempDir root;
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(General, refType, lines, w, out);
        ref.target = 128;
        shadingRefDataDll raw = ref;
        std::vector<uint16_t> untouched(out.size(), 0xABCD);
        raw.output = untouched.data();

        CShading record;
        record.defaultReportRoot = root.path();
        CShading older;
        older.defaultReportRoot = root.path();
        // The older form makes <root>/Velmarinth/, which the record form's
        // default folder <root>/Velmarinth/Shading/ needs.
        ASSERT_EQ(older.createShadingData(img.bytes.data(), w, lines, img.rec.stride, 3, &raw, nullptr), 1);
        ASSERT_EQ(record.createShadingDataDef(&img.rec, &ref, nullptr), 1);

        ASSERT_EQ(raw.output, older.values16.data());
        EXPECT_EQ(std::vector<uint16_t>(raw.output, raw.output + 3 * w),
                  std::vector<uint16_t>(out.begin(), out.begin() + 3 * w));
        EXPECT_EQ(untouched[0], 0xABCD);
        // Red is the pixel's third byte: four times the mean 51 of column 0.
        EXPECT_EQ(out[0], refType == BREF ? 204 : 406);  // SHC: trunc(204 x 255 / 128)
        EXPECT_EQ(out[3 * 4 + 2], refType == BREF ? 4 * 15 : 119);

        const std::string name = refType == BREF ? "Offset_reference_COLOR_1.csv" : "Shading_reference_COLOR_1.csv";
        const std::string olderReport = readText(root / ("Velmarinth/" + name));
        EXPECT_NE(olderReport.find("\nVersion: General \nWidth: 5;height:4 \n"), std::string::npos);
        EXPECT_NE(olderReport.find("Index;Red;Green;Blue\n0;"), std::string::npos);
        EXPECT_EQ(olderReport, readText(root / ("Velmarinth/Shading/" + name)));
    }
    // Without an image there is nothing to read.
    shadingRefDataDll ref{};
    CShading s;
    EXPECT_EQ(s.createShadingData(nullptr, w, lines, 3 * w, 3, &ref, nullptr), refgen::kBadArgument);
}

// ------------------------------------------------------------ report files

TEST(DebugReports, DefaultFolderIsCreatedPrivate)
{
    TempDir dir;
    refgen::DebugReport report;
    ASSERT_TRUE(report.open(nullptr, dir.path(), {"Velmarinth"}, "a.csv"));
    report.write("x");
    report.close();
    struct stat st {};
    ASSERT_EQ(lstat((dir / "Velmarinth").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readText(dir / "Velmarinth/a.csv"), "x");
    // The second run replaces the report.
    ASSERT_TRUE(report.open(nullptr, dir.path(), {"Velmarinth"}, "a.csv"));
    report.write("y");
    report.close();
    EXPECT_EQ(readText(dir / "Velmarinth/a.csv"), "y");
}

TEST(DebugReports, PlantedLinksAreNeverFollowed)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0700), 0);
    writeFile(dir / "victim", "precious");
    // A default folder that is a link to somebody else's folder is refused.
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "Velmarinth").c_str()), 0);
    refgen::DebugReport report;
    EXPECT_FALSE(report.open(nullptr, dir.path(), {"Velmarinth"}, "a.csv"));
    EXPECT_NE(access((dir / "elsewhere/a.csv").c_str(), F_OK), 0);
    // A default folder writable by others is refused.
    ASSERT_EQ(mkdir((dir / "open").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
    EXPECT_FALSE(report.open(nullptr, dir.path(), {"open"}, "a.csv"));
    // A link planted under the report's name is replaced, its target untouched.
    ASSERT_EQ(mkdir((dir / "shared").c_str(), 0777), 0);
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "shared/a.csv").c_str()), 0);
    ASSERT_TRUE(report.open((dir / "shared/").c_str(), "/unused", {"x"}, "a.csv"));
    report.write("report");
    report.close();
    EXPECT_EQ(readText(dir / "victim"), "precious");
    EXPECT_EQ(readText(dir / "shared/a.csv"), "report");
}

TEST(DebugReports, FolderWithoutSeparatorAndUnwritableFolder)
{
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Image img = makeImage(8, 1, 0, 8, [](int, int, int) { return 4u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Tiravel, SHC, 1, 8, out);
    ref.refNo = 2;
    CShading s;
    ASSERT_EQ(s.createShadingDataSarnaTiravel(&img.rec, &ref, "out", false), 1);
    struct stat st {};
    EXPECT_EQ(stat("out", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(readText("outShading_reference_GREY_2.csv").empty());
    // A folder that cannot be made: no report, the values still arrive.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.createShadingDataSarnaTiravel(&img.rec, &ref, "/proc/refgen-none/", false), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not open file, reason 0x2   2"), std::string::npos);
    EXPECT_EQ(out[3], 1024);
}

// ------------------------------------------------------------ utilities

TEST(Utilities, Formatting)
{
    std::string s;
    EXPECT_EQ(refgen::string_format(s, "%d;", 12), "12;");
    EXPECT_EQ(s, "12;");
    std::wstring ws;
    const std::wstring long299(299, L'a');
    EXPECT_EQ(refgen::wstring_format(ws, L"%ls", long299.c_str()), long299);
    const std::wstring long5000(5000, L'b');
    EXPECT_EQ(refgen::wstring_format(ws, L"%ls;%d", long5000.c_str(), 7), long5000 + L";7");
    EXPECT_EQ(std::wstring(refgen::itow(0)), L"0");
    EXPECT_EQ(std::wstring(refgen::itow(18446744073709551615UL)), L"18446744073709551615");
    std::unique_ptr<std::string> narrow(refgen::wstring2string(&ws));
    EXPECT_EQ(narrow->substr(5000), ";7");
}

TEST(Utilities, BoundedCopiesHonourTheDestinationSize)
{
    char dst[8] = "abcdefg";
    EXPECT_NE(refgen::memcpy_s(dst, 4, "0123456789", 6), 0);
    EXPECT_STREQ(dst, "abcdefg");
    EXPECT_EQ(refgen::memcpy_s(dst, 8, "0123", 4), 0);
    EXPECT_EQ(std::string(dst, 4), "0123");
    EXPECT_NE(refgen::strcpy_s(dst, sizeof dst, "too long text"), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(refgen::strcpy_s(dst, sizeof dst, "1234567"), 0);
    EXPECT_STREQ(dst, "1234567");
}

TEST(Utilities, OwnFolderAndLibraryLookups)
{
    std::string folder = "prefix:";
    refgen::getSOPath(folder);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string exeFolder(exe);
    exeFolder.resize(exeFolder.rfind('/'));
    EXPECT_EQ(folder, "prefix:" + exeFolder);

    void* self = refgen::LoadLibrary(nullptr);
    ASSERT_NE(self, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(refgen::GetProcAddress(self, "refgen_no_such_symbol"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Cannot load symbol superfunctionx: ", 0), 0u);
    refgen::FreeLibrary(self);
}

}  // namespace
