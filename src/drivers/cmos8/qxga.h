// The 3.1 MP colour sensor with 8-bit register numbers behind an FX2 board: the whole 2048 x 1536
// array or a centred window of it, reduced 2:1 and 4:1 (3:1 on the model with a hardware region
// of interest) by the sensor's address modes, at six speeds. The models differ only in data: the
// window, its address modes and line lengths, the start-up pause and the exposure minimum; one
// places an unscaled 800 x 600 window inside its area, one reads a hardware region.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"
#include "drivers/fx2_cmos.h"

namespace kestrio::drivers {

// The board of the models that crop: it keeps the crop mode and where the unscaled window lies
// inside the area (columns 0..800, rows 0..600). The window takes them when it is next
// programmed; the exposure's rows count with the stored mode at once.
class CdtusbQxgaCrop : public StreamingBoard<CEzusbCmos<4, 102400, 2>> {
public:
    using StreamingBoard::StreamingBoard;
    // Stores the mode (any non-zero is on) and the offsets clamped to the area; sends nothing.
    HRESULT SetRoiMode(int mode, int xOffset, int yOffset);
    std::atomic<int> cropMode{0}, xOffset{0}, yOffset{0};
};

// The board of the model with a hardware region: the horizontal blanking and the window width
// (output pixels) last programmed, which its line length is counted from.
class CdtusbQxgaWindowed : public CEzusbFx2Cmos131072 {
public:
    using CEzusbFx2Cmos131072::CEzusbFx2Cmos131072;
    std::atomic<uint16_t> blanking{0}, windowWidth{0};
};

namespace cmos8::qxga {

constexpr unsigned kSpeeds = 6;
constexpr uint16_t kMaxSpeed = 5;
constexpr uint32_t kExpoMaximum = 2000000;

// Rows row by row; each sums to 1 within 0.00001.
inline constexpr double kColorMatrixA[9] = {
    1.80786,   -0.802389, -0.0054749,  //
    -0.491062, 1.71535,   -0.224286,   //
    -0.1532,   -1.11831,  2.27151,
};
inline constexpr double kColorMatrixB[9] = {
    1.464067,  -0.603282, 0.139215,  //
    -0.285173, 1.233113,  0.05206,   //
    -0.059892, -0.868386, 1.928278,
};
// White-balance pre-gains red, green, blue (256 = 1.0), also the colour offset the camera reports.
inline constexpr int kPreGains[3] = {115, 100, 122};

extern const uint8_t kRawLut[256];

// The sensor window: first row and column, rows and columns in sensor pixels.
struct Window {
    uint16_t firstRow, firstColumn, rows, columns;
};

// What one model brings of its own.
struct Model {
    // The same window at every resolution; only the address modes change.
    Window window;
    unsigned resolutionCount;
    uint16_t addressModes[3];
    // Reference clocks per row by resolution and speed (48 per microsecond).
    uint16_t lineLengths[3][kSpeeds];
    // Whether the window's width register is written before its height.
    bool widthFirst;
    // The pause after each edge of the start-up reset.
    uint32_t resetPauseMs;
    // Whether the start-up places the window at row 21, column 33 before the window is set.
    bool startWindow;
    uint32_t expoRange[3];
    uint16_t gainRange[3];
    const double *colorMatrix;
    // The crop board: the unscaled window at resolution 1 while its crop mode is on, with the
    // line lengths of that window.
    bool crops;
    uint16_t cropLineLengths[kSpeeds];
    // The board with a hardware region: the window follows the region, the line length is
    // computed from it, speed changes go with it to the read thread.
    bool windowed;
};

// The sensor's gain code of a gain in percent.
uint16_t GainCode(uint32_t percent);
// Integration rows of t microseconds over a line of `line` reference clocks, to the nearest row,
// t held within [minimum, 2 s]; 0 for a line not yet known. Never wider than the register: a
// longer exposure is held at 65,535 rows.
uint32_t Rows(uint32_t us, uint32_t minimum, uint32_t line);
// Brannoc07's line length for a blanking plus window width at a resolution and speed.
uint32_t WindowedLineLength(uint32_t blankingPlusWidth, int resolution, uint16_t speed);
// Brannoc07's sensor window for a region at a resolution: rows on even lines, columns on the
// resolution's step, never past the frame of width x height.
RECT AlignWindow(int resolution, const RECT &region, int32_t width, int32_t height);

// A model's traits over its resolution table.
ModelTraits Traits(const Model &model, const ResolutionRow *rows);

// What the camera classes of the family have in common.
struct Constants {
    static constexpr float kPixelSize = 3.2f;
    static constexpr unsigned kDefaultPreviewIndex = 1;
};

}  // namespace cmos8::qxga

}  // namespace kestrio::drivers
