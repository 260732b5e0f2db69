/*
 * Turns an image of a static target into smoothed reference values, and can also scale an image by
 * a profile. buildStaticTarget averages the lines into six profiles and fits each one; compute_ds
 * then interleaves the fits into 16-bit values and a download buffer. The createShading functions
 * run these two steps in that order and pass on a malloc copy of the values. apply_gradient stands
 * apart from this path and works on the caller's image directly.
 */
#include "StaticTarget.h"

#include "PolyFit.h"
#include "Shading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace refgen {

const uint8_t* get_sl_pointer(const uint8_t* data, int, int, int stride, int line)
{
    if (!data) return nullptr;
    // The product is formed in 64 bits, so a tall image cannot overflow int, and a negative stride
    // walks backwards from data.
    return data + int64_t(stride) * line;
}

std::vector<double> average_row(const uint8_t* start, int count, int lines, int stride, int step)
{
    std::vector<double> sums(count > 0 ? size_t(count) : 0, 0.0);
    if (lines <= 0) return sums;  // no lines: a zero profile
    for (int r = 0; r < lines; ++r) {
        const uint8_t* line = start + int64_t(stride) * r;
        for (int i = 0; i < count; ++i) sums[size_t(i)] += static_cast<double>(line[int64_t(i) * step]);
    }
    for (double& s : sums) s /= static_cast<double>(lines);
    return sums;
}

std::vector<double> compute_prnu_factors(const std::vector<double>& profile, std::vector<double>& fit, int degree)
{
    degree = std::max(std::min(degree, 50), 3);
    const int n = static_cast<int>(profile.size());
    fit.assign(profile.size(), 0.0);
    std::vector<double> factors(profile.size(), 0.0);
    const poly_func_t poly(profile.data(), n, degree);
    for (int i = 0; i < n; ++i) {
        fit[size_t(i)] = poly(static_cast<double>(i));
        // A zero mean cannot be divided by, so the factor is then the fitted value itself.
        factors[size_t(i)] = profile[size_t(i)] != 0.0 ? fit[size_t(i)] / profile[size_t(i)] : fit[size_t(i)];
    }
    return factors;
}

std::vector<uint8_t> compute_ds(const prnu_profile_t& profile, std::vector<uint16_t>& values, int refNo)
{
    const size_t n = profile.fits[0].size();
    // The buffer is a 22-byte head, six 2-byte values per point and a 2-byte sum, which makes 12n
    // + 24 bytes.
    std::vector<uint8_t> ds(12 * n + 24, 0);
    values.assign(6 * n, 0);
    putU16(&ds[0], 0x4453);
    // This counts the 16-bit words from offset 10 to the end: 6 of the head, 6n values and the
    // sum.
    putU64(&ds[2], 6 * uint64_t(n) + 7);
    putU16(&ds[10], 0x4B31);
    putU16(&ds[12], 3);
    ds[14] = 1;
    ds[15] = static_cast<uint8_t>(refNo);
    // Each point stands for an even and an odd pixel, so n points cover 2n pixels.
    putU16(&ds[18], static_cast<uint16_t>(2 * n));
    // Takes the three channels of the even pixel first and then those of the odd one, which puts
    // the values back into pixel order along the line.
    static const int order[6] = {0, 2, 4, 1, 3, 5};
    size_t v = 0;
    for (size_t j = 0; j < n; ++j) {
        for (int k : order) {
            // The cast below truncates: a fit of 100 gives 426.25 and is stored as 426, while 250
            // gives 1065.625 and is capped at 1023.
            const double level = j < profile.fits[k].size() ? profile.fits[k][j] * 4.2625 : 0.0;
            uint16_t value = 0;
            if (level > 1023.0)
                value = 1023;
            else if (level > 0.0)  // also drops NaN
                value = static_cast<uint16_t>(level);
            values[v] = value;
            putU16(&ds[22 + 2 * v], value);
            ++v;
        }
    }
    uint16_t sum = 0;
    // Adds all little-endian words before the sum field, modulo 65536; it must run after the head
    // and the values are complete.
    for (size_t i = 0; i < 6 * n + 11; ++i) sum = static_cast<uint16_t>(sum + (ds[2 * i] | (ds[2 * i + 1] << 8)));
    putU16(&ds[22 + 12 * n], sum);
    return ds;
}

bool buildStaticTarget(const refImageDataDll& image, int polyDegree, prnu_profile_t& profile)
{
    // Three bytes per pixel are read; anything else has no such reference.
    if (image.pixelFormat != 1 && image.pixelFormat != 3) return false;
    if (image.bitDepth > 8 || image.width < 2 || image.height < 1) return false;
    if (std::llabs(int64_t(image.stride)) < 3 * int64_t(image.width)) return false;
    // Entry k is the byte offset of profile k within a pair of pixels, which is 6 bytes long and
    // therefore also the step. In BGR order red is at byte 2 of the even pixel and byte 5 of the
    // odd one.
    static const int rgb[6] = {0, 3, 1, 4, 2, 5};
    static const int bgr[6] = {2, 5, 1, 4, 0, 3};
    const int* starts = image.pixelFormat == 1 ? rgb : bgr;
    // An odd width leaves its last pixel out: 5 pixels give 2 points.
    const int points = image.width / 2;
    for (int k = 0; k < 6; ++k) {
        profile.rows[k] = average_row(image.data + starts[k], points, image.height, image.stride, 6);
        profile.factors[k] = compute_prnu_factors(profile.rows[k], profile.fits[k], polyDegree);
    }
    return true;
}

int createShadingDataFromStaticTargetnew(refImageDataDll* image, shadingRefDataDll* ref)
{
    prnu_profile_t profile;
    if (!buildStaticTarget(*image, ref->polyDegree, profile)) return 2;
    std::vector<uint16_t> values;
    // The DS buffer is the download form of the same values; nothing takes
    // it from this call, so it ends with it.
    const std::vector<uint8_t> ds = compute_ds(profile, values, ref->refNo);
    auto* array = static_cast<uint16_t*>(std::malloc(values.size() * sizeof(uint16_t)));
    if (!array) return kBadArgument;
    std::memcpy(array, values.data(), values.size() * sizeof(uint16_t));
    ref->output = array;
    return 0;
}

int createShadingDataFromStaticTarget(unsigned char* data, int width, int height, int stride, int pixelFormat,
                                      shadingRefDataDll* ref, bool)
{
    // The release comes before any check, so after a failure ref->output is null and not a
    // dangling pointer.
    std::free(ref->output);
    ref->output = nullptr;
    if (!data) return kBadArgument;
    refImageDataDll image{data, width, height, pixelFormat, stride, 8};
    return createShadingDataFromStaticTargetnew(&image, ref);
}

void apply_gradient(unsigned char* data, int width, int lines, int stride, int, const std::vector<double>& profile)
{
    if (!data || width <= 0) return;
    const size_t n = std::min(size_t(width), profile.size());
    std::vector<double> gains(n, 1.0);
    for (size_t i = 0; i < n; ++i) {
        if (profile[i] != 0.0) gains[i] = 240.0 / profile[i];
    }
    // The pixel size is inferred from the stride: for a width of 100, strides below 200 mean one
    // byte per pixel and larger ones three.
    const int step = std::llabs(int64_t(stride)) < 2 * int64_t(width) ? 1 : 3;
    for (int r = 0; r < lines; ++r) {
        // get_sl_pointer's pointer is to a line of the caller's own buffer.
        unsigned char* line = const_cast<unsigned char*>(get_sl_pointer(data, width, lines, stride, r));
        for (size_t i = 0; i < n; ++i) {
            unsigned char& byte = line[i * step];
            // With a profile value of 200 the gain is 1.2, so a byte of 120 becomes 144.
            const double corrected = byte * gains[i];
            // A negative or not-a-number gain gives 0, an overflow 255.
            byte = !(corrected > 0.0) ? 0 : static_cast<unsigned char>(std::min(std::trunc(corrected), 255.0));
        }
    }
}

int CShading::createShadingStaticTarget(refImageDataDll* image, shadingRefDataDll* ref)
{
    const int result = createShadingDataFromStaticTargetnew(image, ref);
    // Success is 1 for callers of this method, while the pipeline's failure codes 2 and -1 pass
    // through unchanged.
    return result == 0 ? 1 : result;
}

}  // namespace refgen
