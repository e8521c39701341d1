// Brannoc02: the device classes of the model, for the camera class in brannoc02.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of up to 20,480 bytes (32 lines of 640) on endpoint 0x82.
class CdtusbBrannoc02 : public StreamingBoard<CEzusbCmos<4, 20480, 2>> {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbBrannoc02 : public CommUsb<CommUsbBrannoc02, CdtusbBrannoc02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc02 {
    static constexpr ResolutionRow kRows[2] = {{640, 480, 1, 1}, {320, 240, 2, 1}};
};

}  // namespace kestrio::drivers
