// What the second group of 1360 x 1024 CCD cameras on the FX2 board share beside the first
// group's: the timing generator of Zorvell02 and Zorvell04 (always the short form, at 16 or
// 8 MHz) and of Zorvell03, Zorvell05 and Yvarin05 (the form their board's revision chooses at
// each open), their exposure register sets and gain codes. Yvarin03 has the Yvarin01 board's
// timing. Each model's file picks from these.
#pragma once

#include <cstdint>

#include "drivers/ccd/ccd_1360.h"
#include "drivers/ccd/tables_1360_second.h"

namespace kestrio::ccd {

// Exposure register sets: whole frame periods in register 98 (long form: 99, counted from
// 4096), the rest in lines in the next register. The boards with a 227 or 127 µs minimum count
// a shorter rest as the minimum.
extern const FrameLineTiming kZorvellShortOnlySet;
extern const FrameLineTiming kZorvellShortSet;
extern const FrameLineTiming kZorvellLongSet;

// The gain code, b = (g x K + 50) / 100, in register 1 (short form) or 5 (long form); a gain
// whose b lies outside K .. 5K writes the model's default code.
extern const GainCode kZorvellGainShort;
extern const GainCode kZorvellGainLong;
extern const GainCode kZorvell03GainShort;
extern const GainCode kZorvell03GainLong;

constexpr uint32_t kZorvellExpoRange[3] = {127, 60000000, 110000};
constexpr uint32_t kZorvellShortOnlyExpoRange[3] = {227, 60000000, 110000};
// The longest exposure and 4 s.
constexpr uint32_t kZorvellFrameDeadlineMs = 64000;

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

// The boards that take either form: table, exposure set and gain register by form (the Bayer
// order is the model's in both).
extern const CcdFormVariants kZorvellForms;
extern const CcdFormVariants kZorvell03Forms;
extern const CcdFormVariants kZorvell05Forms;

}  // namespace kestrio::drivers::ccd
