/*
 * Decodes a strip-based TIFF file into one contiguous buffer and derives the image description
 * from its tags. The path constructor opens the file, reads the tags, checks the layout, allocates
 * and then decodes, and it stops at the first step that fails. Until the buffer is allocated the
 * container counts as null. Copies share the libtiff handle but own their bytes.
 */
#include "views/TiffImageContainer.h"

#include "views/PixelFormats.h"

#include "core/Log.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>

using namespace QLV::PixelFormats;

namespace {

std::shared_ptr<TIFF> share(TIFF* tiff)
{
    return std::shared_ptr<TIFF>(tiff, [](TIFF* t) {
        // A shared_ptr built from a null pointer with a deleter still runs that deleter, so null
        // has to be handled here.
        if (t != nullptr) {
            TIFFClose(t);
        }
    });
}

// Where the first error that libtiff reports goes while this thread opens a
// file in openForReading.
thread_local std::string* t_readerError = nullptr;

int keepReaderError(TIFF*, void*, const char*, const char* format, va_list args)
{
    if (t_readerError == nullptr) {
        return 0; // a later error on the handle: libtiff's own handler reports it
    }
    // Keeps the first message and drops later ones from the same opening. Text beyond 511
    // characters is cut off.
    if (t_readerError->empty()) {
        char text[512] = {};
        std::vsnprintf(text, sizeof(text), format, args);
        *t_readerError = text;
    }
    // A non-zero result tells libtiff that the error has been dealt with.
    return 1;
}

// Opens `path` for reading; libtiff's reason goes to `error` when it fails.
TIFF* openForReading(const std::string& path, std::string& error)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        error = "no memory";
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepReaderError, nullptr);
    // The handler stays attached to the handle after opening, but `error` belongs to the caller.
    // The pointer is therefore set just for this call and cleared right after it, so that no later
    // error writes to a string that is gone.
    t_readerError = &error;
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    t_readerError = nullptr;
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace

TiffImageContainer::TiffImageContainer(std::string&& path) : m_path(std::move(path))
{
    std::string error;
    TIFF* tiff = openForReading(m_path, error);
    if (tiff == nullptr) {
        m_problem = error.empty() ? std::string("The file cannot be read as a TIFF file.") : error;
        KLOG_ERROR << "Cannot open tif file";
        return;
    }
    // Owned from here on, so the early returns below need no TIFFClose.
    m_tiff = share(tiff);
    m_info = imageInfoFromTags(tiff);
    if (m_info.channels == 2) {
        // Grey plus alpha would pass for one 16-bit grey channel.
        m_problem = "The TIFF file has two samples per pixel (grey and alpha), which cannot be shown.";
        KLOG_ERROR << "Cannot read tif file";
        return;
    }
    const uint64_t strips = TIFFNumberOfStrips(tiff);
    const tmsize_t stripSize = TIFFStripSize(tiff);
    // Tiled files have no strips to decode, and a strip size of 0 is how libtiff signals that it
    // could not compute one.
    if (TIFFIsTiled(tiff) || stripSize <= 0) {
        KLOG_ERROR << "Cannot read tif file";
        return;
    }
    try {
        // Each strip gets a full-sized slot, though the last may hold fewer rows. Ten rows in
        // strips of four take three slots, room for twelve rows, so the buffer can be longer than
        // the image.
        m_data.assign(strips * static_cast<uint64_t>(stripSize), 0);
    } catch (const std::exception&) {
        // A file whose tags promise more than this machine can hold.
        m_data.clear();
        KLOG_ERROR << "Cannot read tif file";
        return;
    }
    for (uint64_t i = 0; i < strips; ++i) {
        // The size -1 asks for the whole strip. After a failure this slot may be incomplete and
        // the later ones stay zero, yet the container is not null.
        if (TIFFReadEncodedStrip(tiff, static_cast<uint32_t>(i), m_data.data() + i * stripSize, -1) < 0) {
            KLOG_ERROR << "Cannot read tif file";
            break;
        }
    }
}

TiffImageContainer::TiffImageContainer(TIFF* tiff, const std::vector<unsigned char>& data)
    : TiffImageContainer(share(tiff), data)
{
}

TiffImageContainer::TiffImageContainer(std::shared_ptr<TIFF> tiff, const std::vector<unsigned char>& data)
    : m_tiff(std::move(tiff)), m_data(data)
{
    if (m_tiff) {
        m_info = imageInfoFromTags(m_tiff.get());
    }
}

TiffImageContainer::~TiffImageContainer() = default;

KYR::Frame* TiffImageContainer::copy() const
{
    // The copy reads its description from the tags again. The path and the problem text are not
    // passed on.
    return new TiffImageContainer(m_tiff, m_data);
}

KYR::kyrNewBufferEventData* TiffImageContainer::getNewBufferEventData() const
{
    throw std::runtime_error("This operation is not allowed!");
}

KYR::kyrImageInfo TiffImageContainer::imageInfoFromTags(TIFF* tiff)
{
    KYR::kyrImageInfo info{0, 0, 0, 0, 0};
    if (tiff == nullptr) {
        return info;
    }
    // TIFFGetField leaves a variable untouched when it has no value for the tag, so these zeros
    // are what then remains.
    uint32_t depth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;
    uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEDEPTH, &depth);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    const uint32_t bitsPerPixel = static_cast<uint32_t>(samples) * bits;
    info.width = width;
    info.height = height;
    // Multiplied in 64 bits so that a large width cannot overflow before the division. Three
    // 16-bit samples at width 100 give 48 * 100 / 8 = 600 bytes.
    info.bytesPerLine = static_cast<uint32_t>((static_cast<uint64_t>(bitsPerPixel) * width) / 8);
    info.channels = samples;
    // Samples of 10 and 12 bits both occupy 16 bits, so the bit count cannot tell them apart. The
    // depth tag does: 48 bits per pixel mean RGB10 at depth 10 and RGB12 otherwise.
    const bool ten = depth == 10;
    switch (bitsPerPixel) {
    case 8: info.pixelFormat = Mono8; break;
    case 16: info.pixelFormat = ten ? Mono10 : Mono12; break;
    case 24: info.pixelFormat = RGB8; break;
    case 32: info.pixelFormat = RGBa8; break;
    case 48: info.pixelFormat = ten ? RGB10 : RGB12; break;
    case 64: info.pixelFormat = ten ? RGBa10 : RGBa12; break;
    default: info.pixelFormat = 0; break;
    }
    return info;
}
