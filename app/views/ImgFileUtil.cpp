/*
 * Proposes names and filters for saving an image, asks for the target path, writes TIFF, raw and
 * QImage-backed files, and reads TIFF and BMP files into a QImage. Format decisions rest on small
 * lookup functions, which the proposal and the TIFF writers consult. Writers and readers report
 * through an int where 0 stands for success; the other codes depend on the function, so the same
 * failure can have different numbers in the two TIFF writers. The replaceable save dialog is the
 * only changeable state shared between calls and is guarded by a mutex. A libtiff handle is held
 * in a TiffPtr, so early returns close the file too.
 */
#include "views/ImgFileUtil.h"

#include "views/PixelFormats.h"

#include "device/ConfigData.h"

#include "core/Log.h"
#include "kyrLegacy.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using namespace QLV::PixelFormats;

namespace ImgFileUtil {

namespace {

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialisation of another source file.
std::mutex& dialogMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared hook, so callers must hold dialogMutex for as long as they
// read or assign it.
SaveFileDialog& dialogHook()
{
    static SaveFileDialog hook;
    return hook;
}

// Closes a libtiff handle when it goes out of scope.
struct TiffCloser {
    void operator()(TIFF* tif) const
    {
        if (tif != nullptr) {
            TIFFClose(tif);
        }
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Keeps the library's first error text of a file being read (instead of
// printing it).
int keepFirstTiffError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap)
{
    // userData is the string registered together with this handler. Once it holds text, later
    // errors are skipped, so the first one is what the user gets to see.
    auto* text = static_cast<std::string*>(userData);
    if (text->empty()) {
        // vsnprintf cuts a longer message at 511 characters and still ends it with a null
        // character.
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
        *text = (module != nullptr ? std::string(module) + ": " : std::string()) + buffer;
    }
    // A nonzero result tells libtiff that the error has been dealt with, so its global handler is
    // not called as well.
    return 1;
}

// Bits of one channel, not of one pixel: RGB8 maps to 8, not 24. saveAsTIFF also uses this table
// as its list of writable formats, so an added entry opens that writer to the new format.
const std::map<KYR::kyrPixelFormat, int>& bitsPerChannelTable()
{
    static const std::map<KYR::kyrPixelFormat, int> table = {
        {0, 8},         {Mono8, 8},     {RGB8, 8},      {BGR8, 8},       {RGBa8, 8},     {BGRa8, 8},
        {BayerGR8, 8},  {BayerRG8, 8},  {BayerGB8, 8},  {BayerBG8, 8},   {Mono10, 10},   {Mono10p, 10},
        {RGB10, 10},    {RGB10p32, 10}, {RGBa10, 10},   {Mono12, 12},    {Mono12p, 12},  {RGB12, 12},
        {RGBa12, 12},   {BayerGR12, 12}, {BayerRG12, 12}, {BayerGB12, 12}, {BayerBG12, 12}, {Mono16, 16},
        {RGB16, 16},
    };
    return table;
}

// The three public checks for BMP, JPG and PNG answer from here, and makeSaveProposal offers their
// filters accordingly. A change here therefore affects all three file types at once.
bool isBmpJpgPngFormat(KYR::kyrPixelFormat format)
{
    return format == Mono8 || format == RGB8;
}

} // namespace

// ---------------------------------------------------------------- tables

QString getPixelFormatName(KYR::kyrPixelFormat format)
{
    // The text becomes part of the proposed file name. Formats without a case, such as the Bayer
    // ones, appear there as "Unknown".
    switch (format) {
    case Mono8: return QStringLiteral("Mono8");
    case Mono10p: return QStringLiteral("Mono10p");
    case Mono12p: return QStringLiteral("Mono12p");
    case Mono10: return QStringLiteral("Mono10");
    case Mono12: return QStringLiteral("Mono12");
    case RGB8: return QStringLiteral("RGB8");
    case BGR8: return QStringLiteral("BGR8");
    case RGBa8: return QStringLiteral("RGBa8");
    case BGRa8: return QStringLiteral("BGRa8");
    case RGB10p32: return QStringLiteral("RGB10p32");
    case RGB10: return QStringLiteral("RGB10");
    case RGB12: return QStringLiteral("RGB12");
    case RGBa10: return QStringLiteral("RGBa10");
    case RGBa12: return QStringLiteral("RGBa12");
    default: return QStringLiteral("Unknown");
    }
}

int getBitsPerChannelFromPixelFormat(const KYR::kyrPixelFormat& format)
{
    // at() throws std::out_of_range for a format missing from the table, so callers must pass a
    // listed one or catch the exception. saveAsTIFF uses find instead and returns an error code.
    return bitsPerChannelTable().at(format);
}

// Gives the bytes per sample as a fraction, which the sized saveAsTIFF multiplies by 8 to get
// bits: 1.25 becomes 10 and 1.5 becomes 12. Both products are exact in a float, so the cast to an
// integer there loses nothing.
float toTiffPixelPitch(KYR::kyrPixelFormat format)
{
    switch (format) {
    case Mono10p:
    case RGB10p32: return 1.25f;
    case Mono12p: return 1.5f;
    case Mono10:
    case Mono12:
    case Mono16:
    case RGB10:
    case RGB12:
    case RGB16:
    case RGBa10:
    case RGBa12: return 2.0f;
    default: return 1.0f;
    }
}

bool isFormatSupportedByBMP(const KYR::kyrPixelFormat& format)
{
    return isBmpJpgPngFormat(format);
}

bool isFormatSupportedByJPG(const KYR::kyrPixelFormat& format)
{
    return isBmpJpgPngFormat(format);
}

bool isFormatSupportedByPNG(const KYR::kyrPixelFormat& format)
{
    return isBmpJpgPngFormat(format);
}

// ---------------------------------------------------------------- dialog

SaveProposal makeSaveProposal(const std::shared_ptr<ConfigData>& config, const KYR::kyrImageInfo& info,
                              const QDateTime& now)
{
    SaveProposal proposal;
    // Qt separates file filters with two semicolons. Each piece ends with the separator, so the
    // optional filters below can simply be appended.
    proposal.filters = QStringLiteral("Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif);; ");
    // The time is written with dashes because Windows does not allow colons in file names. A Mono8
    // image of 640 x 480 gets a name that starts with image_640x480_Mono8_. No extension is added
    // here.
    proposal.fileName = QStringLiteral("image_%2x%3_%4_%5bit_%6")
                            .arg(info.width)
                            .arg(info.height)
                            .arg(getPixelFormatName(info.pixelFormat))
                            .arg(bitsPerPixelFromSizeField(info.pixelFormat))
                            .arg(now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
    if (isFormatSupportedByBMP(info.pixelFormat)) {
        proposal.filters += QStringLiteral("Bitmap Files (*.bmp);; ");
    }
    if (isFormatSupportedByJPG(info.pixelFormat)) {
        proposal.filters += QStringLiteral("JPG Files (*.jpg);; ");
    }
    if (isFormatSupportedByPNG(info.pixelFormat)) {
        proposal.filters += QStringLiteral("PNG Files (*.png);; ");
    }
    const QString folder = config ? config->getSaveImgPath() : QString();
    proposal.path = folder + QStringLiteral("/") + proposal.fileName;
    return proposal;
}

void setSaveFileDialog(SaveFileDialog dialog)
{
    std::lock_guard<std::mutex> lock(dialogMutex());
    // Storing an empty function brings back the QFileDialog, since getImageFileSaveName tests the
    // hook before calling it.
    dialogHook() = std::move(dialog);
}

QString getImageFileSaveName(const std::shared_ptr<ConfigData>& config, const KYR::kyrImageInfo& info,
                             QString* selectedFilter)
{
    const SaveProposal proposal = makeSaveProposal(config, info, QDateTime::currentDateTime());
    const QString caption = QStringLiteral("Save Image File");
    SaveFileDialog hook;
    {
        std::lock_guard<std::mutex> lock(dialogMutex());
        // The hook is copied under the lock and called after its release. A dialog can stay open
        // for long, and a hook that calls setSaveFileDialog itself would otherwise deadlock on
        // this non-recursive mutex.
        hook = dialogHook();
    }
    const QString result = hook ? hook(caption, proposal.path, proposal.filters, selectedFilter)
                                : QFileDialog::getSaveFileName(nullptr, caption, proposal.path, proposal.filters,
                                                               selectedFilter);
    // An empty result means the dialog was cancelled; the stored path then stays as it was.
    if (!result.isEmpty() && config) {
        config->setSaveImgPath(result);
    }
    return result;
}

bool isEnoughFreeSpaceForSave(const QString& path, size_t bytes)
{
    // The folder is queried rather than the file, because the file to be saved usually does not
    // exist yet.
    const QStorageInfo storage(QFileInfo(path).dir());
    const qint64 available = storage.bytesAvailable();
    if (available < 0) {
        return true; // the volume cannot tell
    }
    // The cast comes after the negative test; a -1 turned unsigned would look like an enormous
    // amount of free space. Exactly as many free bytes as requested count as enough.
    const auto free = static_cast<uint64_t>(available);
    if (free < static_cast<uint64_t>(bytes)) {
        KLOG_DEBUG << "MB free on disk = " << free / 1000000 << " / MB requested = "
                   << static_cast<uint64_t>(bytes) / 1000000;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- writers

int saveAsTIFF(unsigned char* data, const KYR::kyrImageInfo& info, const QString& path, bool lzw)
{
    // Check everything that can be checked before a file is made.
    const auto table = bitsPerChannelTable().find(info.pixelFormat);
    if (table == bitsPerChannelTable().end()) {
        KLOG_ERROR << "A TIFF file cannot be written for the pixel format " << info.pixelFormat << ".";
        return 6;
    }
    // Besides refusing an empty pixel, this protects the division by info.channels further down.
    if (info.channels == 0) {
        KLOG_ERROR << "A TIFF file cannot be written for an image without channels.";
        return 6;
    }
    // Null data passes only with a height of 0, where the row loop never runs and nothing is read.
    if (data == nullptr && info.height > 0) {
        return 8;
    }
    const QByteArray fileName = path.toUtf8();
    TiffPtr tif(TIFFOpen(fileName.constData(), "w"));
    if (!tif) {
        return 6;
    }
    const uint32_t bitsPerPixel = static_cast<uint32_t>(KYR::kyrBitsPerPixelFromFormat(info.pixelFormat));
    const uint32_t bitsPerChannel = static_cast<uint32_t>(table->second);
    TIFF* t = tif.get();
    // TIFFSetField is variadic and cannot check its arguments, so each value must have the type
    // its tag expects, hence the casts and the 1u. The tags describe how the strips are laid out
    // and must be set before the first strip is written.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(info.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitsPerPixel / info.channels));
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 static_cast<uint16_t>(info.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<uint16_t>(SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    TIFFSetField(t, TIFFTAG_IMAGEDEPTH, bitsPerChannel);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "Velmarinth QLV2");
    TIFFSetField(t, TIFFTAG_COPYRIGHT, "Velmarinth");

    // Rows are taken from data at multiples of rowSize and info.bytesPerLine is not consulted, so
    // the caller must supply rows without padding and at least height * rowSize bytes. An RGB8 row
    // of 640 pixels has 640 * 24 / 8 = 1920 bytes, so row 2 starts at byte 3840.
    const uint32_t rowSize = (info.width * bitsPerPixel) / 8;
    std::vector<unsigned char> row(rowSize, 0);
    for (uint32_t y = 0; y < info.height; ++y) {
        // Writing from a copy keeps libtiff away from the caller's buffer, which it may alter
        // while encoding.
        std::memcpy(row.data(), data + static_cast<size_t>(y) * rowSize, rowSize);
        // One strip per row, of exactly the row's bytes.
        if (TIFFWriteEncodedStrip(t, y, row.data(), static_cast<tmsize_t>(rowSize)) < 0) {
            return 6;
        }
    }
    // Closing writes the TIFF directory, so it happens before success is returned.
    tif.reset();
    return 0;
}

int saveAsTIFF(unsigned char* data, size_t size, const KYR::kyrImageInfo& info, const QString& path)
{
    const auto bitsPerSample = static_cast<uint16_t>(toTiffPixelPitch(info.pixelFormat) * 8.0f);
    // Widened to 64 bits before multiplying, so large images do not overflow. A Mono10p image of
    // 640 x 480 has 3072000 bits, which is 384000 bytes; adding 7 rounds a started byte up, so 30
    // bits take 4 bytes.
    const uint64_t bits = static_cast<uint64_t>(info.width) * info.height * info.channels * bitsPerSample;
    const uint64_t bytes = (bits + 7) / 8;
    // Tested before the file is opened, so a buffer that is too short does not overwrite an
    // existing file.
    if (data == nullptr || bytes > size) {
        KLOG_ERROR << "The image of " << size << " bytes does not hold the " << bytes << " bytes it describes.";
        return 6;
    }
    const QByteArray fileName = path.toUtf8();
    TiffPtr tif(TIFFOpen(fileName.constData(), "w"));
    if (!tif) {
        return 4;
    }
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(info.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<uint16_t>(SAMPLEFORMAT_UINT));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    // With all rows in one strip, the single write to strip 0 below covers the entire image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, info.height);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 static_cast<uint16_t>(info.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    // Two channels are written as grey plus alpha and four as RGB plus alpha. The photometric type
    // accounts for one or three samples only, so the additional one has to be declared.
    if (info.channels == 4 || info.channels == 2) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    }
    // An image of zero bytes skips the write and still counts as success.
    if (bytes > 0 && TIFFWriteEncodedStrip(t, 0, data, static_cast<tmsize_t>(bytes)) < 0) {
        return 6;
    }
    tif.reset();
    return 0;
}

int saveImage(const QImage& image, const QString& path)
{
    if (image.isNull()) {
        return 8;
    }
    // With a null format QImage picks the file type from the path's suffix, and -1 selects the
    // default quality. An unknown suffix makes save fail, which is reported as 6.
    return image.save(path, nullptr, -1) ? 0 : 6;
}

int saveAsBmp(const QImage& image, const QString& path)
{
    QString target = path;
    // The suffix matters because saveImage passes no format; a path without it would leave Qt
    // nothing to choose BMP by.
    if (!target.contains(QStringLiteral(".bmp"), Qt::CaseInsensitive)) {
        target += QStringLiteral(".bmp");
    }
    return saveImage(image, target);
}

int saveAsRAW(char* path, size_t length, unsigned char* data)
{
    // The length is tested first, so an empty image gives 7 even if data or path is null as well.
    if (length == 0) {
        return 7;
    }
    if (data == nullptr) {
        return 8;
    }
    if (path == nullptr) {
        return 5;
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 5;
    }
    const size_t written = std::fwrite(data, 1, length, file);
    // fwrite may leave bytes in the stream's buffer, so a full disk can show up only when fclose
    // flushes them. Both results must be good for a 0.
    const bool closed = std::fclose(file) == 0;
    return written == length && closed ? 0 : 6;
}

// ---------------------------------------------------------------- readers

int loadTIFFtoQImage(const char* path, QImage& image, QString* problem)
{
    // Stores the reason if the caller asked for one and hands the code through, so each failure is
    // a single return statement. Code 1 means the file could not be opened as TIFF, 3 that its
    // content is not read.
    auto fail = [problem](int code, const QString& reason) {
        if (problem != nullptr) {
            *problem = reason;
        }
        return code;
    };
    if (path == nullptr) {
        return fail(1, QStringLiteral("No file was given."));
    }
    // Declared before the handle and therefore destroyed after it: the error handler keeps a
    // pointer to this string and may still be called while the file is being closed.
    std::string libraryError;
    TiffPtr tif;
    if (TIFFOpenOptions* options = TIFFOpenOptionsAlloc()) {
        // The handler is set for this one file through the open options, so other TIFF files in
        // the process keep their own error handling.
        TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstTiffError, &libraryError);
        tif.reset(TIFFOpenExt(path, "r", options));
        TIFFOpenOptionsFree(options);
    }
    if (!tif) {
        return fail(1, QStringLiteral("The file cannot be read as a TIFF file: %1")
                           .arg(libraryError.empty() ? QStringLiteral("it cannot be opened")
                                                     : QString::fromStdString(libraryError)));
    }
    TIFF* t = tif.get();
    // TIFFGetField leaves its target untouched when a tag is missing, so a missing width or height
    // stays 0 and is refused below. The Defaulted calls fill in the standard's default instead.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);

    QImage::Format format = QImage::Format_Invalid;
    switch (samples) {
    // A file of zero samples gives a null image together with code 0, so callers should test the
    // image as well as the code.
    case 0: image = QImage(); return 0;
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_RGB888; break;
    case 4: format = QImage::Format_RGBA8888; break;
    default:
        KLOG_ERROR << "TIFF files of " << samples << " samples per pixel are not read: " << path;
        return fail(3, QStringLiteral("TIFF files of %1 samples per pixel are not read.").arg(samples));
    }
    // QImage takes its dimensions as int, so larger values are refused before the casts below
    // could turn them negative. Tiles are refused because the loop reads by scanline.
    if (TIFFIsTiled(t) || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        KLOG_ERROR << "The TIFF file's image layout is not read: " << path;
        return fail(3, TIFFIsTiled(t)
                           ? QStringLiteral("Tiled TIFF files are not read.")
                           : QStringLiteral("An image of %1 x %2 pixels is not read.").arg(width).arg(height));
    }
    image = QImage(static_cast<int>(width), static_cast<int>(height), format);
    if (image.isNull()) {
        KLOG_ERROR << "No memory for the TIFF image of " << width << "x" << height << ": " << path;
        return fail(3, QStringLiteral("There is no memory for an image of %1 x %2 pixels.").arg(width).arg(height));
    }
    image.fill(0);
    if (bits != 8 && bits != 16) {
        return 0; // other depths are shown black
    }
    const tmsize_t lineSize = TIFFScanlineSize(t);
    // Separate planes hold one sample per pixel in each row, interleaved data hold them all. A
    // 16-bit RGB row of 100 pixels needs 200 bytes in the first case and 600 in the second. The
    // test keeps the index computed in the loop inside the line buffer.
    const uint64_t perLine = planar == PLANARCONFIG_SEPARATE ? width : static_cast<uint64_t>(width) * samples;
    if (lineSize <= 0 || static_cast<uint64_t>(lineSize) < perLine * (bits / 8)) {
        return fail(3, QStringLiteral("The TIFF file's rows are shorter than its image size."));
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    const int planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    // Planes form the outer loop because separate planes are stored one after another, and
    // compressed rows have to be read in sequence.
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t, line.data(), y, static_cast<uint16_t>(plane)) < 0) {
                return fail(3, QStringLiteral("Row %1 of the TIFF file cannot be read%2")
                                   .arg(y)
                                   .arg(libraryError.empty() ? QStringLiteral(".")
                                                             : QStringLiteral(": ") +
                                                                   QString::fromStdString(libraryError)));
            }
            // QImage pads its rows to multiples of 4 bytes, so each row's address is asked for
            // instead of being computed from the width.
            uint8_t* dst = image.scanLine(static_cast<int>(y));
            for (uint32_t x = 0; x < width; ++x) {
                for (int c = 0; c < samples; ++c) {
                    // A separate plane carries one channel, so each pass fills only that byte of
                    // the pixels and leaves the others to their own pass.
                    if (planes > 1 && c != plane) {
                        continue;
                    }
                    // For pixel 5 and channel 1 of an RGB image, interleaved data are read at 5 *
                    // 3 + 1 = 16 and a separate plane at 5. The target position is 16 in both
                    // cases.
                    const uint64_t index = planes > 1 ? x : static_cast<uint64_t>(x) * samples + c;
                    uint8_t value = 0;
                    if (bits == 8) {
                        value = line[index];
                    } else {
                        uint16_t sample = 0;
                        // libtiff delivers 16-bit samples in the machine's byte order, so the
                        // shift yields the high byte on any platform: 0xABCD becomes 0xAB. memcpy
                        // avoids reading a uint16_t through a byte pointer.
                        std::memcpy(&sample, line.data() + index * 2, 2);
                        value = static_cast<uint8_t>(sample >> 8);
                    }
                    dst[static_cast<size_t>(x) * samples + c] = value;
                }
            }
        }
    }
    return 0;
}

int loadBMPtoQImage(const char* path, QImage& image)
{
    // A failed load shows only as a null image, since the code returned is 0 either way. A null
    // path is replaced by an empty one and also ends in a null image.
    image = QImage(QString::fromUtf8(path != nullptr ? path : ""));
    return 0;
}

} // namespace ImgFileUtil

namespace ImgCreator {

// Builds an RGB8 test frame of identical rows without padding, whose bytes count up from 0 and
// wrap after 255. Pixel 0 is (0, 1, 2) and pixel 85 is (255, 0, 1). The record with its image
// buffer is moved into the returned frame.
BaseImageContainerPtr rgb(unsigned width, unsigned height)
{
    const uint64_t size = 3ull * width * height;
    auto record = std::make_unique<KYR::kyrNewBufferEventData>();
    record->imageData = new uint8_t[size];
    record->imageDataSize = size;
    record->frameId = 1;
    record->imageInfo = {width, height, 3 * width, 3, RGB8};
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* row = record->imageData + static_cast<uint64_t>(y) * 3 * width;
        for (unsigned i = 0; i < 3 * width; ++i) {
            row[i] = static_cast<uint8_t>(i);
        }
    }
    return std::make_shared<KYR::OwningRawFrame>(std::move(record));
}

} // namespace ImgCreator
