// The 0x30xx register map of the 3.1 MP and 1080p sensors, and their programming over a model's
// windows and line lengths: initialisation, window, line length, clock, exposure rows, gain code,
// standby and the resolution switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/framework.h"

namespace kestrio::drivers::cmos16 {

// The read-out window of one resolution: from column 134 and row 6, every pair of columns and
// rows (increment 1) or every second pair (3).
struct Window30xx {
    uint16_t increment, columnEnd, rowEnd, frameLength;
};

// What a model with this sensor brings of its own, per resolution index.
struct Sensor30xx {
    const Window30xx *usb3Windows;
    const Window30xx *usb2Windows;  // the same rows when the port does not change the window
    const int *usb3LineLengths;
    const int *usb2LineLengths;
    unsigned resolutionCount;
    uint16_t setupEndControl;  // the reset/streaming control value that ends the analog setup
    bool clearsPedestal;       // the clock setup begins with 0x301E := 0
};

// One step of an analog gain code table: the largest gain (percent) the code stands for.
struct GainStep {
    uint16_t upTo, code;
};

namespace map30xx {

bool InitSensor(FamilyDriver &driver, const Sensor30xx &sensor);
void ProgramWindow(FamilyDriver &driver, const Sensor30xx &sensor);
void SetLineLength(FamilyDriver &driver, const Sensor30xx &sensor);
void SwitchResolution(FamilyDriver &driver, const Sensor30xx &sensor, bool still);
void SetSensorClock(FamilyDriver &driver, uint16_t speed);
uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed);
void SetGain(FamilyDriver &driver, uint16_t percent);
// The code of the first step that holds the gain (topCode above the last) to the gain register.
void WriteGainCode(FamilyDriver &driver, uint16_t percent, const GainStep *steps, size_t count, uint16_t topCode);
void Standby(FamilyDriver &driver);

// The driver keeps line lengths doubled; before the first SetLineLength they are 2 x 1150.
constexpr int kInitialLineLength = 2300;
// The register of the integration time in rows.
constexpr uint16_t kIntegrationRows = 0x3012;

}  // namespace map30xx

// The 0x30xx programming bound to one model's tables; the model adds its frame geometry.
template <const Sensor30xx &Sensor>
struct Sensor30xxOps {
    static bool InitSensor(FamilyDriver &d) { return map30xx::InitSensor(d, Sensor); }
    static void ProgramWindow(FamilyDriver &d) { map30xx::ProgramWindow(d, Sensor); }
    static void SetLineLength(FamilyDriver &d) { map30xx::SetLineLength(d, Sensor); }
    // An open programs the window and line length before its forced speed.
    static void BeforeOpenSpeed(FamilyDriver &d)
    {
        map30xx::ProgramWindow(d, Sensor);
        map30xx::SetLineLength(d, Sensor);
    }
    static void SwitchResolution(FamilyDriver &d, bool still) { map30xx::SwitchResolution(d, Sensor, still); }

    // Frames of 32-line transfers; frameBytes null: width x height.
    static SensorOps With(uint32_t (*frameBytes)(const FamilyDriver &, unsigned, unsigned) = nullptr)
    {
        SensorOps ops{};
        ops.initSensor = InitSensor;
        ops.programWindow = ProgramWindow;
        ops.setLineLength = SetLineLength;
        ops.setSensorClock = map30xx::SetSensorClock;
        ops.exposureToRows = map30xx::ExposureToRows;
        ops.setGain = map30xx::SetGain;
        ops.standby = map30xx::Standby;
        ops.frameBytes = frameBytes;
        ops.beforeOpenSpeed = BeforeOpenSpeed;
        ops.switchResolution = SwitchResolution;
        return ops;
    }
};

}  // namespace kestrio::drivers::cmos16
