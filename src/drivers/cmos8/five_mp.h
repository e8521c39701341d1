// The 5 MP sensor with 8-bit register numbers behind an FX2 board: 2592 x 1944 whole, 1280 x 960
// and 640 x 480 binned or skipped, and a hardware window that crops the frame. Its models differ
// in a few constants (the clock by speed alone, a vertical blanking write, a readout-control
// write) and one, the grey camera, in how it counts line lengths and places its window.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"

namespace kestrio::drivers {

// The board: four bulk transfers of 82,944 bytes (32 lines of 2592) on endpoint 0x82. It keeps
// the horizontal blanking and the line width last programmed, which the exposure counts with.
class Cdtusb5mp : public StreamingBoard<CEzusbCmos<4, 82944, 2>> {
public:
    using StreamingBoard::StreamingBoard;
    std::atomic<int> blanking{0};
    std::atomic<int> lineWidth{0};
};

struct eSize5mp {
    static constexpr ResolutionRow kRows[3] = {{2592, 1944, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
};

namespace cmos8::five_mp {

inline constexpr uint32_t kExpoRange[3] = {294, 2000000, 70000};
inline constexpr uint16_t kGainRange[3] = {100, 300, 100};
inline constexpr uint32_t kMaxSpeed = 6;

// Rows row by row; each sums to 1 within 0.00001.
inline constexpr double kColorMatrix[9] = {
    2.05365,   -1.15287, 0.0992214,  //
    -0.420908, 1.83723,  -0.41632,   //
    -0.180996, -1.2638,  2.4448,
};
inline constexpr double kNoColorMatrix[9] = {};

extern const uint8_t kRawLut[256];

// One readout of the window table: first row and column, height and width in sensor pixels
// less one, the address mode of rows and columns, the horizontal blanking.
struct WindowRow {
    uint16_t firstRow, firstColumn, heightLess1, widthLess1, addressMode, blanking;
};
// By resolution, bin (0) or skip (1).
extern const WindowRow kWindows[3][2];

// PLL setting of a speed: register 0x11 = multiplier x 256 + 1, register 0x12 = divider; the
// pixel clock is 12 x multiplier / (divider + 1) MHz.
struct PllSetting {
    uint8_t multiplier, divider;
};
// By resolution and speed (the reference clock), and by speed alone (the second board's).
extern const PllSetting kPllByResolution[3][7];
extern const PllSetting kPllBySpeed[7];
// Pixel clocks in MHz, the same tables.
extern const uint8_t kPixelClockByResolution[3][7];
extern const uint8_t kPixelClockBySpeed[7];
// The grey camera's fixed line lengths by resolution, bin (0) or skip (1).
extern const uint16_t kMonoLineLength[3][2];

// What a model of the family changes.
struct Variant {
    bool clockBySpeed;      // one PLL setting per speed at every resolution
    bool verticalBlanking;  // every window also writes register 0x06 := 48
    bool readoutControl;    // the start-up ends with register 0x20 := 0x4040
    bool mono;              // the grey camera: fixed line lengths, one gain, mirrored window
};

// The sensor's gain code of a gain in percent.
uint16_t GainCode(uint32_t percent);
// Integration rows of t us at pixel clock p MHz over a line of `line` clocks, to the nearest
// row, within the exposure range; 0 for a line not yet programmed. Never wider than the
// register: a longer exposure is held at 65,535 rows.
uint32_t Rows(uint32_t us, uint32_t pixelClock, uint32_t line);

// The region aligned to the sensor's window steps at a resolution.
RECT AlignRoi(int resolution, const RECT &requested);

// The traits of a model: its variant and Bayer order.
ModelTraits Traits(const Variant &variant, int bayerOrder = 0);

// What the camera classes of the family have in common.
struct Constants {
    static constexpr float kPixelSize = 2.2f;
    static constexpr int kMaxFrameRates[3] = {5, 18, 60};
    static constexpr const double *kColorMatrix = five_mp::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = five_mp::kExpoRange;
    static constexpr const uint16_t *kGainRange = five_mp::kGainRange;
    static constexpr unsigned kDefaultPreviewIndex = 1;
};

}  // namespace cmos8::five_mp

}  // namespace kestrio::drivers
