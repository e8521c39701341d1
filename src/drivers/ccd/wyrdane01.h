// Wyrdane01: the 640 x 480 monochrome CCD camera on the FX2 board without an FPGA; its
// timing generator takes the short write form only. The device classes, for the camera class
// in wyrdane01.cpp and for tests that drive the device object alone, and the model's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

// The timing generator's bring-up, register 0x7F selecting its second page for entries 8 to 115.
extern const CcdInitTable kWyrdane01InitTable;
// Exposure as frame periods of 500 lines (register 0x62) and the rest in lines (0x63); gain in
// register 0x01.
extern const FrameLineTiming kWyrdane01Timing;
extern const GainCode kWyrdane01Gain;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 20,480 bytes on endpoint 0x82: a frame is 15 of them and a
// zero-length one.
class CdtusbWyrdane01 : public ccd::CcdBoard<CEzusbCcd<4, 20480, 2>, ccd::TgFormRule::AlwaysShort> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbWyrdane01 : public ccd::CcdCommUsb<CommUsbWyrdane01, CdtusbWyrdane01, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane01 {
    static constexpr ResolutionRow kRows[1] = {{640, 480, 1, 1}};
};

}  // namespace kestrio::drivers
