// Context creation, setters, light-period rounding, rectangles and the settings snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../process_threads.h"
#include "engine/engine.h"

namespace kestrio {
namespace context_test {

// The first two entries are the gain minimum and maximum that the clamps in SetterRules check:
// 9000 is stored as 500, and a limit at 100 is ignored.
const uint16_t kGainRange[3] = {100, 500, 100};
// The first two entries are the exposure minimum and maximum in microseconds: 5 is raised to 100
// and 3000000 is lowered to 2000000. LightPeriodRounding swaps in tables with other maxima.
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// Holds the defaults for Make, so each test sets only the fields whose effect it checks.
struct Options {
    int width = 64, height = 48;
    int processors = 2;
    bool tempTint = true, colour = true, aeCapable = true, hbdCapable = false, usb3 = false,
         matrixCallback = false;
    // Passed to creation as the settings snapshot; every test here leaves it null.
    const ImgEngineSettings *snapshot = nullptr;
    // Points at a table with static storage, so a copied Options stays valid. Each table must keep
    // the three-entry layout that creation reads.
    const uint32_t *expoRange = kExpoRange;
};

// Sets the processor count the engine will see before creating the context, because whether a
// worker thread starts depends on it. Both size pairs get the same width and height, so the
// context resamples nothing.
ImgEngineCtx *Make(const Options &o)
{
    engine::SetOnlineProcessorsForTesting(o.processors);
    return ImgEngine_Create(0, 0, o.width, o.height, o.width, o.height, nullptr, kGainRange,
                            o.expoRange, 0, o.snapshot, o.tempTint, o.colour, o.aeCapable,
                            o.hbdCapable, 0, o.usb3, o.matrixCallback, 0);
}

// Lets unique_ptr release contexts through ImgEngine_Destroy, so a failing ASSERT still destroys
// the context and joins its worker before the next case.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;

// With a null context, getters return their defaults (light mode 2, flags 0), setters return 0 or
// nullptr, and the void calls return without touching memory.
TEST(EngineContext, NullContextAnswersZero)
{
    EXPECT_EQ(ImgEngine_get_HZ(nullptr), 2u);
    EXPECT_EQ(ImgEngine16_get_HZ(nullptr), 2u);
    EXPECT_EQ(ImgEngine_get_ProcessFlag(nullptr), 0);
    EXPECT_EQ(ImgEngine_put_ProcessFlag(nullptr, 1), nullptr);
    EXPECT_EQ(ImgEngine_put_ContrastGamma(nullptr, 1, 100), 0);
    EXPECT_EQ(ImgEngine_put_LevelRange(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ImgEngine_get_EffectiveExpoTime(nullptr), 0u);
    EXPECT_EQ(ImgEngine_ProcessStill(nullptr, nullptr, nullptr, 1, 1, 1, 1, 4), 0);
    ImgEngine_ProcessRaw(nullptr, nullptr, nullptr, nullptr);
    ImgEngine_Destroy(nullptr);
    ImgEngine16_Destroy(nullptr);
}

// Each row makes exactly one of the four sizes zero or negative. Both the 8-bit and the 16-bit
// creators must refuse it by returning null.
TEST(EngineContext, NonPositiveSizesFailCreation)
{
    const int kSizes[][4] = {{0, 10, 10, 10}, {10, 0, 10, 10}, {10, 10, 0, 10},
                             {10, 10, 10, -1}, {-5, 10, 10, 10}};
    for (const auto &s : kSizes) {
        EXPECT_EQ(ImgEngine_Create(0, 0, s[0], s[1], s[2], s[3], nullptr, kGainRange, kExpoRange,
                                   0, nullptr, 1, 1, 1, 0, 0, 0, 0, 0),
                  nullptr);
        EXPECT_EQ(ImgEngine16_Create(0, 0, s[0], s[1], s[2], s[3], nullptr, kGainRange,
                                     kExpoRange, 0, nullptr, 12, 1, 1, 1, 0, 0, 0, 0),
                  nullptr);
    }
}

TEST(EngineContext, WorkerAndProcessFlags)
{
    struct Case {
        int processors;
        uint8_t initial, put, after;
    };
    // Each row gives the processor count, the flag read after creation, the value written and the
    // value read back. With a worker, bit 0x40 reads back set (0x80 gives 0xC0, 0x3F gives 0x7F).
    // Without one, only the low six bits survive (0x80 gives 0x00, 0xFF gives 0x3F).
    const Case kCases[] = {{8, 0xFF, 0x80, 0xC0}, {4, 0xFF, 0x3F, 0x7F}, {3, 0x3F, 0x80, 0x00},
                           {1, 0x3F, 0xFF, 0x3F}};
    for (const auto &c : kCases) {
        Options o;
        o.processors = c.processors;
        Ctx ctx(Make(o));
        ASSERT_TRUE(ctx);
        // A worker exists only when more than three processors are reported, so 8 and 4 get one
        // while 3 and 1 do not.
        EXPECT_EQ(ctx->hasWorker(), c.processors > 3);
        EXPECT_EQ(ImgEngine_get_ProcessFlag(ctx.get()), c.initial) << c.processors;
        EXPECT_EQ(ImgEngine_put_ProcessFlag(ctx.get(), c.put), ctx.get());
        EXPECT_EQ(ImgEngine_get_ProcessFlag(ctx.get()), c.after) << c.processors;
    }
}

// Engine workers alive in this process. A joined thread may linger briefly in /proc (under an
// emulator above all), so a count that must drop is polled for.
int WorkerCount()
{
    return static_cast<int>(test::ThreadsNamed(engine::kWorkerThreadName));
}

// Polls up to 200 times, 5 ms apart, which is about one second in all. It returns the last count
// even on timeout, so a failing EXPECT shows the real number.
int SettledWorkerCount(int expected)
{
    int n = WorkerCount();
    for (int i = 0; i < 200 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = WorkerCount();
    }
    return n;
}

TEST(EngineContext, WorkerJoinedAtDestroyOverManyCycles)
{
    Options o;
    o.processors = 8;
    o.width = 8;
    o.height = 8;
    // Each loop pass destroys the previous context before building the next. Seeing exactly one
    // worker therefore shows that the earlier worker was joined, not leaked. The 8 × 8 size keeps
    // a thousand cycles cheap.
    for (int i = 0; i < 1000; ++i) {
        Ctx ctx(Make(o));
        ASSERT_TRUE(ctx && ctx->hasWorker());
        if (i % 100 == 0) {
            EXPECT_EQ(SettledWorkerCount(1), 1);
        }
    }
    EXPECT_EQ(SettledWorkerCount(0), 0);
}

TEST(EngineContext, SetterRules)
{
    Options o;
    Ctx ctx(Make(o));
    ImgEngineCtx *c = ctx.get();

    // Light-frequency mode.
    EXPECT_EQ(ImgEngine_put_HZ(c, 3), 0);
    EXPECT_EQ(ImgEngine_put_HZ(c, 2), 0);  // the stored mode
    ImgEngine_put_AutoExpoEnable(c, 0, nullptr, nullptr);
    // Returns 1 here because auto exposure is off and the mode really changes. Under auto exposure
    // the call at 139 still stores mode 0, as get_HZ then shows, but returns 0.
    EXPECT_EQ(ImgEngine_put_HZ(c, 1), 1);
    ImgEngine_put_AutoExpoEnable(c, 1, nullptr, nullptr);
    EXPECT_EQ(ImgEngine_put_HZ(c, 0), 0);
    EXPECT_EQ(ImgEngine_get_HZ(c), 0u);

    // Automatic-exposure limits.
    uint32_t maxTime;
    uint16_t maxGain;
    // A gain of 0 selects the top of the gain range, 500.
    ImgEngine_put_MaxAutoExpoTimeAGain(c, 100000, 0);
    c->getAutoExpoLimits(&maxTime, &maxGain);
    EXPECT_EQ(maxTime, 100000u);
    EXPECT_EQ(maxGain, 500);
    ImgEngine_put_MaxAutoExpoTimeAGain(c, 1000000, 300);
    c->getAutoExpoLimits(&maxTime, &maxGain);
    EXPECT_EQ(maxTime, 1000000u);
    EXPECT_EQ(maxGain, 300);
    ImgEngine_put_MaxAutoExpoTimeAGain(c, 100, 100);  // at the minimum: ignored
    c->getAutoExpoLimits(&maxTime, &maxGain);
    EXPECT_EQ(maxTime, 1000000u);
    EXPECT_EQ(maxGain, 300);
    ImgEngine_put_MaxAutoExpoTimeAGain(c, 9000000, 0);  // above the range: the range max
    c->getAutoExpoLimits(&maxTime, &maxGain);
    EXPECT_EQ(maxTime, 2000000u);

    // Target, exposure and gain clamps.
    struct Clamp {
        int value, stored;
    };
    uint8_t target = 0;
    // The stored target is clamped to 16 … 235, so 10 becomes 16 and 250 becomes 235. The setter
    // reports 1 even when it clamps.
    for (const Clamp &k : {Clamp{10, 16}, Clamp{250, 235}, Clamp{120, 120}}) {
        EXPECT_EQ(ImgEngine_put_AutoExpoTarget(c, static_cast<uint8_t>(k.value)), 1);
        ImgEngine_get_AutoExpoTarget(c, &target);
        EXPECT_EQ(target, k.stored);
    }
    uint32_t us = 0;
    ImgEngine_put_ExpoTime(c, 5);
    ImgEngine_get_ExpoTime(c, &us);
    EXPECT_EQ(us, 100u);
    ImgEngine_put_ExpoTime(c, 3000000);
    ImgEngine_get_ExpoTime(c, &us);
    EXPECT_EQ(us, 2000000u);
    uint16_t gain = 0;
    ImgEngine_put_ExpoAGain(c, 9000);
    ImgEngine_get_ExpoAGain(c, &gain);
    EXPECT_EQ(gain, 500);

    // White-balance gains in the user's −128 … 128 form.
    const int in[3] = {-200, 0, 300};
    int out[3];
    // Each channel is clamped on its own, so -200 becomes -128, 300 becomes 128, and 0 passes
    // unchanged.
    ImgEngine_put_WhiteBalanceGain(c, in);
    ImgEngine_get_WhiteBalanceGain(c, out);
    EXPECT_EQ(out[0], -128);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 128);

    // Level ranges: an empty pair becomes the full range.
    const uint8_t low[4] = {200, 10, 0, 16}, high[4] = {100, 20, 255, 16};
    uint8_t gotLow[4], gotHigh[4];
    // Channel pairs (200, 100), low above high, and (16, 16), equal, both count as empty and
    // become 0 … 255. The pairs (10, 20) and (0, 255) are kept as given.
    EXPECT_NE(ImgEngine_put_LevelRange(c, low, high), 0);
    ImgEngine_get_LevelRange(c, gotLow, gotHigh);
    const uint8_t wantLow[4] = {0, 10, 0, 0}, wantHigh[4] = {255, 20, 255, 255};
    EXPECT_EQ(0, std::memcmp(gotLow, wantLow, 4));
    EXPECT_EQ(0, std::memcmp(gotHigh, wantHigh, 4));

    // Temperature, tint, hue, saturation, brightness, contrast, gamma clamps.
    int temp, tint;
    // A temperature of 100 is raised to 2000 and a tint of 9000 is lowered to 2500.
    ImgEngine_put_TempTint(c, 100, 9000);
    ImgEngine_get_TempTint(c, &temp, &tint);
    EXPECT_EQ(temp, 2000);
    EXPECT_EQ(tint, 2500);
    const int hsb[3] = {-400, 999, 70};
    int gotHsb[3];
    // Hue is clamped to -180 … 180 from below (-400 becomes -180), saturation 999 becomes 255, and
    // brightness 70 becomes 64.
    ImgEngine_put_HueSaturationBrightness(c, hsb);
    ImgEngine_get_HueSaturationBrightness(c, gotHsb);
    EXPECT_EQ(gotHsb[0], -180);
    EXPECT_EQ(gotHsb[1], 255);
    EXPECT_EQ(gotHsb[2], 64);
    int contrast, gamma;
    // Contrast -150 becomes -100 and gamma 5 is raised to 20.
    ImgEngine_put_ContrastGamma(c, -150, 5);
    ImgEngine_get_ContrastGamma(c, &contrast, &gamma);
    EXPECT_EQ(contrast, -100);
    EXPECT_EQ(gamma, 20);

    // Defect list.
    std::vector<TDeadpos> many(5000, TDeadpos{3, 3, 1});
    // A list longer than the context holds is cut to 2047 entries. Passing a null list with a
    // nonzero count then clears it.
    ImgEngine_put_DefectList(c, 5000, many.data());
    EXPECT_EQ(c->defectCount(), 2047);
    ImgEngine_put_DefectList(c, 5, nullptr);
    EXPECT_EQ(c->defectCount(), 0);

    // High bit depth on a context that cannot do it.
    int hbd = 7;
    EXPECT_EQ(ImgEngine_put_HighBitDepth(c, 1), 0);
    // The getter writes 0 over the 7, so it reports the refused state rather than leaving the
    // output alone.
    ImgEngine_get_HighBitDepth(c, &hbd);
    EXPECT_EQ(hbd, 0);
}

TEST(EngineContext, HighBitDepthAndCapabilities)
{
    Options o;
    o.hbdCapable = true;
    Ctx ctx(Make(o));
    // Only a real change reports 1; asking for the same state again returns 0 while the setting
    // stays on.
    EXPECT_EQ(ImgEngine_put_HighBitDepth(ctx.get(), 1), 1);
    EXPECT_EQ(ImgEngine_put_HighBitDepth(ctx.get(), 1), 0);
    int on = 0;
    ImgEngine_get_HighBitDepth(ctx.get(), &on);
    EXPECT_EQ(on, 1);

    Options noAe;
    noAe.aeCapable = false;
    Ctx plain(Make(noAe));
    // A context without auto-exposure capability refuses a mode change, and the mode stays at its
    // default of 2.
    EXPECT_EQ(ImgEngine_put_HZ(plain.get(), 1), 0);
    EXPECT_EQ(ImgEngine_get_HZ(plain.get()), 2u);

    // The 8-bit context keeps no resampling buffer when nothing is resampled; the 16-bit one
    // always has its 48-bit working frame.
    EXPECT_FALSE(ctx->hasResizeBuffer());
    // The two size pairs differ here, 32 × 24 against 64 × 48, so this context needs a resampling
    // buffer.
    ImgEngineCtx *resampled = ImgEngine_Create(0, 0, 32, 24, 64, 48, nullptr, kGainRange,
                                               kExpoRange, 0, nullptr, 1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(resampled->hasResizeBuffer());
    ImgEngine_Destroy(resampled);
    ImgEngineCtx16 *wide = ImgEngine16_Create(0, 0, 8, 8, 8, 8, nullptr, kGainRange, kExpoRange,
                                              0, nullptr, 12, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_TRUE(wide->hasResizeBuffer());
    EXPECT_EQ(ImgEngine16_put_HighBitDepth(wide, 1), 1);  // always capable
    ImgEngine16_Destroy(wide);
}

TEST(EngineContext, OnePushReport)
{
    struct Seen {
        int temp = 0, tint = 0, gains[3] = {};
        int calls = 0;
    };
    for (bool tempTintMode : {true, false}) {
        Seen seen;
        Options o;
        o.tempTint = tempTintMode;
        Ctx ctx(Make(o));
        if (tempTintMode) {
            ImgEngine_put_TempTint(ctx.get(), 4800, 950);
            // The lambdas capture nothing, so they convert to plain function pointers; the Seen
            // record reaches them only through the user pointer.
            ImgEngine_AwbOnePush(
                ctx.get(),
                [](int temp, int tint, void *user) {
                    auto *s = static_cast<Seen *>(user);
                    s->temp = temp;
                    s->tint = tint;
                    ++s->calls;
                },
                &seen);
        } else {
            const int g[3] = {-10, 20, 128};
            ImgEngine_put_WhiteBalanceGain(ctx.get(), g);
            ImgEngine_AwbInit(
                ctx.get(),
                [](const int gain[3], void *user) {
                    auto *s = static_cast<Seen *>(user);
                    std::copy(gain, gain + 3, s->gains);
                    ++s->calls;
                },
                &seen);
        }
        // Stands in for the end of a white-balance pass. It must call the registered callback
        // exactly once with the values set before it: temperature and tint in one mode, the three
        // gains in the other.
        ctx->notifyWbDone();
        EXPECT_EQ(seen.calls, 1);
        if (tempTintMode) {
            EXPECT_EQ(seen.temp, 4800);
            EXPECT_EQ(seen.tint, 950);
        } else {
            EXPECT_EQ(seen.gains[0], -10);
            EXPECT_EQ(seen.gains[1], 20);
            EXPECT_EQ(seen.gains[2], 128);
        }
    }
}

TEST(EngineContext, LightPeriodRounding)
{
    // A maximum of 4000000000 µs makes 3·t exceed 2^32 in the mode 0 cases, so the rounding must
    // be done wider than 32 bits. Mode 1 rounds to 10000 µs periods and mode 0 to 25000/3 µs
    // periods.
    static const uint32_t kLongRange[3] = {100, 4000000000u, 10000};
    struct Case {
        uint32_t mode, us, want;
        bool longRange;
    };
    const Case kCases[] = {
        {1, 4999, 10000, false},    // n = 0
        {1, 5000, 10000, false},    // rounds up to one period
        {1, 15000, 20000, false},
        {1, 14999, 10000, false},
        {1, 1996000, 2000000, false},
        {1, 1999999, 2000000, false},
        {0, 4166, 8333, false},     // 3·4166 = 12498 < 12500: n = 0
        {0, 10000, 8333, false},    // n = 1: 25000/3
        {0, 12500, 16666, false},   // 37500: remainder 12500 rounds up, 50000/3
        {0, 1999999, 2000000, false},  // 239 remainder 24997 → 240 periods, at the max
        {0, 2000000000u, 2000000000u, true},   // 3·t passes 2^32
        {1, 3999999999u, 4000000000u, true},
        {2, 12345, 12345, false},
    };
    for (const auto &c : kCases) {
        Options o;
        o.expoRange = c.longRange ? kLongRange : kExpoRange;
        Ctx ctx(Make(o));
        // Rounding applies only with auto exposure off; turning it on returns the time as set
        // (353).
        ImgEngine_put_AutoExpoEnable(ctx.get(), 0, nullptr, nullptr);
        ImgEngine_put_HZ(ctx.get(), c.mode);
        ImgEngine_put_ExpoTime(ctx.get(), c.us);
        EXPECT_EQ(ImgEngine_get_EffectiveExpoTime(ctx.get()), c.want) << c.mode << " " << c.us;
    }
    // Over the maximum: one period less.
    static const uint32_t kShortRange[3] = {100, 15000, 10000};
    Options o;
    o.expoRange = kShortRange;
    Ctx ctx(Make(o));
    ImgEngine_put_AutoExpoEnable(ctx.get(), 0, nullptr, nullptr);
    ImgEngine_put_HZ(ctx.get(), 1);
    ImgEngine_put_ExpoTime(ctx.get(), 15000);  // rounds to 20000 > 15000 → 10000
    EXPECT_EQ(ImgEngine_get_EffectiveExpoTime(ctx.get()), 10000u);
    // Turning auto exposure back on makes the effective time the stored 15000, not the rounded
    // value.
    ImgEngine_put_AutoExpoEnable(ctx.get(), 1, nullptr, nullptr);
    EXPECT_EQ(ImgEngine_get_EffectiveExpoTime(ctx.get()), 15000u);  // AE on: unchanged
}

TEST(EngineContext, RectangleConversions)
{
    Options o;
    o.width = 3328;
    o.height = 2548;
    // Fractions run from 0 to 10^7 across the frame and round to the nearest pixel. For example,
    // 4000000·3328/10^7 = 1331.2 gives 1331, and 6000000·3328/10^7 = 1996.8 gives 1997. The value
    // 10^7 and anything beyond it maps to the last pixel, 3327, and negative values map to 0.
    Ctx ctx(Make(o));
    struct Case {
        int32_t fraction[4];
        RECT rect;
    };
    const Case kCases[] = {
        {{4000000, 4000000, 6000000, 6000000}, {1331, 1019, 1997, 1529}},
        {{6000000, 4000000, 4000000, 6000000}, {1997, 1019, 1331, 1529}},  // swapped back below
        {{0, 0, 10000000, 10000000}, {0, 0, 3327, 2547}},
        {{-5000000, 0, 20000000, 1}, {0, 0, 3327, 0}},
    };
    for (const auto &c : kCases) {
        RECT r;
        ctx->fractionToRect(c.fraction, &r);
        RECT want = c.rect;
        // The expectation is reordered, so the swapped input must come back with left ≤ right.
        if (want.right < want.left)
            std::swap(want.left, want.right);
        EXPECT_EQ(r.left, want.left);
        EXPECT_EQ(r.top, want.top);
        EXPECT_EQ(r.right, want.right);
        EXPECT_EQ(r.bottom, want.bottom);
    }
    // Pixels to fractions: (left·10^7 + W/2) / W.
    int32_t f[4];
    ctx->rectToFraction(RECT{1331, 1019, 1997, 1529}, f);
    // The added 1664 and 1274 are W/2 and H/2, making the reverse conversion round to nearest as
    // well.
    EXPECT_EQ(f[0], (1331LL * 10000000 + 1664) / 3328);
    EXPECT_EQ(f[1], (1019LL * 10000000 + 1274) / 2548);
    EXPECT_EQ(f[2], (1997LL * 10000000 + 1664) / 3328);
    EXPECT_EQ(f[3], (1529LL * 10000000 + 1274) / 2548);

    // Raw rectangles: rows top-down in, bottom-up inside; bottom must stay below the height.
    const RECT tooLow = {0, 0, 10, 2548};
    // A bottom equal to the height, 2548, is refused with 0 and nothing is stored.
    EXPECT_EQ(ImgEngine_put_AEAuxRect(ctx.get(), &tooLow), 0);
    RECT raw = {100, 200, 300, 400};
    EXPECT_EQ(ImgEngine_put_AEAuxRect(ctx.get(), &raw), 1);
    RECT back;
    // The rectangle reads back in the same top-down rows it was given, so the bottom-up storage is
    // invisible to callers.
    ImgEngine_get_AEAuxRect(ctx.get(), &back);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.top, 200);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, 400);
}

}  // namespace context_test
}  // namespace kestrio
