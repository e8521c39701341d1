// The Rovask cameras: the device classes of the models, for their camera classes and for tests
// that drive the device object alone. Rovask01 to 03's 2.3 MP Sony sensor sits behind the
// board's FPGA, which relays every sensor register, holds frame and line length, counts the
// frames it lets out (the software trigger) and switches a fan on or off; Rovask04's 6.3 MP
// sensor is on the controller's I2C relay behind such an FPGA.
#pragma once

#include <atomic>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "drivers/sony/fpga_board.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/pavrel05.h"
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

// The 6.3 MP sensor on the I2C relay behind the FPGA, which also cuts the output window out of
// the sensor's readout: four bulk transfers of 262,144 bytes on endpoint 0x81. The windows last
// programmed in each readout (full, binned) stay here: the line length follows their width and
// the frame length their height.
class CdtusbRovask04 : public sony::FpgaFanBoard<sony::I2cSonyBoard<CEzusbCmosSony<4, 262144, 1>>> {
public:
    using FpgaFanBoard::FpgaFanBoard;
    std::atomic<uint16_t> windowWidth[2]{{3072}, {1536}};
    std::atomic<uint16_t> windowHeight[2]{{2048}, {1024}};
};

class CommUsbRovask04 : public CommUsb<CommUsbRovask04, CdtusbRovask04> {
public:
    using CommUsb::CommUsb;
    static const ModelTraits &Traits();
};

struct eSizeRovask04 {
    static constexpr ResolutionRow kRows[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};
};

// Rovask02 and its grey twin Rovask03: one sensor, board, timing and ranges; they differ in colour
// and in the board's identification word (sensor, kept by the caller for the traits' lifetime).
namespace rovask {
constexpr uint16_t kGainRange[3] = {100, 5000, 100};
constexpr uint32_t kExpoRange[3] = {25, 1000000000, 94000};
ModelTraits RelayFanTraits(const ResolutionRow *rows, unsigned count, bool colour, const sony::RelaySensor &sensor);
// What every Rovask camera starts with: its ranges and frame, automatic exposure to 350 ms and
// 500 %, defect tables not by mode, no colour matrix or tone of its own, and the fan running from
// the first start on.
// The traits every Rovask camera shares: opened with the board's idle cycle (states 1, 0, 1) after
// the self-check, frames ending in a 4-byte trailer, a deadline of the longest exposure and four
// seconds more, no frame dropped after a switch, no light-frequency setting.
ModelTraits FanBoardTraits(const ResolutionRow *rows, unsigned count, const HolderDefaults &defaults,
                           const SensorOps &ops);
HolderDefaults FanCameraDefaults(const uint16_t *gainRange, const uint32_t *expoRange, uint32_t width, uint32_t height,
                                 uint8_t sampleBits, uint8_t defectTables, bool colour);

// Rovask04's line length for a port, resolution, speed and depth, with the width of the window
// programmed in each readout (full, binned); any speed past 2 runs at 3750.
uint16_t Rovask04LineLength(bool usb2Port, unsigned resolution, uint16_t speed, bool deep, uint16_t fullWidth,
                            uint16_t binnedWidth);
// Rovask04's exposure lines: t x 31.6 / L, truncated, t clamped to 244 us .. 1000 s; 0 with no
// line length.
uint32_t Rovask04ExposureRows(uint32_t us, uint32_t lineLength);
// Rovask04's gain code in tenths of a decibel.
uint16_t Rovask04GainCode(uint16_t percent);
// The window Rovask04's sensor and FPGA can take for a requested region: rows on even lines,
// columns on multiples of 8, and at full resolution at least 376 x 320, grown towards the side
// with more room (all zero: the whole resolution).
RECT Rovask04AlignRoi(unsigned resolution, const RECT &requested);
}  // namespace rovask

}  // namespace kestrio::drivers

// The camera slots of a model whose fan is only on or off (see StreamingCamera::SwitchedPutFanSpeed).
#define KESTRIO_SWITCHED_FAN_SLOTS                                                                  \
    HRESULT get_FanSpeed(unsigned short *speed) override { return CooledGetFanSpeed(speed); }      \
    HRESULT put_FanSpeed(unsigned short speed) override { return SwitchedPutFanSpeed(speed); }     \
    int get_FanMaxSpeed() override { return SwitchedGetFanMaxSpeed(); }                             \
    HRESULT ApplyParameterGroup(unsigned index) override { return SwitchedApplyParameterGroup(index); }
