// Nolvarn01: the device classes of the model, for the camera class in nolvarn01.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/kelvast02.h"

namespace kestrio::drivers {

// Kelvast02's board: four bulk transfers of up to 65,536 bytes on endpoint 0x81.
class CdtusbNolvarn01 : public CEzusbCmos<4, 65536, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn01 : public CommUsb<CommUsbNolvarn01, CdtusbNolvarn01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// The sensor of Kelvast02, read at its sizes.
struct eSizeNolvarn01 : eSizeKelvast02 {};

}  // namespace kestrio::drivers
