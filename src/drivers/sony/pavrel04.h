// Pavrel04: the device classes of the model, for the camera class in pavrel04.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/sony/fpga_board.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

namespace sony {

// Line length by speed 0, 1, 2 (any faster speed runs at speed 2's) on the USB3 row; a USB2
// port takes twice as long a line, four times at 12 bits.
constexpr uint16_t kPavrel04LineLengths[3] = {1000, 760, 620};
constexpr uint32_t kPavrel04FrameLength = 1254;
constexpr uint32_t kPavrel04ShutterOffset = 10;
// The bring-up's register table: count and the sensor writes, page and register as
// PageRegister says.
constexpr unsigned kPavrel04TableCount = 33;
extern const RegisterWrite kPavrel04Table[kPavrel04TableCount];

// Exposure lines: t x 23.65 / L, truncated; t clamped to 244 us .. 2 s; 0 with no line length.
uint32_t Pavrel04ExposureRows(uint32_t us, uint32_t lineLength);
// The same with t clamped to minUs .. maxUs.
uint32_t RelayExposureRows(uint32_t us, uint32_t lineLength, uint32_t minUs, uint32_t maxUs);

// What the models with this sensor behind the FPGA's relay differ in (the model's
// ModelTraits::sensor): the board's identification word, the exposure range, and whether the
// FPGA counts the frames it lets out and drives a fan (else it lets them run while started).
struct RelaySensor {
    uint16_t boardId;
    uint32_t minUs, maxUs;
    bool counted;
};
SensorOps RelaySensorOps();
// The gain code in tenths of a decibel: 200 log10(g / 100), truncated.
uint16_t Pavrel04GainCode(uint16_t percent);

}  // namespace sony

// Four bulk transfers of up to 122,880 bytes (64 lines) on endpoint 0x81.
class CdtusbPavrel04 : public sony::FpgaRelaySonyBoard<CEzusbCmosSony<4, 122880, 1>> {
public:
    using FpgaRelaySonyBoard::FpgaRelaySonyBoard;
};

class CommUsbPavrel04 : public CommUsb<CommUsbPavrel04, CdtusbPavrel04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel04 {
    static constexpr ResolutionRow kRows[1] = {{1920, 1200, 1, 1}};
};

}  // namespace kestrio::drivers
