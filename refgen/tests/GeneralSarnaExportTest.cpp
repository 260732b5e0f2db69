// Reference kinds General and Sarna and their downloads, through the exports.
#include "TestSupport.h"

#include <sys/stat.h>

using namespace refgen_test;

namespace {

// Gives each test its own temporary report folder. The path is kept in a member because reports()
// hands out a pointer into it, which must stay valid during the export calls; it ends in a slash
// so that file names can be appended directly.
class GeneralSarna : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder() const { return dir.path() + "/"; }
    char* reports() { return const_cast<char*>(reportFolder.c_str()); }
    void SetUp() override { reportFolder = folder(); }
    std::string reportFolder;
};

// ------------------------------------------------------------ General values

TEST_F(GeneralSarna, GeneralWorkedValues)
{
    // sample receives line, column and channel. expected covers only the leading words of the
    // output.
    struct Case {
        const char* name;
        int format, bitDepth, lines, refType, target;
        std::function<uint32_t(int, int, int)> sample;
        std::vector<uint16_t> expected;  // first words
    };
    // General values are the line mean times 4. Samples 10, 11, 11, 12 sum to 44, a mean of 11 and
    // a value of 44; 10, 11, 12 gives the same mean over three lines. The limits follow from that
    // scale: 300 becomes 1200 and is cut to 1023 for SHC, while 20000 becomes 80000 and is cut to
    // 65535 for BREF.
    const std::vector<Case> cases = {
        {"10 11 11 12", 0, 8, 4, BREF, 255, [](int l, int, int) { return uint32_t(10 + (l + 1) / 2); }, {44, 44, 44}},
        {"10 11 12", 0, 8, 3, BREF, 255, [](int l, int, int) { return uint32_t(10 + l); }, {44, 44, 44}},
        {"no lines", 0, 8, 0, BREF, 255, [](int, int, int) { return 9u; }, {0, 0, 0}},
        {"SHC 255 keeps the cell", 0, 8, 2, SHC, 255, [](int, int, int) { return 200u; }, {800, 800, 800}},
        {"SHC 255 limits at 1023", 0, 16, 2, SHC, 255, [](int, int, int) { return 300u; }, {1023}},
        {"SHC 128", 0, 8, 4, SHC, 128, [](int, int, int) { return 150u; }, {1023}},
        {"RGB cell 0 is the first byte", 1, 8, 1, BREF, 255, [](int, int, int k) { return 10u + k; }, {40, 44, 48}},
        {"BGR cell 0 is the third byte", 3, 8, 1, BREF, 255, [](int, int, int k) { return 10u + k; }, {48, 44, 40}},
        {"four channels skip the fourth", 2, 8, 1, BREF, 255, [](int, int, int k) { return 10u + k; },
         {40, 44, 48, 40, 44, 48}},
        {"16-bit BREF saturates", 0, 16, 4, BREF, 255, [](int, int, int) { return 20000u; }, {65535, 65535, 65535}},
        {"16-bit BREF", 0, 16, 4, BREF, 255, [](int, int, int) { return 1000u; }, {4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without lines still needs an image with one line, so only the reference's line
        // count is zero.
        Image img = makeImage(5, std::max(c.lines, 1), c.format, c.bitDepth, c.sample);
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(General, c.refType, c.lines, 5, out);
        ref.target = c.target;
        ASSERT_EQ(createReferenceData(&ref, &img.rec, reports(), false), 1);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << "word " << i;
        // Five columns with at most three values each fill words 0 to 14, so word 15 must still
        // hold the marker.
        EXPECT_EQ(out[15], 0xABCD);
    }
}

TEST_F(GeneralSarna, GeneralReportTable)
{
    // Only the last column stands out: its channels are 100, 102 and 105, the k / 2 term adding 1
    // for the third. Times 4 they give the 400, 408 and 420 expected in row 7.
    Image img = makeImage(8, 1, 1, 8, [](int, int c, int k) { return uint32_t(c == 7 ? 100 + 2 * k + k / 2 : 1); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(General, SHC, 1, 8, out);
    ref.refNo = 2;
    ASSERT_EQ(createReferenceData(&ref, &img.rec, reports(), false), 1);
    const std::string report = readText(folder() + "Shading_reference_COLOR_2.csv");
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // report, heading lines included.
    EXPECT_EQ(report.rfind("Shading_reference\nVersion: General \nWidth: 8;height:1 \nReference No.2\nThreshold:255\n"
                           "Extrapolation was disabled\nIndex;Red;Green;Blue\n0;4;4;4\n",
                           0),
              0u);
    EXPECT_NE(report.find("\n7;400;408;420\n"), std::string::npos);
    // The mono report carries GREY_ in its name.
    Image mono = makeImage(8, 1, 0, 8, [](int, int, int) { return 1u; });
    // ref is unchanged, so reference number and type are the same and only the image format can
    // alter the file name.
    ASSERT_EQ(createReferenceData(&ref, &mono.rec, reports(), false), 1);
    EXPECT_FALSE(readText(folder() + "Shading_reference_GREY_2.csv").empty());
}

// ------------------------------------------------------------ General download

std::vector<uint8_t> expectedDownload(uint16_t kind, bool shc, int refNo, uint16_t width, uint16_t planes,
                                      const std::vector<uint16_t>& values)
{
    // Rebuilds the download block independently of the library: 26 bytes of header, the values,
    // then a 2-byte checksum, hence 28 + 2 * values bytes in total.
    Bytes b;
    b.u16(0x4453);
    // Counts the 16-bit words behind the 4-byte zero field: six header words, the values and the
    // checksum. Twelve values give 19.
    b.u64(values.size() + 7);
    b.u32(0);
    b.u16(0x4B32);
    b.u16(kind);
    b.u8(shc ? 1 : 0);
    b.u8(uint8_t(refNo));
    b.u16(0);
    b.u16(width);
    b.u16(planes);
    for (uint16_t v : values) b.u16(v);
    uint16_t sum = 0;
    // The checksum is the sum of all preceding little-endian words, wrapped to 16 bits. It is
    // appended afterwards and so does not include itself.
    for (size_t i = 0; i + 1 < b.v.size(); i += 2) sum = uint16_t(sum + (b.v[i] | (b.v[i + 1] << 8)));
    b.u16(sum);
    return b.v;
}

TEST_F(GeneralSarna, GeneralDownloadGolden)
{
    // Four lines, only the first one lit: the cells are the samples, 1 .. 12.
    Image img = makeImage(4, 4, 1, 8, [](int l, int c, int k) { return l == 0 ? uint32_t(3 * c + k + 1) : 0u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(General, SHC, 4, 4, out);
    ref.refNo = 2;
    const std::string path = dir / "general.dl";
    // This export reports success as 1, like createReferenceData.
    ASSERT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), reports(), false), 1);
    const std::vector<uint8_t> file = readFile(path);
    const std::vector<uint16_t> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(sameBytes(expectedDownload(3, true, 2, 4, 0, values), file));
    ASSERT_EQ(file.size(), 52u);
    // Worked by hand: 17491 + 19 + 19250 + 3 + 513 + 4 + 78 = 37358. The 513 is the type byte 1
    // with reference number 2 above it, and 78 is the sum of the values 1 to 12.
    EXPECT_EQ(file[50] | (file[51] << 8), 37358);  // 0x91EE

    // Exactly the size of the block, prefilled so that any byte the export leaves out shows up in
    // the comparison.
    std::vector<char> block(52, 'x');
    ASSERT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), reports()), 1);
    EXPECT_TRUE(sameBytes(file, std::vector<uint8_t>(block.begin(), block.end())));

    // BREF and a refNo beyond 8 bits.
    ref.refType = BREF;
    // 257 is 0x101, of which the one-byte field keeps the low 8 bits: byte 19 is 1, and byte 18 is
    // 0 for BREF.
    ref.refNo = 257;
    ASSERT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), reports()), 1);
    EXPECT_EQ(block[18], 0);
    EXPECT_EQ(block[19], 1);
}

TEST_F(GeneralSarna, UnwritableFileIsAnError)
{
    Image img = makeImage(4, 1, 0, 8, [](int, int, int) { return 1u; });
    for (int kind : {General, Sarna}) {
        std::vector<uint16_t> out;
        shadingRefDataDll ref = makeRef(kind, SHC, 1, 4, out);
        // The folder does not exist, so opening fails.
        EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>("/nonexistent/dir/ref.dl"), reports(), false),
                  4)
            << kind;
        // /dev/full can be opened but refuses every write with "no space left", so this reaches
        // the error path behind a successful open.
        EXPECT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>("/dev/full"), reports(), false), 4) << kind;
        // A refused image never touches an existing file.
        const std::string path = dir / "keep.dl";
        writeFile(path, "previous");
        refImageDataDll bad = img.rec;
        // One byte cannot hold a row of four columns, so the image is refused with -1 before the
        // file is touched.
        bad.stride = 1;
        EXPECT_EQ(createReferenceFile(&ref, &bad, const_cast<char*>(path.c_str()), reports(), false), -1);
        EXPECT_EQ(readText(path), "previous");
    }
}

// ------------------------------------------------------------ Sarna

TEST_F(GeneralSarna, SarnaTwoRegionsOutOfOrder)
{
    // The region widths 400 and 500 add up to the 900 image columns, so every column has a place
    // in the plane.
    const int w = 900;
    Image img = makeImage(w, 2, 1, 8, [](int, int c, int k) { return uint32_t((c % 100) + 10 * k); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Sarna, BREF, 2, w, out);
    ref.roi.enabled[2] = ref.roi.enabled[3] = true;
    ref.roi.position[2] = 800, ref.roi.width[2] = 400;
    ref.roi.position[3] = 100, ref.roi.width[3] = 500;
    ASSERT_EQ(createReferenceData(&ref, &img.rec, reports(), false), 1);
    // The span runs from the lower region's start to 800 + 400 - 1 = 1199.
    EXPECT_EQ(ref.firstValidPixel, 100u);
    EXPECT_EQ(ref.lastValidPixel, 1199u);
    // The call rewrites the region set: sorted by position, moved to the front slots, with 65000
    // in the slot behind them.
    EXPECT_EQ(ref.roi.position[0], 100u);
    EXPECT_EQ(ref.roi.position[1], 800u);
    EXPECT_EQ(ref.roi.position[2], 65000u);
    // Positions 100 to 1199 make 1100 values, plus three head words.
    const size_t plane = 1103;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k * plane], k);
        EXPECT_EQ(out[k * plane + 1], 100);
        EXPECT_EQ(out[k * plane + 2], 1199);
        EXPECT_EQ(out[k * plane + 3 + 0], (0 + 10 * k) * 256);
        EXPECT_EQ(out[k * plane + 3 + 499], (99 + 10 * k) * 256);
        EXPECT_EQ(out[k * plane + 3 + 500], 0);  // positions 600 .. 799 keep the BREF default
        EXPECT_EQ(out[k * plane + 3 + 699], 0);
        EXPECT_EQ(out[k * plane + 3 + 700], (0 + 10 * k) * 256);  // image column 500
        EXPECT_EQ(out[k * plane + 3 + 1099], (99 + 10 * k) * 256);
    }
    EXPECT_EQ(out[3 * plane], 0xABCD);
    const std::string report = readText(folder() + "Offset_reference_COLOR_1.csv");
    // Position 599 is image column 499, so the first cell is 99 * 256 = 25344 and each further
    // channel adds 2560. Gap rows show 65535 in the report although the output holds 0 there.
    EXPECT_NE(report.find("\n599;25344;27904;30464;\n600;65535;65535;65535;\n"), std::string::npos);
    EXPECT_NE(report.find("\n799;65535;65535;65535;\n800;0;2560;5120;\n"), std::string::npos);
}

TEST_F(GeneralSarna, SarnaWithoutLinesGivesZeroPlanes)
{
    // No reference lines: every average is 0, the planes and their heads are
    // still delivered and the result stays 1.
    Image img = makeImage(6, 1, 1, 8, [](int, int, int) { return 50u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Sarna, BREF, 0, 6, out);
    ref.lastValidPixel = 5;
    ASSERT_EQ(createReferenceData(&ref, &img.rec, reports(), false), 1);
    for (int k = 0; k < 3; ++k) {
        // Six values and three head words make planes of nine words.
        EXPECT_EQ(out[k * 9], k);
        EXPECT_EQ(out[k * 9 + 2], 5);
        for (int i = 3; i < 9; ++i) EXPECT_EQ(out[k * 9 + i], 0) << k << "/" << i;
    }
    // Three planes of nine words end at word 26, so the marker at 27 must survive.
    EXPECT_EQ(out[27], 0xABCD);
}

TEST_F(GeneralSarna, SarnaDownloadGolden)
{
    // Mono, regions (10, 3) and (20, 3): N = 13, valid pixels 10 .. 22; the
    // block carries (max(width, 22 - 10) + 3) words of the 16-word plane.
    Image img = makeImage(6, 1, 0, 8, [](int, int c, int) { return uint32_t(c + 1); });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Sarna, SHC, 1, 6, out);
    ref.refNo = 3;
    // The number of a mono plane comes from the caller and must appear as the plane's first word.
    ref.monoPlaneNo = 9;
    ref.roi.enabled[0] = ref.roi.enabled[1] = true;
    ref.roi.position[0] = 10, ref.roi.width[0] = 3;
    ref.roi.position[1] = 20, ref.roi.width[1] = 3;
    const std::string path = dir / "sarna.dl";
    ASSERT_EQ(createReferenceFile(&ref, &img.rec, const_cast<char*>(path.c_str()), reports(), false), 1);
    // Head words first, then columns 0 to 2 as sample times 256: 1, 2 and 3 become 256, 512 and
    // 768.
    std::vector<uint16_t> values = {9, 10, 22, 256, 512, 768};
    // Positions 13 to 19 lie between the regions and keep the SHC fill.
    for (int i = 0; i < 7; ++i) values.push_back(0xFFFF);
    values.push_back(1024);
    values.push_back(1280);
    // For Sarna the header carries width 0 and the number of planes, here 1.
    EXPECT_TRUE(sameBytes(expectedDownload(10, true, 3, 0, 1, values), readFile(path)));
    // The block holds max(6, 12) + 3 = 15 words, so the sixteenth, 6 * 256, is found only in
    // output.
    EXPECT_EQ(out[15], 1536);  // the plane's last value stays in output

    // The same call into a buffer gives the same bytes.
    ReferenceRoiSet again{};
    again.enabled[0] = again.enabled[1] = true;
    again.position[0] = 10, again.width[0] = 3, again.position[1] = 20, again.width[1] = 3;
    // The first call changed the regions and valid pixels in ref, so both are set back to give the
    // second call the same input.
    ref.roi = again;
    ref.firstValidPixel = ref.lastValidPixel = 0;
    std::vector<char> block(28 + 2 * values.size(), 'x');
    ASSERT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), reports()), 1);
    EXPECT_TRUE(sameBytes(readFile(path), std::vector<uint8_t>(block.begin(), block.end())));
}

TEST_F(GeneralSarna, SarnaBlockSizes)
{
    // No regions, mono 1000 columns, valid pixels 0 .. 999: T = 1003.
    Image img = makeImage(1000, 1, 0, 8, [](int, int, int) { return 1u; });
    std::vector<uint16_t> out;
    shadingRefDataDll ref = makeRef(Sarna, BREF, 1, 1000, out);
    ref.lastValidPixel = 999;
    // The 64 spare bytes show whether anything is written behind the block.
    std::vector<char> block(28 + 2 * 1003 + 64, 'x');
    ASSERT_EQ(createReferenceDataForDownload(&ref, &img.rec, block.data(), reports()), 1);
    // 1003 value words plus the 7 words that the length field also counts.
    EXPECT_EQ(uint8_t(block[2]) | (uint8_t(block[3]) << 8), 1010);
    EXPECT_EQ(block[24], 1);
    EXPECT_EQ(block[28 + 2 * 1003], 'x');

    // Valid pixels far beyond the image: the block stops at the planes
    // instead of reading and writing past them.
    Image rgb = makeImage(10, 1, 1, 8, [](int, int, int) { return 1u; });
    ref = makeRef(Sarna, BREF, 1, 10, out);
    ref.lastValidPixel = 300000;
    // Three planes of 10 + 3 words make 39, the most that the block may carry here.
    std::vector<char> small(28 + 2 * 39 + 16, 'x');
    ASSERT_EQ(createReferenceDataForDownload(&ref, &rgb.rec, small.data(), reports()), 1);
    // max(10, 300000) + 3 words would be far more than the planes hold, so the length stops at 39
    // + 7 = 46.
    EXPECT_EQ(uint8_t(small[2]) | (uint8_t(small[3]) << 8), 39 + 7);
    EXPECT_EQ(small[24], 3);
    EXPECT_EQ(small[28 + 2 * 39], 'x');

    // Regions wider than the output buffer are refused before anything is written.
    ref.roi.enabled[0] = ref.roi.enabled[1] = true;
    // The two small regions span positions 0 to 150004. The gap counts as well, which makes 150005
    // columns, above the limit of 99999 for an image this narrow.
    ref.roi.position[0] = 0, ref.roi.width[0] = 5;
    ref.roi.position[1] = 150000, ref.roi.width[1] = 5;
    // Earlier calls wrote into out, so the marker is renewed to prove that the refused call writes
    // nothing.
    std::fill(out.begin(), out.end(), 0xABCD);
    EXPECT_EQ(createReferenceData(&ref, &rgb.rec, reports(), false), -1);
    EXPECT_EQ(out[0], 0xABCD);
}

}  // namespace
