/*
 * Turns a small description of a TIFF into a real file through libtiff, one directory per page,
 * and can hand the result back as bytes. Pixels come from the description's value function or from
 * a built-in gradient, are packed into a row buffer at the sample depth and go out as scanlines;
 * tiled pages get a constant fill instead. Failure travels as a false flag that ends the loops,
 * and the byte form answers it with an empty vector.
 */
#include "TiffFixtures.h"

#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace fttest {

namespace {

// Pixel (1, 2) of sample 1 gives 7 + 26 + 50 = 83. The sum is not held to the sample depth; put()
// keeps its low bits.
uint32_t defaultValue(uint32_t x, uint32_t y, uint16_t s)
{
    return x * 7 + y * 13 + s * 50;
}

// The index counts samples, not bytes, and values are stored in host byte order. A depth other
// than 8, 16 or 32 leaves the row as it was.
void put(std::vector<uint8_t>& row, size_t index, uint16_t bits, uint32_t v)
{
    if (bits == 8) {
        row[index] = static_cast<uint8_t>(v);
    } else if (bits == 16) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(&row[index * 2], &w, 2);
    } else if (bits == 32) {
        std::memcpy(&row[index * 4], &v, 4);
    }
}

} // namespace

bool writeTiff(const std::string& path, const TiffSpec& spec)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    auto value = spec.value != nullptr ? spec.value : defaultValue;
    const uint32_t bytesPerSample = spec.bits / 8;
    bool ok = true;
    for (int page = 0; page < spec.pages && ok; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (spec.samples == 4) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
        if (spec.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, spec.pages);
        }
        if (spec.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            const tmsize_t tileSize = TIFFTileSize(tif);
            // Tiles do not use spec.value, so their pixels cannot be checked against it.
            std::vector<uint8_t> tile(static_cast<size_t>(tileSize), 0x55);
            for (uint32_t ty = 0; ty < spec.height; ty += 16) {
                for (uint32_t tx = 0; tx < spec.width; tx += 16) {
                    ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
                }
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
            const uint16_t planes = spec.separatePlanes ? spec.samples : 1;
            const uint32_t perRow = spec.separatePlanes ? spec.width : spec.width * spec.samples;
            std::vector<uint8_t> row(static_cast<size_t>(perRow) * bytesPerSample);
            for (uint16_t plane = 0; plane < planes && ok; ++plane) {
                for (uint32_t y = 0; y < spec.height && ok; ++y) {
                    for (uint32_t i = 0; i < perRow; ++i) {
                        // With 3 interleaved samples, i = 7 is x = 2, s = 1; with separate planes
                        // a row holds one sample per pixel.
                        const uint32_t x = spec.separatePlanes ? i : i / spec.samples;
                        const uint16_t s = spec.separatePlanes ? plane : static_cast<uint16_t>(i % spec.samples);
                        put(row, i, spec.bits, value(x, y, s) + (page * 100u));
                    }
                    ok = TIFFWriteScanline(tif, row.data(), y, plane) >= 0;
                }
            }
        }
        // Ends the page; the fields set in the next round belong to a new directory.
        ok = ok && TIFFWriteDirectory(tif) != 0;
    }
    TIFFClose(tif);
    return ok;
}

std::vector<uint8_t> tiffBytes(const TiffSpec& spec, const std::string& scratchPath)
{
    if (!writeTiff(scratchPath, spec)) {
        return {};
    }
    std::ifstream in(scratchPath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace fttest
