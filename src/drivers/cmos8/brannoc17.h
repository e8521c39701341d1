// Brannoc17: the device classes of the model, for the camera class in brannoc17.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/qxga.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (64 lines of 2048) on endpoint 0x82.
class CdtusbBrannoc17 : public CEzusbFx2Cmos131072 {
public:
    using CEzusbFx2Cmos131072::CEzusbFx2Cmos131072;
};

class CommUsbBrannoc17 : public CommUsb<CommUsbBrannoc17, CdtusbBrannoc17> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc17 {
    static constexpr ResolutionRow kRows[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {512, 384, 4, 1}};
};

}  // namespace kestrio::drivers
