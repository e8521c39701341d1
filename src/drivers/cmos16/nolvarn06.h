// Nolvarn06: the device classes of the model, for the camera class in nolvarn06.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos16/kelvast05.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbNolvarn06 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;

    // The variant board answers with the second product ID of its row. Known once the device
    // has been opened; closing keeps it.
    bool IsAltTiming() override
    {
        const uint16_t id = ProductId();
        return id == ids::kNolvarn06Variant || id == ids::kNolvarn06Usb2Variant;
    }
};

class CommUsbNolvarn06 : public CommUsb<CommUsbNolvarn06, CdtusbNolvarn06> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

// The sensor of Kelvast05, read at its sizes.
struct eSizeNolvarn06 : eSizeKelvast05 {};

}  // namespace kestrio::drivers
