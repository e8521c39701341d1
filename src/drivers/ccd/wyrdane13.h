// Wyrdane13: Wyrdane12's camera under its own product ID and display name. The device classes,
// for the camera class in wyrdane13.cpp and for tests that drive the device object alone.
#pragma once

#include "drivers/ccd/wyrdane12.h"

namespace kestrio::drivers {

// Wyrdane12's board: four 95,744-byte transfers and one of 66 lines per frame.
class CdtusbWyrdane13
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPalLayout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane13 : public ccd::InterlacedTriggeredCcdCommUsb<CommUsbWyrdane13, CdtusbWyrdane13> {
public:
    using TriggeredCcdCommUsb::TriggeredCcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane13 {
    static constexpr ResolutionRow kRows[1] = {{748, 578, 1, 1}};
};

}  // namespace kestrio::drivers
