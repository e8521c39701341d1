// Zorvell10: Zorvell09's camera on the second board, whose FPGA frames each readout and stretches
// the frame for exposures up to 60 s; long write form only, shown to the host as "Zorvell09". The
// device classes, for the camera class in zorvell10.cpp and for tests that drive the device object
// alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 82,944 bytes on endpoint 0x82 (the binned readout's are 71,680).
class CdtusbZorvell10 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 82944, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell10 : public ccd::TwoResolutionCommUsb<CommUsbZorvell10, CdtusbZorvell10> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell10 {
    static constexpr ResolutionRow kRows[2] = {{2592, 1944, 1, 1}, {560, 420, 4, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2592, 1944}, {2240, 210}};
};

namespace ccd {
extern const TwoResolutionModel kZorvell10;
}

}  // namespace kestrio::drivers
