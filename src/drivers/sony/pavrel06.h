// Pavrel06: the device classes of the model, for the camera class in pavrel06.cpp and for tests
// that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/sony/fpga_board.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

namespace sony {

// Line length by speed 0, 1, 2, port (USB3 row, USB2-port row) and resolution; on the USB2 port
// two-byte samples take twice as long a line.
constexpr uint16_t kPavrel06LineLengths[3][2][2] = {
    {{2160, 720}, {5000, 1360}},
    {{1400, 460}, {3500, 960}},
    {{1080, 360}, {2500, 680}},
};
constexpr uint32_t kPavrel06FrameLength[2] = {3120, 2275};
// The sensor's two register tables.
constexpr unsigned kPavrel06TableACount = 32;
constexpr unsigned kPavrel06TableBCount = 47;
extern const RegisterWrite kPavrel06TableA[kPavrel06TableACount];
extern const RegisterWrite kPavrel06TableB[kPavrel06TableBCount];

// Exposure lines: t x 36 / (L x 1.5), truncated, t clamped to 244 us .. 2 s; 0 with no line
// length.
uint32_t Pavrel06ExposureRows(uint32_t us, uint32_t lineLength);
// The gain code: 2048 - 204800 / g, the quotient truncated; a gain below 100 % counts as 100 %.
uint16_t Pavrel06GainCode(uint16_t percent);

}  // namespace sony

// Four bulk transfers of up to 256,000 bytes (64 lines of the full width) on endpoint 0x81.
class CdtusbPavrel06 : public sony::SonySpiFpgaBoard<CEzusbCmosSony<4, 256000, 1>> {
public:
    using SonySpiFpgaBoard::SonySpiFpgaBoard;
};

class CommUsbPavrel06 : public CommUsb<CommUsbPavrel06, CdtusbPavrel06> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizePavrel06 {
    static constexpr ResolutionRow kRows[2] = {{4000, 3000, 1, 1}, {2048, 1080, 2, 1}};
};

}  // namespace kestrio::drivers
