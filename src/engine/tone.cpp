#include "engine/tone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/never_destroyed.h"
#include "engine/image.h"
#include "engine/simd.h"

namespace kestrio {
namespace engine {

namespace {

// One entry of the gamma curve: ⌊top · (b / top)^e⌋ by the library's pow.
int GammaEntry(int top, int b, double e)
{
    return static_cast<int>(top * std::pow(static_cast<double>(b) / top, e));
}

// Whether pow(b / top, 1) is b / top for every b of a depth's range, as the library's pow gives
// a result that is representable: checked once per depth, so a gamma of 1 needs no pow at all.
bool PowOfOneExact(int top)
{
    static std::atomic<int8_t> known[17];  // by depth: 0 unknown, 1 exact, −1 not
    int depth = 0;
    while (depth <= 16 && (1 << depth) - 1 != top)
        ++depth;
    if (depth > 16)
        return false;
    int8_t v = known[depth].load(std::memory_order_relaxed);
    if (v == 0) {
        v = 1;
        for (int b = 0; b <= top && v == 1; ++b) {
            const double x = static_cast<double>(b) / top;
            if (std::pow(x, 1.0) != x)
                v = -1;
        }
        known[depth].store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// GammaEntry for every b in 0 … top. A rebuild after each colour change must not cost a frame,
// and at 16 bits a pow per entry takes more than a millisecond. So from b = 1024 on, each run of
// 2^(k − 6) entries from b0 in [2^k, 2^(k+1)) takes one pow, at b0, and the rest from the
// binomial series (1 + d/b0)^e to the ninth term (d/b0 < 1/64, each coefficient at most 1 for
// 0 < e ≤ 2: a relative error below 1e−14 with the rounding, in whatever order the terms are
// added). An entry whose value lies within
// a far wider margin of an integer takes the pow itself, so every entry is the pow's.
void GammaColumn(int top, double e, int *g)
{
    if (e == 1.0 && PowOfOneExact(top)) {
        for (int b = 0; b <= top; ++b)
            g[b] = static_cast<int>(top * (static_cast<double>(b) / top));
        return;
    }
    const bool series = e > 0.0 && e <= 2.0;
    int b = 0;
    for (; b <= top && (b < 1024 || !series); ++b)
        g[b] = GammaEntry(top, b, e);
    constexpr int kTerms = 9;
    while (b <= top) {
        int octave = 10;
        while ((2 << octave) <= b)
            ++octave;
        const int b0 = b, end = std::min(b0 + (1 << (octave - 6)), top + 1);
        const double start = top * std::pow(static_cast<double>(b0) / top, e);
        double c[kTerms];
        c[0] = start;
        for (int n = 1; n < kTerms; ++n)
            c[n] = c[n - 1] * (e - (n - 1)) / (n * static_cast<double>(b0));
        g[b0] = static_cast<int>(start);
        for (b = b0 + 1; b < end; ++b) {
            const double d = b - b0, d2 = d * d, d4 = d2 * d2;
            // In pairs (Estrin): a shorter chain of dependent steps than one after another.
            const double f = ((c[0] + c[1] * d) + (c[2] + c[3] * d) * d2) +
                             ((c[4] + c[5] * d) + (c[6] + c[7] * d) * d2) * d4 + c[8] * (d4 * d4);
            // Both ends positive (f is at least 1 here): truncation is the floor.
            const double margin = f * 1e-11 + 1e-11;
            const int low = static_cast<int>(f - margin);
            g[b] = low == static_cast<int>(f + margin) ? low : GammaEntry(top, b, e);
        }
    }
}

}  // namespace

template <class T>
void BuildToneLut(int contrast, int brightness, int gamma, int bitDepth, T *tone)
{
    const int top = static_cast<int>(SampleTop(bitDepth));
    const double gammaExp = gamma / 100.0;
    const double half = contrast * (top + 1.0) / 2.0;
    std::vector<int> curve(static_cast<std::size_t>(top) + 1);
    GammaColumn(top, gammaExp, curve.data());
    for (int i = 0; i <= top; ++i) {
        // Contrast.
        int a = static_cast<int>(i + (i - half) / top);
        a = std::clamp(a, 0, top);
        // Brightness: the 255 is the same at every depth. Within the settings' range the
        // quotients are taken in double precision, which gives the integer ones exactly
        // (numerators below 2^24, so no quotient comes within rounding of an integer it is not)
        // at a fraction of their cost.
        int b;
        if (brightness > 0 && brightness <= 64)
            b = std::min(top, static_cast<int>(static_cast<double>(a * 255) /
                                               (255 - 2 * brightness)));
        else if (brightness > 0)
            b = std::min<int64_t>(top, static_cast<int64_t>(a) * 255 / (255 - 2 * brightness));
        else if (brightness >= -64)
            b = std::clamp(a + static_cast<int>(static_cast<double>(2 * brightness * a) / top), 0,
                           top);
        else
            b = std::clamp(a + (2 * brightness * a) / top, 0, top);
        // Gamma.
        tone[i] = static_cast<T>(std::clamp(curve[b], 0, top));
    }
}

template <class T>
void BuildLevelLut(int low, int high, int bitDepth, T *level)
{
    const int64_t top = SampleTop(bitDepth);
    const int64_t offset = static_cast<int64_t>(low) << (bitDepth - 8);
    // The setters keep low < high; a restored pair that is not is replaced before this runs,
    // but a zero span must never divide.
    const int64_t span = high > low ? high - low : 255;
    for (int64_t i = 0; i <= top; ++i) {
        const int64_t d = std::max<int64_t>(i - offset, 0);
        level[i] = static_cast<T>(std::min(d * 255 / span, top));
    }
}

void BuildHueSaturationMatrix(int hue, int saturation, double h[9])
{
    const double angle = hue * 3.141592653589793 / 180.0;
    const double s = saturation / 128.0;
    const double S = s * std::sin(angle);
    const double K = s * std::cos(angle);
    h[0] = 0.299 + 0.701 * K + 0.16774 * S;
    h[1] = 0.587 - 0.587 * K + 0.329309 * S;
    h[2] = 0.114 - 0.114 * K - 0.497049 * S;
    h[3] = 0.299 - 0.299 * K - 0.328113 * S;
    h[4] = 0.587 + 0.413 * K + 0.035467 * S;
    h[5] = 0.114 - 0.114 * K + 0.292646 * S;
    h[6] = 0.299 - 0.299 * K + 1.249547 * S;
    h[7] = 0.587 - 0.587 * K - 1.046339 * S;
    h[8] = 0.114 + 0.886 * K - 0.203207 * S;
}

void CombineColorMatrix(const double h[9], const double model[9], int32_t combined[9])
{
    for (int r = 0; r < 3; ++r)
        for (int m = 0; m < 3; ++m) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j)
                sum += h[3 * r + j] * model[3 * j + m];
            combined[3 * r + m] = static_cast<int32_t>(16384.0 * sum);
        }
}

void NormalizeColorMatrix512(const int32_t combined[9], int16_t out[9])
{
    for (int r = 0; r < 3; ++r) {
        const int32_t *c = combined + 3 * r;
        int64_t s = static_cast<int64_t>(c[0]) + c[1] + c[2];
        if (s == 0) {
            std::fill(out + 3 * r, out + 3 * r + 3, int16_t{0});
            continue;
        }
        // With a positive denominator the exact value of entry j is n[j] / s.
        int64_t n[3];
        for (int j = 0; j < 3; ++j)
            n[j] = 512 * static_cast<int64_t>(c[j]) * (s < 0 ? -1 : 1);
        s = s < 0 ? -s : s;
        // Nearest, half away from zero: adding half before a truncating division would move
        // every negative entry up by one and tint grey.
        int64_t v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = n[j] >= 0 ? (n[j] + s / 2) / s : -((-n[j] + s / 2) / s);
        // Rounded entries can still miss 512 by one; the entry rounded furthest that way
        // takes it back, so a grey input stays grey.
        const int64_t miss = v[0] + v[1] + v[2] - 512;
        if (miss != 0) {
            int k = 0;
            for (int j = 1; j < 3; ++j)
                if ((v[j] * s - n[j]) * miss > (v[k] * s - n[k]) * miss)
                    k = j;
            v[k] -= miss;
        }
        for (int j = 0; j < 3; ++j)
            out[3 * r + j] = static_cast<int16_t>(v[j]);
    }
}

template <class T>
void ApplyColorTone(const ColorToneParams<T> &p, int width, int rowBegin, int rowEnd, T *image,
                    std::size_t stride)
{
    const int top = static_cast<int>(SampleTop(p.bitDepth));
    const T *tone = p.tone;
    const bool matrix = !p.notify && (p.matrixSet || p.hueSatActive);
    if (p.grey) {
        if (p.notify && p.toneNeutral)
            return;
        const bool scaled = !p.notify && p.hueSatActive;
        for (int y = rowBegin; y < rowEnd; ++y) {
            T *px = image + y * stride;
            for (int x = 0; x < width; ++x, px += 3) {
                int v = Luma(px[0], px[1], px[2]);
                if (scaled)
                    v = static_cast<int>(v * p.hRow0Sum);
                px[0] = px[1] = px[2] = tone[std::clamp(v, 0, top)];
            }
        }
        return;
    }
    if (!matrix) {
        if (p.toneNeutral)
            return;
        for (int y = rowBegin; y < rowEnd; ++y) {
            T *px = image + y * stride;
            for (int x = 0; x < 3 * width; ++x)
                px[x] = tone[std::min<int>(px[x], top)];
        }
        return;
    }
    const ProductT<T> *const *P = p.products;
    const bool tables = P[0] != nullptr;
    for (int y = rowBegin; y < rowEnd; ++y) {
        T *px = image + y * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            const uint32_t q0 = px[0], q1 = px[1], q2 = px[2];
            int v[3];
            for (int r = 0; r < 3; ++r) {
                // Arithmetic shift: a negative sum clamps to 0.
                const ProductT<T> sum =
                    tables ? P[3 * r][q0] + P[3 * r + 1][q1] + P[3 * r + 2][q2]
                           : static_cast<ProductT<T>>(q0) * p.combined[3 * r] +
                                 static_cast<ProductT<T>>(q1) * p.combined[3 * r + 1] +
                                 static_cast<ProductT<T>>(q2) * p.combined[3 * r + 2];
                v[r] = static_cast<int>(std::clamp<ProductT<T>>(sum >> 14, 0, top));
            }
            if (p.toneNeutral) {
                px[0] = static_cast<T>(v[0]);
                px[1] = static_cast<T>(v[1]);
                px[2] = static_cast<T>(v[2]);
            } else {
                px[0] = tone[v[0]];
                px[1] = tone[v[1]];
                px[2] = tone[v[2]];
            }
        }
    }
}

namespace {

constexpr int64_t kPackBias = int64_t{1} << 17;

// The 8-bit matrix through the packed tables: one lookup per input channel gives rows 0 and 1
// together. Each product is biased by 2^17 per unit of input to be non-negative, so a lane
// stays below 2^28 and cannot carry into the other; the bias times the channel sum is taken
// off afterwards, leaving the same integer sums as the product tables.
bool FusedMatrix8(const FusedParams<uint8_t> &p, int width, int rowBegin, int rowEnd,
                  uint8_t *image, std::size_t stride)
{
    if (!p.packed01[0])
        return false;
    if (const FusedMatrixRow8Fn row = ActiveSimdKernels().fusedMatrixRow8) {
        // Prepared: every coefficient below 2^17, the extended tables in place.
        const FusedTables8 tables{p.combined, p.channel, p.extended, p.extendedFirst};
        for (int y = rowBegin; y < rowEnd; ++y)
            row(image + y * stride, width, tables);
        return true;
    }
    const uint64_t *k0 = p.packed01[0], *k1 = p.packed01[1], *k2 = p.packed01[2];
    const int32_t *p20 = p.products[6], *p21 = p.products[7], *p22 = p.products[8];
    const uint8_t *e0 = p.extended[0], *e1 = p.extended[1], *e2 = p.extended[2];
    const int64_t first0 = p.extendedFirst[0], first1 = p.extendedFirst[1];
    const int32_t first2 = p.extendedFirst[2];
    for (int y = rowBegin; y < rowEnd; ++y) {
        uint8_t *px = image + y * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            const uint32_t q0 = px[0], q1 = px[1], q2 = px[2];
            const uint64_t rows01 = k0[q0] + k1[q1] + k2[q2];
            const int64_t bias = kPackBias * static_cast<int64_t>(q0 + q1 + q2);
            const int64_t s0 = static_cast<int64_t>(rows01 & 0xFFFFFFFFu) - bias;
            const int64_t s1 = static_cast<int64_t>(rows01 >> 32) - bias;
            const int32_t s2 = p20[q0] + p21[q1] + p22[q2];
            px[0] = e0[(s0 >> 14) - first0];
            px[1] = e1[(s1 >> 14) - first1];
            px[2] = e2[(s2 >> 14) - first2];
        }
    }
    return true;
}

template <class T>
bool FusedMatrix8(const FusedParams<T> &, int, int, int, T *, std::size_t)
{
    return false;
}

}  // namespace

template <class T>
void ApplyFused(const FusedParams<T> &p, int width, int rowBegin, int rowEnd, T *image,
                std::size_t stride)
{
    using P = ProductT<T>;
    const P top = SampleTop(p.bitDepth);
    const T *f0 = p.channel[0], *f1 = p.channel[1], *f2 = p.channel[2];
    if (!p.matrix) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            T *px = image + y * stride;
            for (int x = 0; x < width; ++x, px += 3) {
                px[0] = f0[px[0]];
                px[1] = f1[px[1]];
                px[2] = f2[px[2]];
            }
        }
        return;
    }
    if constexpr (sizeof(T) == 1) {
        if (FusedMatrix8(p, width, rowBegin, rowEnd, image, stride))
            return;
    }
    if constexpr (sizeof(T) == 2) {
        if (const FusedMatrixRow16Fn row = ActiveSimdKernels().fusedMatrixRow16) {
            for (int y = rowBegin; y < rowEnd; ++y)
                row(image + y * stride, width, p.combined, p.channel, static_cast<uint32_t>(top));
            return;
        }
    }
    auto clampTop = [top](P v) { return v < 0 ? 0 : (v > top ? top : v); };
    if (!p.products[0]) {
        const int32_t *C = p.combined;
        for (int y = rowBegin; y < rowEnd; ++y) {
            T *px = image + y * stride;
            for (int x = 0; x < width; ++x, px += 3) {
                const P q0 = px[0], q1 = px[1], q2 = px[2];
                px[0] = f0[clampTop((q0 * C[0] + q1 * C[1] + q2 * C[2]) >> 14)];
                px[1] = f1[clampTop((q0 * C[3] + q1 * C[4] + q2 * C[5]) >> 14)];
                px[2] = f2[clampTop((q0 * C[6] + q1 * C[7] + q2 * C[8]) >> 14)];
            }
        }
        return;
    }
    const P *p00 = p.products[0], *p01 = p.products[1], *p02 = p.products[2];
    const P *p10 = p.products[3], *p11 = p.products[4], *p12 = p.products[5];
    const P *p20 = p.products[6], *p21 = p.products[7], *p22 = p.products[8];
    for (int y = rowBegin; y < rowEnd; ++y) {
        T *px = image + y * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            const uint32_t q0 = px[0], q1 = px[1], q2 = px[2];
            const P s0 = (p00[q0] + p01[q1] + p02[q2]) >> 14;
            const P s1 = (p10[q0] + p11[q1] + p12[q2]) >> 14;
            const P s2 = (p20[q0] + p21[q1] + p22[q2]) >> 14;
            px[0] = f0[clampTop(s0)];
            px[1] = f1[clampTop(s1)];
            px[2] = f2[clampTop(s2)];
        }
    }
}

bool PrepareFusedMatrix8(FusedParams<uint8_t> &p, uint64_t *packed, uint8_t *extended)
{
    for (int32_t c : p.combined)
        if (c <= -kPackBias || c >= kPackBias)
            return false;
    for (int k = 0; k < 3; ++k) {
        const uint64_t c0 = static_cast<uint64_t>(p.combined[k] + kPackBias);
        const uint64_t c1 = static_cast<uint64_t>(p.combined[3 + k] + kPackBias);
        for (uint64_t q = 0; q < 256; ++q)
            packed[256 * k + q] = q * c0 | (q * c1) << 32;
        p.packed01[k] = packed + 256 * k;
    }
    for (int r = 0; r < 3; ++r) {
        int64_t low = 0, high = 0;
        for (int k = 0; k < 3; ++k)
            (p.combined[3 * r + k] < 0 ? low : high) += 255 * int64_t{p.combined[3 * r + k]};
        const int first = static_cast<int>(low >> 14), last = static_cast<int>(high >> 14);
        uint8_t *table = extended + kExtendedSpan * r;
        for (int v = first; v <= last; ++v)
            table[v - first] = p.channel[r][std::clamp(v, 0, 255)];
        p.extended[r] = table;
        p.extendedFirst[r] = first;
    }
    return true;
}

template <class T>
void ApplyLevels(bool grey, const T *const levels[4], int bitDepth, int width, int rowBegin,
                 int rowEnd, T *image, std::size_t stride)
{
    const uint32_t top = SampleTop(bitDepth);
    for (int y = rowBegin; y < rowEnd; ++y) {
        T *px = image + y * stride;
        for (int x = 0; x < width; ++x, px += 3) {
            if (grey) {
                px[0] = px[1] = px[2] =
                    levels[3][static_cast<uint32_t>(Luma(px[0], px[1], px[2])) & top];
            } else {
                px[0] = levels[0][px[0] & top];
                px[1] = levels[1][px[1] & top];
                px[2] = levels[2][px[2] & top];
            }
        }
    }
}

template <class T>
void ApplyOutputLut(const T *table, int bitDepth, int width, int rowBegin, int rowEnd, T *image,
                    std::size_t stride)
{
    const uint32_t top = SampleTop(bitDepth);
    for (int y = rowBegin; y < rowEnd; ++y) {
        T *px = image + y * stride;
        for (int x = 0; x < 3 * width; ++x)
            px[x] = table[px[x] & top];
    }
}

template void BuildToneLut<uint8_t>(int, int, int, int, uint8_t *);
template void BuildToneLut<uint16_t>(int, int, int, int, uint16_t *);
template void BuildLevelLut<uint8_t>(int, int, int, uint8_t *);
template void BuildLevelLut<uint16_t>(int, int, int, uint16_t *);
template void ApplyColorTone<uint8_t>(const ColorToneParams<uint8_t> &, int, int, int, uint8_t *,
                                      std::size_t);
template void ApplyColorTone<uint16_t>(const ColorToneParams<uint16_t> &, int, int, int,
                                       uint16_t *, std::size_t);
template void ApplyFused<uint8_t>(const FusedParams<uint8_t> &, int, int, int, uint8_t *,
                                  std::size_t);
template void ApplyFused<uint16_t>(const FusedParams<uint16_t> &, int, int, int, uint16_t *,
                                   std::size_t);
template void ApplyLevels<uint8_t>(bool, const uint8_t *const[4], int, int, int, int, uint8_t *,
                                   std::size_t);
template void ApplyLevels<uint16_t>(bool, const uint16_t *const[4], int, int, int, int,
                                    uint16_t *, std::size_t);
template void ApplyOutputLut<uint8_t>(const uint8_t *, int, int, int, int, uint8_t *, std::size_t);
template void ApplyOutputLut<uint16_t>(const uint16_t *, int, int, int, int, uint16_t *,
                                       std::size_t);

const uint8_t kOutputCurve8[256] = {
    0,   0,   1,   1,   3,   4,   6,   8,   10,  12,  14,  16,  19,  21,  23,  25,
    27,  29,  31,  33,  35,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,
    60,  62,  63,  65,  67,  69,  71,  73,  75,  76,  78,  80,  82,  84,  85,  87,
    89,  91,  92,  94,  96,  97,  99,  101, 102, 104, 106, 107, 109, 110, 112, 114,
    115, 117, 118, 120, 121, 123, 124, 126, 127, 129, 130, 131, 133, 134, 136, 137,
    138, 140, 141, 143, 144, 145, 147, 148, 149, 150, 152, 153, 154, 156, 157, 158,
    159, 161, 162, 163, 164, 165, 166, 168, 169, 170, 171, 172, 173, 174, 176, 177,
    178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193,
    194, 195, 196, 197, 198, 199, 200, 200, 201, 202, 203, 204, 205, 206, 206, 207,
    208, 209, 210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 220,
    220, 221, 222, 222, 223, 224, 224, 225, 226, 226, 227, 227, 228, 229, 229, 230,
    230, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238,
    239, 239, 240, 240, 241, 241, 241, 242, 242, 243, 243, 243, 244, 244, 245, 245,
    245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 249, 250, 250,
    250, 250, 251, 251, 251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253,
    253, 254, 254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255,
};

namespace {

struct CurvePoint {
    int input, output;
};

// Fixed points of the high-depth curves as the model drivers state them.
constexpr CurvePoint kCurve12Points[] = {
    {0, 0},       {17, 0},      {18, 1},      {64, 48},     {256, 432},   {512, 960},
    {1024, 1842}, {2048, 3108}, {3072, 3825}, {3584, 4015}, {3997, 4095}, {4095, 4095},
};
constexpr CurvePoint kCurve14Points[] = {
    {0, 0},         {67, 0},        {68, 1},         {128, 64},       {256, 191},
    {512, 639},     {1024, 1727},   {2048, 3839},    {4096, 7371},    {6144, 10188},
    {8192, 12432},  {10240, 14134}, {12288, 15302},  {14336, 16062},  {15994, 16382},
    {15995, 16383}, {16383, 16383},
};

// Monotone cubic (Fritsch–Carlson) through the points, so the curve keeps their shape between
// them and never decreases.
std::vector<uint16_t> InterpolateCurve(const std::vector<CurvePoint> &pts)
{
    const std::size_t n = pts.size();
    std::vector<double> slope(n - 1), tangent(n);
    for (std::size_t k = 0; k + 1 < n; ++k)
        slope[k] = static_cast<double>(pts[k + 1].output - pts[k].output) /
                   (pts[k + 1].input - pts[k].input);
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k)
        tangent[k] = slope[k - 1] * slope[k] <= 0 ? 0.0 : (slope[k - 1] + slope[k]) / 2;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (slope[k] == 0) {
            tangent[k] = tangent[k + 1] = 0;
            continue;
        }
        const double a = tangent[k] / slope[k], b = tangent[k + 1] / slope[k];
        const double r = a * a + b * b;
        if (r > 9) {
            const double t = 3 / std::sqrt(r);
            tangent[k] = t * a * slope[k];
            tangent[k + 1] = t * b * slope[k];
        }
    }
    std::vector<uint16_t> curve(pts[n - 1].input + 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = pts[k + 1].input - pts[k].input;
        for (int x = pts[k].input; x <= pts[k + 1].input; ++x) {
            const double t = (x - pts[k].input) / h;
            const double t2 = t * t, t3 = t2 * t;
            const double v =
                (2 * t3 - 3 * t2 + 1) * pts[k].output + (t3 - 2 * t2 + t) * h * tangent[k] +
                (-2 * t3 + 3 * t2) * pts[k + 1].output + (t3 - t2) * h * tangent[k + 1];
            curve[x] = static_cast<uint16_t>(std::floor(v + 0.5));
        }
    }
    return curve;
}

// Adds to the fixed points one point every `spacing` entries, taken from `target` and kept
// between the neighbouring fixed points so that the points stay non-decreasing.
std::vector<CurvePoint> WithGuidePoints(const std::vector<CurvePoint> &fixed, int spacing,
                                        int (*target)(int x, const void *context),
                                        const void *context)
{
    std::vector<CurvePoint> pts;
    std::size_t next = 0;
    int last = 0;
    const int end = fixed.back().input;
    for (int x = 0; x <= end; x += spacing) {
        while (next < fixed.size() && fixed[next].input <= x) {
            pts.push_back(fixed[next]);
            last = fixed[next++].output;
        }
        if (pts.back().input == x)
            continue;
        int v = std::max(target(x, context), last);
        if (next < fixed.size())
            v = std::min(v, fixed[next].output);
        pts.push_back({x, v});
        last = v;
    }
    for (; next < fixed.size(); ++next)
        pts.push_back(fixed[next]);
    return pts;
}

// Value v clamped into the band of one 8-bit step around the 8-bit curve at x, when x falls on
// an 8-bit entry (scale entries per 8-bit step).
int IntoByteBand(int x, int v, int scale)
{
    if (x % scale != 0)
        return v;
    const int centre = scale * kOutputCurve8[x / scale];
    return std::clamp(v, centre - (scale - 1), centre + (scale - 1));
}

// The 12-bit curve: its fixed points, the 14-bit fixed points at a quarter of their scale (so
// that the 14-bit curve can be this one at four times the resolution), and every 16th entry
// kept within one 8-bit step of the 8-bit curve, where the fixed points alone leave the cubic
// room to stray.
std::vector<uint16_t> BuildCurve12()
{
    std::vector<CurvePoint> fixed(std::begin(kCurve12Points), std::end(kCurve12Points));
    for (const CurvePoint &p : kCurve14Points) {
        const bool known = std::any_of(fixed.begin(), fixed.end(),
                                       [&](const CurvePoint &f) { return 4 * f.input == p.input; });
        if (p.input % 4 == 0 && !known)
            fixed.push_back({p.input / 4, (p.output + 1) / 4});  // within −3 … +5 of a quarter
    }
    std::sort(fixed.begin(), fixed.end(),
              [](const CurvePoint &a, const CurvePoint &b) { return a.input < b.input; });
    const std::vector<uint16_t> first = InterpolateCurve(fixed);
    auto target = [](int x, const void *c) {
        return IntoByteBand(x, static_cast<const std::vector<uint16_t> *>(c)->at(x), 16);
    };
    return InterpolateCurve(WithGuidePoints(fixed, 16, target, &first));
}

// The 14-bit curve is the 12-bit curve at four times the resolution: entry 4i lies within −3 and
// +5 of four times 12-bit entry i, and every 64th entry within one 8-bit step of the 8-bit curve;
// its own fixed points are kept exactly.
std::vector<uint16_t> BuildCurve14()
{
    const std::vector<CurvePoint> fixed(std::begin(kCurve14Points), std::end(kCurve14Points));
    auto target = [](int x, const void *c) {
        const int base = 4 * static_cast<const uint16_t *>(c)[x / 4];
        return std::clamp(IntoByteBand(x, base + 1, 64), base - 3, base + 5);
    };
    return InterpolateCurve(WithGuidePoints(fixed, 16, target, OutputCurve12()));
}

}  // namespace

// Read by the process threads of cameras still open while the process ends.
const uint16_t *OutputCurve12()
{
    static const NeverDestroyed<std::vector<uint16_t>> curve(BuildCurve12());
    return curve.get().data();
}

const uint16_t *OutputCurve14()
{
    static const NeverDestroyed<std::vector<uint16_t>> curve(BuildCurve14());
    return curve.get().data();
}

}  // namespace engine
}  // namespace kestrio
