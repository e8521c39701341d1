// Brannoc07: the device classes of the model, for the camera class in brannoc07.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/qxga.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 131,072 bytes (64 lines of 2048) on endpoint 0x82.
class CdtusbBrannoc07 : public CdtusbQxgaWindowed {
public:
    using CdtusbQxgaWindowed::CdtusbQxgaWindowed;
};

class CommUsbBrannoc07 : public CommUsb<CommUsbBrannoc07, CdtusbBrannoc07> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc07 {
    static constexpr ResolutionRow kRows[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {680, 510, 3, 1}};
};

}  // namespace kestrio::drivers
