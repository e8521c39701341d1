// Brannoc01: the device classes of the model, for the camera class in brannoc01.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of 81,920 bytes on endpoint 0x82.
class CdtusbBrannoc01 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbBrannoc01 : public CommUsb<CommUsbBrannoc01, CdtusbBrannoc01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc01 {
    static constexpr ResolutionRow kRows[1] = {{1280, 960, 1, 1}};
};

}  // namespace kestrio::drivers
