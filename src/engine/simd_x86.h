// What the hand-written x86 kernels share: the data of their byte shuffles and multiply-adds,
// built once as constants or per row from the stage's tables, and how a streamed row is cut into
// whole cache lines. The kernels themselves live one file per instruction set (simd_avx2.cpp,
// simd_avx512.cpp, the VBMI ones in simd.cpp), and simd.cpp puts them in its tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/simd.h"

namespace kestrio {
namespace engine {
namespace kernels {

// The even and odd columns' 16-bit values alternating in 32-bit lanes.
constexpr int EvenOddLanes(uint32_t even, uint32_t odd)
{
    return static_cast<int>(((odd & 0xFFFFu) << 16) | (even & 0xFFFFu));
}

// How the nine coefficients of the 8-bit matrix go into 16-bit multiply-adds. Within 16 bits
// (entries of the combined matrix within ±2, as most models' matrices are at moderate
// saturation) each is one word: two multiply-adds per row, (c0, c1) against the pixel pairs
// (q0, q1) and (c2, 0) against (q2, 0). Otherwise each is split, c = 128·hi + lo with
// hi = c >> 7 (floor) and lo = c & 127, so that q·c = (q << 7)·hi + q·lo: three per row, (hi0,
// hi1) against (q0 << 7, q1 << 7), (lo0, lo1) against (q0, q1) and (hi2, lo2) against (q2 << 7,
// q2). For |c| < 2^17 (all the prepared matrix takes) hi is within ±1024, q << 7 at most 32640,
// and each sum of a row at most 3·255·2^17 < 2^27 in magnitude: every word, product and sum
// exact, as the scalar's.
struct MaddPairs {
    bool words = true;
    // Per row of the matrix, each a pair of words (low word first) to broadcast to every lane.
    uint32_t c01[3] = {};   // (c0, c1), or (hi0, hi1)
    uint32_t c2[3] = {};    // (c2, 0), or (hi2, lo2)
    uint32_t lo01[3] = {};  // (lo0, lo1), split only
};
MaddPairs MaddPairsFor(const int32_t combined[9]);

// The byte positions of 16 pixels of three byte planes in their 48 bytes of RGB24, for the
// shuffles that work within 128-bit lanes. Byte u of block j (bytes 16j … 16j + 15) is channel
// (16j + u) % 3 of pixel (16j + u) / 3; for a channel k and a position u exactly one block
// holds that channel there, so one shuffle of a plane serves all three blocks and a blend by
// channel picks each block's bytes.
struct Rgb24Lanes {
    uint8_t planeToBlocks[3][16];  // plane k shuffled: its byte for position u of its block
    uint8_t blockTakes1[3][16];    // all ones where byte u of block j is channel 1
    uint8_t blockTakes2[3][16];    // all ones where it is channel 2
    uint8_t channelIn1[3][16];     // all ones where channel k's byte u is in block 1
    uint8_t channelIn2[3][16];     // all ones where it is in block 2
    uint8_t blocksToPlane[3][16];  // pixel i of channel k: its byte u = (3i + k) % 16

    constexpr Rgb24Lanes()
        : planeToBlocks(), blockTakes1(), blockTakes2(), channelIn1(), channelIn2(),
          blocksToPlane()
    {
        for (int j = 0; j < 3; ++j)
            for (int u = 0; u < 16; ++u) {
                const int t = 16 * j + u, channel = t % 3;
                planeToBlocks[channel][u] = static_cast<uint8_t>(t / 3);
                blockTakes1[j][u] = channel == 1 ? 0xFF : 0;
                blockTakes2[j][u] = channel == 2 ? 0xFF : 0;
                if (j == 1)
                    channelIn1[channel][u] = 0xFF;
                if (j == 2)
                    channelIn2[channel][u] = 0xFF;
            }
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i)
                blocksToPlane[k][i] = static_cast<uint8_t>((3 * i + k) % 16);
    }
};
inline constexpr Rgb24Lanes kRgb24Lanes;

// A streamed row's interior columns 2 … width − 3 in groups of 64 pixels (three whole cache
// lines of RGB24): the head, before the first column whose bytes start a line of out; the
// groups from there; the tail after them. An interior of fewer than 64 columns has no groups and
// is all head.
struct StreamedSpans {
    int head = 0;    // columns 2 … 2 + head − 1
    int groups = 0;  // then groups of 64
    int tail = 0;    // the last ones
};
StreamedSpans StreamedSpansOf(const uint8_t *out, int width);

// The hand-written kernels (see the function types in simd.h).
namespace avx2 {
void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down, uint8_t *out,
                  int width, bool greenFirst, int other, uint32_t mask, bool stream);
void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                        uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                        const FusedTables8 &tables);
void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &tables);
void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                const uint8_t *odd);
void WbIntegerRow16(const uint16_t *in, uint16_t *out, int width, const WbInteger &even,
                    const WbInteger &odd, uint32_t top);
void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *evenTable,
            const uint8_t *oddTable, const WbInteger &even, const WbInteger &odd);
void DemosaicMatrixBytesRow16(const uint16_t *up, const uint16_t *mid, const uint16_t *down,
                              uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                              const int32_t combined[9], const uint16_t *const bytes[3],
                              uint32_t top);
}  // namespace avx2

namespace avx512 {
void DemosaicRow16(const uint16_t *up, const uint16_t *mid, const uint16_t *down, uint16_t *out,
                   int width, bool greenFirst, int other, uint32_t mask, bool stream);
void DemosaicMatrixBytesRow16(const uint16_t *up, const uint16_t *mid, const uint16_t *down,
                              uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                              const int32_t combined[9], const uint16_t *const bytes[3],
                              uint32_t top);
void FusedMatrixRow16(uint16_t *px, int width, const int32_t combined[9],
                      const uint16_t *const channel[3], uint32_t top);
void WbRow16(const uint16_t *in, uint16_t *out, int width, double evenFactor, double oddFactor,
             uint32_t top);
void WbIntegerRow16(const uint16_t *in, uint16_t *out, int width, const WbInteger &even,
                    const WbInteger &odd, uint32_t top);
void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *evenTable,
            const uint8_t *oddTable, const WbInteger &even, const WbInteger &odd);
void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down, uint8_t *out,
                  int width, bool greenFirst, int other, uint32_t mask, bool stream);
void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                        uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                        const FusedTables8 &tables);
void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &tables);
void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                const uint8_t *odd);

namespace vbmi {
void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down, uint8_t *out,
                  int width, bool greenFirst, int other, uint32_t mask, bool stream);
void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                        uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                        const FusedTables8 &tables);
void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &tables);
void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                const uint8_t *odd);
void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *evenTable,
            const uint8_t *oddTable, const WbInteger &even, const WbInteger &odd);
}  // namespace vbmi
}  // namespace avx512

}  // namespace kernels
}  // namespace engine
}  // namespace kestrio
