// Ambrel01: the 1280 x 960 colour CCD camera (RGGB Bayer) on an FX2 board without an FPGA; its
// timing generator takes the long form from its first open on. The device classes, for the
// camera class in ambrel01.cpp and for tests that drive the device object alone, and the model's
// data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

extern const CcdInitTable kAmbrel01InitTable;
// Exposure as frame periods of 1013 lines of 1673 clocks (register 0x63, counted from 4096) and
// the rest in lines (0x64); gain in register 0x05.
extern const FrameLineTiming kAmbrel01Timing;
extern const GainCode kAmbrel01Gain;
// The sensor's raw lookup table: entry i is the output for raw sample i.
extern const uint8_t kAmbrel01RawLut[256];

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 327,680 bytes on endpoint 0x82: a frame is three of them and one of
// 245,760 bytes.
class CdtusbAmbrel01 : public ccd::CcdBoard<CEzusbCcd<4, 327680, 2>, ccd::TgFormRule::LongAfterOpen> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbAmbrel01 : public ccd::CcdCommUsb<CommUsbAmbrel01, CdtusbAmbrel01, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeAmbrel01 {
    static constexpr ResolutionRow kRows[1] = {{1280, 960, 1, 1}};
};

}  // namespace kestrio::drivers
