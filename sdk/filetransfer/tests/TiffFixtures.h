// TIFF files made for the tests with libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fttest {

struct TiffSpec {
    uint32_t width = 8;
    uint32_t height = 4;
    uint16_t samples = 1;
    uint16_t bits = 8;
    bool separatePlanes = false;
    bool tiled = false;
    uint16_t compression = 1; // COMPRESSION_NONE
    int pages = 1;
    // Sample value of (x, y, s) in the sample's own bit depth.
    uint32_t (*value)(uint32_t x, uint32_t y, uint16_t s) = nullptr;
};

// Writes the file; returns false when libtiff refused.
bool writeTiff(const std::string& path, const TiffSpec& spec);
std::vector<uint8_t> tiffBytes(const TiffSpec& spec, const std::string& scratchPath);

} // namespace fttest
