// Zorvell03: 1360 x 1024 monochrome progressive CCD on the FX2 board whose revision byte chooses
// the write form at each open, with twice the gain base of the others.
// The device classes, for the camera class in zorvell03.cpp and for tests that drive the
// device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and an empty
// one.
class CdtusbZorvell03
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbZorvell03 : public ccd::CcdCommUsb<CommUsbZorvell03, CdtusbZorvell03, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell03 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
