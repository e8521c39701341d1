// Hestrim04: the device classes of the model, for the camera class in hestrim04.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/map30xx.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of 65,536 bytes on endpoint 0x82.
class CdtusbHestrim04 : public CEzusbCmos<4, 65536, 2> {
public:
    using CEzusbCmos::CEzusbCmos;
    // The board leaves its streaming state before the device closes.
    ~CdtusbHestrim04() override
    {
        SetDeviceState(wire::kStateStopped);
        CloseDevice();
    }
};

class CommUsbHestrim04 : public CommUsb<CommUsbHestrim04, CdtusbHestrim04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// 1024 x 768 is the same field read at half resolution.
struct eSizeHestrim04 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
};

}  // namespace kestrio::drivers
