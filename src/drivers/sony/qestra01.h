// Qestra01: the device classes of the model, for the camera class in qestra01.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/sony/fpga_board.h"
#include "drivers/sony/pavrel05.h"

namespace kestrio::drivers {

namespace sony {

// Exposure lines: t x 156 / L rounded to the nearest line, t at least 25 us and at most 1000 s;
// 0 with no line length.
uint32_t Qestra01ExposureRows(uint32_t us, uint32_t lineLength);
// The frame length of each resolution in lines.
constexpr uint32_t kQestra01FrameLength[2] = {1320, 660};

// What the boards with Pavrel02's sensor behind the FPGA's frame timing and frame count differ
// in (the model's ModelTraits::sensor): how the open finds the board up, the output and release
// writes of the bring-up, and whether the FPGA drives a fan.
struct FpgaTimedSensor {
    bool (*identify)(FamilyDriver &driver);
    RegisterWrite output[4];
    RegisterWrite release[4];
    bool fan;
};
// The sensor operations of these boards (their exposure rows: Qestra01ExposureRows).
SensorOps FpgaTimedOps();

}  // namespace sony

// Pavrel02's sensor on the I2C relay, behind an FPGA that holds frame and line length, sample
// depth, readout and the count of frames it lets out: four bulk transfers of 122,880 bytes on
// endpoint 0x81.
class CdtusbQestra01 : public sony::FpgaTriggerBoard<sony::I2cSonyBoard<CEzusbCmosSony<4, 122880, 1>>> {
public:
    using FpgaTriggerBoard::FpgaTriggerBoard;
};

class CommUsbQestra01 : public CommUsb<CommUsbQestra01, CdtusbQestra01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeQestra01 {
    static constexpr ResolutionRow kRows[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};
};

}  // namespace kestrio::drivers
