// Conversions of raw data a host or a driver already has: packed 4:2:2 and grey to 24 bits, and
// the sample order of two-byte frames.
#pragma once

#include <cstdint>

namespace kestrio {

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kFourCCYuy2 = FourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kFourCCYuyv = FourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t kFourCCGrey = FourCC('Y', 'Y', 'Y', 'Y');

// Each group of four bytes (chroma, luma, chroma, luma) gives two pixels of three bytes, no row
// padding: byte 0 takes the first chroma sample's red term, byte 2 the second's blue term.
void Yuy2ToRgb24(const uint8_t *input, uint8_t *output, int width, int height);

// Grey rows, top row first, to 24-bit rows with bitmap row size; the padding is not written.
// 8 bits or less: one byte per sample; 9 to 15: two-byte samples shifted down to 8 bits.
void GreyToRgb24TopDown(const void *input, uint8_t *output, int width, int height, int bitDepth);

// Two-byte samples read as (b0, b1) become (b1 & 0x0F) << 12 | b0 << 4 | b1 >> 4, in place.
void Swap12BitSamples(uint16_t *samples, int width, int height);

}  // namespace kestrio
