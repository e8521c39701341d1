// The frame pipeline: stage wiring against worked values, bit-exactness with and without the
// worker split, regions of interest, 16-to-8-bit and 48-bit delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/bayer.h"
#include "engine/engine.h"
#include "engine/tone.h"

namespace kestrio {
namespace process_test {

// Passed unchanged to every context these tests create; no test in this file checks gain or
// exposure.
const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// Bytes per row of a 24-bit image, rounded up to a multiple of 4. For example, w = 5 gives (120 +
// 31) / 32 = 4, times 4 = 16: 15 bytes of pixels and 1 of padding. Stride48 does the same at 48
// bits: w = 5 gives (240 + 31) / 32 = 8, times 4 = 32 bytes.
int Stride(int w) { return ((24 * w + 31) / 32) * 4; }
int Stride48(int w) { return ((48 * w + 31) / 32) * 4; }

// One deleter with an overload per context kind, so Ctx and Ctx16 each release through their own
// destroy call when they go out of scope.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
    void operator()(ImgEngineCtx16 *c) const { ImgEngine16_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;
using Ctx16 = std::unique_ptr<ImgEngineCtx16, CtxDeleter>;

// The processor count is set before ImgEngine_Create, so it is in place when the context is built;
// SplitIsBitExact asserts that 8 processors give a worker. The order is handed to put_BayerPattern
// right after creation, before any frame runs.
Ctx Make8(int w, int h, int processors, int order, bool colour = true)
{
    engine::SetOnlineProcessorsForTesting(processors);
    Ctx c(ImgEngine_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr, 1,
                           colour, 1, 0, 0, 0, 0, 0));
    ImgEngine_put_BayerPattern(c.get(), order);
    return c;
}

// The depth is narrowed to uint8_t for the create call. rgb48 = true gives 48-bit delivery, which
// Rgb48Delivery reads with Stride48 rows instead of Stride rows.
Ctx16 Make16(int w, int h, int depth, int processors, int order, bool rgb48 = false)
{
    engine::SetOnlineProcessorsForTesting(processors);
    Ctx16 c(ImgEngine16_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr,
                               static_cast<uint8_t>(depth), 1, 1, 1, 0, 0, 0, rgb48));
    ImgEngine16_put_BayerPattern(c.get(), order);
    return c;
}

TEST(EngineProcess, ConstantFrameThroughOutputTable)
{
    const int w = 9, h = 7;
    Ctx c = Make8(w, h, 2, 1);
    ImgEngine_put_OutputLut(c.get(), engine::kOutputCurve8);
    // The output starts at 0xAA, so any pixel byte the pipeline leaves unwritten fails the check.
    // Only the 3 * w pixel bytes of each row are compared.
    std::vector<uint8_t> raw(w * h, 100), out(Stride(w) * h, 0xAA);
    ImgEngine_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            ASSERT_EQ(out[y * Stride(w) + x], 164) << x << "," << y;  // curve entry 100
}

TEST(EngineProcess, WhiteBalanceOnRawFrame)
{
    // 5000 K: gains (256, 308, 417); red stays, green ·308/256, blue ·417/256.
    for (int order = 0; order < 4; ++order) {
        const int w = 8, h = 6;
        // Every Bayer order must give the same per-channel result on a constant frame. The gains
        // therefore follow the pattern's colour sites whatever the order is.
        Ctx c = Make8(w, h, 2, order);
        ImgEngine_put_TempTint(c.get(), 5000, 1000);
        std::vector<uint8_t> raw(w * h, 100), out(Stride(w) * h, 0);
        ImgEngine_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &out[y * Stride(w) + 3 * x];
                ASSERT_EQ(p[0], 100);
                // The quotients truncate: 30800 / 256 = 120 (from 120.3) and 41700 / 256 = 162
                // (from 162.9).
                ASSERT_EQ(p[1], 30800 / 256);
                ASSERT_EQ(p[2], 41700 / 256);
            }
    }
}

TEST(EngineProcess, HighDepthToBytes)
{
    struct Case {
        int depth;
        uint16_t sample;
        uint8_t byte;
    };
    // 12 bits: 4095 → 255 and 16 → 1; samples above the depth are masked first.
    const Case kCases[] = {{12, 4095, 255}, {12, 16, 1}, {12, 0xFFFF, 255}, {14, 16383, 255},
                           {14, 64, 1}, {16, 0xFFFF, 255}, {10, 0xFC00 | 512, 128}};
    // The 10-bit case masks 0xFC00 | 512 down to 512, then shifts right by 10 - 8 = 2, giving 128.
    // The 14-bit cases shift by 6: 16383 → 255 and 64 → 1.
    for (const auto &k : kCases) {
        const int w = 5, h = 4;
        Ctx16 c = Make16(w, h, k.depth, 2, 2);
        std::vector<uint16_t> raw(w * h, k.sample);
        std::vector<uint8_t> out(Stride(w) * h, 0xAA);
        ImgEngine16_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
        // Bytes from 3 * w up to the stride are padding and must be 0, even though the buffer
        // started at 0xAA. With w = 5 that is byte 15 of each 16-byte row.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < Stride(w); ++x)
                ASSERT_EQ(out[y * Stride(w) + x], x < 3 * w ? k.byte : 0)
                    << k.depth << " " << k.sample << " at " << x << "," << y;
    }
}

// The 16-bit context works in a buffer of its own: after a frame of another size (a region
// of interest), the row padding of the delivered bytes is zero, not what the earlier frame left
// in that buffer, on the raw and the mono path.
TEST(EngineProcess, HighDepthPaddingIsZeroAfterASizeChange)
{
    const int W = 21, H = 9;
    const RECT roi{1, 2, 14, 7};  // 13 × 5: 39 bytes of pixels, one of padding per row
    const int w = 13, h = 5;
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "raw");
        // A fresh context for each path, one processor, order 1.
        Ctx16 c = Make16(W, H, 12, 1, 1);
        std::vector<uint16_t> whole(W * H, 4000), part(w * h, 4000);
        std::vector<uint8_t> out(Stride(W) * H, 0xAA);
        auto run = [&](uint16_t *raw, const RECT *r) {
            if (mono)
                ImgEngine16_ProcessMono(c.get(), raw, out.data(), r);
            else
                ImgEngine16_ProcessRaw(c.get(), raw, out.data(), r);
        };
        // The whole frame runs first at Stride(21) = 64 bytes per row. The region then runs at
        // Stride(13) = 40, so its padding bytes fall where the earlier frame wrote pixels.
        run(whole.data(), nullptr);
        // Refilled with 0xAA, so a zero in the padding can only have been written by the region's
        // call.
        std::fill(out.begin(), out.end(), 0xAA);
        run(part.data(), &roi);
        for (int y = 0; y < h; ++y)
            for (int x = 3 * w; x < Stride(w); ++x)
                EXPECT_EQ(out[y * Stride(w) + x], 0) << x << "," << y;
    }
}

// A 16-bit frame's rows reach the delivered bytes as soon as their stages are done, except
// when the exposure rectangle is drawn over the working frame afterwards: the overlay reaches
// the bytes (it blinks: drawn on three frames of four, the first frame not).
TEST(EngineProcess, HighDepthOverlayReachesTheBytes)
{
    const int w = 64, h = 48;
    // Both processor counts must show the same overlay behaviour.
    for (int processors : {1, 2}) {
        SCOPED_TRACE(processors);
        Ctx16 plain = Make16(w, h, 12, processors, 1);
        // The two contexts differ only in put_ShowAERect, so any byte difference comes from the
        // overlay.
        Ctx16 shown = Make16(w, h, 12, processors, 1);
        ImgEngine16_put_ShowAERect(shown.get(), 1);
        std::vector<uint8_t> outs[2][2];
        for (int frame = 0; frame < 2; ++frame)
            for (int k = 0; k < 2; ++k) {
                // A fresh buffer for every call, so both contexts get identical input whatever a
                // call does to the buffer it is given.
                std::vector<uint16_t> raw(w * h);
                for (int i = 0; i < w * h; ++i)
                    raw[i] = static_cast<uint16_t>(1000 + (i * 7) % 2000);
                outs[frame][k].assign(Stride(w) * h, 0);
                ImgEngine16_ProcessRaw(k ? shown.get() : plain.get(), raw.data(),
                                       outs[frame][k].data(), nullptr);
            }
        EXPECT_EQ(outs[0][0], outs[0][1]);  // first frame: not drawn
        EXPECT_NE(outs[1][0], outs[1][1]);  // second frame: drawn
    }
}

TEST(EngineProcess, Rgb48Delivery)
{
    const int w = 5, h = 4;  // 30 bytes of pixels in a 32-byte row
    Ctx16 c = Make16(w, h, 12, 2, 1, true);
    std::vector<uint16_t> raw(w * h, 1000);
    std::vector<uint8_t> out(Stride48(w) * h, 0xAA);
    ImgEngine16_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = &out[y * Stride48(w)];
        for (int k = 0; k < 3 * w; ++k)
            EXPECT_EQ(row[2 * k] | row[2 * k + 1] << 8, 1000);
        // With w = 5, the 30 pixel bytes leave bytes 30 and 31 as padding, which must be zero.
        EXPECT_EQ(row[30], 0);
        EXPECT_EQ(row[31], 0);
    }
    ImgEngine16_put_Negative(c.get(), 1);
    // The same samples again, so only the negative setting differs between the two frames.
    raw.assign(w * h, 1000);
    ImgEngine16_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
    // At 12 bits the negative is taken against 4095: 4095 - 1000 = 3095.
    EXPECT_EQ(out[0] | out[1] << 8, 4095 - 1000);
}

TEST(EngineProcess, FlipAndNegative)
{
    const int w = 7, h = 5;
    std::vector<uint8_t> raw(w * h);
    for (int k = 0; k < w * h; ++k)
        raw[k] = static_cast<uint8_t>(k * 7);
    Ctx plain = Make8(w, h, 2, 3);
    Ctx flipped = Make8(w, h, 2, 3);
    // Flip 3 mirrors both axes here, as the check below shows: row y pairs with row h - 1 - y, and
    // column x with column w - 1 - x.
    ImgEngine_put_Flip(flipped.get(), 3);
    ImgEngine_put_Negative(flipped.get(), 1);
    std::vector<uint8_t> a(Stride(w) * h, 0), b(Stride(w) * h, 0);
    // Separate copies, so each context processes the same input.
    auto r1 = raw, r2 = raw;
    ImgEngine_ProcessRaw(plain.get(), r1.data(), a.data(), nullptr);
    ImgEngine_ProcessRaw(flipped.get(), r2.data(), b.data(), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(b[y * Stride(w) + 3 * x + ch],
                          255 - a[(h - 1 - y) * Stride(w) + 3 * (w - 1 - x) + ch]);
    for (int y = 0; y < h; ++y)  // padding is not inverted
        EXPECT_EQ(b[y * Stride(w) + 3 * w], 0);
}

// The full chain on one context kind, with every stage switched on.
template <class CtxT, class S>
std::vector<uint8_t> RunChain(CtxT &c, const std::vector<S> &frame, int outBytes, bool split)
{
    // sizeof(S) picks the API at compile time: 1 byte goes through ImgEngine_*, and anything wider
    // goes through ImgEngine16_*. The settings are the same on both paths.
    auto *ctx = c.get();
    const int hsb[3] = {20, 150, 5};
    const uint8_t low[4] = {10, 5, 0, 0}, high[4] = {240, 250, 255, 255};
    std::vector<uint8_t> out(outBytes, 0);
    // The frame is copied, so the caller can feed the same samples to several contexts.
    auto raw = frame;
    if constexpr (sizeof(S) == 1) {
        ImgEngine_put_TempTint(ctx, 4000, 1100);
        ImgEngine_put_HueSaturationBrightness(ctx, hsb);
        ImgEngine_put_ContrastGamma(ctx, 10, 120);
        ImgEngine_put_LevelRange(ctx, low, high);
        ImgEngine_put_OutputLut(ctx, engine::kOutputCurve8);
        // Only the non-split run sets process flag 0x3F. SplitIsBitExact expects the same bytes
        // with it as from the split and single-processor runs.
        if (!split)
            ImgEngine_put_ProcessFlag(ctx, 0x3F);
        ImgEngine_ProcessRaw(ctx, raw.data(), out.data(), nullptr);
    } else {
        ImgEngine16_put_TempTint(ctx, 4000, 1100);
        ImgEngine16_put_HueSaturationBrightness(ctx, hsb);
        ImgEngine16_put_ContrastGamma(ctx, 10, 120);
        ImgEngine16_put_LevelRange(ctx, low, high);
        // The 16-bit context gets the 12-bit curve. The 8-bit path uses kOutputCurve8.
        ImgEngine16_put_OutputLut(ctx, engine::OutputCurve12());
        if (!split)
            ImgEngine16_put_ProcessFlag(ctx, 0x3F);
        ImgEngine16_ProcessRaw(ctx, raw.data(), out.data(), nullptr);
    }
    return out;
}

TEST(EngineProcess, SplitIsBitExact)
{
    // The sizes include odd widths and heights and frames as small as 4 × 4, so any row division
    // between threads meets uneven and tiny cases.
    const int kSizes[][2] = {{17, 13}, {6, 5}, {31, 9}, {8, 8}, {5, 7}, {4, 4}};
    // A fixed seed keeps the frames the same on every run.
    std::mt19937 rng(7);
    for (int order = 0; order < 4; ++order)
        for (const auto &s : kSizes) {
            const int w = s[0], h = s[1];
            std::vector<uint8_t> f8(w * h);
            std::vector<uint16_t> f16(w * h);
            for (auto &v : f8)
                v = static_cast<uint8_t>(rng());
            for (auto &v : f16)
                v = static_cast<uint16_t>(rng() & 0xFFF);
            // The three contexts are 8 processors with the split, 1 processor, and 8 processors
            // with process flag 0x3F set by RunChain. All three must give identical bytes.
            Ctx split = Make8(w, h, 8, order), alone = Make8(w, h, 1, order),
                idle = Make8(w, h, 8, order);
            // Without a worker, the split comparison would compare the single-threaded path with
            // itself.
            ASSERT_TRUE(split->hasWorker());
            const auto a = RunChain(split, f8, Stride(w) * h, true);
            EXPECT_EQ(a, RunChain(alone, f8, Stride(w) * h, true)) << order << " " << w << "x" << h;
            EXPECT_EQ(a, RunChain(idle, f8, Stride(w) * h, false)) << order << " " << w << "x" << h;

            // The 16-bit contexts are compared only with and without the split.
            Ctx16 split16 = Make16(w, h, 12, 8, order), alone16 = Make16(w, h, 12, 1, order);
            EXPECT_EQ(RunChain(split16, f16, Stride(w) * h, true),
                      RunChain(alone16, f16, Stride(w) * h, true))
                << order << " " << w << "x" << h;
        }
}

TEST(EngineProcess, RegionOfInterestUsesTheOrderSeenFromItsOrigin)
{
    // The interior of a region processed alone equals the same pixels of the whole frame,
    // white balance included, at even and odd origins.
    const int W = 20, H = 16;
    std::mt19937 rng(11);
    std::vector<uint8_t> frame(W * H);
    for (auto &v : frame)
        v = static_cast<uint8_t>(rng());
    for (int order = 0; order < 4; ++order) {
        // The whole frame is processed once per order and serves as the reference for every
        // origin.
        Ctx whole = Make8(W, H, 2, order);
        ImgEngine_put_TempTint(whole.get(), 4500, 900);
        auto raw = frame;
        std::vector<uint8_t> all(Stride(W) * H);
        ImgEngine_ProcessRaw(whole.get(), raw.data(), all.data(), nullptr);
        for (int x0 : {0, 1, 2, 3})
            for (int y0 : {0, 1, 4, 5}) {
                // The origins mix even and odd x and y, so the region starts on each of the four
                // Bayer phases.
                const RECT roi = {x0, y0, x0 + 11, y0 + 9};
                const int w = 11, h = 9;
                std::vector<uint8_t> crop(w * h), part(Stride(w) * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        crop[y * w + x] = frame[(y0 + y) * W + x0 + x];
                // The context keeps the whole frame's size and order; the cropped samples and the
                // RECT are passed per call.
                Ctx c = Make8(W, H, 2, order);
                ImgEngine_put_TempTint(c.get(), 4500, 900);
                ImgEngine_ProcessRaw(c.get(), crop.data(), part.data(), &roi);
                // Only the interior, two pixels in from each edge, is compared, since nearer the
                // edge the region lacks the outside neighbours the whole frame used.
                for (int y = 2; y < h - 2; ++y)
                    for (int x = 2; x < w - 2; ++x)
                        for (int ch = 0; ch < 3; ++ch)
                            ASSERT_EQ(part[(h - 1 - y) * Stride(w) + 3 * x + ch],
                                      all[(H - 1 - y0 - y) * Stride(W) + 3 * (x0 + x) + ch])
                                << order << " origin " << x0 << "," << y0;
            }
    }
}

// A region under 4 pixels on a side is demosaiced like any other (by the border rule), on
// either context kind and with or without the worker: its image does not depend on what the
// working frame held before (a whole frame of zeros or of full-scale samples, over an output
// buffer of 0x00 or 0xFF).
TEST(EngineProcess, RegionsUnderFourOnASideAreDemosaiced)
{
    const int W = 12, H = 10;
    // The regions are 1×1, 1×7, 8×1, 2×2, 3×3, 11×3 and 2×10: each has a side under 4, at various
    // origins.
    const RECT kRegions[] = {{0, 0, 1, 1}, {3, 2, 4, 9}, {1, 5, 9, 6}, {2, 3, 4, 5},
                             {5, 1, 8, 4}, {0, 7, 11, 10}, {7, 0, 9, 10}};
    for (int processors : {1, 2})
        for (int depth : {8, 12})
            for (const RECT &r : kRegions) {
                const int w = r.right - r.left, h = r.bottom - r.top;
                // The reference demosaic must use order 1 as seen from the region's origin. The
                // contexts themselves are always given order 1 for the whole frame.
                const int order = engine::RemapBayerPattern(1, r.left, r.top);
                SCOPED_TRACE(::testing::Message() << "depth " << depth << ", " << w << "x" << h
                                                  << " at " << r.left << "," << r.top
                                                  << ", processors " << processors);
                std::vector<uint16_t> region(w * h);
                // Varied samples, masked to the depth: 255 at 8 bits, 4095 at 12 bits.
                for (int k = 0; k < w * h; ++k)
                    region[k] = static_cast<uint16_t>((k * 977 + 31) & ((1u << depth) - 1));
                // The image the region must give: its demosaic, shifted to bytes.
                std::vector<uint8_t> want(Stride(w) * h, 0);
                if (depth == 8) {
                    const std::vector<uint8_t> raw(region.begin(), region.end());
                    engine::Demosaic8(order, w, h, raw.data(), want.data(), 8);
                } else {
                    std::vector<uint16_t> rgb48(Stride(w) * h, 0);
                    engine::Demosaic16(order, w, h, region.data(), rgb48.data(), depth);
                    // The 16-bit reference is reduced to bytes by shifting right by depth - 8,
                    // which is 4 at 12 bits.
                    for (std::size_t k = 0; k < want.size(); ++k)
                        want[k] = static_cast<uint8_t>(rgb48[k] >> (depth - 8));
                }
                // The earlier frame is all zeros or all full scale. For the 8-bit copy and the
                // output fill, 0xFFFF narrows to 0xFF.
                for (uint16_t before : {0, 0xFFFF}) {
                    std::vector<uint8_t> out(Stride(W) * H, static_cast<uint8_t>(before));
                    std::vector<uint16_t> whole(W * H, before);
                    std::vector<uint16_t> part = region;
                    if (depth == 8) {
                        Ctx c = Make8(W, H, processors, 1);
                        std::vector<uint8_t> whole8(whole.begin(), whole.end());
                        ImgEngine_ProcessRaw(c.get(), whole8.data(), out.data(), nullptr);
                        // Refilled, so only the region's call can put the expected bytes in place.
                        std::fill(out.begin(), out.end(), static_cast<uint8_t>(before));
                        std::vector<uint8_t> part8(part.begin(), part.end());
                        ImgEngine_ProcessRaw(c.get(), part8.data(), out.data(), &r);
                    } else {
                        Ctx16 c = Make16(W, H, depth, processors, 1);
                        ImgEngine16_ProcessRaw(c.get(), whole.data(), out.data(), nullptr);
                        std::fill(out.begin(), out.end(), static_cast<uint8_t>(before));
                        ImgEngine16_ProcessRaw(c.get(), part.data(), out.data(), &r);
                    }
                    // Only the region's pixel bytes are compared, laid out at its own stride
                    // Stride(w) from the start of the buffer.
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < 3 * w; ++x)
                            ASSERT_EQ(out[y * Stride(w) + x], want[y * Stride(w) + x])
                                << "byte " << x << " of row " << y << " after " << before;
                }
            }
}

TEST(EngineProcess, StillAndMono)
{
    const int w = 10, h = 8;
    std::vector<uint8_t> frame(w * h);
    for (int k = 0; k < w * h; ++k)
        frame[k] = static_cast<uint8_t>(3 * k);
    Ctx c = Make8(w, h, 2, 2);
    ImgEngine_put_TempTint(c.get(), 3000, 1000);
    auto r1 = frame, r2 = frame;
    std::vector<uint8_t> video(Stride(w) * h), still(Stride(w) * h);
    ImgEngine_ProcessRaw(c.get(), r1.data(), video.data(), nullptr);
    // A still with the processing and image sizes both w × h must return 1 and match the frame
    // path byte for byte.
    EXPECT_EQ(ImgEngine_ProcessStill(c.get(), r2.data(), still.data(), w, h, w, h, 4), 1);
    EXPECT_EQ(video, still);

    // colour = false gives the mono context, order 0.
    Ctx mono = Make8(w, h, 2, 0, false);
    ImgEngine_put_OutputLut(mono.get(), engine::kOutputCurve8);
    std::vector<uint8_t> grey(w * h, 100), out(Stride(w) * h, 0);
    // Mono input goes through the same curve: 100 gives 164 on all three channels, as in the
    // colour case.
    EXPECT_EQ(ImgEngine_ProcessMono(mono.get(), grey.data(), out.data(), nullptr), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            ASSERT_EQ(out[y * Stride(w) + x], 164);

    Ctx16 mono16 = Make16(w, h, 14, 2, 0);
    std::vector<uint16_t> grey16(w * h, 0xFFFF);
    std::vector<uint8_t> out16(Stride(w) * h, 0);
    // Full-scale 16-bit samples on a 14-bit mono context must come out as 255 on every channel.
    ImgEngine16_ProcessMono(mono16.get(), grey16.data(), out16.data(), nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            ASSERT_EQ(out16[y * Stride(w) + x], 255);
}

TEST(EngineProcess, SettersDuringFramesDoNotTear)
{
    // A host thread changes settings while frames run on the process thread and the worker:
    // every frame must use one table set (ThreadSanitizer watches the rest).
    const int w = 64, h = 48;
    // Eight processors, so frames run on the process thread and the worker together.
    Ctx c = Make8(w, h, 8, 1);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // Every setter argument changes with i, so consecutive table sets differ and a mixed frame
        // would show.
        for (int i = 0; !stop.load(); ++i) {
            ImgEngine_put_ContrastGamma(c.get(), i % 50, 100 + i % 40);
            const int hsb[3] = {i % 90, 100 + i % 50, 0};
            ImgEngine_put_HueSaturationBrightness(c.get(), hsb);
            ImgEngine_put_TempTint(c.get(), 3000 + i % 5000, 1000);
            const uint8_t low[4] = {static_cast<uint8_t>(i % 20), 0, 0, 0},
                          high[4] = {250, 255, 255, 255};
            ImgEngine_put_LevelRange(c.get(), low, high);
            // i & 3 cycles flip through 0 to 3. A constant frame looks the same under any flip.
            ImgEngine_put_Flip(c.get(), i & 3);
        }
    });
    std::vector<uint8_t> raw(w * h), out(Stride(w) * h);
    for (int frame = 0; frame < 200; ++frame) {
        // Each frame is constant, so any one set of tables gives every pixel the same colour.
        std::fill(raw.begin(), raw.end(), static_cast<uint8_t>(frame));
        ImgEngine_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
        // A constant frame gives one colour everywhere when the whole frame saw one table set.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(out[y * Stride(w) + 3 * x + ch], out[ch]) << "frame " << frame;
    }
    // The thread must be joined before it is destroyed, since a joinable std::thread terminates
    // the program. Destruction runs in reverse order, so host goes before c.
    stop.store(true);
    host.join();
}

}  // namespace process_test
}  // namespace kestrio

namespace kestrio {
namespace process_test {

TEST(EngineProcess, RgbImageInPlace)
{
    const int w = 6, h = 4;
    engine::SetOnlineProcessorsForTesting(2);
    // First create argument 1, used below with ProcessRgb on 24-bit rows.
    Ctx c(ImgEngine_Create(1, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr, 1, 1,
                           1, 0, 0, 0, 0, 0));
    ImgEngine_put_TempTint(c.get(), 5000, 1000);
    std::vector<uint8_t> rgb(Stride(w) * h, 100);
    // Works in place, returning 1. The 5000 K gains give 100, 120 and 162, as in
    // WhiteBalanceOnRawFrame.
    EXPECT_EQ(ImgEngine_ProcessRgb(c.get(), rgb.data(), nullptr), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(rgb[y * Stride(w) + 3 * x], 100);
            EXPECT_EQ(rgb[y * Stride(w) + 3 * x + 1], 30800 / 256);
            EXPECT_EQ(rgb[y * Stride(w) + 3 * x + 2], 41700 / 256);
        }
        EXPECT_EQ(rgb[y * Stride(w) + 3 * w], 100);  // padding untouched
    }
}

TEST(EngineProcess, DefectCorrectionByRawKind)
{
    const int w = 8, h = 8;
    const TDeadpos entry = {4, 4, 1};
    struct Case {
        int rawKind;
        bool twoBytes;
        // -1 marks a raw kind whose pixel must keep its 250.
        int want;  // the value at the listed pixel afterwards; -1: unchanged
    };
    const Case kCases[] = {
        {0, false, (8 + 8 + 8 + 8) / 4}, {2, false, 8}, {1, true, 8}, {3, false, -1}};
    for (const auto &k : kCases) {
        engine::SetOnlineProcessorsForTesting(2);
        Ctx c(ImgEngine_Create(k.rawKind, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0,
                               nullptr, 1, 1, 1, 0, 0, 0, 0, 0));
        std::vector<uint8_t> raw(w * h * (k.twoBytes ? 2 : 1), 8);
        // With two-byte samples the byte offset doubles: (4 * 8 + 4) * 2 = 72.
        const std::size_t at = (4 * w + 4) * (k.twoBytes ? 2 : 1);
        raw[at] = 250;
        ImgEngine_FixDefectPixels(c.get(), 1, &entry, w, h, raw.data(), nullptr);
        EXPECT_EQ(raw[at], k.want < 0 ? 250 : k.want) << "raw kind " << k.rawKind;
    }
    // The high-bit-depth context masks its samples as it repairs.
    engine::SetOnlineProcessorsForTesting(2);
    Ctx16 c16(ImgEngine16_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr,
                                 12, 1, 1, 1, 0, 0, 0, 0));
    // Every sample carries bits above 12. The repaired value equals the masked neighbours, 100,
    // only if masking happens.
    std::vector<uint16_t> raw16(w * h, 0xF000 | 100);
    ImgEngine16_FixDefectPixels(c16.get(), 1, &entry, w, h, raw16.data(), nullptr);
    EXPECT_EQ(raw16[4 * w + 4], 100);
}

}  // namespace process_test
}  // namespace kestrio

namespace kestrio {
namespace process_test {

TEST(EngineProcess, ResampledOutput)
{
    // A frame of 8 × 8 delivered 4 wide: a constant frame stays constant at the image size.
    engine::SetOnlineProcessorsForTesting(2);
    // The image is 4 × 8 and processing is 8 × 8. Stride(4) = 12, so the rows have no padding.
    Ctx c(ImgEngine_Create(0, 0, 4, 8, 8, 8, nullptr, kGainRange, kExpoRange, 0, nullptr, 1, 1,
                           1, 0, 0, 0, 0, 0));
    ImgEngine_put_OutputLut(c.get(), engine::kOutputCurve8);
    std::vector<uint8_t> raw(64, 100), out(Stride(4) * 8, 0);
    ImgEngine_ProcessRaw(c.get(), raw.data(), out.data(), nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(out[y * Stride(4) + x], 164) << x << "," << y;

    Ctx16 c16(ImgEngine16_Create(0, 0, 4, 8, 8, 8, nullptr, kGainRange, kExpoRange, 0, nullptr,
                                 12, 1, 1, 1, 0, 0, 0, 0));
    // At 12 bits the bytes are the samples shifted right by 4.
    std::vector<uint16_t> raw16(64, 16 * 100);  // 1600 >> 4 = 100
    std::fill(out.begin(), out.end(), 0);
    ImgEngine16_ProcessRaw(c16.get(), raw16.data(), out.data(), nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(out[y * Stride(4) + x], 100) << x << "," << y;

    // A still read at 8 × 8 and delivered 4 × 8, negative applied at the delivered size.
    ImgEngine_put_Negative(c.get(), 1);
    std::vector<uint8_t> still(Stride(4) * 8, 0);
    raw.assign(64, 100);
    // The still arguments give the image size 4 × 8, the processing size 8 × 8, and 4.
    EXPECT_EQ(ImgEngine_ProcessStill(c.get(), raw.data(), still.data(), 4, 8, 8, 8, 4), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(still[y * Stride(4) + x], 255 - 164) << x << "," << y;
}

}  // namespace process_test
}  // namespace kestrio

namespace kestrio {
namespace process_test {

TEST(EngineProcess, RgbImageResampledInPlaceToTheImageSize)
{
    // Processing size 4 x 2, image size 2 x 4: pixel pairs averaged, rows doubled.
    const int w = 4, h = 2, W = 2, H = 4;
    engine::SetOnlineProcessorsForTesting(2);
    // The image size (2 × 4) comes before the processing size (4 × 2) in the create arguments.
    Ctx c(ImgEngine_Create(1, 0, W, H, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr, 1, 1, 1, 0, 0, 0,
                           0, 0));
    // The later calls dereference the context, so a failed create stops the test here.
    ASSERT_TRUE(c);
    // The buffer is resampled in place, so it is sized for the larger layout: Stride(4) * 2 = 24
    // against Stride(2) * 4 = 32.
    std::vector<uint8_t> rgb(std::max(Stride(w) * h, Stride(W) * H), 0);
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < 3 * w; ++b)
            rgb[y * Stride(w) + b] = static_cast<uint8_t>(20 + 40 * y + 2 * b);
    const std::vector<uint8_t> in = rgb;
    EXPECT_EQ(ImgEngine_ProcessRgb(c.get(), rgb.data(), nullptr), 1);
    // Integer mean of input pixels 2j and 2j + 1 in row y. For example, row 0, pixel 0, channel 0:
    // (20 + 26) / 2 = 23.
    auto narrow = [&](int y, int j, int ch) {
        return (in[y * Stride(w) + 6 * j + ch] + in[y * Stride(w) + 6 * j + 3 + ch]) / 2;
    };
    // Output row i blends two narrowed input rows. Row 3 has no row 2 to blend with, so it repeats
    // row 1. Row 1, pixel 0, channel 0: (23 + 63) >> 1 = 43.
    const int sourceRows[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}};
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(rgb[i * Stride(W) + 3 * j + ch],
                          (narrow(sourceRows[i][0], j, ch) + narrow(sourceRows[i][1], j, ch)) >> 1)
                    << "row " << i << " pixel " << j << " channel " << ch;
}

}  // namespace process_test
}  // namespace kestrio
