// Every instruction-set level this machine runs against the scalar stages, byte for byte: the
// vector stages on random frames (odd sizes, every Bayer order, 1 to 16 bits), and whole frames
// through both context kinds with random settings, regions at odd origins, with and without the
// worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/bayer.h"
#include "engine/engine.h"
#include "engine/image.h"
#include "engine/output.h"
#include "engine/simd.h"
#include "engine/tone.h"
#include "engine/white_balance.h"

namespace kestrio {
namespace simd_test {

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};
const double kModelMatrix[9] = {1.381781, -0.413124, 0.031342, -0.166946, 1.249711,
                                -0.082765, 0.103121, -0.615071, 1.51195};

// Runs the levels from scalar up to the detected one; restores the kernels chosen at the
// detected level at the end.
class EngineSimd : public ::testing::Test {
protected:
    void TearDown() override { engine::LimitSimdLevel(engine::DetectedSimdLevel()); }

    static std::vector<engine::SimdLevel> WideLevels()
    {
        std::vector<engine::SimdLevel> levels;
        for (int l = 1; l <= static_cast<int>(engine::DetectedSimdLevel()); ++l)
            levels.push_back(static_cast<engine::SimdLevel>(l));
        return levels;
    }

    // f() at the scalar level, then at each wider level, compared.
    template <class F>
    static void ExpectSameAtEveryLevel(F f, const std::string &what)
    {
        ASSERT_EQ(engine::ForceSimdLevelForTesting(engine::SimdLevel::Scalar),
                  engine::SimdLevel::Scalar);
        const auto reference = f();
        for (engine::SimdLevel level : WideLevels()) {
            ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
            ASSERT_EQ(f(), reference) << what << " at " << engine::SimdLevelName(level);
        }
    }

    std::mt19937 rng_{2025};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // An 8-bit matrix made ready for the fused passes, with the tables it reads kept alive.
    struct Matrix8 {
        engine::FusedParams<uint8_t> p;
        std::vector<int32_t> products[9];
        std::vector<uint8_t> channel[3];
        std::vector<uint64_t> packed = std::vector<uint64_t>(3 * 256);
        std::vector<uint8_t> extended = std::vector<uint8_t>(3 * engine::kExtendedSpan);

        engine::FusedTables8 Tables() const
        {
            return {p.combined, p.channel, p.extended, p.extendedFirst};
        }
    };
    // The given coefficients, or nine random ones within +-range, with random channel tables;
    // whether the matrix was taken.
    bool PrepareMatrix8(const int32_t combined[9], Matrix8 &m)
    {
        m.p.matrix = true;
        for (int k = 0; k < 9; ++k) {
            m.p.combined[k] = combined[k];
            for (int i = 0; i < 256; ++i)
                m.products[k].push_back(i * combined[k]);
            m.p.products[k] = m.products[k].data();
        }
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i)
                m.channel[c].push_back(static_cast<uint8_t>(rng_()));
            m.p.channel[c] = m.channel[c].data();
        }
        return engine::PrepareFusedMatrix8(m.p, m.packed.data(), m.extended.data());
    }
    bool PrepareRandomMatrix8(int range, Matrix8 &m)
    {
        int32_t combined[9];
        for (auto &c : combined)
            c = Uniform(-range, range);
        return PrepareMatrix8(combined, m);
    }

    // The tables a 16-bit fused pass reads, kept alive for its parameters.
    struct FusedTables {
        std::vector<int64_t> products[9];
        std::vector<uint16_t> channel[3];
    };
    // Random matrix coefficients within +-range with their product tables, and random channel
    // tables, at p.bitDepth.
    void RandomMatrixAndTables(engine::FusedParams<uint16_t> &p, int range, FusedTables &tables)
    {
        const uint32_t top = engine::SampleTop(p.bitDepth);
        for (int k = 0; k < 9; ++k) {
            p.combined[k] = Uniform(-range, range);
            for (uint32_t i = 0; i <= top; ++i)
                tables.products[k].push_back(static_cast<int64_t>(i) * p.combined[k]);
            p.products[k] = tables.products[k].data();
        }
        for (int c = 0; c < 3; ++c) {
            for (uint32_t i = 0; i <= top; ++i)
                tables.channel[c].push_back(static_cast<uint16_t>(rng_() & top));
            p.channel[c] = tables.channel[c].data();
        }
    }
};

TEST_F(EngineSimd, LevelsAreOrderedAndNamed)
{
    EXPECT_STREQ(engine::SimdLevelName(engine::SimdLevel::Scalar), "scalar");
    // Both shipped builds have SSE2; a level above the detected one is capped.
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_GE(engine::DetectedSimdLevel(), engine::SimdLevel::Sse2);
#endif
    EXPECT_EQ(engine::ForceSimdLevelForTesting(engine::SimdLevel::Avx512Vbmi),
              engine::DetectedSimdLevel());
    EXPECT_EQ(engine::ActiveSimdLevel(), engine::DetectedSimdLevel());
}

// The kernels chosen by timing at each cap come from levels up to the cap (a kernel above the
// CPU's level would fault), each slot from the level it reports, and a slot is left to the
// scalar loops only where no level up to the cap has a kernel for it.
TEST_F(EngineSimd, ChosenKernelsStayWithinTheCap)
{
    using Pointers = std::array<void (*)(), sizeof(engine::SimdKernels) / sizeof(void (*)())>;
    const auto pointers = [](const engine::SimdKernels &k) {
        Pointers p;
        std::memcpy(p.data(), &k, sizeof k);
        return p;
    };
    for (int cap = 0; cap <= static_cast<int>(engine::DetectedSimdLevel()); ++cap) {
        ASSERT_EQ(engine::LimitSimdLevel(static_cast<engine::SimdLevel>(cap)),
                  static_cast<engine::SimdLevel>(cap));
        const Pointers chosen = pointers(engine::ActiveSimdKernels());
        const std::vector<engine::SimdChoice> choices = engine::ActiveSimdChoices();
        ASSERT_EQ(choices.size(), chosen.size());
        for (std::size_t s = 0; s < chosen.size(); ++s) {
            const engine::SimdLevel level = choices[s].level;
            EXPECT_LE(static_cast<int>(level), cap) << choices[s].kernel;
            EXPECT_EQ(chosen[s], pointers(engine::SimdKernelsAt(level))[s]) << choices[s].kernel;
            bool any = false;
            for (int l = 1; l <= cap; ++l)
                any = any || pointers(engine::SimdKernelsAt(static_cast<engine::SimdLevel>(l)))[s];
            EXPECT_EQ(chosen[s] != nullptr, any) << choices[s].kernel << " at cap " << cap;
        }
    }
}

TEST_F(EngineSimd, DemosaicAndShiftOnRandomFrames)
{
    for (int trial = 0; trial < 60; ++trial) {
        // Widths across the kernels' 256-column chunks, odd sizes, down to the 4-pixel minimum
        // and below it.
        const int w = trial < 4 ? 3 + trial : Uniform(4, 600), h = Uniform(1, 9);
        const int order = Uniform(0, 3), depth = Uniform(1, 16);
        const std::string what = "demosaic " + std::to_string(w) + "x" + std::to_string(h) +
                                 " order " + std::to_string(order) + " depth " +
                                 std::to_string(depth);
        // Samples above the depth too: the stages mask them.
        std::vector<uint16_t> raw16(w * h);
        std::vector<uint8_t> raw8(w * h);
        for (int i = 0; i < w * h; ++i) {
            raw16[i] = static_cast<uint16_t>(rng_());
            raw8[i] = static_cast<uint8_t>(raw16[i]);
        }
        const std::size_t values = engine::DibStride(w) * h;
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint16_t> rgb48(values, 0x5A5A);
                engine::Demosaic16(order, w, h, raw16.data(), rgb48.data(), depth);
                std::vector<uint8_t> bytes(values, 0xA5);
                engine::ShiftTo8(rgb48.data(), w, h, std::max(depth - 8, 0), bytes.data());
                return std::make_pair(rgb48, bytes);
            },
            what + " 16");
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint8_t> rgb(values, 0xA5);
                engine::Demosaic8(order, w, h, raw8.data(), rgb.data(), std::min(depth, 8));
                return rgb;
            },
            what + " 8");
    }
}

TEST_F(EngineSimd, WhiteBalanceOnRandomRawFrames)
{
    for (int trial = 0; trial < 20; ++trial) {
        const int w = Uniform(1, 300), h = Uniform(1, 5), order = Uniform(0, 3);
        std::vector<uint8_t> tables[3], raw(w * h);
        for (auto &t : tables)
            for (int i = 0; i < 256; ++i)
                t.push_back(static_cast<uint8_t>(rng_()));
        for (auto &v : raw)
            v = static_cast<uint8_t>(rng_());
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint8_t> out = raw;
                engine::ApplyWbToBayer8(order, tables[0].data(), tables[1].data(),
                                        tables[2].data(), w, h, out.data());
                return out;
            },
            "white balance " + std::to_string(w) + "x" + std::to_string(h));
    }
}

// 16-bit raw white balance computed from the gain factors, where a level does, gives the bytes
// of the tables built from the same gains: random gains (equal, extreme, non-positive), every
// depth from 9 to 16, samples above the depth, every order.
TEST_F(EngineSimd, WhiteBalanceFactorsGiveTheTables)
{
    for (int trial = 0; trial < 40; ++trial) {
        const int depth = Uniform(9, 16), w = Uniform(1, 300), h = Uniform(1, 4);
        const int order = Uniform(0, 3);
        int64_t gains[3];
        for (auto &g : gains)
            g = trial == 0 ? -5 : trial == 1 ? int64_t{1} << 40 : Uniform(1, 70000);
        if (trial == 1)
            gains[Uniform(0, 2)] = 3;
        double factors[3];
        engine::WbFactors(gains, factors);
        const std::size_t n = std::size_t{1} << depth;
        std::vector<uint16_t> tables[3];
        for (auto &t : tables)
            t.resize(n);
        engine::BuildWbLut16(gains, tables[0].data(), tables[1].data(), tables[2].data(), depth);
        std::vector<uint16_t> raw(w * h);
        for (auto &v : raw)
            v = static_cast<uint16_t>(rng_());
        std::vector<uint16_t> want = raw;
        engine::ApplyWbToBayer16(order, tables[0].data(), tables[1].data(), tables[2].data(), w,
                                 h, want.data(), depth);
        engine::WbInteger integers[3];
        bool exact = true;
        for (int c = 0; c < 3; ++c)
            exact = exact && engine::FindWbInteger(tables[c].data(), factors[c], depth,
                                                   &integers[c]);
        for (engine::SimdLevel level : WideLevels()) {
            ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
            if (exact) {
                std::vector<uint16_t> got = raw;
                ASSERT_TRUE(engine::ApplyWbFactorsToBayer16(order, factors, integers, w, h,
                                                            got.data(), depth));
                ASSERT_EQ(got, want) << "integers, trial " << trial << " depth " << depth << " "
                                     << w << "x" << h << " at "
                                     << engine::SimdLevelName(level);
            }
            std::vector<uint16_t> got = raw;
            if (engine::ApplyWbFactorsToBayer16(order, factors, nullptr, w, h, got.data(),
                                                depth)) {
                ASSERT_EQ(got, want) << "trial " << trial << " depth " << depth << " " << w
                                     << "x" << h << " at " << engine::SimdLevelName(level);
            }
            // From the frame's rows into rows apart, the frame left as it was.
            std::vector<uint16_t> apart(raw.size(), 0x5A5A);
            const std::vector<uint16_t> from = raw;
            if (engine::ApplyWbFactorsToBayer16(order, factors, nullptr, w, h, apart.data(),
                                                depth, from.data())) {
                ASSERT_EQ(apart, want) << "apart, trial " << trial << " at "
                                       << engine::SimdLevelName(level);
                ASSERT_EQ(from, raw);
            }
        }
    }
}

// The integer forms of 16-bit white balance tables: found exactly where one gives every entry
// (which channels have one was found apart, by brute force over every sample with 128-bit
// products), and where all three have one, every level gives the tables' bytes for every sample
// in both columns of both rows of each order, with bits above the depth set.
TEST_F(EngineSimd, WhiteBalanceIntegerForms)
{
    struct Case {
        int depth;
        int64_t gains[3];
        bool form[3];
    };
    const Case kCases[] = {
        {12, {56576, 67328, 58016}, {true, true, true}},  // the third only just below its factor
        {16, {43520, 67328, 41958}, {true, true, true}},  // the first only just below
        {16, {11543, 26624, 13100}, {true, true, true}},  // the second only just below
        {12, {60928, 67328, 58016}, {false, true, true}},
        {12, {8500, 27392, 10300}, {true, true, false}},
        {16, {30464, 67328, 41958}, {true, true, false}},
        {16, {2, 1, 1}, {true, true, true}},  // products past 16 bits from half the range on
        {15, {65535, 65536, 131071}, {true, true, true}},
        {16, {65535, 65536, 131071}, {true, true, true}},
        {9, {int64_t{1} << 40, 3, 3}, {true, true, true}},  // every sample but 0 saturates
        {12, {-5, 7, 9}, {true, true, true}},               // no balance: factors of 1
        {10, {300, 256, 256}, {true, true, true}},
        {11, {256, 257, 65536}, {true, true, true}},
        {13, {83968, 65536, 97280}, {true, true, true}},
        {14, {1, 3, 1}, {true, true, true}},
    };
    for (const Case &c : kCases) {
        const std::string what = "depth " + std::to_string(c.depth) + " gains " +
                                 std::to_string(c.gains[0]) + " " + std::to_string(c.gains[1]) +
                                 " " + std::to_string(c.gains[2]);
        const uint32_t top = engine::SampleTop(c.depth);
        std::vector<uint16_t> tables[3];
        for (auto &t : tables)
            t.resize(top + 1);
        engine::BuildWbLut16(c.gains, tables[0].data(), tables[1].data(), tables[2].data(),
                             c.depth);
        double factors[3];
        engine::WbFactors(c.gains, factors);
        engine::WbInteger integers[3];
        bool all = true;
        for (int k = 0; k < 3; ++k) {
            const bool found =
                engine::FindWbInteger(tables[k].data(), factors[k], c.depth, &integers[k]);
            EXPECT_EQ(found, c.form[k]) << what << " channel " << k;
            all = all && found;
        }
        if (!all)
            continue;
        // Every sample rising in the even columns and falling in the odd ones; an odd width
        // leaves a tail past the last vector.
        const int w = 2 * static_cast<int>(top + 1) + 3, h = 2;
        std::vector<uint16_t> raw(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t s = x % 2 ? top - static_cast<uint32_t>(x / 2) % (top + 1)
                                         : static_cast<uint32_t>(x / 2) % (top + 1);
                raw[static_cast<std::size_t>(y) * w + x] =
                    static_cast<uint16_t>(s | (rng_() & ~top));
            }
        for (int order = 0; order < 4; ++order) {
            std::vector<uint16_t> want = raw;
            engine::ApplyWbToBayer16(order, tables[0].data(), tables[1].data(), tables[2].data(),
                                     w, h, want.data(), c.depth);
            for (engine::SimdLevel level : WideLevels()) {
                ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
                std::vector<uint16_t> got(raw.size(), 0x5A5A);
                ASSERT_TRUE(engine::ApplyWbFactorsToBayer16(order, factors, integers, w, h,
                                                            got.data(), c.depth, raw.data()));
                ASSERT_EQ(got, want) << what << " order " << order << " at "
                                     << engine::SimdLevelName(level);
            }
        }
    }
}

TEST_F(EngineSimd, FusedMatrixOnRandomPixels)
{
    for (int trial = 0; trial < 40; ++trial) {
        // Coefficients up to the packing's limit of 2^17 on either side.
        const int range = trial < 10 ? (1 << 17) - 1 : Uniform(1, 40000);
        Matrix8 m;
        ASSERT_TRUE(PrepareRandomMatrix8(range, m));
        const engine::FusedParams<uint8_t> &p = m.p;
        const int w = Uniform(1, 700), h = Uniform(1, 3);
        std::vector<uint8_t> image(engine::DibStride(w) * h);
        for (auto &v : image)
            v = static_cast<uint8_t>(rng_());
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint8_t> out = image;
                engine::ApplyFused(p, w, 0, h, out.data(), engine::DibStride(w));
                return out;
            },
            "fused " + std::to_string(trial));
    }
}

TEST_F(EngineSimd, FusedMatrixOnRandomPixels16)
{
    for (int trial = 0; trial < 12; ++trial) {
        const int depth = trial == 0 ? 16 : Uniform(9, 14);
        const uint32_t top = engine::SampleTop(depth);
        engine::FusedParams<uint16_t> p;
        p.bitDepth = depth;
        // Sums beyond 32 bits: strong saturation makes coefficients of several times 2^14.
        const int range = trial < 4 ? 1 << 20 : Uniform(1, 60000);
        FusedTables tables;
        RandomMatrixAndTables(p, range, tables);
        p.matrix = true;
        const int w = Uniform(1, 700), h = Uniform(1, 3);
        std::vector<uint16_t> image(engine::DibStride(w) * h);
        for (auto &v : image)
            v = static_cast<uint16_t>(rng_() & top);
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint16_t> out = image;
                engine::ApplyFused(p, w, 0, h, out.data(), engine::DibStride(w));
                return out;
            },
            "fused 16 " + std::to_string(trial));
    }
}

// A row demosaiced with the matrix in one pass gives the bytes of the demosaic followed by the
// matrix: random rows (widths across the 256-column chunks, every order and row parity, depths
// 9 to 16, samples above the depth), coefficients whose sums fit 32 bits and ones that do not.
TEST_F(EngineSimd, DemosaicWithMatrixGivesTheStagesBytes)
{
    for (int trial = 0; trial < 30; ++trial) {
        const int depth = trial == 0 ? 16 : Uniform(9, 16);
        const uint32_t top = engine::SampleTop(depth);
        const int w = trial < 3 ? 4 + trial : Uniform(4, 700), h = Uniform(4, 6);
        const int y = Uniform(0, h - 1), order = Uniform(0, 3);
        engine::FusedParams<uint16_t> p;
        p.bitDepth = depth;
        p.matrix = true;
        const int range = trial % 4 == 0 ? 1 << 20 : Uniform(1, 60000);
        FusedTables tables;
        RandomMatrixAndTables(p, range, tables);
        std::vector<uint16_t> raw(w * h);
        for (auto &v : raw)
            v = static_cast<uint16_t>(rng_());
        const uint16_t *rows[3];
        for (int k = 0; k < 3; ++k) {
            const int r = y - 1 + k;
            rows[k] = r >= 0 && r < h ? raw.data() + r * w : nullptr;
        }
        const std::size_t stride = engine::DibStride(w);
        ASSERT_EQ(engine::ForceSimdLevelForTesting(engine::SimdLevel::Scalar),
                  engine::SimdLevel::Scalar);
        std::vector<uint16_t> want(stride * h, 0x5A5A);
        engine::DemosaicRowFrom16(order, w, h, y, rows, want.data(), depth);
        const std::vector<uint16_t> plain = want;  // the demosaic alone
        engine::ApplyFused(p, w, h - 1 - y, h - y, want.data(), stride);
        const engine::RowMatrix16 matrix{p.combined, p.channel, top};
        for (engine::SimdLevel level : WideLevels()) {
            ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
            std::vector<uint16_t> got(stride * h, 0x5A5A);
            uint16_t *image = got.data() + (h - 1 - y) * stride;
            const bool interior = y >= 2 && y < h - 2;
            ASSERT_EQ(engine::DemosaicRowFrom16(order, w, h, y, rows, got.data(), depth, matrix),
                      interior)
                << "trial " << trial << " at " << engine::SimdLevelName(level);
            if (interior) {
                engine::ApplyFused(p, 2, 0, 1, image, stride);
                engine::ApplyFused(p, 2, 0, 1, image + 3 * (w - 2), stride);
            } else {
                engine::ApplyFused(p, w, 0, 1, image, stride);
            }
            ASSERT_EQ(got, want) << "trial " << trial << " " << w << "x" << h << " row " << y
                                 << " order " << order << " depth " << depth << " at "
                                 << engine::SimdLevelName(level);
            if (!interior || !engine::DemosaicToBytesAvailable())
                continue;
            // Straight to bytes through the tables shifted to bytes (each in a word's high
            // half): the row's interior in the output, its four border pixels in the edges
            // without the matrix, nothing in the working image.
            std::vector<uint16_t> byteTables[3];
            const uint16_t *bytes[3];
            for (int k = 0; k < 3; ++k) {
                for (uint32_t v = 0; v <= top; ++v)
                    byteTables[k].push_back(
                        static_cast<uint16_t>((p.channel[k][v] >> (depth - 8)) << 8));
                bytes[k] = byteTables[k].data();
            }
            std::vector<uint16_t> untouched(stride * h, 0x5A5A);
            std::vector<uint8_t> out(stride * h, 0xA5);
            uint16_t edges[12];
            ASSERT_TRUE(engine::DemosaicRowFrom16(order, w, h, y, rows, untouched.data(), depth,
                                                  matrix, bytes, out.data(), edges));
            const std::size_t row = (h - 1 - y) * stride;
            for (int k = 0; k < 3 * w; ++k) {
                const bool border = k < 6 || k >= 3 * (w - 2);
                ASSERT_EQ(border ? edges[k < 6 ? k : k - 3 * (w - 4)] : out[row + k],
                          border ? plain[row + k]
                                 : static_cast<uint8_t>(want[row + k] >> (depth - 8)))
                    << "bytes, trial " << trial << " value " << k << " at "
                    << engine::SimdLevelName(level);
            }
            // Nothing else of either image is written.
            for (std::size_t k = 0; k < out.size(); ++k) {
                if (k < row + 6 || k >= row + 3 * (w - 2)) {
                    ASSERT_EQ(out[k], 0xA5) << "trial " << trial << " byte " << k;
                }
            }
            ASSERT_EQ(untouched, std::vector<uint16_t>(stride * h, 0x5A5A)) << "trial " << trial;
        }
    }
}

// The same at 8 bits: the demosaic with the matrix and its tables in one pass gives the bytes of
// the demosaic followed by the fused pass, for coefficients up to the fast path's limit.
TEST_F(EngineSimd, DemosaicWithMatrixGivesTheStagesBytes8)
{
    for (int trial = 0; trial < 30; ++trial) {
        const int w = trial < 3 ? 4 + trial : Uniform(4, 900), h = Uniform(4, 6);
        const int y = Uniform(0, h - 1), order = Uniform(0, 3);
        const int range = trial % 4 == 0 ? (1 << 17) - 1 : Uniform(1, 40000);
        Matrix8 m;
        ASSERT_TRUE(PrepareRandomMatrix8(range, m));
        const engine::FusedParams<uint8_t> &p = m.p;
        const engine::FusedTables8 tables = m.Tables();
        std::vector<uint8_t> raw(w * h);
        for (auto &v : raw)
            v = static_cast<uint8_t>(rng_());
        const uint8_t *rows[3];
        for (int k = 0; k < 3; ++k) {
            const int r = y - 1 + k;
            rows[k] = r >= 0 && r < h ? raw.data() + r * w : nullptr;
        }
        const std::size_t stride = engine::DibStride(w);
        ASSERT_EQ(engine::ForceSimdLevelForTesting(engine::SimdLevel::Scalar),
                  engine::SimdLevel::Scalar);
        std::vector<uint8_t> want(stride * h, 0xA5);
        engine::DemosaicRowFrom8(order, w, h, y, rows, want.data(), 8);
        engine::ApplyFused(p, w, h - 1 - y, h - y, want.data(), stride);
        for (engine::SimdLevel level : WideLevels()) {
            ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
            std::vector<uint8_t> got(stride * h, 0xA5);
            uint8_t *image = got.data() + (h - 1 - y) * stride;
            const bool interior = y >= 2 && y < h - 2;
            const bool done = engine::DemosaicRowFrom8(order, w, h, y, rows, got.data(), tables);
            engine::StreamFence();
            ASSERT_EQ(done, interior) << "trial " << trial;
            if (done) {
                engine::ApplyFused(p, 2, 0, 1, image, stride);
                engine::ApplyFused(p, 2, 0, 1, image + 3 * (w - 2), stride);
            } else {
                engine::ApplyFused(p, w, 0, 1, image, stride);
            }
            ASSERT_EQ(got, want) << "trial " << trial << " " << w << "x" << h << " row " << y
                                 << " order " << order << " at " << engine::SimdLevelName(level);
        }
    }
}

// The 8-bit matrix on both sides of the limit that decides how a level computes it (all nine
// coefficients within 16 bits, or each split into a high and a low part): coefficients at the
// limit and one past it, at the ends of what the prepared matrix takes, with low parts at 0 and
// 127 of either sign, on pixels at the ends of their range (the largest sums of either sign,
// clamped both ways) and random ones, rows whose last pixels fill part of a vector, through the
// fused pass and the demosaic with the matrix in one pass.
TEST_F(EngineSimd, MatrixAtTheSixteenBitLimit8)
{
    struct Case {
        const char *what;
        int32_t combined[9];
    };
    const Case kCases[] = {
        {"largest", {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}},
        {"most negative", {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768}},
        {"both ends", {32767, -32768, 32767, -32768, 32767, -32768, 32767, 32767, -32768}},
        {"typical", {22639, -6768, 513, -2735, 20475, -1356, 1689, -10077, 24771}},
        {"one past the top", {16384, 0, 0, 0, 32768, 0, 0, 0, 16384}},
        {"one past the bottom", {16384, 0, 0, 0, 16384, 0, 0, 0, -32769}},
        {"strong saturation", {40000, -12000, -11616, -9000, 37000, -11616, -8000, -14000, 38384}},
        {"largest taken", {131071, 131071, 131071, 131071, 131071, 131071, 131071, 131071, 131071}},
        {"most negative taken",
         {-131071, -131071, -131071, -131071, -131071, -131071, -131071, -131071, -131071}},
        {"taken, both ends",
         {131071, -131071, 131071, -131071, 131071, -131071, -131071, 131071, -131071}},
        {"one past 16 bits, both signs",
         {32768, -32769, 32768, -32769, 32768, -32769, -32769, 32768, -32769}},
        {"low parts at their ends", {131071, -1, -128, 127, -129, 128, -32769, 255, -256}},
        {"3.17 on the diagonal",
         {51937, -27066, -8487, -12780, 51937, -22773, -4096, -31457, 51937}},
        {"one split among small ones", {16384, 0, 0, 0, 16384, 0, -100, 1, 40000}},
    };
    const int kWidths[] = {4, 5, 63, 64, 65, 67, 130, 259, 333};
    for (const Case &c : kCases) {
        Matrix8 m;
        ASSERT_TRUE(PrepareMatrix8(c.combined, m)) << c.what;
        const engine::FusedParams<uint8_t> &p = m.p;
        const engine::FusedTables8 tables = m.Tables();
        for (int w : kWidths) {
            const int h = 5, y = 2;
            const std::size_t stride = engine::DibStride(w);
            // Half the values at the ends of the range, a quarter of the frames all 255.
            const bool full = Uniform(0, 3) == 0;
            const uint8_t ends[4] = {0, 1, 254, 255};
            std::vector<uint8_t> image(stride * h), raw(w * h);
            for (auto &v : image)
                v = full ? 255 : Uniform(0, 1) ? ends[Uniform(0, 3)] : static_cast<uint8_t>(rng_());
            for (auto &v : raw)
                v = full ? 255 : Uniform(0, 1) ? ends[Uniform(0, 3)] : static_cast<uint8_t>(rng_());
            const std::string what = std::string(c.what) + " width " + std::to_string(w);
            ExpectSameAtEveryLevel(
                [&] {
                    std::vector<uint8_t> out = image;
                    engine::ApplyFused(p, w, 0, h, out.data(), stride);
                    return out;
                },
                "fused, " + what);
            const uint8_t *rows[3] = {raw.data() + (y - 1) * w, raw.data() + y * w,
                                      raw.data() + (y + 1) * w};
            ASSERT_EQ(engine::ForceSimdLevelForTesting(engine::SimdLevel::Scalar),
                      engine::SimdLevel::Scalar);
            std::vector<uint8_t> want(stride * h, 0xA5);
            engine::DemosaicRowFrom8(0, w, h, y, rows, want.data(), 8);
            engine::ApplyFused(p, w, h - 1 - y, h - y, want.data(), stride);
            for (engine::SimdLevel level : WideLevels()) {
                ASSERT_EQ(engine::ForceSimdLevelForTesting(level), level);
                std::vector<uint8_t> got(stride * h, 0xA5);
                uint8_t *row = got.data() + (h - 1 - y) * stride;
                if (engine::DemosaicRowFrom8(0, w, h, y, rows, got.data(), tables)) {
                    engine::StreamFence();
                    engine::ApplyFused(p, 2, 0, 1, row, stride);
                    engine::ApplyFused(p, 2, 0, 1, row + 3 * (w - 2), stride);
                } else {
                    engine::ApplyFused(p, w, 0, 1, row, stride);
                }
                ASSERT_EQ(got, want) << "demosaic, " << what << " at "
                                     << engine::SimdLevelName(level);
            }
        }
    }
}

// Mirror and negative on random images: widths across the 256-pixel chunks taken from each end
// (odd ones keep their middle pixel), both sample sizes, padding left alone.
TEST_F(EngineSimd, FlipAndNegativeOnRandomImages)
{
    for (int trial = 0; trial < 24; ++trial) {
        const int w = trial < 4 ? 1 + trial : Uniform(5, 1100), h = Uniform(1, 4);
        const int bits = Uniform(1, 3), depth = Uniform(9, 16);
        const std::size_t values = engine::DibStride(w) * h;
        std::vector<uint16_t> image16(values);
        std::vector<uint8_t> image8(values);
        for (std::size_t i = 0; i < values; ++i) {
            image16[i] = static_cast<uint16_t>(rng_());
            image8[i] = static_cast<uint8_t>(image16[i]);
        }
        const std::string what = "flip " + std::to_string(bits) + " of " + std::to_string(w) +
                                 "x" + std::to_string(h);
        ExpectSameAtEveryLevel(
            [&] {
                std::vector<uint16_t> out16 = image16;
                engine::FlipImage<uint16_t>(bits, w, h, out16.data(), engine::DibStride(w));
                engine::NegateImage<uint16_t>(engine::SampleTop(depth), w, h, out16.data(),
                                              engine::DibStride(w));
                std::vector<uint8_t> out8 = image8;
                engine::FlipImage<uint8_t>(bits, w, h, out8.data(), engine::DibStride(w));
                engine::NegateImage<uint8_t>(255, w, h, out8.data(), engine::DibStride(w));
                return std::make_pair(out16, out8);
            },
            what);
    }
}

// Whole frames through the exports with random settings.
struct FrameConfig {
    int W, H;         // frame size
    RECT roi;         // used when withRoi
    bool withRoi;
    int order, depth;  // depth 8: the 8-bit context
    int processors;
    int temp, tint, hsb[3], contrast, gamma, flip;
    bool matrix, levels, outputLut, negative, rgb48, rawLut;
    bool wbGains;  // gain and preGain put after the temperature
    int gain[3], preGain[3];
};

// A random frame size, and with withRoi a region in it down to one pixel on a side (with no
// interior, every pixel takes the border rule).
template <class Uniform>
void RandomGeometry(FrameConfig &c, bool withRoi, Uniform uniform)
{
    c.W = uniform(8, 330);
    c.H = uniform(8, 24);
    c.withRoi = withRoi;
    if (withRoi) {
        c.roi.left = uniform(0, c.W / 2);
        c.roi.top = uniform(0, c.H / 2);
        c.roi.right = uniform(c.roi.left + 1, c.W);
        c.roi.bottom = uniform(c.roi.top + 1, c.H);
    }
}

// One context per configuration (building its tables is the costly part), each level
// processing its own copy of the same raw frame.
class FrameRunner {
public:
    FrameRunner(const FrameConfig &c, const std::vector<uint16_t> &samples) : c_(c)
    {
        engine::SetOnlineProcessorsForTesting(c.processors);
        const int w = c.withRoi ? c.roi.right - c.roi.left : c.W;
        const int h = c.withRoi ? c.roi.bottom - c.roi.top : c.H;
        raw_.assign(samples.begin(), samples.begin() + w * h);
        // A raw table with values above the depth too: they are masked.
        for (uint32_t i = 0; i < (1u << c.depth); ++i)
            rawLut_.push_back(static_cast<uint16_t>(i * 2654435761u >> 13));
        rawLut8_.assign(rawLut_.begin(), rawLut_.begin() + 256);
        const uint8_t low[4] = {9, 0, 4, 2}, high[4] = {240, 251, 255, 230};
        if (c.depth == 8) {
            ctx8_ = ImgEngine_Create(0, 0, c.W, c.H, c.W, c.H, nullptr, kGainRange, kExpoRange, 0,
                                     nullptr, 1, 1, 1, 0, 0, 1, 0, 0);
            ImgEngine_put_BayerPattern(ctx8_, c.order);
            ImgEngine_put_TempTint(ctx8_, c.temp, c.tint);
            if (c.matrix)
                ImgEngine_put_ColorMatrix(ctx8_, kModelMatrix);
            ImgEngine_put_HueSaturationBrightness(ctx8_, c.hsb);
            ImgEngine_put_ContrastGamma(ctx8_, c.contrast, c.gamma);
            if (c.levels)
                ImgEngine_put_LevelRange(ctx8_, low, high);
            if (c.outputLut)
                ImgEngine_put_OutputLut(ctx8_, engine::kOutputCurve8);
            ImgEngine_put_Flip(ctx8_, c.flip);
            ImgEngine_put_Negative(ctx8_, c.negative);
            if (c.rawLut)
                ImgEngine_put_RawLut(ctx8_, rawLut8_.data());
            return;
        }
        ctx16_ = ImgEngine16_Create(0, 0, c.W, c.H, c.W, c.H, nullptr, kGainRange, kExpoRange, 0,
                                    nullptr, static_cast<uint8_t>(c.depth), 1, 1, 1, 0, 1, 0,
                                    c.rgb48);
        ImgEngine16_put_BayerPattern(ctx16_, c.order);
        ImgEngine16_put_TempTint(ctx16_, c.temp, c.tint);
        if (c.wbGains) {
            ImgEngine16_put_WhiteBalanceGain(ctx16_, c.gain);
            ImgEngine16_put_WhiteBalancePreGain(ctx16_, c.preGain);
        }
        if (c.matrix)
            ImgEngine16_put_ColorMatrix(ctx16_, kModelMatrix);
        ImgEngine16_put_HueSaturationBrightness(ctx16_, c.hsb);
        ImgEngine16_put_ContrastGamma(ctx16_, c.contrast, c.gamma);
        if (c.levels)
            ImgEngine16_put_LevelRange(ctx16_, low, high);
        if (c.outputLut && (c.depth == 12 || c.depth == 14))
            ImgEngine16_put_OutputLut(ctx16_, c.depth == 12 ? engine::OutputCurve12()
                                                            : engine::OutputCurve14());
        ImgEngine16_put_Flip(ctx16_, c.flip);
        ImgEngine16_put_Negative(ctx16_, c.negative);
        if (c.rawLut)
            ImgEngine16_put_RawLut(ctx16_, rawLut_.data());
    }
    ~FrameRunner()
    {
        if (ctx8_)
            ImgEngine_Destroy(ctx8_);
        if (ctx16_)
            ImgEngine16_Destroy(ctx16_);
    }
    FrameRunner(const FrameRunner &) = delete;
    FrameRunner &operator=(const FrameRunner &) = delete;

    std::vector<uint8_t> run() const
    {
        const RECT *roi = c_.withRoi ? &c_.roi : nullptr;
        std::vector<uint8_t> out(engine::Dib48Stride(c_.W) * c_.H, 0x3C);
        if (ctx8_) {
            std::vector<uint8_t> raw(raw_.begin(), raw_.end());
            ImgEngine_ProcessRaw(ctx8_, raw.data(), out.data(), roi);
        } else {
            std::vector<uint16_t> raw = raw_;
            ImgEngine16_ProcessRaw(ctx16_, raw.data(), out.data(), roi);
        }
        return out;
    }

private:
    FrameConfig c_;
    std::vector<uint16_t> raw_, rawLut_;
    std::vector<uint8_t> rawLut8_;
    ImgEngineCtx *ctx8_ = nullptr;
    ImgEngineCtx16 *ctx16_ = nullptr;
};

TEST_F(EngineSimd, FramesWithRandomSettings)
{
    const int kDepths[] = {8, 8, 8, 9, 10, 12, 12, 14, 16};
    for (int trial = 0; trial < 24; ++trial) {
        FrameConfig c{};
        RandomGeometry(c, trial % 3 == 2, [this](int lo, int hi) { return Uniform(lo, hi); });
        c.order = Uniform(0, 3);
        c.depth = kDepths[Uniform(0, 8)];
        c.processors = Uniform(1, 2);
        c.temp = Uniform(2000, 15000);
        c.tint = Uniform(200, 2500);
        c.hsb[0] = Uniform(-180, 180);
        c.hsb[1] = Uniform(0, 255);
        c.hsb[2] = Uniform(-64, 64);
        c.contrast = Uniform(-100, 100);
        c.gamma = Uniform(20, 180);
        c.flip = Uniform(0, 3);
        c.matrix = Uniform(0, 1);
        c.levels = Uniform(0, 1);
        c.outputLut = Uniform(0, 1);
        c.negative = Uniform(0, 1);
        c.rgb48 = c.depth > 8 && Uniform(0, 1);
        c.rawLut = Uniform(0, 3) == 0;
        if (trial % 5 == 0) {  // the neutral settings: the fused pass left out
            c.temp = 6503;
            c.tint = 1000;
            c.hsb[0] = c.hsb[2] = 0;
            c.hsb[1] = 128;
            c.contrast = 0;
            c.gamma = 100;
        }
        std::vector<uint16_t> samples(c.W * c.H);
        for (auto &s : samples)
            s = static_cast<uint16_t>(rng_() & engine::SampleTop(c.depth));
        const FrameRunner runner(c, samples);
        const std::string what = "frame " + std::to_string(trial) + ": " + std::to_string(c.W) +
                                 "x" + std::to_string(c.H) + " depth " + std::to_string(c.depth) +
                                 " order " + std::to_string(c.order) +
                                 (c.withRoi ? " roi at " + std::to_string(c.roi.left) + "," +
                                                  std::to_string(c.roi.top) + " to " +
                                                  std::to_string(c.roi.right) + "," +
                                                  std::to_string(c.roi.bottom)
                                            : std::string()) +
                                 " processors " + std::to_string(c.processors);
        ExpectSameAtEveryLevel([&] { return runner.run(); }, what);
    }
}

// 16-bit frames with tone or an output table but no colour matrix (none installed, hue and
// saturation neutral): the tables alone, in the pass that demosaics where a level has one.
TEST_F(EngineSimd, FramesWithTablesAndNoMatrix)
{
    const int kDepths[] = {10, 12, 14, 16};
    for (int trial = 0; trial < 12; ++trial) {
        FrameConfig c{};
        RandomGeometry(c, trial % 3 == 2, [this](int lo, int hi) { return Uniform(lo, hi); });
        c.order = Uniform(0, 3);
        c.depth = kDepths[trial % 4];
        c.processors = 1 + trial % 2;
        c.temp = Uniform(2000, 15000);
        c.tint = Uniform(200, 2500);
        c.hsb[1] = 128;
        c.hsb[2] = Uniform(-64, 64);
        c.contrast = Uniform(-100, 100);
        c.gamma = Uniform(20, 180);
        c.flip = Uniform(0, 3);
        c.outputLut = trial % 4 == 1 || trial % 4 == 2;
        c.levels = trial % 5 == 0;
        c.negative = Uniform(0, 1);
        std::vector<uint16_t> samples(c.W * c.H);
        for (auto &v : samples)
            v = static_cast<uint16_t>(rng_() & engine::SampleTop(c.depth));
        const FrameRunner runner(c, samples);
        ExpectSameAtEveryLevel([&] { return runner.run(); },
                               "frame " + std::to_string(trial) + " depth " +
                                   std::to_string(c.depth) + " " + std::to_string(c.W) + "x" +
                                   std::to_string(c.H));
    }
}

// 16-bit frames whose white balance has integer forms in all three channels and frames where a
// channel has none (the frame then balances by the factors or the tables).
TEST_F(EngineSimd, FramesWithWhiteBalanceByIntegersOrNot)
{
    struct Case {
        int depth, gain[3], preGain[3];
        bool forms;  // whether all three channels have one (found apart by brute force)
    };
    const Case kCases[] = {
        {12, {-26, 128, 96}, {100, 107, 103}, true},
        {12, {-43, 128, -28}, {100, 107, 103}, false},
        {16, {42, 128, 34}, {256, 263, 259}, true},
        {16, {-9, 128, 34}, {256, 263, 259}, false},
    };
    for (int trial = 0; trial < 16; ++trial) {
        const Case &k = kCases[trial % 4];
        FrameConfig c{};
        RandomGeometry(c, trial % 3 == 2, [this](int lo, int hi) { return Uniform(lo, hi); });
        c.order = trial / 4;
        c.depth = k.depth;
        c.processors = 1 + trial % 2;
        c.temp = 6503;
        c.tint = 1000;
        c.hsb[1] = 128;
        c.gamma = 100;
        c.matrix = trial % 2 == 0;
        c.outputLut = trial % 3 == 0;
        c.wbGains = true;
        std::copy(k.gain, k.gain + 3, c.gain);
        std::copy(k.preGain, k.preGain + 3, c.preGain);
        const std::string what = "frame " + std::to_string(trial) + " depth " +
                                 std::to_string(c.depth) + " " + std::to_string(c.W) + "x" +
                                 std::to_string(c.H);
        // The case is on the side of the condition it claims to be.
        int64_t gains[3];
        for (int ch = 0; ch < 3; ++ch)
            gains[ch] = static_cast<int64_t>(k.gain[ch] + 128) * k.preGain[ch];
        std::vector<uint16_t> tables[3];
        for (auto &t : tables)
            t.resize(std::size_t{1} << c.depth);
        engine::BuildWbLut16(gains, tables[0].data(), tables[1].data(), tables[2].data(),
                             c.depth);
        double factors[3];
        engine::WbFactors(gains, factors);
        bool forms = true;
        for (int ch = 0; ch < 3; ++ch) {
            engine::WbInteger integer;
            forms = forms && engine::FindWbInteger(tables[ch].data(), factors[ch], c.depth,
                                                   &integer);
        }
        ASSERT_EQ(forms, k.forms) << what;
        std::vector<uint16_t> samples(c.W * c.H);
        for (auto &v : samples)
            v = static_cast<uint16_t>(rng_() & engine::SampleTop(c.depth));
        const FrameRunner runner(c, samples);
        ExpectSameAtEveryLevel([&] { return runner.run(); }, what);
    }
}

}  // namespace simd_test
}  // namespace kestrio
