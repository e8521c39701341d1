// Nolvarn07: the device classes of the model, for the camera class in nolvarn07.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB3 board: four bulk transfers of 131,072 bytes (32 lines of the full width) on 0x81.
class CdtusbNolvarn07 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn07 : public CommUsb<CommUsbNolvarn07, CdtusbNolvarn07> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeNolvarn07 {
    static constexpr ResolutionRow kRows[3] = {{4096, 3286, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
};

namespace cmos16 {

// The sensor's gain code of a channel input in percent.
uint16_t Nolvarn07GainCode(uint32_t percent);

}  // namespace cmos16

}  // namespace kestrio::drivers
