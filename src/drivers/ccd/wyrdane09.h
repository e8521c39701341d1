// Wyrdane09: the 748 x 578 monochrome PAL CCD camera on Wyrdane08's board; frames as two
// interlaced fields of 289 lines. The device classes, for the camera class in wyrdane09.cpp and
// for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/pal.h"

namespace kestrio::ccd {

extern const GainCode kWyrdane09Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 66 lines.
class CdtusbWyrdane09
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPalLayout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane09 : public ccd::InterlacedCcdCommUsb<CommUsbWyrdane09, CdtusbWyrdane09> {
public:
    using InterlacedCcdCommUsb::InterlacedCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane09 {
    static constexpr ResolutionRow kRows[1] = {{748, 578, 1, 1}};
};

}  // namespace kestrio::drivers
