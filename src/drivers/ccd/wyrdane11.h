// Wyrdane11: Wyrdane08's camera on the board with a software trigger (the FPGA's trigger-count
// register). The device classes, for the camera class in wyrdane11.cpp and for tests that drive
// the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"
#include "drivers/ccd/pal.h"

namespace kestrio::ccd {

extern const GainCode kWyrdane11Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 64 lines.
class CdtusbWyrdane11
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPal576Layout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane11 : public ccd::InterlacedTriggeredCcdCommUsb<CommUsbWyrdane11, CdtusbWyrdane11> {
public:
    using TriggeredCcdCommUsb::TriggeredCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdanePal {
    static constexpr ResolutionRow kRows[1] = {{748, 576, 1, 1}};
};

}  // namespace kestrio::drivers
