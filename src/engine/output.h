// The last stages of a frame: mirroring, negative, and the step from the 16-bit working frame
// to the delivered 24- or 48-bit image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrio {
namespace engine {

// Row stride in bytes of a bottom-up 48-bit bitmap.
inline std::size_t Dib48Stride(int width)
{
    return static_cast<std::size_t>((48 * static_cast<int64_t>(width) + 31) / 32) * 4;
}

// Bit 0 mirrors each row, bit 1 exchanges rows; stride in elements.
template <class T>
void FlipImage(int bits, int width, int height, T *image, std::size_t stride);
// Each channel value v becomes top − v; the row padding is left alone.
template <class T>
void NegateImage(uint32_t top, int width, int height, T *image, std::size_t stride);

// Byte k of out = value k >> shift for the pixel values of each row of the working frame; the
// row padding is written as zeros, whatever the working frame holds there (a buffer reused
// after a size change keeps old pixels in it). out may be the working frame itself: byte k
// lands at or before value k.
void ShiftTo8(const uint16_t *work, int width, int height, int shift, uint8_t *out);
// The same without the closing StreamFence, for rows of a frame shifted one by one; the thread
// that shifts them fences once when its rows are done.
void ShiftTo8Unfenced(const uint16_t *work, int width, int height, int shift, uint8_t *out);
// The working frame (stride 2·S(w) bytes) into a 48-bit bitmap; padding is zeroed.
void FillRgb48(const uint16_t *work, int width, int height, uint8_t *out48);

}  // namespace engine
}  // namespace kestrio
