// The 14 MP sensor on the FX2 board (Brannoc14, Dervale08, Fyllane03): 4096 x 3288 with
// 2048 x 1644 and 1024 x 822 binned or skipped, six speeds. The sensor comes in two variants,
// which the camera reports when it opens: the alternative one reads four more columns, which
// the board trims once told the resolution index, and has its own clocks, line lengths and
// read modes. The models differ only in the data of an Fx2Cmos14Sensor.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

struct eSizeFx2Cmos14 {
    static constexpr ResolutionRow kRows[3] = {{4096, 3288, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
};

namespace cmos16 {

constexpr unsigned kFx2Cmos14Speeds = 6;

// What one model of the sensor brings of its own. Index [0] is the standard variant, [1] the
// alternative one.
struct Fx2Cmos14Sensor {
    // Pixel clocks per microsecond, per speed.
    uint16_t exposureClocks[2][kFx2Cmos14Speeds];
    // Line lengths (pixel clocks) per speed and resolution index; the alternative variant's
    // doubles at a reduced resolution read binned.
    uint16_t lineLengths[2][kFx2Cmos14Speeds][3];
    // The standard variant's video-timing and output system clock dividers.
    uint16_t vtSysDivider, opSysDivider;
    // The pause between the clock registers and the release of their hold.
    uint32_t pllHoldMs;
    // The standard variant's PLL multiplier per speed, written with each line length; null: the
    // multiplier stays as the bring-up wrote it.
    const uint16_t *pllMultipliers;
    // The standard variant's line-length change: the pause after the line length, and after
    // streaming resumes.
    uint32_t lineSettleMs, streamSettleMs;
    // Whether a resolution switch ends with the restart write (else with streaming on).
    bool switchRestarts;
};

// The sensor's colour matrix (rows 2 and 3 do not sum to 1: the engine gets them normalised
// while the colour-matrix option is on) and its exposure and gain ranges.
inline constexpr double kFx2Cmos14ColorMatrix[9] = {
    2.068172,  -0.947522, -0.121386,  //
    -0.326285, 1.577588,  -0.213528,  //
    0.022662,  -0.813646, 1.760265,
};
inline constexpr uint32_t kFx2Cmos14ExpoRange[3] = {400, 2000000, 85000};
inline constexpr uint16_t kFx2Cmos14GainRange[3] = {100, 300, 100};

// The sensor's gain code of a channel input in percent.
uint16_t Fx2Cmos14GainCode(uint32_t percent);
// The blue and red channel inputs of a gain: the gain times 1.515 and 1.56 as the nearest
// doubles of those factors give them, truncated (200 x 1.515 gives 302, not 303).
uint32_t Fx2Cmos14BlueInput(uint32_t percent);
uint32_t Fx2Cmos14RedInput(uint32_t percent);

// A model's traits, given the operations bound to its sensor data (built once per model).
ModelTraits MakeFx2Cmos14Traits(SensorOps ops);

namespace fx2cmos14 {

// What differs in the alternative variant's bring-up between the sensors that carry it: the
// PLL multiplier, the pause before the clock registers' hold is released, and the window.
struct AltBringUp {
    uint16_t pllMultiplier;
    uint32_t pllHoldMs;
    void (*programWindow)(FamilyDriver &driver);
};

// Polls the sensor's identification byte for up to three seconds; false when it never shows.
bool IdentifySensor(FamilyDriver &driver);
// The alternative variant's bring-up once identified: reset, set-up, clocks, window, restart.
void BringUpAltSensor(FamilyDriver &driver, const AltBringUp &bringUp);
// A standby cycle once line length and exposure are in place.
void AfterOpenSpeed(FamilyDriver &driver);
// The four channel gains of a gain in percent under one hold.
void SetGain(FamilyDriver &driver, uint16_t gain);
// The sensor is reset before the board stops streaming; the next open initialises it again.
void StopCamera(FamilyDriver &driver);

bool InitSensor(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor);
void ApplyWindow(FamilyDriver &driver);
void ApplyLineLength(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint16_t speed);
void WriteExposure(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint32_t us, uint16_t speed);
uint32_t ExposureToRows(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, uint32_t us, uint16_t speed);
void ReprogramMode(FamilyDriver &driver);
void SwitchResolution(FamilyDriver &driver, const Fx2Cmos14Sensor &sensor, bool still);

}  // namespace fx2cmos14

// The sensor operations bound to one model's data.
template <const Fx2Cmos14Sensor &Sensor>
struct Fx2Cmos14Ops {
    static bool InitSensor(FamilyDriver &d) { return fx2cmos14::InitSensor(d, Sensor); }
    static void SetSensorClock(FamilyDriver &d, uint16_t speed) { fx2cmos14::ApplyLineLength(d, Sensor, speed); }
    static uint32_t ExposureToRows(FamilyDriver &d, uint32_t us, uint16_t speed)
    {
        return fx2cmos14::ExposureToRows(d, Sensor, us, speed);
    }
    static void WriteExposure(FamilyDriver &d, uint32_t us, uint16_t speed)
    {
        fx2cmos14::WriteExposure(d, Sensor, us, speed);
    }
    static void SwitchResolution(FamilyDriver &d, bool still) { fx2cmos14::SwitchResolution(d, Sensor, still); }

    static ModelTraits Traits()
    {
        SensorOps ops{};
        ops.initSensor = InitSensor;
        ops.setSensorClock = SetSensorClock;
        ops.exposureToRows = ExposureToRows;
        ops.writeExposure = WriteExposure;
        ops.switchResolution = SwitchResolution;
        return MakeFx2Cmos14Traits(ops);
    }
};

// What the camera classes of the three models have in common.
struct Fx2Cmos14Camera {
    static constexpr float kPixelSize = 1.4f;
    static constexpr unsigned kDefaultPreviewIndex = 2;
    static constexpr const double *kColorMatrix = kFx2Cmos14ColorMatrix;
    static constexpr const uint32_t *kExpoRange = kFx2Cmos14ExpoRange;
    static constexpr const uint16_t *kGainRange = kFx2Cmos14GainRange;
};

}  // namespace cmos16

}  // namespace kestrio::drivers
