// White balance: colour temperature and tint against channel gains, and the per-channel tables
// that apply the gains to raw Bayer samples and to RGB pixels.
#pragma once

#include <cstdint>

#include "engine/simd.h"

namespace kestrio {
namespace engine {

constexpr int kDefaultTemp = 6503;
constexpr int kDefaultTint = 1000;
constexpr int kTempMin = 2000, kTempMax = 15000;
constexpr int kTintMin = 200, kTintMax = 2500;

// Relative RGB of a light source at temperature temp; the largest value is 1.
void TempToRgb(double temp, double rgb[3]);
// 256 is unity; the weakest channel stays at 256.
void TempTintToGains(int temp, int tint, int gains[3]);
void GainsToTempTint(const int gains[3], int *temp, int *tint);

// Fill three tables of 2^bitDepth entries each from a gain triple (ratios matter only).
// Products of gains and pre-gains can exceed 32 bits, hence the 64-bit gains. Entry i of table c
// is min(⌊i · factor_c⌋, top), the product in double precision, factors from WbFactors.
void WbFactors(const int64_t gains[3], double factors[3]);
void BuildWbLut8(const int64_t gains[3], uint8_t *lut0, uint8_t *lut1, uint8_t *lut2, int bitDepth);
void BuildWbLut16(const int64_t gains[3], uint16_t *lut0, uint16_t *lut1, uint16_t *lut2,
                  int bitDepth);

// In place on a raw frame, rows top-down and packed. 16-bit samples are masked to bitDepth first.
void ApplyWbToBayer8(int order, const uint8_t *lut0, const uint8_t *lut1, const uint8_t *lut2,
                     int width, int height, uint8_t *raw);
void ApplyWbToBayer16(int order, const uint16_t *lut0, const uint16_t *lut1, const uint16_t *lut2,
                      int width, int height, uint16_t *raw, int bitDepth);
// The integer form of a table built from factor at bitDepth: true where one gives the table's
// value for every sample, false (out unusable) where none does.
bool FindWbInteger(const uint8_t *table, double factor, int bitDepth, WbInteger *out);
bool FindWbInteger(const uint16_t *table, double factor, int bitDepth, WbInteger *out);

// The same by the tables' own arithmetic, where the CPU computes it in vectors faster than it
// looks tables up; false (nothing done) where it does not: by the integer forms of the three
// tables where they have them (integers, else null), else from their factors. With from, the
// rows are read there and written to raw (no copy first).
bool ApplyWbFactorsToBayer16(int order, const double factors[3], const WbInteger *integers,
                             int width, int height, uint16_t *raw, int bitDepth,
                             const uint16_t *from = nullptr);

// In place on an engine RGB image (bitmap-padded rows).
void ApplyRgbLuts8(const uint8_t *lut0, const uint8_t *lut1, const uint8_t *lut2, int width,
                   int height, uint8_t *rgb);
void ApplyRgbLuts16(const uint16_t *lut0, const uint16_t *lut1, const uint16_t *lut2, int width,
                    int height, uint16_t *rgb48, int bitDepth);

// The gain triple's form inside a settings snapshot in RGB-gain mode.
void PackGainTriple(int32_t packed, int32_t third, int out[3]);
void UnpackGainTriple(const int in[3], int32_t *packed, int32_t *third);

}  // namespace engine
}  // namespace kestrio
