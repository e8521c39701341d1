// Dervale01: the device classes of the model, for the camera class in dervale01.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/paged_sxga.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of up to 81,920 bytes (64 lines of 1280) on endpoint 0x82.
class CdtusbDervale01 : public SpeedRequestBoard<CEzusbCmos<4, 81920, 2>> {
public:
    using SpeedRequestBoard::SpeedRequestBoard;
};

class CommUsbDervale01 : public CommUsb<CommUsbDervale01, CdtusbDervale01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale01 : eSizePagedSxga {};

}  // namespace kestrio::drivers
