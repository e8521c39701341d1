// Fyllane05: the device classes of the model, for the camera class in fyllane05.cpp and for
// tests that drive the device object alone, and its sensor modes.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

class CdtusbFyllane05 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbFyllane05 : public CommUsb<CommUsbFyllane05, CdtusbFyllane05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();

    // The sensor's sampling follows the resolution index alone: a bin/skip mode is accepted
    // and kept nowhere.
    void SetMode(int) override {}
    int Mode() override { return 0; }
};

// Three sizes, each read as a centred crop and as wider fields skipped two- or four-fold.
struct eSizeFyllane05 {
    static constexpr ResolutionRow kRows[8] = {
        {1280, 720, 1, 1}, {1280, 720, 1, 1}, {1100, 800, 1, 1}, {1100, 800, 1, 1},
        {1100, 800, 1, 1}, {1024, 768, 1, 1}, {1024, 768, 1, 1}, {1024, 768, 1, 1},
    };
};

namespace cmos16 {

// The sensor mode of one resolution index: the board's frame format, the array window, the
// read mode with its skipping increments, the output size (four columns wider than the frame
// the board delivers) and the frame length.
struct Fyllane05Mode {
    uint16_t boardMode;
    uint16_t xStart, xEnd, yStart, yEnd;
    uint16_t readMode;
    uint16_t outputWidth, outputHeight;
    uint16_t frameLength;
};
extern const Fyllane05Mode kFyllane05Modes[8];

// The line length (pixel clocks) of a speed: 1800 and 1650, another speed the value the sensor
// starts with.
uint16_t Fyllane05LineLength(uint16_t speed);

}  // namespace cmos16

}  // namespace kestrio::drivers
