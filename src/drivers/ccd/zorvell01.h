// Zorvell01: the 1024 x 768 colour CCD camera (BGGR Bayer) on the FX2 board without an FPGA;
// its timing generator takes the short write form only. The device classes, for the camera
// class in zorvell01.cpp and for tests that drive the device object alone, and the model's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

extern const CcdInitTable kZorvell01InitTable;
// Exposure as frame periods of 792 lines of 1274 clocks (register 0x62) and the rest in lines
// (0x63, from 791); gain in register 0x01.
extern const FrameLineTiming kZorvell01Timing;
extern const GainCode kZorvell01Gain;
extern const uint8_t kZorvell01RawLut[256];

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 65,536 bytes on endpoint 0x82: a frame is twelve of them and a
// zero-length one.
class CdtusbZorvell01 : public ccd::CcdBoard<CEzusbCcd<4, 65536, 2>, ccd::TgFormRule::AlwaysShort> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbZorvell01 : public ccd::CcdCommUsb<CommUsbZorvell01, CdtusbZorvell01, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell01 {
    static constexpr ResolutionRow kRows[1] = {{1024, 768, 1, 1}};
};

}  // namespace kestrio::drivers
