// Nolvarn03: the device classes of the model, for the camera class in nolvarn03.cpp and for
// tests that drive the device object alone.
#pragma once

#include "drivers/cmos8/five_mp_usb3.h"

namespace kestrio::drivers {

// The USB3 board: four bulk transfers of 122,880 bytes (48 lines of the full width) on 0x81.
class CdtusbNolvarn03 : public CEzusbCmos<4, 122880, 1> {
public:
    using CEzusbCmos::CEzusbCmos;
};

class CommUsbNolvarn03 : public CommUsb<CommUsbNolvarn03, CdtusbNolvarn03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeNolvarn03 : eSize5mpUsb3 {};

namespace cmos8 {

// Its colour matrix, rows in the order the engine takes them; each sums to 1.
inline constexpr double kNolvarn03ColorMatrix[9] = {
    1.234212,  -0.28853,  0.054318,  //
    -0.260892, 1.149447,  0.111445,  //
    -0.020743, -0.414195, 1.434938,
};
// White-balance pre-gains red, green, blue (256 = 1.0).
inline constexpr int kNolvarn03PreGains[3] = {331, 256, 378};

}  // namespace cmos8

}  // namespace kestrio::drivers
