/*
 * Converts frames a driver hands over into 24-bit pixels, and reorders two-byte samples in place.
 * The exported Kestrio_deBayer chooses by FourCC between the packed 4:2:2 path, the grey path and
 * the engine's demosaic. Kestrio_calc_ClarityFactor forwards to the sharpness measure. Each
 * converter returns without writing on a null pointer or a non-positive size, and the grey one
 * also on 16 or more bits.
 */
#include "engine/raw_conversion.h"

#include <algorithm>
#include <cstddef>

#include "engine/yuv_tables.h"
#include "engine/bayer.h"
#include "engine/sharpness.h"
#include "kestrio.h"

namespace kestrio {

namespace {

uint8_t Clamp8(int32_t value)
{
    // Table sums can leave 0…255. Clamping before the cast keeps 270 at 255 instead of letting it
    // wrap to 14.
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

void Yuy2ToRgb24(const uint8_t *input, uint8_t *output, int width, int height)
{
    if (!input || !output || width <= 0 || height <= 0)
        return;
    const YuvTables &t = LibraryYuvTables();
    // Each group is two pixels, so an odd pixel count leaves the last pixel unwritten. Input
    // advances 4 bytes per group and output 6.
    const size_t groups = static_cast<size_t>(width) * static_cast<size_t>(height) / 2;
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t *in = input + 4 * g;
        uint8_t *out = output + 6 * g;
        const uint8_t redChroma = in[0], blueChroma = in[2];
        // Green pairs 0.813 with the red-difference sample and 0.391 with the blue-difference
        // one, so a grey input stays grey whichever sample carries the colour.
        const int32_t redTerm = t.k1596[redChroma];
        const int32_t greenTerm = t.k813[redChroma] + t.k391[blueChroma];
        const int32_t blueTerm = t.k2018[blueChroma];
        for (int pixel = 0; pixel < 2; ++pixel) {
            // Both pixels share the group's three chroma terms and differ only in their own luma
            // byte, byte 1 or byte 3.
            const int32_t luma = t.luma[in[1 + 2 * pixel]];
            out[3 * pixel + 0] = Clamp8(luma + redTerm);
            out[3 * pixel + 1] = Clamp8(luma - greenTerm);
            out[3 * pixel + 2] = Clamp8(luma + blueTerm);
        }
    }
}

void GreyToRgb24TopDown(const void *input, uint8_t *output, int width, int height, int bitDepth)
{
    if (!input || !output || width <= 0 || height <= 0 || bitDepth >= 16)
        return;
    // Bitmap row size is 24 bits per pixel rounded up to whole 4-byte words: width 5 needs 15
    // bytes and gets 16.
    const size_t stride = (24 * static_cast<size_t>(width) + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        uint8_t *out = output + y * stride;
        for (int x = 0; x < width; ++x) {
            // The input has no padding, so a sample's index is y · width + x whatever the output
            // stride.
            const size_t at = static_cast<size_t>(y) * width + x;
            // Depths 9 to 15 drop the low bitDepth − 8 bits: a 12-bit 4095 shifted by 4 gives 255.
            const uint8_t value = bitDepth <= 8 ? static_cast<const uint8_t *>(input)[at]
                                                : static_cast<uint8_t>(static_cast<const uint16_t *>(input)[at] >>
                                                                       (bitDepth - 8));
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = value;
        }
    }
}

void Swap12BitSamples(uint16_t *samples, int width, int height)
{
    if (!samples || width <= 0 || height <= 0)
        return;
    auto *bytes = reinterpret_cast<uint8_t *>(samples);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        // Both bytes are read before samples[i] is stored, because the store overwrites them.
        // Bytes 0x12 and 0x34 give 0x4000 + 0x120 + 0x3 = 0x4123.
        const unsigned b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
        samples[i] = static_cast<uint16_t>((b1 & 0x0F) * 4096 + b0 * 16 + b1 / 16);
    }
}

}  // namespace kestrio

using namespace kestrio;

extern "C" {

KESTRIO_API void Kestrio_deBayer(unsigned fourcc, int width, int height, const void *input, void *output,
                                 unsigned char bitDepth)
{
    auto *out = static_cast<uint8_t *>(output);
    // The two packed codes share one path and ignore bitDepth. Every other code goes to
    // engine::DeBayer.
    if (fourcc == kFourCCYuy2 || fourcc == kFourCCYuyv)
        Yuy2ToRgb24(static_cast<const uint8_t *>(input), out, width, height);
    else if (fourcc == kFourCCGrey)
        GreyToRgb24TopDown(input, out, width, height, bitDepth);
    else
        engine::DeBayer(fourcc, width, height, input, out, bitDepth);
}

KESTRIO_API double Kestrio_calc_ClarityFactor(const void *image, int bits, unsigned width, unsigned height)
{
    return engine::CalcClarityFactor(image, bits, width, height);
}

}  // extern "C"
