// Zorvell07: 2048 x 1536 colour interlaced CCD in two fields, and 640 x 480 images made from a
// binned readout of 2048 x 240; a board in either write form. The device classes, for the camera
// class in zorvell07.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 131,072 bytes on endpoint 0x82.
class CdtusbZorvell07 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 131072, 2>> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell07 : public ccd::TwoResolutionCommUsb<CommUsbZorvell07, CdtusbZorvell07> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell07 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {640, 480, 3, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2048, 1536}, {2048, 240}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell07;
// Its colour data and ranges, which the second board's version of the camera keeps.
const TwoResolutionColour &Zorvell07Colour();
}

}  // namespace kestrio::drivers
