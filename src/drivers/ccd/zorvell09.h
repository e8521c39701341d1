// Zorvell09: 2592 x 1944 colour interlaced CCD in three fields, and 560 x 420 images made from a
// binned readout of 2240 x 210; a board in either write form. The device classes, for the camera
// class in zorvell09.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 82,944 bytes on endpoint 0x82 (the binned readout's are 71,680).
class CdtusbZorvell09 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 82944, 2>> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell09 : public ccd::TwoResolutionCommUsb<CommUsbZorvell09, CdtusbZorvell09> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell09 {
    static constexpr ResolutionRow kRows[2] = {{2592, 1944, 1, 1}, {560, 420, 4, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2592, 1944}, {2240, 210}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell09;
// Its colour data, which the FPGA board's version of the camera keeps.
const TwoResolutionColour &Zorvell09Colour();
}

}  // namespace kestrio::drivers
