// Wyrdane05: Wyrdane03's camera on the second FX2 board with an FPGA (RGGB frames); every timing-
// generator write in the long form. The device classes, for the camera class in wyrdane05.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and a
// zero-length one.
class CdtusbWyrdane05
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the exposure's clock take the speed at the
// bring-up only.
class CommUsbWyrdane05 : public ccd::CcdCommUsb<CommUsbWyrdane05, CdtusbWyrdane05, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane05 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
