// Zorvell12: the 1360 x 1024 monochrome CCD camera on the FX2 board with an FPGA, and the board
// that Zorvell13 shares with it: every timing-generator write in the long form, the FPGA framing
// the read-out. The device classes, for the camera class in zorvell12.cpp and for tests that
// drive the device object alone, and the board's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

// The timing generator's bring-up of the 1360 x 1024 FPGA board (registers 48 and 55 by the
// readout speed), framed by the FPGA's run, window and latch writes.
extern const CcdInitTable kZorvell12InitTable;
// Exposure in lines of 1834 clocks; the FPGA's shortest frame of 1054 lines and its window.
extern const LineTiming kZorvell12Lines;
extern const FpgaBoard kZorvell12Fpga;
extern const GainCode kZorvell12Gain;

// The board's transfers: a frame is 16 of them and a zero-length one.
constexpr uint32_t kZorvell12TransferBytes = 87040;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

class CdtusbZorvell12
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kZorvell12TransferBytes, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

// A speed accepted while streaming restarts the stream: the table and the line time take it only
// at a bring-up.
class CommUsbZorvell12 : public ccd::CcdCommUsb<CommUsbZorvell12, CdtusbZorvell12, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell12 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
