/*
 * Drives sensors with the 0x30xx register map, each described by a Sensor30xx: start-up, window,
 * line length, clock, exposure, gain, standby and resolution switch. Each per-resolution function
 * picks its row by the driver's resolution index and the port. The driver keeps the line length
 * doubled as its base and last values, while the register gets the plain value. SetLineLength sets
 * that base, which ExposureToRows divides by and may double further.
 */
#include "drivers/cmos16/map30xx.h"

#include <algorithm>
#include <iterator>

#include "camera/settings_holder.h"
#include "base/sync_event.h"
#include "drivers/cmos16/standard_sensor.h"

namespace kestrio::drivers {

namespace {
using cmos16::RegisterWrite;
using cmos16::WriteAll;

// The 0x30xx register map by role.
constexpr uint16_t kRowStart = 0x3002, kColumnStart = 0x3004, kRowEnd = 0x3006, kColumnEnd = 0x3008;
constexpr uint16_t kFrameLength = 0x300A, kLineLength = 0x300C;
constexpr uint16_t kResetControl = 0x301A;
constexpr uint16_t kPllMultiplier = 0x3030;
constexpr uint16_t kReadMode = 0x3040;
constexpr uint16_t kGlobalGain = 0x3060;
constexpr uint16_t kColumnIncrement = 0x30A2, kRowIncrement = 0x30A6;

// Values of the reset/streaming control register.
constexpr uint16_t kResetHold = 0x00D8, kStreamOff = 0x10D8, kStreamOn = 0x10DC, kStreamRestart = 0x10DE,
                   kStandby = 0x10C8;

// Start-up writes with the stream off; the model's setup-end value follows.
constexpr RegisterWrite kAnalogSetup[] = {
    {kResetControl, kStreamOff}, {0x30B0, 0x0000}, {0x3064, 0x1902}, {0x31AC, 0x0C0C},
    {0x3082, 0x0009},            {0x30BA, 0x06EC}, {0x3064, 0x1802}, {0x31AE, 0x0301},
};
// The clock dividers, with speed 2's multiplier.
constexpr RegisterWrite kClockSetup[] = {{0x302A, 6}, {0x302E, 10}, {kPllMultiplier, 147}, {0x302C, 1}};
constexpr uint16_t kPedestal = 0x301E;

// Per speed 0..2: the PLL multiplier, and the rows' clock factor (two thirds of it).
constexpr uint16_t kClockMultipliers[] = {120, 135, 147};
// Two thirds of the same speed's multiplier, for example 147 x 2 / 3 = 98; ExposureToRows
// multiplies microseconds by it.
constexpr uint32_t kRowClockFactors[] = {80, 90, 98};

constexpr uint16_t kFirstColumn = 134, kFirstRow = 6;

// Exposures outside the sensors' range are taken as its nearest end.
constexpr uint32_t kMinExposureUs = 100, kMaxExposureUs = 2000000;
constexpr uint32_t kMaxIntegrationRows = 65535;

// Searched in order: a gain takes the code of the first step whose bound it does not exceed. For
// example, 150 passes 143 and stops at 152, giving code 14; anything above 288 gets kTopGainCode.
constexpr cmos16::GainStep kGainSteps[] = {
    {103, 6},  {107, 7},  {112, 8},  {117, 9},  {122, 10}, {129, 11}, {136, 12}, {143, 13}, {152, 14},
    {161, 15}, {172, 16}, {185, 18}, {199, 20}, {216, 22}, {235, 24}, {259, 26}, {288, 28},
};
constexpr uint16_t kTopGainCode = 30;

// The framework never stores an index past the table.
unsigned RowIndex(const FamilyDriver &driver, const cmos16::Sensor30xx &sensor)
{
    const int index = driver.resolutionIndex();
    // A negative index gives row 0, and an index past the description's resolution count gives its
    // last row.
    return index <= 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(index), sensor.resolutionCount - 1);
}

}  // namespace

namespace cmos16::map30xx {

bool InitSensor(FamilyDriver &driver, const Sensor30xx &sensor)
{
    driver.SensorWrite(kResetControl, kResetHold);
    SleepMs(100);
    driver.SensorWrite(0x3021, 0x0100);
    SleepMs(30);
    WriteAll(driver, kAnalogSetup);
    // The analog setup has turned the stream off; the model's own value then ends the setup. The
    // clock writes after it leave the multiplier at speed 2's value. This function always returns
    // true.
    driver.SensorWrite(kResetControl, sensor.setupEndControl);
    SleepMs(100);
    if (sensor.clearsPedestal)
        driver.SensorWrite(kPedestal, 0);
    WriteAll(driver, kClockSetup);
    SleepMs(100);
    return true;
}

void ProgramWindow(FamilyDriver &driver, const Sensor30xx &sensor)
{
    const unsigned index = RowIndex(driver, sensor);
    const Window30xx &w = driver.usb2Port() ? sensor.usb2Windows[index] : sensor.usb3Windows[index];
    driver.SensorWrite(kColumnIncrement, w.increment);
    // Columns and rows share one increment, and the start column and row never change, so only the
    // ends move with the resolution.
    driver.SensorWrite(kRowIncrement, w.increment);
    driver.SensorWrite(kColumnStart, kFirstColumn);
    driver.SensorWrite(kColumnEnd, w.columnEnd);
    driver.SensorWrite(kRowStart, kFirstRow);
    driver.SensorWrite(kRowEnd, w.rowEnd);
    driver.SensorWrite(kFrameLength, w.frameLength);
    driver.SensorWrite(kReadMode, 0);
    driver.SensorWrite(kResetControl, kStreamRestart);
    SleepMs(10);
}

void SetLineLength(FamilyDriver &driver, const Sensor30xx &sensor)
{
    const unsigned index = RowIndex(driver, sensor);
    const int length = driver.usb2Port() ? sensor.usb2LineLengths[index] : sensor.usb3LineLengths[index];
    // Twice the register value, the unit ExposureToRows divides by.
    driver.setBaseLineLength(2 * length);
    driver.setLastLineLength(2 * length);
    driver.SensorWrite(kLineLength, static_cast<uint16_t>(length));
}

// The multiplier changes with the stream off for 200 ms.
void SetSensorClock(FamilyDriver &driver, uint16_t speed)
{
    driver.SensorWrite(kResetControl, kStreamOff);
    SleepMs(100);
    // Speeds past 2 take speed 2's multiplier.
    driver.SensorWrite(kPllMultiplier, kClockMultipliers[std::min<size_t>(speed, std::size(kClockMultipliers) - 1)]);
    SleepMs(100);
    driver.SensorWrite(kResetControl, kStreamOn);
}

uint32_t ExposureToRows(FamilyDriver &driver, uint32_t us, uint16_t speed)
{
    us = std::clamp(us, kMinExposureUs, kMaxExposureUs);
    // Speeds above the model's last cannot be stored; the table ends there all the same.
    const uint32_t factor = kRowClockFactors[std::min<size_t>(speed, std::size(kRowClockFactors) - 1)];
    uint32_t doubledLength = static_cast<uint32_t>(driver.baseLineLength());
    // For example, Kelvast02 at full resolution on USB3 has base 2300: 94000 us at speed 2 gives
    // 94000 x 98 / 2300 = 4005 rows. 2000000 us gives 85217 rows, halved once to 42608 over a
    // length of 4600, which is written as 2300. The largest product, 196000000, fits in 32 bits.
    uint32_t rows = us * factor / doubledLength;
    // The register holds 16 bits: longer exposures run longer lines instead.
    while (rows > kMaxIntegrationRows) {
        rows /= 2;
        doubledLength *= 2;
    }
    // The register is written only when the length differs from the last one set, and it gets half
    // the doubled value.
    if (static_cast<int>(doubledLength) != driver.lastLineLength()) {
        driver.setLastLineLength(static_cast<int>(doubledLength));
        driver.SensorWrite(kLineLength, static_cast<uint16_t>(doubledLength / 2));
    }
    return rows;
}

void SetGain(FamilyDriver &driver, uint16_t gain)
{
    WriteGainCode(driver, gain, kGainSteps, std::size(kGainSteps), kTopGainCode);
}

void WriteGainCode(FamilyDriver &driver, uint16_t gain, const GainStep *steps, size_t count, uint16_t topCode)
{
    uint16_t code = topCode;
    for (size_t i = 0; i < count; i++) {
        if (gain <= steps[i].upTo) {
            code = steps[i].code;
            break;
        }
    }
    driver.SensorWrite(kGlobalGain, code);
}

void Standby(FamilyDriver &driver)
{
    driver.SensorWrite(kResetControl, kStandby);
}

void SwitchResolution(FamilyDriver &driver, const Sensor30xx &sensor, bool still)
{
    // The line length is set first, then the switch speed, then the window, whose writes end with
    // a stream restart.
    SetLineLength(driver, sensor);
    driver.ProgramSwitchSpeed(still, 5);
    ProgramWindow(driver, sensor);
    SleepMs(20);
}

}  // namespace cmos16::map30xx

}  // namespace kestrio::drivers
