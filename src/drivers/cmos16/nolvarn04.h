// Nolvarn04: the device classes of the model, for the camera class in nolvarn04.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/kelvast01.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 106,496 bytes on endpoint 0x81: half the reference board's.
class CdtusbNolvarn04 : public CEzusbCmos<4, 106496, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn04 : public CommUsb<CommUsbNolvarn04, CdtusbNolvarn04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// The sensor of Kelvast01, read at its sizes.
struct eSizeNolvarn04 : eSizeKelvast01 {};

}  // namespace kestrio::drivers
