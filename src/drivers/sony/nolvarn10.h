// Nolvarn10: the device classes of the model, for the camera class in nolvarn10.cpp and for
// tests that drive the device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/sony/fpga_board.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

namespace sony {

// A board whose sensor takes 16-bit register values over the controller's SPI relay and whose
// FPGA holds frame length, line length, sample depth and the readout. The board leaves its
// streaming state before the device closes.
template <class Base>
class SpiFpgaSonyBoard : public Base {
public:
    using Base::Base;
    ~SpiFpgaSonyBoard() override
    {
        this->SetDeviceState(wire::kStateStopped);
        this->CloseDevice();
    }
    bool SensorWrite(uint16_t reg, uint16_t value) { return this->bFX3WritePanasSPI(reg, value); }
    bool SensorRead(uint16_t, uint16_t *) { return false; }
};

// The sensor's constants the tests check against.
// Line length by row (0 USB3, 1 USB2 port), speed 0, 1, 2 and any other speed, resolution.
constexpr int kNolvarn10LineLengths[2][4][3] = {
    {{7440, 2376, 2936}, {3720, 1900, 2200}, {2480, 1548, 1638}, {7440, 7440, 7440}},
    {{24860, 5900, 4400}, {12430, 3950, 3600}, {7440, 2970, 2930}, {7440, 7440, 7440}},
};
constexpr uint32_t kNolvarn10MinFrameLength[3] = {3620, 2275, 1226};
// Still exposure scaling between readouts, the maker's factors: 2 x 2 readout 2, 3 x 3 readout 9.
constexpr uint32_t kNolvarn10ExposureScale[3] = {1, 2, 9};
// The sensor table (full-resolution values of registers 0x04 and 0x06): count and the sum of
// (register x 65536 + value) over its writes.
constexpr unsigned kNolvarn10SensorTableCount = 18;
extern const RegisterWrite kNolvarn10SensorTable[kNolvarn10SensorTableCount];

// The gain code of a gain in percent, 128 to 511.
uint16_t Nolvarn10GainCode(uint16_t percent);
// Exposure lines at a line length: t x 53.539 / L, truncated.
uint32_t Nolvarn10ExposureRows(uint32_t us, uint32_t lineLength);

}  // namespace sony

// Four bulk transfers of 262,144 bytes on endpoint 0x81.
class CdtusbNolvarn10 : public sony::SpiFpgaSonyBoard<CEzusbCmosSony<4, 262144, 1>> {
public:
    using SpiFpgaSonyBoard::SpiFpgaSonyBoard;
};

class CommUsbNolvarn10 : public CommUsb<CommUsbNolvarn10, CdtusbNolvarn10> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeNolvarn10 {
    static constexpr ResolutionRow kRows[3] = {{4632, 3488, 1, 1}, {2320, 1740, 2, 1}, {1536, 1160, 3, 1}};
};

}  // namespace kestrio::drivers
