// Nolvarn02: the device classes of the model, for the camera class in nolvarn02.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/map30xx.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 61,440 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbNolvarn02 : public CEzusbCmos<4, 61440, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn02 : public CommUsb<CommUsbNolvarn02, CdtusbNolvarn02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// 720p is the upper-left window of 1080p at full pixel pitch.
struct eSizeNolvarn02 {
    static constexpr ResolutionRow kRows[2] = {{1920, 1080, 1, 1}, {1280, 720, 1, 1}};
};

}  // namespace kestrio::drivers
