#include "filetransfer/TiffReader.h"

#include <tiffio.h>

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

} // namespace

TiffStatus readTiff(const char* path, TiffImage& image, std::string& error)
{
    std::string libraryError;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        error = "out of memory";
        return TiffStatus::CannotOpen;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxTiffImageBytes));
    std::unique_ptr<TIFF, Closer> tif(TIFFOpenExt(path, "r", options));
    TIFFOpenOptionsFree(options);
    if (!tif) {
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
    image.width = width;
    image.height = height;
    image.samples = samples;
    image.bitsPerSample = bits;
    image.pixels.assign(static_cast<size_t>(bytes), 0);
    if (bits != 8 && bits != 16) {
        return TiffStatus::Ok; // other depths give an all-zero image
    }

    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const uint64_t perRow = uint64_t(width) * (separate ? 1 : samples);
    const uint64_t rowBytes = perRow * (bits / 8);
    const tmsize_t scanline = TIFFScanlineSize(tif.get());
    if (scanline <= 0 || static_cast<uint64_t>(scanline) < rowBytes) {
        error = libraryError.empty() ? "the image layout is not supported" : libraryError;
        return TiffStatus::ReadError;
    }
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    const uint16_t planes = separate ? samples : 1;
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), row.data(), y, plane) < 0) {
                error = libraryError.empty() ? "the image data cannot be read" : libraryError;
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
