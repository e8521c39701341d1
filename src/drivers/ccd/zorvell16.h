// Zorvell16: the second board of the 2560 x 1920 interlaced colour CCD camera (shown as
// Zorvell08), whose FPGA holds the frame timing, so exposures reach 60 s; 1280 x 960 images made
// from a second readout of 2560 x 960 in GRBG order. The device classes, for the camera class in
// zorvell16.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 81,920 bytes on endpoint 0x82; the generator takes the long form only.
class CdtusbZorvell16 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 81920, 2>, kestrio::ccd::TgFormRule::AlwaysLong> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell16 : public ccd::TwoResolutionCommUsb<CommUsbZorvell16, CdtusbZorvell16> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell16 {
    static constexpr ResolutionRow kRows[2] = {{2560, 1920, 1, 1}, {1280, 960, 2, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2560, 1920}, {2560, 960}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell16;
}

}  // namespace kestrio::drivers
