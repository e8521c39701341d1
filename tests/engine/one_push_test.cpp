// One-push white balance: the measurement on raw and RGB frames, the conversion into each
// white-balance mode, and how a frame serves an armed request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/image.h"
#include "engine/one_push.h"
#include "engine/white_balance.h"

namespace kestrio {
namespace one_push_test {

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// One deleter type overloads both handle types, so each smart pointer calls its own destroy
// function.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
    void operator()(ImgEngineCtx16 *c) const { ImgEngine16_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;
using Ctx16 = std::unique_ptr<ImgEngineCtx16, CtxDeleter>;

// tempTint goes in as a creation argument. The tests pair true with AwbOnePush and temperature
// reports, and false with AwbInit and gain reports. Pattern 1 matches the layout Scene builds.
Ctx Make8(int w, int h, bool tempTint, int processors = 1)
{
    engine::SetOnlineProcessorsForTesting(processors);
    Ctx c(ImgEngine_Create(0, 0, w, h, w, h, nullptr, kGainRange, kExpoRange, 0, nullptr,
                           tempTint, 1, 1, 0, 0, 0, 0, 0));
    ImgEngine_put_BayerPattern(c.get(), 1);  // RGGB
    return c;
}

// A raw RGGB frame of one colour: (red, green, blue) on their sites.
template <class T>
std::vector<T> Scene(int w, int h, int red, int green, int blue)
{
    std::vector<T> raw(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Scene treats BayerColour 0 as a red site, 1 as green and any other value as blue.
            const int c = engine::BayerColour(1, x, y);
            raw[y * w + x] = static_cast<T>(c == 0 ? red : c == 1 ? green : blue);
        }
    return raw;
}

// One recorder serves both report kinds. calls counts reports of either kind, so a test can check
// that a request is served exactly once.
struct Seen {
    int calls = 0, temp = 0, tint = 0, gains[3] = {};
    static void TempTint(int temp, int tint, void *user)
    {
        auto *s = static_cast<Seen *>(user);
        ++s->calls;
        s->temp = temp;
        s->tint = tint;
    }
    static void Gains(const int g[3], void *user)
    {
        auto *s = static_cast<Seen *>(user);
        ++s->calls;
        std::copy(g, g + 3, s->gains);
    }
};

TEST(EngineOnePush, BayerMeasurementsAsTable)
{
    struct Case {
        const char *name;
        int red, green, blue;
        RECT rect;
        bool measured;
        int gains[3];
    };
    const RECT whole{0, 0, 8, 6};  // cut at column 7 and row 5
    // Gains are in units of 256 with green as reference: the tinted case gives 256·200/100 = 512
    // for red and 256·200/50 = 1024 for blue. A zero channel gives unity, and a rectangle with no
    // measurable rows or columns returns false.
    const Case kCases[] = {
        {"neutral", 100, 100, 100, whole, true, {256, 256, 256}},
        {"tinted", 100, 200, 50, whole, true, {512, 256, 1024}},
        {"black: unity", 0, 0, 0, whole, true, {256, 256, 256}},
        {"red only: unity", 200, 0, 0, whole, true, {256, 256, 256}},
        {"green only: quotient past 2^31, unity", 0, 200, 0, whole, true, {256, 256, 256}},
        {"blue only: unity", 0, 0, 200, whole, true, {256, 256, 256}},
        {"one column: no red sample, unity", 100, 200, 50, {1, 0, 2, 6}, true, {256, 256, 256}},
        {"empty rows", 100, 200, 50, {0, 3, 8, 3}, false, {}},
        {"empty columns", 100, 200, 50, {7, 0, 9, 6}, false, {}},
        {"negative edges clamp", 100, 200, 50, {-4, -4, 4, 4}, true, {512, 256, 1024}},
    };
    for (const auto &c : kCases) {
        const std::vector<uint8_t> raw = Scene<uint8_t>(8, 6, c.red, c.green, c.blue);
        // Preset to −1 so any values the measurement writes stand out.
        int gains[3] = {-1, -1, -1};
        EXPECT_EQ(engine::MeasureWbBayer<uint8_t>(1, 8, 6, c.rect, raw.data(), gains), c.measured)
            << c.name;
        if (c.measured) {
            EXPECT_EQ(std::vector<int>(gains, gains + 3),
                      std::vector<int>(c.gains, c.gains + 3))
                << c.name;
        }
    }
}

TEST(EngineOnePush, FarEdgesAreNotMeasured)
{
    // The last column and the top row (rectangle row H − 1) never count: making them red does
    // not change the neutral answer.
    std::vector<uint16_t> raw = Scene<uint16_t>(8, 6, 1000, 1000, 1000);
    // Column 7, then row 0, of the 8×6 scene are overwritten with 4000 on every site.
    for (int y = 0; y < 6; ++y)
        raw[y * 8 + 7] = 4000;
    for (int x = 0; x < 8; ++x)
        raw[x] = 4000;
    int gains[3];
    // A rectangle larger than the frame is expected to be clamped to it.
    ASSERT_TRUE(engine::MeasureWbBayer<uint16_t>(1, 8, 6, RECT{0, 0, 99, 99}, raw.data(), gains));
    EXPECT_EQ(std::vector<int>(gains, gains + 3), std::vector<int>({256, 256, 256}));
}

TEST(EngineOnePush, RgbMeasurementsAsTable)
{
    struct Case {
        uint8_t q[3];
        int gains[3];
    };
    // Gains are 256·green / channel, truncated: 100, 200, 50 gives 512, 256, 1024.
    const Case kCases[] = {
        {{100, 200, 50}, {512, 256, 1024}},
        {{0, 0, 0}, {256, 256, 256}},      // black
        {{0, 90, 0}, {256, 256, 256}},     // one colour
        {{90, 0, 90}, {256, 256, 256}},    // no green: gain 0
        {{30, 60, 90}, {512, 256, 170}},   // 256·60/90 = 170.67
    };
    // Three pixels take 9 bytes, padded to a stride of 12.
    const std::size_t stride = engine::DibStride(3);
    for (const auto &c : kCases) {
        std::vector<uint8_t> image(stride * 3, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                std::copy(c.q, c.q + 3, &image[y * stride + 3 * x]);
        int gains[3];
        ASSERT_TRUE(
            engine::MeasureWbRgb<uint8_t>(3, 3, RECT{0, 0, 3, 3}, image.data(), stride, gains));
        EXPECT_EQ(std::vector<int>(gains, gains + 3), std::vector<int>(c.gains, c.gains + 3))
            << int(c.q[0]) << "," << int(c.q[1]) << "," << int(c.q[2]);
    }
}

TEST(EngineOnePush, UserGainsFromMeasurements)
{
    struct Case {
        int measured[3], user[3];
    };
    // (g·128 + M/2) / M, the largest at 128.
    const Case kCases[] = {{{256, 256, 256}, {128, 128, 128}},
                           {{512, 256, 1024}, {64, 32, 128}},
                           {{300, 256, 257}, {128, 109, 110}},
                           {{256, 256, 1}, {128, 128, 1}}};
    // Traced for 300, 256, 257: M is 300, so green gives (32768 + 150) / 300 = 109 and blue gives
    // (32896 + 150) / 300 = 110.
    for (const auto &c : kCases) {
        int user[3];
        engine::MeasuredToUserGains(c.measured, user);
        EXPECT_EQ(std::vector<int>(user, user + 3), std::vector<int>(c.user, c.user + 3));
    }
}

// The centre pixel of a processed 8-bit frame.
const uint8_t *Centre(const std::vector<uint8_t> &out, int w, int h)
{
    // Row h / 2 and column w / 2, e.g. row 6 and column 8 of the 16×12 frame.
    return &out[(h / 2) * engine::DibStride(w) + 3 * (w / 2)];
}

TEST(EngineOnePush, TintedSceneComesOutGrey)
{
    const int w = 16, h = 12;
    struct Case {
        bool tempTint;
        int processors;
        int tolerance;
    };
    // Gain mode reaches grey exactly; temperature and tint pass through the light-source model,
    // which lands within a few units.
    const Case kCases[] = {{false, 1, 0}, {false, 8, 0}, {true, 1, 6}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.tempTint);
        // Eight processors also run the gain case, to show the worker paths apply the same
        // balance.
        Ctx ctx = Make8(w, h, c.tempTint, c.processors);
        Seen seen;
        if (c.tempTint)
            ImgEngine_AwbOnePush(ctx.get(), &Seen::TempTint, &seen);
        else
            ImgEngine_AwbInit(ctx.get(), &Seen::Gains, &seen);
        std::vector<uint8_t> out(engine::DibStride(w) * h);
        // The second frame checks that the request is not served again while the new balance stays
        // applied.
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<uint8_t> raw = Scene<uint8_t>(w, h, 100, 200, 50);
            ImgEngine_ProcessRaw(ctx.get(), raw.data(), out.data(), nullptr);
            // Both the serving frame and the next are balanced, and the report came once.
            EXPECT_EQ(seen.calls, 1);
            const uint8_t *px = Centre(out, w, h);
            EXPECT_LE(std::abs(px[0] - px[1]), c.tolerance) << frame;
            EXPECT_LE(std::abs(px[2] - px[1]), c.tolerance) << frame;
        }
        // The measured 512, 256, 1024 give user gains 64, 32, 128. The reported and stored values
        // −64, −96, 0 are each 128 less than these.
        if (!c.tempTint) {
            EXPECT_EQ(std::vector<int>(seen.gains, seen.gains + 3),
                      std::vector<int>({-64, -96, 0}));
            int stored[3];
            ImgEngine_get_WhiteBalanceGain(ctx.get(), stored);
            EXPECT_EQ(std::vector<int>(stored, stored + 3), std::vector<int>({-64, -96, 0}));
        } else {
            int temp, tint;
            ImgEngine_get_TempTint(ctx.get(), &temp, &tint);
            // Temperature mode checks only that the report equals what the context stores.
            EXPECT_EQ(seen.temp, temp);
            EXPECT_EQ(seen.tint, tint);
        }
    }
}

TEST(EngineOnePush, NeutralAndBlackScenesReportUnity)
{
    struct Case {
        int value;
        bool tempTint;
    };
    const Case kCases[] = {{100, false}, {100, true}, {0, false}, {0, true}};
    for (const auto &c : kCases) {
        Ctx ctx = Make8(8, 6, c.tempTint);
        ImgEngine_put_TempTint(ctx.get(), 4000, 900);  // moved away, so the report shows a change
        // Gains are moved too, so a unity report differs from the starting state in either mode.
        const int away[3] = {10, -20, 30};
        ImgEngine_put_WhiteBalanceGain(ctx.get(), away);
        Seen seen;
        if (c.tempTint)
            ImgEngine_AwbOnePush(ctx.get(), &Seen::TempTint, &seen);
        else
            ImgEngine_AwbInit(ctx.get(), &Seen::Gains, &seen);
        std::vector<uint8_t> raw = Scene<uint8_t>(8, 6, c.value, c.value, c.value);
        std::vector<uint8_t> out(engine::DibStride(8) * 6);
        ImgEngine_ProcessRaw(ctx.get(), raw.data(), out.data(), nullptr);
        ASSERT_EQ(seen.calls, 1);
        if (c.tempTint) {
            // Neutral and black scenes both report 6503 and 1000 in temperature mode.
            EXPECT_EQ(seen.temp, 6503);
            EXPECT_EQ(seen.tint, 1000);
        } else {
            // Unity user gains of 128 each are reported as 0, the same 128 offset seen in the
            // tinted case.
            EXPECT_EQ(std::vector<int>(seen.gains, seen.gains + 3), std::vector<int>({0, 0, 0}));
        }
    }
}

TEST(EngineOnePush, ServingRules)
{
    const int w = 8, h = 6;
    struct Case {
        const char *name;
        bool wbFlag;
        int path;  // 0 raw, 1 raw with a region that excludes the rectangle, 2 mono, 3 RGB
        int reportsAfterFirst, reportsAfterWbOn;
    };
    // In the region case the frame serves the request, but the rectangle lies outside the region,
    // so the stored gains are reported unchanged. With the flag off the request waits until white
    // balance is on; mono frames never serve.
    const Case kCases[] = {
        {"raw serves", true, 0, 1, 1},
        {"region without the rectangle: reported unchanged", true, 1, 1, 1},
        {"flag off: stays armed", false, 0, 0, 1},
        {"mono never serves", true, 2, 0, 0},
        {"RGB serves", true, 3, 1, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Ctx ctx = Make8(w, h, false);
        const int away[3] = {10, -20, 30};
        ImgEngine_put_WhiteBalanceGain(ctx.get(), away);
        // White-balance rectangle: raw rows 1 … 3, columns 2 … 5.
        const RECT wbRect{2, 1, 5, 3};
        ASSERT_EQ(ImgEngine_put_AWBAuxRect(ctx.get(), &wbRect), 1);
        // The flags are saved so the second frame restores them, turning white balance back on for
        // the flag-off case.
        uint8_t flags = ImgEngine_get_ProcessFlag(ctx.get());
        if (!c.wbFlag)
            ImgEngine_put_ProcessFlag(ctx.get(), flags & ~ProcessFlagWhiteBalance);
        Seen seen;
        ImgEngine_AwbInit(ctx.get(), &Seen::Gains, &seen);
        const auto frame = [&] {
            std::vector<uint8_t> raw = Scene<uint8_t>(w, h, 100, 200, 50);
            std::vector<uint8_t> out(engine::DibStride(w) * h);
            if (c.path == 0) {
                ImgEngine_ProcessRaw(ctx.get(), raw.data(), out.data(), nullptr);
            } else if (c.path == 1) {
                // A 2×2 region at the origin does not overlap the white-balance rectangle.
                const RECT roi{0, 0, 2, 2};
                ImgEngine_ProcessRaw(ctx.get(), raw.data(), out.data(), &roi);
            } else if (c.path == 2) {
                // Mono uses the raw scene bytes as grey samples.
                ImgEngine_ProcessMono(ctx.get(), raw.data(), out.data(), nullptr);
            } else {
                // RGB is processed in place; filling with 100 gives a neutral frame, padding
                // included.
                std::fill(out.begin(), out.end(), 100);
                ImgEngine_ProcessRgb(ctx.get(), out.data(), nullptr);
            }
        };
        frame();
        EXPECT_EQ(seen.calls, c.reportsAfterFirst);
        if (c.path == 1 && seen.calls) {
            EXPECT_EQ(std::vector<int>(seen.gains, seen.gains + 3),
                      std::vector<int>(away, away + 3));
        }
        ImgEngine_put_ProcessFlag(ctx.get(), flags);
        frame();
        EXPECT_EQ(seen.calls, c.reportsAfterWbOn);  // served once at most
    }
}

TEST(EngineOnePush, TemperatureOutOfRangeIsClamped)
{
    // In temperature mode the applied measurement is read back as temperature and tint.
    Ctx ctx = Make8(8, 6, true);
    // Measured triples far into the blue and the red: each lands on a temperature limit.
    const int kTriples[][3] = {{2048, 256, 40}, {40, 256, 2048}};
    int clampedSeen = 0;
    for (const auto &g : kTriples) {
        int rawTemp, rawTint;
        engine::GainsToTempTint(g, &rawTemp, &rawTint);
        // The measurement is applied straight to the context, with no frame involved.
        ctx->applyWbMeasurement(g);
        int temp, tint;
        ImgEngine_get_TempTint(ctx.get(), &temp, &tint);
        // The stored values are expected to be the raw conversion clamped to the engine's limits.
        EXPECT_EQ(temp, std::clamp(rawTemp, engine::kTempMin, engine::kTempMax));
        EXPECT_EQ(tint, std::clamp(rawTint, engine::kTintMin, engine::kTintMax));
        const bool inRange = rawTemp >= engine::kTempMin && rawTemp <= engine::kTempMax &&
                             rawTint >= engine::kTintMin && rawTint <= engine::kTintMax;
        clampedSeen += inRange ? 0 : 1;
    }
    // At least one triple must fall outside a limit, or the clamping would go untested.
    EXPECT_GE(clampedSeen, 1);  // the table really reaches a limit
}

TEST(EngineOnePush, SixteenBitRawServes)
{
    engine::SetOnlineProcessorsForTesting(1);
    // A twelve-bit context on one processor. The scene has the same ratios as the 8-bit tinted
    // one, so it measures 512, 256, 1024 and reports −64, −96, 0.
    Ctx16 ctx(ImgEngine16_Create(0, 0, 8, 6, 8, 6, nullptr, kGainRange, kExpoRange, 0, nullptr,
                                 12, 0, 1, 1, 0, 0, 0, 0));
    ASSERT_TRUE(ctx);
    ImgEngine16_put_BayerPattern(ctx.get(), 1);
    Seen seen;
    ImgEngine16_AwbInit(ctx.get(), &Seen::Gains, &seen);
    std::vector<uint16_t> raw = Scene<uint16_t>(8, 6, 1000, 2000, 500);
    std::vector<uint8_t> out(engine::DibStride(8) * 6);
    ImgEngine16_ProcessRaw(ctx.get(), raw.data(), out.data(), nullptr);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(std::vector<int>(seen.gains, seen.gains + 3), std::vector<int>({-64, -96, 0}));
}

}  // namespace one_push_test
}  // namespace kestrio
