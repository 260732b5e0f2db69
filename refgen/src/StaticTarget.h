// Photo-response reference from a static target: per channel and pixel
// parity an averaged profile along the line, smoothed by a polynomial fit.
#pragma once

#include "RefGen.h"

#include <cstdint>
#include <vector>

namespace refgen {

// Index k: 0 channel 0 even pixels, 1 channel 0 odd, 2 channel 1 even,
// 3 channel 1 odd, 4 channel 2 even, 5 channel 2 odd (channel 0 is red).
class prnu_profile_t {
public:
    virtual ~prnu_profile_t() = default;
    std::vector<double> rows[6];
    std::vector<double> factors[6];
    std::vector<double> fits[6];
};

const uint8_t* get_sl_pointer(const uint8_t* data, int, int, int stride, int line);
// count means of the byte at offset i * step over lines lines.
std::vector<double> average_row(const uint8_t* start, int count, int lines, int stride, int step);
// Fits the profile (degree limited to 3 .. 50, the fit itself to 14), writes
// the fitted values to fit and returns fitted / measured per point.
std::vector<double> compute_prnu_factors(const std::vector<double>& profile, std::vector<double>& fit, int degree);
// The DS download buffer of the six fits; values receives the 6n values.
std::vector<uint8_t> compute_ds(const prnu_profile_t& profile, std::vector<uint16_t>& values, int refNo);

// Builds the profile and its values from an 8-bit RGB (pixelFormat 1) or
// BGR (3) image. Returns false for an image without a reference.
bool buildStaticTarget(const refImageDataDll& image, int polyDegree, prnu_profile_t& profile);

// The static-target pipeline over the whole image with ref->polyDegree and
// ref->refNo: points ref->output at a new array of the 6n values (malloc();
// the caller releases it with free()) without touching the buffer it pointed
// to before. Returns 0; 2 for an image without a reference (ref->output
// untouched); -1 when the array cannot be allocated.
int createShadingDataFromStaticTargetnew(refImageDataDll* image, shadingRefDataDll* ref);
// The older form on a raw 8-bit image: it first releases the array that
// ref->output points to, which must be null or an array that this pipeline
// allocated, and sets ref->output to null; then it runs the pipeline. The
// last argument plays no part.
int createShadingDataFromStaticTarget(unsigned char* data, int width, int height, int stride, int pixelFormat,
                                      shadingRefDataDll* ref, bool);

// Flat-field correction of an 8-bit image in place: column i (i below width
// and the profile's size) is scaled by 240 / profile[i] (1 where the profile
// is 0), truncated and limited to 0 .. 255. With three bytes per pixel
// (stride of at least two bytes per pixel) only the first byte of each pixel
// is corrected.
void apply_gradient(unsigned char* data, int width, int lines, int stride, int, const std::vector<double>& profile);

}  // namespace refgen
