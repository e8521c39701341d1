// Each kernel of each instruction-set level this machine runs, called directly, against the
// scalar stage that computes the same pixels: the levels are chosen per kernel at run time (the
// fastest on the CPU), so any mix of levels must give the scalar bytes, which holds when each
// kernel does. Random rows of many widths (down to too short for a vector group), every Bayer
// order, depths, matrices of both multiply-add forms, random tables and white balance; the bytes
// a row kernel must not write (its border columns) are checked untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/bayer.h"
#include "engine/image.h"
#include "engine/output.h"
#include "engine/simd.h"
#include "engine/tone.h"
#include "engine/white_balance.h"

namespace kestrio {
namespace simd_kernel_test {

using engine::SimdKernels;
using Bytes = std::vector<uint8_t>;

// Fill of every output buffer, so a value still equal to it was not written; 16-bit buffers use
// 0xA5A5.
constexpr uint8_t kUntouched = 0xA5;
// Frames have five rows, and row 2 is the row tested.
constexpr int kRows = 5, kRow = 2;

template <class T>
Bytes AsBytes(const std::vector<T> &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(v.data());
    return Bytes(p, p + v.size() * sizeof(T));
}

// One trial's inputs for every kernel: raw rows y − 1, y, y + 1 (y = 2 of a five-row frame, the
// first with an interior),
// an RGB row, tables and white balance, and where a row's output starts in its buffer (the
// kernels align their streamed stores to it).
struct Trial {
    // offset is 0 … 63 bytes past a 64-byte boundary; MakeTrial draws depth8 from 1 … 8 and
    // depth16 from 9 … 16.
    int width = 0, order = 0, depth8 = 8, depth16 = 12, offset = 0;
    // Three rows of width samples each, used as rows y − 1, y and y + 1.
    std::vector<uint8_t> raw8;
    std::vector<uint16_t> raw16;
    std::vector<uint8_t> rgb8;
    std::vector<uint16_t> rgb16;
    std::vector<uint8_t> channel8[3];
    std::vector<uint16_t> channel16[3], bytes16[3];
    // Matrix coefficients: combined8 for the 8-bit fused stage, combined16 for the 16-bit one.
    int32_t combined8[9] = {}, combined16[9] = {};
    engine::FusedParams<uint8_t> fused8;
    // products8[c][v] = v · combined8[c] for v 0 … 255; fused8.products points at these tables.
    std::vector<int32_t> products8[9];
    // Work space that PrepareFusedMatrix8 fills from fused8.
    std::vector<uint64_t> packed = std::vector<uint64_t>(3 * 256);
    std::vector<uint8_t> extended = std::vector<uint8_t>(3 * engine::kExtendedSpan);
    // White-balance factors from WbFactors. wb8 and wb16 are lookup tables built from the same
    // gains, and integers8/16 hold FindWbInteger's integer forms, valid only where exact8/exact16
    // is true.
    double factors[3] = {};
    std::vector<uint8_t> wb8[3];
    std::vector<uint16_t> wb16[3];
    engine::WbInteger integers8[3], integers16[3];
    bool exact8 = false, exact16 = false;

    // Largest sample at each depth, passed to the kernels as their top value.
    uint32_t Top8() const { return engine::SampleTop(depth8); }
    uint32_t Top16() const { return engine::SampleTop(depth16); }
    // Row r starts r · width samples in; the size_t cast keeps the product from overflowing int.
    const uint8_t *Row8(int r) const { return raw8.data() + static_cast<std::size_t>(r) * width; }
    const uint16_t *Row16(int r) const
    {
        return raw16.data() + static_cast<std::size_t>(r) * width;
    }
    // The colours of row 2: whether column 0 is green, and the row's red or blue channel.
    bool GreenFirst() const { return engine::BayerColour(order, 0, kRow) == 1; }
    // Row 2 holds green and one of red or blue. This picks the non-green colour from column 1 when
    // column 0 is green, and from column 0 otherwise.
    int Other() const
    {
        return GreenFirst() ? engine::BayerColour(order, 1, kRow)
                            : engine::BayerColour(order, 0, kRow);
    }
    // The 8-bit kernels take fused8's combined, channel and extended tables bundled in one struct.
    engine::FusedTables8 Tables8() const
    {
        return {fused8.combined, fused8.channel, fused8.extended, fused8.extendedFirst};
    }
};

// A row's output buffer, its start offset bytes past a cache line (rounded to a value), all
// bytes set to kUntouched.
template <class T>
struct OutRow {
    std::vector<T> buffer;
    T *row;

    // The 128 / sizeof(T) spare values cover up to 63 bytes of alignment plus a 63-byte offset.
    OutRow(std::size_t values, int offset)
        : buffer(values + 128 / sizeof(T), static_cast<T>(sizeof(T) == 2 ? 0xA5A5 : kUntouched))
    {
        const auto at = reinterpret_cast<uintptr_t>(buffer.data());
        // Example: data at 40 mod 64 with offset 10 gives 24 + 10 = 34 bytes, which is 34 byte
        // values or 17 16-bit ones. An odd offset loses its last byte to the division.
        row = buffer.data() + ((64 - at % 64) % 64 + offset) / sizeof(T);
    }
    // Copies n values from the row start, border columns included.
    std::vector<T> Values(std::size_t n) const { return std::vector<T>(row, row + n); }
};

// The scalar stages' row 2 of the five-row frame, demosaiced, as a vector of its 3·width values
// (the image is bottom-up: row 2 of 5 either way).
Bytes ScalarDemosaic8(const Trial &t, int depth)
{
    // A full five-row image at DibStride per row, so the stage writes row kRow where it would in a
    // frame; only that row's first 3·width values are returned, without stride padding.
    std::vector<uint8_t> rgb(engine::DibStride(t.width) * kRows);
    const uint8_t *rows[3] = {t.Row8(0), t.Row8(1), t.Row8(2)};
    engine::DemosaicRowFrom8(t.order, t.width, kRows, kRow, rows, rgb.data(), depth);
    const auto *row = rgb.data() + engine::DibStride(t.width) * kRow;
    return Bytes(row, row + 3 * t.width);
}

std::vector<uint16_t> ScalarDemosaic16(const Trial &t)
{
    std::vector<uint16_t> rgb(engine::DibStride(t.width) * kRows);
    const uint16_t *rows[3] = {t.Row16(0), t.Row16(1), t.Row16(2)};
    engine::DemosaicRowFrom16(t.order, t.width, kRows, kRow, rows, rgb.data(), t.depth16);
    const auto *row = rgb.data() + engine::DibStride(t.width) * kRow;
    return std::vector<uint16_t>(row, row + 3 * t.width);
}

// The channel pointers point into t, so t must outlive the result.
engine::FusedParams<uint16_t> Fused16(const Trial &t)
{
    engine::FusedParams<uint16_t> p;
    p.matrix = true;
    p.bitDepth = t.depth16;
    std::copy(std::begin(t.combined16), std::end(t.combined16), p.combined);
    for (int k = 0; k < 3; ++k)
        p.channel[k] = t.channel16[k].data();
    return p;
}

// The interior (columns 2 … width − 3) of a kernel's row against the whole reference row, and
// the border columns it must not write.
template <class T>
::testing::AssertionResult InteriorMatches(const std::vector<T> &got,
                                           const std::vector<T> &reference, int width)
{
    // Must equal OutRow's fill, or every border value would fail.
    const T untouched = static_cast<T>(sizeof(T) == 2 ? 0xA5A5 : kUntouched);
    for (int i = 0; i < 3 * width; ++i) {
        // Values 6 … 3·(width − 2) − 1 are columns 2 … width − 3; width 10 gives 6 … 23. At width
        // 4 the interior is empty, and every value must stay untouched.
        const bool interior = i >= 6 && i < 3 * (width - 2);
        const T expected = interior ? reference[i] : untouched;
        if (got[i] != expected)
            return ::testing::AssertionFailure()
                   << "value " << i << " of " << 3 * width << ": " << +got[i] << ", expected "
                   << +expected << (interior ? "" : " (a border column, not to be written)");
    }
    return ::testing::AssertionSuccess();
}

// A kernel of SimdKernels: whether a level has it, and its comparison on one trial (the scalar
// stages run at the scalar level, the kernel is called itself).
struct KernelCase {
    const char *name;
    bool (*has)(const SimdKernels &);
    ::testing::AssertionResult (*check)(const SimdKernels &, const Trial &);
};

// Member is a pointer to a SimdKernels field. The capture-less lambda converts to the has pointer
// and reports whether a level filled that field.
template <auto Member>
constexpr KernelCase Case(const char *name,
                          ::testing::AssertionResult (*check)(const SimdKernels &, const Trial &))
{
    return {name, [](const SimdKernels &k) { return k.*Member != nullptr; }, check};
}

// One case per SimdKernels member. Each builds its reference with scalar stages, runs the kernel
// on the same inputs and compares the results.
const KernelCase kCases[] = {
    Case<&SimdKernels::demosaicRow8>(
        "demosaicRow8",
        [](const SimdKernels &k, const Trial &t) {
            Bytes reference = ScalarDemosaic8(t, t.depth8);
            // Both plain and streamed stores are tested, each into a fresh buffer.
            for (bool stream : {false, true}) {
                OutRow<uint8_t> out(3 * t.width, t.offset);
                k.demosaicRow8(t.Row8(0), t.Row8(1), t.Row8(2), out.row, t.width, t.GreenFirst(),
                               t.Other(), t.Top8(), stream);
                // Fences the streamed stores before the row is read back.
                engine::StreamFence();
                auto result = InteriorMatches(out.Values(3 * t.width), reference, t.width);
                if (!result)
                    return result << (stream ? " (streamed)" : "");
            }
            return ::testing::AssertionSuccess();
        }),
    Case<&SimdKernels::demosaicRow16>(
        "demosaicRow16",
        [](const SimdKernels &k, const Trial &t) {
            const std::vector<uint16_t> reference = ScalarDemosaic16(t);
            for (bool stream : {false, true}) {
                OutRow<uint16_t> out(3 * t.width, t.offset);
                k.demosaicRow16(t.Row16(0), t.Row16(1), t.Row16(2), out.row, t.width,
                                t.GreenFirst(), t.Other(), t.Top16(), stream);
                engine::StreamFence();
                auto result = InteriorMatches(out.Values(3 * t.width), reference, t.width);
                if (!result)
                    return result << (stream ? " (streamed)" : "");
            }
            return ::testing::AssertionSuccess();
        }),
    Case<&SimdKernels::shiftRow>(
        "shiftRow",
        [](const SimdKernels &k, const Trial &t) {
            // depth16 is 9 … 16, so the shift is 1 … 8.
            const int shift = std::max(t.depth16 - 8, 0);
            Bytes reference(engine::DibStride(t.width));
            engine::ShiftTo8(t.rgb16.data(), t.width, 1, shift, reference.data());
            // ShiftTo8 fills a padded DibStride row; the resize keeps only the 3·width values the
            // kernel writes.
            reference.resize(3 * t.width);
            Bytes got(3 * t.width);
            k.shiftRow(t.rgb16.data(), got.size(), shift, got.data());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::fusedMatrixRow8>(
        "fusedMatrixRow8",
        [](const SimdKernels &k, const Trial &t) {
            // Both copies start from the same random row and are transformed in place.
            Bytes reference = t.rgb8, got = t.rgb8;
            engine::ApplyFused(t.fused8, t.width, 0, 1, reference.data(), reference.size());
            k.fusedMatrixRow8(got.data(), t.width, t.Tables8());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::fusedMatrixRow16>(
        "fusedMatrixRow16",
        [](const SimdKernels &k, const Trial &t) {
            std::vector<uint16_t> reference = t.rgb16, got = t.rgb16;
            const engine::FusedParams<uint16_t> p = Fused16(t);
            engine::ApplyFused(p, t.width, 0, 1, reference.data(), reference.size());
            k.fusedMatrixRow16(got.data(), t.width, p.combined, p.channel, t.Top16());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::lookupRow8>(
        "lookupRow8",
        [](const SimdKernels &k, const Trial &t) {
            // Row 0's colours take the even and odd columns' tables; one table for both too.
            for (bool same : {false, true}) {
                // The colours of columns 0 and 1 in row 0; with same, the odd columns borrow the
                // even column's table.
                const int even = engine::BayerColour(t.order, 0, 0);
                const int odd = same ? even : engine::BayerColour(t.order, 1, 0);
                Bytes reference(t.Row8(0), t.Row8(0) + t.width), got(t.width);
                const uint8_t *luts[3] = {t.wb8[0].data(), t.wb8[1].data(), t.wb8[2].data()};
                // Replacing the odd colour's table makes the scalar stage use the table the kernel
                // gets. When same is false, the assignment puts that table back on itself.
                luts[engine::BayerColour(t.order, 1, 0)] = luts[odd];
                    engine::ApplyWbToBayer8(t.order, luts[0], luts[1], luts[2], t.width, 1,
                                        reference.data());
                k.lookupRow8(t.Row8(0), got.data(), t.width, luts[even], luts[odd]);
                if (got != reference)
                    return ::testing::AssertionFailure() << (same ? "one table" : "two tables");
            }
            return ::testing::AssertionSuccess();
        }),
    Case<&SimdKernels::wbRow16>(
        "wbRow16",
        [](const SimdKernels &k, const Trial &t) {
            std::vector<uint16_t> reference(t.Row16(0), t.Row16(0) + t.width), got(t.width);
            engine::ApplyWbToBayer16(t.order, t.wb16[0].data(), t.wb16[1].data(),
                                     t.wb16[2].data(), t.width, 1, reference.data(), t.depth16);
            // The kernel gets only the factors of row 0's two colours and must reproduce the table
            // lookups exactly.
            k.wbRow16(t.Row16(0), got.data(), t.width,
                      t.factors[engine::BayerColour(t.order, 0, 0)],
                      t.factors[engine::BayerColour(t.order, 1, 0)], t.Top16());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::shiftRowStream>(
        "shiftRowStream",
        [](const SimdKernels &k, const Trial &t) {
            const int shift = std::max(t.depth16 - 8, 0);
            Bytes reference(engine::DibStride(t.width));
            engine::ShiftTo8(t.rgb16.data(), t.width, 1, shift, reference.data());
            reference.resize(3 * t.width);
            OutRow<uint8_t> out(3 * t.width, t.offset);
            // The destination starts t.offset bytes past a 64-byte boundary, and the whole row is
            // compared, since this kernel writes every value.
            k.shiftRowStream(t.rgb16.data(), 3 * t.width, shift, out.row);
            engine::StreamFence();
            return ::testing::AssertionResult(out.Values(3 * t.width) == reference);
        }),
    Case<&SimdKernels::demosaicMatrixRow16>(
        "demosaicMatrixRow16",
        [](const SimdKernels &k, const Trial &t) {
            // Demosaic, then fused matrix: the two scalar stages this kernel performs in one call.
            std::vector<uint16_t> reference = ScalarDemosaic16(t);
            const engine::FusedParams<uint16_t> p = Fused16(t);
            engine::ApplyFused(p, t.width, 0, 1, reference.data(), reference.size());
            OutRow<uint16_t> out(3 * t.width, t.offset);
            k.demosaicMatrixRow16(t.Row16(0), t.Row16(1), t.Row16(2), out.row, t.width,
                                  t.GreenFirst(), t.Other(), t.Top16(), p.combined, p.channel,
                                  t.Top16());
            return InteriorMatches(out.Values(3 * t.width), reference, t.width);
        }),
    Case<&SimdKernels::negateRow8>(
        "negateRow8",
        [](const SimdKernels &k, const Trial &t) {
            Bytes reference = t.rgb8, got = t.rgb8;
            engine::NegateImage(t.Top8(), t.width, 1, reference.data(), reference.size());
            k.negateRow8(got.data(), 3 * t.width, t.Top8());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::negateRow16>(
        "negateRow16",
        [](const SimdKernels &k, const Trial &t) {
            std::vector<uint16_t> reference = t.rgb16, got = t.rgb16;
            engine::NegateImage(t.Top16(), t.width, 1, reference.data(), reference.size());
            k.negateRow16(got.data(), 3 * t.width, t.Top16());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::mirrorRow8>(
        "mirrorRow8",
        [](const SimdKernels &k, const Trial &t) {
            Bytes reference = t.rgb8, got = t.rgb8;
            engine::FlipImage(1, t.width, 1, reference.data(), reference.size());
            k.mirrorRow8(got.data(), t.width);
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::mirrorRow16>(
        "mirrorRow16",
        [](const SimdKernels &k, const Trial &t) {
            std::vector<uint16_t> reference = t.rgb16, got = t.rgb16;
            engine::FlipImage(1, t.width, 1, reference.data(), reference.size());
            k.mirrorRow16(got.data(), t.width);
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::demosaicMatrixBytesRow16>(
        "demosaicMatrixBytesRow16",
        [](const SimdKernels &k, const Trial &t) {
            // The 16-bit result shifted down by depth16 − 8 is the byte the kernel must write.
            std::vector<uint16_t> wide = ScalarDemosaic16(t);
            const engine::FusedParams<uint16_t> p = Fused16(t);
            engine::ApplyFused(p, t.width, 0, 1, wide.data(), wide.size());
            Bytes reference(3 * t.width);
            for (int i = 0; i < 3 * t.width; ++i)
                reference[i] = static_cast<uint8_t>(wide[i] >> (t.depth16 - 8));
            // Each bytes16 entry is the channel16 entry shifted to 8 bits and placed in the high
            // byte.
            const uint16_t *bytes[3] = {t.bytes16[0].data(), t.bytes16[1].data(),
                                        t.bytes16[2].data()};
            OutRow<uint8_t> out(3 * t.width, t.offset);
            k.demosaicMatrixBytesRow16(t.Row16(0), t.Row16(1), t.Row16(2), out.row, t.width,
                                       t.GreenFirst(), t.Other(), t.Top16(), p.combined, bytes,
                                       t.Top16());
            engine::StreamFence();
            return InteriorMatches(out.Values(3 * t.width), reference, t.width);
        }),
    Case<&SimdKernels::demosaicMatrixRow8>(
        "demosaicMatrixRow8",
        [](const SimdKernels &k, const Trial &t) {
            // Demosaiced at depth 8 with top 0xFF, whatever t.depth8 is.
            Bytes reference = ScalarDemosaic8(t, 8);
            engine::ApplyFused(t.fused8, t.width, 0, 1, reference.data(), reference.size());
            OutRow<uint8_t> out(3 * t.width, t.offset);
            k.demosaicMatrixRow8(t.Row8(0), t.Row8(1), t.Row8(2), out.row, t.width,
                                 t.GreenFirst(), t.Other(), 0xFF, t.Tables8());
            engine::StreamFence();
            return InteriorMatches(out.Values(3 * t.width), reference, t.width);
        }),
    Case<&SimdKernels::wbIntegerRow16>(
        "wbIntegerRow16",
        [](const SimdKernels &k, const Trial &t) {
            // Without integer factors for all three channels this trial skips the kernel; the test
            // requires more than 10 trials that have them.
            if (!t.exact16)
                return ::testing::AssertionSuccess();
            std::vector<uint16_t> reference(t.Row16(0), t.Row16(0) + t.width), got(t.width);
            engine::ApplyWbToBayer16(t.order, t.wb16[0].data(), t.wb16[1].data(),
                                     t.wb16[2].data(), t.width, 1, reference.data(), t.depth16);
            k.wbIntegerRow16(t.Row16(0), got.data(), t.width,
                             t.integers16[engine::BayerColour(t.order, 0, 0)],
                             t.integers16[engine::BayerColour(t.order, 1, 0)], t.Top16());
            return ::testing::AssertionResult(got == reference);
        }),
    Case<&SimdKernels::wbRow8>(
        "wbRow8",
        [](const SimdKernels &k, const Trial &t) {
            if (!t.exact8)
                return ::testing::AssertionSuccess();
            Bytes reference(t.Row8(0), t.Row8(0) + t.width), got(t.width);
            engine::ApplyWbToBayer8(t.order, t.wb8[0].data(), t.wb8[1].data(), t.wb8[2].data(),
                                    t.width, 1, reference.data());
            // Row 0's two colours choose both the tables and the integer forms the kernel gets.
            const int even = engine::BayerColour(t.order, 0, 0);
            const int odd = engine::BayerColour(t.order, 1, 0);
            k.wbRow8(t.Row8(0), got.data(), t.width, t.wb8[even].data(), t.wb8[odd].data(),
                     t.integers8[even], t.integers8[odd]);
            return ::testing::AssertionResult(got == reference);
        }),
};
// Holds only while SimdKernels is as large as one function pointer per case, so adding a kernel
// member without a case stops compilation.
static_assert(sizeof(SimdKernels) == std::size(kCases) * sizeof(void (*)()),
              "every kernel has a case");

class EngineKernels : public ::testing::Test {
protected:
    // Undoes the forced scalar level, so later tests run at the detected level.
    void TearDown() override { engine::LimitSimdLevel(engine::DetectedSimdLevel()); }

    // Fixed seed: every run draws the same trials.
    std::mt19937 rng_{62};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Trial MakeTrial(int index)
    {
        Trial t;
        // Short rows (no whole vector group: the portable ends) and long ones (many groups,
        // heads and tails of every length).
        t.width = index % 4 == 0 ? Uniform(4, 80) : Uniform(60, 700);
        t.order = Uniform(0, 3);
        t.depth8 = Uniform(1, 8);
        t.depth16 = Uniform(9, 16);
        t.offset = Uniform(0, 63);
        const std::size_t n = 3 * static_cast<std::size_t>(t.width);
        // Samples above the depth too: the kernels mask them.
        for (std::size_t i = 0; i < n; ++i) {
            t.raw8.push_back(static_cast<uint8_t>(rng_()));
            t.raw16.push_back(static_cast<uint16_t>(rng_()));
            t.rgb8.push_back(static_cast<uint8_t>(rng_()));
            // rgb16 is masked to the depth; raw16 keeps all 16 bits.
            t.rgb16.push_back(static_cast<uint16_t>(rng_() & t.Top16()));
        }
        // Coefficients within 16 bits (one multiply-add word each) or up to the 8-bit
        // matrix's limit (split), and past 16 bits at 16 bits.
        const int range8 = index % 2 ? 32767 : (1 << 17) - 1;
        for (int c = 0; c < 9; ++c) {
            t.combined8[c] = Uniform(-range8, range8);
            t.combined16[c] = Uniform(-(index % 3 ? 32767 : 70000), index % 3 ? 32767 : 70000);
        }
        for (int k = 0; k < 3; ++k) {
            for (int v = 0; v < 256; ++v)
                t.channel8[k].push_back(static_cast<uint8_t>(rng_()));
            // 16-bit tables have Top16 + 1 entries, 65536 at depth 16.
            for (uint32_t v = 0; v <= t.Top16(); ++v) {
                t.channel16[k].push_back(static_cast<uint16_t>(rng_() & t.Top16()));
                t.bytes16[k].push_back(
                    static_cast<uint16_t>((t.channel16[k][v] >> (t.depth16 - 8)) << 8));
            }
            t.fused8.channel[k] = t.channel8[k].data();
        }
        t.fused8.matrix = true;
        std::copy(std::begin(t.combined8), std::end(t.combined8), t.fused8.combined);
        for (int c = 0; c < 9; ++c) {
            for (int v = 0; v < 256; ++v)
                t.products8[c].push_back(v * t.combined8[c]);
            t.fused8.products[c] = t.products8[c].data();
        }
        // Marks the trial failed if the 8-bit matrix can't be prepared for these coefficients.
        EXPECT_TRUE(engine::PrepareFusedMatrix8(t.fused8, t.packed.data(), t.extended.data()));
        // White balance from random gains, some equal, as the contexts build it.
        int64_t gains[3];
        for (auto &g : gains)
            g = index % 5 == 0 ? 256 : Uniform(100, 100000);
        engine::WbFactors(gains, t.factors);
        for (int k = 0; k < 3; ++k) {
            t.wb8[k].resize(256);
            t.wb16[k].resize(t.Top16() + 1);
        }
        engine::BuildWbLut8(gains, t.wb8[0].data(), t.wb8[1].data(), t.wb8[2].data(), 8);
        engine::BuildWbLut16(gains, t.wb16[0].data(), t.wb16[1].data(), t.wb16[2].data(),
                             t.depth16);
        // A trial is exact only when all three channels have an integer form.
        t.exact8 = t.exact16 = true;
        for (int k = 0; k < 3; ++k) {
            t.exact8 = t.exact8 &&
                       engine::FindWbInteger(t.wb8[k].data(), t.factors[k], 8, &t.integers8[k]);
            t.exact16 = t.exact16 && engine::FindWbInteger(t.wb16[k].data(), t.factors[k],
                                                           t.depth16, &t.integers16[k]);
        }
        return t;
    }
};

TEST_F(EngineKernels, EachKernelAtEachLevelGivesTheScalarStagesBytes)
{
    std::vector<engine::SimdLevel> levels;
    // Every level from 1 up to the one detected on this CPU.
    for (int l = 1; l <= static_cast<int>(engine::DetectedSimdLevel()); ++l)
        levels.push_back(static_cast<engine::SimdLevel>(l));
    int checked = 0, exact8 = 0, exact16 = 0;
    // The scalar reference stages run at the forced level. The kernels are fetched per level with
    // SimdKernelsAt, so the force does not limit them.
    engine::ForceSimdLevelForTesting(engine::SimdLevel::Scalar);
    for (int trial = 0; trial < 40; ++trial) {
        const Trial t = MakeTrial(trial);
        exact8 += t.exact8;
        exact16 += t.exact16;
        for (const KernelCase &c : kCases)
            for (engine::SimdLevel level : levels) {
                const SimdKernels &k = engine::SimdKernelsAt(level);
                if (!c.has(k))
                    continue;
                EXPECT_TRUE(c.check(k, t))
                    << c.name << " at " << engine::SimdLevelName(level) << ", width " << t.width
                    << ", order " << t.order << ", depths " << t.depth8 << "/" << t.depth16
                    << ", trial " << trial;
                ++checked;
            }
    }
    // The trials reach the integer white balance, and every level the CPU has runs kernels.
    EXPECT_GT(exact8, 10);
    EXPECT_GT(exact16, 10);
    // At least ten kernel checks per level per trial, on average.
    EXPECT_GE(checked, 40 * static_cast<int>(levels.size()) * 10);
}

}  // namespace simd_kernel_test
}  // namespace kestrio
