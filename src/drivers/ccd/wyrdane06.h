// Wyrdane06: the 748 x 578 colour PAL CCD camera (GBRG Bayer) on the FX2 board with an FPGA; frames as
// two interlaced fields, every generator write in the long form. The device classes, for the
// camera class in wyrdane06.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/pal.h"

namespace kestrio::ccd {

extern const GainCode kWyrdane06Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 66 lines.
class CdtusbWyrdane06
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPalLayout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane06 : public ccd::InterlacedCcdCommUsb<CommUsbWyrdane06, CdtusbWyrdane06> {
public:
    using InterlacedCcdCommUsb::InterlacedCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane06 {
    static constexpr ResolutionRow kRows[1] = {{748, 578, 1, 1}};
};

}  // namespace kestrio::drivers
