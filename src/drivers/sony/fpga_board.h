// The Sony boards whose FPGA takes register writes on request 0x0B: the FPGA's own registers
// (frame and line length, sample depth, readout, frame output) and, on the boards that relay
// them, the sensor's registers at 0x1000 + page.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "usb/device_ids.h"
#include "usb/ezusb_base.h"

namespace kestrio::drivers::sony {

// The board's FPGA registers.
namespace fpga {
constexpr uint16_t kSampleDepth = 0x0200;
constexpr uint16_t kRun = 0x0A00;
constexpr uint16_t kFan = 0x0C00;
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

// The trigger count that lets frames out without end.
constexpr uint16_t kFreeRunCount = 0xFFFF;

// A sensor address of the 2.3 MP sensor's I2C map (0x3000 + (p - 2) x 256 + r) as the page
// register PageRegister names behind the FPGA's relay.
constexpr uint16_t RelayedAddress(uint16_t address)
{
    return PageRegister(static_cast<uint8_t>((address >> 8) - 0x30 + 2), static_cast<uint8_t>(address & 0xFF));
}

// A board whose FPGA counts the frames it lets out (fpga::kRun): Trigger(n) lets n out, video
// mode lets them run, a trigger mode holds them.
template <class Base>
class FpgaTriggerBoard : public Base {
public:
    using Base::Base;
    // The FPGA's frame count (0 holds frames, kFreeRunCount lets them run): 0, then `count`,
    // since the counter restarts on a change. A write the board refused is reported.
    HRESULT PutTriggerCount(uint16_t count)
    {
        const bool stopped = this->SonyFpgaWrite(fpga::kRun, 0);
        const bool counted = this->SonyFpgaWrite(fpga::kRun, count);
        return stopped && counted ? S_OK : E_FAIL;
    }
    HRESULT HardwareTrigger(uint16_t count) override { return PutTriggerCount(count); }
    // Free run in video mode, held frames in trigger mode; the controller's DMA path cleared.
    HRESULT ApplyTriggerMode() override
    {
        const HRESULT result = PutTriggerCount(this->TriggerMode() == 0 ? kFreeRunCount : 0);
        SleepMs(kTriggerModeMs);
        this->bFX3DMAClear();
        SleepMs(kDmaClearMs);
        return result;
    }

private:
    static constexpr uint32_t kTriggerModeMs = 20;
    static constexpr uint32_t kDmaClearMs = 30;
};

// A trigger-counting board with a fan the FPGA switches on or off. With the device closed the
// setting (kept by the camera) reaches the fan at the next start.
template <class Base>
class FpgaFanBoard : public FpgaTriggerBoard<Base> {
public:
    using FpgaTriggerBoard<Base>::FpgaTriggerBoard;
    HRESULT PutFanSpeed(uint16_t speed) override
    {
        if (!this->IsOpen())
            return S_OK;
        return this->SonyFpgaWrite(fpga::kFan, speed != 0 ? 1 : 0) ? S_OK : E_UNEXPECTED;
    }
};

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

namespace kestrio::drivers::sony {

// A board whose sensor takes one-byte registers (page in the high byte) over the controller's
// SPI relay in the Sony form, on the same request as the FPGA's own registers; the board tells
// the two apart by their masks.
template <class Base>
class SonySpiFpgaBoard : public FpgaRelaySonyBoard<Base> {
public:
    using FpgaRelaySonyBoard<Base>::FpgaRelaySonyBoard;
    bool SensorWrite(uint16_t address, uint16_t value)
    {
        return this->bFX3WriteSonySPI(address, static_cast<uint16_t>(value & 0xFF));
    }
};

// The FPGA relay board of a sensor the drivers address by its I2C map (RelayedAddress).
template <class Base>
class AddressedRelaySonyBoard : public FpgaRelaySonyBoard<Base> {
public:
    using FpgaRelaySonyBoard<Base>::FpgaRelaySonyBoard;
    bool SensorWrite(uint16_t address, uint16_t value)
    {
        return FpgaRelaySonyBoard<Base>::SensorWrite(RelayedAddress(address), value);
    }
};

}  // namespace kestrio::drivers::sony
