// Flat-field calibration: reference images, DSNU and PRNU data to files and
// to the simulated camera's look-up tables, and every refusal.
#include "SimCamera.h"
#include "TiffFixtures.h"

#include "RefGen.h"
#include "filetransfer/ShadingDllAdapter.h"
#include "filetransfer/ShadingReference.h"
#include "kyrCalibration.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace KYR;
using namespace fttest;

namespace {

// The calibration tool's parameters.
kyrCalibrationParams toolParams()
{
    // Value-initialization leaves each field not set below at zero or false, so extrapolation is
    // off on both sides until a test turns it on. The 1000 lines exceed the height of most images
    // here: validateCalibParams then corrects the range to the whole image, while tests of the
    // preview set a fitting count themselves, as the preview refuses a range that leaves the
    // image.
    kyrCalibrationParams p{};
    p.roiEnable = true;
    p.roiStartLine = 0;
    p.roiLineCount = 1000;
    p.extrapolationWidth = 100;
    p.pixelOffset = 4714;
    p.targetValue = 255;
    p.outlierSuppression = true;
    p.contrast = 1.0;
    p.brightness = 0.0;
    return p;
}

// Replaces the picture in `img` with one computed sample by sample from `value(x, y, c)`. The
// samples of a pixel lie side by side and rows follow each other without padding, so sample (x, y,
// c) is at (y * w + x) * channels + c; with w = 4 and one channel, pixel (1, 1) is at index 5.
void makeImage(kyrNewBufferEventData& img, uint32_t w, uint32_t h, uint32_t channels,
               const std::function<uint8_t(uint32_t, uint32_t, uint32_t)>& value)
{
    const size_t size = size_t(w) * h * channels;
    // The old array is freed here, so `imageData` must be null or come from new[]. That lets a
    // test call makeImage again on the same structure.
    delete[] img.imageData;
    img.imageData = new uint8_t[size];
    img.imageDataSize = size;
    // The order is width, height, bytes per line, channels, pixel format. The line length must
    // stay w * channels, because the loops below write the rows without gaps.
    img.imageInfo = {w, h, w * channels, channels, 0};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                img.imageData[(size_t(y) * w + x) * channels + c] = value(x, y, c);
}

// Test pattern that varies along the line, between lines and between channels, so that mixed-up
// pixels or channels change the result. With four channels the largest value is 150 + 16 + 2 + 15
// = 183, so the cast to eight bits loses nothing. Example: lit(20, 4, 2) = 150 + 3 + 1 + 10 = 164.
uint8_t lit(uint32_t x, uint32_t y, uint32_t c)
{
    return static_cast<uint8_t>(150 + (x % 17) + (y % 3) + c * 5);
}

// The file the library itself writes for the record the SDK should send.
std::vector<uint8_t> libraryFile(const kyrNewBufferEventData& img, shadingRefDataDll ref, const std::string& path,
                                 bool outliers)
{
    // `ref` is a copy, so the kind and the output pointer set below do not reach the caller's
    // record. The output buffer is a local that the library uses during the call only.
    const int w = static_cast<int>(img.imageInfo.width);
    const int n = static_cast<int>(img.imageInfo.channels);
    ref.kind = 11;
    std::vector<uint16_t> out(static_cast<size_t>(getRequiredBufferSize(11, w)) + 9);
    ref.output = out.data();
    // The height handed to the library is the record's lineCount, not the height of the image, so
    // the caller must fill in lineCount first. The channel code is 0 for one channel, 1 for three
    // and 2 for anything else, and a line is n * w bytes of 8-bit samples.
    refImageDataDll im{img.imageData, w, ref.lineCount, n == 1 ? 0 : n == 3 ? 1 : 2, n * w, 8};
    // The library takes the path as writable characters, hence the local copy instead of `path`
    // itself.
    std::string p = path;
    char noFolder[] = "";
    EXPECT_EQ(createReferenceFile(&ref, &im, &p[0], noFolder, outliers), 0);
    return readFile(path);
}

// Builds the record the SDK is expected to pass for a picture: valid pixels `first` to `last`,
// both inclusive, and one ROI in slot 0. The remaining fields start at zero, so a test adds the
// line count, target and the like itself. A 1000-pixel image placed at 4714 has last = 4714 + 1000
// - 1 = 5713.
shadingRefDataDll fileRecord(uint32_t first, uint32_t last, bool roiOn, uint32_t roiPos, uint32_t roiWidth)
{
    shadingRefDataDll r{};
    r.refNo = 1;
    r.firstValidPixel = first;
    r.lastValidPixel = last;
    r.roi.enabled[0] = roiOn;
    r.roi.position[0] = roiPos;
    r.roi.width[0] = roiWidth;
    // These flags are inverted: 1 switches the extrapolation of that side off. A test that expects
    // extrapolation on the right has to set noExtrapolationRight back to 0.
    r.noExtrapolationLeft = 1;
    r.noExtrapolationRight = 1;
    return r;
}

// Fixture of the calibration tests on top of the simulated camera. It adds a way to put a TIFF
// into the test's temporary folder and a filtered view of the camera's write log. Tests that need
// the camera or its log records call open() first; the others pass 0 as the device.
class Calibration : public SimCamera {
protected:
    // Repeated calls with the default name overwrite the same file, so a path is good only until
    // the next call. The check is an EXPECT because the ASSERT macros cannot be used in a function
    // that returns a value.
    std::string tiff(const TiffSpec& spec, const char* name = "ref.tif")
    {
        const std::string path = temp.file(name);
        EXPECT_TRUE(writeTiff(path, spec));
        return path;
    }
    // Returns the writes to the look-up table features and to ImageCalibrationMode since the last
    // clearWriteLogMark(), in the order they were made. Other writes are dropped, so a test can
    // compare the whole list without knowing what else an upload writes.
    std::vector<std::string> lutWrites()
    {
        std::vector<std::string> out;
        for (const auto& line : writeLogSinceMark()) {
            // rfind with position 0 can match at the start of the line only, so this is a prefix
            // test. "LUT" covers both LUTSelector and LUTEnable.
            if (line.rfind("LUT", 0) == 0 || line.rfind("ImageCalibrationMode", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

} // namespace

// ------------------------------------------------------------------ TIFF files

TEST_F(Calibration, TiffFilesOfEveryKindLoadIntoTheirOwnImage)
{
    // One job loads all the cases in turn, which also shows that a load leaves nothing behind that
    // disturbs the next one. No camera takes part: the device handle is 0.
    ShadingReference job(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, toolParams());
    struct Case {
        const char* name;
        TiffSpec spec;
        uint32_t (*expect)(uint32_t x, uint32_t y, uint16_t s);
    };
    TiffSpec mono8;
    TiffSpec mono16;
    mono16.bits = 16;
    // The low byte is 0x34 in every pixel and the upper byte is 0x12 + x, so taking the wrong byte
    // would show at once. Pixel 3 holds 0x1534 and must load as 0x15.
    mono16.value = [](uint32_t x, uint32_t, uint16_t) -> uint32_t { return 0x1234 + x * 0x100; };
    TiffSpec rgb;
    rgb.samples = 3;
    TiffSpec rgbPlanes = rgb;
    // With separate planes the file stores one channel after the other. The expected values are
    // the same as for the interleaved file, because readTiff spreads each plane over the pixels at
    // out[i * samples + plane].
    rgbPlanes.separatePlanes = true;
    TiffSpec rgba;
    rgba.samples = 4;
    TiffSpec lzw = rgb;
    // Compression sends readTiff through its extra pass: the rows are decoded once to prove that
    // the file holds them, then read again from row 0 into the image. This case therefore also
    // checks that the library can start over.
    lzw.compression = 5;
    TiffSpec pages;
    pages.pages = 3;
    TiffSpec deep;
    // A depth other than 8 or 16 bits is accepted, but its samples are not converted: the image
    // comes back with the right size and zeros in it.
    deep.bits = 32;
    // Captures nothing, so it converts to the plain function pointer in Case. The mask keeps the
    // value within eight bits, as in the file: x = 10, y = 20, s = 1 gives 70 + 260 + 50 = 380,
    // which is 124.
    auto same = [](uint32_t x, uint32_t y, uint16_t s) -> uint32_t { return (x * 7 + y * 13 + s * 50) & 0xFF; };
    const Case cases[] = {
        {"8-bit mono", mono8, same},
        {"16-bit mono keeps the upper byte", mono16,
         [](uint32_t x, uint32_t, uint16_t) -> uint32_t { return (0x1234 + x * 0x100) >> 8; }},
        {"rgb", rgb, same},
        {"rgb in planes", rgbPlanes, same},
        {"rgba", rgba, same},
        {"compressed", lzw, same},
        {"first page of three", pages, same},
        {"32-bit gives zeros", deep, [](uint32_t, uint32_t, uint16_t) -> uint32_t { return 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyrNewBufferEventData img;
        ASSERT_EQ(job.loadTIFFtoNewBufferEventData(tiff(c.spec).c_str(), img), KYR_SUCCESS);
        const kyrImageInfo& info = img.imageInfo;
        EXPECT_EQ(info.width, c.spec.width);
        EXPECT_EQ(info.height, c.spec.height);
        EXPECT_EQ(info.channels, c.spec.samples);
        EXPECT_EQ(info.bytesPerLine, c.spec.width * c.spec.samples);
        EXPECT_EQ(info.pixelFormat, 0u);
        // Has to be an ASSERT: the loops below index the array by width, height and samples and
        // would read outside it if the size were wrong.
        ASSERT_EQ(img.imageDataSize, size_t(info.bytesPerLine) * info.height);
        for (uint32_t y = 0; y < info.height; ++y)
            for (uint32_t x = 0; x < info.width; ++x)
                for (uint16_t s = 0; s < c.spec.samples; ++s)
                    ASSERT_EQ(img.imageData[(y * info.width + x) * c.spec.samples + s], c.expect(x, y, s))
                        << x << "," << y << "," << s;
    }
}

namespace {

// A little-endian TIFF of `total` bytes by hand: one page of width x height
// samples of `bits` bits in a single strip that starts at byte 128 and claims
// `stripBytes` bytes (no byte count at all with 0).
std::vector<uint8_t> handMadeTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression,
                                  uint32_t stripBytes, size_t total = 200)
{
    std::vector<uint8_t> f(total, 0);
    // The number is copied in the byte order of the machine, while the header announces
    // little-endian with "II". The fixture therefore needs a little-endian host.
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'I';
    f[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // TIFF wants the entries of a directory in ascending order of their tags. The strip byte
    // count, 279, is larger than the rest, so appending it below keeps the order. Tag 278, rows
    // per strip, equals the height, which makes the whole image one strip.
    std::vector<Entry> entries = {{256, 4, width}, {257, 4, height},  {258, 3, bits}, {259, 3, compression},
                                  {262, 3, 1},     {273, 4, 128},     {277, 3, 1},    {278, 4, height}};
    if (stripBytes != 0) {
        entries.push_back({279, 4, stripBytes});
    }
    // The directory starts at byte 8 with its entry count, followed by 12 bytes per entry. Nine
    // entries end at 10 + 9 * 12 = 118 and the link to the next page at 122, so the strip at 128
    // does not overlap them. Further entries must keep clear of that byte.
    put16(8, static_cast<uint16_t>(entries.size()));
    size_t at = 10;
    for (const Entry& e : entries) {
        put16(at, e.tag);
        put16(at + 2, e.type);
        put32(at + 4, 1);
        // A value of type 3 has two bytes and sits at the start of the four-byte value field. The
        // other two bytes are already zero from the construction of the vector.
        if (e.type == 3) {
            put16(at + 8, static_cast<uint16_t>(e.value));
        } else {
            put32(at + 8, e.value);
        }
        at += 12;
    }
    put32(at, 0); // no further page
    // Fills the strip with a recognisable pattern, so that a loaded pixel can be compared with its
    // file byte. Byte 133, which is pixel 5, holds 133 * 7 = 931, cut to 163.
    for (size_t i = 128; i < total; ++i) {
        f[i] = static_cast<uint8_t>(i * 7);
    }
    return f;
}

// Peak resident memory of the process, which Linux reports in KiB. It is a high-water mark that
// never falls, so a test can only measure growth beyond the earlier peak: memory that was used and
// freed again still counts, but use below the old peak does not show.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// The uncompressed headers declare at least 1 GiB over a file of 200 bytes, which stripsFit
// refuses by comparing the total with the file size. The PackBits header is refused by the
// expansion bound: 72 stored bytes give at most 72 * 64 = 4608 bytes. The image structure must
// stay untouched and the process must not grow.
TEST_F(Calibration, ShortFilesDeclaringHugeImagesFailBeforeTheImageIsAllocated)
{
    ShadingReference job(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, toolParams());
    // The product is exactly kMaxTiffImageBytes, and readTiff refuses only what is larger. The
    // size limit thus lets these images through and the refusal has to come from the check of the
    // strips.
    constexpr uint32_t kSide = 32768; // 32768 x 32768 samples: 1 GiB
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"8-bit samples, one strip claiming 1 GiB", handMadeTiff(kSide, kSide, 8, 1, 1u << 30)},
        {"32-bit samples (a depth read as zeros)", handMadeTiff(kSide, kSide, 32, 1, 72)},
        {"no strip byte counts", handMadeTiff(kSide, kSide, 8, 1, 0)},
        {"PackBits-compressed, 72 bytes of data", handMadeTiff(kSide, kSide, 8, 32773, 72)},
    };
    // Taken after the case files were built in memory, so that their own bytes do not count as
    // growth.
    const long before = peakResidentKiB();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), 200u);
        kyrNewBufferEventData img;
        EXPECT_EQ(job.loadTIFFtoNewBufferEventData(writeFile(temp.file("huge.tif"), c.bytes).c_str(), img),
                  KYR_ERR_NO_IMAGE_DATA_AVAILABLE);
        EXPECT_EQ(img.imageData, nullptr);
        // Nothing near the declared size was ever allocated.
        EXPECT_LT(peakResidentKiB() - before, 256L * 1024);
    }
    // The same header over a file that holds its pixels loads.
    std::vector<uint8_t> whole = handMadeTiff(64, 32, 8, 1, 64 * 32, 128 + 64 * 32);
    kyrNewBufferEventData img;
    ASSERT_EQ(job.loadTIFFtoNewBufferEventData(writeFile(temp.file("fits.tif"), whole).c_str(), img), KYR_SUCCESS);
    EXPECT_EQ(img.imageDataSize, 64u * 32u);
    // Pixel 5 of the first row is byte 5 of the strip, which starts at byte 128 of the file.
    EXPECT_EQ(img.imageData[5], whole[128 + 5]);
}

namespace {

// The 153 bytes of a fax-coded TIFF (CCITT Group 4) that declares 64 x
// `height` pixels of `samples` samples and no BitsPerSample (so 1 bit): one
// strip of 55 bytes, every bit of them a row like the one before, or with
// `breaksOff` only those of its first byte. The decoder makes up the rows
// that the strip does not hold. As found: 1,793 samples, 8196 rows.
std::vector<uint8_t> faxTiff(uint16_t samples, uint32_t height = 8196, bool breaksOff = false)
{
    // The size is 98 bytes of header and directory plus the strip of 55 bytes. Filling with 0xFF
    // sets the strip's bits; the header fields are written over it afterwards.
    std::vector<uint8_t> f(153, 0xFF);
    if (breaksOff) {
        // Byte 98 is the only strip byte left with its bits set. Its eight bits code rows 0 to 7,
        // so row 8 is the first one the decoder has to make up.
        std::fill(f.begin() + 99, f.end(), 0);
    }
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'I';
    f[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    // There is no rows-per-strip entry, so the library's default applies. stripsFit reduces a
    // value above the height to the height, which gives the single strip that the file has.
    const uint32_t entries[][3] = {{256, 4, 64}, {257, 4, height}, {259, 3, 4},  {262, 3, 0},
                                   {273, 4, 98}, {277, 3, samples}, {279, 4, 55}};
    put16(8, 7);
    size_t at = 10;
    for (const auto& e : entries) {
        put16(at, static_cast<uint16_t>(e[0]));
        put16(at + 2, static_cast<uint16_t>(e[1]));
        put32(at + 4, 1);
        // Unlike in handMadeTiff the buffer starts as 0xFF, so the value field must be cleared
        // before a two-byte value is stored in its first half.
        put32(at + 8, 0);
        if (e[1] == 3) {
            put16(at + 8, static_cast<uint16_t>(e[2]));
        } else {
            put32(at + 8, e[2]);
        }
        at += 12;
    }
    // The seven entries end at 10 + 7 * 12 = 94, and these four bytes close the directory.
    put32(at, 0); // no further page; the strip follows at byte 98
    return f;
}

} // namespace

// A TIFF takes no more memory than its strips can fill and the calibration
// can use: an image of a sample count that no reference image has is refused
// before anything is read, a strip too short for the rows it declares before
// they are decoded, and one whose data breaks off before its rows do when
// the decoder makes rows up, each with its reason in the log.
TEST_F(Calibration, TiffImagesAreBoundByTheirStripsAndTheReference)
{
    open(); // for the log records
    ShadingReference job(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, toolParams());
    // The bound is one bit per row: 55 bytes can code at most 440 rows. A height of 8196 is
    // therefore refused before decoding, while 400 rows pass the bound and the missing data shows
    // only when row 8 is decoded. With 1793 or 2 samples the sample count is checked before the
    // strips, so those cases report it although their strip is too short as well.
    struct Case {
        uint16_t samples;
        uint32_t height;
        bool breaksOff;
        kyrErr result;
        std::string reason;
    } cases[] = {
        {1793, 8196, false, KYR_ERR_UNKNOWN,
         "holds no reference image: the image has 1793 samples per pixel; a reference image has 1, 3 or 4"},
        {2, 8196, false, KYR_ERR_UNKNOWN, "the image has 2 samples per pixel"},
        {1, 8196, false, KYR_ERR_NO_IMAGE_DATA_AVAILABLE,
         "strip 0 holds 55 compressed bytes, too few for its 8196 rows"},
        {4, 8196, false, KYR_ERR_NO_IMAGE_DATA_AVAILABLE,
         "strip 0 holds 55 compressed bytes, too few for its 8196 rows"},
        {1, 400, true, KYR_ERR_NO_IMAGE_DATA_AVAILABLE, "the image data does not hold row 8: "},
    };
    const long before = peakResidentKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.height) + " rows");
        const std::vector<uint8_t> bytes = faxTiff(c.samples, c.height, c.breaksOff);
        ASSERT_EQ(bytes.size(), 153u);
        kyrNewBufferEventData img;
        EXPECT_EQ(job.loadTIFFtoNewBufferEventData(writeFile(temp.file("fax.tif"), bytes).c_str(), img), c.result);
        // Even in the case that gets as far as decoding, the image must remain unallocated:
        // readTiff decodes a compressed file one row at a time before it creates the pixel array.
        EXPECT_EQ(img.imageData, nullptr);
        EXPECT_TRUE(logged(c.reason));
        EXPECT_LT(peakResidentKiB() - before, 100L * 1024);
    }
}

// Two results are told apart here. A path without a regular file behind it gives KYR_ERR_UNKNOWN,
// and a regular file without a usable image gives KYR_ERR_NO_IMAGE_DATA_AVAILABLE. In both the
// caller's image stays empty.
TEST_F(Calibration, BadTiffFilesGiveAClearError)
{
    ShadingReference job(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, toolParams());
    TiffSpec big;
    big.width = 64;
    big.height = 64;
    const std::vector<uint8_t> whole = tiffBytes(big, temp.file("whole.tif"));
    // The pixels alone take 64 * 64 = 4096 bytes. A file cut to 2000 bytes therefore lacks image
    // data, wherever the writer placed the directory.
    ASSERT_GT(whole.size(), 4096u);
    TiffSpec tiled;
    tiled.tiled = true;
    tiled.width = tiled.height = 32;
    // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    const std::string fifo = temp.file("fifo.tif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        kyrErr expected;
    } cases[] = {
        {"missing", temp.file("missing.tif"), KYR_ERR_UNKNOWN},
        {"not a TIFF", writeFile(temp.file("text.tif"), {'h', 'e', 'l', 'l', 'o'}), KYR_ERR_NO_IMAGE_DATA_AVAILABLE},
        {"header only", writeFile(temp.file("head.tif"), std::vector<uint8_t>(whole.begin(), whole.begin() + 8)),
         KYR_ERR_NO_IMAGE_DATA_AVAILABLE},
        {"pixels cut off", writeFile(temp.file("cut.tif"), std::vector<uint8_t>(whole.begin(), whole.begin() + 2000)),
         KYR_ERR_NO_IMAGE_DATA_AVAILABLE},
        {"tiled", tiff(tiled, "tiled.tif"), KYR_ERR_NO_IMAGE_DATA_AVAILABLE},
        // Not regular files: the missing-file result, without waiting for a
        // writer that never comes.
        {"a FIFO", fifo, KYR_ERR_UNKNOWN},
        {"a folder", temp.file(""), KYR_ERR_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyrNewBufferEventData img;
        EXPECT_EQ(job.loadTIFFtoNewBufferEventData(c.path.c_str(), img), c.expected);
        EXPECT_EQ(img.imageData, nullptr);
    }
    kyrNewBufferEventData img;
    EXPECT_EQ(job.loadTIFFtoNewBufferEventData(nullptr, img), KYR_ERR_UNKNOWN);
}

// ------------------------------------------------------------------ parameters

TEST_F(Calibration, ParametersAreCorrectedAgainstTheImage)
{
    open(); // for the log records
    struct Case {
        const char* name;
        std::function<void(kyrCalibrationParams&)> edit;
        uint32_t pixelFormat;
        std::function<void(const kyrCalibrationParams&)> check;
        const char* logLine; // nullptr: no correction is logged
    };
    // The image has 2048 x 100 pixels. A range counts as valid only when it has fewer lines than
    // the image: 100 of 100 is reported and replaced, 99 stays. The cases about extrapolation and
    // target set the line count to 1, because the tool's 1000 lines would add a record about the
    // range and break the count of log records. A target that is negative or too large becomes the
    // maximum of the pixel format, for example 4095 for Mono12.
    const Case cases[] = {
        {"full height is not a valid range", [](auto& p) { p.roiLineCount = 100; }, 0,
         [](const auto& p) { EXPECT_EQ(p.roiStartLine, 0); EXPECT_EQ(p.roiLineCount, 100); },
         "The ROI for PRNU calibration data calculation is invalid"},
        {"one line less stays", [](auto& p) { p.roiLineCount = 99; }, 0,
         [](const auto& p) { EXPECT_EQ(p.roiLineCount, 99); }, nullptr},
        {"range off silently becomes the whole image", [](auto& p) { p.roiEnable = false; p.roiStartLine = 7; }, 0,
         [](const auto& p) { EXPECT_EQ(p.roiStartLine, 0); EXPECT_EQ(p.roiLineCount, 100); }, nullptr},
        {"left off clears its position", [](auto& p) { p.roiLineCount = 1; p.extrapolationLeftPosition = -5; }, 0,
         [](const auto& p) { EXPECT_EQ(p.extrapolationLeftPosition, 0); }, nullptr},
        {"left window too wide",
         [](auto& p) { p.roiLineCount = 1; p.extrapolateLeft = true; p.extrapolationLeftPosition = 2000; }, 0,
         [](const auto& p) { EXPECT_FALSE(p.extrapolateLeft); EXPECT_EQ(p.extrapolationLeftPosition, 0); },
         "Hence disabling extrapolation left"},
        {"right window fits",
         [](auto& p) { p.roiLineCount = 1; p.extrapolateRight = true; p.extrapolationRightPosition = 99; }, 0,
         [](const auto& p) { EXPECT_TRUE(p.extrapolateRight); EXPECT_EQ(p.extrapolationRightPosition, 99); }, nullptr},
        {"right beyond the image",
         [](auto& p) { p.roiLineCount = 1; p.extrapolateRight = true; p.extrapolationRightPosition = 2000; }, 0,
         [](const auto& p) { EXPECT_FALSE(p.extrapolateRight); }, "Hence disabling extrapolation right"},
        {"8-bit target", [](auto& p) { p.roiLineCount = 1; p.targetValue = 300; }, 0,
         [](const auto& p) { EXPECT_EQ(p.targetValue, 255); }, "adjusting to its maximum value: 255"},
        {"Mono12 target", [](auto& p) { p.roiLineCount = 1; p.targetValue = 5000; }, 0x01100005,
         [](const auto& p) { EXPECT_EQ(p.targetValue, 4095); }, "adjusting to its maximum value: 4095"},
        {"negative target", [](auto& p) { p.roiLineCount = 1; p.targetValue = -1; }, 0x01100007,
         [](const auto& p) { EXPECT_EQ(p.targetValue, 65535); }, "adjusting to its maximum value: 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kyrCalibrationParams p = toolParams();
        c.edit(p);
        // The job corrects its own copy of the parameters, so each case needs a new job, and the
        // result is read back through params() rather than from `p`.
        ShadingReference job(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, p);
        const size_t before = logs().size();
        job.validateCalibParams({2048, 100, 2048, 1, c.pixelFormat});
        c.check(job.params());
        const auto all = logs();
        // Log records accumulate over the cases; only those written by this validation are looked
        // at.
        const std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        if (c.logLine == nullptr) {
            // The message after the macro is evaluated only when the check fails, so front() is
            // not called on an empty list.
            EXPECT_TRUE(added.empty()) << added.front();
        } else {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_NE(added[0].find(c.logLine), std::string::npos) << added[0];
        }
    }
}

// ------------------------------------------------------------------ preview

TEST_F(Calibration, PreviewLayoutContrastBrightnessAndCap)
{
    kyrCalibrationParams p = toolParams();
    // Here the range may cover the full height, but it must not go past it, so the tool's 1000
    // lines are replaced by the two lines of this image.
    p.roiLineCount = 2;
    p.contrast = 0.0; // every value is then the brightness, whatever the reference
    p.brightness = 7.0;
    kyrNewBufferEventData mono;
    makeImage(mono, 4, 2, 1, lit);
    // A mono pixel gives three preview values, so 4 x 2 pixels fill 24 entries. The last six keep
    // the marker -99 and reveal any write past the end.
    std::vector<int> values(30, -99);
    int maxValue = 0;
    ASSERT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &mono, nullptr, values.data(),
                                        &maxValue),
              KYR_SUCCESS);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(values[i], 7) << i;
    for (size_t i = 24; i < 30; ++i) EXPECT_EQ(values[i], -99) << "written beyond the image at " << i;
    EXPECT_EQ(maxValue, 7);

    // Capped at the target; the maximum is never lowered.
    p.brightness = 300.0;
    // The maximum is both input and output: the call raises it when a preview value is larger and
    // otherwise leaves it. Starting at 1000 with values capped at 255, it must still be 1000
    // afterwards.
    maxValue = 1000;
    ASSERT_EQ(kyrGenerateReferenceImage(0, DSNU, KYR_REFERENCE_IMAGE_GRABBED, p, &mono, nullptr, values.data(),
                                        &maxValue),
              KYR_SUCCESS);
    EXPECT_EQ(values[0], 255);
    EXPECT_EQ(maxValue, 1000);
    // There is a cap at the target but no lower limit: a brightness of -300 appears as -300 in the
    // preview. The maximum stays at its starting value 0, since no preview value is above it.
    p.brightness = -300.0;
    maxValue = 0;
    ASSERT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &mono, nullptr, values.data(),
                                        &maxValue),
              KYR_SUCCESS);
    EXPECT_EQ(values[5], -300);
    EXPECT_EQ(maxValue, 0);

    // Four channels: four values a pixel; the fourth without contrast and
    // brightness (a zero sample stays zero).
    kyrNewBufferEventData rgba;
    makeImage(rgba, 3, 2, 4, [](uint32_t x, uint32_t y, uint32_t c) { return c == 3 ? 0 : lit(x, y, c); });
    p.brightness = 7.0;
    // 3 x 2 pixels of four values need 24 entries; the extra one at index 24 is the marker behind
    // the image.
    std::vector<int> four(3 * 2 * 4 + 1, -99);
    maxValue = 0;
    ASSERT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &rgba, nullptr, four.data(),
                                        &maxValue),
              KYR_SUCCESS);
    for (size_t px = 0; px < 6; ++px) {
        EXPECT_EQ(four[px * 4], 7);
        EXPECT_EQ(four[px * 4 + 3], 0);
    }
    EXPECT_EQ(four[24], -99);

    // A real preview of a lit image lies at most at the target.
    p.contrast = 1.0;
    p.brightness = 0.0;
    kyrNewBufferEventData rgb;
    makeImage(rgb, 64, 8, 3, lit);
    p.roiLineCount = 8;
    std::vector<int> rgbValues(64 * 8 * 3);
    maxValue = 0;
    ASSERT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &rgb, nullptr, rgbValues.data(),
                                        &maxValue),
              KYR_SUCCESS);
    // Rules out a preview of nothing but zeros, which the upper limit below would accept.
    EXPECT_GT(maxValue, 0);
    EXPECT_LE(maxValue, 255);
}

// The refused calls share one output buffer filled with -99, so a single look at it afterwards
// proves that none of them wrote a preview value. A bad image or range gives KYR_ERR_UNKNOWN,
// whereas a missing output buffer is reported as KYR_ERR_INVALID_PARAMETER.
TEST_F(Calibration, PreviewRefusesWhatWouldLeaveTheImage)
{
    open();
    kyrCalibrationParams p = toolParams();
    p.roiLineCount = 4;
    // Room for four values for each of the 8 x 4 pixels, the largest layout the preview has.
    std::vector<int> values(8 * 4 * 4, -99);
    int maxValue = 0;
    auto preview = [&](const kyrNewBufferEventData* img, const kyrCalibrationParams& params) {
        return kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, params, img, nullptr, values.data(),
                                         &maxValue);
    };
    kyrNewBufferEventData twoChannels;
    makeImage(twoChannels, 8, 4, 2, lit);
    EXPECT_EQ(preview(&twoChannels, p), KYR_ERR_UNKNOWN);
    kyrNewBufferEventData mono;
    makeImage(mono, 8, 4, 1, lit);
    kyrCalibrationParams outside = p;
    outside.roiStartLine = 1; // 1 + 4 lines of a 4-line image
    EXPECT_EQ(preview(&mono, outside), KYR_ERR_UNKNOWN);
    outside = p;
    outside.roiStartLine = -1;
    EXPECT_EQ(preview(&mono, outside), KYR_ERR_UNKNOWN);
    kyrNewBufferEventData shortData;
    makeImage(shortData, 8, 4, 1, lit);
    // The size field is lowered to one byte less than the 32 that width, height and channels call
    // for. The array itself keeps its full length, so the refusal must come from comparing the
    // fields.
    shortData.imageDataSize = 8 * 4 - 1;
    EXPECT_EQ(preview(&shortData, p), KYR_ERR_UNKNOWN);
    EXPECT_EQ(preview(nullptr, p), KYR_ERR_UNKNOWN);
    kyrNewBufferEventData empty;
    EXPECT_EQ(preview(&empty, p), KYR_ERR_UNKNOWN);
    for (int v : values) ASSERT_EQ(v, -99);
    EXPECT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &mono, nullptr, nullptr, &maxValue),
              KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGenerateReferenceImage(0, PRNU, KYR_REFERENCE_IMAGE_FILE, p, nullptr, temp.file("no.tif").c_str(),
                                        values.data(), &maxValue),
              KYR_ERR_UNKNOWN);
    EXPECT_TRUE(logged("Failed to find the image file: "));
    EXPECT_TRUE(logged("only tiff files are supported. filename: "));
    EXPECT_TRUE(logged("Error in creating the reference image with the provided calibration parameters. Error: -200"));
}

// ------------------------------------------------------------------ files

TEST_F(Calibration, FilesFromATiffHoldWhatTheLibraryMakesOfTheRecord)
{
    TiffSpec spec;
    spec.width = 1000;
    spec.height = 20;
    // The values run from 120 to 146 and differ from line to line, so the choice of lines matters
    // for the data computed from them.
    spec.value = [](uint32_t x, uint32_t y, uint16_t) -> uint32_t { return 120 + (x % 23) + (y % 5); };
    const std::string image = tiff(spec);
    // The expected files are computed from the picture as the SDK's own loader delivers it. That
    // leaves the record and the call as the only things being compared.
    kyrNewBufferEventData loaded;
    ShadingReference loader(0, PRNU, LUT_FIRST, KYR_REFERENCE_IMAGE_FILE, toolParams());
    ASSERT_EQ(loader.loadTIFFtoNewBufferEventData(image.c_str(), loaded), KYR_SUCCESS);

    // PRNU: range 2 + 10 lines, target 200, extrapolation on the right.
    kyrCalibrationParams p = toolParams();
    p.roiStartLine = 2;
    p.roiLineCount = 10;
    p.targetValue = 200;
    p.extrapolateRight = true;
    p.extrapolationRightPosition = 900;
    p.extrapolationWidth = 50;
    const std::string prnu = temp.file("out.prnu");
    ASSERT_EQ(kyrGenerateAndSaveCalibrationDataToFile(0, PRNU, KYR_REFERENCE_IMAGE_FILE, p, nullptr, image.c_str(),
                                                      prnu.c_str()),
              KYR_SUCCESS);
    shadingRefDataDll want = fileRecord(4714, 5713, true, 4714, 1000);
    // fileRecord leaves refType at 0, which is what the DSNU record further down expects; PRNU
    // needs 1.
    want.refType = 1;
    want.firstLine = 2;
    want.lineCount = 10;
    want.target = 200;
    want.monoPlaneNo = 3;
    // Clearing the flag enables the right side; the left one stays at 1 and therefore off.
    want.noExtrapolationRight = 0;
    want.extrapolationRightPos = 900;
    want.extrapolationWidth = 50;
    EXPECT_EQ(readFile(prnu), libraryFile(loaded, want, temp.file("want.prnu"), true));

    // DSNU ignores the range, extrapolation and target.
    const std::string dsnu = temp.file("out.dsnu");
    // Passes the same parameters as the PRNU call, including the ten-line range, the target of 200
    // and the extrapolation. The expected record below has all 20 lines, target 255 and both sides
    // off, so a setting that slipped through would change the file.
    ASSERT_EQ(kyrGenerateAndSaveCalibrationDataToFile(0, DSNU, KYR_REFERENCE_IMAGE_FILE, p, nullptr, image.c_str(),
                                                      dsnu.c_str()),
              KYR_SUCCESS);
    shadingRefDataDll dark = fileRecord(4714, 5713, true, 4714, 1000);
    dark.lineCount = 20;
    dark.target = 255;
    dark.monoPlaneNo = 3;
    EXPECT_EQ(readFile(dsnu), libraryFile(loaded, dark, temp.file("want.dsnu"), true));
    // Two empty files would also compare equal, so the content is checked separately.
    EXPECT_FALSE(readFile(dsnu).empty());
}

// Wrong input must produce an error and leave no output file behind. Most refusals end in
// KYR_ERR_UNKNOWN; the failure to load a TIFF keeps the loader's own code, as the last call shows.
TEST_F(Calibration, FileRefusals)
{
    open();
    kyrNewBufferEventData mono;
    makeImage(mono, 64, 4, 1, lit);
    kyrNewBufferEventData two;
    makeImage(two, 64, 4, 2, lit);
    const kyrCalibrationParams p = toolParams();
    auto save = [&](CalibrationMode mode, kyrNewBufferEventData* img, const char* path) {
        return kyrGenerateAndSaveCalibrationDataToFile(device, mode, KYR_REFERENCE_IMAGE_GRABBED, p, img, nullptr,
                                                       path);
    };
    EXPECT_EQ(save(DSNU, &mono, temp.file("no/such/folder/x.dsnu").c_str()), KYR_ERR_UNKNOWN);
    EXPECT_TRUE(logged("Failed to create Shading output by createShadingCmd. Output of ShadingCmd: 4"));
    EXPECT_EQ(save(DSNU, &two, temp.file("two.dsnu").c_str()), KYR_ERR_UNKNOWN);
    EXPECT_FALSE(fileExists(temp.file("two.dsnu")));
    EXPECT_EQ(save(DSNU, &mono, ""), KYR_ERR_UNKNOWN);
    EXPECT_EQ(save(DSNU, &mono, nullptr), KYR_ERR_UNKNOWN);
    EXPECT_EQ(save(DSNU, nullptr, temp.file("none.dsnu").c_str()), KYR_ERR_UNKNOWN);
    EXPECT_TRUE(logged("No image !. You can acquire an image or load an image from disk."));
    // The value 3 is outside the modes the function handles, and the cast is the only way to pass
    // it.
    EXPECT_EQ(save(static_cast<CalibrationMode>(3), &mono, temp.file("mode.dsnu").c_str()), KYR_ERR_UNKNOWN);
    EXPECT_TRUE(logged("Error in generating calibrationdata and save it in the file. Error: -200"));
    const std::string text = writeFile(temp.file("text.tif"), {'n', 'o'});
    EXPECT_EQ(kyrGenerateAndSaveCalibrationDataToFile(0, DSNU, KYR_REFERENCE_IMAGE_FILE, p, nullptr, text.c_str(),
                                                      temp.file("t.dsnu").c_str()),
              KYR_ERR_NO_IMAGE_DATA_AVAILABLE);
    EXPECT_FALSE(fileExists(temp.file("t.dsnu")));
}

// The first valid pixel of a grabbed image comes from the camera's OffsetX, not from the
// pixelOffset parameter, which is 4714 here. The last one depends on RegionMode: with the region
// on it is 128 + Width - 1, with it off the image's own width counts and gives 128 + 512 - 1 =
// 639.
TEST_F(Calibration, GrabbedImageIsPlacedWhereTheCamerasRegionLies)
{
    open();
    ASSERT_EQ(kyrSetFeatureInt(device, "OffsetX", 128, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
    kyrNewBufferEventData img;
    makeImage(img, 512, 4, 1, lit);
    for (const char* mode : {"On", "Off"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(kyrSetFeatureString(device, "RegionMode", mode, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
        // Read again after each change of RegionMode, since the expected record must use the width
        // the camera reports in that mode.
        int64_t width = 0;
        ASSERT_EQ(kyrGetFeatureInt(device, "Width", &width, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS);
        const std::string out = temp.file("grab.dsnu");
        ASSERT_EQ(kyrGenerateAndSaveCalibrationDataToFile(device, DSNU, KYR_REFERENCE_IMAGE_GRABBED, toolParams(), &img,
                                                          nullptr, out.c_str()),
                  KYR_SUCCESS);
        const bool on = std::string(mode) == "On";
        // Without an active region the image's own width ends the valid pixels.
        shadingRefDataDll want = fileRecord(128, on ? static_cast<uint32_t>(128 + width - 1) : 128 + 512 - 1, on, 128,
                                            static_cast<uint32_t>(width));
        // The image has four lines and DSNU uses them all, whatever range the parameters name.
        want.lineCount = 4;
        want.target = 255;
        want.monoPlaneNo = 3;
        EXPECT_EQ(readFile(out), libraryFile(img, want, temp.file("want.dsnu"), true));
    }
}

// ------------------------------------------------------------------ upload

TEST_F(Calibration, PrnuFromACameraFrameGoesIntoTheSecondTableAndIsActivated)
{
    open();
    kyrNewBufferEventData frame;
    ASSERT_TRUE(grabFrame(device, frame));
    ASSERT_GT(frame.imageInfo.width, 0u);
    if (frame.imageInfo.channels == 0) {
        frame.imageInfo.channels = 1; // Mono8
    }
    kyrCalibrationParams p = toolParams();
    p.roiLineCount = 100;
    // The same frame and parameters first go to a file. The upload must put exactly these bytes on
    // the camera, so the file serves as the reference for the comparison below.
    const std::string expected = temp.file("expected.prnu");
    ASSERT_EQ(kyrGenerateAndSaveCalibrationDataToFile(device, PRNU, KYR_REFERENCE_IMAGE_GRABBED, p, &frame, nullptr,
                                                      expected.c_str()),
              KYR_SUCCESS);
    // Must come directly before the upload, so that lutWrites() returns nothing from opening the
    // camera or grabbing the frame.
    clearWriteLogMark();
    ASSERT_EQ(kyrGenerateAndUploadCalibrationData(device, PRNU_LUT2, KYR_REFERENCE_IMAGE_GRABBED, p, &frame, nullptr),
              KYR_SUCCESS);
    EXPECT_EQ(deviceFile("PRNULUT2"), readFile(expected));
    // The upload goes through an intermediate file in the home folder, which must be gone once the
    // call returns.
    EXPECT_FALSE(fileExists(temp.file("reference_file.prnu")));
    // Off, then the other table off and the chosen one on.
    EXPECT_EQ(lutWrites(), (std::vector<std::string>{"ImageCalibrationMode=0", "LUTSelector=2", "LUTEnable=0",
                                                     "LUTSelector=3", "LUTEnable=1"}));
    EXPECT_TRUE(logged("File upload completed PRNULUT2 file download process to device completed successfully."));
}

// A table number outside the enumeration is not refused: 7 is handled like DSNU_LUT1. The selector
// values are 0 and 1 for the DSNU tables and 2 and 3 for the PRNU tables, so here table 1 is
// switched off before table 0 is switched on.
TEST_F(Calibration, UnknownTableActsAsTheFirstDsnuTable)
{
    open();
    kyrNewBufferEventData img;
    makeImage(img, 256, 8, 1, lit);
    clearWriteLogMark();
    ASSERT_EQ(kyrGenerateAndUploadCalibrationData(device, static_cast<kyrCalibrationLUT>(7),
                                                  KYR_REFERENCE_IMAGE_GRABBED, toolParams(), &img, nullptr),
              KYR_SUCCESS);
    EXPECT_FALSE(deviceFile("DSNULUT1").empty());
    EXPECT_EQ(lutWrites(), (std::vector<std::string>{"ImageCalibrationMode=0", "LUTSelector=1", "LUTEnable=0",
                                                     "LUTSelector=0", "LUTEnable=1"}));
    EXPECT_FALSE(fileExists(temp.file("reference_file.dsnu")));
}

// Each case switches on one fault of the simulated camera, runs an upload and compares the writes
// that reached the camera. Whether the upload succeeds or not, neither reference file may remain
// in the home folder.
TEST_F(Calibration, UploadFailuresAreReturnedAndTheReferenceFileIsGone)
{
    open();
    kyrNewBufferEventData img;
    makeImage(img, 256, 8, 1, lit);
    const kyrCalibrationParams p = toolParams();
    struct Case {
        const char* name;
        const char* fault;
        kyrCalibrationLUT lut;
        bool fails;
        std::vector<std::string> writes;
    };
    // The lists hold accepted writes only, so a refused one shows as a gap. On the single-table
    // camera, selecting table 1 is refused, and the upload still goes on to select and enable
    // table 0 and succeeds. With PRNU_LUT2 the refused selection is that of the chosen table,
    // which makes the call fail. So trouble with the other table is tolerated, trouble with the
    // chosen one is not.
    const Case cases[] = {
        {"transfer fails: mode off, tables untouched", "fileFailAtChunk", DSNU_LUT1, true,
         {"ImageCalibrationMode=0"}},
        {"mode cannot be switched off: no table write", "calibrationModeRefused", DSNU_LUT1, true, {}},
        {"single-table camera, first table chosen", "lutSingleTable", DSNU_LUT1, false,
         {"ImageCalibrationMode=0", "LUTEnable=0", "LUTSelector=0", "LUTEnable=1"}},
        {"single-table camera, second table chosen", "lutSingleTable", PRNU_LUT2, true,
         {"ImageCalibrationMode=0", "LUTSelector=2", "LUTEnable=0"}},
        {"table cannot be enabled", "lutEnableRefused", PRNU_LUT1, true,
         {"ImageCalibrationMode=0", "LUTSelector=3", "LUTSelector=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fileFailAtChunk takes the number of the chunk that fails, so 0 means the first one and
        // -1 turns it off. The other faults are plain switches with 1 and 0. The comparison goes
        // through std::string because comparing two char pointers would compare addresses.
        ASSERT_EQ(setSwitch(c.fault, c.fault == std::string("fileFailAtChunk") ? 0 : 1), 0);
        clearWriteLogMark();
        const kyrErr err = kyrGenerateAndUploadCalibrationData(device, c.lut, KYR_REFERENCE_IMAGE_GRABBED, p, &img,
                                                               nullptr);
        // The fault is taken back before the results are checked, so the next case starts with a
        // working camera.
        ASSERT_EQ(setSwitch(c.fault, c.fault == std::string("fileFailAtChunk") ? -1 : 0), 0);
        EXPECT_EQ(err != KYR_SUCCESS, c.fails) << err;
        EXPECT_EQ(lutWrites(), c.writes);
        EXPECT_FALSE(fileExists(temp.file("reference_file.dsnu")));
        EXPECT_FALSE(fileExists(temp.file("reference_file.prnu")));
    }
    EXPECT_TRUE(logged("Reseting ImageCalibrationModes failed."));
    EXPECT_TRUE(logged("File upload failed DSNULUT1 file download process to device failed. Please try again."));
}

// The intermediate reference file is placed in the folder named by HOME. An unset variable, an
// overlong path and a missing folder must each end in an error, and a folder with a trailing
// separator must still work. The test changes the environment of the whole process, step by step,
// so the order of the calls matters.
TEST_F(Calibration, HomeFolderThatCannotHoldTheReferenceFile)
{
    open();
    kyrNewBufferEventData img;
    makeImage(img, 128, 4, 1, lit);
    const kyrCalibrationParams p = toolParams();
    unsetenv("HOME");
    EXPECT_EQ(kyrGenerateAndUploadCalibrationData(device, DSNU_LUT1, KYR_REFERENCE_IMAGE_GRABBED, p, &img, nullptr),
              KYR_ERR_UNKNOWN);
    EXPECT_TRUE(logged("HOME is not set"));
    // A single folder name of 600 characters, far above the 255 that Linux file systems usually
    // allow for one name.
    const std::string longHome = "/tmp/" + std::string(600, 'h');
    setenv("HOME", longHome.c_str(), 1);
    EXPECT_EQ(kyrGenerateAndUploadCalibrationData(device, DSNU_LUT1, KYR_REFERENCE_IMAGE_GRABBED, p, &img, nullptr),
              KYR_ERR_UNKNOWN);
    setenv("HOME", temp.file("missing").c_str(), 1);
    EXPECT_EQ(kyrGenerateAndUploadCalibrationData(device, DSNU_LUT1, KYR_REFERENCE_IMAGE_GRABBED, p, &img, nullptr),
              KYR_ERR_UNKNOWN);
    // A trailing separator is kept as it is.
    setenv("HOME", (temp.path() + "/").c_str(), 1);
    // The separator is appended without looking at the end of HOME, which gives two in a row. The
    // system treats them as one, so the upload below succeeds.
    EXPECT_EQ(ShadingReference(device, DSNU, LUT_FIRST, KYR_REFERENCE_IMAGE_GRABBED, p).getRefFileName(),
              temp.path() + "//reference_file.dsnu");
    EXPECT_EQ(kyrGenerateAndUploadCalibrationData(device, DSNU_LUT1, KYR_REFERENCE_IMAGE_GRABBED, p, &img, nullptr),
              KYR_SUCCESS);
}

// ------------------------------------------------------------------ library adapter

TEST(ShadingAdapter, RecordsAndOutputBufferForTheLibrary)
{
    // Widths up to 99999 share one size, and from there each pixel adds eight words. The sizes fit
    // 8 * width + 87: 799992 + 87 = 800079 for 99999 and 800087 for 100000.
    EXPECT_EQ(ShadingDllAdapter::outputWords(10), 800079u);
    EXPECT_EQ(ShadingDllAdapter::outputWords(99999), 800079u);
    EXPECT_EQ(ShadingDllAdapter::outputWords(100000), 800087u);

    ShadingDllAdapter adapter;
    shadingRefData ref;
    ref.kind = 3;
    ref.topLine = 500;
    ref.lineCount = 1000;
    ref.roiEnables[0] = 1;
    // The top bit is set in both numbers. A conversion that passed through a signed 32-bit type
    // would extend the sign and give a far larger 64-bit value.
    ref.roiPositions[0] = 0xFFFFFFFFu;
    ref.roiWidths[0] = 0x80000000u;
    shadingRefDataDll dll{};
    EXPECT_EQ(adapter.transferShadingData(&ref, &dll), 0);
    EXPECT_EQ(dll.kind, 3); // the callers replace it with 11
    EXPECT_EQ(dll.firstLine, 500);
    EXPECT_EQ(dll.lineCount, 1000);
    EXPECT_TRUE(dll.roi.enabled[0]);
    EXPECT_EQ(dll.roi.position[0], 0xFFFFFFFFull); // widened without sign
    EXPECT_EQ(dll.roi.width[0], 0x80000000ull);
    // Only ROI 0 was filled in; the other three must arrive switched off and empty.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(dll.roi.enabled[i]);
        EXPECT_EQ(dll.roi.position[i], 0u);
        EXPECT_EQ(dll.roi.width[i], 0u);
    }

    // Whatever kind the record names, the library computes kind 11: a
    // black-offset reference of an even image, one value a pixel.
    std::vector<uint8_t> image(16 * 4, 40);
    shadingRefData dark;
    dark.kind = 0;
    dark.refNo = 1;
    dark.lineCount = 4;
    dark.lastValidPixel = 15;
    dark.roiEnables[0] = 1;
    dark.roiWidths[0] = 16;
    dark.noExtrapolationLeft = dark.noExtrapolationRight = 1;
    // The adapter fills dark.output itself. The record names kind 0, yet the result is compared
    // below with a direct library call of kind 11.
    ASSERT_EQ(adapter.createShadingData(image.data(), 16, 16, 0, dark, 8, false), 0);
    ASSERT_NE(dark.output, nullptr);
    std::vector<uint16_t> expected(ShadingDllAdapter::outputWords(16));
    shadingRefDataDll direct{};
    // Starts the direct call from the same converted record, so that kind and output buffer are
    // the only fields set by hand.
    adapter.transferShadingData(&dark, &direct);
    direct.kind = 11;
    direct.output = expected.data();
    refImageDataDll im{image.data(), 16, 4, 0, 16, 8};
    char noFolder[] = "";
    ASSERT_EQ(createReferenceData(&direct, &im, noFolder, false), 0);
    // Kind 11 gives one value per pixel, so the first 16 words are the result; the buffer is much
    // longer than that.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 16, dark.output));
    // The file writer leaves the record's output alone.
    shadingRefData file = dark;
    // Cleared in the copy, so that a pointer stored by the file writer would be noticed.
    file.output = nullptr;
    TempDir dir;
    EXPECT_EQ(adapter.createShadingCmd(image.data(), 16, 16, 0, file, dir.file("d.dsnu").c_str(), 8, false), 0);
    EXPECT_EQ(file.output, nullptr);
    EXPECT_FALSE(readFile(dir.file("d.dsnu")).empty());
    adapter.delete_objects(); // nothing to free
}

// Even and odd pixels are treated as two separate series, so averaging and extrapolation move in
// steps of two pixels within one channel. The linear test pattern makes each expected number easy
// to work out by hand.
TEST(ShadingAdapter, EvenAndOddEdgeExtrapolation)
{
    // Pixel p of channel c holds 3p + 1000c.
    const int pixels = 36;
    std::vector<uint32_t> values(3 * pixels);
    auto reset = [&] {
        for (int p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c) values[3 * p + c] = 3 * p + 1000 * c;
    };
    reset();
    ShadingDllAdapter adapter;
    // The adapter works directly on this array, so calling reset() restores the pattern for it as
    // well.
    adapter.imageValues = values.data();
    // The right side is extrapolated only below this pixel. Pixel 33 becomes 95 further down,
    // while 34 and 35 keep their original 102 and 105.
    adapter.lineEnd = 34;

    // Pixels 10 and 12 hold 30 and 36, with a mean of 33. In the next call pixels 11, 13 and 15 of
    // channel 2 hold 2033, 2039 and 2045, with a mean of 2039.
    EXPECT_FLOAT_EQ(adapter.AverageColums(10, 2, 0), 33.0f); // pixels 10 and 12
    EXPECT_FLOAT_EQ(adapter.AverageColums(11, 3, 2), 2039.0f); // pixels 11, 13, 15
    // Without samples the mean is zero divided by zero, hence not a number. A negative count adds
    // up nothing either, but zero divided by -2 compares equal to 0.
    EXPECT_TRUE(std::isnan(adapter.AverageColums(10, 0, 0)));
    EXPECT_EQ(adapter.AverageColums(10, -2, 0), 0.0f);

    // Truncation towards zero; start and end as given.
    adapter.ExtrapolateRightToLeft(4, 1, 0, 0.75f, 1); // 1, -0.5, -2
    EXPECT_EQ(values[3 * 4 + 1], 1u);
    // -0.5 becomes 0, where rounding down would give -1. The array is unsigned, so the -2 at pixel
    // 0 is stored wrapped around and has to be cast back for the comparison.
    EXPECT_EQ(values[3 * 2 + 1], 0u);
    EXPECT_EQ(static_cast<int32_t>(values[3 * 0 + 1]), -2);
    EXPECT_EQ(values[3 * 3 + 1], 1009u); // odd pixels untouched
    // With start equal to end, or on the wrong side of it, nothing is written: pixels 30 and 3
    // keep 90 and 9 instead of the 7 passed in.
    adapter.ExtrapolateLeftToRight(30, 7, 30, 1.0f, 0); // start not below end
    adapter.ExtrapolateRightToLeft(3, 7, 4, 1.0f, 0);   // start below end
    EXPECT_EQ(values[3 * 30], 90u);
    EXPECT_EQ(values[3 * 3], 9u);

    // Windows of 8 pixels: two samples, a span of 4 and slope 12 / 6 = 2 on
    // both series, so the edges continue the line of their own series.
    reset();
    // The pattern rises by 3 a pixel but the computed slope is 2, so pixels that were written
    // differ from the original ones. On the left the even series runs down from 30 at pixel 10 to
    // 26 at pixel 8 and 10 at pixel 0; the odd one runs from 33 at pixel 11 to 13 at pixel 1. On
    // the right pixel 29 keeps 87 and pixel 31 gets 91.
    adapter.Extrapolate(10, 18, 20, 28, true, true);
    struct Want {
        int pixel;
        uint32_t value;
    } wants[] = {{0, 10},  {1, 13},  {2, 14},  {5, 21},  {8, 26},  {9, 29},  {10, 30}, {11, 33},
                 {12, 36}, {27, 81}, {28, 84}, {29, 87}, {31, 91}, {33, 95}, {34, 102}, {35, 105}};
    // The slope comes from differences, so the offset of 1000 per channel cancels out and the same
    // table serves the three channels.
    for (int c = 0; c < 3; ++c)
        for (const auto& w : wants)
            EXPECT_EQ(values[3 * w.pixel + c], w.value + 1000u * c) << "pixel " << w.pixel << " channel " << c;

    // A side whose flag is off is left as it is.
    reset();
    // With the left flag off, pixels 0 and 5 keep 0 and 15. The right side still runs: pixel 30
    // becomes 84 + 2 * 2 = 88 instead of 90.
    adapter.Extrapolate(10, 18, 20, 28, false, true);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[3 * 5], 15u);
    EXPECT_EQ(values[3 * 30], 88u);
}
