// Brannoc04: the device classes of the model, for the camera class in brannoc04.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/paged_sxga.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of up to 81,920 bytes (64 lines of 1280) on endpoint 0x82.
class CdtusbBrannoc04 : public SpeedRequestBoard<CEzusbCmos<4, 81920, 2>> {
public:
    using SpeedRequestBoard::SpeedRequestBoard;
};

class CommUsbBrannoc04 : public CommUsb<CommUsbBrannoc04, CdtusbBrannoc04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc04 : eSizePagedSxga {};

}  // namespace kestrio::drivers
