// Automatic exposure: the meters over a raw frame, the control step that moves exposure time
// and gain toward the target, and the rectangle overlay. The control step is a plain function
// of its state so that the context only supplies the lock and the callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrio.h"

namespace kestrio {
namespace engine {

// One measured exposure. 64-bit: exposure times reach 3.6·10^9 µs and the interpolation
// multiplies time differences by brightness differences.
struct AePoint {
    int64_t b = 0, t = 0, g = 0;
};

// The loop's memory between frames.
struct AeState {
    int state = 0;  // 0 idle, 1 one reference point, 2 bracketed
    AePoint p1, p2;
    int64_t bLast = 0;
    int32_t counter = 0;  // frames since the last reported change
};

struct AeLimits {
    uint32_t rangeMin = 0, rangeMax = 0;  // sensor exposure range, µs
    uint32_t timeMin = 0, timeMax = 0;    // automatic-exposure time limits, µs
    uint16_t gainMin = 0, gainMax = 0;    // automatic-exposure gain limits
};

// Mean brightness 0 … 255 of a rectangle whose rows count from the bottom (row 0 is the last
// buffer row of the top-down frame); −1 when it is empty after clamping to the frame.
int MeterRect8(int width, int height, const RECT &rect, const uint8_t *raw);
int MeterRect16(int width, int height, const RECT &rect, int bitDepth, const uint16_t *raw);
// Two bytes a pixel, luma in byte 1.
int MeterRect16Lut(int width, int height, const RECT &rect, const uint8_t *raw,
                   const int32_t lumaTable[256]);
int MeterBayer8(int width, int height, const RECT &rect, const uint8_t *raw);

// Entry Y = trunc((Y − 16) × 1.164): video-range luma to full range.
const int32_t *LumaTable();

// One control step on the metered brightness m. Time and gain are the current exposure and
// are changed in place; gain is left alone unless gainAllowed.
void AutoExpoControl(AeState &st, const AeLimits &lim, int target, int m, bool gainAllowed,
                     uint32_t *time, uint16_t *gain);

// An exposure or white-balance rectangle in the processing frame of w × h, rows from the
// bottom: translated by a region of interest (false when the rectangle leaves the region),
// otherwise scaled from the image size to the frame size.
bool AuxRectInFrame(const RECT &rect, const RECT *roi, int imageW, int imageH, int frameW,
                   int frameH, RECT *out, int *w, int *h);

// Inverts the rectangle (rows from the bottom) in a bottom-up 24- or 48-bit frame, clipped to
// the frame. Inverted within the sample depth (top = largest sample): a full 16-bit NOT would
// set bits above the depth that the conversion to bytes then wraps.
template <class S>
void DrawAeRect(const RECT &rect, uint32_t top, int width, int height, S *work,
                std::size_t stride);

}  // namespace engine
}  // namespace kestrio
