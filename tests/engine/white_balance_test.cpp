// Golden values from the temperature model's worked examples and from integer arithmetic done
// here, never from the code under test.
#include <gtest/gtest.h>

#include <vector>

#include "engine/white_balance.h"

namespace kestrio {
namespace engine {
namespace white_balance_test {

struct TempTintCase {
    int temp, tint;
    int gains[3];
};

TEST(WhiteBalance, TempTintToGains)
{
    const TempTintCase kCases[] = {
        {6503, 1000, {256, 256, 256}},   // the neutral point, not computed
        {6504, 1000, {256, 256, 256}},   // computed, and still unity
        {5000, 1000, {256, 308, 417}},
        {8500, 1000, {368, 320, 256}},
        {15000, 2500, {587, 1065, 256}},
        {1000, 1000, {256, 1014, 11267}},  // clamped to 2000 K
        {2000, 1000, {256, 1014, 11267}},
        {3000, 1000, {256, 532, 1737}},
        {100000, 2500, {587, 1065, 256}},  // clamped to 15000 K
    };
    for (const auto &c : kCases) {
        int g[3] = {};
        TempTintToGains(c.temp, c.tint, g);
        EXPECT_EQ(g[0], c.gains[0]) << c.temp << "/" << c.tint;
        EXPECT_EQ(g[1], c.gains[1]) << c.temp << "/" << c.tint;
        EXPECT_EQ(g[2], c.gains[2]) << c.temp << "/" << c.tint;
    }
    // A tint below the range behaves as the range's low end.
    int low[3], clamped[3];
    TempTintToGains(5000, 100, low);
    TempTintToGains(5000, 200, clamped);
    EXPECT_EQ(std::vector<int>(low, low + 3), std::vector<int>(clamped, clamped + 3));
}

struct GainsCase {
    int gains[3];
    int temp, tint;
};

TEST(WhiteBalance, GainsToTempTint)
{
    const GainsCase kCases[] = {
        {{256, 308, 417}, 5005, 999},
        {{342, 275, 256}, 7989, 898},
        {{507, 585, 256}, 11975, 1501},
        {{256, 256, 256}, 6503, 1000},
        {{7, 7, 7}, 6503, 1000},
        {{0, 128, 128}, 6503, 1000},  // no temperature for a dead channel; no division by zero
    };
    for (const auto &c : kCases) {
        int temp = 0, tint = 0;
        GainsToTempTint(c.gains, &temp, &tint);
        EXPECT_EQ(temp, c.temp) << c.gains[0] << "," << c.gains[1] << "," << c.gains[2];
        EXPECT_EQ(tint, c.tint) << c.gains[0] << "," << c.gains[1] << "," << c.gains[2];
    }
}

TEST(WhiteBalance, Tables)
{
    struct Case {
        int64_t gains[3];
        int bitDepth;
    };
    const Case kCases[] = {
        {{300, 256, 256}, 8}, {{256, 512, 384}, 8}, {{0, 256, 300}, 8},
        {{-5, 256, 300}, 12}, {{300, 256, 256}, 12}, {{256, 256, 1000}, 14},
    };
    for (const auto &c : kCases) {
        const uint32_t n = 1u << c.bitDepth, top = n - 1;
        std::vector<uint16_t> l16[3] = {std::vector<uint16_t>(n), std::vector<uint16_t>(n),
                                        std::vector<uint16_t>(n)};
        std::vector<uint8_t> l8[3] = {std::vector<uint8_t>(256), std::vector<uint8_t>(256),
                                      std::vector<uint8_t>(256)};
        if (c.bitDepth == 8)
            BuildWbLut8(c.gains, l8[0].data(), l8[1].data(), l8[2].data(), 8);
        else
            BuildWbLut16(c.gains, l16[0].data(), l16[1].data(), l16[2].data(), c.bitDepth);
        int64_t m = c.gains[0];
        for (int64_t g : c.gains)
            m = g < m ? g : m;
        for (int ch = 0; ch < 3; ++ch) {
            for (uint32_t i = 0; i <= top; ++i) {
                // Integer form of min(top, trunc(i·g/m)); identity for a non-positive gain.
                uint64_t want = i;
                if (m > 0) {
                    want = i * static_cast<uint64_t>(c.gains[ch]) / static_cast<uint64_t>(m);
                    if (want > top)
                        want = top;
                }
                const uint32_t got = c.bitDepth == 8 ? l8[ch][i] : l16[ch][i];
                ASSERT_EQ(got, want) << "channel " << ch << " entry " << i;
            }
        }
    }
}

TEST(WhiteBalance, BayerAndRgbApplication)
{
    // Tables that tag each channel: lut_c[i] = 10·(c + 1), whatever i.
    uint8_t l8[3][256];
    uint16_t l16[3][4096];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i)
            l8[c][i] = static_cast<uint8_t>(10 * (c + 1));
        for (int i = 0; i < 4096; ++i)
            l16[c][i] = static_cast<uint16_t>(10 * (c + 1));
    }
    // Expected channel by FourCC: row 0 then row 1.
    const char *kNames[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    auto colourOf = [](char letter) { return letter == 'R' ? 0 : letter == 'G' ? 1 : 2; };
    for (int order = 0; order < 4; ++order) {
        const int w = 5, h = 3;
        std::vector<uint8_t> raw8(w * h, 7);
        std::vector<uint16_t> raw16(w * h, 0xFFFF);  // above 12 bits: masked, not out of range
        ApplyWbToBayer8(order, l8[0], l8[1], l8[2], w, h, raw8.data());
        ApplyWbToBayer16(order, l16[0], l16[1], l16[2], w, h, raw16.data(), 12);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int c = colourOf(kNames[order][(y & 1) * 2 + (x & 1)]);
                EXPECT_EQ(raw8[y * w + x], 10 * (c + 1)) << kNames[order] << x << "," << y;
                EXPECT_EQ(raw16[y * w + x], 10 * (c + 1)) << kNames[order] << x << "," << y;
            }
    }
    // RGB: width 3 has a stride of 12 bytes; the 3 padding bytes keep their value.
    std::vector<uint8_t> rgb(12 * 2, 99);
    ApplyRgbLuts8(l8[0], l8[1], l8[2], 3, 2, rgb.data());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb[y * 12 + x * 3 + c], 10 * (c + 1));
        for (int k = 9; k < 12; ++k)
            EXPECT_EQ(rgb[y * 12 + k], 99);
    }
}

TEST(WhiteBalance, GainTripleInSnapshot)
{
    const int gains[3] = {128, 200, 60};
    int32_t packed = 0, third = 0;
    UnpackGainTriple(gains, &packed, &third);
    EXPECT_EQ(packed, 13107328);  // 200·65536 + 128
    EXPECT_EQ(third, 60);
    int back[3] = {};
    PackGainTriple(packed, third, back);
    EXPECT_EQ(back[0], 128);
    EXPECT_EQ(back[1], 200);
    EXPECT_EQ(back[2], 60);
    PackGainTriple(static_cast<int32_t>(0xFFFF0005u), 1, back);  // high half sign-extends
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(back[1], -1);
}

}  // namespace white_balance_test
}  // namespace engine
}  // namespace kestrio
