// The 1280 x 1024 monochrome sensor of Fyllane01 and Brannoc03 (8-bit register addresses,
// 16-bit values), and what both boards do alike: the bring-up with the board's own set-up and
// window, the 50 ms pause after the open's speed, the board's streaming state, the stop write.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "camera/settings_holder.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers::cmos8 {

// A board's own values: writes after the reset, blanking and read mode of the window.
struct MonoSxgaBoard {
    const RegisterWrite *setup;
    unsigned setupCount;
    uint16_t horizontalBlanking, verticalBlanking, readMode;
};

namespace mono_sxga {

constexpr uint16_t kHorizontalBlanking = 0x05;
constexpr uint16_t kShutterRows = 0x09;
constexpr uint16_t kGlobalGain = 0x35;

// Exposure (microseconds) minimum and default, and the gain range (percent).
constexpr uint32_t kMinExposureUs = 96, kDefaultExposureUs = 6400;
inline constexpr uint16_t kGainRange[3] = {100, 300, 100};

// The whole frame (1280 x 1024) in 16 transfers of 81,920 bytes and a closing one of length 0.
constexpr uint32_t kTransferBytes = 81920;

inline constexpr double kNoColorMatrix[9] = {};

bool InitSensor(FamilyDriver &driver, const MonoSxgaBoard &board);
void ProgramWindow(FamilyDriver &driver, const MonoSxgaBoard &board);
void AfterOpenSpeed(FamilyDriver &driver);
void StopCamera(FamilyDriver &driver);

// The holder's values of a board with this exposure maximum and automatic-exposure limit.
HolderDefaults Defaults(uint32_t maxExposureUs, uint32_t aeTimeLimit);

// What the camera classes of both boards have in common; each adds its exposure range.
struct Constants {
    static constexpr float kPixelSize = 5.2f;
    static constexpr int kMaxFrameRates[1] = {15};
    static constexpr const double *kColorMatrix = kNoColorMatrix;
    static constexpr const uint16_t *kGainRange = mono_sxga::kGainRange;
};

// The traits of a board: its operations, exposure maximum and automatic-exposure limit, and
// the deadline of a frame read.
ModelTraits Traits(const SensorOps &ops, uint32_t maxExposureUs, uint32_t aeTimeLimit, uint32_t frameDeadlineMs);

}  // namespace mono_sxga

// The operations of a board, over its own speed, exposure and gain.
template <const MonoSxgaBoard &Board>
struct MonoSxgaOps {
    static bool InitSensor(FamilyDriver &d) { return mono_sxga::InitSensor(d, Board); }
    static void ProgramWindow(FamilyDriver &d) { mono_sxga::ProgramWindow(d, Board); }

    static SensorOps With(void (*setSpeed)(FamilyDriver &, uint16_t),
                          uint32_t (*exposureToRows)(FamilyDriver &, uint32_t, uint16_t),
                          void (*setGain)(FamilyDriver &, uint16_t))
    {
        SensorOps ops{};
        ops.initSensor = InitSensor;
        ops.programWindow = ProgramWindow;
        ops.setSensorClock = setSpeed;
        ops.exposureToRows = exposureToRows;
        ops.setGain = setGain;
        ops.afterOpenSpeed = mono_sxga::AfterOpenSpeed;
        // The board streams from the end of the open.
        ops.afterOpen = StartBoardStreaming;
        ops.stopCamera = mono_sxga::StopCamera;
        return ops;
    }
};

}  // namespace kestrio::drivers::cmos8

namespace kestrio::drivers {

// The sensor gets its stop write before the board closes.
template <class Base>
class MonoSxgaDevice : public SpeedRequestBoard<Base> {
public:
    using SpeedRequestBoard<Base>::SpeedRequestBoard;
    ~MonoSxgaDevice() override { this->SensorWrite(0x00, 0x0003); }
};

// One resolution: the whole sensor.
struct eSizeMonoSxga {
    static constexpr ResolutionRow kRows[1] = {{1280, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
