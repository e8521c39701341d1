// Zorvell13: the colour twin (RGGB Bayer) of Zorvell12 on the same FPGA board. The device
// classes, for the camera class in zorvell13.cpp and for tests that drive the device object
// alone, and the model's data.
#pragma once

#include "drivers/ccd/zorvell12.h"

namespace kestrio::ccd {

extern const GainCode kZorvell13Gain;
extern const uint8_t kZorvell13RawLut[256];

}  // namespace kestrio::ccd

namespace kestrio::drivers {

class CdtusbZorvell13
    : public ccd::CcdBoard<CEzusbCcd<4, ccd::kZorvell12TransferBytes, 2>, ccd::TgFormRule::AlwaysLong> {
public:
    using CcdBoard::CcdBoard;
};

class CommUsbZorvell13 : public ccd::CcdCommUsb<CommUsbZorvell13, CdtusbZorvell13, true> {
public:
    using CcdCommUsb::CcdCommUsb;
    static const ModelTraits &Traits();
};

struct eSizeZorvell13 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};

}  // namespace kestrio::drivers
