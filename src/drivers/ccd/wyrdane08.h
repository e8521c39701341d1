// Wyrdane08: the 748 x 576 colour PAL CCD camera on the FX2 board with an FPGA; frames as two
// interlaced fields of 288 lines, converted line by line into an RGGB mosaic before processing;
// every generator write in the long form. The device classes, for the camera class in
// wyrdane08.cpp and for tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/pal.h"

namespace kestrio::ccd {

extern const GainCode kWyrdane08Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 64 lines.
class CdtusbWyrdane08
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPal576Layout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane08 : public ccd::InterlacedCcdCommUsb<CommUsbWyrdane08, CdtusbWyrdane08> {
public:
    using InterlacedCcdCommUsb::InterlacedCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane08 {
    static constexpr ResolutionRow kRows[1] = {{748, 576, 1, 1}};
};

}  // namespace kestrio::drivers
