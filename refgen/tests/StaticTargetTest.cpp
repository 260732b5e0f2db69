// Polynomial fit and the static-target PRNU reference.
#include "PolyFit.h"
#include "StaticTarget.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdlib>

using namespace refgen_test;
using refgen::poly_func_t;

namespace {

// ------------------------------------------------------------ polynomial fit

TEST(PolyFit, DegreesAndExactCases)
{
    // Points on a straight line: the requested degree, higher terms 0.
    std::vector<double> line(50);
    for (int i = 0; i < 50; ++i) line[i] = 3.0 + 0.5 * i;
    poly_func_t fit(line.data(), 50, 6);
    EXPECT_EQ(fit.degree, 6);
    for (int i = 2; i < 15; ++i) EXPECT_EQ(fit.coeff[i], 0.0) << i;
    EXPECT_NEAR(fit(10.0), 8.0, 1e-9);
    EXPECT_NEAR(fit(-4.0), 1.0, 1e-9);

    // y = x^3 over 0 .. 99: the residual drops below 1 at degree 3.
    std::vector<double> cubic(100);
    for (int i = 0; i < 100; ++i) cubic[i] = double(i) * i * i;
    poly_func_t c(cubic.data(), 100, 10);
    EXPECT_EQ(c.degree, 3);
    EXPECT_NEAR(c(50.5), 50.5 * 50.5 * 50.5, 1e-3);

    // The degree tried: limited to 14 and to the last point index.
    std::vector<double> wiggly(200);
    for (int i = 0; i < 200; ++i) wiggly[i] = 100.0 * std::sin(i * 0.37) + ((i * 7919) % 13);
    EXPECT_EQ(poly_func_t(wiggly.data(), 200, 50).degree, 14);
    const double five[5] = {0.0, 50.0, -20.0, 70.0, 5.0};
    poly_func_t interp(five, 5, 10);
    EXPECT_EQ(interp.degree, 4);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(interp(i), five[i], 1e-6);

    // One point: a constant; no points: zero everywhere.
    const double single = 42.5;
    poly_func_t one(&single, 1, 10);
    EXPECT_EQ(one.degree, 0);
    EXPECT_EQ(one(0.0), 42.5);
    EXPECT_EQ(one(1000.0), 42.5);
    poly_func_t none(&single, 0, 10);
    EXPECT_EQ(none(3.0), 0.0);
}

TEST(PolyFit, RecoversANoisyPolynomialAtGivenAbscissas)
{
    // y = 200 + 0.8 x - 0.004 x^2 + 1e-5 x^3 with deterministic noise of +-0.5.
    auto truth = [](double x) { return 200.0 + 0.8 * x - 0.004 * x * x + 1e-5 * x * x * x; };
    std::vector<double> x(400), y(400);
    uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        x[i] = 10.0 + 0.75 * i;
        seed = seed * 1664525u + 1013904223u;
        y[i] = truth(x[i]) + (double(seed >> 8) / double(1u << 24) - 0.5);
    }
    poly_func_t fit(y.data(), x.data(), 400, 8);
    EXPECT_GE(fit.degree, 3);
    double worst = 0;
    for (int i = 0; i < 400; i += 7) worst = std::max(worst, std::fabs(fit(x[i]) - truth(x[i])));
    EXPECT_LT(worst, 0.25);
}

// ------------------------------------------------------------ static target

// Level of channel k (0 red, 1 green, 2 blue) at pixel parity p.
uint32_t level(int k, int p)
{
    return 100u + 20u * k + 10u * p;
}

TEST(StaticTarget, DsBufferGolden)
{
    const int w = 10, n = 5;
    Image img = makeImage(w, 3, 1, 8, [](int, int c, int k) { return level(k, c % 2); });
    refgen::prnu_profile_t profile;
    ASSERT_TRUE(refgen::buildStaticTarget(img.rec, 1, profile));
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(profile.rows[k].size(), size_t(n));
        EXPECT_DOUBLE_EQ(profile.fits[k][2], double(level(k / 2, k % 2)));
        EXPECT_DOUBLE_EQ(profile.factors[k][2], 1.0);
    }
    std::vector<uint16_t> values;
    const std::vector<uint8_t> ds = refgen::compute_ds(profile, values, 0x107);

    Bytes b;
    b.u16(0x4453);
    b.u64(6 * n + 7);
    b.u16(0x4B31);
    b.u16(3);
    b.u8(1);
    b.u8(0x07);
    b.u16(0);
    b.u16(2 * n);
    b.u16(0);
    // Per point: red, green, blue of the even pixel, then of the odd one.
    for (int j = 0; j < n; ++j)
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 3; ++k) b.u16(uint16_t(std::trunc(level(k, p) * 4.2625)));
    uint16_t sum = 0;
    for (size_t i = 0; i < b.v.size(); i += 2) sum = uint16_t(sum + (b.v[i] | (b.v[i + 1] << 8)));
    b.u16(sum);
    EXPECT_TRUE(sameBytes(b.v, ds));
    EXPECT_EQ(values[0], 426);  // 100 x 4.2625
    EXPECT_EQ(values[3], 468);
}

TEST(StaticTarget, SizesLimitsAndChannelOrder)
{
    // 2048 x 100 RGB: 1024 points, word count 6151, 12312 bytes.
    Image img = makeImage(2048, 100, 1, 8, [](int l, int c, int k) { return uint32_t(90 + (c + l + k) % 7); });
    refgen::prnu_profile_t profile;
    ASSERT_TRUE(refgen::buildStaticTarget(img.rec, 80, profile));
    std::vector<uint16_t> values;
    std::vector<uint8_t> ds = refgen::compute_ds(profile, values, 1);
    EXPECT_EQ(ds.size(), 12312u);
    EXPECT_EQ(ds[2] | (ds[3] << 8), 6151);
    EXPECT_EQ(ds[18] | (ds[19] << 8), 2048);

    // A BGR image with the same pixels gives the same values.
    Image bgr = makeImage(2048, 100, 3, 8, [](int l, int c, int k) { return uint32_t(90 + (c + l + (2 - k)) % 7); });
    refgen::prnu_profile_t bgrProfile;
    ASSERT_TRUE(refgen::buildStaticTarget(bgr.rec, 80, bgrProfile));
    std::vector<uint16_t> bgrValues;
    refgen::compute_ds(bgrProfile, bgrValues, 1);
    EXPECT_EQ(values, bgrValues);

    // Flat 240 gives 1023 everywhere; 250 and negative levels are limited.
    refgen::prnu_profile_t flat;
    for (int k = 0; k < 6; ++k) flat.fits[k].assign(3, k == 0 ? 240.0 : (k == 1 ? 250.0 : (k == 2 ? -5.0 : NAN)));
    refgen::compute_ds(flat, values, 1);
    EXPECT_EQ(values[0], 1023);
    EXPECT_EQ(values[3], 1023);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 0);

    // Odd width: the last pixel is in no profile.
    Image odd = makeImage(2049, 2, 1, 8, [](int, int, int) { return 100u; });
    refgen::prnu_profile_t oddProfile;
    ASSERT_TRUE(refgen::buildStaticTarget(odd.rec, 3, oddProfile));
    ds = refgen::compute_ds(oddProfile, values, 1);
    EXPECT_EQ(ds[18] | (ds[19] << 8), 2048);
}

// The pipeline's values per point: red, green, blue of the even pixel, then
// of the odd one, each level x 4.2625 truncated.
TEST(StaticTarget, PipelineHandsOverTheValuesOfItsImage)
{
    const int w = 8, n = 4;
    Image img = makeImage(w, 3, 1, 8, [](int, int c, int k) { return level(k, c % 2); });
    std::vector<uint16_t> previous(8, 0xABCD);
    shadingRefDataDll ref{};
    ref.polyDegree = 1;
    ref.output = previous.data();
    ASSERT_EQ(refgen::createShadingDataFromStaticTargetnew(&img.rec, &ref), 0);
    ASSERT_NE(ref.output, previous.data());
    EXPECT_EQ(previous[0], 0xABCD);
    const uint16_t point[6] = {426, 511, 596, 468, 554, 639};  // levels 100, 120, 140, 110, 130, 150
    for (int j = 0; j < n; ++j)
        for (int v = 0; v < 6; ++v) EXPECT_EQ(ref.output[6 * j + v], point[v]) << j << " " << v;
    std::free(ref.output);
}

// The older form releases the array of an earlier run before it hands out a
// new one; on the same pixels given as BGR it gives the same values.
TEST(StaticTarget, OlderFormReleasesTheEarlierArray)
{
    const int w = 8;
    Image rgb = makeImage(w, 2, 1, 8, [](int, int c, int k) { return level(k, c % 2); });
    Image bgr = makeImage(w, 2, 3, 8, [](int, int c, int k) { return level(2 - k, c % 2); });
    shadingRefDataDll ref{};
    ref.polyDegree = 3;
    ASSERT_EQ(refgen::createShadingDataFromStaticTargetnew(&rgb.rec, &ref), 0);
    const std::vector<uint16_t> expected(ref.output, ref.output + 6 * (w / 2));

    // An array this library allocated: released (a leak or a wrong release
    // shows in the sanitizer build).
    ASSERT_EQ(refgen::createShadingDataFromStaticTarget(bgr.bytes.data(), w, 2, bgr.rec.stride, 3, &ref, false), 0);
    ASSERT_NE(ref.output, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(ref.output, ref.output + expected.size()), expected);
    std::free(ref.output);

    // No array yet.
    ref.output = nullptr;
    ASSERT_EQ(refgen::createShadingDataFromStaticTarget(rgb.bytes.data(), w, 2, rgb.rec.stride, 1, &ref, true), 0);
    EXPECT_EQ(std::vector<uint16_t>(ref.output, ref.output + expected.size()), expected);
    // A mono image has no reference: the earlier array is gone all the same.
    EXPECT_EQ(refgen::createShadingDataFromStaticTarget(rgb.bytes.data(), w, 2, w, 0, &ref, false), 2);
    EXPECT_EQ(ref.output, nullptr);
}

TEST(StaticTarget, GradientCorrectsTheFirstByteOfEachColumn)
{
    // Mono: every byte; gains 240/120 = 2, 240/240 = 1, 1 (profile 0), 240/480 = 0.5,
    // and 240/-10 < 0 (gives 0); the profile's sixth entry lies beyond the width.
    std::vector<uint8_t> mono = {100, 100, 200, 50, 9, 200, 240, 10, 7, 9};
    refgen::apply_gradient(mono.data(), 5, 2, 5, 0, {120, 240, 0, 480, -10, 1});
    EXPECT_EQ(mono, (std::vector<uint8_t>{200, 100, 200, 25, 0, 255, 240, 10, 3, 0}));

    // Three bytes per pixel: only each pixel's first byte, and only where the
    // profile reaches.
    std::vector<uint8_t> rgb = {100, 1, 2, 100, 3, 4, 100, 5, 6};
    refgen::apply_gradient(rgb.data(), 3, 1, 9, 0, {160, 480});
    EXPECT_EQ(rgb, (std::vector<uint8_t>{150, 1, 2, 50, 3, 4, 100, 5, 6}));
}

TEST(StaticTarget, ExportHandsOverAnArrayAndRefusesNarrowImages)
{
    Image img = makeImage(8, 4, 1, 8, [](int, int, int) { return 100u; });
    std::vector<uint16_t> previous(40, 0xABCD);
    shadingRefDataDll ref{};
    ref.kind = General;
    ref.polyDegree = 5;
    ref.output = previous.data();
    ASSERT_EQ(createRefStaticTarget(&ref, &img.rec), 1);
    ASSERT_NE(ref.output, previous.data());
    for (int i = 0; i < 24; ++i) EXPECT_EQ(ref.output[i], 426) << i;
    std::free(ref.output);
    EXPECT_EQ(previous[0], 0xABCD);

    struct Case {
        const char* name;
        std::function<void(refImageDataDll&)> spoil;
    };
    const std::vector<Case> cases = {
        {"mono", [](auto& i) { i.pixelFormat = 0; i.stride = i.width; }},
        {"stride of two bytes per pixel", [](auto& i) { i.stride = 2 * i.width; }},
        {"four channels", [](auto& i) { i.pixelFormat = 2; }},
        {"16-bit", [](auto& i) { i.bitDepth = 16; }},
        {"one pixel", [](auto& i) { i.width = 1; }},
        {"no lines", [](auto& i) { i.height = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refImageDataDll bad = img.rec;
        c.spoil(bad);
        ref.output = previous.data();
        EXPECT_EQ(createRefStaticTarget(&ref, &bad), 2);
        EXPECT_EQ(ref.output, previous.data());
    }
}

}  // namespace
