// The portable body of each kernel: plain loops over a chunk of a row, always inlined, which a
// small wrapper with GCC's target attribute compiles at its instruction set's width (simd.cpp),
// and the pieces the hand-written kernels of each set share (simd_avx2.cpp, simd_avx512.cpp).
// Internal to the engine's kernel files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kestrio {
namespace engine {
namespace kernels {

#define KESTRIO_ALWAYS_INLINE inline __attribute__((always_inline))

// Columns per chunk: the planes of a chunk stay in the first-level cache.
inline constexpr int kChunk = 256;

// Averages rounded down in the sample's own width, so that 8-bit samples fill every lane of a
// vector: (a + b) >> 1 without the carry, and (a + b + c + d) >> 2 as the average of the two
// pair averages, plus the unit both pairs dropped when it makes their sum even.
template <class T>
KESTRIO_ALWAYS_INLINE T Avg2(T a, T b)
{
    return static_cast<T>((a & b) + static_cast<T>((a ^ b) >> 1));
}

template <class T>
KESTRIO_ALWAYS_INLINE T Avg4(T a, T b, T c, T d, T ab, T cd)
{
    // (ab + cd + dropped) >> 1, where dropped is 1 when both pair sums were odd.
    const T dropped = static_cast<T>((a ^ b) & (c ^ d) & 1);
    return static_cast<T>(Avg2(ab, cd) + (dropped & (ab ^ cd)));
}

// All ones at even indices: the green sites of a row, from the right offset.
template <class T>
struct AlternatingMask {
    T lanes[kChunk + 1];
    constexpr AlternatingMask() : lanes()
    {
        for (int i = 0; i <= kChunk; ++i)
            lanes[i] = static_cast<T>(i % 2 == 0 ? ~T{0} : 0);
    }
};
inline constexpr AlternatingMask<uint8_t> kGreenSites8;
inline constexpr AlternatingMask<uint16_t> kGreenSites16;

// The three channels of n interior pixels from the raw rows around them (u, c, d point at the
// first pixel's column), one plane per channel; green is all ones at green sites.
template <class T>
KESTRIO_ALWAYS_INLINE void DemosaicPlanes(const T *__restrict u, const T *__restrict c,
                                          const T *__restrict d, T *__restrict po,
                                          T *__restrict p1, T *__restrict pp, int n,
                                          const T *__restrict green, T m)
{
    for (int i = 0; i < n; ++i) {
        const T a = c[i] & m, l = c[i - 1] & m, r = c[i + 1] & m;
        const T uu = u[i] & m, dd = d[i] & m;
        const T ul = u[i - 1] & m, ur = u[i + 1] & m, dl = d[i - 1] & m, dr = d[i + 1] & m;
        // Green site: its own green with the one up-left, the row's colour across, the other
        // one above and below. Red or blue site: its own value, green from the four sides, the
        // other colour from the four corners.
        const T across = Avg2(l, r), upDown = Avg2(uu, dd);
        const T sides = Avg4(l, r, uu, dd, across, upDown);
        const T corners = Avg4(ul, ur, dl, dr, Avg2(ul, ur), Avg2(dl, dr));
        const T own = Avg2(a, ul);
        const T g = green[i];
        po[i] = static_cast<T>((across & g) | (a & ~g));
        p1[i] = static_cast<T>((own & g) | (sides & ~g));
        pp[i] = static_cast<T>((upDown & g) | (corners & ~g));
    }
}

// DemosaicPlanes with the mask known when it keeps every bit (8-bit frames, 16-bit ones): the
// compiler drops the nine masking steps a pixel.
template <class T>
KESTRIO_ALWAYS_INLINE void DemosaicPlanesAnyMask(const T *u, const T *c, const T *d, T *po,
                                                 T *p1, T *pp, int n, const T *green, T m)
{
    constexpr T kAll = static_cast<T>(~T{0});
    if (m == kAll)
        DemosaicPlanes<T>(u, c, d, po, p1, pp, n, green, kAll);
    else
        DemosaicPlanes<T>(u, c, d, po, p1, pp, n, green, m);
}

// DemosaicPlanes for 16-bit samples of at most 14 bits: four of them sum within 16 bits, so the
// averages are the plain sums shifted, the same integers in fewer steps.
KESTRIO_ALWAYS_INLINE void DemosaicPlanes14(const uint16_t *__restrict u,
                                            const uint16_t *__restrict c,
                                            const uint16_t *__restrict d, uint16_t *__restrict po,
                                            uint16_t *__restrict p1, uint16_t *__restrict pp,
                                            int n, const uint16_t *__restrict green, uint16_t m)
{
    for (int i = 0; i < n; ++i) {
        const uint16_t a = c[i] & m, l = c[i - 1] & m, r = c[i + 1] & m;
        const uint16_t uu = u[i] & m, dd = d[i] & m;
        const uint16_t ul = u[i - 1] & m, ur = u[i + 1] & m;
        const uint16_t dl = d[i - 1] & m, dr = d[i + 1] & m;
        const uint16_t lr = static_cast<uint16_t>(l + r), ud = static_cast<uint16_t>(uu + dd);
        const uint16_t across = static_cast<uint16_t>(lr >> 1);
        const uint16_t upDown = static_cast<uint16_t>(ud >> 1);
        const uint16_t sides = static_cast<uint16_t>(static_cast<uint16_t>(lr + ud) >> 2);
        const uint16_t corners =
            static_cast<uint16_t>(static_cast<uint16_t>(ul + ur + dl + dr) >> 2);
        const uint16_t own = static_cast<uint16_t>(static_cast<uint16_t>(a + ul) >> 1);
        const uint16_t g = green[i];
        po[i] = static_cast<uint16_t>((across & g) | (a & ~g));
        p1[i] = static_cast<uint16_t>((own & g) | (sides & ~g));
        pp[i] = static_cast<uint16_t>((upDown & g) | (corners & ~g));
    }
}

template <class T>
KESTRIO_ALWAYS_INLINE void Interleave3(const T *__restrict c0, const T *__restrict c1,
                                       const T *__restrict c2, T *__restrict out, int n)
{
    for (int i = 0; i < n; ++i) {
        out[3 * i] = c0[i];
        out[3 * i + 1] = c1[i];
        out[3 * i + 2] = c2[i];
    }
}

template <class T>
KESTRIO_ALWAYS_INLINE const T *GreenSites(int x0, bool greenFirst)
{
    const T *lanes = sizeof(T) == 1 ? reinterpret_cast<const T *>(kGreenSites8.lanes)
                                    : reinterpret_cast<const T *>(kGreenSites16.lanes);
    return lanes + ((x0 + (greenFirst ? 0 : 1)) & 1);
}

#if defined(__x86_64__) || defined(__i386__)
// n bytes to dst past the caches, whole 64-byte lines by streaming stores, the partial lines at
// either end by ordinary ones (a line written both ways would be read in and then evicted): an
// image made whole before it is read again would only evict the rows being worked on, and each
// of its stores would wait for its line to be read first.
__attribute__((target("sse2"))) KESTRIO_ALWAYS_INLINE void StreamOut(void *dst, const void *src,
                                                                      std::size_t n)
{
    auto *to = static_cast<uint8_t *>(dst);
    const auto *from = static_cast<const uint8_t *>(src);
    const std::size_t head = std::min(n, (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + 64 <= n; i += 64)
        for (int k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + k)));
    std::memcpy(to + i, from + i, n - i);
}

#else
KESTRIO_ALWAYS_INLINE void StreamOut(void *dst, const void *src, std::size_t n)
{
    std::memcpy(dst, src, n);
}
#endif

// Three planes of n pixels interleaved into a line on the stack, then streamed to out.
template <class T, class InterleaveFn>
KESTRIO_ALWAYS_INLINE void InterleaveThroughLine(const T *c0, const T *c1, const T *c2, T *out,
                                                 int n, InterleaveFn interleave)
{
    alignas(64) T line[3 * kChunk];
    interleave(c0, c1, c2, line, n);
    StreamOut(out, line, 3 * sizeof(T) * n);
}

// The interior of one row in chunks of kChunk pixels: planes, then RGB triples by interleave,
// straight into the row or (stream) by streamed(c0, c1, c2, to, n), which writes them past the
// caches.
template <class T, class InterleaveFn, class StreamedFn>
KESTRIO_ALWAYS_INLINE void DemosaicRowChunks(const T *up, const T *mid, const T *down, T *out,
                                             int width, bool greenFirst, int other,
                                             uint32_t mask, bool stream, InterleaveFn interleave,
                                             StreamedFn streamed)
{
    alignas(64) T planes[3][kChunk];
    const int last = width - 3;
    // Streamed, the first chunk ends where a cache line begins, so every later one (a whole
    // number of lines) starts on one.
    int first = kChunk;
    if (stream) {
        const auto start = reinterpret_cast<uintptr_t>(out + 3 * 2);
        first = 0;
        while ((start + 3 * sizeof(T) * first) % 64 != 0)
            ++first;
        if (first == 0)
            first = kChunk;
    }
    for (int x0 = 2, chunk = first; x0 <= last; x0 += chunk, chunk = kChunk) {
        const int n = std::min(chunk, last - x0 + 1);
        DemosaicPlanesAnyMask<T>(up + x0, mid + x0, down + x0, planes[other], planes[1],
                          planes[2 - other], n, GreenSites<T>(x0, greenFirst),
                          static_cast<T>(mask));
        if (stream) {
            streamed(planes[0], planes[1], planes[2], out + 3 * x0, n);
        } else {
            interleave(planes[0], planes[1], planes[2], out + 3 * x0, n);
        }
    }
}

template <class T>
KESTRIO_ALWAYS_INLINE void DemosaicRowBody(const T *up, const T *mid, const T *down, T *out,
                                           int width, bool greenFirst, int other, uint32_t mask,
                                           bool stream)
{
    const auto interleave = [](const T *c0, const T *c1, const T *c2, T *to, int n) {
        Interleave3<T>(c0, c1, c2, to, n);
    };
    DemosaicRowChunks<T>(up, mid, down, out, width, greenFirst, other, mask, stream, interleave,
                         [&](const T *c0, const T *c1, const T *c2, T *to, int n) {
                             InterleaveThroughLine<T>(c0, c1, c2, to, n, interleave);
                         });
}

KESTRIO_ALWAYS_INLINE void ShiftChunk(const uint16_t *__restrict in, uint8_t *__restrict out,
                                      std::size_t n, int shift)
{
    for (std::size_t k = 0; k < n; ++k)
        out[k] = static_cast<uint8_t>(in[k] >> shift);
}

KESTRIO_ALWAYS_INLINE void ShiftRowBody(const uint16_t *in, std::size_t count, int shift,
                                        uint8_t *out)
{
    // out may be the front of the same buffer (bytes written at or before the values still to
    // be read): a chunk whose bytes overlap its own values runs one value at a time.
    for (std::size_t k0 = 0; k0 < count; k0 += kChunk) {
        const std::size_t n = std::min<std::size_t>(kChunk, count - k0);
        const auto *bytesBegin = out + k0, *bytesEnd = out + k0 + n;
        const auto *valuesBegin = reinterpret_cast<const uint8_t *>(in + k0);
        const auto *valuesEnd = reinterpret_cast<const uint8_t *>(in + k0 + n);
        if (bytesBegin < valuesEnd && valuesBegin < bytesEnd) {
            for (std::size_t k = k0; k < k0 + n; ++k)
                out[k] = static_cast<uint8_t>(in[k] >> shift);
        } else {
            ShiftChunk(in + k0, out + k0, n, shift);
        }
    }
}

// The same into a row of its own (no overlap), past the caches: the delivered image is not read
// again while it is made. The first chunk ends where a cache line of out begins.
KESTRIO_ALWAYS_INLINE void ShiftRowStreamBody(const uint16_t *in, std::size_t count, int shift,
                                              uint8_t *out)
{
    alignas(64) uint8_t line[kChunk];
    std::size_t first = (64 - reinterpret_cast<uintptr_t>(out) % 64) % 64;
    if (first == 0)
        first = kChunk;
    for (std::size_t k0 = 0, chunk = first; k0 < count; k0 += chunk, chunk = kChunk) {
        const std::size_t n = std::min<std::size_t>(chunk, count - k0);
        ShiftChunk(in + k0, line, n, shift);
        StreamOut(out + k0, line, n);
    }
}

KESTRIO_ALWAYS_INLINE void FusedMatrixRow8Body(uint8_t *px, int width, const FusedTables8 &t)
{
    const int32_t *C = t.combined;
    const uint8_t *const *extended = t.extended;
    const int *first = t.first;
    int32_t index[3][kChunk];
    int32_t *__restrict i0 = index[0];
    int32_t *__restrict i1 = index[1];
    int32_t *__restrict i2 = index[2];
    const int32_t f0 = first[0], f1 = first[1], f2 = first[2];
    const uint8_t *e0 = extended[0], *e1 = extended[1], *e2 = extended[2];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        uint8_t *p = px + 3 * x0;
        {
            const uint8_t *__restrict q = p;
            for (int i = 0; i < n; ++i) {
                const int32_t q0 = q[3 * i], q1 = q[3 * i + 1], q2 = q[3 * i + 2];
                // Below 2^27 in magnitude: the arithmetic shift of the int32 sum is the one of
                // the wider sums the product tables give.
                i0[i] = ((q0 * C[0] + q1 * C[1] + q2 * C[2]) >> 14) - f0;
                i1[i] = ((q0 * C[3] + q1 * C[4] + q2 * C[5]) >> 14) - f1;
                i2[i] = ((q0 * C[6] + q1 * C[7] + q2 * C[8]) >> 14) - f2;
            }
        }
        for (int i = 0; i < n; ++i) {
            p[3 * i] = e0[i0[i]];
            p[3 * i + 1] = e1[i1[i]];
            p[3 * i + 2] = e2[i2[i]];
        }
    }
}

// The interior of one row a chunk at a time: planes, then (matrix) the chunk's RGB triples
// through the matrix and tables, streamed to out; the first chunk ends where a cache line of out
// begins.
template <class MatrixFn>
KESTRIO_ALWAYS_INLINE void DemosaicMatrixRow8Chunks(const uint8_t *up, const uint8_t *mid,
                                                    const uint8_t *down, uint8_t *out, int width,
                                                    bool greenFirst, int other, uint32_t mask,
                                                    const FusedTables8 &t, MatrixFn matrix)
{
    alignas(64) uint8_t planes[3][kChunk];
    const int last = width - 3;
    const auto start = reinterpret_cast<uintptr_t>(out + 3 * 2);
    int first = 0;
    while ((start + 3 * static_cast<uintptr_t>(first)) % 64 != 0)
        ++first;
    if (first == 0)
        first = kChunk;
    for (int x0 = 2, chunk = first; x0 <= last; x0 += chunk, chunk = kChunk) {
        const int n = std::min(chunk, last - x0 + 1);
        DemosaicPlanesAnyMask<uint8_t>(up + x0, mid + x0, down + x0, planes[other], planes[1],
                                planes[2 - other], n, GreenSites<uint8_t>(x0, greenFirst),
                                static_cast<uint8_t>(mask));
        matrix(planes, out + 3 * x0, n, t);
    }
}

KESTRIO_ALWAYS_INLINE void InterleaveAndMatrix8(const uint8_t (*planes)[kChunk], uint8_t *out,
                                                int n, const FusedTables8 &t)
{
    alignas(64) uint8_t line[3 * kChunk];
    Interleave3<uint8_t>(planes[0], planes[1], planes[2], line, n);
    FusedMatrixRow8Body(line, n, t);
    StreamOut(out, line, 3 * static_cast<std::size_t>(n));
}

KESTRIO_ALWAYS_INLINE void DemosaicMatrixRow8Body(const uint8_t *up, const uint8_t *mid,
                                                  const uint8_t *down, uint8_t *out, int width,
                                                  bool greenFirst, int other, uint32_t mask,
                                                  const FusedTables8 &t)
{
    DemosaicMatrixRow8Chunks(up, mid, down, out, width, greenFirst, other, mask, t,
                             InterleaveAndMatrix8);
}

// The table index of each channel of n pixels: the matrix sums >> 14, clamped to 0 … top. Sum
// is int64_t, or int32_t when no sum can reach 2^31 (typical coefficients at 12 bits): the same
// integers either way, twice as many per vector in 32 bits.
template <class Sum>
KESTRIO_ALWAYS_INLINE void FusedIndices16(const uint16_t *__restrict q, int n, const int32_t C[9],
                                          uint32_t top, int32_t *__restrict i0,
                                          int32_t *__restrict i1, int32_t *__restrict i2)
{
    const Sum c0 = C[0], c1 = C[1], c2 = C[2], c3 = C[3], c4 = C[4], c5 = C[5];
    const Sum c6 = C[6], c7 = C[7], c8 = C[8];
    const Sum high = static_cast<Sum>(top);
    auto clampTop = [high](Sum v) {
        return static_cast<int32_t>(v < 0 ? 0 : (v > high ? high : v));
    };
    for (int i = 0; i < n; ++i) {
        const Sum q0 = q[3 * i], q1 = q[3 * i + 1], q2 = q[3 * i + 2];
        i0[i] = clampTop((q0 * c0 + q1 * c1 + q2 * c2) >> 14);
        i1[i] = clampTop((q0 * c3 + q1 * c4 + q2 * c5) >> 14);
        i2[i] = clampTop((q0 * c6 + q1 * c7 + q2 * c8) >> 14);
    }
}

// Whether every sum fits 32 bits: the largest magnitude one can take, each input at most top.
KESTRIO_ALWAYS_INLINE bool SumsFit32(const int32_t C[9], uint32_t top)
{
    int64_t largest = 0;
    for (int r = 0; r < 3; ++r) {
        int64_t row = 0;
        for (int k = 0; k < 3; ++k)
            row += (C[3 * r + k] < 0 ? -int64_t{C[3 * r + k]} : int64_t{C[3 * r + k]});
        largest = std::max(largest, row * top);
    }
    return largest < (int64_t{1} << 31);
}

KESTRIO_ALWAYS_INLINE void FusedIndices16(const uint16_t *q, int n, const int32_t C[9],
                                          uint32_t top, bool fit32, int32_t index[3][kChunk])
{
    if (fit32)
        FusedIndices16<int32_t>(q, n, C, top, index[0], index[1], index[2]);
    else
        FusedIndices16<int64_t>(q, n, C, top, index[0], index[1], index[2]);
}

// The same from three planes of n pixels (one per channel).
template <class Sum>
KESTRIO_ALWAYS_INLINE void PlanarIndices16(const uint16_t *__restrict q0p,
                                           const uint16_t *__restrict q1p,
                                           const uint16_t *__restrict q2p, int n,
                                           const int32_t C[9], uint32_t top,
                                           int32_t *__restrict i0, int32_t *__restrict i1,
                                           int32_t *__restrict i2)
{
    const Sum c0 = C[0], c1 = C[1], c2 = C[2], c3 = C[3], c4 = C[4], c5 = C[5];
    const Sum c6 = C[6], c7 = C[7], c8 = C[8];
    const Sum high = static_cast<Sum>(top);
    auto clampTop = [high](Sum v) {
        return static_cast<int32_t>(v < 0 ? 0 : (v > high ? high : v));
    };
    for (int i = 0; i < n; ++i) {
        const Sum q0 = q0p[i], q1 = q1p[i], q2 = q2p[i];
        i0[i] = clampTop((q0 * c0 + q1 * c1 + q2 * c2) >> 14);
        i1[i] = clampTop((q0 * c3 + q1 * c4 + q2 * c5) >> 14);
        i2[i] = clampTop((q0 * c6 + q1 * c7 + q2 * c8) >> 14);
    }
}

// The tables looked up straight into RGB triples: as fast as gathering them into planes, and
// no planes to rejoin.
KESTRIO_ALWAYS_INLINE void LookupInterleaved16(const int32_t (*index)[kChunk],
                                               const uint16_t *const channel[3], uint16_t *out,
                                               int n)
{
    const uint16_t *t0 = channel[0], *t1 = channel[1], *t2 = channel[2];
    for (int i = 0; i < n; ++i) {
        out[3 * i] = t0[index[0][i]];
        out[3 * i + 1] = t1[index[1][i]];
        out[3 * i + 2] = t2[index[2][i]];
    }
}

// The interior of one row demosaiced into planes a chunk at a time, each chunk's planes through
// the matrix, then through the tables into the row's RGB triples.
KESTRIO_ALWAYS_INLINE void DemosaicMatrixRow16Body(const uint16_t *up, const uint16_t *mid,
                                                   const uint16_t *down, uint16_t *out, int width,
                                                   bool greenFirst, int other, uint32_t mask,
                                                   const int32_t C[9],
                                                   const uint16_t *const channel[3], uint32_t top)
{
    const bool fit32 = SumsFit32(C, top);
    alignas(64) uint16_t planes[3][kChunk];
    alignas(64) int32_t index[3][kChunk];
    const int last = width - 3;
    for (int x0 = 2; x0 <= last; x0 += kChunk) {
        const int n = std::min(kChunk, last - x0 + 1);
        DemosaicPlanesAnyMask<uint16_t>(up + x0, mid + x0, down + x0, planes[other], planes[1],
                                 planes[2 - other], n, GreenSites<uint16_t>(x0, greenFirst),
                                 static_cast<uint16_t>(mask));
        if (fit32)
            PlanarIndices16<int32_t>(planes[0], planes[1], planes[2], n, C, top, index[0],
                                     index[1], index[2]);
        else
            PlanarIndices16<int64_t>(planes[0], planes[1], planes[2], n, C, top, index[0],
                                     index[1], index[2]);
        LookupInterleaved16(index, channel, out + 3 * x0, n);
    }
}

// The same through tables of bytes into RGB24 triples. Each byte is the high half of its word
// (these kernels run on x86 only, little-endian): read as a byte at 2v + 1, or as a word already
// shifted to the byte above, so that a pair of output bytes takes one OR and no shift.
KESTRIO_ALWAYS_INLINE void LookupBytesInterleaved(const int32_t (*index)[kChunk],
                                                  const uint16_t *const bytes[3], uint8_t *out,
                                                  int n)
{
    const uint16_t *t0 = bytes[0], *t1 = bytes[1], *t2 = bytes[2];
    const int32_t *i0 = index[0], *i1 = index[1], *i2 = index[2];
    const auto low = [](const uint16_t *t, uint32_t v) {
        return uint32_t{reinterpret_cast<const uint8_t *>(t)[2 * std::size_t{v} + 1]};
    };
    const auto high = [](const uint16_t *t, uint32_t v) { return uint32_t{t[v]}; };
    // Four pixels' twelve bytes gathered as six pairs in two words and stored whole: byte
    // stores one by one are merged by the compiler through the partial registers, which cost
    // more than the lookups. Three of the twelve indices' pairs are read as one word and split,
    // so that the loads and the arithmetic units share the work more evenly.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t a, b, c;
        std::memcpy(&a, i0 + i, 8);
        std::memcpy(&b, i1 + i + 2, 8);
        std::memcpy(&c, i2 + i + 1, 8);
        const auto first = [](uint64_t pair) { return static_cast<uint32_t>(pair); };
        const auto second = [](uint64_t pair) { return static_cast<uint32_t>(pair >> 32); };
        const uint32_t p0 = low(t0, first(a)) | high(t1, i1[i]);
        const uint32_t p1 = low(t2, i2[i]) | high(t0, second(a));
        const uint32_t p2 = low(t1, i1[i + 1]) | high(t2, first(c));
        const uint32_t p3 = low(t0, i0[i + 2]) | high(t1, first(b));
        const uint32_t p4 = low(t2, second(c)) | high(t0, i0[i + 3]);
        const uint32_t p5 = low(t1, second(b)) | high(t2, i2[i + 3]);
        const uint64_t word =
            uint64_t{p0} | uint64_t{p1} << 16 | uint64_t{p2} << 32 | uint64_t{p3} << 48;
        const uint32_t last = p4 | p5 << 16;
        std::memcpy(out + 3 * i, &word, 8);
        std::memcpy(out + 3 * i + 8, &last, 4);
    }
    for (; i < n; ++i) {
        out[3 * i] = static_cast<uint8_t>(low(t0, i0[i]));
        out[3 * i + 1] = static_cast<uint8_t>(low(t1, i1[i]));
        out[3 * i + 2] = static_cast<uint8_t>(low(t2, i2[i]));
    }
}

// The interior demosaiced, through the matrix and the byte tables a chunk at a time, each chunk's
// bytes streamed to the delivered row; the first chunk ends where a cache line of out begins.
// StreamOut as a value to hand a kernel body.
struct StreamOutLines {
    KESTRIO_ALWAYS_INLINE void operator()(void *dst, const void *src, std::size_t n) const
    {
        StreamOut(dst, src, n);
    }
};

// The table indices of a chunk of a row's interior: the planes demosaiced on the stack, then the
// matrix on them.
struct PlanarIndices {
    const uint16_t *up, *mid, *down;
    bool greenFirst;
    int other;
    uint32_t mask;
    const int32_t *C;
    uint32_t top;
    bool fit32;

    // n pixels from column x0.
    KESTRIO_ALWAYS_INLINE void operator()(int x0, int n, int32_t (*index)[kChunk]) const
    {
        alignas(64) uint16_t planes[3][kChunk];
        if (mask < (1u << 14))
            DemosaicPlanes14(up + x0, mid + x0, down + x0, planes[other], planes[1],
                             planes[2 - other], n, GreenSites<uint16_t>(x0, greenFirst),
                             static_cast<uint16_t>(mask));
        else
            DemosaicPlanesAnyMask<uint16_t>(up + x0, mid + x0, down + x0, planes[other],
                                            planes[1], planes[2 - other], n,
                                            GreenSites<uint16_t>(x0, greenFirst),
                                            static_cast<uint16_t>(mask));
        if (fit32)
            PlanarIndices16<int32_t>(planes[0], planes[1], planes[2], n, C, top, index[0],
                                     index[1], index[2]);
        else
            PlanarIndices16<int64_t>(planes[0], planes[1], planes[2], n, C, top, index[0],
                                     index[1], index[2]);
    }
};

// stream(to, from, n) writes each chunk's bytes past the caches; indices(x0, n, index) gives a
// chunk's table indices (PlanarIndices where null).
template <class Stream = StreamOutLines, class Indices = const PlanarIndices *>
KESTRIO_ALWAYS_INLINE void DemosaicMatrixBytesRow16Body(const uint16_t *up, const uint16_t *mid,
                                                        const uint16_t *down, uint8_t *out,
                                                        int width, bool greenFirst, int other,
                                                        uint32_t mask, const int32_t C[9],
                                                        const uint16_t *const bytes[3],
                                                        uint32_t top, Stream stream = {},
                                                        Indices indices = nullptr)
{
    const PlanarIndices planar{up, mid, down, greenFirst, other, mask, C, top, SumsFit32(C, top)};
    alignas(64) int32_t index[3][kChunk];
    alignas(64) uint8_t line[3 * kChunk];
    const int last = width - 3;
    const auto start = reinterpret_cast<uintptr_t>(out + 3 * 2);
    int first = 0;
    while ((start + 3 * static_cast<uintptr_t>(first)) % 64 != 0)
        ++first;
    if (first == 0)
        first = kChunk;
    for (int x0 = 2, chunk = first; x0 <= last; x0 += chunk, chunk = kChunk) {
        const int n = std::min(chunk, last - x0 + 1);
        if constexpr (std::is_pointer_v<Indices>)
            planar(x0, n, index);
        else
            indices(x0, n, index);
        LookupBytesInterleaved(index, bytes, line, n);
        stream(out + 3 * x0, line, 3 * static_cast<std::size_t>(n));
    }
}

KESTRIO_ALWAYS_INLINE void FusedMatrixRow16Body(uint16_t *px, int width, const int32_t C[9],
                                                const uint16_t *const channel[3], uint32_t top)
{
    const bool fit32 = SumsFit32(C, top);
    int32_t index[3][kChunk];
    const uint16_t *t0 = channel[0], *t1 = channel[1], *t2 = channel[2];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        uint16_t *p = px + 3 * x0;
        FusedIndices16(p, n, C, top, fit32, index);
        for (int i = 0; i < n; ++i) {
            p[3 * i] = t0[index[0][i]];
            p[3 * i + 1] = t1[index[1][i]];
            p[3 * i + 2] = t2[index[2][i]];
        }
    }
}

template <class T>
KESTRIO_ALWAYS_INLINE void NegateRowBody(T *__restrict row, std::size_t count, uint32_t top)
{
    const T high = static_cast<T>(top);
    for (std::size_t k = 0; k < count; ++k)
        row[k] = static_cast<T>(high - std::min(row[k], high));
}

// n pixels of in to out in reverse order: the values reversed, then each pixel's first and last
// channels exchanged (two loops the compiler vectorises; the pixel-by-pixel form it does not).
// Without byte shuffles (SSE2) the pixel-by-pixel form is faster.
template <class T>
KESTRIO_ALWAYS_INLINE void ReversePixels(const T *__restrict in, T *__restrict out, int n)
{
    const int m = 3 * n;
    for (int k = 0; k < m; ++k)
        out[k] = in[m - 1 - k];
    for (int i = 0; i < n; ++i) {
        const T first = out[3 * i];
        out[3 * i] = out[3 * i + 2];
        out[3 * i + 2] = first;
    }
}

// Pixels j … j + n − 1 exchanged with their mirror images a chunk at a time from both ends,
// through two chunks on the stack; an odd row's middle pixel stays.
template <class T>
KESTRIO_ALWAYS_INLINE void MirrorRowBody(T *row, int width)
{
    alignas(64) T left[3 * kChunk], right[3 * kChunk];
    for (int j = 0, n = 0; j < width / 2; j += n) {
        n = std::min(kChunk, width / 2 - j);
        T *a = row + 3 * j, *b = row + 3 * (width - j - n);
        std::memcpy(left, a, 3 * sizeof(T) * n);
        std::memcpy(right, b, 3 * sizeof(T) * n);
        ReversePixels<T>(right, a, n);
        ReversePixels<T>(left, b, n);
    }
}

// One sample of WbRow16Fn.
KESTRIO_ALWAYS_INLINE uint16_t WbSample(uint16_t sample, double factor, uint32_t top)
{
    const double v = static_cast<double>(sample & top) * factor;
    const auto truncated = static_cast<int32_t>(std::min(v, top + 1.0));
    return static_cast<uint16_t>(std::min(truncated, static_cast<int32_t>(top)));
}

}  // namespace kernels
}  // namespace engine
}  // namespace kestrio
