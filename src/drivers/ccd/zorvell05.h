// Zorvell05: Zorvell03's board with the colour CCD (RGGB) and a short-form table of its own;
// Yvarin02's colour matrix, pre-gains and raw curve.
// The device classes, for the camera class in zorvell05.cpp and for tests that drive the
// device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and an empty
// one.
class CdtusbZorvell05
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbZorvell05 : public ccd::CcdCommUsb<CommUsbZorvell05, CdtusbZorvell05, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell05 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
