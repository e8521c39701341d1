// Defaults, snapshot and restore of the 116-byte settings block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine.h"

namespace kestrio {
namespace settings_test {

// Make passes these to ImgEngine_Create. The third value of each is the default the Defaults test
// reads back: gain 150 and exposure time 10000.
const uint16_t kGainRange[3] = {100, 500, 150};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// Builds a 3328 × 2548 context after setting the online processor count the engine will see. A
// null snapshot starts it from defaults. Otherwise it starts from the snapshot's bytes, which
// RestoreClampsAndRepairs shows are clamped or reset on the way in. Only the worker check there
// raises processors from 2 to 8.
ImgEngineCtx *Make(bool tempTint, bool colour, const ImgEngineSettings *snapshot,
                   int processors = 2, bool matrixCallback = false)
{
    engine::SetOnlineProcessorsForTesting(processors);
    return ImgEngine_Create(0, 0, 3328, 2548, 3328, 2548, nullptr, kGainRange, kExpoRange, 0,
                            snapshot, tempTint, colour, 1, 0, 0, 0, matrixCallback, 0);
}

// Lets Ctx release the context through ImgEngine_Destroy when a test scope ends, including when an
// ASSERT returns early.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;

// Pins the stored byte offsets by writing distinct values and reading them back from raw bytes:
// gamma at 28, vignetMidPoint at 100 and options at 112. The 4-byte options field therefore closes
// the block at 116.
TEST(EngineSettings, BlockLayoutIsTheStoredFormat)
{
    ImgEngineSettings s;
    // Zeroing first leaves every byte not set below defined.
    std::memset(&s, 0, sizeof s);
    s.gamma = 0x11223344;
    s.vignetMidPoint = 0.25;
    s.options = 5;
    const auto *bytes = reinterpret_cast<const uint8_t *>(&s);
    int32_t gamma;
    double mid;
    uint32_t options;
    std::memcpy(&gamma, bytes + 28, 4);
    std::memcpy(&mid, bytes + 100, 8);
    std::memcpy(&options, bytes + 112, 4);
    EXPECT_EQ(gamma, 0x11223344);
    EXPECT_EQ(mid, 0.25);
    EXPECT_EQ(options, 5u);
    // The context begins with the block.
    Ctx ctx(Make(true, true, nullptr));
    // Reading the context pointer as a block works only while the block is the context's first
    // member; 100 is the default gamma.
    EXPECT_EQ(reinterpret_cast<const ImgEngineSettings *>(ctx.get())->gamma, 100);
}

// Three constructions: temperature/tint colour, RGB-gain colour and temperature/tint mono. Auto
// exposure defaults on in both temperature/tint cases and off in RGB-gain mode, and chrome is on
// only in mono.
TEST(EngineSettings, Defaults)
{
    struct Case {
        bool tempTint, colour;
        int autoExpo, chrome, wb0;
    };
    const Case kCases[] = {{true, true, 1, 0, 0}, {false, true, 0, 0, 0}, {true, false, 1, 1, 0}};
    for (const auto &c : kCases) {
        Ctx ctx(Make(c.tempTint, c.colour, nullptr));
        ImgEngineSettings s;
        ASSERT_EQ(ImgEngine_get_ParameterSnapshot(ctx.get(), &s), 1);
        EXPECT_EQ(s.processFlags, 0x3F);
        EXPECT_EQ(s.autoExpoTarget, 120);
        EXPECT_EQ(s.gain, 150);
        EXPECT_EQ(s.expoTime, 10000u);
        EXPECT_EQ(s.autoExpoOn, c.autoExpo);
        EXPECT_EQ(s.chrome, c.chrome);
        EXPECT_EQ(s.saturation, 128);
        EXPECT_EQ(s.gamma, 100);
        EXPECT_EQ(s.hz, 2u);
        // EXPECT_EQ binds its arguments by reference, so the packed double is copied to a local
        // first.
        const double midPoint = s.vignetMidPoint;  // packed: no reference to it
        EXPECT_EQ(midPoint, 0.125);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(s.levelLow[k], 0);
            EXPECT_EQ(s.levelHigh[k], 255);
        }
        if (c.tempTint) {
            EXPECT_EQ(s.temp, 6503);
            EXPECT_EQ(s.tint, 1000);
        } else {
            // The nines show the getter overwrote all three values; stored gains of 128 read back
            // as the user value 0.
            int g[3] = {9, 9, 9};
            ImgEngine_get_WhiteBalanceGain(ctx.get(), g);
            EXPECT_EQ(g[0], 0);
            EXPECT_EQ(g[1], 0);
            EXPECT_EQ(g[2], 0);
            EXPECT_EQ(s.temp, 128 | (128 << 16));  // packed gains in a snapshot
            // In RGB-gain mode tint keeps the third gain whole, while temp holds gain 1 in its
            // high 16 bits and gain 0 in its low 16.
            EXPECT_EQ(s.tint, 128);
        }
        // The centre fifth of the frame, as fractions computed back from pixels.
        EXPECT_EQ(s.aeRect[0], (1331LL * 10000000 + 1664) / 3328);
        // The bottom edge likewise: 3/5 of 2548 = 1528.8 rounds to 1529 pixels, divided by the
        // height with half of it (1274) added.
        EXPECT_EQ(s.aeRect[3], (1529LL * 10000000 + 1274) / 2548);
    }
}

// Settings put on one context must survive a snapshot and a restore byte for byte. Every value
// here therefore lies inside the ranges a restore clamps to, or memcmp would differ.
TEST(EngineSettings, SnapshotRoundTrip)
{
    Ctx a(Make(true, true, nullptr));
    ImgEngine_put_TempTint(a.get(), 5000, 1200);
    const int hsb[3] = {30, 200, -10};
    ImgEngine_put_HueSaturationBrightness(a.get(), hsb);
    ImgEngine_put_ContrastGamma(a.get(), 25, 140);
    ImgEngine_put_Flip(a.get(), 3);
    ImgEngine_put_Negative(a.get(), 1);
    ImgEngine_put_Chrome(a.get(), 1);
    const uint8_t low[4] = {1, 2, 3, 4}, high[4] = {250, 251, 252, 253};
    ImgEngine_put_LevelRange(a.get(), low, high);
    ImgEngine_put_AutoExpoEnable(a.get(), 0, nullptr, nullptr);
    ImgEngine_put_HZ(a.get(), 1);
    ImgEngine_put_ExpoTime(a.get(), 33333);
    const RECT rect = {100, 200, 300, 400};
    ImgEngine_put_AuxRect(a.get(), &rect);
    ImgEngineSettings snap;
    ASSERT_EQ(ImgEngine_get_ParameterSnapshot(a.get(), &snap), 1);

    // Restoring at construction from the first context's snapshot.
    Ctx b(Make(true, true, &snap));
    ImgEngineSettings again;
    ImgEngine_get_ParameterSnapshot(b.get(), &again);
    EXPECT_EQ(0, std::memcmp(&snap, &again, sizeof snap));
    RECT back;
    // The aux rectangle set with put_AuxRect reads back through get_AWBAuxRect on the restored
    // context, so the restore carries it.
    ImgEngine_get_AWBAuxRect(b.get(), &back);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.top, 200);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, 400);
    int temp, tint;
    ImgEngine_get_TempTint(b.get(), &temp, &tint);
    EXPECT_EQ(temp, 5000);
    EXPECT_EQ(tint, 1200);

    // LoadParameters into a live context does the same.
    Ctx c(Make(true, true, nullptr));
    EXPECT_EQ(ImgEngine_LoadParameters(c.get(), &snap), 1);
    ImgEngine_get_ParameterSnapshot(c.get(), &again);
    EXPECT_EQ(0, std::memcmp(&snap, &again, sizeof snap));
    // A null block is refused with 0, both on load and on snapshot.
    EXPECT_EQ(ImgEngine_LoadParameters(c.get(), nullptr), 0);
    EXPECT_EQ(ImgEngine_get_ParameterSnapshot(c.get(), nullptr), 0);
}

// In RGB-gain mode each user gain is stored plus 128: user 72 is stored as 200, and user −68 as
// 60.
TEST(EngineSettings, RgbGainSnapshot)
{
    Ctx a(Make(false, true, nullptr));
    const int user[3] = {0, 72, -68};  // stored 128, 200, 60
    ImgEngine_put_WhiteBalanceGain(a.get(), user);
    ImgEngineSettings snap;
    ImgEngine_get_ParameterSnapshot(a.get(), &snap);
    EXPECT_EQ(snap.temp, 13107328);  // 200·65536 + 128
    EXPECT_EQ(snap.tint, 60);
    // Restoring subtracts the 128 again, giving back the user values 0, 72 and −68.
    Ctx b(Make(false, true, &snap));
    int g[3];
    ImgEngine_get_WhiteBalanceGain(b.get(), g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 72);
    EXPECT_EQ(g[2], -68);
}

// Each case spoils fields of a default snapshot, restores it and checks the result. Out-of-range
// values clamp to a bound: target 5 → 16, gamma 500 → 180, hue −999 → −180, contrast −1000 → −100.
// Inconsistent ones fall back to defaults: light frequency 77 → 2, swapped rectangle edges → the
// centre fifth.
TEST(EngineSettings, RestoreClampsAndRepairs)
{
    Ctx base(Make(true, true, nullptr));
    ImgEngineSettings good;
    ImgEngine_get_ParameterSnapshot(base.get(), &good);

    struct Case {
        const char *what;
        void (*spoil)(ImgEngineSettings &);
        void (*check)(const ImgEngineSettings &);
    };
    const Case kCases[] = {
        {"target", [](ImgEngineSettings &s) { s.autoExpoTarget = 5; },
         [](const ImgEngineSettings &s) { EXPECT_EQ(s.autoExpoTarget, 16); }},
        {"gamma", [](ImgEngineSettings &s) { s.gamma = 500; },
         [](const ImgEngineSettings &s) { EXPECT_EQ(s.gamma, 180); }},
        {"temperature",
         [](ImgEngineSettings &s) {
             s.temp = 20000;
             s.tint = 1;
         },
         [](const ImgEngineSettings &s) {
             EXPECT_EQ(s.temp, 15000);
             EXPECT_EQ(s.tint, 200);
         }},
        {"hue",
         [](ImgEngineSettings &s) {
             s.hue = -999;
             s.saturation = 999;
             s.brightness = 99;
         },
         [](const ImgEngineSettings &s) {
             EXPECT_EQ(s.hue, -180);
             EXPECT_EQ(s.saturation, 255);
             EXPECT_EQ(s.brightness, 64);
         }},
        {"contrast", [](ImgEngineSettings &s) { s.contrast = -1000; },
         [](const ImgEngineSettings &s) { EXPECT_EQ(s.contrast, -100); }},
        {"levels",
         [](ImgEngineSettings &s) {
             s.levelLow[1] = 200;
             s.levelHigh[1] = 100;
             // An equal low and high (7, 7) is reset to 0 and 255 just as an inverted pair is, so
             // a channel is kept only when low is below high.
             s.levelLow[2] = 7;
             s.levelHigh[2] = 7;
         },
         [](const ImgEngineSettings &s) {
             EXPECT_EQ(s.levelLow[1], 0);
             EXPECT_EQ(s.levelHigh[1], 255);
             EXPECT_EQ(s.levelLow[2], 0);
             EXPECT_EQ(s.levelHigh[2], 255);
         }},
        {"light frequency", [](ImgEngineSettings &s) { s.hz = 77; },
         [](const ImgEngineSettings &s) { EXPECT_EQ(s.hz, 2u); }},
        {"worker bits", [](ImgEngineSettings &s) { s.processFlags = 0xFF; },
         [](const ImgEngineSettings &s) { EXPECT_EQ(s.processFlags, 0x3F); }},
        {"vignetting",
         [](ImgEngineSettings &s) {
             // NaN restores as 0, and a midpoint of 9 as 0.25, which is not the 0.125 default.
             s.vignetAmount = std::numeric_limits<double>::quiet_NaN();
             s.vignetMidPoint = 9.0;
         },
         [](const ImgEngineSettings &s) {
             const double amount = s.vignetAmount, midPoint = s.vignetMidPoint;
             EXPECT_EQ(amount, 0.0);
             EXPECT_EQ(midPoint, 0.25);
         }},
        {"swapped rectangle",
         [](ImgEngineSettings &s) {
             // Left past right: both edges come back at their defaults, the right edge at 3/5 of
             // 3328 = 1996.8, rounded to 1997 pixels.
             s.aeRect[0] = 6000000;
             s.aeRect[2] = 4000000;
         },
         [](const ImgEngineSettings &s) {
             EXPECT_EQ(s.aeRect[0], (1331LL * 10000000 + 1664) / 3328);
             EXPECT_EQ(s.aeRect[2], (1997LL * 10000000 + 1664) / 3328);
         }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps each spoiled field from leaking into the next case.
        ImgEngineSettings s = good;
        c.spoil(s);
        Ctx ctx(Make(true, true, &s));
        ImgEngineSettings out;
        ImgEngine_get_ParameterSnapshot(ctx.get(), &out);
        c.check(out);
    }

    // A worker context keeps its worker bit whatever the bytes say.
    ImgEngineSettings noWorker = good;
    // 0x0F | 0x40 = 0x4F. The 0x40 bit follows the 8-processor context, while the 2-processor
    // worker-bits case masks 0xFF down to 0x3F.
    noWorker.processFlags = 0x0F;
    Ctx withWorker(Make(true, true, &noWorker, 8));
    EXPECT_EQ(ImgEngine_get_ProcessFlag(withWorker.get()), 0x4F);

    // A mono context: grey output and neutral colour whatever the snapshot holds.
    ImgEngineSettings colourful = good;
    colourful.hue = 40;
    colourful.saturation = 10;
    colourful.brightness = 5;
    colourful.chrome = 0;
    // colour false overrides the snapshot's chrome 0 and its hue, saturation and brightness.
    Ctx mono(Make(true, false, &colourful));
    ImgEngineSettings out;
    ImgEngine_get_ParameterSnapshot(mono.get(), &out);
    EXPECT_EQ(out.chrome, 1);
    EXPECT_EQ(out.hue, 0);
    EXPECT_EQ(out.saturation, 128);
    EXPECT_EQ(out.brightness, 0);

    // RGB-gain mode with packed gains out of range: clamped to 0 … 256, no division by zero.
    ImgEngineSettings gains = good;
    gains.temp = static_cast<int32_t>(0x7FFF0000u | 0x0000u);  // gain0 0, gain1 32767
    // tint carries the third gain. −40 clamps to 0 and reads back as 0 − 128 = −128, while gain 1
    // of 32767 clamps to 256 and reads back as 128.
    gains.tint = -40;
    Ctx rgb(Make(false, true, &gains));
    int g[3];
    ImgEngine_get_WhiteBalanceGain(rgb.get(), g);
    EXPECT_EQ(g[0], -128);
    EXPECT_EQ(g[1], 128);
    EXPECT_EQ(g[2], -128);
}

// The callback is kept only by a context built with matrixCallback true. Storing it calls it at
// once with the current matrix, and a later colour change calls it again with the new matrix.
TEST(EngineSettings, ColorMatrixCallback)
{
    struct Seen {
        int calls = 0;
        int16_t m[9] = {};
    } seen;
    auto fn = [](const int16_t m[9], void *user) {
        auto *s = static_cast<Seen *>(user);
        ++s->calls;
        std::memcpy(s->m, m, sizeof s->m);
    };
    Ctx off(Make(true, true, nullptr, 2, false));
    ImgEngine_put_ColorMatrixCallback(off.get(), fn, &seen, 1);
    EXPECT_EQ(seen.calls, 0);  // no capability: nothing stored, nothing called

    Ctx on(Make(true, true, nullptr, 2, true));
    ImgEngine_put_ColorMatrixCallback(on.get(), fn, &seen, 1);
    ASSERT_EQ(seen.calls, 1);
    const int16_t identity[9] = {512, 0, 0, 0, 512, 0, 0, 0, 512};
    EXPECT_EQ(0, std::memcmp(seen.m, identity, sizeof identity));
    // Each output is its weight divided by 32 and rounded (9617 / 32 = 300.5 → 301). The three sum
    // to 512, the identity's diagonal value.
    const int hsb[3] = {0, 0, 0};  // saturation 0: rows (4898, 9617, 1867) → (153, 301, 58)
    ImgEngine_put_HueSaturationBrightness(on.get(), hsb);
    ASSERT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.m[0], 153);
    EXPECT_EQ(seen.m[1], 301);
    EXPECT_EQ(seen.m[2], 58);
}

}  // namespace settings_test
}  // namespace kestrio
