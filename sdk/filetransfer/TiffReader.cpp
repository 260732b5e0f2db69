#include "filetransfer/TiffReader.h"

#include "core/RegularFile.h"

#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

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

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Whether the strips of the first page lie within the file and, without
// compression, hold every row the page declares. Checked before anything of
// the declared size is allocated: a short file may declare any image.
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
    for (uint64_t strip = 0; strip < strips; ++strip) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, static_cast<uint32_t>(strip), &failed);
        const uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tif, static_cast<uint32_t>(strip), &failed);
        if (failed || bytes == 0 || offset > fileSize || bytes > fileSize - offset) {
            error = "strip " + std::to_string(strip) + " lies beyond the end of the file (" +
                    std::to_string(fileSize) + " bytes)";
            return false;
        }
        if (compression == COMPRESSION_NONE) {
            const uint64_t first = (strip % stripsPerPlane) * rowsPerStrip;
            const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - first);
            if (bytes < rows * scanline) {
                error = "strip " + std::to_string(strip) + " holds " + std::to_string(bytes) + " bytes, its " +
                        std::to_string(rows) + " rows need " + std::to_string(rows * scanline);
                return false;
            }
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
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        ::close(fd);
        error = "out of memory";
        return TiffStatus::CannotOpen;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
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
    auto readRow = [&](uint32_t y, uint16_t plane) {
        if (TIFFReadScanline(tif.get(), row.data(), y, plane) < 0) {
            error = libraryError.empty() ? "the image data cannot be read" : libraryError;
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
    image.pixels.assign(static_cast<size_t>(bytes), 0);
    if (!readable) {
        return TiffStatus::Ok; // other depths give an all-zero image
    }

    const uint64_t perRow = uint64_t(width) * (separate ? 1 : samples);
    const uint64_t rowBytes = perRow * (bits / 8);
    if (static_cast<uint64_t>(scanline) < rowBytes) {
        image.pixels.clear();
        error = libraryError.empty() ? "the image layout is not supported" : libraryError;
        return TiffStatus::ReadError;
    }
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (!readRow(y, plane)) {
                image.pixels.clear();
                return TiffStatus::ReadError;
            }
            uint8_t* out = image.pixels.data() + uint64_t(y) * width * samples;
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
    return TiffStatus::Ok;
}

} // namespace KYR
