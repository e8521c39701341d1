// Brannoc05: the device classes of the model, for the camera class in brannoc05.cpp and for
// tests that drive the device object alone.
#pragma once

#include <cstdint>
#include <mutex>

#include "camera/camera_tables.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// The USB2 board: four bulk transfers of up to 102,400 bytes (32 lines of 1600 two-byte pixels)
// on endpoint 0x82.
class CdtusbBrannoc05 : public StreamingBoard<CEzusbCmos<4, 102400, 2>> {
public:
    using StreamingBoard::StreamingBoard;
};

class CommUsbBrannoc05 : public CommUsb<CommUsbBrannoc05, CdtusbBrannoc05> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();

    // Held for each page-select sequence and each variable access: the host's thread and the
    // read thread's exposure step both write, and a sequence cut in two lands on the wrong page
    // or the wrong variable.
    std::recursive_mutex &sequenceLock() { return sequenceLock_; }

private:
    std::recursive_mutex sequenceLock_;
};

struct eSizeBrannoc05 {
    static constexpr ResolutionRow kRows[2] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}};
};

namespace brannoc05 {

// The sensor's processor, reached through numbered variables on page 1.
void WriteVariable(CommUsbBrannoc05 &device, uint16_t variable, uint16_t value);
bool ReadVariable(CommUsbBrannoc05 &device, uint16_t variable, uint16_t *value);

// Integration rows of an exposure at a speed, and the code of a channel gain in percent.
uint16_t ExposureToRows(uint32_t us, uint16_t speed);
uint16_t GainToCode(uint32_t percent);
// A gain scaled by hundredths/100 as the sensor's channels take it: truncated, a whole product
// one lower.
uint32_t ScaledGain(uint32_t percent, uint32_t hundredths);

// How long the processor may take, in library milliseconds, to report the selected
// configuration; the bring-up fails after it. The attempts alone take about 6 s of pauses, but
// each poll is three control transfers of up to a second each.
constexpr uint32_t kProcessorReadyLimitMs = 15000;

}  // namespace brannoc05

}  // namespace kestrio::drivers
