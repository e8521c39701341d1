// The 3.1 MP sensor with 8-bit register numbers behind FX2 boards, second group: 2048 x 1536
// read whole, every second or every third row and column, with the readout window set on the
// sensor (a hardware region of interest) and the clock and blanking of each speed programmed
// with it; or, on Dervale02's board, a centred 1600 x 1200 window read whole, every second pixel
// or as an 800 x 600 crop.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_tables.h"
#include "drivers/cmos8/family.h"
#include "drivers/framework.h"

namespace kestrio::drivers {

// The horizontal blanking and the window width last programmed: the exposure counts with them.
struct WindowTiming {
    std::atomic<uint16_t> blanking{0};
    std::atomic<uint16_t> lineWidth{0};
};

// Dervale02's crop of its 800 x 600 readout: off (every second pixel) or on at an offset in
// the window.
struct CropMode {
    std::atomic<int> on{0}, x{0}, y{0};
};

struct eSize3mpSecond {
    static constexpr ResolutionRow kRows[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {680, 510, 3, 1}};
};

// Dervale02's centred window, whole and at every second pixel (or cropped).
struct eSize3mpCentred {
    static constexpr ResolutionRow kRows[2] = {{1600, 1200, 1, 1}, {800, 600, 2, 1}};
};

namespace cmos8::fx2_3mp_second {

inline constexpr uint32_t kExpoRange[3] = {244, 2000000, 94000};
inline constexpr uint16_t kGainRange[3] = {100, 500, 100};
inline constexpr uint32_t kMaxSpeed = 5;
inline constexpr int kPreGains[3] = {115, 100, 122};

// Rows row by row, each summing to 1: Fyllane02's (also Fyllane06's and Dervale02's) and
// Dervale03's.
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

extern const uint8_t kRawLut[256];

// The sensor's gain code of a gain in percent, written to all four channels.
uint16_t GainCode(uint32_t percent);

// --- The hardware-window models ----------------------------------------------------------

// By resolution: the reduction factor, the first row and column of the array, the address mode.
struct Geometry {
    uint16_t factor, firstRow, firstColumn, addressMode;
};
extern const Geometry kGeometry[3];
// By speed and resolution: the clock (register 0x0A), horizontal and vertical blanking.
struct Timing {
    uint16_t clock;
    uint16_t blanking[3][2];  // by resolution: horizontal, vertical
};
extern const Timing kTimings[6];
// The whole resolution at quarter clock, for a still: geometry as above with these timings.
struct StillTiming {
    uint16_t horizontalBlanking, verticalBlanking;
};
extern const StillTiming kStillTimings[3];

// Integration rows of an exposure over the line of blanking + width at a resolution and speed,
// to the nearest row, held within the exposure range and the 16 bits of the register.
uint32_t Rows(uint32_t us, uint16_t speed, int resolution, uint32_t blanking, uint32_t lineWidth);

// The window the sensor reads for a requested region at a resolution: even edges; on Dervale03
// (columnMultiples) columns on its multiples at the reduced resolutions, within the width.
RECT AlignRoi(int resolution, const RECT &requested, bool columnMultiples);

// What a model of the hardware-window kind changes.
struct Variant {
    bool columnMultiples;  // Dervale03's column alignment
    bool triggerReadMode;  // Fyllane06: the read mode follows the trigger mode
    uint32_t transferBuffer;
};

ModelTraits Traits(const Variant &variant, const double colorMatrix[9]);

// The sensor brought up again for the trigger mode now set, and the window, clock and exposure
// programmed again (Fyllane06's change of trigger mode while streaming).
void ReinitialiseForTriggerMode(FamilyDriver &driver);
// The software trigger of one frame; S_FALSE without a write in external mode, S_OK without one
// for a count of 0, E_FAIL when a write was not taken.
HRESULT SoftwareTrigger(FamilyDriver &driver, uint16_t count);

// What the camera classes of the hardware-window models have in common.
struct Constants {
    static constexpr float kPixelSize = 3.2f;
    static constexpr int kMaxFrameRates[3] = {13, 33, 45};
    static constexpr const uint32_t *kExpoRange = fx2_3mp_second::kExpoRange;
    static constexpr const uint16_t *kGainRange = fx2_3mp_second::kGainRange;
    static constexpr const double *kColorMatrix = kColorMatrixA;
    static constexpr int kColorOffset[3] = {kPreGains[0], kPreGains[1], kPreGains[2]};
    static constexpr unsigned kDefaultPreviewIndex = 1;
};

// --- Dervale02: the centred 1600 x 1200 window ------------------------------------------

inline constexpr uint32_t kCentredExpoRange[3] = {128, 2000000, 1280};
inline constexpr uint16_t kCentredGainRange[3] = {100, 300, 100};

// Line-length divisors by speed: resolution 0, resolution 1 skipped, resolution 1 cropped.
extern const uint16_t kCentredDivisors[6][3];
// By speed: the clock and the horizontal blanking at resolutions 0 and 1.
struct CentredTiming {
    uint16_t clock, blanking[2];
};
extern const CentredTiming kCentredTimings[6];

// Integration rows of an exposure with a divisor, to the nearest row, held within the range
// and the 16 bits of the register.
uint32_t CentredRows(uint32_t us, uint32_t divisor);

ModelTraits CentredTraits();

}  // namespace cmos8::fx2_3mp_second

}  // namespace kestrio::drivers
