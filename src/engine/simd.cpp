// Each kernel is written once as plain loops over a chunk of a row (an always-inline body, in
// simd_bodies.h) and compiled for each instruction set by a small wrapper with GCC's target
// attribute: the compiler vectorises the body at the wrapper's width. Only integer arithmetic,
// so the bytes cannot depend on the level. Nothing here is compiled with wider flags for the
// whole file, so no inline function shared with the rest of the library can pick up
// instructions an older CPU lacks.
#include "engine/simd.h"

#include <algorithm>
#include <cstring>

#include "engine/simd_bodies.h"
#include "engine/simd_x86.h"

namespace kestrio {
namespace engine {

namespace {

using namespace kernels;

#if defined(__x86_64__) || defined(__i386__)
// Defined only on x86 builds, where it enables the wrappers, their tables and the CPU probe. Other
// targets compile only the scalar table.
#define KESTRIO_SIMD_X86 1

// Expands to one wrapper per kernel for a given instruction set. Each wrapper forwards its
// arguments unchanged to the shared body. The target attribute lets only that wrapper use the
// named instructions, so it may run only where Detect has reported them.
#define KESTRIO_DEFINE_KERNELS(suffix, isa)                                                     \
    [[maybe_unused]] __attribute__((target(isa))) void DemosaicRow8##suffix(                                    \
        const uint8_t *up, const uint8_t *mid, const uint8_t *down, uint8_t *out, int width,      \
        bool greenFirst, int other, uint32_t mask, bool stream)                                   \
    {                                                                                              \
        DemosaicRowBody<uint8_t>(up, mid, down, out, width, greenFirst, other, mask, stream);     \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void DemosaicRow16##suffix(                                   \
        const uint16_t *up, const uint16_t *mid, const uint16_t *down, uint16_t *out, int width,  \
        bool greenFirst, int other, uint32_t mask, bool stream)                                   \
    {                                                                                              \
        DemosaicRowBody<uint16_t>(up, mid, down, out, width, greenFirst, other, mask, stream);    \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void ShiftRowStream##suffix(                    \
        const uint16_t *in, std::size_t count, int shift, uint8_t *out)                            \
    {                                                                                              \
        ShiftRowStreamBody(in, count, shift, out);                                                 \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void ShiftRow##suffix(const uint16_t *in, std::size_t count,  \
                                                          int shift, uint8_t *out)                 \
    {                                                                                              \
        ShiftRowBody(in, count, shift, out);                                                       \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void FusedMatrixRow8##suffix(uint8_t *px, int width,           \
                                                              const FusedTables8 &tables)          \
    {                                                                                              \
        FusedMatrixRow8Body(px, width, tables);                                                    \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void FusedMatrixRow16##suffix(                                   \
        uint16_t *px, int width, const int32_t combined[9], const uint16_t *const channel[3],     \
        uint32_t top)                                                                              \
    {                                                                                              \
        FusedMatrixRow16Body(px, width, combined, channel, top);                                   \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void DemosaicMatrixRow16##suffix(               \
        const uint16_t *up, const uint16_t *mid, const uint16_t *down, uint16_t *out, int width,  \
        bool greenFirst, int other, uint32_t mask, const int32_t combined[9],                     \
        const uint16_t *const channel[3], uint32_t top)                                           \
    {                                                                                              \
        DemosaicMatrixRow16Body(up, mid, down, out, width, greenFirst, other, mask, combined,     \
                                channel, top);                                                    \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void DemosaicMatrixBytesRow16##suffix(          \
        const uint16_t *up, const uint16_t *mid, const uint16_t *down, uint8_t *out, int width,   \
        bool greenFirst, int other, uint32_t mask, const int32_t combined[9],                     \
        const uint16_t *const bytes[3], uint32_t top)                                              \
    {                                                                                              \
        DemosaicMatrixBytesRow16Body(up, mid, down, out, width, greenFirst, other, mask,          \
                                     combined, bytes, top);                                       \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void DemosaicMatrixRow8##suffix(                \
        const uint8_t *up, const uint8_t *mid, const uint8_t *down, uint8_t *out, int width,      \
        bool greenFirst, int other, uint32_t mask, const FusedTables8 &tables)                    \
    {                                                                                              \
        DemosaicMatrixRow8Body(up, mid, down, out, width, greenFirst, other, mask, tables);       \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void NegateRow8##suffix(                        \
        uint8_t *row, std::size_t count, uint32_t top)                                             \
    {                                                                                              \
        NegateRowBody<uint8_t>(row, count, top);                                                   \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void NegateRow16##suffix(                       \
        uint16_t *row, std::size_t count, uint32_t top)                                            \
    {                                                                                              \
        NegateRowBody<uint16_t>(row, count, top);                                                  \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void MirrorRow8##suffix(uint8_t *row, int width) \
    {                                                                                              \
        MirrorRowBody<uint8_t>(row, width);                                                        \
    }                                                                                              \
    [[maybe_unused]] __attribute__((target(isa))) void MirrorRow16##suffix(uint16_t *row,         \
                                                                          int width)              \
    {                                                                                              \
        MirrorRowBody<uint16_t>(row, width);                                                       \
    }

// Three expansions give the Sse2, Avx2 and Avx512 suffixes. The GCC string for AVX-512 adds
// prefer-vector-width=512 so the vectoriser fills whole 512-bit registers; the clang branch leaves
// that option out.
KESTRIO_DEFINE_KERNELS(Sse2, "sse2")
KESTRIO_DEFINE_KERNELS(Avx2, "avx2")
#ifdef __clang__
KESTRIO_DEFINE_KERNELS(Avx512, "avx512f,avx512bw,avx512vl,avx512dq")
#else
KESTRIO_DEFINE_KERNELS(Avx512, "avx512f,avx512bw,avx512vl,avx512dq,prefer-vector-width=512")
#endif

#undef KESTRIO_DEFINE_KERNELS

// WbRow16Fn eight samples at a time: the products in double precision, as the tables are built.
// (Two doubles a vector at SSE2 lose to the table lookups.)
__attribute__((target("avx2"))) void WbRow16Avx2(const uint16_t *in, uint16_t *out, int width,
                                                 double evenFactor, double oddFactor, uint32_t top)
{
    // _mm256_set_pd lists lanes from high to low, so lanes 0 and 2 get evenFactor. Because x steps
    // by 8 from 0, lane 0 of each half always holds an even sample.
    const __m256d factors = _mm256_set_pd(oddFactor, evenFactor, oddFactor, evenFactor);
    // Capping at top + 1 before truncation keeps every product inside the int32 range of the
    // conversion; the integer min below then brings it down to top.
    const __m256d ceiling = _mm256_set1_pd(top + 1.0);
    // Each loaded sample is ANDed with top before scaling, so top works as the mask of valid
    // sample bits.
    const __m128i mask = _mm_set1_epi16(static_cast<short>(top));
    const __m256i high = _mm256_set1_epi32(static_cast<int>(top));
    // Bytes 0, 1, 4, 5, 8, 9, 12, 13 of each lane: the low 16 bits of its four values.
    const __m256i lowWords = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1,
                                              -1, -1, 0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1,
                                              -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i samples = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x)), mask);
        // Zero-extends the eight words to 32 bits. Samples 0 to 3 and samples 4 to 7 then become
        // four doubles each.
        const __m256i s32 = _mm256_cvtepu16_epi32(samples);
        const __m128i low = _mm256_cvttpd_epi32(_mm256_min_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s32)), factors), ceiling));
        const __m128i upper = _mm256_cvttpd_epi32(_mm256_min_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s32, 1)), factors),
            ceiling));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), upper, 1);
        // After the clamp every value fits in 16 bits, so keeping only the low words loses
        // nothing.
        v = _mm256_shuffle_epi8(_mm256_min_epi32(v, high), lowWords);
        // Selector 0x08 puts quadword 0 in position 0 and quadword 2 in position 1. That joins the
        // four words packed in each lane into eight consecutive results in the low 128 bits.
        v = _mm256_permute4x64_epi64(v, 0x08);  // quadwords 0 and 2
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(v));
    }
    // The fewer than eight samples left over go through WbSample with the factor for their parity.
    for (; x < width; ++x)
        out[x] = WbSample(in[x], x & 1 ? oddFactor : evenFactor, top);
}

// WbIntegerRow16Fn eight samples at a time in 16-bit lanes: ⌊s · multiplier / 2^32⌋ is
// whole · s plus the high half of s · fractionHigh plus the carry out of the sum of the two words
// at 2^16 (the low half of s · fractionHigh, the high half of s · fractionLow); the carry is where
// the saturating sum differs from the wrapped one. SSE2 compares only signed words: the
// saturation test flips the sign bits first.
__attribute__((target("sse2"))) void WbIntegerRow16Sse2(const uint16_t *in, uint16_t *out,
                                                        int width, const WbInteger &even,
                                                        const WbInteger &odd, uint32_t top)
{
    // _mm_set1_epi32 repeats the 32-bit pair from EvenOddLanes in all four lanes, so the words
    // alternate between the two parameter sets. Since x is always a multiple of 8, the alternation
    // stays aligned with sample parity.
    const __m128i whole = _mm_set1_epi32(EvenOddLanes(even.whole, odd.whole));
    const __m128i high = _mm_set1_epi32(EvenOddLanes(even.fractionHigh, odd.fractionHigh));
    const __m128i low = _mm_set1_epi32(EvenOddLanes(even.fractionLow, odd.fractionLow));
    // The threshold is saturate − 1 with its sign bit flipped, for the signed compare below. With
    // saturate 0x9000, last is 0x0FFF: sample 0x9000 flips to 0x1000 and tests greater, while
    // 0x8FFF flips to 0x0FFF and does not.
    const __m128i last = _mm_set1_epi32(
        EvenOddLanes((even.saturate - 1u) ^ 0x8000u, (odd.saturate - 1u) ^ 0x8000u));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i mask = _mm_set1_epi16(static_cast<short>(top));
    const __m128i one = _mm_set1_epi16(1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i s =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x)), mask);
        const __m128i middleOfHigh = _mm_mullo_epi16(s, high);
        const __m128i middleOfLow = _mm_mulhi_epu16(s, low);
        // The wrapped and saturating 16-bit sums are equal exactly when the true sum stays below
        // 2^16. So noCarry is all ones where there is no carry and zero where there is one.
        const __m128i noCarry = _mm_cmpeq_epi16(_mm_add_epi16(middleOfHigh, middleOfLow),
                                                _mm_adds_epu16(middleOfHigh, middleOfLow));
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(s, whole), _mm_mulhi_epu16(s, high));
        // andnot turns a zero noCarry lane into 1, adding the carry, and turns every other lane
        // into 0.
        v = _mm_add_epi16(v, _mm_andnot_si128(noCarry, one));
        // Samples from saturate on are all ones, then masked to top; the others are below top.
        const __m128i saturated = _mm_cmpgt_epi16(_mm_xor_si128(s, flip), last);
        v = _mm_and_si128(_mm_or_si128(v, saturated), mask);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), v);
    }
    // Leftover samples go through WbIntegerSample with the parameters for their parity.
    for (; x < width; ++x)
        out[x] = WbIntegerSample(in[x], x & 1 ? odd : even, top);
}

// The SSE2 table uses the wrappers plus WbIntegerRow16Sse2. Its nullptr slots stay null, as in
// kScalar. So does every slot past the sixteenth initialiser, which value-initialisation leaves
// null.
constexpr SimdKernels kKernelsSse2 = {DemosaicRow8Sse2, DemosaicRow16Sse2, ShiftRowSse2,
                                      FusedMatrixRow8Sse2, FusedMatrixRow16Sse2, nullptr,
                                      nullptr, ShiftRowStreamSse2, DemosaicMatrixRow16Sse2,
                                      NegateRow8Sse2, NegateRow16Sse2, nullptr, nullptr,
                                      DemosaicMatrixBytesRow16Sse2, DemosaicMatrixRow8Sse2,
                                      WbIntegerRow16Sse2};
// The AVX2 table takes the avx2 kernels for some slots and the compiled wrappers for the rest. It
// adds WbRow16Avx2 and a seventeenth initialiser, avx2::WbRow8.
constexpr SimdKernels kKernelsAvx2 = {avx2::DemosaicRow8, DemosaicRow16Avx2, ShiftRowAvx2,
                                      avx2::FusedMatrixRow8, FusedMatrixRow16Avx2,
                                      avx2::LookupRow8, WbRow16Avx2, ShiftRowStreamAvx2,
                                      DemosaicMatrixRow16Avx2, NegateRow8Avx2, NegateRow16Avx2,
                                      MirrorRow8Avx2, MirrorRow16Avx2,
                                      avx2::DemosaicMatrixBytesRow16, avx2::DemosaicMatrixRow8,
                                      avx2::WbIntegerRow16, avx2::WbRow8};

#endif

// Empty braces value-initialise every slot to null. The table exists on every target and serves
// Scalar and any level without a table of its own.
constexpr SimdKernels kScalar = {};
#ifdef KESTRIO_SIMD_X86
// Follows the same slot order as the AVX2 table, with avx512 kernels and the Avx512 wrappers.
constexpr SimdKernels kKernelsAvx512Bw = {
    avx512::DemosaicRow8,       avx512::DemosaicRow16,
    ShiftRowAvx512,             avx512::FusedMatrixRow8,
    avx512::FusedMatrixRow16,   avx512::LookupRow8,
    avx512::WbRow16,            ShiftRowStreamAvx512,
    DemosaicMatrixRow16Avx512,  NegateRow8Avx512,
    NegateRow16Avx512,          MirrorRow8Avx512,
    MirrorRow16Avx512,          avx512::DemosaicMatrixBytesRow16,
    avx512::DemosaicMatrixRow8, avx512::WbIntegerRow16,
    avx512::WbRow8};
// Differs from kKernelsAvx512Bw only in five 8-bit slots, which take the avx512::vbmi versions:
// DemosaicRow8, FusedMatrixRow8, LookupRow8, DemosaicMatrixRow8 and WbRow8.
constexpr SimdKernels kKernelsAvx512Vbmi = {
    avx512::vbmi::DemosaicRow8,       avx512::DemosaicRow16,
    ShiftRowAvx512,                   avx512::vbmi::FusedMatrixRow8,
    avx512::FusedMatrixRow16,         avx512::vbmi::LookupRow8,
    avx512::WbRow16,                  ShiftRowStreamAvx512,
    DemosaicMatrixRow16Avx512,        NegateRow8Avx512,
    NegateRow16Avx512,                MirrorRow8Avx512,
    MirrorRow16Avx512,                avx512::DemosaicMatrixBytesRow16,
    avx512::vbmi::DemosaicMatrixRow8, avx512::WbIntegerRow16,
    avx512::vbmi::WbRow8};
#endif

// Returns the widest level whose features the CPU reports, checking from AVX-512 downward. Off x86
// it always returns Scalar.
SimdLevel Detect()
{
#ifdef KESTRIO_SIMD_X86
    // Fills the CPU data that __builtin_cpu_supports reads, which may not be set yet if this runs
    // during static initialisation.
    __builtin_cpu_init();
    // F, BW, VL and DQ are all required, the same set the Avx512 wrappers are compiled for. VBMI
    // only upgrades a CPU that already has all four.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return __builtin_cpu_supports("avx512vbmi") ? SimdLevel::Avx512Vbmi : SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse2"))
        return SimdLevel::Sse2;
#endif
    return SimdLevel::Scalar;
}

}  // namespace

namespace kernels {

// Each row's coefficients as pairs of words (low word first).
MaddPairs MaddPairsFor(const int32_t combined[9])
{
    MaddPairs m;
    // Packs two values into 32 bits, the first in bits 0 to 15 and the second in bits 16 to 31,
    // each truncated to 16 bits.
    const auto pair = [](int32_t low, int32_t high) {
        return static_cast<uint32_t>(static_cast<uint16_t>(low)) |
               uint32_t{static_cast<uint16_t>(high)} << 16;
    };
    // The chain can only clear m.words: a single coefficient outside the int16 range makes the
    // whole matrix take the split form.
    for (int k = 0; k < 9; ++k)
        m.words = m.words && combined[k] >= -32768 && combined[k] <= 32767;
    for (int r = 0; r < 3; ++r) {
        const int32_t *row = combined + 3 * r;
        if (m.words) {
            // Word form: one pair holds row[0] and row[1], and the other holds row[2] next to 0.
            m.c01[r] = pair(row[0], row[1]);
            m.c2[r] = pair(row[2], 0);
        } else {
            // >> on a negative int32_t is arithmetic (floor) on every compiler this builds with.
            m.c01[r] = pair(row[0] >> 7, row[1] >> 7);
            // The split form writes each coefficient c as (c >> 7) · 128 + (c & 127). For c = −300
            // that is −3 and 84, and −3 · 128 + 84 = −300. Here c2 pairs the two parts of row[2].
            m.c2[r] = pair(row[2] >> 7, row[2] & 127);
            // lo01 holds the 7-bit low parts of row[0] and row[1], each in 0…127.
            m.lo01[r] = pair(row[0] & 127, row[1] & 127);
        }
    }
    return m;
}

StreamedSpans StreamedSpansOf(const uint8_t *out, int width)
{
    StreamedSpans spans;
    // The first two and last two pixels of the row are outside the span. Width 4 or less gives an
    // empty interior.
    const int interior = std::max(width - 4, 0);
    // Address of pixel 2, at 3 bytes per pixel.
    const auto start = reinterpret_cast<uintptr_t>(out + 3 * 2);
    // Because 3 and 64 share no factor, some head below 64 makes start + 3 · head a multiple of
    // 64. If start is 10 past a boundary, head is 18; width 200 (interior 196) then gives 2 groups
    // and a tail of 50.
    while (spans.head < interior && (start + 3 * static_cast<uintptr_t>(spans.head)) % 64 != 0)
        ++spans.head;
    // An interior shorter than 64 pixels gets no groups and is all head.
    if (interior < 64) {
        spans.head = interior;
        return spans;
    }
    // A group is 64 pixels, 192 bytes, a multiple of 64, so every group also starts on a 64-byte
    // boundary.
    spans.groups = (interior - spans.head) / 64;
    spans.tail = interior - spans.head - 64 * spans.groups;
    return spans;
}

}  // namespace kernels

// Issues an sfence so that earlier non-temporal stores are ordered before the stores that follow
// it.
void StreamFence()
{
#if defined(__x86_64__) || defined(__i386__)
    // Both shipped builds have SSE, and the streaming kernels run only where the CPU has SSE2.
    if (ActiveSimdLevel() != SimdLevel::Scalar)
        _mm_sfence();
#endif
}

const char *SimdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Sse2:
        return "SSE2";
    case SimdLevel::Avx2:
        return "AVX2";
    case SimdLevel::Avx512:
        return "AVX-512";
    case SimdLevel::Avx512Vbmi:
        return "AVX-512 VBMI";
    // Scalar and any value not listed are both named scalar.
    default:
        return "scalar";
    }
}

SimdLevel DetectedSimdLevel()
{
    // Detect runs once, on the first call, under the language's thread-safe initialisation of a
    // local static; later calls return the stored level.
    static const SimdLevel detected = Detect();
    return detected;
}

const SimdKernels &SimdKernelsAt(SimdLevel level)
{
    switch (level) {
#ifdef KESTRIO_SIMD_X86
    case SimdLevel::Sse2:
        return kKernelsSse2;
    case SimdLevel::Avx2:
        return kKernelsAvx2;
    case SimdLevel::Avx512:
        return kKernelsAvx512Bw;
    case SimdLevel::Avx512Vbmi:
        return kKernelsAvx512Vbmi;
#endif
    // Scalar gets the all-null table, and so does every level on a non-x86 build.
    default:
        return kScalar;
    }
}

}  // namespace engine
}  // namespace kestrio
