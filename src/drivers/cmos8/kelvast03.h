// Kelvast03: the device classes of the model, for the camera class in kelvast03.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp_usb3.h"

namespace kestrio::drivers {

// The USB3 board: four bulk transfers of 81,920 bytes (32 lines of the full width) on 0x81.
class CdtusbKelvast03 : public CEzusbCmos<4, 81920, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbKelvast03 : public CommUsb<CommUsbKelvast03, CdtusbKelvast03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeKelvast03 : eSize5mpUsb3 {};

}  // namespace kestrio::drivers
