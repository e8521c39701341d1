// Automatic exposure: the meters, single control steps as tables, the closed loop against a
// simulated scene, and the rectangle overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/auto_exposure.h"
#include "engine/engine.h"
#include "engine/image.h"

namespace kestrio {
namespace auto_exposure_test {

using engine::AeLimits;
using engine::AePoint;
using engine::AeState;

// ---- meters ----

// A 4 × 3 top-down frame with sample 100 + 10·row + column.
std::vector<uint8_t> SmallFrame()
{
    // Buffer row 0 is the top row, so index y·4 + x holds 100 + 10·y + x. For example, index 6 (x
    // 2, y 1) is 112, and the largest sample, 123, still fits a byte.
    std::vector<uint8_t> f(12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            f[y * 4 + x] = static_cast<uint8_t>(100 + 10 * y + x);
    return f;
}

// Each case runs both meters on the same 4 × 3 frame. Negative or too-large edges are first pulled
// inside the frame, and a result of −1 marks a rectangle left with no pixels.
TEST(EngineAutoExposure, MetersClampAndAverage)
{
    const std::vector<uint8_t> f = SmallFrame();
    // Rows from the bottom: rows 0 … 1 are buffer rows 2 and 1; columns 1 … 2. Samples 121,
    // 122, 111, 112.
    const RECT inner{1, 0, 3, 2};
    // rect8 is the plain mean from MeterRect8. bayer8 is the result of MeterBayer8, which the
    // worked cases put at three halves of the summed samples, divided by the pixel count.
    struct Case {
        RECT rect;
        int rect8, bayer8;
    };
    const Case kCases[] = {
        {inner, 116, 174},             // 466 / 4; (3·466 >> 1) / 4 = 699 / 4
        {{-5, -5, 2, 2}, 115, 173},    // columns 0 … 1: 120, 121, 110, 111 = 462 / 4
        {{1, 0, 9, 9}, 116, 174},      // far edges clamp to the last row and column
        {{1, 2, 3, 2}, -1, -1},        // empty rows
        {{1, 2, 3, 7}, -1, -1},        // bottom clamps to 2: empty
        {{3, 0, 3, 2}, -1, -1},        // empty columns
        {{3, 0, 8, 2}, -1, -1},        // right clamps to 3: empty
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(engine::MeterRect8(4, 3, c.rect, f.data()), c.rect8) << c.rect.left;
        EXPECT_EQ(engine::MeterBayer8(4, 3, c.rect, f.data()), c.bayer8) << c.rect.left;
    }
    // An all-255 frame shows the Bayer meter's cap: four pixels sum to 1020, times 3 and halved is
    // 1530, and 1530 / 4 = 382 lies above the 8-bit range.
    const uint8_t white[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(engine::MeterBayer8(4, 3, inner, white), 255);  // 382 limited
    // A null frame gives −1, the same result as an empty rectangle.
    EXPECT_EQ(engine::MeterRect8(4, 3, inner, nullptr), -1);
}

TEST(EngineAutoExposure, SixteenBitAndLumaMeters)
{
    const std::vector<uint8_t> f = SmallFrame();
    const RECT inner{1, 0, 3, 2};
    // In the first four cases scale is 2^(bitDepth − 8), so at 12 bits 121 becomes 1936 and the
    // 8-bit mean is still 116. The last case scales by 64, putting 121·64 = 7744 above the 12-bit
    // limit 4095.
    struct Case {
        int bitDepth, scale, expected;
    };
    // Samples scaled to the depth; the mean is brought back to 8 bits.
    const Case kCases[] = {{8, 1, 116}, {10, 4, 116}, {12, 16, 116}, {16, 256, 116},
                           {12, 64, 255}};  // samples above the depth limit at 255
    for (const auto &c : kCases) {
        // Rebuilt from the 8-bit frame for every case, so one case's scaling never compounds into
        // the next.
        std::vector<uint16_t> f16(f.begin(), f.end());
        for (auto &v : f16)
            v = static_cast<uint16_t>(v * c.scale);
        EXPECT_EQ(engine::MeterRect16(4, 3, inner, c.bitDepth, f16.data()), c.expected)
            << c.bitDepth;
    }
    // Two bytes a pixel, luma in byte 1: trunc((Y − 16)·1.164) gives 122, 123, 110, 111.
    std::vector<uint8_t> yuyv(24, 0x80);
    // Only each pixel's second byte carries the frame sample. The first byte stays 0x80, so a
    // meter reading byte 0 would not give 116.
    for (int i = 0; i < 12; ++i)
        yuyv[2 * i + 1] = f[i];
    // The table maps a luma byte to trunc((Y − 16)·1.164). So 0 gives −18.6, truncated toward zero
    // to −18; 16 gives 0; and 255 gives 278.196, truncated to 278.
    const int32_t *luma = engine::LumaTable();
    EXPECT_EQ(luma[0], -18);
    EXPECT_EQ(luma[16], 0);
    EXPECT_EQ(luma[255], 278);
    // The table turns 121, 122, 111, 112 into 122, 123, 110, 111, whose sum 466 over four pixels
    // is 116, the same as the grey meter gives.
    EXPECT_EQ(engine::MeterRect16Lut(4, 3, inner, yuyv.data(), luma), 116);
    std::vector<uint8_t> black(24, 0);
    EXPECT_EQ(engine::MeterRect16Lut(4, 3, inner, black.data(), luma), 0);  // −18 limited
    // Every byte 255 maps to 278, above 8 bits, so the result is limited to 255, just as the black
    // frame's −18 is raised to 0.
    std::vector<uint8_t> bright(24, 255);
    EXPECT_EQ(engine::MeterRect16Lut(4, 3, inner, bright.data(), luma), 255);
}

// ---- single control steps ----

constexpr AeLimits kLimits{100, 2000000, 100, 1000000, 100, 500};

// One call of AutoExpoControl: the starting state, points, last brightness, counter, time and
// gain, the metered brightness m and whether gain may move, then the expected time, gain and state
// afterwards.
struct StepCase {
    const char *name;
    // As the case names use it: 0 is idle, 1 holds one point, 2 holds two bracketing points.
    int state;
    // Each point is (brightness, time, gain), the order the worked comments use.
    AePoint p1, p2;
    int64_t bLast;
    // Cases with counter 0 leave the exposure unchanged; those with counter 2 let the step act.
    int counter;
    uint32_t time;
    uint16_t gain;
    int m;
    bool gainAllowed;
    uint32_t nextTime;
    uint16_t nextGain;
    int nextState;
    // Six values, as the cases use them: range time min and max, AE time min and max, gain min and
    // AE gain max. kLimits gives 100 to 2000000, 100 to 1000000 and 100 to 500.
    AeLimits limits = kLimits;
};

// Worked examples. 'dark, ratio clamped to 10' meters 6, so the ratio 20 is held to 10 and 10000
// becomes 100000. 'dark near the time limit' doubles 800000 to 1600000, capped at the AE time max
// 1000000. 'bright: time not below the AE min' halves 1200 to 600, which is raised to 1000.
TEST(EngineAutoExposure, SingleStepsAsTable)
{
    // Target 120 throughout. Golden values worked by hand from the control rules.
    const StepCase kCases[] = {
        {"white frame idle: range min, gain min", 0, {}, {}, 0, 0, 50000, 300, 255, true, 100,
         100, 0},
        {"white frame, time only: gain kept", 0, {}, {}, 0, 0, 50000, 300, 255, false, 100, 300,
         0},
        {"within the band: idle, unchanged", 1, {60, 5000, 100}, {}, 0, 2, 10000, 100, 118, true,
         10000, 100, 0},
        {"not the third frame: unchanged", 0, {}, {}, 0, 0, 10000, 100, 60, true, 10000, 100, 0},
        {"dark, ratio 2", 0, {}, {}, 0, 2, 10000, 100, 60, true, 20000, 100, 1},
        {"dark, ratio clamped to 10", 0, {}, {}, 0, 2, 10000, 100, 6, true, 100000, 100, 1},
        {"black counts as 1: ratio clamped", 0, {}, {}, 0, 2, 10000, 100, 0, true, 100000, 100,
         1},
        {"dark near the time limit: time capped", 0, {}, {}, 0, 2, 800000, 100, 60, true,
         1000000, 100, 1},
        {"dark at the time limit: gain by the ratio", 0, {}, {}, 0, 2, 1000000, 100, 60, true,
         1000000, 200, 1},
        {"dark at the time limit: gain capped", 0, {}, {}, 0, 2, 1000000, 400, 30, true, 1000000,
         500, 1},
        {"dark at both limits: unchanged", 0, {}, {}, 0, 2, 1000000, 500, 30, true, 1000000, 500,
         1},
        {"dark at the time limit, time only: unchanged", 0, {}, {}, 0, 2, 1000000, 300, 60,
         false, 1000000, 300, 1},
        {"bright with gain: gain falls first", 0, {}, {}, 0, 2, 1000000, 300, 240, true, 1000000,
         150, 1},
        {"bright with gain: gain not below min", 0, {}, {}, 0, 2, 1000000, 150, 240, true,
         1000000, 100, 1},
        {"dark below the time limit: gain back to min", 0, {}, {}, 0, 2, 10000, 300, 60, true,
         20000, 100, 1},
        {"bright below the time limit: gain back to min", 0, {}, {}, 0, 2, 500000, 300, 240,
         true, 500000, 100, 1},
        {"bright at gain min: time falls", 0, {}, {}, 0, 2, 1000000, 100, 240, true, 500000, 100,
         1},
        {"bright, time only: time falls, gain kept", 0, {}, {}, 0, 2, 1000000, 300, 240, false,
         500000, 300, 1},
        {"bright: time not below the AE min", 0, {}, {}, 0, 2, 1200, 100, 240, true, 1000, 100, 1,
         {100, 2000000, 1000, 1000000, 100, 500}},
        {"time above the range: range max, idle", 1, {60, 5000, 100}, {}, 0, 2, 3000000, 100, 60,
         true, 2000000, 100, 0},
        {"gain above the AE max: AE max, idle", 1, {60, 5000, 100}, {}, 0, 2, 10000, 600, 60,
         true, 10000, 500, 0},
        {"gain above the AE max, time only: no effect", 0, {}, {}, 0, 2, 1000000, 600, 60, false,
         1000000, 600, 1},
        {"one point, still dark: ratio step", 1, {40, 5000, 100}, {}, 0, 2, 10000, 100, 60, true,
         20000, 100, 1},
        {"one point, darker still: restart, unchanged", 1, {60, 10000, 100}, {}, 0, 2, 20000, 100,
         50, true, 20000, 100, 1},
        {"one point, brighter saturated: restart to min", 1, {200, 10000, 100}, {}, 0, 2, 20000,
         300, 250, true, 100, 100, 0},
        // Overshot upward: p2 = (130, 20000); 20000 + (−10)(10000)/70 = 20000 − 1428.
        {"one point, overshoot up: interpolate", 1, {60, 10000, 100}, {}, 0, 2, 20000, 100, 130,
         true, 18572, 100, 2},
        // Overshot downward: p2 = old p1 (200, 20000), p1 = (80, 10000);
        // 20000 + (−80)(10000)/120 = 20000 − 6666.
        {"one point, overshoot down: interpolate", 1, {200, 20000, 100}, {}, 0, 2, 10000, 100,
         80, true, 13334, 100, 2},
        // p1 = (100, 20000); 30000 + (−40)(10000)/60 = 30000 − 6666.
        {"bracketed: interpolate", 2, {80, 10000, 100}, {160, 30000, 100}, 160, 2, 20000, 100,
         100, true, 23334, 100, 2},
        // Upper point saturated: p1 = (100, 20000); 20000 + 20000/4.
        {"bracketed, upper saturated: quarter step", 2, {80, 10000, 100}, {250, 40000, 100}, 250,
         2, 20000, 100, 100, true, 25000, 100, 2},
        {"bracketed, below both: back to one point", 2, {80, 10000, 100}, {160, 30000, 100}, 160,
         2, 20000, 100, 70, true, 20000, 100, 1},
        // Moved 1 with 20 still to go: stalled.
        {"bracketed, stalled: back to one point", 2, {80, 10000, 100}, {160, 30000, 100}, 101, 2,
         20000, 100, 100, true, 20000, 100, 1},
        {"bracketed, unmoved and unsaturated: interpolate", 2, {80, 10000, 100},
         {160, 30000, 100}, 100, 2, 20000, 100, 100, true, 23334, 100, 2},
        {"bracketed, points out of order: back to one point", 2, {80, 30000, 100},
         {160, 10000, 100}, 160, 2, 20000, 100, 100, true, 20000, 100, 1},
        // Gain interpolated between the points: p2 = (160, 1000000, 300), p1 = (100, 1000000,
        // 200): G′ = 300 + (−40)(100)/60 = 300 − 66.
        {"bracketed in gain: interpolate gain", 2, {80, 1000000, 150}, {160, 1000000, 300}, 160,
         2, 1000000, 200, 100, true, 1000000, 234, 2},
    };
    // Each case builds a fresh AeState, so no state carries from one case to the next and the
    // table's order does not matter.
    for (const auto &c : kCases) {
        AeState st;
        st.state = c.state;
        st.p1 = c.p1;
        st.p2 = c.p2;
        st.bLast = c.bLast;
        st.counter = c.counter;
        // Time and gain are copied to locals because AutoExpoControl writes its result through the
        // pointers.
        uint32_t time = c.time;
        uint16_t gain = c.gain;
        // Target 120. In 'bright with gain: gain falls first' the meter reads 240, so gain 300
        // halves to 150 while time stays at the limit. From gain 150 the same halving gives 75,
        // held at the gain minimum 100.
        engine::AutoExpoControl(st, c.limits, 120, c.m, c.gainAllowed, &time, &gain);
        EXPECT_EQ(time, c.nextTime) << c.name;
        EXPECT_EQ(gain, c.nextGain) << c.name;
        // The state is checked as well: 'time above the range' and 'gain above the AE max' must
        // drop from state 1 to idle, and the bracketed fall-backs from 2 to 1.
        EXPECT_EQ(st.state, c.nextState) << c.name;
    }
}

TEST(EngineAutoExposure, ExposuresBeyondThirtyTwoBitProducts)
{
    // An hour of exposure: the interpolation's products pass 2^32 and must not wrap.
    const AeLimits limits{100, 3600000000u, 100, 3600000000u, 100, 500};
    // This is the table's 'bracketed: interpolate' case with every time multiplied by 10^5. Meter
    // 100 lies between p1 at 80 and p2 at 160, so the table's 23334 becomes 2333333334.
    AeState st;
    st.state = 2;
    st.p1 = {80, 1000000000, 100};
    st.p2 = {160, 3000000000, 100};
    st.bLast = 160;
    st.counter = 2;
    uint32_t time = 2000000000;
    uint16_t gain = 100;
    // Limits of 3.6·10^9 µs still fit a uint32_t; only intermediate products such as (−40)·10^9
    // exceed 32 bits.
    engine::AutoExpoControl(st, limits, 120, 100, true, &time, &gain);
    // p1 = (100, 2·10^9); 3·10^9 + (−40)(10^9)/60 = 3·10^9 − 666666666.
    EXPECT_EQ(time, 2333333334u);
}

// ---- the closed loop against a simulated scene ----

const uint16_t kGainRange[3] = {100, 800, 100};
// Shared by every engine in this file. The closed loop checks each reported time against elements
// 0 and 1, and gain against kGainRange[0].
const uint32_t kExpoRange[3] = {100, 2000000, 10000};

// Lets unique_ptr free the context through ImgEngine_Destroy, so an ASSERT that leaves a test
// early still releases it.
struct CtxDeleter {
    void operator()(ImgEngineCtx *c) const { ImgEngine_Destroy(c); }
};
using Ctx = std::unique_ptr<ImgEngineCtx, CtxDeleter>;

// Collects every (time, gain) the engine reports. Record recovers the Reports object from the user
// pointer given to ImgEngine_put_AutoExpoEnable.
struct Reports {
    std::vector<std::pair<uint32_t, uint16_t>> calls;
    static void Record(uint32_t time, uint16_t gain, void *user)
    {
        static_cast<Reports *>(user)->calls.emplace_back(time, gain);
    }
};

// Brightness ∝ time · gain, saturating at 255; the sensor applies a reported exposure one
// frame late.
struct Scene {
    // 120.0 / 5000 reaches the target 120 at 5000 µs and gain 100; at gain 300 the same scene
    // needs a third of that time.
    double perMicrosecond;  // brightness per µs at gain 100
    int brightness(uint32_t time, uint16_t gain) const
    {
        // For the dim scene 120.0 / 300000 started at 2000000 µs and gain 800, b is 6400, held at
        // 255, so a start from bright first meters a saturated frame.
        const double b = perMicrosecond * time * gain / 100.0;
        return static_cast<int>(std::min(255.0, b));
    }
};

struct LoopCase {
    const char *name;
    Scene scene;
    uint32_t startTime;
    uint16_t startGain;
    bool timeOnly;
    // maxTime and maxGain are applied only when either is non-zero; zero in both keeps the
    // engine's own AE limits.
    uint32_t maxTime;
    uint16_t maxGain;
};

TEST(EngineAutoExposure, ClosedLoopConvergesWithoutCycling)
{
    // In 'dark scene needs gain' the AE time max is set to 1000000 µs, where the scene reaches
    // only 40 at gain 100. The loop must therefore raise gain to about 300 to reach the band.
    const LoopCase kCases[] = {
        {"bright scene from dark", {120.0 / 5000}, 100, 100, false, 0, 0},
        {"bright scene from bright", {120.0 / 5000}, 2000000, 800, false, 0, 0},
        {"dim scene from dark", {120.0 / 300000}, 100, 100, false, 0, 0},
        {"dim scene from bright", {120.0 / 300000}, 2000000, 800, false, 0, 0},
        {"dark scene needs gain", {120.0 / 3000000}, 100, 100, false, 1000000, 0},
        {"dark scene needs gain from bright", {120.0 / 3000000}, 2000000, 800, false, 1000000, 0},
        {"very bright scene", {120.0 / 300}, 2000000, 800, false, 0, 0},
        {"time only, dim scene", {120.0 / 300000}, 100, 300, true, 0, 0},
        {"time only, bright scene", {120.0 / 5000}, 2000000, 300, true, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        engine::SetOnlineProcessorsForTesting(1);
        // Raw kind 0, which EachRawKindMetersItsOwnWay meters as grey samples, with image and
        // frame both 32 × 24.
        Ctx ctx(ImgEngine_Create(0, 0, 32, 24, 32, 24, nullptr, kGainRange, kExpoRange, 0,
                                 nullptr, 1, 1, 1, 0, 0, 0, 0, 0));
        ASSERT_TRUE(ctx);
        ImgEngine_put_ExpoTime(ctx.get(), c.startTime);
        ImgEngine_put_ExpoAGain(ctx.get(), c.startGain);
        ImgEngine_put_AutoExpoTimeOnly(ctx.get(), c.timeOnly ? 1 : 0);
        if (c.maxTime || c.maxGain)
            ImgEngine_put_MaxAutoExpoTimeAGain(ctx.get(), c.maxTime, c.maxGain);
        uint32_t aeTimeMax;
        uint16_t aeGainMax;
        // Read after any maximum is set, so the per-frame checks use the limits in force for this
        // case.
        ctx->getAutoExpoLimits(&aeTimeMax, &aeGainMax);
        Reports reports;
        ImgEngine_put_AutoExpoEnable(ctx.get(), 1, &Reports::Record, &reports);

        // What the sensor runs with: the exposure reported before the previous frame.
        uint32_t sensorTime = c.startTime, pendingTime = c.startTime;
        // A change the engine reports after frame n is pending, becomes the sensor's at the end of
        // frame n + 1, and first lights frame n + 2.
        uint16_t sensorGain = c.startGain, pendingGain = c.startGain;
        std::vector<uint8_t> raw(32 * 24);
        int convergedAt = -1;
        std::size_t callsAtConvergence = 0;
        // 240 frames leave as many again after the 120-frame convergence limit, to show that the
        // exposure then stays put.
        constexpr int kFrames = 240;
        for (int frame = 0; frame < kFrames; ++frame) {
            const int b = c.scene.brightness(sensorTime, sensorGain);
            // A uniform frame, so every meter and rectangle sees the brightness b.
            std::fill(raw.begin(), raw.end(), static_cast<uint8_t>(b));
            // The report count before this update, so the check after it can demand exactly one
            // report per change and none otherwise.
            const std::size_t before = reports.calls.size();
            ImgEngine_UpdateAutoExpo(ctx.get(), raw.data(), nullptr);
            // The sensor takes the exposure that was pending while this frame was metered; the
            // engine's new value becomes pending below.
            sensorTime = pendingTime;
            sensorGain = pendingGain;
            uint32_t time;
            uint16_t gain;
            ImgEngine_get_ExpoTime(ctx.get(), &time);
            ImgEngine_get_ExpoAGain(ctx.get(), &gain);
            // One report per change, carrying the change.
            if (time != pendingTime || gain != pendingGain) {
                ASSERT_EQ(reports.calls.size(), before + 1) << frame;
                EXPECT_EQ(reports.calls.back(), std::make_pair(time, gain));
            } else {
                ASSERT_EQ(reports.calls.size(), before) << frame;
            }
            pendingTime = time;
            pendingGain = gain;
            // Limits, and gain above its minimum only at the time limit.
            EXPECT_GE(time, kExpoRange[0]);
            EXPECT_LE(time, kExpoRange[1]);
            if (c.timeOnly) {
                EXPECT_EQ(gain, c.startGain);
            } else if (frame > 0) {
                // Skipped on frame 0, where the engine may still hold a start exposure, such as
                // 2000000 µs at gain 800, beyond the AE limits.
                EXPECT_LE(time, aeTimeMax);
                EXPECT_LE(gain, aeGainMax);
                // Gain above its minimum is allowed only once time sits at the AE time max,
                // matching the control step that raises time first.
                if (gain > kGainRange[0]) {
                    EXPECT_EQ(time, aeTimeMax) << frame;
                }
            }
            // Convergence needs the brightness within 4 of 120 and no change still on its way to
            // the sensor. A frame that lands in the band only because of the lag does not count.
            if (convergedAt < 0 && std::abs(b - 120) <= 4 && sensorTime == time &&
                sensorGain == gain) {
                convergedAt = frame;
                callsAtConvergence = reports.calls.size();
            }
        }
        ASSERT_GE(convergedAt, 0) << "never reached the band";
        // Every case must settle within the first 120 of the 240 frames.
        EXPECT_LE(convergedAt, 120);
        // No limit cycle: once in the band, the exposure stays put.
        EXPECT_EQ(reports.calls.size(), callsAtConvergence);
        // The final sensor exposure, not just the reported one, must light the scene within the
        // band.
        EXPECT_LE(std::abs(c.scene.brightness(sensorTime, sensorGain) - 120), 4);
    }
}

TEST(EngineAutoExposure, EachRawKindMetersItsOwnWay)
{
    // Each frame meters 60 against the target 120, so the first acted-on step doubles the time.
    struct Case {
        const char *name;
        int rawKind;
        int bytesPerPixel;
        // For two-byte pixels the odd bytes hold luma; for the one-byte kinds both values are
        // equal.
        uint8_t even, odd;  // bytes at even and odd offsets
    };
    // Bayer 40 reaches 60 through the 3/2 factor seen in MetersClampAndAverage: 40·3/2 = 60.
    const Case kCases[] = {
        {"grey samples", 0, 1, 60, 60},
        {"Bayer: mean 40 counts as 60", 2, 1, 40, 40},
        {"luma in byte 1: trunc((68 − 16)·1.164) = 60", 1, 2, 0x80, 68},
    };
    for (const auto &c : kCases) {
        engine::SetOnlineProcessorsForTesting(1);
        Ctx ctx(ImgEngine_Create(c.rawKind, 0, 20, 10, 20, 10, nullptr, kGainRange, kExpoRange,
                                 0, nullptr, 1, 1, 1, 0, 0, 0, 0, 0));
        ASSERT_TRUE(ctx);
        ImgEngine_put_ExpoTime(ctx.get(), 10000);
        ImgEngine_put_AutoExpoEnable(ctx.get(), 1, nullptr, nullptr);
        // Sized as width × height × bytes per pixel: 200 bytes for one-byte kinds, 400 for luma
        // pairs.
        std::vector<uint8_t> raw(20 * 10 * c.bytesPerPixel);
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = (i & 1) ? c.odd : c.even;
        ImgEngine_UpdateAutoExpo(ctx.get(), raw.data(), nullptr);
        uint32_t time;
        ImgEngine_get_ExpoTime(ctx.get(), &time);
        EXPECT_EQ(time, 20000u) << c.name;
    }
    // The 16-bit context scales 12-bit samples down: 960 → 60.
    engine::SetOnlineProcessorsForTesting(1);
    // The samples are 12-bit, and 960 = 60·16, so the meter sees 60 and the time doubles as it
    // does for the 8-bit kinds.
    std::unique_ptr<ImgEngineCtx16, void (*)(ImgEngineCtx16 *)> ctx16(
        ImgEngine16_Create(0, 0, 20, 10, 20, 10, nullptr, kGainRange, kExpoRange, 0, nullptr, 12,
                           1, 1, 1, 0, 0, 0, 0),
        ImgEngine16_Destroy);
    ASSERT_TRUE(ctx16);
    ImgEngine16_put_ExpoTime(ctx16.get(), 10000);
    ImgEngine16_put_AutoExpoEnable(ctx16.get(), 1, nullptr, nullptr);
    // 200 samples, one per pixel of the 20 × 10 frame.
    std::vector<uint16_t> raw16(200, 960);
    ImgEngine16_UpdateAutoExpo(ctx16.get(), raw16.data(), nullptr);
    uint32_t time;
    ImgEngine16_get_ExpoTime(ctx16.get(), &time);
    EXPECT_EQ(time, 20000u);
}

TEST(EngineAutoExposure, RegionOfInterestMustHoldTheRectangle)
{
    engine::SetOnlineProcessorsForTesting(1);
    Ctx ctx(ImgEngine_Create(0, 0, 20, 10, 20, 10, nullptr, kGainRange, kExpoRange, 0, nullptr,
                             1, 1, 1, 0, 0, 0, 0, 0));
    ASSERT_TRUE(ctx);
    // Raw rows 2 … 5, columns 4 … 10 → engine columns 4 … 10, rows (10 − 5 − 1) = 4 …
    // (10 − 2 − 1) = 7.
    const RECT kRect{4, 2, 10, 5};
    // Returns 1 when the rectangle is accepted. The ROI cases below are then compared against its
    // engine coordinates, columns 4 … 10 and rows 4 … 7.
    ASSERT_EQ(ImgEngine_put_AEAuxRect(ctx.get(), &kRect), 1);
    struct Case {
        RECT roi;
        uint32_t time;
    };
    // Only the first ROI holds columns 4 … 10 and rows 4 … 7. The others cut the left edge (5),
    // the right edge (9) or the top (5), and then the time stays at 10000 instead of doubling.
    const Case kCases[] = {{{0, 0, 12, 8}, 20000}, {{5, 0, 12, 8}, 10000}, {{0, 0, 9, 8}, 10000},
                           {{0, 5, 12, 8}, 10000}};
    for (const auto &c : kCases) {
        // Every case restarts from 10000 µs and enables automatic exposure again before its one
        // update.
        ImgEngine_put_ExpoTime(ctx.get(), 10000);
        ImgEngine_put_AutoExpoEnable(ctx.get(), 1, nullptr, nullptr);
        const int w = c.roi.right - c.roi.left, h = c.roi.bottom - c.roi.top;
        // The buffer covers only the region, every pixel at 60, half the target.
        std::vector<uint8_t> raw(w * h, 60);
        ImgEngine_UpdateAutoExpo(ctx.get(), raw.data(), &c.roi);
        uint32_t time;
        ImgEngine_get_ExpoTime(ctx.get(), &time);
        EXPECT_EQ(time, c.time) << c.roi.left << "," << c.roi.top << "," << c.roi.right;
    }
}

// ---- overlay ----

TEST(EngineAutoExposure, OverlayBlinksInsideTheRectangle)
{
    engine::SetOnlineProcessorsForTesting(1);
    Ctx ctx(ImgEngine_Create(0, 0, 8, 6, 8, 6, nullptr, kGainRange, kExpoRange, 0, nullptr, 1,
                             1, 1, 0, 0, 0, 0, 0));
    ASSERT_TRUE(ctx);
    ImgEngine_put_ProcessFlag(ctx.get(), 0);
    // Raw rows 1 … 3 top-down, columns 2 … 5 → engine columns 2 … 4, rows from the bottom
    // (6 − 3 − 1) = 2 … (6 − 1 − 1) = 4, exclusive.
    const RECT kRect{2, 1, 5, 3};
    ASSERT_EQ(ImgEngine_put_AEAuxRect(ctx.get(), &kRect), 1);
    ImgEngine_put_ShowAERect(ctx.get(), 1);
    const std::size_t stride = engine::DibStride(8);
    std::vector<uint8_t> image(stride * 6);
    // Byte i holds i·7 modulo 256, so neighbouring bytes differ and an inverted byte can be told
    // from an untouched one.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    // The expected pattern over six calls: no overlay on the first and fifth, overlay on the
    // others.
    const bool kDrawn[] = {false, true, true, true, false, true};
    for (bool drawn : kDrawn) {
        // Each call gets a fresh copy, so an inversion from one call never carries into the next.
        std::vector<uint8_t> frame = image;
        ImgEngine_ProcessRgb(ctx.get(), frame.data(), nullptr);
        for (int y = 0; y < 6; ++y)
            for (std::size_t x = 0; x < stride; ++x) {
                const std::size_t i = y * stride + x;
                // Engine columns 2 … 4, at three bytes a pixel, are bytes 6 … 14, in rows 2 and 3.
                // Every other byte, and every byte on frames without the overlay, must come back
                // unchanged.
                const bool inside = drawn && y >= 2 && y < 4 && x >= 6 && x < 15;
                EXPECT_EQ(frame[i], inside ? static_cast<uint8_t>(~image[i]) : image[i])
                    << y << "," << x;
            }
    }
}

TEST(EngineAutoExposure, OverlayInvertsWithinTheSampleDepth)
{
    engine::SetOnlineProcessorsForTesting(1);
    std::unique_ptr<ImgEngineCtx16, void (*)(ImgEngineCtx16 *)> ctx(
        ImgEngine16_Create(0, 0, 4, 4, 4, 4, nullptr, kGainRange, kExpoRange, 0, nullptr, 12, 1,
                           1, 1, 0, 0, 0, 0),
        ImgEngine16_Destroy);
    ASSERT_TRUE(ctx);
    ImgEngine16_put_ProcessFlag(ctx.get(), 0);
    // The whole frame but the outer ring (rows, columns 1 … 2).
    const RECT kRect{1, 0, 3, 2};
    ASSERT_EQ(ImgEngine16_put_AEAuxRect(ctx.get(), &kRect), 1);
    ImgEngine16_put_ShowAERect(ctx.get(), 1);
    // Grey raw 0x100 (12 bits) everywhere; processed twice, the second frame shows the overlay.
    std::vector<uint8_t> out(engine::DibStride(4) * 4);
    for (int pass = 0; pass < 2; ++pass) {
        // A fresh raw buffer each pass; only the second pass's output is checked.
        std::vector<uint16_t> raw(16, 0x100);
        ImgEngine16_ProcessMono(ctx.get(), raw.data(), out.data(), nullptr);
    }
    // Engine rectangle: columns 1 … 2, rows (4 − 2 − 1) = 1 … (4 − 0 − 1) = 3 exclusive.
    // Inverted in 12 bits: 0xEFF, to bytes 0xEF; untouched 0x10.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = y >= 1 && y < 3 && x >= 1 && x < 3;
            // Reads the first byte of each three-byte pixel.
            EXPECT_EQ(out[y * engine::DibStride(4) + 3 * x], inside ? 0xEF : 0x10) << y << x;
        }
}

TEST(EngineAutoExposure, MeteringScalesTheRectangleToTheFrame)
{
    // Image half the frame size: the rectangle (image coordinates) covers twice as many frame
    // pixels. Only those pixels are 60; the first acted-on frame doubles the time.
    engine::SetOnlineProcessorsForTesting(1);
    Ctx ctx(ImgEngine_Create(0, 0, 16, 12, 32, 24, nullptr, kGainRange, kExpoRange, 0, nullptr,
                             1, 1, 1, 0, 0, 0, 0, 0));
    ASSERT_TRUE(ctx);
    ImgEngine_put_ExpoTime(ctx.get(), 10000);
    ImgEngine_put_AutoExpoEnable(ctx.get(), 1, nullptr, nullptr);
    // Background 250 is far above the target, so the time can only double if the meter reads the
    // 60 pixels alone. Any pixel of 250 inside the metered area would raise the mean.
    std::vector<uint8_t> raw(32 * 24, 250);
    // The engine rectangle scaled by 2, rows from the bottom.
    const RECT kRect{4, 4, 10, 8};
    ASSERT_EQ(ImgEngine_put_AEAuxRect(ctx.get(), &kRect), 1);
    // Engine: left 2, right 5, top (24 − 8 − 1)·12/24 = 7, bottom (24 − 4 − 1)·12/24 = 9;
    // in the frame: columns 4 … 9, rows from the bottom 14 … 17, buffer rows 6 … 9.
    for (int y = 6; y <= 9; ++y)
        for (int x = 4; x <= 9; ++x)
            raw[y * 32 + x] = 60;
    // No region is given, so the whole 32 × 24 frame is passed.
    ImgEngine_UpdateAutoExpo(ctx.get(), raw.data(), nullptr);
    uint32_t time;
    ImgEngine_get_ExpoTime(ctx.get(), &time);
    EXPECT_EQ(time, 20000u);
}

}  // namespace auto_exposure_test
}  // namespace kestrio
