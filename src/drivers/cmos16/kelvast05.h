// Kelvast05: the device classes of the model, for the camera class in kelvast05.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/cmos16/framework.h"
#include "usb/device_ids.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (32 lines of the full width) on endpoint 0x81.
class CdtusbKelvast05 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;

    // The variant board answers with the second product ID of its row. Known once the device
    // has been opened; closing keeps it.
    bool IsAltTiming() override
    {
        const uint16_t id = ProductId();
        return id == ids::kKelvast05Variant || id == ids::kKelvast05Usb2Variant;
    }
};

class CommUsbKelvast05 : public cmos16::CommUsb<CommUsbKelvast05, CdtusbKelvast05> {
public:
    using CommUsb::CommUsb;
    static const cmos16::ModelTraits &Traits();
};

struct eSizeKelvast05 {
    static constexpr ResolutionRow kRows[3] = {{4096, 3286, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
};

}  // namespace kestrio::drivers
