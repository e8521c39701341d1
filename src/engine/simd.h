// Vector forms of the per-pixel stages, chosen once at run time from what the CPU offers and how
// fast each runs there, so that one binary runs everywhere. Every level gives the bytes of the
// scalar code; the scalar level runs the stages' own loops and is the reference the others are
// tested against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrio {
namespace engine {

// Each level includes the ones below it; AVX-512 is F, BW, VL and DQ, and VBMI adds the byte
// permutes that look up a 256-entry table in registers.
enum class SimdLevel : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3, Avx512Vbmi = 4 };

const char *SimdLevelName(SimdLevel level);
// The widest level this CPU runs.
SimdLevel DetectedSimdLevel();
// The widest level the stages may use now: the detected one, unless capped (LimitSimdLevel) or
// forced (ForceSimdLevelForTesting).
SimdLevel ActiveSimdLevel();
// Caps the levels the kernels come from at cap (at most the detected one) and returns the cap.
// Each kernel runs at the level up to the cap that measured fastest on this CPU (see
// simd_choice.cpp), as with no cap; the bench uses it to measure each level a machine has.
SimdLevel LimitSimdLevel(SimdLevel cap);
// Test seam (internal, not exported): every kernel at exactly the given level, capped at the
// detected one, until LimitSimdLevel; returns the level now in use.
SimdLevel ForceSimdLevelForTesting(SimdLevel level);

// Interior columns 2 … width − 3 of one demosaiced row: up, mid and down are raw rows y − 1,
// y, y + 1; out is the row's first pixel. greenFirst: column 0 of the row is green; other: the
// channel (0 or 2) of the row's red or blue sites. Samples are masked where they are read.
// stream: the row is not read again soon (a whole image demosaiced in one pass), so it is
// written past the caches (see StreamFence).
using DemosaicRow8Fn = void (*)(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                uint8_t *out, int width, bool greenFirst, int other,
                                uint32_t mask, bool stream);
using DemosaicRow16Fn = void (*)(const uint16_t *up, const uint16_t *mid, const uint16_t *down,
                                 uint16_t *out, int width, bool greenFirst, int other,
                                 uint32_t mask, bool stream);
// out[k] = in[k] >> shift for k < count.
using ShiftRowFn = void (*)(const uint16_t *in, std::size_t count, int shift, uint8_t *out);
// The 8-bit colour matrix fused with the composed per-channel tables, on `width` RGB pixels
// in place: sum_r = q0·C[3r] + q1·C[3r+1] + q2·C[3r+2], then table_r[clamp(sum_r >> 14)],
// which the extended tables hold at (sum_r >> 14) − first_r over every value the sum can take
// (|C| < 2^17).
struct FusedTables8 {
    const int32_t *combined;          // 9 coefficients
    const uint8_t *const *channel;    // 3 tables of 256 entries
    const uint8_t *const *extended;   // 3 extended tables
    const int *first;                 // 3 offsets
};
using FusedMatrixRow8Fn = void (*)(uint8_t *px, int width, const FusedTables8 &tables);
// The same at 9 to 16 bits: sums in 64 bits, clamped to 0 … top, then table_r[sum_r].
using FusedMatrixRow16Fn = void (*)(uint16_t *px, int width, const int32_t combined[9],
                                    const uint16_t *const channel[3], uint32_t top);

// DemosaicRow16Fn (never streamed) and FusedMatrixRow16Fn in one pass: each piece of the row
// goes through the matrix and its tables while it is in the first-level cache (a whole RGB48 row
// and the tables do not fit there together).
using DemosaicMatrixRow16Fn = void (*)(const uint16_t *up, const uint16_t *mid,
                                       const uint16_t *down, uint16_t *out, int width,
                                       bool greenFirst, int other, uint32_t mask,
                                       const int32_t combined[9],
                                       const uint16_t *const channel[3], uint32_t top);

// DemosaicMatrixRow16Fn with tables of bytes (the composed tables' values already shifted to 8
// bits), each byte in the high half of its word: the interior of the row goes straight to out,
// the first pixel of a row of the delivered 24-bit image, past the caches (see StreamFence).
// A table is read both as bytes and as words already shifted into place, one table for both.
using DemosaicMatrixBytesRow16Fn = void (*)(const uint16_t *up, const uint16_t *mid,
                                            const uint16_t *down, uint8_t *out, int width,
                                            bool greenFirst, int other, uint32_t mask,
                                            const int32_t combined[9],
                                            const uint16_t *const bytes[3], uint32_t top);

// DemosaicRow8Fn and FusedMatrixRow8Fn in one pass, each piece of the row through the matrix and
// its tables while it is in the first-level cache, the finished row written past the caches
// (see StreamFence).
using DemosaicMatrixRow8Fn = void (*)(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                      uint8_t *out, int width, bool greenFirst, int other,
                                      uint32_t mask, const FusedTables8 &tables);

// out[k] = top − min(row[k], top) for k < count, in place.
using NegateRow8Fn = void (*)(uint8_t *row, std::size_t count, uint32_t top);
using NegateRow16Fn = void (*)(uint16_t *row, std::size_t count, uint32_t top);

// The width RGB pixels of one row in reverse order, in place.
using MirrorRow8Fn = void (*)(uint8_t *row, int width);
using MirrorRow16Fn = void (*)(uint16_t *row, int width);

// One raw row through two 256-entry tables, from in to out (the same row, or apart): even
// columns through `even`, odd ones through `odd`.
using LookupRow8Fn = void (*)(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                              const uint8_t *odd);

// White balance on one raw row of 16-bit samples from in to out (the same row, or apart), even
// columns by evenFactor, odd ones by oddFactor: min(⌊(s & top) · factor⌋, top), the product in
// double precision as the tables are built.
using WbRow16Fn = void (*)(const uint16_t *in, uint16_t *out, int width, double evenFactor,
                           double oddFactor, uint32_t top);

// White balance of one channel at 9 to 16 bits in integers: a sample s (masked to top) below
// saturate gives ⌊s · multiplier / 2^32⌋, where multiplier = whole · 2^32 + fractionHigh · 2^16 +
// fractionLow, and any other sample gives top. Only used where it equals the channel's table for
// every sample (see FindWbInteger), so the vectors can multiply in 16-bit lanes.
struct WbInteger {
    uint16_t whole = 1, fractionHigh = 0, fractionLow = 0;
    uint16_t saturate = 1;  // at least 1
};

inline uint16_t WbIntegerSample(uint16_t sample, const WbInteger &w, uint32_t top)
{
    const uint32_t s = sample & top;
    if (s >= w.saturate)
        return static_cast<uint16_t>(top);
    const uint64_t multiplier = (uint64_t{w.whole} << 32) | (uint32_t{w.fractionHigh} << 16) |
                                w.fractionLow;
    // The vectors keep the low 16 bits of the product's high part, as this does.
    return static_cast<uint16_t>((s * multiplier) >> 32);
}

// WbRow16Fn by the channels' integer forms.
using WbIntegerRow16Fn = void (*)(const uint16_t *in, uint16_t *out, int width,
                                  const WbInteger &even, const WbInteger &odd, uint32_t top);
// LookupRow8Fn for white balance tables that have integer forms (top 255): from the tables or
// from the integers, whichever the level computes faster (byte permutes look a table up in
// registers; without them the arithmetic is cheaper). The bytes are the same.
using WbRow8Fn = void (*)(const uint8_t *in, uint8_t *out, int width, const uint8_t *evenTable,
                          const uint8_t *oddTable, const WbInteger &even, const WbInteger &odd);

struct SimdKernels {
    DemosaicRow8Fn demosaicRow8 = nullptr;  // null: the scalar loops
    DemosaicRow16Fn demosaicRow16 = nullptr;
    ShiftRowFn shiftRow = nullptr;
    FusedMatrixRow8Fn fusedMatrixRow8 = nullptr;
    FusedMatrixRow16Fn fusedMatrixRow16 = nullptr;
    LookupRow8Fn lookupRow8 = nullptr;  // only where tables fit in registers
    WbRow16Fn wbRow16 = nullptr;        // only where it beats the table lookups
    ShiftRowFn shiftRowStream = nullptr;  // shiftRow into a row of its own, past the caches
                                          // (see StreamFence)
    DemosaicMatrixRow16Fn demosaicMatrixRow16 = nullptr;
    NegateRow8Fn negateRow8 = nullptr;
    NegateRow16Fn negateRow16 = nullptr;
    MirrorRow8Fn mirrorRow8 = nullptr;
    MirrorRow16Fn mirrorRow16 = nullptr;
    DemosaicMatrixBytesRow16Fn demosaicMatrixBytesRow16 = nullptr;
    DemosaicMatrixRow8Fn demosaicMatrixRow8 = nullptr;
    WbIntegerRow16Fn wbIntegerRow16 = nullptr;  // where the channels have an integer form
    WbRow8Fn wbRow8 = nullptr;                  // the same
};

// The kernels the stages use now; all null at the scalar level. The first call at a cap times
// the kernels of its levels, a few milliseconds.
const SimdKernels &ActiveSimdKernels();
// One level's own kernels (all null at the scalar level), whether or not this CPU runs them.
const SimdKernels &SimdKernelsAt(SimdLevel level);

// Each kernel of SimdKernels by name, with the level it runs at now (scalar: the stage's own
// loops), for the bench to report.
struct SimdChoice {
    const char *kernel;
    SimdLevel level;
};
std::vector<SimdChoice> ActiveSimdChoices();

// Kernels that write past the caches (stream) use weakly ordered stores and leave them unfenced,
// so that a frame pays one fence, not one per row: whoever ran them calls this before another
// thread may read what they wrote.
void StreamFence();

}  // namespace engine
}  // namespace kestrio
