/*
 * Turns exposure times and gain percentages into timing-generator register values and writes them.
 * Times are clamped to the timing's range and counted in clocks given per 10,000 µs, then split
 * into whole frame periods and a rest in lines, or, for the FPGA form, into lines only.
 */
#include "drivers/ccd/exposure.h"

#include <algorithm>
#include <cmath>

namespace kestrio::ccd {

namespace {

constexpr uint64_t kClockUnitUs = 10000;  // the clocks are given per this many microseconds

uint64_t Clock(const FrameLineTiming &timing, uint16_t speed)
{
    return speed == kFastSpeed ? timing.clockFast : timing.clockSlow;
}

}  // namespace

uint32_t TimeToLines(const FrameLineTiming &timing, uint32_t us, uint16_t speed)
{
    // Clocks before the first whole line are dropped: with the long set at slow speed, 1,000 µs is
    // 14,318 clocks, and 14,318 less 800, over 1796, gives 7 lines.
    const uint64_t clocks = Clock(timing, speed) * us / kClockUnitUs;
    if (clocks <= timing.lineStartClocks || timing.lineClocks == 0)
        return 0;
    return static_cast<uint32_t>((clocks - timing.lineStartClocks) / timing.lineClocks);
}

FrameLineValues FrameLineExposure(const FrameLineTiming &timing, uint32_t us, uint16_t speed)
{
    const uint32_t t = std::min(std::max(us, timing.exposureRange[0]), timing.exposureRange[1]);
    const uint64_t clock = Clock(timing, speed);
    // A period is periodClocks / clock x kClockUnitUs µs: frames and the period's multiples
    // are exact quotients.
    const uint64_t periodClocks = uint64_t{timing.frameLines} * timing.lineClocks;
    // Long set at slow speed, 200,000 µs: a period is 1,892,984 clocks, so this gives 1 frame of
    // 132,208 µs and a rest of 67,792 µs, or 540 lines. These are written as 4097 and (1053 - 540)
    // << 12.
    const uint64_t frames = t * clock / (periodClocks * kClockUnitUs);
    const uint64_t whole = frames * periodClocks * kClockUnitUs / clock;
    auto rest = static_cast<uint32_t>(t - whole);
    // When set, a rest below the minimum, including 0 after an exact multiple of a period, is
    // raised to it.
    if (timing.clampRest)
        rest = std::min(std::max(rest, timing.exposureRange[0]), timing.exposureRange[1]);
    // A rest of a whole period's lines or more cannot occur; it is held at the register's end.
    const uint32_t lines = std::min(TimeToLines(timing, rest, speed), timing.lineBase);
    return {static_cast<uint32_t>(timing.frameRegisterBase + frames), (timing.lineBase - lines) << 12};
}

bool WriteFrameLineExposure(TgWriter &writer, const FrameLineTiming &timing, uint32_t us, uint16_t speed)
{
    const FrameLineValues values = FrameLineExposure(timing, us, speed);
    writer.CcdTgWriteShort(timing.frameRegister, values.frameValue);
    return writer.CcdTgWriteShort(timing.lineRegister, values.lineValue);
}

uint32_t ExposureLines(const LineTiming &timing, uint32_t us, uint16_t speed)
{
    const uint32_t t = std::min(std::max(us, timing.exposureRange[0]), timing.exposureRange[1]);
    const uint64_t clock = speed == kFastSpeed ? timing.clockFast : timing.clockSlow;
    if (timing.lineClocks == 0)
        return 0;
    return static_cast<uint32_t>(t * clock / (uint64_t{timing.lineClocks} * kClockUnitUs));
}

uint16_t CcdGainCode(const GainCode &gain, uint16_t percent)
{
    // With scale 495, 200% gives b = 990 and a code of (20 log10 9.9 - 6) / 0.0351 = 396. For the
    // scales shown, a b outside scale .. 5 x scale (below 100% or above 500%) returns the
    // fallback.
    const auto b = static_cast<uint16_t>((uint64_t{percent} * gain.scale + 50) / 100);
    if (b < gain.scale || b - gain.scale > 4 * gain.scale)
        return gain.fallback;
    return static_cast<uint16_t>(static_cast<int>((20.0 * std::log10(b / 100.0) - 6.0) / 0.0351));
}

bool WriteCcdGain(TgWriter &writer, const GainCode &gain, uint16_t percent)
{
    return writer.CcdTgWriteShort(gain.reg, CcdGainCode(gain, percent));
}

}  // namespace kestrio::ccd
