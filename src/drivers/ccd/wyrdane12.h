// Wyrdane12: the 748 x 578 monochrome PAL CCD camera on the triggered board's second series;
// frames as two interlaced fields of 289 lines, released by the FPGA's trigger count. The device
// classes, for the camera class in wyrdane12.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/pal.h"

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 66 lines.
class CdtusbWyrdane12
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPalLayout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane12 : public ccd::InterlacedTriggeredCcdCommUsb<CommUsbWyrdane12, CdtusbWyrdane12> {
public:
    using TriggeredCcdCommUsb::TriggeredCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane12 {
    static constexpr ResolutionRow kRows[1] = {{748, 578, 1, 1}};
};

namespace ccd {
// The mono 578-line cameras of the triggered board's second series share everything but their
// row: Wyrdane13 is Wyrdane12 under another product ID and display name.
ModelTraits PalTriggerMonoTraits(const ResolutionRow *rows);
}  // namespace ccd

}  // namespace kestrio::drivers
