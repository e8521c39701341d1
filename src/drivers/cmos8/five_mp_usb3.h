// The 5.1 MP sensor with 8-bit register numbers behind the USB3 board: 2560 x 1922 whole, 1280 x
// 960 and 640 x 480 binned or skipped, seven speeds that set its clock multiplier, exposures of
// up to 20 bits of rows. Its models differ in the transfer length, the colour matrix, the
// white-balance pre-gains and the boards whose bring-up leaves out one register.
#pragma once

#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/framework.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

struct eSize5mpUsb3 {
    static constexpr ResolutionRow kRows[3] = {{2560, 1922, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
};

namespace cmos8::five_mp_usb3 {

inline constexpr uint32_t kExpoRange[3] = {50, 2000000, 70000};
inline constexpr uint16_t kGainRange[3] = {100, 300, 100};
inline constexpr uint32_t kMaxSpeed = 6;

// By speed: the clock multiplier (register 0x11 = multiplier x 256 + 1) and the factor an
// exposure time in microseconds is multiplied by before the division by the line length.
// Speeds 1 and 2 share a multiplier while their factors differ: kept as the board was tuned.
extern const uint8_t kMultipliers[7];
extern const uint8_t kExposureFactors[7];

// By resolution: the window's rows less one (its columns less one are 2559 at every one), the
// address mode of rows and columns binned and skipped, and the horizontal blanking and the line
// length the exposure counts with, binned and skipped, on the USB3 and on the USB2 port.
struct WindowRow {
    uint16_t rowsLess1;
    uint16_t addressMode[2];
    uint16_t blankingUsb3[2], blankingUsb2[2];
    uint16_t lineUsb3[2], lineUsb2[2];
};
extern const WindowRow kWindows[3];

// The sensor's gain code of a gain in percent.
uint16_t GainCode(uint32_t percent);
// Integration rows of t microseconds (held within the exposure range) at a speed over a line.
uint32_t ExposureRows(uint32_t us, uint16_t speed, uint32_t lineLength);

// What a model of the family changes.
struct Variant {
    uint32_t linesPerTransfer;
    // Boards (product IDs, 0 for none) whose bring-up leaves the readout-mode register alone.
    uint16_t noReadoutModeIds[2];
};

// The traits of a model. preGains: its white-balance pre-gains, or null for none.
ModelTraits Traits(const Variant &variant, const double colorMatrix[9], const int *preGains);

// What the camera classes of the family have in common.
struct Constants {
    static constexpr float kPixelSize = 2.2f;
    static constexpr int kMaxFrameRates[3] = {15, 30, 102};
    static constexpr int kOutsideFrameRate = 102;
    static constexpr const uint32_t *kExpoRange = five_mp_usb3::kExpoRange;
    static constexpr const uint16_t *kGainRange = five_mp_usb3::kGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 1;
};

}  // namespace cmos8::five_mp_usb3

}  // namespace kestrio::drivers
