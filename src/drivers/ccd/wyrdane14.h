// Wyrdane14: the 748 x 576 colour PAL CCD camera on the triggered board's second series, the
// board generation of Wyrdane11 with its own timing table. The device classes, for the camera
// class in wyrdane14.cpp and for tests that drive the device object alone.
#pragma once

#include "drivers/ccd/wyrdane11.h"

namespace kestrio::drivers {

// Four bulk transfers of 95,744 bytes (128 lines) on endpoint 0x82: a frame is four of them
// and one of 64 lines.
class CdtusbWyrdane14
    : public ccd::InterlacedCcdBoard<CEzusbCcd<4, ccd::kPalTransferBytes, 2>, ccd::TgFormRule::AlwaysLong,
                                     ccd::kPal576Layout> {
public:
    using InterlacedCcdBoard::InterlacedCcdBoard;
};

class CommUsbWyrdane14 : public ccd::InterlacedTriggeredCcdCommUsb<CommUsbWyrdane14, CdtusbWyrdane14> {
public:
    using TriggeredCcdCommUsb::TriggeredCcdCommUsb;
    static const ModelTraits &Traits();
};

// The resolution table is Wyrdane11's (eSizeWyrdanePal): one type for the 748 x 576 cameras of
// this board generation.

}  // namespace kestrio::drivers
