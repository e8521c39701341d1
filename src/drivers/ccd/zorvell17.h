// Zorvell17: the second board of the 2448 x 2040 progressive colour CCD camera (shown as
// Zorvell11), whose FPGA holds the frame timing, so exposures reach 60 s; 816 x 680 images cut
// from a one-third readout of 2448 x 875. Zorvell18 is its monochrome twin on the same board and
// driver. The device classes, for the camera classes and for tests that drive the device object
// alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/two_resolution.h"

namespace kestrio::drivers {

// Four bulk transfers of 78,336 bytes on endpoint 0x82; the generator takes the long form only.
class CdtusbZorvell17 : public ccd::TwoResolutionBoard<CEzusbCcd<4, 78336, 2>, kestrio::ccd::TgFormRule::AlwaysLong> {
public:
    using TwoResolutionBoard::TwoResolutionBoard;
};

class CommUsbZorvell17 : public ccd::TwoResolutionCommUsb<CommUsbZorvell17, CdtusbZorvell17> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

class CdtusbZorvell18 : public CdtusbZorvell17 {
public:
    using CdtusbZorvell17::CdtusbZorvell17;
};

class CommUsbZorvell18 : public ccd::TwoResolutionCommUsb<CommUsbZorvell18, CdtusbZorvell18> {
public:
    using TwoResolutionCommUsb::TwoResolutionCommUsb;
    static const ModelTraits &Traits();
};

// The image is the whole frame at both indices (the one-third readout's window is cut before
// anything sees it): no raw size of its own.
struct eSizeZorvell17 {
    static constexpr ResolutionRow kRows[2] = {{2448, 2040, 1, 1}, {816, 680, 1, 1}};
    static constexpr KestrioResolution kReadSizes[2] = {{2448, 2040}, {816, 680}};
};
using eSizeZorvell18 = eSizeZorvell17;

namespace ccd {
// The driver of both cameras.
extern const TwoResolutionModel kZorvell17;
}  // namespace ccd

}  // namespace kestrio::drivers
