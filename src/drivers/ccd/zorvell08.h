// Zorvell08: 2560 x 1920 colour interlaced CCD in two fields, and 1280 x 960 images made from a
// binned readout of 2560 x 960 in GRBG order; a board in either write form. The device classes,
// for the camera class in zorvell08.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 81,920 bytes on endpoint 0x82.
class CdtusbZorvell08 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 81920, 2>> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell08 : public ccd::TwoResolutionCommUsb<CommUsbZorvell08, CdtusbZorvell08> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell08 {
    static constexpr ResolutionRow kRows[2] = {{2560, 1920, 1, 1}, {1280, 960, 2, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2560, 1920}, {2560, 960}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell08;
// Its colour data, raw curve and ranges, which the second board's version of the camera keeps
// (with its own exposure range).
const TwoResolutionColour &Zorvell08Colour();
}

}  // namespace kestrio::drivers
