// Zorvell04: Zorvell02's board with the colour CCD (RGGB), Yvarin02's colour matrix, pre-gains and
// raw curve.
// The device classes, for the camera class in zorvell04.cpp and for tests that drive the
// device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and an empty
// one.
class CdtusbZorvell04
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::AlwaysShort> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbZorvell04 : public ccd::CcdCommUsb<CommUsbZorvell04, CdtusbZorvell04, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell04 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
