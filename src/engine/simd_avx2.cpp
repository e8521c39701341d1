// The 8-bit kernels written by hand for AVX2, where the compiler's vectorised loops are slow:
// they move bytes between planes and RGB24 triples, and look 256-entry tables up, by byte
// shuffles within 128-bit lanes. The demosaic works on 32 pixels at a time in registers, as the
// VBMI kernels do on 64, and streams each 64 pixels out as three whole cache lines.
#include <algorithm>
#include <cstring>

#include "engine/simd_bodies.h"
#include "engine/simd_x86.h"

#if defined(__x86_64__) || defined(__i386__)

namespace kestrio {
namespace engine {
namespace kernels {
namespace avx2 {

#define KESTRIO_AVX2 __attribute__((target("avx2"))) KESTRIO_ALWAYS_INLINE

namespace {

using V = __m256i;

KESTRIO_AVX2 V Load(const void *p)
{
    return _mm256_loadu_si256(static_cast<const V *>(p));
}

KESTRIO_AVX2 void Store(void *p, V v)
{
    _mm256_storeu_si256(static_cast<V *>(p), v);
}

// A 16-byte pattern in both lanes.
KESTRIO_AVX2 V Lanes(const uint8_t pattern[16])
{
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern)));
}

// ⌊(a + b) / 2⌋: the byte average rounds up, one less where the sum is odd.
KESTRIO_AVX2 V Avg2(V a, V b)
{
    const V odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

// ⌊(a + b + c + d) / 4⌋ from the pair averages (see Avg4 in simd_bodies.h).
KESTRIO_AVX2 V Avg4(V a, V b, V c, V d, V ab, V cd)
{
    const V dropped = _mm256_and_si256(
        _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), _mm256_set1_epi8(1));
    return _mm256_add_epi8(Avg2(ab, cd), _mm256_and_si256(dropped, _mm256_xor_si256(ab, cd)));
}

template <bool AllBits>
KESTRIO_AVX2 V LoadMasked(const uint8_t *p, V mask)
{
    return AllBits ? Load(p) : _mm256_and_si256(Load(p), mask);
}

// The three planes of 32 interior pixels, as DemosaicPlanes gives them; green: all ones at the
// green sites. Other (0 or 2) is the channel of the row's red or blue sites, fixed so that the
// planes stay in registers.
template <bool AllBits, int Other>
KESTRIO_AVX2 void DemosaicGroup(const uint8_t *u, const uint8_t *c, const uint8_t *d, V green,
                                V mask, V planes[3])
{
    const V a = LoadMasked<AllBits>(c, mask), l = LoadMasked<AllBits>(c - 1, mask);
    const V r = LoadMasked<AllBits>(c + 1, mask);
    const V uu = LoadMasked<AllBits>(u, mask), dd = LoadMasked<AllBits>(d, mask);
    const V ul = LoadMasked<AllBits>(u - 1, mask), ur = LoadMasked<AllBits>(u + 1, mask);
    const V dl = LoadMasked<AllBits>(d - 1, mask), dr = LoadMasked<AllBits>(d + 1, mask);
    const V across = Avg2(l, r), upDown = Avg2(uu, dd);
    const V sides = Avg4(l, r, uu, dd, across, upDown);
    const V corners = Avg4(ul, ur, dl, dr, Avg2(ul, ur), Avg2(dl, dr));
    const V own = Avg2(a, ul);
    planes[Other] = _mm256_blendv_epi8(a, across, green);
    planes[1] = _mm256_blendv_epi8(sides, own, green);
    planes[2 - Other] = _mm256_blendv_epi8(corners, upDown, green);
}

// 32 pixels of three planes (pixels 0 … 15 in the low lanes, 16 … 31 in the high ones) as 96
// bytes of RGB24 in three registers, by Rgb24Lanes.
KESTRIO_AVX2 void Interleave(const V planes[3], V out[3])
{
    const Rgb24Lanes &pm = kRgb24Lanes;
    V shuffled[3], blocks[3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        shuffled[k] = _mm256_shuffle_epi8(planes[k], Lanes(pm.planeToBlocks[k]));
    #pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
        blocks[j] = _mm256_blendv_epi8(
            _mm256_blendv_epi8(shuffled[0], shuffled[1], Lanes(pm.blockTakes1[j])),
            shuffled[2], Lanes(pm.blockTakes2[j]));
    // Block j of each 16 pixels is in the lane of its pixels: bytes 0 … 31 are blocks 0 and 1
    // of the first 16, and so on.
    out[0] = _mm256_permute2x128_si256(blocks[0], blocks[1], 0x20);
    out[1] = _mm256_permute2x128_si256(blocks[2], blocks[0], 0x30);
    out[2] = _mm256_permute2x128_si256(blocks[1], blocks[2], 0x31);
}

// The reverse: 96 bytes of RGB24 in three registers to the planes of their 32 pixels.
KESTRIO_AVX2 void Deinterleave(const V in[3], V planes[3])
{
    const Rgb24Lanes &pm = kRgb24Lanes;
    V blocks[3];
    blocks[0] = _mm256_permute2x128_si256(in[0], in[1], 0x30);
    blocks[1] = _mm256_permute2x128_si256(in[0], in[2], 0x21);
    blocks[2] = _mm256_permute2x128_si256(in[1], in[2], 0x30);
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const V gathered = _mm256_blendv_epi8(
            _mm256_blendv_epi8(blocks[0], blocks[1], Lanes(pm.channelIn1[k])),
            blocks[2], Lanes(pm.channelIn2[k]));
        planes[k] = _mm256_shuffle_epi8(gathered, Lanes(pm.blocksToPlane[k]));
    }
}

// A 256-entry byte table as its sixteen 16-byte slices, each in both lanes.
struct Slices {
    V slice[16];
};

KESTRIO_AVX2 void LoadSlices(const uint8_t table[256], Slices &slices)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        slices.slice[i] = Lanes(table + 16 * i);
}

// table[v] for 32 bytes: a byte shuffle looks up v's low four bits in every slice, and gives 0
// where its index has the top bit set; so slice k on v and slice 8 + k on v with the top bit
// flipped, ORed, are slice k or 8 + k by v's top bit, and bits 4 … 6 then pick one of the eight
// by a tree of blends (each blend goes by the top bit of its mask's bytes, where a word shift
// has moved the bit it is given).
KESTRIO_AVX2 V Lookup(V v, const Slices &table)
{
    const V flipped = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    const V bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
    const V bit6 = _mm256_slli_epi16(v, 1);
    // Slices k and 8 + k by the top bit, then the tree from the left, so that few values are
    // live at once (AVX2 has sixteen registers).
    const auto pair = [&](int k) __attribute__((target("avx2"))) {
        return _mm256_or_si256(_mm256_shuffle_epi8(table.slice[k], v),
                               _mm256_shuffle_epi8(table.slice[8 + k], flipped));
    };
    const auto quad = [&](int k) __attribute__((target("avx2"))) {
        return _mm256_blendv_epi8(pair(2 * k), pair(2 * k + 1), bit4);
    };
    const V low = _mm256_blendv_epi8(quad(0), quad(1), bit5);
    const V high = _mm256_blendv_epi8(quad(2), quad(3), bit5);
    return _mm256_blendv_epi8(low, high, bit6);
}

// The matrix's coefficient pairs in every lane.
struct Madd {
    V c01[3], c2[3], lo01[3];
};

KESTRIO_AVX2 bool LoadMadd(const int32_t combined[9], Madd &m)
{
    const MaddPairs pairs = MaddPairsFor(combined);
    #pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        m.c01[r] = _mm256_set1_epi32(static_cast<int>(pairs.c01[r]));
        m.c2[r] = _mm256_set1_epi32(static_cast<int>(pairs.c2[r]));
        m.lo01[r] = _mm256_set1_epi32(static_cast<int>(pairs.lo01[r]));
    }
    return pairs.words;
}

// clamp((q0·c0 + q1·c1 + q2·c2) >> 14, 0, 255) of 32 pixels for each row of the matrix, by
// 16-bit multiply-adds on four groups of eight: group g's lanes hold pixels 4g … 4g + 3 and
// 16 + 4g … 16 + 4g + 3, the order in which two rounds of packs within lanes put the sums back.
template <bool Words>
KESTRIO_AVX2 void MatrixRows(const V q[3], const Madd &m, V out[3])
{
    const V zero = _mm256_setzero_si256();
    const V pairsLow = _mm256_unpacklo_epi8(q[0], q[1]);
    const V pairsHigh = _mm256_unpackhi_epi8(q[0], q[1]);
    const V q2Low = _mm256_unpacklo_epi8(q[2], zero), q2High = _mm256_unpackhi_epi8(q[2], zero);
    // a: (q0, q1) as words; b: (q2, 0), or split (q2 << 7, q2); shifted: (q0 << 7, q1 << 7).
    const V a[4] = {_mm256_unpacklo_epi8(pairsLow, zero), _mm256_unpackhi_epi8(pairsLow, zero),
                    _mm256_unpacklo_epi8(pairsHigh, zero), _mm256_unpackhi_epi8(pairsHigh, zero)};
    V b[4] = {_mm256_unpacklo_epi16(q2Low, zero), _mm256_unpackhi_epi16(q2Low, zero),
              _mm256_unpacklo_epi16(q2High, zero), _mm256_unpackhi_epi16(q2High, zero)};
    V shifted[4] = {a[0], a[1], a[2], a[3]};
    if (!Words) {
        #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            shifted[g] = _mm256_slli_epi16(a[g], 7);
            b[g] = _mm256_or_si256(_mm256_slli_epi32(b[g], 7), _mm256_slli_epi32(b[g], 16));
        }
    }
    #pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        V sums[4];
        #pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            V sum;
            if (Words)
                sum = _mm256_add_epi32(_mm256_madd_epi16(a[g], m.c01[r]),
                                       _mm256_madd_epi16(b[g], m.c2[r]));
            else
                sum = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_madd_epi16(shifted[g], m.c01[r]),
                                     _mm256_madd_epi16(a[g], m.lo01[r])),
                    _mm256_madd_epi16(b[g], m.c2[r]));
            sums[g] = _mm256_srai_epi32(sum, 14);
        }
        out[r] = _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                                     _mm256_packs_epi32(sums[2], sums[3]));
    }
}

// The three channels of 32 pixels through the matrix and their tables.
template <bool Words>
KESTRIO_AVX2 void MatrixAndTables(const V q[3], const Madd &m, const Slices tables[3], V out[3])
{
    MatrixRows<Words>(q, m, out);
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        out[k] = Lookup(out[k], tables[k]);
}

// The rows around an image row, where its RGB24 goes, and what the groups of the row share.
struct Rows {
    const uint8_t *up, *mid, *down;
    uint8_t *out;
    bool greenFirst;
    V mask;

    KESTRIO_AVX2 V Green(int x0) const { return Load(GreenSites<uint8_t>(x0, greenFirst)); }
};

// 64 interior pixels from x0 demosaiced, in RGB24 in six registers.
template <bool AllBits, int Other>
KESTRIO_AVX2 void DemosaicRgb(const Rows &rows, int x0, V rgb[6])
{
    const V green = rows.Green(x0);
    #pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const int x = x0 + 32 * half;
        V planes[3];
        DemosaicGroup<AllBits, Other>(rows.up + x, rows.mid + x, rows.down + x, green, rows.mask,
                                      planes);
        Interleave(planes, rgb + 3 * half);
    }
}

template <bool AllBits, int Other, bool Words>
KESTRIO_AVX2 void DemosaicMatrixRgb(const Rows &rows, int x0, const Madd &m,
                                    const Slices tables[3], V rgb[6])
{
    const V green = rows.Green(x0);
    #pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const int x = x0 + 32 * half;
        V planes[3], looked[3];
        DemosaicGroup<AllBits, Other>(rows.up + x, rows.mid + x, rows.down + x, green, rows.mask,
                                      planes);
        MatrixAndTables<Words>(planes, m, tables, looked);
        Interleave(looked, rgb + 3 * half);
    }
}

// A row's interior by groups of 64 pixels, group(x0, rgb) giving their RGB24: the groups that
// start a cache line of out streamed from the registers, the head and tail from a group that
// ends or starts with them, through a line on the stack. Needs an interior of at least 64.
template <class Group>
KESTRIO_AVX2 void StreamRow(uint8_t *out, int width, const Group &group)
{
    const StreamedSpans spans = StreamedSpansOf(out, width);
    alignas(32) uint8_t line[192];
    V rgb[6];
    if (spans.head > 0) {
        group(2, rgb);
        #pragma GCC unroll 6
        for (int j = 0; j < 6; ++j)
            Store(line + 32 * j, rgb[j]);
        StreamOut(out + 3 * 2, line, 3 * static_cast<std::size_t>(spans.head));
    }
    int x0 = 2 + spans.head;
    for (int g = 0; g < spans.groups; ++g, x0 += 64) {
        group(x0, rgb);
        #pragma GCC unroll 6
        for (int j = 0; j < 6; ++j)
            _mm256_stream_si256(reinterpret_cast<V *>(out + 3 * x0 + 32 * j), rgb[j]);
    }
    if (spans.tail > 0) {
        const int start = width - 2 - 64;
        group(start, rgb);
        #pragma GCC unroll 6
        for (int j = 0; j < 6; ++j)
            Store(line + 32 * j, rgb[j]);
        StreamOut(out + 3 * x0, line + 3 * (x0 - start), 3 * static_cast<std::size_t>(spans.tail));
    }
}

// The same not streamed: groups stored as they come, the last one ending at the row's end.
template <class Group>
KESTRIO_AVX2 void StoreRow(uint8_t *out, int width, const Group &group)
{
    V rgb[6];
    const int last = width - 3;
    for (int x0 = 2;; x0 += 64) {
        const int start = std::min(x0, last + 1 - 64);
        group(start, rgb);
        #pragma GCC unroll 6
        for (int j = 0; j < 6; ++j)
            Store(out + 3 * start + 32 * j, rgb[j]);
        if (start + 64 > last)
            break;
    }
}

template <bool AllBits, int Other>
struct DemosaicGroups {
    const Rows &rows;

    KESTRIO_AVX2 void operator()(int x0, V rgb[6]) const
    {
        DemosaicRgb<AllBits, Other>(rows, x0, rgb);
    }
};

template <bool AllBits, int Other, bool Words>
struct MatrixGroups {
    const Rows &rows;
    const Madd &m;
    const Slices (&tables)[3];

    KESTRIO_AVX2 void operator()(int x0, V rgb[6]) const
    {
        DemosaicMatrixRgb<AllBits, Other, Words>(rows, x0, m, tables, rgb);
    }
};

template <bool AllBits, int Other>
KESTRIO_AVX2 void DemosaicRowAs(const Rows &rows, int width, bool stream)
{
    const DemosaicGroups<AllBits, Other> group{rows};
    if (stream)
        StreamRow(rows.out, width, group);
    else
        StoreRow(rows.out, width, group);
}

template <bool AllBits, int Other, bool Words>
KESTRIO_AVX2 void DemosaicMatrixRowAs(const Rows &rows, int width, const Madd &m,
                                      const Slices (&tables)[3])
{
    StreamRow(rows.out, width, MatrixGroups<AllBits, Other, Words>{rows, m, tables});
}

}  // namespace

#undef KESTRIO_AVX2
#define KESTRIO_AVX2 __attribute__((target("avx2")))

KESTRIO_AVX2 void DemosaicRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                               uint8_t *out, int width, bool greenFirst, int other,
                               uint32_t mask, bool stream)
{
    // Rows too short for one group take the portable loops.
    if (width - 4 < 64) {
        DemosaicRowBody<uint8_t>(up, mid, down, out, width, greenFirst, other, mask, stream);
        return;
    }
    const Rows rows{up, mid, down, out, greenFirst, _mm256_set1_epi8(static_cast<char>(mask))};
    const bool all = (mask & 0xFF) == 0xFF;
    if (all && other == 0)
        DemosaicRowAs<true, 0>(rows, width, stream);
    else if (all)
        DemosaicRowAs<true, 2>(rows, width, stream);
    else if (other == 0)
        DemosaicRowAs<false, 0>(rows, width, stream);
    else
        DemosaicRowAs<false, 2>(rows, width, stream);
}

KESTRIO_AVX2 void DemosaicMatrixRow8(const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                                     uint8_t *out, int width, bool greenFirst, int other,
                                     uint32_t mask, const FusedTables8 &t)
{
    if (width - 4 < 64) {
        DemosaicMatrixRow8Body(up, mid, down, out, width, greenFirst, other, mask, t);
        return;
    }
    const Rows rows{up, mid, down, out, greenFirst, _mm256_set1_epi8(static_cast<char>(mask))};
    Madd m;
    const bool words = LoadMadd(t.combined, m);
    Slices tables[3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        LoadSlices(t.channel[k], tables[k]);
    const bool all = (mask & 0xFF) == 0xFF;
    // Eight forms, one per combination, so that each loop keeps its choices out of it.
    const int form = (all ? 4 : 0) | (other == 0 ? 2 : 0) | (words ? 1 : 0);
    switch (form) {
    case 7: DemosaicMatrixRowAs<true, 0, true>(rows, width, m, tables); break;
    case 6: DemosaicMatrixRowAs<true, 0, false>(rows, width, m, tables); break;
    case 5: DemosaicMatrixRowAs<true, 2, true>(rows, width, m, tables); break;
    case 4: DemosaicMatrixRowAs<true, 2, false>(rows, width, m, tables); break;
    case 3: DemosaicMatrixRowAs<false, 0, true>(rows, width, m, tables); break;
    case 2: DemosaicMatrixRowAs<false, 0, false>(rows, width, m, tables); break;
    case 1: DemosaicMatrixRowAs<false, 2, true>(rows, width, m, tables); break;
    default: DemosaicMatrixRowAs<false, 2, false>(rows, width, m, tables); break;
    }
}

namespace {

template <bool Words>
__attribute__((target("avx2"))) KESTRIO_ALWAYS_INLINE void FusedMatrixGroups(
    uint8_t *px, int width, const Madd &m, const Slices (&tables)[3])
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        uint8_t *p = px + 3 * x;
        const V in[3] = {Load(p), Load(p + 32), Load(p + 64)};
        V planes[3], looked[3], out[3];
        Deinterleave(in, planes);
        MatrixAndTables<Words>(planes, m, tables, looked);
        Interleave(looked, out);
        #pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            Store(p + 32 * j, out[j]);
    }
    // The last pixels through a group on the stack.
    if (x < width) {
        alignas(32) uint8_t line[96] = {};
        const std::size_t bytes = 3 * static_cast<std::size_t>(width - x);
        std::memcpy(line, px + 3 * x, bytes);
        const V in[3] = {Load(line), Load(line + 32), Load(line + 64)};
        V planes[3], looked[3], out[3];
        Deinterleave(in, planes);
        MatrixAndTables<Words>(planes, m, tables, looked);
        Interleave(looked, out);
        #pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            Store(line + 32 * j, out[j]);
        std::memcpy(px + 3 * x, line, bytes);
    }
}

}  // namespace

KESTRIO_AVX2 void FusedMatrixRow8(uint8_t *px, int width, const FusedTables8 &t)
{
    // A row's border pixels come two at a time: not worth the tables in registers.
    if (width < 16) {
        FusedMatrixRow8Body(px, width, t);
        return;
    }
    Madd m;
    Slices tables[3];
    #pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        LoadSlices(t.channel[k], tables[k]);
    if (LoadMadd(t.combined, m))
        FusedMatrixGroups<true>(px, width, m, tables);
    else
        FusedMatrixGroups<false>(px, width, m, tables);
}

KESTRIO_AVX2 void LookupRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *even,
                             const uint8_t *odd)
{
    Slices tables[2];
    LoadSlices(even, tables[0]);
    const bool same = even == odd || std::memcmp(even, odd, 256) == 0;
    if (!same)
        LoadSlices(odd, tables[1]);
    const V oddLanes = _mm256_set1_epi16(static_cast<short>(0xFF00));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // The frame's raw rows come from memory once: asked for well ahead of their use.
        _mm_prefetch(reinterpret_cast<const char *>(in + x) + 1024, _MM_HINT_T0);
        const V v = Load(in + x);
        V looked = Lookup(v, tables[0]);
        if (!same)
            looked = _mm256_blendv_epi8(looked, Lookup(v, tables[1]), oddLanes);
        Store(out + x, looked);
    }
    for (; x < width; ++x)
        out[x] = (x & 1 ? odd : even)[in[x]];
}

namespace {

// The three planes of 16 interior pixels of 16-bit samples below 2^14, as DemosaicPlanes14 gives
// them: four samples sum within 16 bits, so the averages are the sums shifted.
template <int Other>
KESTRIO_AVX2 void DemosaicGroup14(const uint16_t *u, const uint16_t *c, const uint16_t *d,
                                  V green, V mask, V planes[3])
{
    const auto in = [mask](const uint16_t *p) KESTRIO_AVX2 {
        return _mm256_and_si256(Load(p), mask);
    };
    const V a = in(c), l = in(c - 1), r = in(c + 1), uu = in(u), dd = in(d);
    const V ul = in(u - 1), ur = in(u + 1), dl = in(d - 1), dr = in(d + 1);
    const V lr = _mm256_add_epi16(l, r), ud = _mm256_add_epi16(uu, dd);
    const V across = _mm256_srli_epi16(lr, 1), upDown = _mm256_srli_epi16(ud, 1);
    const V sides = _mm256_srli_epi16(_mm256_add_epi16(lr, ud), 2);
    const V corners = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(ul, ur), _mm256_add_epi16(dl, dr)), 2);
    const V own = _mm256_srli_epi16(_mm256_add_epi16(a, ul), 1);
    planes[Other] = _mm256_blendv_epi8(a, across, green);
    planes[1] = _mm256_blendv_epi8(sides, own, green);
    planes[2 - Other] = _mm256_blendv_epi8(corners, upDown, green);
}

// The table indices of a chunk of a row (DemosaicMatrixBytesRow16Body's indices): 16 pixels at a
// time demosaiced in registers, and clamp((q0·c0 + q1·c1 + q2·c2) >> 14, 0, top) by 16-bit
// multiply-adds, exact for samples below 2^14 and coefficients within 16 bits (three products
// sum within 31 bits). A chunk of fewer than 16 takes the portable loops; otherwise its last
// group ends at its last pixel, over pixels already done, with the same values.
struct Indices14 {
    const PlanarIndices &planar;
    const Madd &m;

    __attribute__((target("avx2"))) void operator()(int x0, int n, int32_t (*index)[kChunk]) const
    {
        if (n < 16) {
            planar(x0, n, index);
            return;
        }
        if (planar.other == 0)
            Groups<0>(x0, n, index);
        else
            Groups<2>(x0, n, index);
    }

    template <int Other>
    KESTRIO_AVX2 void Groups(int x0, int n, int32_t (*index)[kChunk]) const
    {
        const V mask = _mm256_set1_epi16(static_cast<short>(planar.mask));
        const V top = _mm256_set1_epi32(static_cast<int>(planar.top));
        const V zero = _mm256_setzero_si256();
        for (int i = 0;; i += 16) {
            const int at = std::min(i, n - 16), x = x0 + at;
            V q[3];
            DemosaicGroup14<Other>(planar.up + x, planar.mid + x, planar.down + x,
                                   Load(GreenSites<uint16_t>(x, planar.greenFirst)), mask, q);
            // Pixels 0 … 3 and 8 … 11 in one register, 4 … 7 and 12 … 15 in the other.
            const V pairs[2] = {_mm256_unpacklo_epi16(q[0], q[1]),
                                _mm256_unpackhi_epi16(q[0], q[1])};
            const V third[2] = {_mm256_unpacklo_epi16(q[2], zero),
                                _mm256_unpackhi_epi16(q[2], zero)};
            #pragma GCC unroll 3
            for (int r = 0; r < 3; ++r) {
                V sums[2];
                #pragma GCC unroll 2
                for (int h = 0; h < 2; ++h) {
                    const V sum = _mm256_add_epi32(_mm256_madd_epi16(pairs[h], m.c01[r]),
                                                   _mm256_madd_epi16(third[h], m.c2[r]));
                    sums[h] = _mm256_min_epi32(
                        _mm256_max_epi32(_mm256_srai_epi32(sum, 14), zero), top);
                }
                Store(index[r] + at, _mm256_permute2x128_si256(sums[0], sums[1], 0x20));
                Store(index[r] + at + 8, _mm256_permute2x128_si256(sums[0], sums[1], 0x31));
            }
            if (at + 16 >= n)
                break;
        }
    }
};

// StreamOut two stores a line. A call, not inlined, once a chunk: the body it is handed to is
// compiled for no particular level.
struct StreamOutLines256 {
    __attribute__((target("avx2"))) void operator()(void *dst, const void *src,
                                                    std::size_t n) const
    {
        auto *to = static_cast<uint8_t *>(dst);
        const auto *from = static_cast<const uint8_t *>(src);
        const std::size_t head = std::min(n, (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64);
        std::memcpy(to, from, head);
        std::size_t i = head;
        for (; i + 64 <= n; i += 64) {
            _mm256_stream_si256(reinterpret_cast<V *>(to + i), Load(from + i));
            _mm256_stream_si256(reinterpret_cast<V *>(to + i + 32), Load(from + i + 32));
        }
        std::memcpy(to + i, from + i, n - i);
    }
};

// The integer white balance of WbIntegerSample in 16-bit lanes, even and odd columns alternating:
// ⌊s · multiplier / 2^32⌋ is whole · s plus the high half of s · fractionHigh plus the carry out
// of the sum of the two words at 2^16 (the low half of s · fractionHigh, the high half of
// s · fractionLow), the carry where the saturating sum differs from the wrapped one.
struct WbLanes {
    V whole, high, low, saturate, top;

    __attribute__((target("avx2"))) WbLanes(const WbInteger &even, const WbInteger &odd,
                                            uint32_t topValue)
        : whole(_mm256_set1_epi32(EvenOddLanes(even.whole, odd.whole))),
          high(_mm256_set1_epi32(EvenOddLanes(even.fractionHigh, odd.fractionHigh))),
          low(_mm256_set1_epi32(EvenOddLanes(even.fractionLow, odd.fractionLow))),
          saturate(_mm256_set1_epi32(EvenOddLanes(even.saturate, odd.saturate))),
          top(_mm256_set1_epi16(static_cast<short>(topValue)))
    {
    }

    // Sixteen samples already masked to top.
    __attribute__((target("avx2"))) KESTRIO_ALWAYS_INLINE V Balance(V s) const
    {
        const V middleOfHigh = _mm256_mullo_epi16(s, high);
        const V middleOfLow = _mm256_mulhi_epu16(s, low);
        const V noCarry = _mm256_cmpeq_epi16(_mm256_add_epi16(middleOfHigh, middleOfLow),
                                             _mm256_adds_epu16(middleOfHigh, middleOfLow));
        V v = _mm256_add_epi16(_mm256_mullo_epi16(s, whole), _mm256_mulhi_epu16(s, high));
        v = _mm256_sub_epi16(v, _mm256_xor_si256(noCarry, _mm256_set1_epi16(-1)));
        // Samples from saturate on are all ones, then masked to top; the others are below top.
        const V saturated = _mm256_cmpeq_epi16(_mm256_max_epu16(s, saturate), s);
        return _mm256_and_si256(_mm256_or_si256(v, saturated), top);
    }
};

}  // namespace

KESTRIO_AVX2 void DemosaicMatrixBytesRow16(const uint16_t *up, const uint16_t *mid,
                                           const uint16_t *down, uint8_t *out, int width,
                                           bool greenFirst, int other, uint32_t mask,
                                           const int32_t combined[9],
                                           const uint16_t *const bytes[3], uint32_t top)
{
    Madd m;
    const bool fit32 = SumsFit32(combined, top);
    const PlanarIndices planar{up, mid, down, greenFirst, other, mask, combined, top, fit32};
    if (mask >= (1u << 14) || !LoadMadd(combined, m)) {
        DemosaicMatrixBytesRow16Body(up, mid, down, out, width, greenFirst, other, mask,
                                     combined, bytes, top, StreamOutLines256{});
        return;
    }
    DemosaicMatrixBytesRow16Body(up, mid, down, out, width, greenFirst, other, mask, combined,
                                 bytes, top, StreamOutLines256{}, Indices14{planar, m});
}

KESTRIO_AVX2 void WbIntegerRow16(const uint16_t *in, uint16_t *out, int width,
                                 const WbInteger &even, const WbInteger &odd, uint32_t top)
{
    const WbLanes lanes(even, odd, top);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The frame's raw rows come from memory once: the next row is asked for while this one
        // is balanced, so that it arrives while the demosaic works on this one.
        _mm_prefetch(reinterpret_cast<const char *>(in + x + width), _MM_HINT_T0);
        Store(out + x, lanes.Balance(_mm256_and_si256(Load(in + x), lanes.top)));
    }
    for (; x < width; ++x)
        out[x] = WbIntegerSample(in[x], x & 1 ? odd : even, top);
}

KESTRIO_AVX2 void WbRow8(const uint8_t *in, uint8_t *out, int width, const uint8_t *,
                         const uint8_t *, const WbInteger &even, const WbInteger &odd)
{
    const WbLanes lanes(even, odd, 0xFF);
    const V zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        _mm_prefetch(reinterpret_cast<const char *>(in + x + width), _MM_HINT_T0);
        // Widened and narrowed within lanes: the order comes back.
        const V v = Load(in + x);
        const V low = lanes.Balance(_mm256_unpacklo_epi8(v, zero));
        const V high = lanes.Balance(_mm256_unpackhi_epi8(v, zero));
        Store(out + x, _mm256_packus_epi16(low, high));
    }
    for (; x < width; ++x)
        out[x] = static_cast<uint8_t>(WbIntegerSample(in[x], x & 1 ? odd : even, 0xFF));
}

#undef KESTRIO_AVX2

}  // namespace avx2
}  // namespace kernels
}  // namespace engine
}  // namespace kestrio

#endif
