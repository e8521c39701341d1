// Wyrdane15: Wyrdane10's camera on the FX2 board with a software trigger (the FPGA's trigger-
// count register). The device classes, for the camera class in wyrdane15.cpp and for tests that
// drive the device object alone.
#pragma once

#include "drivers/ccd/wyrdane10.h"

namespace kestrio::ccd {

// Wyrdane10's table but for register 0x37.
extern const CcdInitTable kWyrdane15InitTable;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

class CdtusbWyrdane15
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kWyrdane10TransferBytes, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbWyrdane15 : public ccd::TriggeredCcdCommUsb<CommUsbWyrdane15, CdtusbWyrdane15> {
public:
    using TriggeredCcdCommUsb::TriggeredCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane15 {
    static constexpr ResolutionRow kRows[1] = {{640, 480, 1, 1}};
};

}  // namespace kestrio::drivers
