// Lens-shading correction: ring gains, the per-pixel formula on worked images, and where the
// frame paths apply it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/image.h"
#include "engine/vignetting.h"

namespace kestrio {
namespace vignetting_test {

// Passed unchanged to ImgEngine_Create by every context in this file.
const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// Lets Ctx release a context through ImgEngine_Destroy when it leaves scope, also when an ASSERT
// returns early.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;

// The processor count for testing is set before ImgEngine_Create, so the context is made with that
// count; it defaults to 1.
Ctx Make8(int imageW, int imageH, int frameW, int frameH, int processors = 1)
{
    engine::SetOnlineProcessorsForTesting(processors);
    return Ctx(ImgEngine_Create(0, 0, imageW, imageH, frameW, frameH, nullptr, kGainRange,
                                kExpoRange, 0, nullptr, 1, 1, 1, 0, 0, 0, 0, 0));
}

// A 7 × 5 image, pixel (x, row k) = (40 + 9x + 3k, 90 + 5x + 11k, 200 − 13x + 7k).
std::vector<uint8_t> TestImage()
{
    // Rows are DibStride(7) bytes apart and only their first 21 bytes are written; e.g. pixel (6,
    // row 4) is (40 + 54 + 12, 90 + 30 + 44, 200 − 78 + 28) = (106, 164, 150).
    std::vector<uint8_t> image(engine::DibStride(7) * 5, 0);
    for (int k = 0; k < 5; ++k)
        for (int x = 0; x < 7; ++x) {
            uint8_t *px = &image[k * engine::DibStride(7) + 3 * x];
            px[0] = static_cast<uint8_t>(40 + 9 * x + 3 * k);
            px[1] = static_cast<uint8_t>(90 + 5 * x + 11 * k);
            px[2] = static_cast<uint8_t>(200 - 13 * x + 7 * k);
        }
    return image;
}

// Golden values from a separate double-precision evaluation of the ring and pixel formulas.
struct VignetCase {
    double amount, midPoint;
    double gains[4];  // N = int(sqrt(3.5² + 2.5²) + 0.5) = 4 rings
    uint8_t out[105];
};

// In the amount-0 case that last pixel (106, 164, 150) comes out (105, 163, 149), one unit down.
const VignetCase kCases[] = {
    {50.0,
     0.125,
     {1, 1.0022053618462072, 1.0200540284845667, 1.0568763991741201},
     {46,  96,  206, 51,  97,  189, 60,  102, 176, 69,  107, 163, 78,  112, 150, 87,  117, 137,
      101, 127, 129, 49,  107, 213, 54,  108, 196, 61,  111, 181, 70,  116, 168, 79,  121, 155,
      90,  128, 144, 104, 138, 136, 52,  118, 220, 57,  119, 203, 64,  122, 188, 72,  126, 174,
      82,  132, 162, 93,  139, 151, 108, 150, 144, 56,  130, 228, 60,  130, 210, 67,  133, 195,
      76,  138, 182, 85,  143, 169, 97,  151, 159, 111, 161, 151, 59,  141, 235, 63,  141, 217,
      72,  146, 204, 82,  152, 192, 91,  157, 179, 100, 162, 166, 115, 173, 159}},
    // Mid-point 0.25: the inner quarter of the radius (rings 0 and 1) keeps gain 1; a negative
    // amount darkens.
    {-30.0,
     0.25,
     {1, 1, 0.014437474806537372, 0.33307410239189755},
     {0,  19,  129, 0,  0,   78,  0,  0,   61,  0,  0,   44,  0,  0,   26,  0,   0,   9,
      6,  32,  34,  0,  24,  130, 0,  0,   77,  60, 110, 180, 69, 115, 167, 78,  120, 154,
      0,  0,   8,   4,  38,  36,  0,  30,  132, 0,  0,   76,  63, 121, 187, 72,  126, 174,
      81, 131, 161, 0,  0,   7,   1,  43,  37,  0,  35,  133, 0,  0,   75,  66,  132, 194,
      75, 137, 181, 84, 142, 168, 0,  0,   6,   0,  49,  39,  0,  41,  135, 0,   0,   74,
      0,  0,   56,  0,  0,   39,  0,  0,   22,  0,  1,   5,   0,  54,  40}},
    // Amount 0: gain 1 everywhere, the image within one unit of itself.
    {0.0,
     0.125,
     {1, 1, 1, 1},
     {40, 89,  199, 49, 94,  186, 57, 99,  173, 66, 104, 160, 75,  109, 147, 84,  114, 134,
      93, 119, 121, 43, 100, 206, 52, 105, 193, 60, 110, 180, 69,  115, 167, 78,  120, 154,
      87, 125, 141, 96, 130, 128, 46, 111, 213, 54, 116, 200, 63,  121, 187, 72,  126, 174,
      81, 131, 161, 90, 136, 148, 99, 141, 135, 49, 122, 220, 57,  127, 207, 66,  132, 194,
      75, 137, 181, 84, 142, 168, 93, 147, 155, 102, 152, 142, 52, 133, 227, 60,  138, 214,
      69, 143, 201, 78, 148, 188, 87, 153, 175, 96,  158, 162, 105, 163, 149}},
};

TEST(EngineVignetting, RingGainsAsTable)
{
    for (const auto &c : kCases) {
        engine::VignetMap map;
        // BuildVignetMap reports failure by returning false; every case here must give the four
        // rings the gains list.
        ASSERT_TRUE(engine::BuildVignetMap(7, 5, c.amount, c.midPoint, &map));
        ASSERT_EQ(map.gain.size(), 4u);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(map.gain[j], c.gains[j], 1e-12) << c.amount << " ring " << j;
        // Rings by integer distance from (3, 2): the corners are ring 3.
        EXPECT_EQ(map.index[0], 3);
        // The centre (3, 2) is ring 0; (6, 2) at distance 3 is ring 3; (3, 0) at distance 2 is
        // ring 2; the corner (0, 0) at √13 ≈ 3.61 truncates to 3.
        EXPECT_EQ(map.index[2 * 7 + 3], 0);
        EXPECT_EQ(map.index[2 * 7 + 6], 3);
        EXPECT_EQ(map.index[0 * 7 + 3], 2);
    }
}

TEST(EngineVignetting, WorkedImagesThroughTheFramePath)
{
    for (const auto &c : kCases) {
        Ctx ctx = Make8(7, 5, 7, 5);
        ImgEngine_put_ProcessFlag(ctx.get(), 0);
        // Amount and mid-point are set before enabling; ProcessRgb then rewrites the image in
        // place, with no second buffer.
        ImgEngine_put_VignetAmountMidPoint(ctx.get(), c.amount, c.midPoint);
        ImgEngine_put_VignetEnable(ctx.get(), 1);
        std::vector<uint8_t> image = TestImage();
        ImgEngine_ProcessRgb(ctx.get(), image.data(), nullptr);
        // Only the 21 pixel bytes of each row are compared, not the padding.
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < 21; ++i)
                EXPECT_EQ(image[k * engine::DibStride(7) + i], c.out[k * 21 + i])
                    << c.amount << " row " << k << " byte " << i;
    }
}

// With amount 0 the gain is 1, yet white drops to 254: by the formula ConstantsInDoublePrecision
// checks, channel 0 is (0.99997792 − 0.00003596 + 0.00004476)·255 + 18.6304 − 18.634 ≈ 254.993,
// truncated to 254.
TEST(EngineVignetting, UnitGainTakesWhiteOneUnitDown)
{
    engine::VignetMap map;
    ASSERT_TRUE(engine::BuildVignetMap(1, 1, 0.0, 0.125, &map));
    uint8_t px[4] = {255, 255, 255, 0};
    engine::ApplyVignetting(map, 8, 0, 1, px, 4);
    EXPECT_EQ(px[0], 254);
    EXPECT_EQ(px[1], 254);
    EXPECT_EQ(px[2], 254);
    EXPECT_EQ(px[3], 0);  // padding untouched
}

TEST(EngineVignetting, TwelveBitValuesClampToTheDepth)
{
    // 3 × 2, amount 20, mid-point 0: rings 0 and 1, gains 1 and 1/cos⁴(10).
    engine::VignetMap map;
    ASSERT_TRUE(engine::BuildVignetMap(3, 2, 20.0, 0.0, &map));
    ASSERT_EQ(map.gain.size(), 2u);
    EXPECT_NEAR(map.gain[1], 2.0174559439443644, 1e-12);
    std::vector<uint16_t> image(engine::DibStride(3) * 2, 0);
    for (int k = 0; k < 2; ++k)
        for (int x = 0; x < 3; ++x) {
            uint16_t *px = &image[k * engine::DibStride(3) + 3 * x];
            px[0] = static_cast<uint16_t>(1000 + 700 * x + 300 * k);
            px[1] = static_cast<uint16_t>(2000 + 100 * x);
            px[2] = static_cast<uint16_t>(3000 + 400 * k);
        }
    // Ring-1 pixels roughly double and most values reach 4095, the 12-bit top; pixel (1, row 1) is
    // ring 0 and stays within a unit: (2000, 2100, 3400) becomes (2000, 2099, 3399).
    engine::ApplyVignetting(map, 12, 0, 2, image.data(), engine::DibStride(3));
    const uint16_t kExpected[18] = {2865, 3865, 4095, 3838, 4095, 4095, 4095, 4095, 4095,
                                    3303, 4003, 4095, 2000, 2099, 3399, 4095, 4095, 4095};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(image[k * engine::DibStride(3) + i], kExpected[k * 9 + i]) << k << "," << i;
}

TEST(EngineVignetting, UnboundedRingsStayFinite)
{
    // Amount 100 passes a quarter turn on many rings: gains stay finite and capped, and
    // pixels clamp instead of overflowing.
    for (double amount : {100.0, -100.0}) {
        engine::VignetMap map;
        ASSERT_TRUE(engine::BuildVignetMap(64, 48, amount, 0.0, &map));
        for (double g : map.gain) {
            EXPECT_TRUE(std::isfinite(g));
            EXPECT_GE(g, 0.0);
            EXPECT_LE(g, engine::kMaxVignetGain);
        }
        std::vector<uint16_t> image(engine::DibStride(64) * 48, 65535);
        // Both applies run on a full-scale 16-bit image and a zero 8-bit image with no expectation
        // on the pixels; they only have to complete.
        engine::ApplyVignetting(map, 16, 0, 48, image.data(), engine::DibStride(64));
        std::vector<uint8_t> image8(engine::DibStride(64) * 48, 0);
        engine::ApplyVignetting(map, 8, 0, 48, image8.data(), engine::DibStride(64));
    }
}

TEST(EngineVignetting, OnlyWholeFramesAndAtTheFrameSize)
{
    // A binned frame, wider and shorter than the image (16 × 6 to 8 × 12): the map covers the
    // working frame. A region of interest goes without.
    const int fw = 16, fh = 12;
    std::vector<uint8_t> raw(fw * fh);
    // Values run from 60 to 156 and change along each row, so any correction shows up in the
    // output.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(60 + i % 97);
    struct Case {
        int processors;
        bool roi;
        bool changes;
    };
    const Case kCases2[] = {{1, false, true}, {8, false, true}, {1, true, false}};
    for (const auto &c : kCases2) {
        std::vector<uint8_t> outs[2];
        for (int on = 0; on < 2; ++on) {
            // The region case makes a 16 × 12 context and passes the 12 × 8 crop with its
            // rectangle; the others make an 8 × 12 image from a 16 × 6 frame and pass the first
            // fw·6 values.
            Ctx ctx = c.roi ? Make8(fw, fh, fw, fh, c.processors)
                            : Make8(8, 12, fw, 6, c.processors);
            ImgEngine_put_VignetAmountMidPoint(ctx.get(), 60.0, 0.0);
            ImgEngine_put_VignetEnable(ctx.get(), on);
            const RECT roi{2, 2, 14, 10};
            std::vector<uint8_t> frame;
            if (c.roi) {
                for (int y = roi.top; y < roi.bottom; ++y)
                    for (int x = roi.left; x < roi.right; ++x)
                        frame.push_back(raw[y * fw + x]);
            } else {
                frame.assign(raw.begin(), raw.begin() + fw * 6);
            }
            // Both runs write into a zero-filled buffer of the same size, so bytes neither run
            // writes compare equal.
            outs[on].assign(engine::DibStride(fw) * fh, 0);
            ImgEngine_ProcessRaw(ctx.get(), frame.data(), outs[on].data(),
                                 c.roi ? &roi : nullptr);
        }
        // Each case runs with vignetting off and on; the outputs must differ for whole frames at
        // one and at eight processors, and must not differ with a region of interest.
        EXPECT_EQ(outs[0] != outs[1], c.changes) << c.processors << c.roi;
    }
}

// Every channel of a random frame against the formula evaluated with its constants in double
// precision: single-precision literals put a few values in 100,000 one unit off, so a frame of
// about 200,000 values at each depth catches them.
TEST(EngineVignetting, ConstantsInDoublePrecision)
{
    // Per output channel: the f-weights and offsets of r, g, b, then the constant's offset.
    const double kWeight[3] = {0.29901792, 0.58697404, 0.11399476};
    const double kOffset[3][4] = {{0.70096, -0.58701, -0.11395, -18.634},
                                  {-0.299, 0.41304, -0.11403, -18.639},
                                  {-0.29895, -0.58701, 0.88595, -18.635}};
    // 257 × 255 pixels give 65,535 pixels, about 196,600 channel values per depth.
    const int w = 257, h = 255;
    uint32_t seed = 99;
    for (int depth : {8, 12}) {
        engine::VignetMap map;
        ASSERT_TRUE(engine::BuildVignetMap(w, h, 47.0, 0.05, &map));
        const std::size_t stride = engine::DibStride(w);
        std::vector<uint16_t> image(stride * h);
        for (auto &v : image) {
            // A linear congruential generator; the seed carries over from the 8-bit run into the
            // 12-bit one, so the two depths get different data.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<uint16_t>((seed >> 8) & engine::SampleTop(depth));
        }
        const std::vector<uint16_t> before = image;
        // At depth 8 every value is below 256, so the uint8_t copy holds the same data for the
        // 8-bit path.
        std::vector<uint8_t> image8(image.begin(), image.end());
        if (depth == 8)
            engine::ApplyVignetting(map, 8, 0, h, image8.data(), stride);
        else
            engine::ApplyVignetting(map, depth, 0, h, image.data(), stride);
        const double top = engine::SampleTop(depth);
        int wrong = 0;
        for (int k = 0; k < h; ++k)
            for (int x = 0; x < w; ++x) {
                // A ring index past the gain table is taken at the last ring's gain.
                const int ring = std::min<int>(map.index[k * w + x],
                                               static_cast<int>(map.gain.size()) - 1);
                const double f = map.gain[ring];
                const uint16_t *in = &before[k * stride + 3 * x];
                for (int c = 0; c < 3; ++c) {
                    const double v = (kWeight[0] * f + kOffset[c][0]) * in[0] +
                                     (kWeight[1] * f + kOffset[c][1]) * in[1] +
                                     (kWeight[2] * f + kOffset[c][2]) * in[2] + 18.6304 * f +
                                     kOffset[c][3];
                    // The expected value is clamped to [0, top] and truncated towards zero; a
                    // difference of even one unit counts as wrong.
                    const int expected = static_cast<int>(v > 0 ? (v < top ? v : top) : 0);
                    const std::size_t at = k * stride + 3 * x + c;
                    const int got = depth == 8 ? image8[at] : image[at];
                    wrong += got != expected;
                }
            }
        EXPECT_EQ(wrong, 0) << depth << "-bit";
    }
}

}  // namespace vignetting_test
}  // namespace kestrio
