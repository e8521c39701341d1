// Wyrdane02: the 1360 x 1024 monochrome CCD camera on the FX2 board whose revision byte, read at each
// device open, says which write form its timing generator takes (and with it the table, the
// exposure registers and the gain register). The device classes, for the camera class in wyrdane02.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and a
// zero-length one.
class CdtusbWyrdane02
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the exposure's clock take the speed at the
// bring-up only.
class CommUsbWyrdane02 : public ccd::CcdCommUsb<CommUsbWyrdane02, CdtusbWyrdane02, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane02 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
