// Reads the first page of a TIFF file into 8-bit samples, the samples of a
// pixel side by side (16-bit samples keep their upper byte; other depths
// give zeros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KYR {

struct TiffImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> pixels; // width * height * samples bytes
};

enum class TiffStatus { Ok, CannotOpen, ReadError };

// Largest image the reader accepts, in bytes of 8-bit samples.
constexpr uint64_t kMaxTiffImageBytes = uint64_t(1) << 30;

// `error` receives a text for the log when the result is not Ok.
TiffStatus readTiff(const char* path, TiffImage& image, std::string& error);

} // namespace KYR
