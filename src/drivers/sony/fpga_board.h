// The Sony boards whose FPGA takes register writes on request 0x0B: the FPGA's own registers
// (frame and line length, sample depth, readout, frame output) and, on the boards that relay
// them, the sensor's registers at 0x1000 + page.
#pragma once

#include <cstdint>

#include "usb/device_ids.h"

namespace kestrio::drivers::sony {

// The board's FPGA registers.
namespace fpga {
constexpr uint16_t kSampleDepth = 0x0200;
constexpr uint16_t kRun = 0x0A00;
constexpr uint16_t kTiming = 0x1200;
constexpr uint16_t kReadout = 0x2000;
constexpr uint16_t kFrameLengthHigh = 0x4000;
constexpr uint16_t kFrameLengthLow = 0x5000;
constexpr uint16_t kLineLength = 0x8000;
// Page p of the sensor: (register << 8 | byte) written at kSensorRelay + p.
constexpr uint16_t kSensorRelay = 0x1000;
}  // namespace fpga

// A sensor register behind the FPGA's relay as the drivers name it: page in the high byte,
// register in the low byte.
constexpr uint16_t PageRegister(uint8_t page, uint8_t reg)
{
    return static_cast<uint16_t>(page << 8 | reg);
}

// A board that reaches every sensor register through its FPGA's relay (SensorWrite of
// PageRegister(p, r)); the sensor is not read back. The board leaves its streaming state before
// the device closes.
template <class Base>
class FpgaRelaySonyBoard : public Base {
public:
    using Base::Base;
    ~FpgaRelaySonyBoard() override
    {
        this->SetDeviceState(wire::kStateStopped);
        this->CloseDevice();
    }
    bool SensorWrite(uint16_t pageRegister, uint16_t value)
    {
        return this->SonyFpgaWrite(static_cast<uint16_t>(fpga::kSensorRelay + (pageRegister >> 8)),
                                   static_cast<uint16_t>((pageRegister & 0xFF) << 8 | (value & 0xFF)));
    }
    bool SensorRead(uint16_t, uint16_t *) { return false; }
};

}  // namespace kestrio::drivers::sony
