#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::ccd {

namespace ccd_1360_second_local {

// Clocks per 10,000 µs: 8 or 16 MHz on the short-form-only boards, 14.3182 or 28.6364 MHz on
// the others.
constexpr uint32_t kSlow16 = 80000, kFast16 = 160000;
constexpr uint32_t kSlow28 = 143182, kFast28 = 286364;
// Clocks of a period before its first whole line.
constexpr uint32_t kLineStart = 800;

}  // namespace ccd_1360_second_local

// Periods of 1052 lines of 1810 clocks (119,007.5 µs at 16 MHz), the rest from 227 µs.
const FrameLineTiming kZorvellShortOnlySet = {
    ccd_1360_second_local::kSlow16, ccd_1360_second_local::kFast16, ccd_1360_second_local::kLineStart,
    1810, 1052, 98, 0, 99, 1051, {227, 60000000, 110000}, true};
// Short form: periods of 1052 lines of 1810 clocks; long form: 1054 lines of 1796 clocks, the
// frames counted from 4096 in register 99 and the lines in 100. The rest from 127 µs in both.
const FrameLineTiming kZorvellShortSet = {
    ccd_1360_second_local::kSlow28, ccd_1360_second_local::kFast28, ccd_1360_second_local::kLineStart,
    1810, 1052, 98, 0, 99, 1051, {127, 60000000, 110000}, true};
const FrameLineTiming kZorvellLongSet = {
    ccd_1360_second_local::kSlow28, ccd_1360_second_local::kFast28, ccd_1360_second_local::kLineStart,
    1796, 1054, 99, 4096, 100, 1053, {127, 60000000, 110000}, true};

const GainCode kZorvellGainShort = {773, 335, 1};
const GainCode kZorvellGainLong = {773, 335, 5};
const GainCode kZorvell03GainShort = {1546, 507, 1};
const GainCode kZorvell03GainLong = {1546, 507, 5};

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

namespace ccd_1360_second_local {
// The engine's RGGB, also the order a mono model hands its engine.
constexpr int kRggb = 1;
}  // namespace ccd_1360_second_local

const CcdFormVariants kZorvellForms = {
    {&CcdInitShortASpeed, &kZorvellGainShort, &kZorvellShortSet, ccd_1360_second_local::kRggb},
    {&CcdInitLong, &kZorvellGainLong, &kZorvellLongSet, ccd_1360_second_local::kRggb}};
const CcdFormVariants kZorvell03Forms = {
    {&CcdInitShortASpeed, &kZorvell03GainShort, &kZorvellShortSet, ccd_1360_second_local::kRggb},
    {&CcdInitLong, &kZorvell03GainLong, &kZorvellLongSet, ccd_1360_second_local::kRggb}};
const CcdFormVariants kZorvell05Forms = {
    {&CcdInitShortZorvell05, &kZorvellGainShort, &kZorvellShortSet, ccd_1360_second_local::kRggb},
    {&CcdInitLong, &kZorvellGainLong, &kZorvellLongSet, ccd_1360_second_local::kRggb}};

}  // namespace kestrio::drivers::ccd
