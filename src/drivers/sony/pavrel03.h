// Pavrel03: the device classes of the model, for the camera class in pavrel03.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/sony/pavrel05.h"

namespace kestrio::drivers {

namespace sony {

// Line lengths by speed (0 to 2), port (USB3 row, USB2-port row), resolution and depth (8, 14
// bits), the USB2 port's doubling at 14 bits included; any other speed runs at 3750, 7500 on
// the USB2 port at 14 bits.
constexpr uint16_t kPavrel03LineLengths[3][2][2][2] = {
    {{{3360, 4200}, {1680, 1680}}, {{11760, 23520}, {3360, 6720}}},
    {{{2520, 3360}, {1260, 1260}}, {{8820, 17640}, {2520, 5040}}},
    {{{1680, 2520}, {840, 840}}, {{5880, 11760}, {1680, 3360}}},
};
constexpr uint16_t kPavrel03OtherLineLength = 3750;
constexpr uint32_t kPavrel03BaseFrameLength[2] = {2145, 2520};

// Exposure lines: t x 31.2 / (L x 8 x (r + 1) / 14), truncated, doubled at resolution 1; t
// clamped to the exposure range; 0 with no line length.
uint32_t Pavrel03ExposureRows(uint32_t us, unsigned resolution, uint32_t lineLength);
// The gain code in tenths of a decibel: (20 log10(1.42 g / 100) - 3) x 10, truncated.
uint16_t Pavrel03GainCode(uint16_t percent);

// The traits of a camera on the 6.3 MP sensor, read whole (3072 x 2048) or 2 x 2 binned: the
// sensor programming is the same for colour and grey models, the holder's values are the model's.
ModelTraits Sony63Traits(const HolderDefaults &defaults);

}  // namespace sony

// Four bulk transfers of up to 196,608 bytes (64 lines of the width) on endpoint 0x81.
class CdtusbPavrel03 : public sony::I2cSonyBoard<CEzusbCmosSony<4, 196608, 1>> {
public:
    using I2cSonyBoard::I2cSonyBoard;
};

class CommUsbPavrel03 : public CommUsb<CommUsbPavrel03, CdtusbPavrel03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel03 {
    static constexpr ResolutionRow kRows[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};
};

}  // namespace kestrio::drivers
