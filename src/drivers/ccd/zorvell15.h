// Zorvell15: the second board of the 2048 x 1536 interlaced colour CCD camera (shown as
// Zorvell07), whose FPGA holds the frame timing, so exposures reach 60 s; 640 x 480 images made
// from a binned readout of 2048 x 240. The device classes, for the camera class in zorvell15.cpp
// and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 131,072 bytes on endpoint 0x82; the generator takes the long form only.
class CdtusbZorvell15 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 131072, 2>, kestrio::ccd::TgFormRule::AlwaysLong> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell15 : public ccd::TwoResolutionCommUsb<CommUsbZorvell15, CdtusbZorvell15> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell15 {
    static constexpr ResolutionRow kRows[2] = {{2048, 1536, 1, 1}, {640, 480, 3, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2048, 1536}, {2048, 240}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell15;
}

}  // namespace kestrio::drivers
