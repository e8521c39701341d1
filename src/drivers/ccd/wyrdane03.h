// Wyrdane03: Wyrdane02's camera with a colour sensor; the long-form board's frames come in RGGB
// order, the short-form board's in GBRG. The device classes, for the camera class in wyrdane03.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and a
// zero-length one.
class CdtusbWyrdane03
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the exposure's clock take the speed at the
// bring-up only.
class CommUsbWyrdane03 : public ccd::CcdCommUsb<CommUsbWyrdane03, CdtusbWyrdane03, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane03 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
