// Pavrel02: the device classes of the model, for the camera class in pavrel02.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/sony/pavrel05.h"

namespace kestrio::drivers {

namespace sony {

// Line lengths by speed (0 to 2), port (USB3 row, USB2-port row), resolution and depth (8, 12
// bits); any other speed runs at kPavrel02OtherLineLength.
constexpr uint16_t kPavrel02LineLengths[3][2][2][2] = {
    {{{4500, 5250}, {5400, 5400}}, {{9500, 19000}, {7750, 15000}}},
    {{{3750, 4500}, {4500, 4500}}, {{8500, 17000}, {5250, 10500}}},
    {{{3120, 3750}, {3600, 3600}}, {{7500, 15000}, {3750, 7500}}},
};
constexpr uint16_t kPavrel02OtherLineLength = 3750;
// The frame length of each resolution in lines.
constexpr uint32_t kPavrel02BaseFrameLength[2] = {1320, 660};
// The initialisation table: count and the sum of (register x 256 + value) over its writes.
constexpr unsigned kPavrel02InitTableCount = 103;
extern const RegisterWrite kPavrel02InitTable[kPavrel02InitTableCount];

// Exposure lines: (t - 3.85) x 150.5 / L for t clamped to the exposure range, truncated; 0 with
// no line length.
uint32_t Pavrel02ExposureRows(uint32_t us, uint32_t lineLength);
// The gain code in steps of 0.3 dB: the largest whose gain does not exceed the gain given.
uint16_t Pavrel02GainCode(uint16_t percent);

}  // namespace sony

// Four bulk transfers of 122,880 bytes on endpoint 0x81.
class CdtusbPavrel02 : public sony::I2cSonyBoard<CEzusbCmosSony<4, 122880, 1>> {
public:
    using I2cSonyBoard::I2cSonyBoard;
};

class CommUsbPavrel02 : public CommUsb<CommUsbPavrel02, CdtusbPavrel02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel02 {
    static constexpr ResolutionRow kRows[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};
};

}  // namespace kestrio::drivers
