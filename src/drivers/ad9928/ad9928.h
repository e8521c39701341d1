// The CCD cameras with an AD9928 front end and timing generator behind an FX3 board, cooled or
// not, on the driver framework. Every register of the front end and of the board is 32 bits
// wide and is written with the two halves of bFX3WriteAD9928 and read with ReadFpga32. A model
// gives its constants as an Ad9928Model (readout modes with their tables, line timing, exposure
// clock and gain factor, identity handshake, cooling, trigger input, light frequency) and its
// device class as Ad9928CooledBoard or Ad9928Board over CEzusbCmosSony<4, T, 1>. Compiled once;
// each model is a record on it.
#pragma once

#include <cstdint>

#include "drivers/framework.h"
#include "usb/device_ids.h"
#include "usb/ezusb.h"

namespace kestrio::drivers::ad9928 {

// Registers of the front end and the board.
namespace reg {
constexpr uint16_t kShutter = 0x75;
constexpr uint16_t kGain = 0x105;
constexpr uint16_t kReset = 0x0000;
constexpr uint16_t kClockControl = 0x0138;
constexpr uint16_t kLineStart = 0x1000;
constexpr uint16_t kLineLength = 0x2000;
constexpr uint16_t kModeValue = 0x3000;
constexpr uint16_t kFrameLength = 0x4000;
constexpr uint16_t kWidth = 0x1300;
constexpr uint16_t kHeight = 0x1400;
constexpr uint16_t kFrameCount = 0x1500;
constexpr uint16_t kTriggerSource = 0x2500;
constexpr uint16_t kFanDrive = 0x2300;
constexpr uint16_t kFanDriveSetting = 0x2400;
constexpr uint16_t kCoolerTarget = 0x2600;
constexpr uint16_t kCoolerDrive = 0x2700;
constexpr uint16_t kHighBitDepth = 0x5000;
constexpr uint16_t kTemperature = 0x6000;
constexpr uint16_t kPowerCooler = 0xA000;
constexpr uint16_t kPowerOn = 0xB000;
constexpr uint16_t kPowerCoolerPrepare = 0xD000;
constexpr uint16_t kPowerFanOff = 0xE000;
constexpr uint16_t kPowerOff = 0xF000;
constexpr uint16_t kIdentity = 0xFFFF;
}  // namespace reg

// The front end's answer at its identity register.
constexpr uint32_t kIdentityValue = wire::kAd9928Identity;

// Frame counts of the board: none, and free run.
constexpr uint16_t kCountNone = 0;
constexpr uint16_t kCountFreeRun = 0xFFFF;
// Trigger sources: the external input, the counts the library writes.
constexpr uint8_t kSourceExternal = 0;
constexpr uint8_t kSourceSoftware = 1;

// One row of a mode table: a register write, or a pause of `value` ms where reg is 0xFFFF.
struct TableRow {
    uint32_t reg, value;
};
constexpr uint32_t kPauseRow = 0xFFFF;

struct ModeTable {
    const TableRow *rows;
    unsigned count;
    // A board on a USB 2.0 port takes register 0x563 := 0x46001 after this table.
    bool usb2Fix;
};

// One readout mode: its table, size and the values the mode programming writes.
struct ReadoutMode {
    const ModeTable *table;
    uint16_t width, height;
    uint16_t lineStart, baseLineLength;
    uint32_t modeValue, frameLength;
};

// A line-timing register that packs two 13-bit fields, high x 8192 + low, each of which may
// stretch by the line extension X.
struct PackedTiming {
    uint16_t high, low;
    bool highStretches, lowStretches;
    uint32_t Value(uint32_t x) const
    {
        return (high + (highStretches ? x : 0u)) * 8192u + low + (lowStretches ? x : 0u);
    }
};

// The line timing of a model, written by SetSpeed for the speed's line extension.
struct LineTiming {
    uint16_t shiftStart;       // register 0x1800 := shiftStart + X
    PackedTiming clamp;        // 0x003A, 0x04D7, 0x04FF
    PackedTiming sample;       // 0x04D8, 0x0500
    // The last writes: registers and the timing each takes (clamp, sample or tail).
    struct Tail {
        uint16_t reg;
        enum Source : uint8_t { Clamp, Sample, Own } source;
    };
    const Tail *tail;
    unsigned tailCount;
    PackedTiming own;
    // Line extension by speed 0 and 1: USB3 row (any depth), USB 2.0 port at 8 and at 14 bits.
    uint16_t usb3[2], usb2Port8[2], usb2Port14[2];
};

// Exposure clock: lines = t x clockKHz / (line length x 1000), truncated, or rounded to the
// nearest line (halves up) when rounds.
struct ExposureClock {
    uint64_t clockKHz;
    bool rounds;
};

struct Ad9928Model {
    const ReadoutMode *modes;
    unsigned modeCount;
    // The mode a resolution index reads in.
    unsigned (*modeOf)(unsigned resolution);
    wire::Ad9928Handshake handshake;
    // Register 0x0138 after the reset write; 0: the mode table carries it.
    uint32_t clockControl;
    LineTiming timing;
    ExposureClock clock;
    // Gain factor K in thousandths (1400 = 1.4).
    uint32_t gainFactorMilli;
    int bayerOrder;
    // A board with fan, cooler and temperature sensor. An uncooled board has none of their
    // registers: nothing of the cooling sequences is sent to it at any start or stop.
    bool cooled = true;
    // A board with an external trigger input has the trigger-source register; one with a
    // software trigger only is never sent it.
    bool triggerInput = true;
    // Whether the engine rounds exposures to the light period (the model's light frequency).
    bool lightFrequency = false;
    // The line length until the first speed is programmed; 0: the first mode's base.
    uint32_t initialLineLength = 0;
};

// Exposure and gain conversions (pure).
uint32_t ExposureToLines(const ExposureClock &clock, uint32_t us, int lineLength);
int32_t GainToCode(uint32_t gainFactorMilli, uint16_t percent);
// The shutter and frame-length values of an exposure of `lines` in a frame of frameLength lines.
struct ShutterValues {
    uint32_t shutter, frameLength;
};
ShutterValues ShutterFor(uint32_t lines, uint32_t frameLength);
// The line extension of a speed on a row at a depth.
uint32_t LineExtension(const LineTiming &timing, uint16_t speed, bool usb2Port, bool highBitDepth);

// Board operations of every AD9928 device class (on the device alone).
bool WriteFrameCount(CEzusbBase &device, uint16_t count);
// The trigger mode to the board: the frame count, and the source where the board has an input.
HRESULT ApplyTriggerMode(CEzusbBase &device, bool triggerInput);
HRESULT ReadTemperature(CEzusbBase &device, short *tenthsOfDegree);
HRESULT PutFanSpeed(CEzusbBase &device, uint16_t speed);
HRESULT PutTecEnable(CEzusbBase &device, int on);
HRESULT PutTecTarget(CEzusbBase &device, int tenthsOfDegree);
// The trigger source of the device's trigger mode: the external input only in external mode.
uint8_t SourceOfMode(uint8_t mode);

// The device class of an uncooled AD9928 model: its temperature and cooling slots keep the
// device's E_NOTIMPL.
template <class Base>
class Ad9928Board : public Base {
public:
    using Base::Base;
    ~Ad9928Board() override
    {
        // A camera closed with its device still open (a version query, no Start) is told to
        // stop before the connection closes; nothing is sent when the device is closed.
        if (this->Handle() != nullptr)
            this->SetDeviceState(wire::kStateStopped);
    }
    HRESULT HardwareTrigger(uint16_t count) override { return WriteFrameCount(*this, count) ? S_OK : E_FAIL; }
};

// The device class of a cooled AD9928 model: temperature, fan and cooler.
template <class Base>
class Ad9928CooledBoard : public Ad9928Board<Base> {
public:
    using Ad9928Board<Base>::Ad9928Board;
    HRESULT GetTemperature(short *tenthsOfDegree) override { return ReadTemperature(*this, tenthsOfDegree); }
    HRESULT PutFanSpeed(uint16_t speed) override { return ad9928::PutFanSpeed(*this, speed); }
    HRESULT PutTecEnable(int on) override { return ad9928::PutTecEnable(*this, on); }
    HRESULT PutTecTarget(int tenthsOfDegree) override { return ad9928::PutTecTarget(*this, tenthsOfDegree); }
};

// The framework's operations of a model, compiled once and given the model.
bool BringUp(FamilyDriver &driver, const Ad9928Model &model);
void ProgramMode(FamilyDriver &driver, const Ad9928Model &model);
void WriteLineTiming(FamilyDriver &driver, const Ad9928Model &model, uint16_t speed);
void WriteExposure(FamilyDriver &driver, const Ad9928Model &model, uint32_t us);
void SetGain(FamilyDriver &driver, const Ad9928Model &model, uint16_t percent);
// After the open's forced speed: a 10 ms exposure, the frame-count cycle, fan and cooler (on a
// cooled board). A write the camera did not take (a camera unplugged during the start) closes
// the device.
void FinishBringUp(FamilyDriver &driver, const Ad9928Model &model);
void PutHighBitDepth(FamilyDriver &driver);
void StopCamera(FamilyDriver &driver, const Ad9928Model &model);
// Sends a mode table; false at the first write that failed (the rest is not sent).
bool SendModeTable(CEzusbBase &device, const ModeTable &table);

// The device object's mode fields the exposure needs: the current mode's frame length.
uint32_t FrameLengthOf(const FamilyDriver &driver, const Ad9928Model &model);

// Every frame carries 4 bytes after its samples (one or two bytes each).
constexpr uint32_t kFrameTrailerBytes = 4;
uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height);

template <const Ad9928Model &M>
struct Ad9928Ops {
    static bool InitSensor(FamilyDriver &d) { return BringUp(d, M); }
    static void ProgramWindow(FamilyDriver &d) { ProgramMode(d, M); }
    static void SetClock(FamilyDriver &d, uint16_t speed) { WriteLineTiming(d, M, speed); }
    static uint32_t Rows(FamilyDriver &d, uint32_t us, uint16_t)
    {
        return ExposureToLines(M.clock, us, d.lastLineLength());
    }
    static void Gain(FamilyDriver &d, uint16_t percent) { SetGain(d, M, percent); }
    static void Exposure(FamilyDriver &d, uint32_t us, uint16_t) { WriteExposure(d, M, us); }
    static void Finish(FamilyDriver &d) { FinishBringUp(d, M); }
    static void Stop(FamilyDriver &d) { StopCamera(d, M); }
    static HRESULT TriggerMode(FamilyDriver &d) { return ApplyTriggerMode(d.usb(), M.triggerInput); }

    static SensorOps With()
    {
        SensorOps ops{InitSensor, ProgramWindow, SetClock, Rows, Gain};
        ops.writeExposure = Exposure;
        ops.afterOpenSpeed = Finish;
        ops.stopCamera = Stop;
        ops.applyTriggerMode = TriggerMode;
        ops.putHighBitDepth = PutHighBitDepth;
        ops.frameBytes = FrameBytes;
        return ops;
    }
};

// The frame deadline in video mode: a whole maximum exposure and a little more.
constexpr uint32_t kVideoDeadlineMs = 1004000;

// The framework traits of a model.
ModelTraits Ad9928Traits(const ResolutionRow *resolutions, unsigned count, const HolderDefaults &holder,
                         const Ad9928Model &model, const SensorOps &ops, uint32_t transferBytes,
                         uint32_t linesPerTransfer);

}  // namespace kestrio::drivers::ad9928
