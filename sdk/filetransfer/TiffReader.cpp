#include "filetransfer/TiffReader.h"

#include "core/RegularFile.h"

#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace KYR {

namespace {

// Collects the library's first error text instead of printing it.
int onError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap)
{
    auto* text = static_cast<std::string*>(userData);
    if (text->empty()) {
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
        *text = (module != nullptr ? std::string(module) + ": " : std::string()) + buffer;
    }
    return 1;
}

// Warnings of the library: while rows are read (`reading`), the first one is
// kept, as the decoders of the fax codings and of JPEG only warn when a
// strip's data ends or breaks off before its rows do, and make the rows up.
struct Warnings {
    bool reading = false;
    std::string first;
};

int onWarning(TIFF*, void* userData, const char* module, const char* fmt, va_list ap)
{
    auto* warnings = static_cast<Warnings*>(userData);
    if (warnings->reading && warnings->first.empty()) {
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), fmt, ap);
        warnings->first = (module != nullptr ? std::string(module) + ": " : std::string()) + buffer;
    }
    return 1;
}

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The most bytes of decoded rows, of `scanline` bytes each, that one stored
// byte of a strip can give with the compression; 0 where the compression
// knows no such bound. Checked before any row is decoded, so that a short
// strip that declares many rows costs no decoding.
uint64_t decodedBytesPerStoredByte(uint16_t compression, uint64_t scanline)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    // Every row takes at least one bit.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 8 * scanline;
    // A run of at most 128 bytes takes two.
    case COMPRESSION_PACKBITS: return 64;
    // A code of at least 9 bits gives at most 4096 bytes.
    case COMPRESSION_LZW: return 4096 * 8 / 9 + 1;
    // A match of at most 258 bytes takes at least two bits.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    // A block of 64 samples of at most two bytes takes at least two bits
    // (four blocks a byte), and a subsampled colour block covers at most
    // four times the pixels.
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return 4 * 64 * 2 * 4;
    default: return 0;
    }
}

// Whether the strips of the first page lie within the file and can hold
// every row the page declares: without compression the rows' bytes, with
// one the rows that its stored bytes can give at most. Checked before
// anything of the declared size is allocated or decoded: a short file may
// declare any image.
bool stripsFit(TIFF* tif, uint64_t fileSize, uint32_t height, bool separate, uint16_t samples, std::string& error)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height) {
        rowsPerStrip = height;
    }
    const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(tif));
    const uint64_t stripsPerPlane = (uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t strips = stripsPerPlane * (separate ? samples : 1);
    if (scanline == 0 || strips != TIFFNumberOfStrips(tif)) {
        error = "the strip layout does not match the image size";
        return false;
    }
    // The caller bounds width x height x samples, so this cannot overflow.
    const uint64_t declared = scanline * height * (separate ? samples : 1);
    if (compression == COMPRESSION_NONE && declared > fileSize) {
        error = "the file (" + std::to_string(fileSize) + " bytes) cannot hold the " + std::to_string(declared) +
                " bytes of image data it declares";
        return false;
    }
    const uint64_t perStoredByte = decodedBytesPerStoredByte(compression, scanline);
    for (uint64_t strip = 0; strip < strips; ++strip) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, static_cast<uint32_t>(strip), &failed);
        const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tif, static_cast<uint32_t>(strip), &failed);
        if (failed || bytes == 0 || offset > fileSize || bytes > fileSize - offset) {
            error = "strip " + std::to_string(strip) + " lies beyond the end of the file (" +
                    std::to_string(fileSize) + " bytes)";
            return false;
        }
        const uint64_t first = (strip % stripsPerPlane) * rowsPerStrip;
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - first);
        if (compression == COMPRESSION_NONE) {
            if (bytes < rows * scanline) {
                error = "strip " + std::to_string(strip) + " holds " + std::to_string(bytes) + " bytes, its " +
                        std::to_string(rows) + " rows need " + std::to_string(rows * scanline);
                return false;
            }
        } else if (perStoredByte != 0 &&
                   static_cast<unsigned __int128>(rows) * scanline >
                       static_cast<unsigned __int128>(bytes) * perStoredByte) {
            error = "strip " + std::to_string(strip) + " holds " + std::to_string(bytes) +
                    " compressed bytes, too few for its " + std::to_string(rows) + " rows of " +
                    std::to_string(scanline) + " bytes";
            return false;
        }
    }
    return true;
}

} // namespace

TiffStatus readTiff(const char* path, TiffImage& image, std::string& error)
{
    uint64_t fileSize = 0;
    const int fd = openRegularFile(path, error, &fileSize);
    if (fd < 0) {
        return TiffStatus::CannotOpen;
    }
    std::string libraryError;
    Warnings warnings;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        ::close(fd);
        error = "out of memory";
        return TiffStatus::CannotOpen;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &warnings);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxTiffImageBytes));
    // The library closes the descriptor with the TIFF handle.
    std::unique_ptr<TIFF, Closer> tif(TIFFFdOpenExt(fd, path, "r", options));
    TIFFOpenOptionsFree(options);
    if (!tif) {
        ::close(fd);
        error = libraryError.empty() ? "not a TIFF file" : libraryError;
        return TiffStatus::CannotOpen;
    }
    if (TIFFIsTiled(tif.get())) {
        error = "tiled TIFF files are not supported";
        return TiffStatus::CannotOpen;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        error = "the file has no image size";
        return TiffStatus::CannotOpen;
    }
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (width == 0 || height == 0 || samples == 0) {
        error = "the image is empty";
        return TiffStatus::CannotOpen;
    }
    // The calibration takes images of one, three or four channels only.
    if (samples != 1 && samples != 3 && samples != 4) {
        error = "the image has " + std::to_string(samples) + " samples per pixel; a reference image has 1, 3 or 4";
        return TiffStatus::NotAReference;
    }
    const uint64_t bytes = uint64_t(width) * height * samples;
    if (bytes > kMaxTiffImageBytes) {
        error = "the image is larger than " + std::to_string(kMaxTiffImageBytes) + " bytes";
        return TiffStatus::CannotOpen;
    }
    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    if (!stripsFit(tif.get(), fileSize, height, separate, samples, error)) {
        return TiffStatus::ReadError;
    }
    const tmsize_t scanline = TIFFScanlineSize(tif.get());
    if (scanline <= 0) {
        error = libraryError.empty() ? "the image layout is not supported" : libraryError;
        return TiffStatus::ReadError;
    }
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    const uint16_t planes = separate ? samples : 1;
    // A row that the decoder had to make up (it warns) is one the file does
    // not hold.
    warnings.reading = true;
    auto readRow = [&](uint32_t y, uint16_t plane) {
        if (TIFFReadScanline(tif.get(), row.data(), y, plane) < 0) {
            error = libraryError.empty() ? "the image data cannot be read" : libraryError;
            return false;
        }
        if (!warnings.first.empty()) {
            error = "the image data does not hold row " + std::to_string(y) + ": " + warnings.first;
            return false;
        }
        return true;
    };
    const bool readable = bits == 8 || bits == 16;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) {
        // Compressed data shows only when decoded whether the file holds the
        // image it declares: every row is decoded once, one row at a time,
        // before the image is allocated (also for depths that give zeros).
        for (uint16_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y = 0; y < height; ++y) {
                if (!readRow(y, plane)) {
                    return TiffStatus::ReadError;
                }
            }
        }
    }
    image.width = width;
    image.height = height;
    image.samples = samples;
    image.bitsPerSample = bits;
    if (!readable) {
        image.pixels.reset(new uint8_t[static_cast<size_t>(bytes)]()); // other depths give an all-zero image
        image.size = bytes;
        return TiffStatus::Ok;
    }

    const uint64_t perRow = uint64_t(width) * (separate ? 1 : samples);
    const uint64_t rowBytes = perRow * (bits / 8);
    if (static_cast<uint64_t>(scanline) < rowBytes) {
        error = libraryError.empty() ? "the image layout is not supported" : libraryError;
        return TiffStatus::ReadError;
    }
    // Every byte is written below: each row gets each of its samples.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(bytes)]);
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (!readRow(y, plane)) {
                return TiffStatus::ReadError;
            }
            uint8_t* out = pixels.get() + uint64_t(y) * width * samples;
            for (uint64_t i = 0; i < perRow; ++i) {
                uint8_t value = row[i];
                if (bits == 16) {
                    uint16_t sample = 0;
                    std::memcpy(&sample, &row[2 * i], sizeof(sample));
                    value = static_cast<uint8_t>(sample >> 8);
                }
                if (separate) {
                    out[i * samples + plane] = value;
                } else {
                    out[i] = value;
                }
            }
        }
    }
    image.pixels = std::move(pixels);
    image.size = bytes;
    return TiffStatus::Ok;
}

} // namespace KYR
