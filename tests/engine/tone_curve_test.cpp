// The tables rebuilt after every colour change: the tone table entry for entry against its
// formula computed directly (contrast, then brightness, then gamma by pow) at every depth the
// contexts take, and the colour matrix without product tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/simd.h"
#include "engine/tone.h"

namespace kestrio {
namespace engine {
namespace tone_curve_test {

std::vector<uint16_t> Formula(int contrast, int brightness, int gamma, int bitDepth)
{
    const int top = (1 << bitDepth) - 1;
    const double e = gamma / 100.0;
    const double half = contrast * (top + 1.0) / 2.0;
    std::vector<uint16_t> t(top + 1);
    for (int i = 0; i <= top; ++i) {
        const int a = std::clamp(static_cast<int>(i + (i - half) / top), 0, top);
        const int b = brightness > 0
                          ? static_cast<int>(std::min<int64_t>(
                                top, static_cast<int64_t>(a) * 255 / (255 - 2 * brightness)))
                          : std::clamp(a + (2 * brightness * a) / top, 0, top);
        const int g = static_cast<int>(top * std::pow(static_cast<double>(b) / top, e));
        t[i] = static_cast<uint16_t>(std::clamp(g, 0, top));
    }
    return t;
}

void ExpectFormula(int contrast, int brightness, int gamma, int bitDepth)
{
    std::vector<uint16_t> got(std::size_t{1} << bitDepth);
    BuildToneLut(contrast, brightness, gamma, bitDepth, got.data());
    const std::vector<uint16_t> want = Formula(contrast, brightness, gamma, bitDepth);
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "contrast " << contrast << " brightness " << brightness
                                   << " gamma " << gamma << " depth " << bitDepth << " entry "
                                   << i;
}

// Every gamma a setting takes at 16 bits, where the curve is longest; 1 among them, and
// exponents outside the settings' range too.
TEST(ToneCurve, EveryGammaAt16Bits)
{
    for (int gamma = 20; gamma <= 180; ++gamma)
        ExpectFormula(0, 0, gamma, 16);
    for (int gamma : {0, 1, 199, 200, 201, 250, 400})
        ExpectFormula(0, 0, gamma, 16);
}

TEST(ToneCurve, WithContrastAndBrightnessAtEveryDepth)
{
    const int kPairs[][2] = {{-37, 21}, {55, -9}, {100, 64}, {-100, -64}, {12, 0}};
    for (int depth = 9; depth <= 16; ++depth)
        for (const auto &pair : kPairs)
            for (int gamma : {20, 57, 99, 100, 101, 143, 180})
                ExpectFormula(pair[0], pair[1], gamma, depth);
}

// At more than 8 bits the contexts build no product tables: the matrix stages multiply by the
// coefficients and give the bytes of the tables, strong saturation's sums past 2^31 included.
TEST(ToneCurve, MatrixWithoutProductTables)
{
    std::mt19937 rng(52);
    for (int depth : {9, 12, 16}) {
        const uint32_t top = (1u << depth) - 1;
        const int w = 37, h = 3;
        const std::size_t stride = 3 * w + 1;
        std::vector<uint16_t> image(stride * h), tone(top + 1), channel[3];
        for (auto &v : image)
            v = static_cast<uint16_t>(rng() & top);
        for (auto &v : tone)
            v = static_cast<uint16_t>(rng() & top);
        const int32_t combined[9] = {70000, -30000, 1234, -5000, 90000, -2000, 4000, -61000,
                                     120000};
        std::vector<int64_t> products[9];
        ColorToneParams<uint16_t> withTables, without;
        FusedParams<uint16_t> fusedTables, fused;
        for (auto *p : {&withTables, &without}) {
            p->matrixSet = true;
            p->toneNeutral = false;
            p->tone = tone.data();
            p->bitDepth = depth;
        }
        for (int k = 0; k < 3; ++k) {
            for (uint32_t v = 0; v <= top; ++v)
                channel[k].push_back(static_cast<uint16_t>(rng() & top));
            fusedTables.channel[k] = fused.channel[k] = channel[k].data();
        }
        for (int k = 0; k < 9; ++k) {
            for (uint32_t i = 0; i <= top; ++i)
                products[k].push_back(static_cast<int64_t>(i) * combined[k]);
            withTables.products[k] = fusedTables.products[k] = products[k].data();
            without.combined[k] = fused.combined[k] = fusedTables.combined[k] = combined[k];
        }
        for (auto *p : {&fusedTables, &fused}) {
            p->matrix = true;
            p->bitDepth = depth;
        }
        auto a = image, b = image, c = image, d = image;
        ApplyColorTone(withTables, w, 0, h, a.data(), stride);
        ApplyColorTone(without, w, 0, h, b.data(), stride);
        EXPECT_EQ(a, b) << "colour and tone, depth " << depth;
        EXPECT_NE(a, image);
        // The plain loops: the vector levels take the coefficients either way.
        ForceSimdLevelForTesting(SimdLevel::Scalar);
        ApplyFused(fusedTables, w, 0, h, c.data(), stride);
        ApplyFused(fused, w, 0, h, d.data(), stride);
        LimitSimdLevel(DetectedSimdLevel());
        EXPECT_EQ(c, d) << "fused, depth " << depth;
        EXPECT_NE(c, image);
    }
}

}  // namespace tone_curve_test
}  // namespace engine
}  // namespace kestrio
