// Reads the first page of a TIFF file into 8-bit samples, the samples of a
// pixel side by side (16-bit samples keep their upper byte; other depths
// give zeros), for use as a reference image of the calibration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace KYR {

struct TiffImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;
    uint16_t bitsPerSample = 0;
    std::unique_ptr<uint8_t[]> pixels; // width * height * samples bytes, made with new[]
    uint64_t size = 0;                 // of pixels
};

// NotAReference: a TIFF file whose declared image no reference image can be
// (its samples per pixel are not 1, 3 or 4), refused before its data is read.
enum class TiffStatus { Ok, CannotOpen, ReadError, NotAReference };

// Largest image the reader accepts, in bytes of 8-bit samples.
constexpr uint64_t kMaxTiffImageBytes = uint64_t(1) << 30;

// `error` receives a text for the log when the result is not Ok.
TiffStatus readTiff(const char* path, TiffImage& image, std::string& error);

} // namespace KYR
