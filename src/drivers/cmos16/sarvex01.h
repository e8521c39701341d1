// Sarvex01: the device classes of the model, for the camera class in sarvex01.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB3 board with the image-processing FPGA: four bulk transfers of 131,072 bytes on 0x81.
class CdtusbSarvex01 : public CEzusbCmos<4, 131072, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbSarvex01 : public CommUsb<CommUsbSarvex01, CdtusbSarvex01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeSarvex01 {
    static constexpr ResolutionRow kRows[3] = {{4096, 3286, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
};

}  // namespace kestrio::drivers
