// Demosaic, order remap and defect repair. The layout each order stands for is read here from
// its FourCC name, not from the engine's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/bayer.h"
#include "engine/simd.h"

namespace kestrio {
namespace engine {
namespace bayer_test {

const char *const kOrderNames[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};

int ColourOf(int order, int x, int y)
{
    const char letter = kOrderNames[order][(y & 1) * 2 + (x & 1)];
    return letter == 'R' ? 0 : letter == 'G' ? 1 : 2;
}

int Stride(int w) { return ((24 * w + 31) / 32) * 4; }

template <class T>
std::vector<T> RunDemosaic(int order, int w, int h, const std::vector<T> &raw, int depth, T fill)
{
    std::vector<T> out(Stride(w) * h, fill);
    if constexpr (sizeof(T) == 1)
        Demosaic8(order, w, h, raw.data(), out.data(), depth);
    else
        Demosaic16(order, w, h, raw.data(), out.data(), depth);
    return out;
}

TEST(Bayer, RemapFollowsFourCCNames)
{
    struct Case {
        int order, x, y, want;
    };
    const Case kCases[] = {{1, 1, 0, 3}, {0, 1, 0, 2}, {0, 0, 1, 1}, {0, 2, 4, 0}, {1, 2, 4, 1},
                           {2, 2, 4, 2}, {3, 2, 4, 3}, {2, 1, 1, 1}, {3, 1, 0, 1}};
    for (const auto &c : kCases)
        EXPECT_EQ(RemapBayerPattern(c.order, c.x, c.y), c.want)
            << c.order << "@" << c.x << "," << c.y;
    // The pattern seen from (x, y) is the original pattern shifted by (x, y).
    for (int order = 0; order < 4; ++order)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
                const int r = RemapBayerPattern(order, x, y);
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        EXPECT_EQ(ColourOf(r, i, j), ColourOf(order, x + i, y + j));
            }
}

TEST(Bayer, ConstantFrameGivesConstantImage)
{
    const int kSizes[][2] = {{4, 4}, {5, 4}, {4, 5}, {5, 5}, {6, 7}, {7, 6}, {9, 11}, {16, 3 + 1}};
    for (int order = 0; order < 4; ++order)
        for (const auto &s : kSizes) {
            const int w = s[0], h = s[1];
            const auto out8 =
                RunDemosaic<uint8_t>(order, w, h, std::vector<uint8_t>(w * h, 77), 8, 0);
            const auto out16 =
                RunDemosaic<uint16_t>(order, w, h, std::vector<uint16_t>(w * h, 3000), 12, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3 * w; ++x) {
                    ASSERT_EQ(out8[y * Stride(w) + x], 77) << order << " " << w << "x" << h;
                    ASSERT_EQ(out16[y * Stride(w) + x], 3000) << order << " " << w << "x" << h;
                }
        }
}

TEST(Bayer, ColourFrameAndOrders)
{
    // RGGB with red 200, green 100, blue 50; read as BGGR the red and blue outputs swap.
    const int w = 8, h = 8;
    std::vector<uint8_t> raw(w * h);
    const int value[3] = {200, 100, 50};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[y * w + x] = static_cast<uint8_t>(value[ColourOf(1, x, y)]);
    const auto rggb = RunDemosaic<uint8_t>(1, w, h, raw, 8, 0);
    const auto bggr = RunDemosaic<uint8_t>(2, w, h, raw, 8, 0);
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            const uint8_t *p = &rggb[(h - 1 - y) * Stride(w) + 3 * x];
            const uint8_t *q = &bggr[(h - 1 - y) * Stride(w) + 3 * x];
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], 100);
            EXPECT_EQ(p[2], 50);
            EXPECT_EQ(q[0], 50);
            EXPECT_EQ(q[1], 100);
            EXPECT_EQ(q[2], 200);
        }
}

TEST(Bayer, InteriorRulesByHand)
{
    // A 6×6 GBRG frame with sample = 10·x + y (rows top-down).
    const int w = 6, h = 6;
    std::vector<uint8_t> raw(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[y * w + x] = static_cast<uint8_t>(10 * x + y);
    auto P = [&](int x, int y) { return 10 * x + y; };
    const auto out = RunDemosaic<uint8_t>(0, w, h, raw, 8, 0);
    auto px = [&](int x, int y) { return &out[(h - 1 - y) * Stride(w) + 3 * x]; };
    // (2, 2) is green, row of G B: blue horizontally, red vertically.
    EXPECT_EQ(px(2, 2)[1], (P(2, 2) + P(1, 1)) >> 1);
    EXPECT_EQ(px(2, 2)[2], (P(1, 2) + P(3, 2)) >> 1);
    EXPECT_EQ(px(2, 2)[0], (P(2, 1) + P(2, 3)) >> 1);
    // (3, 2) is blue.
    EXPECT_EQ(px(3, 2)[2], P(3, 2));
    EXPECT_EQ(px(3, 2)[1], (P(4, 2) + P(3, 1) + P(3, 3) + P(2, 2)) >> 2);
    EXPECT_EQ(px(3, 2)[0], (P(2, 1) + P(4, 1) + P(2, 3) + P(4, 3)) >> 2);
    // (2, 3) is red.
    EXPECT_EQ(px(2, 3)[0], P(2, 3));
    EXPECT_EQ(px(2, 3)[2], (P(1, 2) + P(3, 2) + P(1, 4) + P(3, 4)) >> 2);
    // Corner (0, 0), green: blue from (1, 0), red from (0, 1); (1, 1) is green too.
    EXPECT_EQ(px(0, 0)[0], P(0, 1));
    EXPECT_EQ(px(0, 0)[1], P(0, 0));
    EXPECT_EQ(px(0, 0)[2], P(1, 0));
    // Border (1, 0), blue: green from (0, 0), (2, 0), (1, 1); red from (0, 1), (2, 1).
    EXPECT_EQ(px(1, 0)[1], (P(0, 0) + P(2, 0) + P(1, 1)) / 3);
    EXPECT_EQ(px(1, 0)[0], (P(0, 1) + P(2, 1)) / 2);
}

// The border rule at (x, y): its own sample, and each other colour as the mean of its
// neighbours inside the frame (0 when none is), samples masked to the depth.
template <class T>
void ExpectBorderRule(int order, int w, int h, const std::vector<T> &raw, const std::vector<T> &out,
                      int depth, int x, int y, const std::string &what)
{
    const uint32_t top = (1u << depth) - 1;
    const int own = ColourOf(order, x, y);
    uint32_t sum[3] = {}, count[3] = {};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || ColourOf(order, nx, ny) == own)
                continue;
            sum[ColourOf(order, nx, ny)] += raw[ny * w + nx] & top;
            ++count[ColourOf(order, nx, ny)];
        }
    const T *p = &out[(h - 1 - y) * Stride(w) + 3 * x];
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p[c], c == own     ? raw[y * w + x] & top
                        : count[c] ? sum[c] / count[c]
                                   : 0)
            << what << " " << kOrderNames[order] << " " << w << "x" << h << " depth " << depth
            << " at " << x << "," << y << " c" << c;
}

// The border rule for every pixel of a frame with no interior (under 4 on a side) and of a
// 4 × 4 frame. Nothing may be left as the buffer held it.
template <class T>
void CheckSmallFrames(int depth)
{
    const int kSizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {2, 3}, {3, 2},
                             {3, 3}, {3, 8}, {9, 3}, {4, 4}, {4, 3}, {2, 9}};
    const uint32_t top = (1u << depth) - 1;
    for (int order = 0; order < 4; ++order)
        for (const auto &s : kSizes) {
            const int w = s[0], h = s[1];
            std::vector<T> raw(w * h);
            for (int k = 0; k < w * h; ++k)
                raw[k] = static_cast<T>((k * 2897 + 13) & top);
            const auto out = RunDemosaic<T>(order, w, h, raw, depth, static_cast<T>(0xEE));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    ExpectBorderRule(order, w, h, raw, out, depth, x, y, "whole");
                    ASSERT_FALSE(::testing::Test::HasFatalFailure());
                }
        }
}

TEST(Bayer, SmallestFrames)
{
    CheckSmallFrames<uint8_t>(8);
    CheckSmallFrames<uint16_t>(12);
}

// The border pixels (rows 0, 1, h − 2, h − 1 and columns 0, 1, w − 2, w − 1) of frames with an
// interior and without, whole, in row ranges and row by row from the rows around, at every
// instruction-set level: random samples with bits above the depth.
template <class T>
void CheckBorderPixels(int depth)
{
    const int kSizes[][2] = {{2, 2}, {3, 3}, {5, 4}, {4, 5}, {5, 5}, {6, 7},
                             {7, 6}, {9, 11}, {11, 9}, {37, 6}, {6, 37}, {300, 5}};
    std::mt19937 rng(77 + depth);
    for (int l = 0; l <= static_cast<int>(DetectedSimdLevel()); ++l) {
        const SimdLevel level = static_cast<SimdLevel>(l);
        ASSERT_EQ(ForceSimdLevelForTesting(level), level);
        for (int order = 0; order < 4; ++order)
            for (const auto &s : kSizes) {
                const int w = s[0], h = s[1];
                std::vector<T> raw(w * h);
                for (auto &v : raw)
                    v = static_cast<T>(rng());
                std::vector<T> whole = RunDemosaic<T>(order, w, h, raw, depth, 0xEE);
                std::vector<T> ranges(whole.size(), 0xEE), rows(whole.size(), 0xEE);
                for (int y = 0; y < h; y += 3) {
                    if constexpr (sizeof(T) == 1)
                        DemosaicRows8(order, w, h, raw.data(), ranges.data(), depth, y,
                                      std::min(y + 3, h));
                    else
                        DemosaicRows16(order, w, h, raw.data(), ranges.data(), depth, y,
                                       std::min(y + 3, h));
                }
                for (int y = 0; y < h; ++y) {
                    // Rows apart from the frame, outside it null.
                    std::vector<T> apart[3];
                    const T *around[3] = {};
                    for (int k = 0; k < 3; ++k)
                        if (y - 1 + k >= 0 && y - 1 + k < h) {
                            apart[k].assign(raw.begin() + (y - 1 + k) * w,
                                            raw.begin() + (y + k) * w);
                            around[k] = apart[k].data();
                        }
                    if constexpr (sizeof(T) == 1)
                        DemosaicRowFrom8(order, w, h, y, around, rows.data(), depth);
                    else
                        DemosaicRowFrom16(order, w, h, y, around, rows.data(), depth);
                }
                const std::string at = SimdLevelName(level);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (std::min(w, h) >= 4 && x >= 2 && x < w - 2 && y >= 2 && y < h - 2)
                            continue;
                        ExpectBorderRule(order, w, h, raw, whole, depth, x, y, "whole " + at);
                        ExpectBorderRule(order, w, h, raw, ranges, depth, x, y, "ranges " + at);
                        ExpectBorderRule(order, w, h, raw, rows, depth, x, y, "rows " + at);
                        ASSERT_FALSE(::testing::Test::HasFatalFailure());
                    }
                // The interior is the same whichever way the rows came.
                ASSERT_EQ(ranges, whole) << at << " " << w << "x" << h;
                ASSERT_EQ(rows, whole) << at << " " << w << "x" << h;
            }
    }
    LimitSimdLevel(DetectedSimdLevel());
}

TEST(Bayer, BorderPixels)
{
    CheckBorderPixels<uint8_t>(8);
    CheckBorderPixels<uint8_t>(5);
    CheckBorderPixels<uint16_t>(12);
    CheckBorderPixels<uint16_t>(16);
}

template <class T>
void CheckCropInvariant(int depth)
{
    std::mt19937 rng(1234 + depth);
    const int W = 23, H = 19;
    std::vector<T> raw(W * H);
    for (auto &v : raw)
        v = static_cast<T>(rng() & ((1u << depth) - 1));
    for (int order = 0; order < 4; ++order) {
        const auto whole = RunDemosaic<T>(order, W, H, raw, depth, 0);
        for (int x0 : {0, 1, 2, 3})
            for (int y0 : {0, 1, 2, 5}) {
                const int w = 11, h = 9;
                std::vector<T> crop(w * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        crop[y * w + x] = raw[(y0 + y) * W + x0 + x];
                const auto part =
                    RunDemosaic<T>(RemapBayerPattern(order, x0, y0), w, h, crop, depth, 0);
                for (int y = 2; y < h - 2; ++y)
                    for (int x = 2; x < w - 2; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(part[(h - 1 - y) * Stride(w) + 3 * x + c],
                                      whole[(H - 1 - (y0 + y)) * Stride(W) + 3 * (x0 + x) + c])
                                << kOrderNames[order] << " crop " << x0 << "," << y0 << " at " << x
                                << "," << y;
            }
    }
}

TEST(Bayer, CropWithRemappedOrderMatchesWholeFrame)
{
    CheckCropInvariant<uint8_t>(8);
    CheckCropInvariant<uint16_t>(12);
    CheckCropInvariant<uint16_t>(16);
}

TEST(Bayer, SamplesAboveTheDepthAreMasked)
{
    const int w = 7, h = 5;
    const auto out = RunDemosaic<uint16_t>(2, w, h, std::vector<uint16_t>(w * h, 0xFFFF), 12, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            EXPECT_EQ(out[y * Stride(w) + x], 4095);
    std::vector<uint8_t> rgb(Stride(w) * h, 0);
    std::vector<uint16_t> raw(w * h, 0xFFFF);
    DeBayer(0x47475242 /* "BRGG" is no order: GBRG */, w, h, raw.data(), rgb.data(), 12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            EXPECT_EQ(rgb[y * Stride(w) + x], 255);
}

TEST(Bayer, DeBayerTwelveBitsFillsPadding)
{
    const int w = 5, h = 4;  // stride 16 for 15 bytes of pixels
    std::vector<uint16_t> raw(w * h, 4095);
    std::vector<uint8_t> rgb(Stride(w) * h, 7);
    DeBayer('R' | 'G' << 8 | 'G' << 16 | 'B' << 24, w, h, raw.data(), rgb.data(), 12);
    // The padding is written too, from a zeroed buffer: it never carries stale memory.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < Stride(w); ++x)
            EXPECT_EQ(rgb[y * Stride(w) + x], x < 3 * w ? 255 : 0) << x << "," << y;
    std::vector<uint8_t> untouched(Stride(w) * h, 7);
    DeBayer(0, w, h, raw.data(), untouched.data(), 17);
    EXPECT_EQ(untouched, std::vector<uint8_t>(Stride(w) * h, 7));
}

TEST(Bayer, DefectRepair)
{
    const int w = 30, h = 30;
    std::vector<uint8_t> base(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            base[y * w + x] = static_cast<uint8_t>(3 * x + 5 * y);
    auto at = [&](const std::vector<uint8_t> &f, int x, int y) { return f[y * w + x]; };
    struct Case {
        TDeadpos entry;
        int x, y;  // where the result lands
        int want;
    };
    const Case kCases[] = {
        {{0, 5, 0}, 0, 5, 3 * 2 + 25},              // left edge: from (2, 5)
        {{29, 5, 0}, 29, 5, 3 * 27 + 25},           // right edge: from (27, 5)
        {{10, 1, 0}, 10, 1, 30 + 15},               // top: from (10, 3)
        {{10, 28, 0}, 10, 28, 30 + 130},            // bottom: from (10, 26)
        {{10, 10, 1}, 10, 10, (30 + 40 + 30 + 60 + 24 + 50 + 36 + 50) / 4},  // mean of four
        {{1, 10, 1}, 1, 10, 3 * 3 + 50},            // marked inside but at the edge: edge rule
    };
    for (const auto &c : kCases) {
        auto frame = base;
        FixBayerDefects8(1, &c.entry, w, h, frame.data(), nullptr);
        EXPECT_EQ(at(frame, c.x, c.y), c.want) << c.entry.x << "," << c.entry.y;
        frame[c.y * w + c.x] = base[c.y * w + c.x];
        EXPECT_EQ(frame, base) << "only the listed pixel changes";
    }
    // Outside the frame: nothing happens, nothing is touched out of bounds.
    const TDeadpos outside[] = {{30, 3, 1}, {-1, 3, 0}, {4, 400, 1}};
    auto frame = base;
    FixBayerDefects8(3, outside, w, h, frame.data(), nullptr);
    EXPECT_EQ(frame, base);

    // Region {10, 10, 20, 20}: the buffer holds the region only.
    const RECT roi = {10, 10, 20, 20};
    std::vector<uint8_t> region(100);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            region[y * 10 + x] = static_cast<uint8_t>(7 * x + 11 * y);
    const TDeadpos inRoi[] = {{20, 15, 1}, {15, 15, 0}, {10, 12, 1}};
    auto r = region;
    FixBayerDefects8(3, inRoi, w, h, r.data(), &roi);
    EXPECT_EQ(r[5 * 10 + 5],
              (7 * 5 + 11 * 3 + 7 * 5 + 11 * 7 + 7 * 3 + 11 * 5 + 7 * 7 + 11 * 5) / 4);
    EXPECT_EQ(r[2 * 10 + 0], 7 * 2 + 11 * 2);  // region column 0: from column 2
    r[5 * 10 + 5] = region[5 * 10 + 5];
    r[2 * 10 + 0] = region[2 * 10 + 0];
    EXPECT_EQ(r, region) << "(20, 15) is outside the region";

    // 16 bits: samples above the depth are masked before the mean.
    std::vector<uint16_t> wide(w * h, 0xFFFF);
    const TDeadpos mid = {10, 10, 1};
    FixBayerDefects16(1, &mid, w, h, wide.data(), nullptr, 12);
    EXPECT_EQ(wide[10 * w + 10], 4095);
}

TEST(Bayer, PackedDefectsAndRegionCopies)
{
    // Two bytes per pixel, width 4: byte 0 of (x, y) at 2·(x + 4y).
    std::vector<uint8_t> packed(2 * 4 * 4);
    for (std::size_t k = 0; k < packed.size(); ++k)
        packed[k] = static_cast<uint8_t>(k * 3);
    auto b0 = [&](int x, int y) { return packed[2 * (x + 4 * y)]; };
    const int odd = (b0(1, 0) + b0(1, 2)) >> 1;
    const int even = (b0(2, 0) + b0(2, 2) + b0(1, 1) + b0(3, 1)) >> 2;
    const TDeadpos list[] = {{1, 1, 1}, {2, 1, 1}, {2, 2, 0}, {0, 0, 1}};
    auto before = packed;
    FixDefects8(4, list, 4, 4, packed.data());
    EXPECT_EQ(b0(1, 1), odd);
    EXPECT_EQ(b0(2, 1), even);
    EXPECT_EQ(b0(2, 2), before[2 * (2 + 8)]);  // disabled entry skipped
    EXPECT_EQ(b0(0, 0), before[0]);            // no neighbour above: skipped

    std::vector<uint8_t> src(6 * 4);
    for (std::size_t k = 0; k < src.size(); ++k)
        src[k] = static_cast<uint8_t>(k);
    std::vector<uint8_t> dst(4, 0);
    CopyRoi(src.data(), dst.data(), 6, 4, 2, 2, 3, 1, false);
    EXPECT_EQ(dst, (std::vector<uint8_t>{9, 10, 15, 16}));
    auto same = src;
    CropRoiInPlace(same.data(), 6, 4, 6, 4, 0, 0, false);
    EXPECT_EQ(same, src);
    CropRoiInPlace(same.data(), 6, 4, 2, 2, 3, 1, false);
    EXPECT_EQ(std::vector<uint8_t>(same.begin(), same.begin() + 4),
              (std::vector<uint8_t>{9, 10, 15, 16}));
    std::vector<uint16_t> src16 = {1, 2, 3, 4, 5, 6};  // 3 × 2 two-byte samples
    std::vector<uint16_t> dst16(2);
    CopyRoi(src16.data(), dst16.data(), 3, 2, 2, 1, 1, 1, true);
    EXPECT_EQ(dst16, (std::vector<uint16_t>{5, 6}));
}

TEST(Bayer, InterlineInterpolationLeavesSmallFrames)
{
    std::vector<uint8_t> src(9, 1), dst(9, 0);
    InterpolateInterlineRaw8(src.data(), dst.data(), 3, 3);
    EXPECT_EQ(dst, std::vector<uint8_t>(9, 0));
    // A flat frame: M = v, e = f = 0, so every written value is 2v clamped, or v on the
    // even/even and odd/odd sites.
    const int w = 6, h = 6;
    std::vector<uint8_t> flat(w * h, 50), out(w * h, 0);
    InterpolateInterlineRaw8(flat.data(), out.data(), w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Columns 0 and w−1 copy columns 2 and w−3; rows copy as stated.
            int ii = i == 0 ? 2 : i == w - 1 ? w - 3 : i;
            int jj = j == 0 ? 2 : j == 1 ? 3 : j == h - 2 ? h - 4 : j == h - 1 ? h - 3 : j;
            const bool bothEven = !(jj & 1) && !(ii & 1), bothOdd = (jj & 1) && (ii & 1);
            EXPECT_EQ(out[j * w + i], bothEven || bothOdd ? 50 : 100) << i << "," << j;
        }
}

}  // namespace bayer_test
}  // namespace engine
}  // namespace kestrio
