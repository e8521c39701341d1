/*
 * Converts between colour temperature with tint and per-channel gains, and applies gains to raw
 * Bayer frames and RGB images. Gains become factors relative to the smallest gain, and the factors
 * fill lookup tables. The tables are applied per Bayer row or per RGB pixel, and SIMD kernels from
 * ActiveSimdKernels are used when present. FindWbInteger looks for a fixed-point multiplier that
 * reproduces a table exactly, so ApplyWbFactorsToBayer16 can compute samples instead of looking
 * them up. That function returns false when the CPU offers neither of its kernels. Temperature and
 * tint map to gains through TempToRgb, and GainsToTempTint inverts that mapping by bisection.
 */
#include "engine/white_balance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/image.h"
#include "engine/simd.h"

namespace kestrio {
namespace engine {
namespace {

struct TempModelRow {
    double upTo;  // the row applies to temperatures up to this value
    // Coefficients of x = a/T³ + b/T² + c/T + d, the chromaticity x at temperature T.
    double a, b, c, d;
};

// Rows are in rising upTo order; the last row's bound stops TempToRgb's scan for every finite
// temperature.
constexpr TempModelRow kTempModel[] = {
    {4000.0, 274750000.0, -985980.0, 1174.44, 0.145986},
    {7000.0, -4607000000.0, 2967800.0, 99.11, 0.244063},
    {1e300, -2006400000.0, 1901800.0, 247.48, 0.23704},
};

// CIE XYZ to linear RGB; rows are channels 0, 1, 2.
constexpr double kXyzToRgb[3][3] = {
    {3.24071, -1.53726, -0.498571},
    {-0.969258, 1.87599, 0.0415557},
    {0.0556352, -0.203996, 1.05707},
};

}  // namespace

void TempToRgb(double temp, double rgb[3])
{
    // Takes the first row whose bound is at or above temp: 5000 K passes the 4000 row and uses the
    // 7000 row.
    const TempModelRow *row = &kTempModel[0];
    while (temp > row->upTo)
        ++row;
    const double t2 = temp * temp;
    const double x = row->a / (t2 * temp) + row->b / t2 + row->c / temp + row->d;
    const double y = -3.0 * x * x + 2.87 * x - 0.275;
    // Dividing by y scales X and Z so that Y is 1, which is why each channel's middle coefficient
    // below is added unmultiplied.
    const double X = x / y;
    const double Z = (1.0 - x - y) / y;
    double m = 0.0;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = kXyzToRgb[i][0] * X + kXyzToRgb[i][1] + kXyzToRgb[i][2] * Z;
        m = std::max(m, rgb[i]);
    }
    // Over 2000 … 15000 K all three are positive, so m > 0.
    for (int i = 0; i < 3; ++i)
        rgb[i] /= m;
}

void TempTintToGains(int temp, int tint, int gains[3])
{
    // The default pair answers exact unity directly, without the model's rounding.
    if (temp == kDefaultTemp && tint == kDefaultTint) {
        gains[0] = gains[1] = gains[2] = 256;
        return;
    }
    temp = std::clamp(temp, kTempMin, kTempMax);
    tint = std::clamp(tint, kTintMin, kTintMax);
    double rgb[3];
    TempToRgb(temp, rgb);
    // A channel at 1 gets 256 and a channel at 0.5 gets 512.
    gains[0] = static_cast<int>(256.0 / rgb[0]);
    // Tint 1000 leaves green as the temperature sets it; tint 2000 doubles green's gain and 500
    // halves it.
    gains[1] = static_cast<int>(256.0 / (rgb[1] / (tint / 1000.0)));
    gains[2] = static_cast<int>(256.0 / rgb[2]);
}

void GainsToTempTint(const int gains[3], int *temp, int *tint)
{
    // A non-positive gain has no colour temperature; answering the neutral point keeps the
    // divisions below finite.
    if ((gains[0] == gains[1] && gains[1] == gains[2]) || gains[0] <= 0 || gains[1] <= 0 ||
        gains[2] <= 0) {
        *temp = kDefaultTemp;
        *tint = kDefaultTint;
        return;
    }
    // Turns the gains back into relative light strengths, then scales them so the weakest is 1.
    double v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = 256.0 / gains[i];
    const double vmin = std::min({v[0], v[1], v[2]});
    for (double &value : v)
        value /= vmin;

    // Bisects the clamped range, starting at its midpoint, on the assumption that the channel 2 to
    // channel 0 ratio rises with temperature. Halving 13000 until the span is at most 10 takes 11
    // passes. Tint is then the model's channel 1 to channel 0 ratio over the target's, times 1000.
    double lo = kTempMin, hi = kTempMax, t = 8500.0;
    double rgb[3];
    do {
        TempToRgb(t, rgb);
        if (rgb[2] / rgb[0] > v[2] / v[0])
            hi = t;
        else
            lo = t;
        t = (lo + hi) * 0.5;
    } while (hi - lo > 10.0);
    *temp = static_cast<int>(t);
    *tint = static_cast<int>(1000.0 * (rgb[1] / rgb[0]) / (v[1] / v[0]));
}

void WbFactors(const int64_t gains[3], double factors[3])
{
    // A non-positive gain leaves every channel as it is (a factor of 1 gives i · 1 = i).
    const int64_t m = std::min({gains[0], gains[1], gains[2]});
    // Dividing by the smallest gain gives that channel a factor of 1 and the others at least 1:
    // gains {512, 256, 768} give {2, 1, 3}.
    for (int c = 0; c < 3; ++c)
        factors[c] = m <= 0 ? 1.0 : static_cast<double>(gains[c]) / static_cast<double>(m);
}

namespace {

template <class T>
void BuildWbLut(const int64_t gains[3], T *lut0, T *lut1, T *lut2, int bitDepth)
{
    const uint32_t top = SampleTop(bitDepth);
    T *luts[3] = {lut0, lut1, lut2};
    double factors[3];
    WbFactors(gains, factors);
    for (int c = 0; c < 3; ++c) {
        T *lut = luts[c];
        const double f = factors[c];
        // Writes entries 0 through top, so each table holds top + 1 entries. With factor 1.5 and
        // top 255, entry 101 is 151 and entry 200 is clipped to 255.
        for (uint32_t i = 0; i <= top; ++i) {
            const double v = i * f;
            lut[i] = v > top ? static_cast<T>(top) : static_cast<T>(static_cast<uint32_t>(v));
        }
    }
}

}  // namespace

void BuildWbLut8(const int64_t gains[3], uint8_t *lut0, uint8_t *lut1, uint8_t *lut2, int bitDepth)
{
    BuildWbLut(gains, lut0, lut1, lut2, bitDepth);
}

void BuildWbLut16(const int64_t gains[3], uint16_t *lut0, uint16_t *lut1, uint16_t *lut2,
                  int bitDepth)
{
    BuildWbLut(gains, lut0, lut1, lut2, bitDepth);
}

namespace {

template <class T>
void ApplyWbToBayer(int order, const T *lut0, const T *lut1, const T *lut2, int width, int height,
                    T *raw, uint32_t mask)
{
    const T *luts[3] = {lut0, lut1, lut2};
    for (int y = 0; y < height; ++y) {
        T *row = raw + static_cast<std::size_t>(y) * width;
        // A Bayer row alternates two colours, so the tables for even and odd columns are chosen
        // once per row.
        const T *even = luts[BayerColour(order, 0, y)];
        const T *odd = luts[BayerColour(order, 1, y)];
        int x = 0;
        for (; x + 1 < width; x += 2) {
            // The mask keeps each index inside the table's top + 1 entries.
            row[x] = even[row[x] & mask];
            row[x + 1] = odd[row[x + 1] & mask];
        }
        // With an odd width, the last sample is an even column.
        if (x < width)
            row[x] = even[row[x] & mask];
    }
}

}  // namespace

void ApplyWbToBayer8(int order, const uint8_t *lut0, const uint8_t *lut1, const uint8_t *lut2,
                     int width, int height, uint8_t *raw)
{
    // Where present, the SIMD row kernel does the same work in place, given the even-column and
    // odd-column tables of each row.
    if (const LookupRow8Fn lookup = ActiveSimdKernels().lookupRow8) {
        const uint8_t *luts[3] = {lut0, lut1, lut2};
        for (int y = 0; y < height; ++y) {
            uint8_t *row = raw + static_cast<std::size_t>(y) * width;
            lookup(row, row, width, luts[BayerColour(order, 0, y)],
                   luts[BayerColour(order, 1, y)]);
        }
        return;
    }
    ApplyWbToBayer(order, lut0, lut1, lut2, width, height, raw, 0xFFu);
}

void ApplyWbToBayer16(int order, const uint16_t *lut0, const uint16_t *lut1, const uint16_t *lut2,
                      int width, int height, uint16_t *raw, int bitDepth)
{
    ApplyWbToBayer(order, lut0, lut1, lut2, width, height, raw, SampleTop(bitDepth));
}

namespace {

template <class T>
bool FindWbIntegerOf(const T *table, double factor, int bitDepth, WbInteger *out)
{
    const uint32_t top = SampleTop(bitDepth);
    uint32_t saturate = 1;
    // Finds the first sample from 1 upward whose entry equals top. A table that never reaches top,
    // or a negative or NaN factor (the negated comparison catches NaN), has no integer form.
    while (saturate <= top && table[saturate] != top)
        ++saturate;
    if (saturate > top || !(factor >= 0.0))
        return false;
    out->saturate = static_cast<uint16_t>(saturate);
    // Below saturate a product is below top + 1, so a factor past the sample range leaves only
    // sample 0 to compute.
    const double scaled = std::min(factor, 65535.0) * 4294967296.0;
    // The multiplier just above the factor gives ⌊s · factor⌋ exactly wherever that is a whole
    // number; where the tables' double products round down onto one, the one just below may.
    const uint64_t candidates[2] = {static_cast<uint64_t>(std::ceil(scaled)),
                                    static_cast<uint64_t>(std::floor(scaled))};
    // Each candidate is a 32.32 fixed-point multiplier, split into a whole part and two 16-bit
    // fraction halves. It is accepted only if WbIntegerSample reproduces every entry from 0
    // through top. For example, factor 1.5 gives whole 1, fractionHigh 0x8000 and fractionLow 0.
    for (const uint64_t multiplier : candidates) {
        out->whole = static_cast<uint16_t>(std::min<uint64_t>(multiplier >> 32, 0xFFFF));
        out->fractionHigh = static_cast<uint16_t>(multiplier >> 16);
        out->fractionLow = static_cast<uint16_t>(multiplier);
        uint32_t s = 0;
        while (s <= top && WbIntegerSample(static_cast<uint16_t>(s), *out, top) == table[s])
            ++s;
        if (s > top)
            return true;
    }
    return false;
}

}  // namespace

bool FindWbInteger(const uint8_t *table, double factor, int bitDepth, WbInteger *out)
{
    return FindWbIntegerOf(table, factor, bitDepth, out);
}

bool FindWbInteger(const uint16_t *table, double factor, int bitDepth, WbInteger *out)
{
    return FindWbIntegerOf(table, factor, bitDepth, out);
}

bool ApplyWbFactorsToBayer16(int order, const double factors[3], const WbInteger *integers,
                             int width, int height, uint16_t *raw, int bitDepth,
                             const uint16_t *from)
{
    const SimdKernels &kernels = ActiveSimdKernels();
    const uint32_t top = SampleTop(bitDepth);
    // Uses the integer kernel when integer forms are given and the CPU has that kernel. Otherwise
    // it uses the double-factor kernel, and without either, nothing is written.
    if (integers && kernels.wbIntegerRow16) {
        for (int y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            // Source and destination share the row offset because both hold rows of exactly width
            // samples.
            kernels.wbIntegerRow16((from ? from : raw) + at, raw + at, width,
                                   integers[BayerColour(order, 0, y)],
                                   integers[BayerColour(order, 1, y)], top);
        }
        return true;
    }
    const WbRow16Fn row = kernels.wbRow16;
    if (!row)
        return false;
    for (int y = 0; y < height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width;
        row((from ? from : raw) + at, raw + at, width, factors[BayerColour(order, 0, y)],
            factors[BayerColour(order, 1, y)], top);
    }
    return true;
}

void ApplyRgbLuts8(const uint8_t *lut0, const uint8_t *lut1, const uint8_t *lut2, int width,
                   int height, uint8_t *rgb)
{
    // Rows are DibStride(width) apart but only 3 · width values are pixels, so any padding is left
    // untouched; channel c of each pixel goes through table c.
    const std::size_t stride = DibStride(width);
    for (int y = 0; y < height; ++y) {
        uint8_t *p = rgb + y * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = lut0[p[0]];
            p[1] = lut1[p[1]];
            p[2] = lut2[p[2]];
        }
    }
}

void ApplyRgbLuts16(const uint16_t *lut0, const uint16_t *lut1, const uint16_t *lut2, int width,
                    int height, uint16_t *rgb48, int bitDepth)
{
    const std::size_t stride = DibStride(width);  // in 16-bit values: 2·S bytes
    // Masking the samples keeps table indices in range, as in the Bayer path.
    const uint32_t mask = SampleTop(bitDepth);
    for (int y = 0; y < height; ++y) {
        uint16_t *p = rgb48 + y * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = lut0[p[0] & mask];
            p[1] = lut1[p[1] & mask];
            p[2] = lut2[p[2] & mask];
        }
    }
}

void PackGainTriple(int32_t packed, int32_t third, int out[3])
{
    // The low 16 bits of packed go to out[0] and the high half to out[1]: packed 0x01000200 gives
    // 512 and 256.
    out[0] = static_cast<int>(static_cast<uint32_t>(packed) & 0xFFFFu);
    out[1] = packed >> 16;
    out[2] = third;
}

// Inverse of PackGainTriple: in[1] fills the high half and only the low 16 bits of in[0] survive.
// A round trip therefore holds for in[0] from 0 to 65535 and in[1] from 0 to 32767.
void UnpackGainTriple(const int in[3], int32_t *packed, int32_t *third)
{
    *packed = static_cast<int32_t>((static_cast<uint32_t>(in[1]) << 16) |
                                   (static_cast<uint32_t>(in[0]) & 0xFFFFu));
    *third = in[2];
}

}  // namespace engine
}  // namespace kestrio
