// Zorvell06: the 1600 x 1200 colour CCD camera on the FX2 board without an FPGA, in the board
// variant's write form (its revision byte, read at each device open: 1 the long form, else the
// short one), which also selects the table, the exposure and gain registers and the Bayer order.
// The device classes, for the camera class in zorvell06.cpp and for tests that drive the device
// object alone, and the model's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

// Exposure as frame periods of 1228 lines of 1920 clocks and the rest in lines: registers 98 and
// 99 in the short form, 99 (counted from 4096) and 100 in the long one; gain in register 1 or 5.
extern const FrameLineTiming kZorvell06ShortTiming;
extern const FrameLineTiming kZorvell06LongTiming;
extern const GainCode kZorvell06GainShort;
extern const GainCode kZorvell06GainLong;

}  // namespace kestrio::ccd

namespace kestrio::drivers::ccd {

// Table, exposure registers, gain register and Bayer order of each form.
extern const CcdFormVariants kZorvell06Forms;

}  // namespace kestrio::drivers::ccd

namespace kestrio::drivers {

// Four bulk transfers of 102,400 bytes on endpoint 0x82: a frame is 18 of them and one of
// 76,800 bytes.
class CdtusbZorvell06 : public ccd::CcdBoard<CEzusbCcd<4, 102400, 2>, ccd::TgFormRule::LongOnRevisionOne> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbZorvell06 : public ccd::CcdCommUsb<CommUsbZorvell06, CdtusbZorvell06, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell06 {
    static constexpr ResolutionRow kRows[1] = {{1600, 1200, 1, 1}};
};

}  // namespace kestrio::drivers
