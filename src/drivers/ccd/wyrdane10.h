// Wyrdane10: the 640 x 480 monochrome CCD camera on the FX2 board with an FPGA; every timing-
// generator write in the long form. The device classes, for the camera class in wyrdane10.cpp
// and for tests that drive the device object alone, and the model's data.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ccd/fx2_ccd.h"

namespace kestrio::ccd {

// The timing generator's bring-up (framed by the FPGA's run, window and latch writes).
extern const CcdInitTable kWyrdane10InitTable;
// Exposure in lines of 845 clocks; the FPGA's shortest frame of 505 lines and its window.
extern const LineTiming kWyrdane10Lines;
extern const FpgaBoard kWyrdane10Fpga;
extern const GainCode kWyrdane10Gain;
// Exposure and gain ranges (minimum, maximum, default), Wyrdane15's too.
inline constexpr uint32_t kWyrdane10ExpoRange[3] = {126, 240000000, 12000};
inline constexpr uint16_t kWyrdane10GainRange[3] = {100, 500, 100};
// The board's transfers, Wyrdane15's too.
constexpr uint32_t kWyrdane10TransferBytes = 40960;

}  // namespace kestrio::ccd

namespace kestrio::drivers {

// Four bulk transfers of 40,960 bytes on endpoint 0x82: a frame is seven of them and one of
// 20,480 bytes.
class CdtusbWyrdane10
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kWyrdane10TransferBytes, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

// A speed change restarts the stream: the table and the line time need the speed unchanged
// while the device is open.
class CommUsbWyrdane10 : public ccd::CcdCommUsb<CommUsbWyrdane10, CdtusbWyrdane10, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeWyrdane10 {
    static constexpr ResolutionRow kRows[1] = {{640, 480, 1, 1}};
};

// The camera's traits over a row table and sensor operations: Wyrdane15 is the same camera with
// the triggered ones.
ModelTraits Wyrdane10Traits(const ResolutionRow *rows, const SensorOps &ops);

}  // namespace kestrio::drivers
