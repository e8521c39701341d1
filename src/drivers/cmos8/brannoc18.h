// Brannoc18: the device classes of the model, for the camera class in brannoc18.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/qxga.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 102,400 bytes (64 lines of 1600) on endpoint 0x82.
class CdtusbBrannoc18 : public StreamingBoard<CEzusbCmos<4, 102400, 2>> {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbBrannoc18 : public CommUsb<CommUsbBrannoc18, CdtusbBrannoc18> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc18 {
    static constexpr ResolutionRow kRows[3] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}, {400, 300, 4, 1}};
};

}  // namespace kestrio::drivers
