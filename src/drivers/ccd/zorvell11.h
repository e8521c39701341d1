// Zorvell11: 2448 x 2040 colour progressive CCD, and 816 x 680 images cut from a binned readout
// of 2448 x 875; a board in either write form. The device classes, for the camera class in
// zorvell11.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 78,336 bytes on endpoint 0x82.
class CdtusbZorvell11 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 78336, 2>> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell11 : public ccd::TwoResolutionCommUsb<CommUsbZorvell11, CdtusbZorvell11> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell11 {
    static constexpr ResolutionRow kRows[2] = {{2448, 2040, 1, 1}, {816, 680, 1, 1}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell11;
// Its colour data and ranges, which the second board's version of the camera keeps.
const TwoResolutionColour &Zorvell11Colour();
}

}  // namespace kestrio::drivers
