// Image files: save dialog proposal, TIFF/BMP/PNG/raw writers, TIFF readers.
#include "views/ImgFileUtil.h"
#include "views/PixelFormats.h"
#include "views/TiffImageContainer.h"

#include "device/ConfigData.h"

#include "ViewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;

namespace {

// A temporary folder that is also the working folder while it lives (the
// image save folder is kept in the working folder's TMV.ini).
class FileTest : public ::testing::Test {
protected:
    // The assertion leaves SetUp at once when no folder could be made, and gtest then skips the
    // test body. The old working folder has to be read before it is changed, or TearDown could not
    // go back to it.
    void SetUp() override
    {
        ViewTest::app();
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    // Leaves the temporary folder before m_dir's destructor removes it. The dialog callback is
    // reset because the tests install lambdas that capture their locals by reference, and those
    // are gone once the test ends.
    void TearDown() override
    {
        QDir::setCurrent(m_oldCwd);
        ImgFileUtil::setSaveFileDialog({});
    }
    // Joins the names only: a path such as "missing/a.png" does not create its subfolder, and
    // several tests use this to get a failing write.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // When c_str() is taken straight from the result, the string lives until the end of the full
    // expression, which is long enough for a call argument but not for a stored pointer.
    std::string spath(const QString& name) const { return path(name).toStdString(); }

    QTemporaryDir m_dir;
    QString m_oldCwd;
};

// What libtiff itself reports about a file. A tag that TIFFGetField does not deliver keeps its
// zero, so a missing tag shows up as 0 in the checks.
struct Tags {
    uint32_t width = 0, height = 0, depth = 0, rowsPerStrip = 0, strips = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, orientation = 0, planar = 0, sampleFormat = 0,
             resolutionUnit = 0;
    std::string software, copyright;
    std::vector<Bytes> stripData; // decoded
    // Byte counts as stored in the file, so compressed sizes for LZW. Entry s belongs to
    // stripData[s].
    std::vector<uint64_t> rawStripSizes;
};

// Goes through libtiff directly instead of the readers under test, so the writer checks do not
// depend on those readers. A file that cannot be opened yields a default Tags, whose zeros make
// the callers' comparisons fail.
Tags readTags(const std::string& file)
{
    Tags t;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) {
        return t;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_IMAGEDEPTH, &t.depth);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
    // libtiff owns the text it returns here, so both strings are copied before TIFFClose frees
    // them.
    char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &text)) {
        t.software = text;
    }
    if (TIFFGetField(tif, TIFFTAG_COPYRIGHT, &text)) {
        t.copyright = text;
    }
    t.strips = TIFFNumberOfStrips(tif);
    // This also points into libtiff's own storage and may only be indexed until TIFFClose.
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t s = 0; s < t.strips; ++s) {
        Bytes strip(static_cast<size_t>(TIFFStripSize(tif)) + 64, 0);
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
        // TIFFReadEncodedStrip returns -1 on failure. Such a strip becomes an empty entry but is
        // still pushed, so the index in stripData stays the strip number.
        strip.resize(n > 0 ? static_cast<size_t>(n) : 0);
        t.stripData.push_back(strip);
        t.rawStripSizes.push_back(counts != nullptr ? counts[s] : 0);
    }
    TIFFClose(tif);
    return t;
}

// Writes a TIFF of its own making; `extra` sets further tags.
void writeTiff(const std::string& file, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
               const Bytes& data, const std::function<void(TIFF*)>& extra = {}, bool setSamples = true)
{
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    // A fatal assertion returns only from this helper, which must be void for that; the calling
    // test carries on after it.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    // Leaving the tag out lets a test see how the container treats a file that does not state its
    // channels.
    if (setSamples) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    }
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // The whole image is one strip, so the single write to strip 0 must bring every row. Rows are
    // rounded up to whole bytes: 64 pixels of 4 bits take 32 bytes, and 64 such rows take 2048.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    // Runs after the standard tags, so it can replace them, and before the first write, after
    // which libtiff refuses changes to the layout tags.
    if (extra) {
        extra(tif);
    }
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(data.data()), static_cast<tmsize_t>(data.size()));
    TIFFClose(tif);
}

// Byte i is i * step modulo 256, so the pattern wraps: with step 7, byte 36 is 252 and byte 37 is
// 3. The first byte is 0 for every step.
Bytes ramp(size_t n, unsigned step = 1)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * step);
    }
    return bytes;
}

// A file that cannot be opened gives the same empty result as an empty file.
Bytes fileBytes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

} // namespace

using ImageFiles = FileTest;

TEST_F(ImageFiles, SaveProposalNamesTheImageAndOffersItsFilters)
{
    // A fixed time makes the whole proposed name predictable; the fields appear in it as year,
    // month, day, hour, minute and second.
    const QDateTime when(QDate(2024, 1, 31), QTime(13, 45, 10));
    // The description is given as width, height, bytes per line, channels and pixel format.
    // Without a config there is no stored folder, so the proposed path is just a slash and the
    // name.
    const auto mono8 = ImgFileUtil::makeSaveProposal(nullptr, {1000, 500, 1000, 1, Mono8}, when);
    EXPECT_EQ(mono8.fileName, "image_1000x500_Mono8_8bit_2024-01-31-13-45-10");
    EXPECT_EQ(mono8.path, "/image_1000x500_Mono8_8bit_2024-01-31-13-45-10");
    EXPECT_EQ(mono8.filters, "Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif);; "
                             "Bitmap Files (*.bmp);; JPG Files (*.jpg);; PNG Files (*.png);; ");

    const auto rgb8 = ImgFileUtil::makeSaveProposal(nullptr, {4096, 1000, 12288, 3, RGB8}, when);
    // The bit count covers the whole pixel: three channels of 8 bits give 24.
    EXPECT_EQ(rgb8.fileName, "image_4096x1000_RGB8_24bit_2024-01-31-13-45-10");

    const auto mono12 = ImgFileUtil::makeSaveProposal(nullptr, {64, 8, 128, 1, Mono12}, when);
    // The name carries the 16 bits a sample occupies, 128 bytes for 64 pixels, and not its 12
    // significant bits. Only the two TIFF filters are offered for this format.
    EXPECT_TRUE(mono12.fileName.contains("_Mono12_16bit_"));
    EXPECT_EQ(mono12.filters, "Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif);; ");

    // Formats without a name of their own still get a proposal, with "Unknown" in place of the
    // format.
    for (KYR::kyrPixelFormat unknown : {Mono16, BayerRG8, KYR::kyrPixelFormat(0)}) {
        EXPECT_TRUE(ImgFileUtil::makeSaveProposal(nullptr, {8, 8, 8, 1, unknown}, when).fileName.contains("_Unknown_"));
    }
}

TEST_F(ImageFiles, SaveDialogStoresTheChosenFolder)
{
    auto config = std::make_shared<ConfigData>();
    QDir(m_dir.path()).mkpath("shots");
    QString shownPath;
    QString shownFilters;
    // Stands in for the real dialog: it records what it was offered, reports the chosen filter
    // through the pointer and returns the chosen file. The captured locals must stay alive as long
    // as it is installed.
    ImgFileUtil::setSaveFileDialog([&](const QString& caption, const QString& proposed, const QString& filters,
                                       QString* selected) {
        EXPECT_EQ(caption, "Save Image File");
        shownPath = proposed;
        shownFilters = filters;
        *selected = "LZW TIFF Files (*.tiff *.tif)";
        return path("shots/a.tif");
    });
    QString filter;
    EXPECT_EQ(ImgFileUtil::getImageFileSaveName(config, {10, 2, 10, 1, Mono8}, &filter), path("shots/a.tif"));
    EXPECT_EQ(filter, "LZW TIFF Files (*.tiff *.tif)");
    // The config has no folder yet, so the first proposal starts with the bare slash.
    EXPECT_TRUE(shownPath.startsWith("/image_10x2_Mono8_8bit_"));
    // Only the folder of the chosen file is stored, without the file name.
    EXPECT_EQ(config->getSaveImgPath(), QDir(path("shots")).absolutePath());

    // The next dialog opens in that folder; a cancel keeps it.
    ImgFileUtil::setSaveFileDialog([&](const QString&, const QString& proposed, const QString&, QString*) {
        shownPath = proposed;
        return QString();
    });
    // An empty name from the dialog means cancel. It is passed on to the caller, and the config is
    // left as it was.
    EXPECT_TRUE(ImgFileUtil::getImageFileSaveName(config, {10, 2, 10, 1, Mono8}, &filter).isEmpty());
    EXPECT_TRUE(shownPath.startsWith(QDir(path("shots")).absolutePath() + "/image_10x2_"));
    EXPECT_EQ(config->getSaveImgPath(), QDir(path("shots")).absolutePath());
}

TEST_F(ImageFiles, TiffWriterTagsAndStrips)
{
    // One writer run and the tags it must produce. rowBytes is the length of a row in memory: 7
    // RGB8 pixels take 21 bytes, 5 Mono10 pixels take 10, and 4 RGB10p32 pixels of 32 bits take
    // 16.
    struct Case {
        KYR::kyrPixelFormat format;
        uint32_t width, channels;
        bool lzw;
        uint16_t bits, photometric;
        uint32_t depth, rowBytes;
    };
    const Case cases[] = {
        {RGB8, 7, 3, true, 8, PHOTOMETRIC_RGB, 8, 21},
        {Mono10, 5, 1, false, 16, PHOTOMETRIC_MINISBLACK, 10, 10},
        {Mono12, 5, 1, true, 16, PHOTOMETRIC_MINISBLACK, 12, 10},
        {RGB10p32, 4, 3, false, 10, PHOTOMETRIC_RGB, 10, 16},
        {Mono8, 9, 1, false, 8, PHOTOMETRIC_MINISBLACK, 8, 9},
    };
    for (const Case& c : cases) {
        // The format's hexadecimal value goes into the name, so each case writes a file of its
        // own.
        const QString file = path(QString("w%1.tif").arg(c.format, 0, 16));
        Bytes data = ramp(c.rowBytes * 3, 7);
        const KYR::kyrImageInfo info{c.width, 3, c.rowBytes, c.channels, c.format};
        ASSERT_EQ(ImgFileUtil::saveAsTIFF(data.data(), info, file, c.lzw), 0) << std::hex << c.format;
        const Tags t = readTags(file.toStdString());
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, 3u);
        EXPECT_EQ(t.samples, c.channels);
        EXPECT_EQ(t.bits, c.bits) << std::hex << c.format;
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.compression, c.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
        // Mono10 and Mono12 are both stored as 16-bit samples, so among the tags checked here it
        // is the depth, 10 or 12, that tells them apart.
        EXPECT_EQ(t.depth, c.depth);
        EXPECT_EQ(t.rowsPerStrip, 1u);
        EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.sampleFormat, SAMPLEFORMAT_UINT);
        EXPECT_EQ(t.resolutionUnit, RESUNIT_INCH);
        EXPECT_EQ(t.software, "Velmarinth QLV2");
        EXPECT_EQ(t.copyright, "Velmarinth");
        // One row per strip makes three strips of the three rows. This has to be fatal, because
        // the loop below indexes the strip vectors.
        ASSERT_EQ(t.strips, 3u);
        for (uint32_t s = 0; s < 3; ++s) {
            // The size of an LZW strip depends on its content, so only uncompressed strips can be
            // compared with the row length.
            if (!c.lzw) {
                EXPECT_EQ(t.rawStripSizes[s], c.rowBytes) << std::hex << c.format;
            }
            const Bytes expected(data.begin() + s * c.rowBytes, data.begin() + (s + 1) * c.rowBytes);
            Bytes got = t.stripData[s];
            // The resize only ever shortens. A strip that decoded to fewer bytes keeps its length
            // and fails the comparison.
            got.resize(std::min<size_t>(got.size(), c.rowBytes));
            // Three samples of 10 bits make 120 bits for 4 pixels, so libtiff expects 15 bytes
            // where the row has 16. For this format only the stored strip size is checked.
            if (c.format != RGB10p32) { // libtiff decodes only 30 of its 32 bits per pixel
                EXPECT_EQ(got, expected) << std::hex << c.format << " strip " << s;
            }
        }
    }
}

TEST_F(ImageFiles, TiffWriterRefusesWhatItCannotWrite)
{
    Bytes data(16, 1);
    // An unknown pixel format: no file is made.
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {4, 4, 4, 1, 0x01100099}, path("unknown.tif"), false), 6);
    EXPECT_FALSE(QFile::exists(path("unknown.tif")));
    // A description with zero channels is refused with the same code as an unknown format, and
    // also before a file appears.
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {4, 4, 4, 0, Mono8}, path("nochannels.tif"), false), 6);
    EXPECT_FALSE(QFile::exists(path("nochannels.tif")));
    // This row-by-row overload reports an unreachable folder with 6 as well; the whole-image
    // overload answers 4 in that case.
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {4, 4, 4, 1, Mono8}, path("missing/dir/a.tif"), false), 6);
    // Height 0 writes the tags only.
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {4, 0, 4, 1, Mono8}, path("empty.tif"), false), 0);
}

TEST_F(ImageFiles, QImageBmpAndRawWriters)
{
    QImage image(4, 3, QImage::Format_RGB888);
    image.fill(Qt::red);
    // A null image has a code of its own, 8, while a path that cannot be written gives 6.
    EXPECT_EQ(ImgFileUtil::saveImage(QImage(), path("null.png")), 8);
    EXPECT_EQ(ImgFileUtil::saveImage(image, path("a.png")), 0);
    EXPECT_EQ(QImage(path("a.png")).pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(ImgFileUtil::saveImage(image, path("missing/a.png")), 6);

    // The extension is recognised whatever its case, so "shot.BMP" is kept as it is and only the
    // bare "shot" gets ".bmp" added.
    EXPECT_EQ(ImgFileUtil::saveAsBmp(image, path("shot.BMP")), 0);
    EXPECT_TRUE(QFile::exists(path("shot.BMP")));
    EXPECT_FALSE(QFile::exists(path("shot.BMP.bmp")));
    EXPECT_EQ(ImgFileUtil::saveAsBmp(image, path("shot")), 0);
    EXPECT_TRUE(QFile::exists(path("shot.bmp")));
    QImage loaded;
    EXPECT_EQ(ImgFileUtil::loadBMPtoQImage(spath("shot.bmp").c_str(), loaded), 0);
    EXPECT_EQ(loaded.size(), QSize(4, 3));
    // A missing file still returns 0. Callers have to look at isNull() to learn that nothing was
    // loaded, and the earlier image is replaced.
    EXPECT_EQ(ImgFileUtil::loadBMPtoQImage(spath("nothing.bmp").c_str(), loaded), 0);
    EXPECT_TRUE(loaded.isNull());

    Bytes raw = ramp(1000);
    std::string rawPath = spath("a.raw");
    std::string badPath = spath("missing/a.raw");
    // Size and pointer are both unusable here and the result is 7, so the empty size takes
    // precedence. With a size of 10 the null pointer gives 8.
    EXPECT_EQ(ImgFileUtil::saveAsRAW(&rawPath[0], 0, nullptr), 7);
    EXPECT_EQ(ImgFileUtil::saveAsRAW(&rawPath[0], 10, nullptr), 8);
    EXPECT_EQ(ImgFileUtil::saveAsRAW(&badPath[0], raw.size(), raw.data()), 5);
    EXPECT_EQ(ImgFileUtil::saveAsRAW(&rawPath[0], raw.size(), raw.data()), 0);
    // The file holds exactly the given bytes, with no header.
    EXPECT_EQ(fileBytes(path("a.raw")), raw);
}

TEST_F(ImageFiles, FreeSpaceCheck)
{
    // Must exist before the calls whose messages it is to catch.
    ViewTest::LogCapture log;
    EXPECT_TRUE(ImgFileUtil::isEnoughFreeSpaceForSave(path("a.tif"), 0));
    EXPECT_FALSE(ImgFileUtil::isEnoughFreeSpaceForSave(path("a.tif"), size_t(1) << 62));
    EXPECT_TRUE(log.has("debug", "MB free on disk = "));
    // The request is 2^62 = 4611686018427387904 bytes, and the logged figure shows that an MB is
    // counted as 1,000,000 bytes here.
    EXPECT_TRUE(log.has("debug", " / MB requested = 4611686018427"));
}

TEST_F(ImageFiles, TiffReaderToQImage)
{
    // Three 8-bit samples, 5 pixels wide: the image's rows are 16 bytes apart.
    const Bytes rgb = ramp(5 * 2 * 3, 3);
    writeTiff(spath("rgb.tif"), 5, 2, 3, 8, rgb);
    QImage image;
    ASSERT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("rgb.tif").c_str(), image), 0);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.bytesPerLine(), 16);
    // The last byte of the last pixel shows whether rows were copied one by one. In the file it is
    // byte 29, with value 87; in the image it is byte 30, because each 15-byte row is padded to
    // 16.
    EXPECT_EQ(image.constScanLine(1)[4 * 3 + 2], rgb[(5 + 4) * 3 + 2]);

    // One 16-bit sample: the high bytes.
    const Bytes grey16 = {0x34, 0x12, 0x78, 0x56};
    // On a little-endian machine the bytes form the samples 0x1234 and 0x5678, so the 8-bit image
    // must hold 0x12 and 0x56.
    writeTiff(spath("g16.tif"), 2, 1, 1, 16, grey16);
    ASSERT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("g16.tif").c_str(), image), 0);
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(image.constScanLine(0)[0], 0x12);
    EXPECT_EQ(image.constScanLine(0)[1], 0x56);

    // Four samples give RGBA.
    writeTiff(spath("rgba.tif"), 2, 1, 4, 8, ramp(8));
    ASSERT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("rgba.tif").c_str(), image), 0);
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    // Byte 7 is the alpha of the second pixel, so the file's fourth sample is carried over and not
    // replaced by a constant.
    EXPECT_EQ(image.constScanLine(0)[7], 7);
}

TEST_F(ImageFiles, TiffReaderRefusesBadFiles)
{
    QImage image;
    EXPECT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("none.tif").c_str(), image), 1);

    // Two samples per pixel and five: no QImage form.
    writeTiff(spath("two.tif"), 3, 2, 2, 8, ramp(12));
    EXPECT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("two.tif").c_str(), image), 3);
    writeTiff(spath("five.tif"), 3, 2, 5, 8, ramp(30));
    EXPECT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("five.tif").c_str(), image), 3);

    // Samples of 4 bits are not read: a black image, no overflow.
    writeTiff(spath("four.tif"), 64, 64, 1, 4, Bytes(64 * 32, 0xFF));
    // The call reports success although no samples were taken over, so the return code alone does
    // not tell a caller that the picture has content.
    ASSERT_EQ(ImgFileUtil::loadTIFFtoQImage(spath("four.tif").c_str(), image), 0);
    EXPECT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.constScanLine(63)[63], 0);

    // A file cut short.
    Bytes good = fileBytes(path("rgb.tif"));
    writeTiff(spath("full.tif"), 64, 64, 3, 8, ramp(64 * 64 * 3));
    Bytes full = fileBytes(path("full.tif"));
    // The three lengths keep only the 8-byte header, half the file, and all but the last 10 bytes.
    for (size_t keep : {size_t(8), full.size() / 2, full.size() - 10}) {
        QFile cut(path("cut.tif"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(reinterpret_cast<const char*>(full.data()), static_cast<qint64>(keep));
        // Closing flushes the buffered bytes; without it the readers could see a shorter file than
        // intended.
        cut.close();
        EXPECT_NE(ImgFileUtil::loadTIFFtoQImage(spath("cut.tif").c_str(), image), 0) << keep;
        // The container must get through the same damaged file without throwing. Its size is only
        // bounded, by the 12288 bytes of the full image.
        const TiffImageContainer frame(spath("cut.tif"));
        EXPECT_LE(frame.dataSizeBytes(), 64u * 64u * 3u);
    }
}

TEST_F(ImageFiles, TestFrame)
{
    const BaseImageContainerPtr frame = ImgCreator::rgb(512, 512);
    const KYR::kyrImageInfo info = frame->imageInfo();
    EXPECT_EQ(info.width, 512u);
    EXPECT_EQ(info.height, 512u);
    EXPECT_EQ(info.bytesPerLine, 1536u);
    EXPECT_EQ(info.channels, 3u);
    EXPECT_EQ(info.pixelFormat, RGB8);
    EXPECT_EQ(frame->number(), 1);
    EXPECT_EQ(frame->dataSizeBytes(), 512u * 512u * 3u);
    // Byte 300 of the last row is the first channel of pixel 100. The expected 44 is 300 modulo
    // 256, and the next two channels continue with 45 and 46.
    const uint8_t* pixel = frame->data() + 511 * 1536 + 300;
    EXPECT_EQ(pixel[0], 44);
    EXPECT_EQ(pixel[1], 45);
    EXPECT_EQ(pixel[2], 46);
}

TEST_F(ImageFiles, TablesOfFormats)
{
    EXPECT_EQ(ImgFileUtil::getBitsPerChannelFromPixelFormat(RGB10p32), 10);
    EXPECT_EQ(ImgFileUtil::getBitsPerChannelFromPixelFormat(BayerBG12), 12);
    EXPECT_EQ(ImgFileUtil::getBitsPerChannelFromPixelFormat(RGB16), 16);
    // Format 0 falls back to 8 bits, whereas a value that is not in the table throws.
    EXPECT_EQ(ImgFileUtil::getBitsPerChannelFromPixelFormat(0), 8);
    EXPECT_THROW(ImgFileUtil::getBitsPerChannelFromPixelFormat(0x02180032), std::out_of_range);
    // The pitch is in bytes per channel: packed 12-bit samples take 1.5 and 10-bit ones 1.25, even
    // though an RGB10p32 pixel fills 32 bits. RGBa12 samples are stored in 16 bits, hence 2.0.
    EXPECT_FLOAT_EQ(ImgFileUtil::toTiffPixelPitch(Mono12p), 1.5f);
    EXPECT_FLOAT_EQ(ImgFileUtil::toTiffPixelPitch(RGB10p32), 1.25f);
    EXPECT_FLOAT_EQ(ImgFileUtil::toTiffPixelPitch(RGBa12), 2.0f);
    EXPECT_FLOAT_EQ(ImgFileUtil::toTiffPixelPitch(BGR8), 1.0f);
    EXPECT_TRUE(ImgFileUtil::isFormatSupportedByPNG(RGB8));
    EXPECT_FALSE(ImgFileUtil::isFormatSupportedByJPG(BGR8));
}

TEST_F(ImageFiles, WholeImageTiffWriter)
{
    Bytes mono10 = ramp(4 * 2 * 2);
    // This overload also takes the size of the data and writes the image as a single strip instead
    // of one per row.
    ASSERT_EQ(ImgFileUtil::saveAsTIFF(mono10.data(), mono10.size(), {4, 2, 8, 1, Mono10}, path("whole.tif")), 0);
    const Tags t = readTags(spath("whole.tif"));
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.strips, 1u);
    ASSERT_EQ(t.stripData.size(), 1u);
    EXPECT_EQ(t.stripData[0], mono10);
    // Less data than the description asks for is refused.
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(mono10.data(), 15, {4, 2, 8, 1, Mono10}, path("short.tif")), 6);
    EXPECT_EQ(ImgFileUtil::saveAsTIFF(mono10.data(), mono10.size(), {4, 2, 8, 1, Mono10}, path("no/dir.tif")), 4);
}

// ---------------------------------------------------------------- container

using TiffContainer = FileTest;

TEST_F(TiffContainer, WrittenFilesComeBackWithTheirFormat)
{
    // Rows are 5 pixels wide. Samples of more than 8 bits take two bytes each, so RGB12 needs 5 *
    // 3 * 2 = 30 bytes and RGBa10 needs 40.
    struct Case {
        KYR::kyrPixelFormat format;
        uint32_t channels, bytesPerLine;
    };
    const Case cases[] = {{Mono10, 1, 10}, {Mono12, 1, 10}, {RGB8, 3, 15}, {Mono8, 1, 5},
                          {RGBa8, 4, 20},  {RGB12, 3, 30},  {RGBa10, 4, 40}};
    for (const Case& c : cases) {
        // Both compressions must give back the same pixels; the flag becomes 0 or 1 in the file
        // name, which keeps the two files apart.
        for (bool lzw : {false, true}) {
            const QString file = path(QString("c%1_%2.tif").arg(c.format, 0, 16).arg(lzw));
            Bytes data = ramp(c.bytesPerLine * 4, 5);
            ASSERT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {5, 4, c.bytesPerLine, c.channels, c.format}, file, lzw), 0);
            const TiffImageContainer frame(file.toStdString());
            const KYR::kyrImageInfo info = frame.imageInfo();
            EXPECT_EQ(info.pixelFormat, c.format) << std::hex << c.format;
            EXPECT_EQ(info.width, 5u);
            EXPECT_EQ(info.height, 4u);
            EXPECT_EQ(info.bytesPerLine, c.bytesPerLine);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(Bytes(frame.data(), frame.data() + frame.dataSizeBytes()), data) << std::hex << c.format;
            // A frame read from a file has number 0 and timestamp 0, unlike the generated test
            // frame, which has number 1.
            EXPECT_EQ(frame.number(), 0);
            EXPECT_EQ(frame.timestamp(), 0u);
        }
    }
}

TEST_F(TiffContainer, FormatFromTagsAndMissingTags)
{
    // 16-bit grey without ImageDepth reads as Mono12.
    writeTiff(spath("nodepth.tif"), 3, 1, 1, 16, ramp(6));
    EXPECT_EQ(TiffImageContainer(spath("nodepth.tif")).imageInfo().pixelFormat, Mono12);
    // A Mono12p file (12 bits per sample) has no format of its own.
    Bytes packed = ramp(6);
    // Four pixels of 12 bits fill exactly 6 bytes. Writing works, but reading the file back gives
    // format 0.
    ASSERT_EQ(ImgFileUtil::saveAsTIFF(packed.data(), {4, 1, 6, 1, Mono12p}, path("p12.tif"), false), 0);
    EXPECT_EQ(TiffImageContainer(spath("p12.tif")).imageInfo().pixelFormat, 0u);
    // No SamplesPerPixel tag: no channels, no format.
    writeTiff(spath("nospp.tif"), 3, 1, 1, 8, ramp(3), {}, false);
    const KYR::kyrImageInfo info = TiffImageContainer(spath("nospp.tif")).imageInfo();
    EXPECT_EQ(info.channels, 0u);
    EXPECT_EQ(info.bytesPerLine, 0u);
    EXPECT_EQ(info.pixelFormat, 0u);
}

TEST_F(TiffContainer, MissingFileAndCopies)
{
    ViewTest::LogCapture log;
    // The constructor does not throw for a missing file: it logs an error and leaves a null frame
    // with zero sizes.
    const TiffImageContainer missing(spath("nothing.tif"));
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(missing.dataSizeBytes(), 0u);
    EXPECT_EQ(missing.imageInfo().width, 0u);
    EXPECT_TRUE(log.has("error", "Cannot open tif file"));
    EXPECT_THROW(missing.getNewBufferEventData(), std::runtime_error);

    Bytes data = ramp(20);
    ASSERT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {5, 4, 5, 1, Mono8}, path("m8.tif"), false), 0);
    // copy() hands over a raw pointer that the caller owns. It is declared outside the block so
    // that it outlives the original.
    std::unique_ptr<KYR::Frame> copy;
    {
        TiffImageContainer original(spath("m8.tif"));
        copy.reset(original.copy());
        original.data()[0] = 99; // the copy has bytes of its own
    }
    // The shared file handle outlives the original.
    EXPECT_EQ(copy->imageInfo().pixelFormat, Mono8);
    // The ramp starts with 0; a 99 here would mean that the copy shares the original's pixels.
    EXPECT_EQ(copy->data()[0], 0);
    // A copy of a copy must also stand alone, so the first copy is destroyed before the second is
    // used.
    std::unique_ptr<KYR::Frame> second(copy->copy());
    copy.reset();
    EXPECT_EQ(second->imageInfo().width, 5u);
    // The message is compared as well as the type, which EXPECT_THROW cannot do. FAIL is reached
    // only if nothing was thrown, and the call fails for a loaded frame just as for a null one.
    try {
        second->getNewBufferEventData();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "This operation is not allowed!");
    }
}

TEST_F(TiffContainer, DamagedStripKeepsWhatWasRead)
{
    ViewTest::LogCapture log;
    // Two uncompressed strips; the file ends inside the second one.
    Bytes data = ramp(4 * 8);
    // The writer puts each row in its own strip, so this file has eight strips of 4 bytes and
    // eight offsets.
    ASSERT_EQ(ImgFileUtil::saveAsTIFF(data.data(), {4, 8, 4, 1, Mono8}, path("two.tif"), false), 0);
    TIFF* tif = TIFFOpen(spath("two.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    // Rebuilds the strip offset array as 32-bit values in the machine's byte order, so that it can
    // be found in the raw file. libtiff hands the offsets out as 64-bit numbers, hence the
    // narrowing.
    Bytes table(8 * 4);
    for (int i = 0; i < 8; ++i) {
        const auto v = static_cast<uint32_t>(offsets[i]);
        std::memcpy(table.data() + i * 4, &v, 4);
    }
    TIFFClose(tif);
    // Point the third strip beyond the end of the file.
    Bytes file = fileBytes(path("two.tif"));
    const auto at = std::search(file.begin(), file.end(), table.begin(), table.end());
    // The iterator may only be dereferenced if the table was found. If the offsets were stored in
    // another form, the assertion below ends the test instead of letting it check an undamaged
    // file.
    const bool patched = at != file.end();
    if (patched) {
        const uint32_t far = 0x7FFFFFF0;
        // Entry 2 starts 2 * 4 = 8 bytes into the table.
        std::memcpy(&*at + 8, &far, 4);
    }
    ASSERT_TRUE(patched);
    QFile out(path("broken.tif"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
    out.close();

    const TiffImageContainer frame(spath("broken.tif"));
    EXPECT_TRUE(log.has("error", "Cannot read tif file"));
    // The buffer keeps the full size of 8 rows of 4 bytes although reading failed.
    ASSERT_EQ(frame.dataSizeBytes(), 32u);
    EXPECT_EQ(Bytes(frame.data(), frame.data() + 8), Bytes(data.begin(), data.begin() + 8));
    // Reading stops at the first bad strip: strips 3 to 7 still have valid offsets, yet their
    // bytes stay zero along with those of strip 2.
    EXPECT_EQ(Bytes(frame.data() + 8, frame.data() + 32), Bytes(24, 0));
}
