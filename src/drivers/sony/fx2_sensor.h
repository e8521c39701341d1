// The 3.1 MP Sony sensor behind an FX2 controller, as Kelvast06, Nolvarn08 and Dervale10 program
// it: every register travels as the board's Sony command on request 0x0B, exposure is a frame
// length in lines with a shutter offset, speeds are line lengths, and the readout mode command
// picks the resolution. What differs between the models is a small record of constants.
#pragma once

#include <cstdint>

#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio {
class StreamingCamera;
}

namespace kestrio::drivers::sony {

// An FX2 board that relays every sensor register write as its Sony command; the sensor is not
// read back. The board leaves its streaming state before the device closes.
template <class Base>
class Fx2SonyBoard : public Base {
public:
    using Base::Base;
    ~Fx2SonyBoard() override
    {
        this->SetDeviceState(wire::kStateStopped);
        this->CloseDevice();
    }
    bool SensorWrite(uint16_t reg, uint16_t value) { return this->SonyWrite(reg, value); }
    bool SensorRead(uint16_t, uint16_t *) { return false; }
};

// Registers of the sensor, one byte each.
namespace reg {
constexpr uint16_t kStandby = 0x00;
constexpr uint16_t kReadout = 0x02;
constexpr uint16_t kReadoutDrive = 0x04;
constexpr uint16_t kGainLow = 0x05, kGainHigh = 0x06, kGainTop = 0x61;
constexpr uint16_t kLineLengthLow = 0x07, kLineLengthHigh = 0x08;
constexpr uint16_t kFrameLength0 = 0x09, kFrameLength1 = 0x0A, kFrameLength2 = 0x0B;
constexpr uint16_t kShutterLow = 0x0C, kShutterHigh = 0x0D;
}  // namespace reg

// Line length in pixel clocks at speed 0, the one a device object starts with.
constexpr int kSlowestLineLength = 3732;
// The line length of exposures whose frame would not fit at the speed's own.
constexpr int kLongExposureLineLength = 4095;
constexpr uint32_t kMinFrameLength = 1608;
constexpr uint32_t kMaxFrameLength = 0x1FFFF;
constexpr uint32_t kExposureOffsetClocks = 1424;
constexpr uint32_t kMinExposureUs = 244;
constexpr uint32_t kDefaultExposureUs = 94000;

// Gain code per 0.3 dB step: G[i] = 1024 x (1 - 10^(-0.3 i / 20)), rounded.
extern const uint16_t kGainCodes[81];
// The last step of the gain register (bits 10 to 15 of the code count steps past G[80]).
constexpr unsigned kTopGainStep = 80 + 63;

// What a model brings of its own, per resolution index.
struct Fx2Sensor {
    const int *lineLengths;          // by speed 0, 1, 2 and any other speed
    uint8_t startDrive;              // register 0x25 in the start sequence
    unsigned resolutionCount;
    const uint16_t *modes;           // the readout-mode command
    const uint8_t *readouts;         // register 0x02
    const uint8_t *usb3Drive;        // register 0x04 on the USB3 row
    const uint8_t *usb2Drive;        // and on the USB2-port row
    const uint16_t *usb3ClockTenths; // exposure clock factor x 10 on the USB3 row
    const uint16_t *usb2ClockTenths;
    const uint8_t *binning;          // lines stand for binning^2 times the clocks (whole ones)
    const uint32_t *maxExposureUs;   // the longest exposure the model offers, before the sensor's cap
};

// The gain step of a gain in percent, and the code of a step.
unsigned GainStep(uint16_t percent);
uint16_t GainCode(unsigned step);

// The exposure in lines: binning^2 x the whole clocks of t x factor / 10 + the offset, over the
// line length.
uint64_t ExposureLines(uint32_t us, uint32_t clockTenths, uint32_t binning, uint32_t lineLength);
// The longest exposure whose frame fits the frame-length register at the long-exposure line
// length, for a clock factor (x 10) and binning.
uint32_t ReachableExposureUs(uint32_t clockTenths, uint32_t binning);
// The model's line lengths: Kelvast06's and Nolvarn08's (speeds past 2 run as speed 2) and
// Dervale10's (speeds past 2 run as speed 0).
extern const int kFastLineLengths[4];
extern const int kSlowLineLengths[4];

namespace fx2 {

void ExposureRange(const FamilyDriver &driver, const Fx2Sensor &sensor, unsigned index, uint32_t range[3]);
void WriteReadoutMode(FamilyDriver &driver, const Fx2Sensor &sensor);
bool StartSensor(FamilyDriver &driver, const Fx2Sensor &sensor);
void FinishStart(FamilyDriver &driver);
void WriteLineLength(FamilyDriver &driver, const Fx2Sensor &sensor, uint16_t speed);
uint32_t ExposureToRows(FamilyDriver &driver, const Fx2Sensor &sensor, uint32_t us);
// The frame's lines for an exposure of `clocks` pixel clocks (binning already counted in): at
// the speed's line length, or at the long-exposure line when they would not fit, whose change is
// written; at most the frame-length register's top.
uint32_t RowsForClocks(FamilyDriver &driver, uint64_t clocks);
// Frame length and shutter offset for an exposure of `rows` lines.
void WriteFrameLength(FamilyDriver &driver, uint32_t rows);
void WriteExposure(FamilyDriver &driver, const Fx2Sensor &sensor, uint32_t us);
void SetGain(FamilyDriver &driver, uint16_t percent);
void SwitchResolution(FamilyDriver &driver, const Fx2Sensor &sensor, bool still);
void StopCamera(FamilyDriver &driver);

}  // namespace fx2

// The programming bound to one model's record.
template <const Fx2Sensor &Sensor>
struct Fx2SensorOps {
    static void ExposureRange(const FamilyDriver &d, unsigned index, uint32_t range[3])
    {
        fx2::ExposureRange(d, Sensor, index, range);
    }
    static void WriteReadoutMode(FamilyDriver &d) { fx2::WriteReadoutMode(d, Sensor); }
    static bool StartSensor(FamilyDriver &d) { return fx2::StartSensor(d, Sensor); }
    static void WriteLineLength(FamilyDriver &d, uint16_t speed) { fx2::WriteLineLength(d, Sensor, speed); }
    static uint32_t ExposureToRows(FamilyDriver &d, uint32_t us, uint16_t) { return fx2::ExposureToRows(d, Sensor, us); }
    static void WriteExposure(FamilyDriver &d, uint32_t us, uint16_t) { fx2::WriteExposure(d, Sensor, us); }
    static void SwitchResolution(FamilyDriver &d, bool still) { fx2::SwitchResolution(d, Sensor, still); }

    static SensorOps With()
    {
        SensorOps ops{};
        // The open's forced speed comes between the start's readout mode and its final writes.
        ops.initSensor = StartSensor;
        ops.afterOpenSpeed = fx2::FinishStart;
        ops.programWindow = WriteReadoutMode;
        ops.setSensorClock = WriteLineLength;
        ops.exposureToRows = ExposureToRows;
        ops.writeExposure = WriteExposure;
        ops.setGain = fx2::SetGain;
        ops.switchResolution = SwitchResolution;
        ops.stopCamera = fx2::StopCamera;
        ops.exposureRange = ExposureRange;
        return ops;
    }
};

// A model's traits over its record: four-transfer frames of 64 lines, a 12 s deadline, the
// first frame after a switch dropped, RGGB frames, the board's idle cycle at open.
ModelTraits Fx2Traits(const ResolutionRow *resolutions, unsigned count, const HolderDefaults &holder,
                      const SensorOps &ops);

// The engine defaults of a colour model of these sensors with high bit depth: automatic exposure
// up to 350 ms and the given gain, the model's colour matrix and white-balance pre-gains, defect
// tables shared by the readouts.
struct ColourDefaults {
    const uint16_t *gainRange;
    const uint32_t *expoRange;
    unsigned width, height;
    const double *colorMatrix;
    const int *preGains;
    uint8_t sampleBits;
    unsigned defectTables;
    uint16_t aeGainLimit;
};
HolderDefaults MakeColourDefaults(const ColourDefaults &model);

// get_ExpTimeRange of these models: the range of the camera's preview resolution on its row
// (the camera's device object is one of these models').
HRESULT ReportPreviewExposureRange(StreamingCamera &camera, unsigned *minUs, unsigned *maxUs, unsigned *defUs);

}  // namespace kestrio::drivers::sony
