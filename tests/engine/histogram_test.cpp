// Histograms of the processed image: the four 256-bin histograms on every path, with and without
// the worker, and the full-depth histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/image.h"
#include "engine/tone.h"

namespace kestrio {
namespace histogram_test {

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// One deleter type overloads both handle types, so each smart pointer calls its matching destroy
// function.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
    void operator()(ImgEngineCtx16 *c) const { ImgEngine16_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;
using Ctx16 = std::unique_ptr<ImgEngineCtx16, CtxDeleter>;

// The processor count is set before the context is created, so one test can run the same frame on
// one processor or on several.
Ctx Make8(int w, int h, int processors)
{
    engine::SetOnlineProcessorsForTesting(processors);
    return Ctx(ImgEngine_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr, 1,
                                1, 1, 0, 0, 0, 0, 0));
}

// Sixteen-bit contexts here always use one processor and take the bit depth as a creation
// argument.
Ctx16 Make16(int w, int h, int depth)
{
    engine::SetOnlineProcessorsForTesting(1);
    return Ctx16(ImgEngine16_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr,
                                    static_cast<uint8_t>(depth), 1, 1, 1, 0, 0, 0, 0));
}

// Index 0 holds the luma histogram and 1 to 3 the per-channel ones, each as 256 fractions of the
// pixel count.
struct Histograms {
    float h[4][256];
};

Histograms Read(ImgEngineCtx *c)
{
    Histograms r;
    EXPECT_EQ(ImgEngine_get_Histogram(c, r.h[0], r.h[1], r.h[2], r.h[3]), 1);
    return r;
}

struct Calls {
    int count = 0;
    Histograms last;
    // The user pointer leads back to the Calls object. Each array is copied so the last frame's
    // bins can be checked after processing returns.
    static void Record(const float *l, const float *c0, const float *c1, const float *c2,
                       void *user)
    {
        auto *self = static_cast<Calls *>(user);
        ++self->count;
        const float *in[4] = {l, c0, c1, c2};
        for (int k = 0; k < 4; ++k)
            std::copy(in[k], in[k] + 256, self->last.h[k]);
    }
};

TEST(EngineHistogram, WorkedPixelsInTheFourHistograms)
{
    // Four pixels (channel 0, 1, 2) and their lumas trunc(0.299·q0 + 0.587·q1 + 0.114·q2).
    struct Pixel {
        uint8_t q[3];
        int luma;
    };
    // Each pixel is a quarter of the 2×2 image. Lumas traced: 0.299·100 = 29.9 → 29, 0.587·100 =
    // 58.7 → 58, 0.114·100 = 11.4 → 11, and 2.99 + 11.74 + 3.42 = 18.15 → 18.
    const Pixel kPixels[] = {{{100, 0, 0}, 29}, {{0, 100, 0}, 58}, {{0, 0, 100}, 11},
                             {{10, 20, 30}, 18}};
    Ctx c = Make8(2, 2, 1);
    // With no process flag set, the test expects bins computed straight from the kPixels input
    // values.
    ImgEngine_put_ProcessFlag(c.get(), 0);
    Calls calls;
    ImgEngine_put_HistogramCallback(c.get(), &Calls::Record, &calls, 2);
    // Two pixels take 6 bytes, padded to a stride of 8.
    const std::size_t stride = engine::DibStride(2);
    std::vector<uint8_t> image(stride * 2);
    for (int i = 0; i < 4; ++i)
        std::copy(kPixels[i].q, kPixels[i].q + 3, &image[(i / 2) * stride + 3 * (i % 2)]);
    ImgEngine_ProcessRgb(c.get(), image.data(), nullptr);
    float expected[4][256] = {};
    for (const auto &p : kPixels) {
        expected[0][p.luma] += 0.25f;
        for (int k = 0; k < 3; ++k)
            expected[k + 1][p.q[k]] += 0.25f;
    }
    const Histograms got = Read(c.get());
    ASSERT_EQ(calls.count, 1);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(got.h[k][i], expected[k][i]) << k << " bin " << i;
            EXPECT_EQ(calls.last.h[k][i], expected[k][i]) << k << " bin " << i;
        }
}

TEST(EngineHistogram, ModeBitZeroTakesOneFrame)
{
    struct Case {
        int mode, framesCounted;
    };
    // Over three frames, mode 0 never calls back and leaves the histogram at zero. Mode 1 counts
    // only one frame, and modes 2 and 3 count every frame.
    const Case kCases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}};
    for (const auto &cs : kCases) {
        Ctx c = Make8(4, 4, 1);
        Calls calls;
        ImgEngine_put_HistogramCallback(c.get(), &Calls::Record, &calls, cs.mode);
        std::vector<uint8_t> image(engine::DibStride(4) * 4, 0);
        for (int f = 0; f < 3; ++f)
            ImgEngine_ProcessRgb(c.get(), image.data(), nullptr);
        EXPECT_EQ(calls.count, cs.framesCounted) << cs.mode;
        // A black image: every pixel in bin 0, stored as the whole.
        const Histograms got = Read(c.get());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got.h[k][0], cs.framesCounted ? 1.0f : 0.0f) << cs.mode;
    }
}

// The four histograms of the delivered image, computed here from its bytes.
void ExpectHistogramsOf(const std::vector<uint8_t> &out, int w, int h, const Histograms &got)
{
    double expected[4][256] = {};
    const std::size_t stride = engine::DibStride(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *px = &out[y * stride + 3 * x];
            // The cast truncates, giving the same luma rule as the worked-pixel test.
            const int luma = static_cast<int>(px[0] * 0.299 + px[1] * 0.587 + px[2] * 0.114);
            expected[0][luma] += 1;
            for (int k = 0; k < 3; ++k)
                expected[k + 1][px[k]] += 1;
        }
    // Expected counts become fractions of w·h; ASSERT_FLOAT_EQ allows for float rounding.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ(got.h[k][i], static_cast<float>(expected[k][i] / (w * h)))
                << k << " bin " << i;
}

TEST(EngineHistogram, RawFramesWithAndWithoutTheWorkerAndWithRegions)
{
    // Width 21 gives 63 bytes per row padded to 64, so every output row has padding.
    const int w = 21, h = 15;
    std::mt19937 rng(7);
    std::vector<uint8_t> raw(w * h);
    for (auto &v : raw)
        v = static_cast<uint8_t>(rng());
    struct Case {
        int processors;
        bool roi;
        int contrast;
    };
    // Contrast makes the fused pass and the staged one both matter.
    const Case kCases[] = {{1, false, 0}, {8, false, 0}, {8, false, 40}, {1, true, 0},
                           {8, true, 40}};
    for (const auto &cs : kCases) {
        // Labels each case as processors·10 + roi, e.g. 81 for eight processors with a region.
        SCOPED_TRACE(cs.processors * 10 + cs.roi);
        Ctx c = Make8(w, h, cs.processors);
        ImgEngine_put_ContrastGamma(c.get(), cs.contrast, 100);
        // No callback is given, yet with mode 2 get_Histogram still returns the frame's bins.
        ImgEngine_put_HistogramCallback(c.get(), nullptr, nullptr, 2);
        // With a region, the frame holds only its 15×10 samples, packed row by row at width 15,
        // and the output is read at that size.
        const RECT roi{2, 2, 17, 12};  // 15 × 10
        const int ow = cs.roi ? 15 : w, oh = cs.roi ? 10 : h;
        std::vector<uint8_t> frame = raw, out(engine::DibStride(w) * h);
        std::vector<uint8_t> roiRaw;
        if (cs.roi) {
            for (int y = roi.top; y < roi.bottom; ++y)
                for (int x = roi.left; x < roi.right; ++x)
                    roiRaw.push_back(raw[y * w + x]);
            frame = roiRaw;
        }
        ImgEngine_ProcessRaw(c.get(), frame.data(), out.data(), cs.roi ? &roi : nullptr);
        const Histograms got = Read(c.get());
        // The expected histogram is computed from the delivered bytes, so any processing done
        // before output, such as contrast, is already in them.
        ExpectHistogramsOf(out, ow, oh, got);
        // Fractions of the pixels counted: a region's histogram sums to 1 too.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(std::accumulate(got.h[k], got.h[k] + 256, 0.0), 1.0, 1e-5);
    }
}

// The low byte of depthAndGrey is the depth, and bit 0x8000 set means one channel instead of
// three. So 12 + 0x8000 gives 4096 counts and 8 gives 3·256 = 768.
struct FullCalls {
    int count = 0;
    uint16_t depthAndGrey = 0;
    std::vector<uint32_t> counts;
    std::size_t bins = 0;
    static void Record(const uint32_t *counts, uint16_t depthAndGrey, void *user)
    {
        auto *self = static_cast<FullCalls *>(user);
        ++self->count;
        self->depthAndGrey = depthAndGrey;
        const std::size_t n = (std::size_t{1} << (depthAndGrey & 0xFF)) *
                              ((depthAndGrey & 0x8000) ? 1 : 3);
        // The counts are copied so they can be checked after the callback returns.
        self->counts.assign(counts, counts + n);
    }
};

TEST(EngineHistogram, TwelveBitGreyAndFullHistogram)
{
    // 12-bit grey: 4095 lands in bin 255, 40 in bin 2 (luma 40 or a hair under); the full
    // histogram has one channel and the grey flag.
    Ctx16 c = Make16(4, 2, 12);
    ImgEngine16_put_HistogramCallback(c.get(), nullptr, nullptr, 2);
    FullCalls full;
    ImgEngine16_put_FullHistogramCallback(c.get(), &FullCalls::Record, &full);
    std::vector<uint16_t> raw = {4095, 4095, 4095, 40, 40, 40, 40, 40};
    std::vector<uint8_t> out(engine::DibStride(4) * 2);
    // Mono input: all four 256-bin histograms are expected to carry the same values, so each is
    // checked alike.
    ImgEngine16_ProcessMono(c.get(), raw.data(), out.data(), nullptr);
    Histograms got;
    ASSERT_EQ(ImgEngine16_get_Histogram(c.get(), got.h[0], got.h[1], got.h[2], got.h[3]), 1);
    for (int k = 0; k < 4; ++k) {
        // Three of the eight pixels are 4095 and five are 40.
        EXPECT_EQ(got.h[k][255], 3.0f / 8) << k;
        EXPECT_EQ(got.h[k][2], 5.0f / 8) << k;
    }
    ASSERT_EQ(full.count, 1);
    EXPECT_EQ(full.depthAndGrey, 12 + 0x8000);
    ASSERT_EQ(full.counts.size(), 4096u);
    EXPECT_EQ(full.counts[4095], 3u);
    EXPECT_EQ(full.counts[40], 5u);
    EXPECT_EQ(std::accumulate(full.counts.begin(), full.counts.end(), 0u), 8u);
}

TEST(EngineHistogram, FullHistogramOfAColourImage)
{
    Ctx c = Make8(3, 1, 1);
    // With no process flag set the counts are expected to match kPixels directly.
    ImgEngine_put_ProcessFlag(c.get(), 0);
    FullCalls full;
    ImgEngine_put_FullHistogramCallback(c.get(), &FullCalls::Record, &full);
    std::vector<uint8_t> image(engine::DibStride(3), 0);
    const uint8_t kPixels[3][3] = {{1, 2, 3}, {1, 5, 6}, {7, 5, 9}};
    for (int x = 0; x < 3; ++x)
        std::copy(kPixels[x], kPixels[x] + 3, &image[3 * x]);
    for (int frame = 1; frame <= 2; ++frame) {
        // Each frame gets a fresh copy because RGB frames are processed in place.
        std::vector<uint8_t> f = image;
        ImgEngine_ProcessRgb(c.get(), f.data(), nullptr);
        ASSERT_EQ(full.count, frame);  // every frame, without a histogram mode
        EXPECT_EQ(full.depthAndGrey, 8);
        ASSERT_EQ(full.counts.size(), 768u);
        // Colour counts are laid out channel by channel: value v of channel k sits at 256·k + v.
        // For example, channel 1's value 5 appears twice, at index 261.
        std::vector<uint32_t> expected(768, 0);
        for (const auto &p : kPixels)
            for (int k = 0; k < 3; ++k)
                ++expected[256 * k + p[k]];
        EXPECT_EQ(full.counts, expected);
    }
}

// Mono and RGB frames: the full histogram describes the image before the level range and the
// output table, which still reach the delivered image.
TEST(EngineHistogram, FullHistogramBeforeLevelsAndOutputTable)
{
    const int w = 5, h = 3;
    const uint8_t low[4] = {50, 50, 50, 50}, high[4] = {200, 200, 200, 200};
    // A sample is stretched from 50…200 to 0…255, clamped, then looked up in the output curve. For
    // example, 125 gives 75·255/150 = 127, and 30 clamps to index 0.
    auto leveled = [](int v) {
        return engine::kOutputCurve8[std::min(std::max(v - 50, 0) * 255 / 150, 255)];
    };
    for (bool mono : {true, false}) {
        SCOPED_TRACE(mono ? "mono" : "rgb");
        Ctx c = Make8(w, h, 1);
        // Sets the output-table flag so the table set on the next line takes part.
        ImgEngine_put_ProcessFlag(c.get(), ProcessFlagOutputLut);
        ImgEngine_put_OutputLut(c.get(), engine::kOutputCurve8);
        ImgEngine_put_LevelRange(c.get(), low, high);
        FullCalls full;
        ImgEngine_put_FullHistogramCallback(c.get(), &FullCalls::Record, &full);
        std::vector<uint32_t> expected(mono ? 256 : 768, 0);
        std::vector<uint8_t> out(engine::DibStride(w) * h, 0), in;
        if (mono) {
            // 17·i for i below 15 gives distinct values from 0 to 238, one count each.
            for (int i = 0; i < w * h; ++i) {
                in.push_back(static_cast<uint8_t>(17 * i));
                ++expected[17 * i];
            }
            ImgEngine_ProcessMono(c.get(), in.data(), out.data(), nullptr);
        } else {
            in.assign(out.size(), 0);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < 3 * w; ++i) {
                    // Values follow (23·n + 7) mod 256, and the channel is i % 3, matching the
                    // 256·k + v layout.
                    const int v = (23 * (y * 3 * w + i) + 7) % 256;
                    in[y * engine::DibStride(w) + i] = static_cast<uint8_t>(v);
                    ++expected[256 * (i % 3) + v];
                }
            // RGB is processed in place, so out starts as a copy of the input and in stays as the
            // reference.
            out = in;
            ImgEngine_ProcessRgb(c.get(), out.data(), nullptr);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < 3 * w; ++i)
                    EXPECT_EQ(out[y * engine::DibStride(w) + i],
                              leveled(in[y * engine::DibStride(w) + i]))
                        << y << "," << i;
        }
        ASSERT_EQ(full.count, 1);
        // The counts match the input values, not the levelled and mapped output, so the full
        // histogram is taken before both.
        EXPECT_EQ(full.counts, expected);
    }
}

}  // namespace histogram_test
}  // namespace kestrio
