// Zorvell14: the 1600 x 1200 colour CCD camera (GBRG Bayer) on the FX2 board with an FPGA; every
// timing-generator write in the long form. The device classes, for the camera class in
// zorvell14.cpp and for tests that drive the device object alone, and the model's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

// Exposure in lines of 1958 clocks; the FPGA's shortest frame of 1228 lines and its window.
extern const LineTiming kZorvell14Lines;
extern const FpgaBoard kZorvell14Fpga;
extern const GainCode kZorvell14Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 102,400 bytes on endpoint 0x82: a frame is 18 of them and one of
// 76,800 bytes.
class CdtusbZorvell14 : public ccd::CcdBoard<CEzusbCcd<4, 102400, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

// A speed accepted while streaming restarts the stream: the table and the line time take it only
// at a bring-up.
class CommUsbZorvell14 : public ccd::CcdCommUsb<CommUsbZorvell14, CdtusbZorvell14, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell14 {
    static constexpr ResolutionRow kRows[1] = {{1600, 1200, 1, 1}};
};

}  // namespace kestrio::drivers
