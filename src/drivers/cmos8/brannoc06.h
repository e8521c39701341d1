// Brannoc06: the device classes of the model, for the camera class in brannoc06.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/qxga.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 102,400 bytes (64 lines of 1600) on endpoint 0x82.
class CdtusbBrannoc06 : public CdtusbQxgaCrop {
public:
    using CdtusbQxgaCrop::CdtusbQxgaCrop;
};

class CommUsbBrannoc06 : public CommUsb<CommUsbBrannoc06, CdtusbBrannoc06> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc06 {
    static constexpr ResolutionRow kRows[2] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}};
};

}  // namespace kestrio::drivers
