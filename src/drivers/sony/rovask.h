// The Rovask cameras: the device classes of the models, for their camera classes and for tests
// that drive the device object alone. Their 2.3 MP Sony sensor sits behind the board's FPGA,
// which relays every sensor register, holds frame and line length, counts the frames it lets
// out (the software trigger) and switches a fan on or off.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/sony/fpga_board.h"
#include "drivers/sony/pavrel04.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

// Pavrel02's sensor, addressed by its I2C map through the relay: four bulk transfers of
// 122,880 bytes (64 lines) on endpoint 0x81.
class CdtusbRovask01 : public sony::FpgaFanBoard<sony::AddressedRelaySonyBoard<CEzusbCmosSony<4, 122880, 1>>> {
public:
    using FpgaFanBoard::FpgaFanBoard;
};

class CommUsbRovask01 : public CommUsb<CommUsbRovask01, CdtusbRovask01> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeRovask01 {
    static constexpr ResolutionRow kRows[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};
};

// Pavrel04's sensor, by page and register through the relay.
class CdtusbRovask02 : public sony::FpgaFanBoard<sony::FpgaRelaySonyBoard<CEzusbCmosSony<4, 122880, 1>>> {
public:
    using FpgaFanBoard::FpgaFanBoard;
};

class CommUsbRovask02 : public CommUsb<CommUsbRovask02, CdtusbRovask02> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeRovask02 {
    static constexpr ResolutionRow kRows[1] = {{1920, 1200, 1, 1}};
};

// Rovask02's grey twin.
class CdtusbRovask03 : public CdtusbRovask02 {
public:
    using CdtusbRovask02::CdtusbRovask02;
};

class CommUsbRovask03 : public CommUsb<CommUsbRovask03, CdtusbRovask03> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeRovask03 {
    static constexpr ResolutionRow kRows[1] = {{1920, 1200, 1, 1}};
};

// Rovask02 and its grey twin Rovask03: one sensor, board, timing and ranges; they differ in colour
// and in the board's identification word (sensor, kept by the caller for the traits' lifetime).
namespace rovask {
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {25, 1000000000, 94000};
ModelTraits RelayFanTraits(const ResolutionRow *rows, unsigned count, bool colour, const sony::RelaySensor &sensor);
}  // namespace rovask

}  // namespace kestrio::drivers

// The camera slots of a model whose fan is only on or off (see StreamingCamera::SwitchedPutFanSpeed).
#define KESTRIO_SWITCHED_FAN_SLOTS                                                                  \
    HRESULT get_FanSpeed(unsigned short *speed) override { return CooledGetFanSpeed(speed); }      \
    HRESULT put_FanSpeed(unsigned short speed) override { return SwitchedPutFanSpeed(speed); }     \
    int get_FanMaxSpeed() override { return SwitchedGetFanMaxSpeed(); }                             \
    HRESULT ApplyParameterGroup(unsigned index) override { return SwitchedApplyParameterGroup(index); }
