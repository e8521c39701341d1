// Exposure, gain and speed arithmetic of the CCD boards whose timing generator counts the
// exposure itself: whole frame periods in one register, the rest of a period as lines in
// another. Computed in integers, so every build writes the same registers.
#pragma once

#include <cstdint>

#include "drivers/ccd/tg_write.h"

namespace kestrio::ccd {

// The readout speed whose pixel clock is the fast one; every other speed runs the slow clock
// (the register table's speed entry selects it the same way).
constexpr uint16_t kFastSpeed = 1;

struct FrameLineTiming {
    // Pixel clocks per 10,000 µs (the clock in MHz times 10,000) at the slow and the fast speed.
    uint32_t clockSlow, clockFast;
    uint32_t lineStartClocks;  // clocks of a period before its first whole line
    uint32_t lineClocks;
    uint32_t frameLines;       // a frame period is frameLines x lineClocks clocks
    unsigned frameRegister;
    uint32_t frameRegisterBase;
    unsigned lineRegister;
    uint32_t lineBase;         // the line register holds (lineBase - lines) << 12
    uint32_t exposureRange[3]; // minimum, maximum, default (µs)
    // Whether the rest of a period is raised to the range's minimum before it becomes lines
    // (a rest of 1 µs then counts as the shortest exposure), as some boards' firmware expects.
    bool clampRest = false;
};

struct FrameLineValues {
    uint32_t frameValue;  // written to frameRegister
    uint32_t lineValue;   // written to lineRegister
};

// Whole lines in a time shorter than one frame period.
uint32_t TimeToLines(const FrameLineTiming &timing, uint32_t us, uint16_t speed);
// The register values of an exposure time, clamped to the model's range.
FrameLineValues FrameLineExposure(const FrameLineTiming &timing, uint32_t us, uint16_t speed);
// Writes them; the result of the line register's write.
bool WriteFrameLineExposure(TgWriter &writer, const FrameLineTiming &timing, uint32_t us, uint16_t speed);

// The boards whose FPGA stretches the frame take an exposure as a number of lines.
struct LineTiming {
    uint32_t clockSlow, clockFast;  // pixel clocks per 10,000 µs, as above
    uint32_t lineClocks;
    uint32_t exposureRange[3];      // minimum, maximum, default (µs)
};
// Whole lines of an exposure time, clamped to the model's range.
uint32_t ExposureLines(const LineTiming &timing, uint32_t us, uint16_t speed);

struct GainCode {
    uint16_t scale;     // a gain of g % is b = (g x scale + 50) / 100 hundredths
    uint16_t fallback;  // the code of a gain whose b lies outside scale .. 5 x scale
    unsigned reg;
};

uint16_t CcdGainCode(const GainCode &gain, uint16_t percent);
bool WriteCcdGain(TgWriter &writer, const GainCode &gain, uint16_t percent);

}  // namespace kestrio::ccd
