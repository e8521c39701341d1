// What the boards of the 8-bit-register CMOS family have in common.
#pragma once

#include "usb/device_ids.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// A board that leaves its streaming state before the device closes.
template <class Base>
class StreamingBoard : public Base {
public:
    using Base::Base;
    ~StreamingBoard() override
    {
        this->SetDeviceState(wire::kStateStopped);
        this->CloseDevice();
    }
};

// A board whose request 0x0A carries the readout speed: its sensor requests are 0x12 and 0x13.
template <class Base>
class SpeedRequestBoard : public StreamingBoard<Base> {
public:
    using StreamingBoard<Base>::StreamingBoard;
    uint8_t SensorReadRequest() override { return wire::kSensorReadAlt; }
    uint8_t SensorWriteRequest() override { return wire::kSensorWriteAlt; }
};

}  // namespace kestrio::drivers
