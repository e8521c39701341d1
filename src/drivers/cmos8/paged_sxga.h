// The 1.3 MP colour sensor of Brannoc04 and Dervale01: 8-bit register numbers in pages selected
// by register 0xF0, one 1280 x 1024 window read whole or reduced by 2 or 4 in both directions.
// Its programming is the same on both boards; the boards differ in their speeds.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "camera/settings_holder.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"

namespace kestrio::drivers {

struct eSizePagedSxga {
    static constexpr ResolutionRow kRows[3] = {{1280, 1024, 1, 1}, {640, 512, 2, 1}, {320, 256, 4, 1}};
};

namespace cmos8::paged_sxga {

inline constexpr uint32_t kExpoRange[3] = {140, 2000000, 44000};
inline constexpr uint16_t kGainRange[3] = {100, 300, 100};

// Rows row by row, in the order the engine takes them; each sums to 1.
inline constexpr double kColorMatrix[9] = {
    1.97787,    -0.895394, -0.0824724,  //
    -0.411348,  1.77948,   -0.368129,   //
    -0.0926084, -1.29428,  2.38689,
};

// What the camera classes of both boards have in common.
struct Constants {
    static constexpr float kPixelSize = 3.6f;
    static constexpr int kMaxFrameRates[3] = {15, 26, 50};
    static constexpr const double *kColorMatrix = paged_sxga::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = paged_sxga::kExpoRange;
    static constexpr const uint16_t *kGainRange = paged_sxga::kGainRange;
};

// The nearest whole number of rows of rowTicks (1/24 us) in an exposure.
uint32_t ExposureToRows(uint32_t us, uint32_t rowTicks);

// The sensor's programming with a board's speed: its code for each speed and the row time.
ModelTraits Traits(void (*setSpeed)(FamilyDriver &, uint16_t),
                   uint32_t (*exposureToRows)(FamilyDriver &, uint32_t, uint16_t));

}  // namespace cmos8::paged_sxga

}  // namespace kestrio::drivers
