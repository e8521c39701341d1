// Yvarin03: 1360 x 1024 monochrome cooled progressive CCD on the Yvarin01 board (short write form
// only, register 54 following the readout speed); its grey engine is handed Yvarin01's colour
// matrix and pre-gains all the same.
// The device classes, for the camera class in yvarin03.cpp and for tests that drive the
// device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and an empty
// one.
class CdtusbYvarin03
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::AlwaysShort> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbYvarin03 : public ccd::CcdCommUsb<CommUsbYvarin03, CdtusbYvarin03, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeYvarin03 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
