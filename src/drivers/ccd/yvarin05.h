// Yvarin05: 1360 x 1024 monochrome cooled progressive CCD on Zorvell03's board, with the common
// gain base.
// The device classes, for the camera class in yvarin05.cpp and for tests that drive the
// device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/ccd_1360_second.h"

namespace kestrio::drivers {

// Four bulk transfers of 87,040 bytes on endpoint 0x82: a frame is sixteen of them and an empty
// one.
class CdtusbYvarin05
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kCcd1360TransferBytes, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbYvarin05 : public ccd::CcdCommUsb<CommUsbYvarin05, CdtusbYvarin05, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeYvarin05 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
