// Nolvarn05: the device classes of the model, for the camera class in nolvarn05.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/kelvast04.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 114,688 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbNolvarn05 : public CEzusbCmos<4, 114688, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn05 : public CommUsb<CommUsbNolvarn05, CdtusbNolvarn05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// The sensor of Kelvast04, read at its sizes.
struct eSizeNolvarn05 : eSizeKelvast04 {};

}  // namespace kestrio::drivers
