// Brannoc16: the device classes of the model, for the camera class in brannoc16.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The FX2 board: four bulk transfers of 81,920 bytes on endpoint 0x82.
class CdtusbBrannoc16 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbBrannoc16 : public CommUsb<CommUsbBrannoc16, CdtusbBrannoc16> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// 640 x 480 is the whole field halved by the sensor.
struct eSizeBrannoc16 {
    static constexpr ResolutionRow kRows[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
};

}  // namespace kestrio::drivers
