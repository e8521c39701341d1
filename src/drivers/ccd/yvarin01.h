// Yvarin01: the 1360 x 1024 colour CCD camera (GBRG) whose FX2 board takes the short write form only. The device classes, for the camera class in yvarin01.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and a
// zero-length one.
class CdtusbYvarin01
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::AlwaysShort> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the exposure's clock take the speed at the
// bring-up only.
class CommUsbYvarin01 : public ccd::CcdCommUsb<CommUsbYvarin01, CdtusbYvarin01, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeYvarin01 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
