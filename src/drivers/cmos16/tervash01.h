// Tervash01, shown to the host as "Gavrin01  ": a 1.2 MP colour sensor with 16-bit register
// numbers and 8-bit values on the 81,920-byte FX2 board, behind an FPGA that times the frames
// (line and frame length), crops the 640 x 480 mode's window, counts the frames it lets out for
// the software trigger and sends one byte or two (12-bit samples) a pixel. Its device class, for
// the camera class in tervash01.cpp and for tests that drive the device object alone, and the
// arithmetic of its sequences.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"
#include "kestrio.h"

namespace kestrio::drivers {

class CdtusbTervash01 : public CEzusbFx2Cmos81920 {
public:
    using CEzusbFx2Cmos81920::CEzusbFx2Cmos81920;
};

class CommUsbTervash01 : public CommUsb<CommUsbTervash01, CdtusbTervash01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();

    // What a sensor window at 1280 x 960 takes off the full line and frame (0 without one).
    std::atomic<uint32_t> roiWidthCut{0}, roiHeightCut{0};
};

// 640 x 480 is the sensor's reduced read-out (bin or skip by the mode), cropped by the FPGA.
struct eSizeTervash01 {
    static constexpr ResolutionRow kRows[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};
};

namespace tervash01 {

// The sensor's fixed start-up values, in their order.
extern const RegisterWrite kStartup[36];

// The board's FPGA registers.
namespace fpga {
constexpr uint16_t kSampleWidth = 0x0200;  // 1: two bytes a pixel (12-bit samples)
constexpr uint16_t kTriggerCount = 0x0A00; // 0 holds frames, 0xFFFF runs freely, n lets n out
constexpr uint16_t kFrameLengthHigh = 0x4000, kFrameLengthLow = 0x5000;
constexpr uint16_t kLineLength = 0x8000;
constexpr uint16_t kOutputWidth = 0x8200, kOutputHeight = 0x8400, kOffsetX = 0x8600, kOffsetY = 0x8800;
}  // namespace fpga

// The sensor's identification register and the value it shows.
constexpr uint16_t kIdRegister = 0x3382;

// Gain code (tenths of a decibel) of a gain in percent: floor(200 x log10(percent / 100)), from
// the smallest gain of each code so that it is exact on every platform. kGainThresholds[c] is
// the smallest percent that takes code c.
constexpr unsigned kGainCodes = 340;
extern const uint16_t kGainThresholds[kGainCodes];
uint16_t GainCode(uint16_t percent);

// The line length of a resolution, speed and sample width, before a window's cut.
uint16_t BaseLineLength(int index, uint16_t speed, bool wide);
// Pixel clocks per microsecond of a resolution and bin/skip mode (0 for an unknown resolution).
uint32_t PixelClocks(int index, int mode);
// Rows of an exposure at a line length, to the nearest; 0 for a line not yet programmed.
uint32_t ExposureRows(uint32_t us, uint32_t clocksPerUs, uint32_t lineLength);

// The shutter's start line and the frame length of an exposure of `rows` lines in a frame of
// `frameLines`: a longer exposure stretches the frame.
struct Shutter {
    uint32_t start, frameLength;
};
Shutter ShutterFor(uint32_t rows, uint32_t frameLines);

// The region of interest the sensor and FPGA can take: even edges, and at 1280 x 960 the whole
// frame for none and at least 368 x 304, grown towards the side with more room.
RECT AlignWindow(int index, const RECT &requested);

}  // namespace tervash01

}  // namespace kestrio::drivers
