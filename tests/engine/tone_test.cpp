// Tone, levels, colour matrix and output curves against values worked by hand from the formulas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/tone.h"

namespace kestrio {
namespace engine {
namespace tone_test {

// Builds the whole tone table for a depth above 8 bits; the vector holds 2^bitDepth entries, one
// per input value, so any sample of that depth indexes it in range.
std::vector<uint16_t> Tone16(int contrast, int brightness, int gamma, int bitDepth)
{
    std::vector<uint16_t> t(1u << bitDepth);
    BuildToneLut(contrast, brightness, gamma, bitDepth, t.data());
    return t;
}

// The 8-bit table goes through the uint8_t overload of BuildToneLut, so the 8-bit cases exercise
// the narrow type apart from the 16-bit one.
std::vector<uint8_t> Tone8(int contrast, int brightness, int gamma)
{
    std::vector<uint8_t> t(256);
    BuildToneLut(contrast, brightness, gamma, 8, t.data());
    return t;
}

// Contrast 0, brightness 0 and gamma 100 (exponent 1.0) must leave every entry equal to its index,
// at 8 bits and at each wider depth listed.
TEST(Tone, DefaultsAreIdentityAtEveryDepth)
{
    const auto t8 = Tone8(0, 0, 100);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t8[i], i);
    for (int depth : {9, 10, 12, 14, 16}) {
        const auto t = Tone16(0, 0, 100, depth);
        for (uint32_t i = 0; i < t.size(); ++i)
            ASSERT_EQ(t[i], i) << "depth " << depth;
    }
}

TEST(Tone, WorkedValues)
{
    // Each case reads one entry of the table built from its settings; bitDepth 8 selects the
    // uint8_t table and any other depth the uint16_t one.
    struct Case {
        int contrast, brightness, gamma, bitDepth;
        uint32_t in, out;
    };
    const Case kCases[] = {
        {0, 0, 50, 8, 64, 127},       // trunc(255·(64/255)^0.5)
        {0, 0, 50, 8, 124, 177},
        {0, 0, 50, 12, 1024, 2047},   // trunc(√(1024·4095))
        {0, 64, 100, 8, 100, 200},    // trunc(100·255/127)
        {0, 64, 100, 8, 128, 255},
        {0, 64, 100, 8, 200, 255},
        {0, -64, 100, 8, 255, 127},   // 255 + (−128·255)/255
        {0, -64, 100, 8, 100, 50},    // 100 + (−12800)/255 = 100 − 50
        {100, 0, 100, 8, 128, 78},    // 128 + (128 − 12800)/255 = 78.3
        {100, 0, 100, 8, 0, 0},       // negative, clamped
        {-100, 0, 100, 8, 0, 50},     // (0 + 12800)/255 = 50.2
        {-100, 0, 100, 8, 128, 178},  // 128 + 12928/255 = 178.7
        {-100, 0, 100, 8, 255, 255},  // clamped
    };
    for (const auto &c : kCases) {
        const uint32_t got = c.bitDepth == 8
                                 ? Tone8(c.contrast, c.brightness, c.gamma)[c.in]
                                 : Tone16(c.contrast, c.brightness, c.gamma, c.bitDepth)[c.in];
        EXPECT_EQ(got, c.out) << c.contrast << "/" << c.brightness << "/" << c.gamma << " @"
                              << c.in;
    }
}

TEST(Tone, LevelTables)
{
    // As with the tone cases, depth 8 fills the uint8_t table and other depths the uint16_t one,
    // each holding 2^bitDepth entries read at the case's input.
    struct Case {
        int low, high, bitDepth;
        uint32_t in, out;
    };
    const Case kCases[] = {
        {16, 235, 8, 16, 0},     {16, 235, 8, 235, 255}, {16, 235, 8, 125, 126},  // 109·255/219
        {16, 235, 8, 0, 0},      {16, 235, 8, 255, 255}, {0, 255, 8, 77, 77},
        {16, 235, 12, 256, 0},   {16, 235, 12, 1000, 866},  // (1000 − 256)·255/219
        {16, 235, 12, 4095, 4095}, {0, 255, 12, 3000, 3000},
    };
    for (const auto &c : kCases) {
        std::vector<uint16_t> l16(1u << c.bitDepth);
        std::vector<uint8_t> l8(256);
        if (c.bitDepth == 8)
            BuildLevelLut(c.low, c.high, 8, l8.data());
        else
            BuildLevelLut(c.low, c.high, c.bitDepth, l16.data());
        const uint32_t got = c.bitDepth == 8 ? l8[c.in] : l16[c.in];
        EXPECT_EQ(got, c.out) << c.low << "-" << c.high << " @" << c.in;
    }
}

// Combined coefficients are in units of 1/16384: the identity gives 16384 on the diagonal, the
// scale model's 2 and 0.5 give 32768 and 8192, and saturation 0 gives every row the grey weights
// 4898, 9617, 1867.
TEST(Tone, ColorMatrix)
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double scale[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5};
    struct Case {
        int hue, saturation;
        const double *model;
        int32_t combined[9];
    };
    const Case kCases[] = {
        {0, 128, identity, {16384, 0, 0, 0, 16384, 0, 0, 0, 16384}},
        {0, 0, identity, {4898, 9617, 1867, 4898, 9617, 1867, 4898, 9617, 1867}},
        // hue 90: K = 0, S = 1; first row 0.46674, 0.916309, −0.383049
        {90, 128, identity, {7647, 15012, -6275, -476, 10198, 6662, 25371, -7525, -1461}},
        {0, 128, scale, {32768, 0, 0, 0, 16384, 0, 0, 0, 8192}},
    };
    for (const auto &c : kCases) {
        double h[9];
        int32_t combined[9];
        // The hue-saturation matrix is built first and then combined with the model matrix; the
        // combined integers are what the stages multiply pixels by.
        BuildHueSaturationMatrix(c.hue, c.saturation, h);
        CombineColorMatrix(h, c.model, combined);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(combined[k], c.combined[k])
                << "hue " << c.hue << " sat " << c.saturation << " k " << k;
    }

    // For the grey row, which sums to 16382: 512·4898/16382 = 153.08 gives 153, 512·9617/16382 =
    // 300.57 gives 301, 512·1867/16382 = 58.35 gives 58, and 153 + 301 + 58 = 512.
    const int32_t rows[9] = {16384, 0, 0, 4898, 9617, 1867, 0, 0, 0};
    int16_t out[9];
    NormalizeColorMatrix512(rows, out);
    // (512·c + s/2) / s per row; a row that sums to zero stays zero.
    const int16_t want[9] = {512, 0, 0, 153, 301, 58, 0, 0, 0};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(out[k], want[k]) << k;
    // Negative entries round to nearest as the positive ones do, and a row whose rounded
    // entries miss 512 by one gives it back at the entry rounded furthest (-485.46 to -486):
    // a grey input stays grey. A negative row sum scales the same way.
    const int32_t signedRows[9] = {33884, -15524, -1988, -5151, 24906, -3371, -8192, -8192, 0};
    NormalizeColorMatrix512(signedRows, out);
    // The third row sums to −16384, so each −8192 scales to 512·(−8192)/(−16384) = 256 and the row
    // still sums to 512.
    const int16_t signedWant[9] = {1060, -486, -62, -161, 778, -105, 256, 256, 0};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(out[k], signedWant[k]) << k;
}

TEST(Tone, ColorToneStage)
{
    // One pixel (200, 100, 50) of a 1×1 image; luma trunc(124.2) = 124.
    const int32_t greyRows[9] = {4898, 9617, 1867, 4898, 9617, 1867, 4898, 9617, 1867};
    // Each table holds i·coefficient for every 8-bit value i, and the stage reads its products
    // from these tables.
    std::vector<int32_t> products[9];
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < 256; ++i)
            products[k].push_back(i * greyRows[k]);
    // Tone is applied after the matrix, so the luma 124 from the grey rows comes out 177 in the
    // cases that combine both.
    const auto gamma50 = Tone8(0, 0, 50);  // 124 → 177, 200 → 225, 100 → 159, 50 → 112
    ASSERT_EQ(gamma50[200], 225);
    ASSERT_EQ(gamma50[100], 159);
    ASSERT_EQ(gamma50[50], 112);
    struct Case {
        bool grey, notify, matrixSet, toneNeutral, hueSat;
        uint8_t out[3];
    };
    // Worked luma: 200·4898 + 100·9617 + 50·1867 = 2034650, and 2034650 >> 14 = 124, so every case
    // that goes through the grey rows gives 124 before tone.
    const Case kCases[] = {
        {false, false, false, true, false, {200, 100, 50}},   // nothing to do
        {false, false, false, false, false, {225, 159, 112}}, // tone only
        {false, false, false, true, true, {124, 124, 124}},   // matrix: (Σ P) >> 14 = 124
        {false, false, true, false, false, {177, 177, 177}},  // matrix then tone
        {false, true, true, true, true, {200, 100, 50}},      // device applies the matrix
        {false, true, true, false, true, {225, 159, 112}},
        {true, true, false, true, false, {200, 100, 50}},
        {true, true, false, false, false, {177, 177, 177}},
        {true, false, false, true, false, {124, 124, 124}},   // identity tone on the luma
        {true, false, false, true, true, {62, 62, 62}},       // 124·0.5, tone identity
    };
    const auto identity = Tone8(0, 0, 100);
    for (const auto &c : kCases) {
        ColorToneParams<uint8_t> p;
        p.grey = c.grey;
        p.notify = c.notify;
        p.matrixSet = c.matrixSet;
        p.toneNeutral = c.toneNeutral;
        p.hueSatActive = c.hueSat;
        p.hRow0Sum = 0.5;
        // A neutral case gets the identity table, so only the matrix or luma path can change its
        // pixel.
        p.tone = c.toneNeutral ? identity.data() : gamma50.data();
        for (int k = 0; k < 9; ++k)
            p.products[k] = products[k].data();
        // The fourth byte is row padding: with a stride of 4, a one-pixel row has one byte after
        // its three channels.
        uint8_t px[4] = {200, 100, 50, 0};
        ApplyColorTone(p, 1, 0, 1, px, 4);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(px[k], c.out[k]) << "case grey=" << c.grey << " notify=" << c.notify
                                       << " matrix=" << c.matrixSet << " neutral=" << c.toneNeutral
                                       << " hueSat=" << c.hueSat << " channel " << k;
    }
}

// Spot entries pin the shape of each curve; the loops below check every entry: non-decreasing, at
// most 4095 at 12 bits with entries from index 18 on at least 1, and consistent across depths.
TEST(Tone, OutputCurves)
{
    // Telling entries of the 8-bit curve.
    const int k8[][2] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {8, 10}, {16, 27}, {32, 60}, {64, 115},
                         {96, 159}, {128, 194}, {160, 220}, {192, 239}, {224, 250}, {240, 253},
                         {248, 254}, {249, 255}, {255, 255}};
    for (const auto &e : k8)
        EXPECT_EQ(kOutputCurve8[e[0]], e[1]) << e[0];

    const uint16_t *c12 = OutputCurve12();
    const int k12[][2] = {{0, 0}, {17, 0}, {18, 1}, {64, 48}, {256, 432}, {512, 960},
                          {1024, 1842}, {2048, 3108}, {3072, 3825}, {3584, 4015}, {3997, 4095},
                          {4095, 4095}};
    for (const auto &e : k12)
        EXPECT_EQ(c12[e[0]], e[1]) << e[0];
    const uint16_t *c14 = OutputCurve14();
    const int k14[][2] = {{0, 0}, {64, 0}, {67, 0}, {68, 1}, {128, 64}, {256, 191}, {512, 639},
                          {1024, 1727}, {2048, 3839}, {4096, 7371}, {6144, 10188}, {8192, 12432},
                          {10240, 14134}, {12288, 15302}, {14336, 16062}, {15994, 16382},
                          {15995, 16383}, {16383, 16383}};
    for (const auto &e : k14)
        EXPECT_EQ(c14[e[0]], e[1]) << e[0];

    for (int i = 1; i < 4096; ++i)
        ASSERT_LE(c12[i - 1], c12[i]) << i;
    for (int i = 1; i < 16384; ++i)
        ASSERT_LE(c14[i - 1], c14[i]) << i;
    for (int i = 0; i < 4096; ++i) {
        ASSERT_LE(c12[i], 4095);
        ASSERT_GE(c12[i], i < 18 ? 0 : 1);
    }
    // The 14-bit curve is the 8-bit curve at 64 times the resolution, within one 8-bit step,
    // and the 12-bit curve at four times the resolution, within −3 … +5.
    for (int k = 0; k < 256; ++k)
        EXPECT_LT(std::abs(c14[64 * k] - 64 * kOutputCurve8[k]), 64) << k;
    // The 14-bit entry at 4i is compared with four times the 12-bit entry at i: at i = 1024, 7371
    // − 4·1842 = 3, inside the allowed −3 … +5.
    for (int i = 0; i < 4096; ++i) {
        ASSERT_GE(c14[4 * i] - 4 * c12[i], -3) << i;
        ASSERT_LE(c14[4 * i] - 4 * c12[i], 5) << i;
    }
}

} // namespace tone_test
} // namespace engine
} // namespace kestrio

namespace kestrio
{
namespace engine
{
namespace tone_test
{

// The fused pass must give the bytes of the three stages run one after the other.
template <class T> void CheckFusedAgainstStages(int bitDepth)
{
    // n is the table length and top the largest sample; masking the random samples with top keeps
    // each one a valid table index.
    const uint32_t n = 1u << bitDepth, top = n - 1;
    // Seeding with the depth fixes each depth's image from run to run.
    std::mt19937 rng(bitDepth);
    const int w = 37, h = 5;
    // Rows are rounded up to a multiple of 4 as DIB rows are: for w = 37, (888 + 31)/32·4 = 112
    // elements, one more than the 111 samples, so both passes must also agree on the padding
    // element.
    const std::size_t stride = ((24 * w + 31) / 32) * 4;
    std::vector<T> image(stride * h);
    for (auto &v : image)
        v = static_cast<T>(rng() & top);

    struct Case {
        bool matrix, tone, levels, output;
        int hue, saturation;
    };
    // Each case switches the four stages independently; hue and saturation vary the combined
    // matrix, including saturation 0 and 255 and hues −90 and 180.
    const Case kCases[] = {
        {true, true, true, true, 35, 200},  {true, false, false, false, -90, 255},
        {false, true, false, true, 0, 128}, {false, false, true, false, 0, 128},
        {true, true, false, true, 180, 0},  {false, false, false, true, 0, 128}};
    // The second model is large enough to leave the coefficient range of the 8-bit fast path.
    const double kModels[2][9] = {{1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765,
                                   0.103121, -0.615071, 1.51195},
                                  {6.9, -2.0, 0.1, -0.8, 6.2, -0.4, 0.5, -3.1, 7.6}};
    bool slowSeen = false;
    for (const auto &model : kModels) {
        for (const auto &c : kCases) {
            double hs[9];
            int32_t combined[9];
            BuildHueSaturationMatrix(c.hue, c.saturation, hs);
            CombineColorMatrix(hs, model, combined);
            // Product tables use ProductT<T>, the element type the stage's tables take for T; each
            // is refilled per case from that case's combined matrix.
            std::vector<ProductT<T>> products[9];
            std::vector<T> tone(n), levels[4], output(n);
            // One tone table and four level tables with different bounds serve every case;
            // levels[k] goes with channel k when composing, and all four are handed to
            // ApplyLevels.
            BuildToneLut(30, -12, 70, bitDepth, tone.data());
            const int lows[4] = {8, 0, 30, 0}, highs[4] = {240, 200, 255, 255};
            for (int k = 0; k < 4; ++k) {
                levels[k].resize(n);
                BuildLevelLut(lows[k], highs[k], bitDepth, levels[k].data());
            }
            for (uint32_t i = 0; i < n; ++i)
                output[i] = static_cast<T>(top - i); // any table
            ColorToneParams<T> ct;
            ct.matrixSet = c.matrix;
            ct.toneNeutral = !c.tone;
            ct.tone = tone.data();
            ct.bitDepth = bitDepth;
            FusedParams<T> fp;
            fp.matrix = c.matrix;
            fp.bitDepth = bitDepth;
            for (int k = 0; k < 9; ++k) {
                for (uint32_t i = 0; i < n; ++i)
                    products[k].push_back(static_cast<ProductT<T>>(i) * combined[k]);
                ct.products[k] = fp.products[k] = products[k].data();
                fp.combined[k] = combined[k];
            }
            // The fused pass takes one table per channel: tone, then that channel's levels, then
            // the output table, each skipped when its flag is off, in the order the staged path
            // runs them.
            std::vector<T> composed[3];
            for (int k = 0; k < 3; ++k) {
                for (uint32_t v = 0; v < n; ++v) {
                    uint32_t x = c.tone ? tone[v] : v;
                    x = c.levels ? levels[k][x] : x;
                    composed[k].push_back(static_cast<T>(c.output ? output[x] : x));
                }
                fp.channel[k] = composed[k].data();
            }
            auto staged = image, fused = image;
            // Staged reference: colour and tone first, then levels, then the output table, each
            // over the whole image in place.
            ApplyColorTone(ct, w, 0, h, staged.data(), stride);
            const T *levelTables[4] = {levels[0].data(), levels[1].data(), levels[2].data(),
                                       levels[3].data()};
            if (c.levels)
                ApplyLevels(false, levelTables, bitDepth, w, 0, h, staged.data(), stride);
            if (c.output)
                ApplyOutputLut(output.data(), bitDepth, w, 0, h, staged.data(), stride);
            // Scratch buffers for the 8-bit fast path; PrepareFusedMatrix8 is tried only for
            // uint8_t with a matrix, and its result says whether the coefficients fit that path.
            std::vector<uint64_t> packed(3 * 256);
            std::vector<uint8_t> extended(3 * kExtendedSpan);
            bool fast = false;
            if constexpr (sizeof(T) == 1)
                fast = c.matrix && PrepareFusedMatrix8(fp, packed.data(), extended.data());
            // The first model takes the 8-bit fast path; the second is too large for it at
            // least once.
            if (&model == &kModels[0])
                EXPECT_EQ(fast, sizeof(T) == 1 && c.matrix);
            else
                slowSeen = slowSeen || (c.matrix && !fast);
            // The fused image, padding included, must equal the staged one element for element.
            ApplyFused(fp, w, 0, h, fused.data(), stride);
            EXPECT_EQ(staged, fused) << bitDepth << " matrix " << c.matrix << " hue " << c.hue;
        }
    }
    // The large model must have missed the fast path at least once, so the comparison also covered
    // coefficients outside its range.
    EXPECT_TRUE(slowSeen);
}

// Depth 8 can take the fast path; 12 and 16 bits use uint16_t tables at two depths.
TEST(Tone, FusedPassMatchesStages)
{
    CheckFusedAgainstStages<uint8_t>(8);
    CheckFusedAgainstStages<uint16_t>(12);
    CheckFusedAgainstStages<uint16_t>(16);
}

} // namespace tone_test
} // namespace engine
} // namespace kestrio
