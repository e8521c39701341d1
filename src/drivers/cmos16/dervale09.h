// Dervale09: the device classes of the model, for the camera class in dervale09.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

class CdtusbDervale09 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbDervale09 : public CommUsb<CommUsbDervale09, CdtusbDervale09> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeDervale09 {
    static constexpr ResolutionRow kRows[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
};

}  // namespace kestrio::drivers
