// One-push white balance: the mean colour of the white-balance rectangle in one frame, and the
// gains that make it grey.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrio.h"

namespace kestrio {
namespace engine {

// Measured gains, 256 = unity, channel 1 always 256. False when the rectangle (rows from the
// bottom, right and bottom exclusive) is empty after clamping to the frame: no measurement.
// A colour without samples, or a quotient that is not a positive 32-bit value, gives unity.
template <class T>
bool MeasureWbBayer(int order, int width, int height, const RECT &rect, const T *raw,
                    int gains[3]);
// The same over a bottom-up engine RGB image, bytes or values 0, 1, 2 of each pixel.
template <class T>
bool MeasureWbRgb(int width, int height, const RECT &rect, const T *rgb, std::size_t stride,
                  int gains[3]);

// The RGB-gain mode's form of a measured triple: the largest gain becomes 128 (user gain 0),
// the others in proportion, 0 … 128; equal gains give 128 each.
void MeasuredToUserGains(const int measured[3], int gains[3]);

}  // namespace engine
}  // namespace kestrio
