// The AVX-512 kernels written by hand: with F, BW, VL and DQ (16-bit samples, gathers, the white
// balance in wide lanes, and the 8-bit kernels by byte shuffles within 128-bit lanes and word
// permutes), and with VBMI (the 8-bit kernels by byte permutes across the whole register, which
// look a 256-entry table up in four registers).
#include <algorithm>
#include <cstring>

#include "engine/simd_bodies.h"
#include "engine/simd_x86.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12 takes the intrinsics' undefined-vector starting values for uninitialised reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define KESTRIO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#define KESTRIO_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

namespace kestrio {
namespace engine {
namespace kernels {
namespace avx512 {

namespace {

// StreamOut a whole line a store. A call, not inlined, once a chunk: the bodies it is handed to
// are compiled for no particular level.
struct StreamOutLines512 {
    KESTRIO_AVX512 void operator()(void *dst, const void *src, std::size_t n) const
    {
        auto *to = static_cast<uint8_t *>(dst);
        const auto *from = static_cast<const uint8_t *>(src);
        const std::size_t head = std::min(n, (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
        std::memcpy(to, from, head);
        std::size_t i = head;
        for (; i + 64 <= n; i += 64)
            _mm512_stream_si512(reinterpret_cast<__m512i *>(to + i),
                                _mm512_loadu_si512(static_cast<const void *>(from + i)));
        std::memcpy(to + i, from + i, n - i);
    }
};

// Word-permute indices that rejoin 32 pixels of three 16-bit planes into RGB48 (three
// registers): output word 32j + u is channel (32j + u) % 3 of pixel (32j + u) / 3; planes 0 and
// 1 by a two-source permute, plane 2 masked in.
struct Rgb48Permutes {
    alignas(64) uint16_t from01[3][32];
    alignas(64) uint16_t from2[3][32];
    uint32_t twoMask[3];

    constexpr Rgb48Permutes() : from01(), from2(), twoMask()
    {
        for (int j = 0; j < 3; ++j)
            for (int u = 0; u < 32; ++u) {
                const int t = 32 * j + u, pixel = t / 3, channel = t % 3;
                if (channel < 2) {
                    from01[j][u] = static_cast<uint16_t>(32 * channel + pixel);
                } else {
                    from2[j][u] = static_cast<uint16_t>(pixel);
                    twoMask[j] |= uint32_t{1} << u;
                }
            }
    }
};

constexpr Rgb48Permutes kRgb48Permutes;

KESTRIO_AVX512 inline __m512i Load32Words(const uint16_t *p)
{
    return _mm512_loadu_si512(static_cast<const void *>(p));
}

KESTRIO_AVX512 void Interleave3x16Avx512(const uint16_t *c0, const uint16_t *c1,
                                         const uint16_t *c2, uint16_t *out, int n)
{
    const Rgb48Permutes &pm = kRgb48Permutes;
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i p0 = Load32Words(c0 + i), p1 = Load32Words(c1 + i);
        const __m512i p2 = Load32Words(c2 + i);
        for (int j = 0; j < 3; ++j) {
            const __m512i v = _mm512_mask_permutexvar_epi16(
                _mm512_permutex2var_epi16(p0, Load32Words(pm.from01[j]), p1), pm.twoMask[j],
                Load32Words(pm.from2[j]), p2);
            _mm512_storeu_si512(static_cast<void *>(out + 3 * i + 32 * j), v);
        }
    }
    Interleave3<uint16_t>(c0 + i, c1 + i, c2 + i, out + 3 * i, n - i);
}

// table[index] for n indices (each 0 … top, top ≥ 1) into a plane. Each gather reads the 32 bits
// at an entry, which hold it and the next one; the last entry is read with the one before it,
// so nothing past the table is touched.
KESTRIO_AVX512 void Gather16(const uint16_t *table, uint32_t top, const int32_t *index,
                             uint16_t *plane, int n)
{
    const __m512i last = _mm512_set1_epi32(static_cast<int>(top) - 1);
    const auto *base = reinterpret_cast<const int *>(table);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i wanted = _mm512_loadu_si512(static_cast<const void *>(index + i));
        const __m512i read = _mm512_min_epi32(wanted, last);
        __m512i v = _mm512_i32gather_epi32(read, base, 2);
        v = _mm512_mask_srli_epi32(v, _mm512_cmpgt_epi32_mask(wanted, read), v, 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(plane + i), _mm512_cvtepi32_epi16(v));
    }
    for (; i < n; ++i)
        plane[i] = table[index[i]];
}

// Samples i … i + 7 (i even) times their factors, clamped below top + 1 (the tables' clamp at
// top, and nothing the conversion cannot hold), truncated.
KESTRIO_AVX512 inline __m256i WbEight(__m256i samples32, __m512d factors, __m512d ceiling)
{
    const __m512d v = _mm512_mul_pd(_mm512_cvtepi32_pd(samples32), factors);
    return _mm512_cvttpd_epi32(_mm512_min_pd(v, ceiling));
}

// Byte-permute indices for 64 pixels of RGB24 held in three registers a, b, c (192 bytes).
struct RgbPermutes {
    // Channel k of pixel i, byte 3i + k: from a and b (two-source permute) or from c (masked).
    alignas(64) uint8_t fromAb[3][64];
    alignas(64) uint8_t fromC[3][64];
    uint64_t cMask[3];
    // Back again: output byte 64j + u is channel (64j + u) % 3 of pixel (64j + u) / 3; planes
    // 0 and 1 by a two-source permute, plane 2 masked in.
    alignas(64) uint8_t from01[3][64];
    alignas(64) uint8_t from2[3][64];
    uint64_t twoMask[3];

    constexpr RgbPermutes() : fromAb(), fromC(), cMask(), from01(), from2(), twoMask()
    {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 64; ++i) {
                const int s = 3 * i + k;
                if (s < 128) {
                    fromAb[k][i] = static_cast<uint8_t>(s);
                } else {
                    fromC[k][i] = static_cast<uint8_t>(s - 128);
                    cMask[k] |= uint64_t{1} << i;
                }
            }
        for (int j = 0; j < 3; ++j)
            for (int u = 0; u < 64; ++u) {
                const int t = 64 * j + u, pixel = t / 3, channel = t % 3;
                if (channel < 2) {
                    from01[j][u] = static_cast<uint8_t>(64 * channel + pixel);
                } else {
                    from2[j][u] = static_cast<uint8_t>(pixel);
                    twoMask[j] |= uint64_t{1} << u;
                }
            }
    }
};

constexpr RgbPermutes kRgbPermutes;

KESTRIO_AVX512 inline __m512i Load64(const uint8_t *p)
{
    return _mm512_loadu_si512(static_cast<const void *>(p));
}

// table[v] for 64 byte indices, the 256-entry table in four registers.
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE __m512i Lookup256(__m512i v, const __m512i table[4])
{
    const __m512i low = _mm512_permutex2var_epi8(table[0], v, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], v, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Byte-permute indices that widen 64 pixels of three byte planes into the word pairs of a 16-bit
// multiply-add, four registers of 16 pixels: (q0, q1) in each lane's two words, and (q2, 0).
// Register g's lane 4k + j holds pixel 16k + 4g + j, the order in which two rounds of packs
// (each 128-bit lane on its own) put the four registers' sums back in pixel order.
struct MaddPermutes {
    alignas(64) uint8_t pairs[4][64];   // q0 from the first source, q1 from the second
    alignas(64) uint8_t single[4][64];  // q2

    constexpr MaddPermutes() : pairs(), single()
    {
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 16; ++lane) {
                const int pixel = 16 * (lane / 4) + 4 * g + lane % 4;
                pairs[g][4 * lane] = static_cast<uint8_t>(pixel);
                pairs[g][4 * lane + 2] = static_cast<uint8_t>(64 + pixel);
                single[g][4 * lane] = static_cast<uint8_t>(pixel);
            }
    }
};

constexpr MaddPermutes kMaddPermutes;
constexpr __mmask64 kWordLowBytes = 0x5555555555555555ull;
constexpr __mmask64 kDwordLowBytes = 0x1111111111111111ull;
constexpr __mmask32 kDwordLowWords = 0x55555555u;

// The two forms of MaddPairs.
enum class MaddForm { Words, Split };

// MaddPairs in every lane.
struct MaddCoefficients {
    __m512i c01[3];  // (c0, c1), or (hi0, hi1)
    __m512i c2[3];   // (c2, 0), or (hi2, lo2)
    __m512i lo01[3]; // (lo0, lo1), split only
};

// The form for these coefficients (|c| < 2^17), with m set for it.
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE MaddForm MaddCoefficientsFor(const int32_t *c,
                                                                 MaddCoefficients &m)
{
    const MaddPairs pairs = MaddPairsFor(c);
    for (int r = 0; r < 3; ++r) {
        m.c01[r] = _mm512_set1_epi32(static_cast<int>(pairs.c01[r]));
        m.c2[r] = _mm512_set1_epi32(static_cast<int>(pairs.c2[r]));
        m.lo01[r] = _mm512_set1_epi32(static_cast<int>(pairs.lo01[r]));
    }
    return pairs.words ? MaddForm::Words : MaddForm::Split;
}

// The pixels of register group g widened: a = (q0, q1), b = (q2, 0); split, as = (q0 << 7,
// q1 << 7) and b = (q2 << 7, q2).
template <MaddForm Form>
struct MaddGroup {
    __m512i a, as, b;

    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE MaddGroup(const __m512i q[3], const uint8_t *pairs,
                                                 const uint8_t *single)
    {
        a = _mm512_maskz_permutex2var_epi8(kWordLowBytes, q[0], Load64(pairs), q[1]);
        if (Form == MaddForm::Words) {
            as = a;
            b = _mm512_maskz_permutexvar_epi8(kDwordLowBytes, Load64(single), q[2]);
        } else {
            as = _mm512_slli_epi16(a, 7);
            // One source reads the pair indices modulo 64: q2 in both words.
            b = _mm512_maskz_permutexvar_epi8(kWordLowBytes, Load64(pairs), q[2]);
            b = _mm512_mask_slli_epi16(b, kDwordLowWords, b, 7);
        }
    }

    // Row r's sums >> 14 for the group's 16 pixels.
    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE __m512i Sum(const MaddCoefficients &m, int r) const
    {
        __m512i sum;
        if (Form == MaddForm::Words)
            sum = _mm512_add_epi32(_mm512_madd_epi16(a, m.c01[r]),
                                   _mm512_madd_epi16(b, m.c2[r]));
        else
            sum = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(as, m.c01[r]),
                                                    _mm512_madd_epi16(a, m.lo01[r])),
                                   _mm512_madd_epi16(b, m.c2[r]));
        return _mm512_srai_epi32(sum, 14);
    }
};

// One row's 64 results as bytes clamped to 0 … 255, from the four register groups.
template <MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE __m512i MaddRow(const MaddGroup<Form> &g0,
                                                   const MaddGroup<Form> &g1,
                                                   const MaddGroup<Form> &g2,
                                                   const MaddGroup<Form> &g3,
                                                   const MaddCoefficients &m, int r)
{
    return _mm512_packus_epi16(_mm512_packs_epi32(g0.Sum(m, r), g1.Sum(m, r)),
                               _mm512_packs_epi32(g2.Sum(m, r), g3.Sum(m, r)));
}

// clamp((q0·c0 + q1·c1 + q2·c2) >> 14, 0, 255) for the three rows of the matrix by 16-bit
// multiply-adds, the widening done once for the three rows, and the clamp to 0 … 255 the
// saturation of the packs that narrow. Written out whole: at -O2 loops over the registers are
// not unrolled, and arrays indexed in them would live on the stack.
template <MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void MaddMatrixRows(const __m512i q[3],
                                                       const MaddCoefficients &m,
                                                       __m512i out[3])
{
    const MaddPermutes &pm = kMaddPermutes;
    const MaddGroup<Form> g0(q, pm.pairs[0], pm.single[0]);
    const MaddGroup<Form> g1(q, pm.pairs[1], pm.single[1]);
    const MaddGroup<Form> g2(q, pm.pairs[2], pm.single[2]);
    const MaddGroup<Form> g3(q, pm.pairs[3], pm.single[3]);
    out[0] = MaddRow(g0, g1, g2, g3, m, 0);
    out[1] = MaddRow(g0, g1, g2, g3, m, 1);
    out[2] = MaddRow(g0, g1, g2, g3, m, 2);
}

// The three channels of 64 pixels through the matrix and their tables.
template <MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void MatrixAndTables(const __m512i q[3],
                                                        const MaddCoefficients &m,
                                                        const __m512i tables[3][4],
                                                        __m512i out[3])
{
    MaddMatrixRows<Form>(q, m, out);
    out[0] = Lookup256(out[0], tables[0]);
    out[1] = Lookup256(out[1], tables[1]);
    out[2] = Lookup256(out[2], tables[2]);
}

// The first count bytes of 64 (count clamped to 0 … 64).
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __mmask64 FirstBytes(int count)
{
    return count >= 64 ? ~__mmask64{0} : count <= 0 ? 0 : (__mmask64{1} << count) - 1;
}

template <MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void FusedMatrixRow8Loop(uint8_t *px, int width,
                                                            const FusedTables8 &t,
                                                            const MaddCoefficients &m)
{
    const RgbPermutes &pm = kRgbPermutes;
    __m512i tables[3][4];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            tables[k][j] = Load64(t.channel[k] + 64 * j);
    // The last pixels of the row (fewer than 64) by masked loads and stores, which touch
    // nothing past them.
    for (int x = 0; x < width; x += 64) {
        uint8_t *p = px + 3 * x;
        const int bytes = 3 * std::min(64, width - x);
        const __m512i a = _mm512_maskz_loadu_epi8(FirstBytes(bytes), p);
        const __m512i b = _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64), p + 64);
        const __m512i c = _mm512_maskz_loadu_epi8(FirstBytes(bytes - 128), p + 128);
        __m512i q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = _mm512_mask_permutexvar_epi8(
                _mm512_permutex2var_epi8(a, Load64(pm.fromAb[k]), b), pm.cMask[k],
                Load64(pm.fromC[k]), c);
        __m512i out[3];
        MatrixAndTables<Form>(q, m, tables, out);
        for (int j = 0; j < 3; ++j) {
            const __m512i v = _mm512_mask_permutexvar_epi8(
                _mm512_permutex2var_epi8(out[0], Load64(pm.from01[j]), out[1]), pm.twoMask[j],
                Load64(pm.from2[j]), out[2]);
            _mm512_mask_storeu_epi8(p + 64 * j, FirstBytes(bytes - 64 * j), v);
        }
    }
}

// The matrix and tables on three planes of n pixels into RGB24 triples streamed to out, 64 at a
// time in registers with no rejoining and splitting between the demosaic and the matrix. Where
// out starts a cache line, each whole 64 pixels go from the registers to three whole lines and a
// last part group by ordinary stores; elsewhere (a row's first chunk) through a line on the stack.
template <MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void MatrixPlanesLoop(const uint8_t (*planes)[kChunk],
                                                        uint8_t *out, int n,
                                                        const FusedTables8 &t,
                                                        const MaddCoefficients &m)
{
    const bool aligned = reinterpret_cast<uintptr_t>(out) % 64 == 0;
    alignas(64) uint8_t line[3 * kChunk];
    const RgbPermutes &pm = kRgbPermutes;
    __m512i tables[3][4];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            tables[k][j] = Load64(t.channel[k] + 64 * j);
    // The chunk's last pixels (fewer than 64) by masked loads. Off a cache line every group is
    // stored whole in the line on the stack (it has room for kChunk pixels), and only its first
    // 3n bytes go out.
    for (int i = 0; i < n; i += 64) {
        const __mmask64 valid = FirstBytes(n - i);
        const __m512i q[3] = {_mm512_maskz_loadu_epi8(valid, planes[0] + i),
                              _mm512_maskz_loadu_epi8(valid, planes[1] + i),
                              _mm512_maskz_loadu_epi8(valid, planes[2] + i)};
        __m512i rgb[3];
        MatrixAndTables<Form>(q, m, tables, rgb);
        for (int j = 0; j < 3; ++j) {
            const __m512i v = _mm512_mask_permutexvar_epi8(
                _mm512_permutex2var_epi8(rgb[0], Load64(pm.from01[j]), rgb[1]), pm.twoMask[j],
                Load64(pm.from2[j]), rgb[2]);
            if (!aligned)
                _mm512_storeu_si512(static_cast<void *>(line + 3 * i + 64 * j), v);
            else if (n - i >= 64)
                _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 3 * i + 64 * j), v);
            else
                _mm512_mask_storeu_epi8(out + 3 * i + 64 * j, FirstBytes(3 * (n - i) - 64 * j),
                                        v);
        }
    }
    if (!aligned)
        StreamOut(out, line, 3 * static_cast<std::size_t>(n));
}

// n pixels of three byte planes to RGB24, 64 at a time in registers.
KESTRIO_VBMI inline void Interleave3Vbmi(const uint8_t *c0, const uint8_t *c1, const uint8_t *c2,
                                         uint8_t *out, int n)
{
    const RgbPermutes &pm = kRgbPermutes;
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i p0 = Load64(c0 + i), p1 = Load64(c1 + i), p2 = Load64(c2 + i);
        for (int j = 0; j < 3; ++j) {
            const __m512i v = _mm512_mask_permutexvar_epi8(
                _mm512_permutex2var_epi8(p0, Load64(pm.from01[j]), p1), pm.twoMask[j],
                Load64(pm.from2[j]), p2);
            _mm512_storeu_si512(static_cast<void *>(out + 3 * i + 64 * j), v);
        }
    }
    Interleave3<uint8_t>(c0 + i, c1 + i, c2 + i, out + 3 * i, n - i);
}

// 64 bytes as one value of a vector type, on which the demosaic's own arithmetic (DemosaicPlanes)
// runs lane by lane in registers.
typedef uint8_t Lanes64 __attribute__((vector_size(64)));

KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE Lanes64 LoadLanes(const uint8_t *p)
{
    return reinterpret_cast<Lanes64>(_mm512_loadu_si512(static_cast<const void *>(p)));
}

// Avg2 and Avg4 on 64 lanes at once (the templates take vectors too, but not across the
// instruction sets' calling conventions).
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE Lanes64 Avg2Lanes(Lanes64 a, Lanes64 b)
{
    // The byte average rounds up: one less where the sum is odd. (The shift of the plain form
    // works on words and needs a mask after it.)
    const auto up = reinterpret_cast<Lanes64>(
        _mm512_avg_epu8(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
    return up - ((a ^ b) & 1);
}

KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE Lanes64 Avg4Lanes(Lanes64 a, Lanes64 b, Lanes64 c,
                                                      Lanes64 d, Lanes64 ab, Lanes64 cd)
{
    const Lanes64 dropped = (a ^ b) & (c ^ d) & 1;
    return Avg2Lanes(ab, cd) + (dropped & (ab ^ cd));
}

// The demosaic of 64 interior pixels in registers, as DemosaicPlanes gives them; m keeps every
// bit (the nine masking steps folded away) when AllBits. BW alone: the VBMI kernels share it.
template <bool AllBits>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void DemosaicGroup64(const uint8_t *u, const uint8_t *c,
                                                         const uint8_t *d, const uint8_t *green,
                                                         int other, Lanes64 mask,
                                                         __m512i planes[3])
{
    using L = Lanes64;
    const L m = AllBits ? L{} | 0xFF : mask;
    const L a = LoadLanes(c) & m, l = LoadLanes(c - 1) & m, r = LoadLanes(c + 1) & m;
    const L uu = LoadLanes(u) & m, dd = LoadLanes(d) & m;
    const L ul = LoadLanes(u - 1) & m, ur = LoadLanes(u + 1) & m;
    const L dl = LoadLanes(d - 1) & m, dr = LoadLanes(d + 1) & m;
    const L across = Avg2Lanes(l, r), upDown = Avg2Lanes(uu, dd);
    const L sides = Avg4Lanes(l, r, uu, dd, across, upDown);
    const L corners = Avg4Lanes(ul, ur, dl, dr, Avg2Lanes(ul, ur), Avg2Lanes(dl, dr));
    const L own = Avg2Lanes(a, ul);
    const L g = LoadLanes(green);
    const auto row = reinterpret_cast<__m512i>((across & g) | (a & ~g));
    const auto column = reinterpret_cast<__m512i>((upDown & g) | (corners & ~g));
    // Constant indices keep the planes in registers (other is the same for the whole row).
    planes[0] = other == 0 ? row : column;
    planes[1] = reinterpret_cast<__m512i>((own & g) | (sides & ~g));
    planes[2] = other == 0 ? column : row;
}

// 64 pixels of three planes as RGB24 to out, which starts a cache line: three whole lines past
// the caches.
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void StreamGroupVbmi(const __m512i planes[3], uint8_t *out)
{
    const RgbPermutes &pm = kRgbPermutes;
    for (int j = 0; j < 3; ++j) {
        const __m512i v = _mm512_mask_permutexvar_epi8(
            _mm512_permutex2var_epi8(planes[0], Load64(pm.from01[j]), planes[1]), pm.twoMask[j],
            Load64(pm.from2[j]), planes[2]);
        _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 64 * j), v);
    }
}

// A streamed row's interior columns 2 … width − 3: those before the first cache line of out and
// after the last whole group by part(x0, n), every group of 64 between them by group(x0, green)
// (green: the sites' mask from x0, the same for every group, 64 columns apart).
template <class Group, class Part>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void StreamedRowVbmi(uint8_t *out, int width, bool greenFirst,
                                                       const Group &group, const Part &part)
{
    const int last = width - 3;
    const auto start = reinterpret_cast<uintptr_t>(out + 3 * 2);
    int head = 0;
    while ((start + 3 * static_cast<uintptr_t>(head)) % 64 != 0)
        ++head;
    head = std::min(head, last - 1);
    const int groups = std::max(0, (last - 1 - head) / 64);
    const int tail = 2 + head + 64 * groups;
    if (head > 0)
        part(2, head);
    const uint8_t *green = GreenSites<uint8_t>(2 + head, greenFirst);
    for (int x0 = 2 + head; x0 < tail; x0 += 64)
        group(x0, green);
    if (tail <= last)
        part(tail, last - tail + 1);
}

// The rows around a row and where its RGB24 goes.
struct RowsVbmi {
    const uint8_t *up, *mid, *down;
    uint8_t *out;
    bool greenFirst;
    int other;
    uint8_t mask;

    // The planes of n interior pixels from x0 on the stack.
    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void Planes(int x0, int n,
                                                   uint8_t (*planes)[kChunk]) const
    {
        DemosaicPlanesAnyMask<uint8_t>(up + x0, mid + x0, down + x0, planes[other], planes[1],
                                       planes[2 - other], n, GreenSites<uint8_t>(x0, greenFirst),
                                       mask);
    }
};

template <bool AllBits>
struct DemosaicGroupStream {
    const RowsVbmi &rows;

    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void operator()(int x0, const uint8_t *green) const
    {
        __m512i planes[3];
        DemosaicGroup64<AllBits>(rows.up + x0, rows.mid + x0, rows.down + x0, green,
                                 rows.other, Lanes64{} | rows.mask, planes);
        StreamGroupVbmi(planes, rows.out + 3 * x0);
    }
};

struct DemosaicPartStream {
    const RowsVbmi &rows;

    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void operator()(int x0, int n) const
    {
        alignas(64) uint8_t planes[3][kChunk];
        rows.Planes(x0, n, planes);
        InterleaveThroughLine<uint8_t>(planes[0], planes[1], planes[2], rows.out + 3 * x0, n,
                                       Interleave3Vbmi);
    }
};

// The same through the matrix and tables: the groups' planes go to the matrix in registers.
template <bool AllBits, MaddForm Form>
struct MatrixGroupStream {
    const RowsVbmi &rows;
    const MaddCoefficients &m;
    const __m512i (&tables)[3][4];

    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void operator()(int x0, const uint8_t *green) const
    {
        __m512i planes[3], rgb[3];
        DemosaicGroup64<AllBits>(rows.up + x0, rows.mid + x0, rows.down + x0, green,
                                 rows.other, Lanes64{} | rows.mask, planes);
        MatrixAndTables<Form>(planes, m, tables, rgb);
        StreamGroupVbmi(rgb, rows.out + 3 * x0);
    }
};

template <MaddForm Form>
struct MatrixPartStream {
    const RowsVbmi &rows;
    const FusedTables8 &t;
    const MaddCoefficients &m;

    KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void operator()(int x0, int n) const
    {
        alignas(64) uint8_t planes[3][kChunk];
        rows.Planes(x0, n, planes);
        MatrixPlanesLoop<Form>(planes, rows.out + 3 * x0, n, t, m);
    }
};

template <bool AllBits, MaddForm Form>
KESTRIO_VBMI KESTRIO_ALWAYS_INLINE void MatrixRowVbmi(const RowsVbmi &rows, int width,
                                                     const FusedTables8 &t,
                                                     const MaddCoefficients &m)
{
    __m512i tables[3][4];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            tables[k][j] = Load64(t.channel[k] + 64 * j);
    StreamedRowVbmi(rows.out, width, rows.greenFirst,
                    MatrixGroupStream<AllBits, Form>{rows, m, tables},
                    MatrixPartStream<Form>{rows, t, m});
}

// The 8-bit kernels without VBMI: RGB24 by byte shuffles within 128-bit lanes (Rgb24Lanes) and
// the lanes put in order by qword permutes; 256-entry tables by word permutes.

// A 16-byte pattern in all four lanes.
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __m512i Lanes4(const uint8_t pattern[16])
{
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern)));
}

// Where the lanes of three registers of 64 pixels' blocks (register k: block k of each 16 pixels,
// one per lane) go in the three registers of their RGB24, and back. Output register j takes its
// four lanes from registers j and j + 1 (mod 3) by a two-source qword permute, and the one lane
// of register j + 2 masked in; the same shape serves the way back.
struct LaneOrder {
    alignas(64) uint64_t pair[3][8];
    alignas(64) uint64_t third[3][8];
    uint8_t thirdMask[3];

    // source(j, p): the register and lane that lane p of output j comes from.
    template <class Source>
    constexpr explicit LaneOrder(Source source) : pair(), third(), thirdMask()
    {
        for (int j = 0; j < 3; ++j)
            for (int p = 0; p < 4; ++p) {
                const int reg = source(j, p) / 4, lane = source(j, p) % 4;
                for (int q = 0; q < 2; ++q) {
                    const int qword = 2 * lane + q;
                    if (reg == (j + 2) % 3) {
                        third[j][2 * p + q] = static_cast<uint64_t>(qword);
                        thirdMask[j] = static_cast<uint8_t>(thirdMask[j] | 1 << (2 * p + q));
                    } else {
                        pair[j][2 * p + q] = static_cast<uint64_t>(reg == j ? qword : 8 + qword);
                    }
                }
            }
    }
};

// Block t (0 … 11) of the RGB24 of 64 pixels is block t % 3 of pixels 16 (t / 3) …: register
// t % 3, lane t / 3; output register j holds blocks 4j … 4j + 3.
constexpr int BlockRegisterLane(int j, int p)
{
    return 4 * ((4 * j + p) % 3) + (4 * j + p) / 3;
}
// Back: register k lane g holds block 3g + k, which is in register (3g + k) / 4, lane (3g + k) % 4.
constexpr int RgbRegisterLane(int k, int g)
{
    return 4 * ((3 * g + k) / 4) + (3 * g + k) % 4;
}
constexpr LaneOrder kToRgb(BlockRegisterLane);
constexpr LaneOrder kToBlocks(RgbRegisterLane);

KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void ReorderLanes(const __m512i in[3], const LaneOrder &order,
                                                       __m512i out[3])
{
    #pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const __m512i pair = _mm512_load_si512(order.pair[j]);
        const __m512i third = _mm512_load_si512(order.third[j]);
        out[j] = _mm512_mask_permutexvar_epi64(
            _mm512_permutex2var_epi64(in[j], pair, in[(j + 1) % 3]), order.thirdMask[j], third,
            in[(j + 2) % 3]);
    }
}

// The mask of the bytes of a 16-byte pattern that have their top bit set, in all four lanes.
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __mmask64 LaneMask(const uint8_t pattern[16])
{
    return _mm512_movepi8_mask(Lanes4(pattern));
}

// 64 pixels of three planes as the three registers of their RGB24.
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void InterleaveLanes(const __m512i planes[3], __m512i out[3])
{
    const Rgb24Lanes &pm = kRgb24Lanes;
    __m512i shuffled[3], blocks[3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        shuffled[k] = _mm512_shuffle_epi8(planes[k], Lanes4(pm.planeToBlocks[k]));
    #pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
        blocks[j] = _mm512_mask_blend_epi8(
            LaneMask(pm.blockTakes2[j]),
            _mm512_mask_blend_epi8(LaneMask(pm.blockTakes1[j]), shuffled[0], shuffled[1]),
            shuffled[2]);
    ReorderLanes(blocks, kToRgb, out);
}

// The reverse: three registers of RGB24 to the planes of their 64 pixels.
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void DeinterleaveLanes(const __m512i in[3], __m512i planes[3])
{
    const Rgb24Lanes &pm = kRgb24Lanes;
    __m512i blocks[3];
    ReorderLanes(in, kToBlocks, blocks);
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m512i gathered = _mm512_mask_blend_epi8(
            LaneMask(pm.channelIn2[k]),
            _mm512_mask_blend_epi8(LaneMask(pm.channelIn1[k]), blocks[0], blocks[1]), blocks[2]);
        planes[k] = _mm512_shuffle_epi8(gathered, Lanes4(pm.blocksToPlane[k]));
    }
}

// A 256-entry byte table in four registers, read as 128 words: the entry for a byte v is the
// low or high byte (by v's lowest bit) of word v >> 1, which a two-source word permute looks up
// among 64 by its low six bits, and v's top bit picks one of the two halves.
struct ByteTable {
    __m512i part[4];

    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE explicit ByteTable(const uint8_t table[256])
    {
        #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            part[i] = Load64(table + 64 * i);
    }

    // The entries for 32 words of 0 … 255, in the low byte of each word.
    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __m512i Lookup(__m512i v) const
    {
        const __m512i half = _mm512_srli_epi16(v, 1);
        __m512i pair = _mm512_mask_blend_epi16(
            _mm512_test_epi16_mask(v, _mm512_set1_epi16(128)),
            _mm512_permutex2var_epi16(part[0], half, part[1]),
            _mm512_permutex2var_epi16(part[2], half, part[3]));
        pair = _mm512_mask_srli_epi16(pair, _mm512_test_epi16_mask(v, _mm512_set1_epi16(1)), pair,
                                      8);
        return _mm512_and_si512(pair, _mm512_set1_epi16(0xFF));
    }
};

// The three channel tables.
struct ChannelWords {
    ByteTable table[3];

    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE explicit ChannelWords(const uint8_t *const channel[3])
        : table{ByteTable(channel[0]), ByteTable(channel[1]), ByteTable(channel[2])}
    {
    }

    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __m512i Lookup(int k, __m512i index) const
    {
        return table[k].Lookup(index);
    }
};

// The matrix and tables on 64 pixels' planes: the sums by 16-bit multiply-adds on four groups of
// sixteen whose lanes hold pixels 4g … 4g + 3 of each 16 (as MatrixRows of the AVX2 kernels,
// lane by lane), clamped to 0 … 255 as words, looked up as words, packed to bytes in order.
template <MaddForm Form>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void MatrixAndWordTables(const __m512i q[3],
                                                              const MaddCoefficients &m,
                                                              const ChannelWords &tables,
                                                              __m512i out[3])
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i pairsLow = _mm512_unpacklo_epi8(q[0], q[1]);
    const __m512i pairsHigh = _mm512_unpackhi_epi8(q[0], q[1]);
    const __m512i q2Low = _mm512_unpacklo_epi8(q[2], zero);
    const __m512i q2High = _mm512_unpackhi_epi8(q[2], zero);
    const __m512i a[4] = {
        _mm512_unpacklo_epi8(pairsLow, zero), _mm512_unpackhi_epi8(pairsLow, zero),
        _mm512_unpacklo_epi8(pairsHigh, zero), _mm512_unpackhi_epi8(pairsHigh, zero)};
    __m512i b[4] = {_mm512_unpacklo_epi16(q2Low, zero), _mm512_unpackhi_epi16(q2Low, zero),
                    _mm512_unpacklo_epi16(q2High, zero), _mm512_unpackhi_epi16(q2High, zero)};
    __m512i shifted[4] = {a[0], a[1], a[2], a[3]};
    if (Form == MaddForm::Split) {
        #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            shifted[g] = _mm512_slli_epi16(a[g], 7);
            b[g] = _mm512_or_si512(_mm512_slli_epi32(b[g], 7), _mm512_slli_epi32(b[g], 16));
        }
    }
    const __m512i top = _mm512_set1_epi16(255);
    #pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        __m512i sums[4];
        #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            __m512i sum;
            if (Form == MaddForm::Words)
                sum = _mm512_add_epi32(_mm512_madd_epi16(a[g], m.c01[r]),
                                       _mm512_madd_epi16(b[g], m.c2[r]));
            else
                sum = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(shifted[g], m.c01[r]),
                                                        _mm512_madd_epi16(a[g], m.lo01[r])),
                                       _mm512_madd_epi16(b[g], m.c2[r]));
            sums[g] = _mm512_srai_epi32(sum, 14);
        }
        const __m512i low = _mm512_min_epi16(
            _mm512_max_epi16(_mm512_packs_epi32(sums[0], sums[1]), zero), top);
        const __m512i high = _mm512_min_epi16(
            _mm512_max_epi16(_mm512_packs_epi32(sums[2], sums[3]), zero), top);
        out[r] = _mm512_packus_epi16(tables.Lookup(r, low), tables.Lookup(r, high));
    }
}

// A row's interior by groups of 64 pixels, group(x0, rgb) giving their RGB24 in three registers:
// the groups that start a cache line of out streamed from the registers, the head and tail from
// a group that ends or starts with them, through a line on the stack. Needs an interior of at
// least 64.
template <class Group>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void StreamRow64(uint8_t *out, int width, const Group &group)
{
    const StreamedSpans spans = StreamedSpansOf(out, width);
    alignas(64) uint8_t line[192];
    __m512i rgb[3];
    if (spans.head > 0) {
        group(2, rgb);
        for (int j = 0; j < 3; ++j)
            _mm512_store_si512(line + 64 * j, rgb[j]);
        StreamOut(out + 3 * 2, line, 3 * static_cast<std::size_t>(spans.head));
    }
    int x0 = 2 + spans.head;
    for (int g = 0; g < spans.groups; ++g, x0 += 64) {
        group(x0, rgb);
        #pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 3 * x0 + 64 * j), rgb[j]);
    }
    if (spans.tail > 0) {
        const int start = width - 2 - 64;
        group(start, rgb);
        for (int j = 0; j < 3; ++j)
            _mm512_store_si512(line + 64 * j, rgb[j]);
        StreamOut(out + 3 * x0, line + 3 * (x0 - start),
                  3 * static_cast<std::size_t>(spans.tail));
    }
}

// The same not streamed: groups stored as they come, the last one ending at the row's end.
template <class Group>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void StoreRow64(uint8_t *out, int width, const Group &group)
{
    __m512i rgb[3];
    const int last = width - 3;
    for (int x0 = 2;; x0 += 64) {
        const int start = std::min(x0, last + 1 - 64);
        group(start, rgb);
        for (int j = 0; j < 3; ++j)
            _mm512_storeu_si512(out + 3 * start + 64 * j, rgb[j]);
        if (start + 64 > last)
            break;
    }
}

// The rows around an image row and what its groups share.
struct RowsBw {
    const uint8_t *up, *mid, *down;
    bool greenFirst;
    int other;
    uint8_t mask;

    template <bool AllBits>
    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void Planes(int x0, __m512i planes[3]) const
    {
        DemosaicGroup64<AllBits>(up + x0, mid + x0, down + x0, GreenSites<uint8_t>(x0, greenFirst),
                                 other, Lanes64{} | mask, planes);
    }
};

template <bool AllBits>
struct DemosaicGroupsBw {
    const RowsBw &rows;

    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void operator()(int x0, __m512i rgb[3]) const
    {
        __m512i planes[3];
        rows.Planes<AllBits>(x0, planes);
        InterleaveLanes(planes, rgb);
    }
};

template <bool AllBits, MaddForm Form>
struct MatrixGroupsBw {
    const RowsBw &rows;
    const MaddCoefficients &m;
    const ChannelWords &tables;

    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void operator()(int x0, __m512i rgb[3]) const
    {
        __m512i planes[3], looked[3];
        rows.Planes<AllBits>(x0, planes);
        MatrixAndWordTables<Form>(planes, m, tables, looked);
        InterleaveLanes(looked, rgb);
    }
};

template <bool AllBits, MaddForm Form>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void MatrixRowBw(const RowsBw &rows, uint8_t *out, int width,
                                                      const MaddCoefficients &m,
                                                      const ChannelWords &tables)
{
    StreamRow64(out, width, MatrixGroupsBw<AllBits, Form>{rows, m, tables});
}

template <MaddForm Form>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void FusedMatrixRow8Lanes(uint8_t *px, int width,
                                                               const MaddCoefficients &m,
                                                               const ChannelWords &tables)
{
    // The last pixels of the row (fewer than 64) by masked loads and stores, which touch
    // nothing past them.
    for (int x = 0; x < width; x += 64) {
        uint8_t *p = px + 3 * x;
        const int bytes = 3 * std::min(64, width - x);
        const __m512i in[3] = {_mm512_maskz_loadu_epi8(FirstBytes(bytes), p),
                               _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64), p + 64),
                               _mm512_maskz_loadu_epi8(FirstBytes(bytes - 128), p + 128)};
        __m512i planes[3], looked[3], out[3];
        DeinterleaveLanes(in, planes);
        MatrixAndWordTables<Form>(planes, m, tables, looked);
        InterleaveLanes(looked, out);
        #pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            _mm512_mask_storeu_epi8(p + 64 * j, FirstBytes(bytes - 64 * j), out[j]);
    }
}

// The three planes of 32 interior pixels of 16-bit samples below 2^14, as DemosaicPlanes14 gives
// them (four samples sum within 16 bits).
template <int Other>
KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void DemosaicGroup14(const uint16_t *u, const uint16_t *c,
                                                         const uint16_t *d, __mmask32 green,
                                                         __m512i mask, __m512i planes[3])
{
    const auto in = [mask](const uint16_t *p) KESTRIO_AVX512 {
        return _mm512_and_si512(_mm512_loadu_si512(p), mask);
    };
    const __m512i a = in(c), l = in(c - 1), r = in(c + 1), uu = in(u), dd = in(d);
    const __m512i ul = in(u - 1), ur = in(u + 1), dl = in(d - 1), dr = in(d + 1);
    const __m512i lr = _mm512_add_epi16(l, r), ud = _mm512_add_epi16(uu, dd);
    const __m512i across = _mm512_srli_epi16(lr, 1), upDown = _mm512_srli_epi16(ud, 1);
    const __m512i sides = _mm512_srli_epi16(_mm512_add_epi16(lr, ud), 2);
    const __m512i corners = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_add_epi16(ul, ur), _mm512_add_epi16(dl, dr)), 2);
    const __m512i own = _mm512_srli_epi16(_mm512_add_epi16(a, ul), 1);
    planes[Other] = _mm512_mask_blend_epi16(green, a, across);
    planes[1] = _mm512_mask_blend_epi16(green, sides, own);
    planes[2 - Other] = _mm512_mask_blend_epi16(green, corners, upDown);
}

// The table indices of a chunk of a row, 32 pixels at a time from registers (see Indices14 of the
// AVX2 kernels): the sums by 16-bit multiply-adds, exact for samples below 2^14 and coefficients
// within 16 bits.
struct Indices14 {
    const PlanarIndices &planar;
    const MaddCoefficients &m;

    KESTRIO_AVX512 void operator()(int x0, int n, int32_t (*index)[kChunk]) const
    {
        if (n < 32) {
            planar(x0, n, index);
            return;
        }
        if (planar.other == 0)
            Groups<0>(x0, n, index);
        else
            Groups<2>(x0, n, index);
    }

    template <int Other>
    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE void Groups(int x0, int n,
                                                     int32_t (*index)[kChunk]) const
    {
        const __m512i mask = _mm512_set1_epi16(static_cast<short>(planar.mask));
        const __m512i top = _mm512_set1_epi32(static_cast<int>(planar.top));
        const __m512i zero = _mm512_setzero_si512();
        // Lane k of one register holds the sums of pixels 8k … 8k + 3, of the other those of
        // 8k + 4 … 8k + 7: qwords that put them back in pixel order.
        const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        for (int i = 0;; i += 32) {
            const int at = std::min(i, n - 32), x = x0 + at;
            // Green sites alternate: every other word from x's parity on.
            const __mmask32 green =
                ((x + (planar.greenFirst ? 0 : 1)) & 1) ? 0xAAAAAAAAu : 0x55555555u;
            __m512i q[3];
            DemosaicGroup14<Other>(planar.up + x, planar.mid + x, planar.down + x, green, mask, q);
            const __m512i pairs[2] = {_mm512_unpacklo_epi16(q[0], q[1]),
                                      _mm512_unpackhi_epi16(q[0], q[1])};
            const __m512i third[2] = {_mm512_unpacklo_epi16(q[2], zero),
                                      _mm512_unpackhi_epi16(q[2], zero)};
            #pragma GCC unroll 3
            for (int r = 0; r < 3; ++r) {
                __m512i sums[2];
                #pragma GCC unroll 2
                for (int h = 0; h < 2; ++h) {
                    const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(pairs[h], m.c01[r]),
                                                         _mm512_madd_epi16(third[h], m.c2[r]));
                    sums[h] = _mm512_min_epi32(
                        _mm512_max_epi32(_mm512_srai_epi32(sum, 14), zero), top);
                }
                _mm512_storeu_si512(index[r] + at,
                                    _mm512_permutex2var_epi64(sums[0], firstHalf, sums[1]));
                _mm512_storeu_si512(index[r] + at + 16,
                                    _mm512_permutex2var_epi64(sums[0], secondHalf, sums[1]));
            }
            if (at + 32 >= n)
                break;
        }
    }
};

// The integer white balance (WbIntegerSample) of 32 samples in 16-bit lanes, even and odd
// columns alternating, the carry and the saturation by mask registers.
struct WbLanes512 {
    __m512i whole, high, low, saturate, top;

    KESTRIO_AVX512 WbLanes512(const WbInteger &even, const WbInteger &odd, uint32_t topValue)
        : whole(_mm512_set1_epi32(EvenOddLanes(even.whole, odd.whole))),
          high(_mm512_set1_epi32(EvenOddLanes(even.fractionHigh, odd.fractionHigh))),
          low(_mm512_set1_epi32(EvenOddLanes(even.fractionLow, odd.fractionLow))),
          saturate(_mm512_set1_epi32(EvenOddLanes(even.saturate, odd.saturate))),
          top(_mm512_set1_epi16(static_cast<short>(topValue)))
    {
    }

    // Samples already masked to top.
    KESTRIO_AVX512 KESTRIO_ALWAYS_INLINE __m512i Balance(__m512i s) const
    {
        const __m512i middleOfHigh = _mm512_mullo_epi16(s, high);
        const __m512i middle = _mm512_add_epi16(middleOfHigh, _mm512_mulhi_epu16(s, low));
        __m512i v = _mm512_add_epi16(_mm512_mullo_epi16(s, whole), _mm512_mulhi_epu16(s, high));
        v = _mm512_mask_sub_epi16(v, _mm512_cmplt_epu16_mask(middle, middleOfHigh), v,
                                  _mm512_set1_epi16(-1));
        return _mm512_mask_mov_epi16(v, _mm512_cmpge_epu16_mask(s, saturate), top);
    }
};

}  // namespace

// The AVX-512 kernel's own form, for its wider stores, and its indices from registers where the
// sums allow (see Indices14).
#ifdef __clang__
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#else
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")))
#endif
void DemosaicMatrixBytesRow16(const uint16_t *up, const uint16_t *mid, const uint16_t *down,
                              uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                              const int32_t combined[9], const uint16_t *const bytes[3],
                              uint32_t top)
{
    MaddCoefficients m;
    const bool fit32 = SumsFit32(combined, top);
    const PlanarIndices planar{up, mid, down, greenFirst, other, mask, combined, top, fit32};
    if (mask >= (1u << 14) || MaddCoefficientsFor(combined, m) != MaddForm::Words) {
        DemosaicMatrixBytesRow16Body(up, mid, down, out, width, greenFirst, other, mask,
                                     combined, bytes, top, StreamOutLines512{});
        return;
    }
    DemosaicMatrixBytesRow16Body(up, mid, down, out, width, greenFirst, other, mask, combined,
                                 bytes, top, StreamOutLines512{}, Indices14{planar, m});
}

KESTRIO_AVX512 void DemosaicRow16(const uint16_t *up, const uint16_t *mid, const uint16_t *down,
                                  uint16_t *out, int width, bool greenFirst, int other,
                                  uint32_t mask, bool stream)
{
    DemosaicRowChunks<uint16_t>(up, mid, down, out, width, greenFirst, other, mask, stream,
                                Interleave3x16Avx512,
                                [](const uint16_t *c0, const uint16_t *c1, const uint16_t *c2,
                                   uint16_t *to, int n) {
                                    InterleaveThroughLine<uint16_t>(c0, c1, c2, to, n,
                                                                    Interleave3x16Avx512);
                                });
}

KESTRIO_AVX512 void FusedMatrixRow16(uint16_t *px, int width, const int32_t C[9],
                                     const uint16_t *const channel[3], uint32_t top)
{
    const bool fit32 = SumsFit32(C, top);
    int32_t index[3][kChunk];
    alignas(64) uint16_t planes[3][kChunk];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        uint16_t *p = px + 3 * x0;
        FusedIndices16(p, n, C, top, fit32, index);
        for (int k = 0; k < 3; ++k)
            Gather16(channel[k], top, index[k], planes[k], n);
        Interleave3x16Avx512(planes[0], planes[1], planes[2], p, n);
    }
}

KESTRIO_AVX512 void WbRow16(const uint16_t *in, uint16_t *out, int width, double evenFactor,
                            double oddFactor, uint32_t top)
{
    const __m512d factors = _mm512_set_pd(oddFactor, evenFactor, oddFactor, evenFactor,
                                          oddFactor, evenFactor, oddFactor, evenFactor);
    const __m512d ceiling = _mm512_set1_pd(top + 1.0);
    const __m256i mask = _mm256_set1_epi16(static_cast<short>(top));
    const __m512i high = _mm512_set1_epi32(static_cast<int>(top));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The next row asked for while this one is balanced (see WbIntegerRow16Avx512).
        _mm_prefetch(reinterpret_cast<const char *>(in + x + width), _MM_HINT_T0);
        const __m256i samples = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x)), mask);
        const __m512i s32 = _mm512_cvtepu16_epi32(samples);
        __m512i v = _mm512_castsi256_si512(WbEight(_mm512_castsi512_si256(s32), factors, ceiling));
        v = _mm512_inserti64x4(v, WbEight(_mm512_extracti64x4_epi64(s32, 1), factors, ceiling), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm512_cvtepi32_epi16(_mm512_min_epi32(v, high)));
    }
    for (; x < width; ++x)
        out[x] = WbSample(in[x], x & 1 ? oddFactor : evenFactor, top);
}

// WbIntegerRow16Fn 32 samples at a time: the carry and the saturation by mask registers.
KESTRIO_AVX512 void WbIntegerRow16(const uint16_t *in, uint16_t *out, int width,
                                   const WbInteger &even, const WbInteger &odd, uint32_t top)
{
    const WbLanes512 lanes(even, odd, top);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // The frame's raw rows come from memory once: the next row is asked for while this one
        // is balanced, so that it arrives while the demosaic works on this one.
        _mm_prefetch(reinterpret_cast<const char *>(in + x + width), _MM_HINT_T0);
        _mm512_storeu_si512(out + x,
                            lanes.Balance(_mm512_and_si512(_mm512_loadu_si512(in + x), lanes.top)));
    }
    for (; x < width; ++x)
        out[x] = WbIntegerSample(in[x], x & 1 ? odd : even, top);
}

KESTRIO_AVX512 void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *,
                           const uint8_t *, const WbInteger &even, const WbInteger &odd)
{
    const WbLanes512 lanes(even, odd, 0xFF);
    const __m512i zero = _mm512_setzero_si512();
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        _mm_prefetch(reinterpret_cast<const char *>(in + x + width), _MM_HINT_T0);
        // Widened and narrowed within lanes: the order comes back.
        const __m512i v = _mm512_loadu_si512(in + x);
        const __m512i low = lanes.Balance(_mm512_unpacklo_epi8(v, zero));
        const __m512i high = lanes.Balance(_mm512_unpackhi_epi8(v, zero));
        _mm512_storeu_si512(out + x, _mm512_packus_epi16(low, high));
    }
    for (; x < width; ++x)
        out[x] = static_cast<uint8_t>(WbIntegerSample(in[x], x & 1 ? odd : even, 0xFF));
}

KESTRIO_AVX512 void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                 uint8_t *out, int width, bool greenFirst, int other,
                                 uint32_t mask, bool stream)
{
    // Rows too short for one group take the portable loops.
    if (width - 4 < 64) {
        DemosaicRowBody<uint8_t>(up, mid, down, out, width, greenFirst, other, mask, stream);
        return;
    }
    const RowsBw rows{up, mid, down, greenFirst, other, static_cast<uint8_t>(mask)};
    if (rows.mask == 0xFF && stream)
        StreamRow64(out, width, DemosaicGroupsBw<true>{rows});
    else if (rows.mask == 0xFF)
        StoreRow64(out, width, DemosaicGroupsBw<true>{rows});
    else if (stream)
        StreamRow64(out, width, DemosaicGroupsBw<false>{rows});
    else
        StoreRow64(out, width, DemosaicGroupsBw<false>{rows});
}

KESTRIO_AVX512 void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                       uint8_t *out, int width, bool greenFirst, int other,
                                       uint32_t mask, const FusedTables8 &t)
{
    if (width - 4 < 64) {
        DemosaicMatrixRow8Body(up, mid, down, out, width, greenFirst, other, mask, t);
        return;
    }
    const RowsBw rows{up, mid, down, greenFirst, other, static_cast<uint8_t>(mask)};
    MaddCoefficients m;
    const bool words = MaddCoefficientsFor(t.combined, m) == MaddForm::Words;
    const ChannelWords tables(t.channel);
    if (rows.mask == 0xFF && words)
        MatrixRowBw<true, MaddForm::Words>(rows, out, width, m, tables);
    else if (rows.mask == 0xFF)
        MatrixRowBw<true, MaddForm::Split>(rows, out, width, m, tables);
    else if (words)
        MatrixRowBw<false, MaddForm::Words>(rows, out, width, m, tables);
    else
        MatrixRowBw<false, MaddForm::Split>(rows, out, width, m, tables);
}

KESTRIO_AVX512 void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &t)
{
    // A row's border pixels come two at a time: not worth the tables in registers.
    if (width < 16) {
        FusedMatrixRow8Body(px, width, t);
        return;
    }
    MaddCoefficients m;
    const ChannelWords tables(t.channel);
    if (MaddCoefficientsFor(t.combined, m) == MaddForm::Words)
        FusedMatrixRow8Lanes<MaddForm::Words>(px, width, m, tables);
    else
        FusedMatrixRow8Lanes<MaddForm::Split>(px, width, m, tables);
}

KESTRIO_AVX512 void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                               const uint8_t *odd)
{
    const ByteTable evenTable(even), oddTable(odd);
    const bool same = even == odd;
    const __m512i zero = _mm512_setzero_si512();
    const __mmask32 oddLanes = 0xAAAAAAAAu;
    const auto look = [&](__m512i words) KESTRIO_AVX512 {
        const __m512i looked = evenTable.Lookup(words);
        return same ? looked
                    : _mm512_mask_blend_epi16(oddLanes, looked, oddTable.Lookup(words));
    };
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        // The frame's raw rows come from memory once: asked for well ahead of their use.
        _mm_prefetch(reinterpret_cast<const char *>(in + x) + 1024, _MM_HINT_T0);
        // Widened and narrowed within lanes: the order comes back.
        const __m512i v = _mm512_loadu_si512(in + x);
        _mm512_storeu_si512(out + x, _mm512_packus_epi16(look(_mm512_unpacklo_epi8(v, zero)),
                                                         look(_mm512_unpackhi_epi8(v, zero))));
    }
    for (; x < width; ++x)
        out[x] = (x & 1 ? odd : even)[in[x]];
}

namespace vbmi {

KESTRIO_VBMI void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &t)
{
    // A row's border pixels come two at a time: not worth the tables in registers.
    if (width < 16) {
        FusedMatrixRow8Body(px, width, t);
        return;
    }
    MaddCoefficients m;
    if (MaddCoefficientsFor(t.combined, m) == MaddForm::Words)
        FusedMatrixRow8Loop<MaddForm::Words>(px, width, t, m);
    else
        FusedMatrixRow8Loop<MaddForm::Split>(px, width, t, m);
}

KESTRIO_VBMI void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                             const uint8_t *odd)
{
    __m512i tables[2][4];
    for (int j = 0; j < 4; ++j) {
        tables[0][j] = Load64(even + 64 * j);
        tables[1][j] = Load64(odd + 64 * j);
    }
    const __mmask64 oddLanes = 0xAAAAAAAAAAAAAAAAull;
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        // The frame's raw rows come from memory once: asked for well ahead of their use.
        _mm_prefetch(reinterpret_cast<const char *>(in + x) + 1024, _MM_HINT_T0);
        const __m512i v = Load64(in + x);
        const __m512i looked = _mm512_mask_blend_epi8(oddLanes, Lookup256(v, tables[0]),
                                                      Lookup256(v, tables[1]));
        _mm512_storeu_si512(static_cast<void *>(out + x), looked);
    }
    for (; x < width; ++x)
        out[x] = (x & 1 ? odd : even)[in[x]];
}

KESTRIO_VBMI void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                               uint8_t *out, int width, bool greenFirst, int other, uint32_t mask,
                               bool stream)
{
    if (!stream) {
        DemosaicRowChunks<uint8_t>(up, mid, down, out, width, greenFirst, other, mask, false,
                                   Interleave3Vbmi,
                                   [](const uint8_t *c0, const uint8_t *c1, const uint8_t *c2,
                                      uint8_t *to, int n) {
                                       InterleaveThroughLine<uint8_t>(c0, c1, c2, to, n,
                                                                      Interleave3Vbmi);
                                   });
        return;
    }
    const RowsVbmi rows{up, mid, down, out, greenFirst, other, static_cast<uint8_t>(mask)};
    if (rows.mask == 0xFF)
        StreamedRowVbmi(out, width, greenFirst, DemosaicGroupStream<true>{rows},
                        DemosaicPartStream{rows});
    else
        StreamedRowVbmi(out, width, greenFirst, DemosaicGroupStream<false>{rows},
                        DemosaicPartStream{rows});
}

KESTRIO_VBMI void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                     uint8_t *out, int width, bool greenFirst, int other,
                                     uint32_t mask, const FusedTables8 &t)
{
    const RowsVbmi rows{up, mid, down, out, greenFirst, other, static_cast<uint8_t>(mask)};
    MaddCoefficients m;
    const bool words = MaddCoefficientsFor(t.combined, m) == MaddForm::Words;
    if (rows.mask == 0xFF && words)
        MatrixRowVbmi<true, MaddForm::Words>(rows, width, t, m);
    else if (rows.mask == 0xFF)
        MatrixRowVbmi<true, MaddForm::Split>(rows, width, t, m);
    else if (words)
        MatrixRowVbmi<false, MaddForm::Words>(rows, width, t, m);
    else
        MatrixRowVbmi<false, MaddForm::Split>(rows, width, t, m);
}

// Two tables looked up by byte permutes cost less than the integers' multiplies.
KESTRIO_VBMI void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *evenTable,
                         const uint8_t *oddTable, const WbInteger &, const WbInteger &)
{
    LookupRow8(in, out, width, evenTable, oddTable);
}

}  // namespace vbmi

}  // namespace avx512
}  // namespace kernels
}  // namespace engine
}  // namespace kestrio

#undef KESTRIO_AVX512
#undef KESTRIO_VBMI
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
