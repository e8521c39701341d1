// Brannoc19: the device classes of the model, for the camera class in brannoc19.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/qxga.h"

namespace kestrio::drivers {

// Four bulk transfers of up to 81,920 bytes (64 lines of 1280) on endpoint 0x82.
class CdtusbBrannoc19 : public StreamingBoard<CEzusbCmos<4, 81920, 2>> {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbBrannoc19 : public CommUsb<CommUsbBrannoc19, CdtusbBrannoc19> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeBrannoc19 {
    static constexpr ResolutionRow kRows[3] = {{1280, 1024, 1, 1}, {640, 512, 2, 1}, {320, 256, 4, 1}};
};

}  // namespace kestrio::drivers
