// Pavrel05: the device classes of the model, for the camera class in pavrel05.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

namespace sony {

// A board that reaches the sensor's registers (16-bit addresses, one byte each) over its I2C
// relay. The board leaves its streaming state before the device closes.
template <class Base>
class I2cSonyBoard : public Base {
public:
    using Base::Base;
    ~I2cSonyBoard() override
    {
        this->SetDeviceState(wire::kStateStopped);
        this->CloseDevice();
    }
    bool SensorWrite(uint16_t reg, uint16_t value) { return this->SonyI2cWrite(reg, value); }
    bool SensorRead(uint16_t reg, uint16_t *value) { return this->SonyI2cRead(reg, value); }
};

// The sensor's constants the tests check against.
constexpr int kPavrel05LineLengths[4] = {4200, 2800, 1400, 1400};
// Exposure factor by resolution (tenths) and the line-length divisor (hundredths).
constexpr uint32_t kPavrel05FactorTenths[2] = {270, 305};
constexpr uint32_t kPavrel05DivisorHundredths = 246;
constexpr uint32_t kPavrel05MinFrameLength[2] = {1920, 1780};
constexpr uint32_t kPavrel05ShutterOffset = 10;
// The start table: count and the sum of (register x 256 + value) over its writes.
constexpr unsigned kPavrel05StartTableCount = 70;
extern const RegisterWrite kPavrel05StartTable[kPavrel05StartTableCount];

// The gain code of a gain in percent: the gain in tenths of a decibel, truncated.
uint16_t Pavrel05GainCode(uint16_t percent);
// Exposure lines at a resolution and line length.
uint32_t Pavrel05ExposureRows(uint32_t us, unsigned resolution, uint32_t lineLength);

}  // namespace sony

// Four bulk transfers of up to 131,072 bytes (64 lines of the full width) on endpoint 0x81.
class CdtusbPavrel05 : public sony::I2cSonyBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using I2cSonyBoard::I2cSonyBoard;
};

class CommUsbPavrel05 : public CommUsb<CommUsbPavrel05, CdtusbPavrel05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel05 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {1920, 1080, 1, 1}};
};

}  // namespace kestrio::drivers
