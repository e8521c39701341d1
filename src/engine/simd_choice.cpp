// Which level each kernel runs at. The widest level is not always the fastest: a CPU may run
// 512-bit vectors at half the rate of 256-bit ones, or lack the byte permutes that make the
// widest 8-bit kernels fast, so each kernel is timed at every level up to the cap the first time
// the kernels are asked for there, and the fastest taken. The bytes are the same at every level
// (the vector tests hold each level's kernels to the scalar stages), so the choice changes only
// the speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "engine/simd.h"
#include "engine/tone.h"

namespace kestrio {
namespace engine {
namespace {

// The stages' state: the cap, and whether every kernel is forced to the cap's own.
constexpr int kExact = 8;
std::atomic<int> g_state{-1};  // -1: the detected level, chosen per kernel

// Inputs of the size of a few rows for every kernel, each output apart from its inputs and
// aligned as the frames' rows are.
struct Workload {
    static constexpr int kWidth = 2048;
    static constexpr int kPadded = kWidth + 64;

    alignas(64) uint8_t raw8[3][kPadded];
    alignas(64) uint16_t raw16[3][kPadded];
    alignas(64) uint8_t rgb8[3 * kPadded];
    alignas(64) uint16_t rgb16[3 * kPadded];
    alignas(64) uint8_t out8[3 * kPadded];
    alignas(64) uint16_t out16[kPadded];
    uint8_t channel8[3][256];
    uint16_t channel16[3][4096];
    uint16_t bytes16[3][4096];  // channel16 as bytes in the high halves
    FusedParams<uint8_t> fused;
    uint64_t packed[3 * 256];
    uint8_t extended[3 * kExtendedSpan];
    FusedTables8 tables8{};
    const uint16_t *channels16[3];
    const uint16_t *bytes[3];
    WbInteger wbEven, wbOdd;
    int32_t combined[9] = {20000, -3000, -600, -2000, 19000, -700, 1000, -9000, 24000};

    Workload()
    {
        uint32_t seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < kPadded; ++x) {
                raw8[r][x] = static_cast<uint8_t>(next());
                raw16[r][x] = static_cast<uint16_t>(next() & 0xFFF);
            }
        for (auto &v : rgb8)
            v = static_cast<uint8_t>(next());
        for (auto &v : rgb16)
            v = static_cast<uint16_t>(next() & 0xFFF);
        for (int k = 0; k < 3; ++k) {
            for (int v = 0; v < 256; ++v)
                channel8[k][v] = static_cast<uint8_t>(255 - v);
            for (int v = 0; v < 4096; ++v) {
                channel16[k][v] = static_cast<uint16_t>(4095 - v);
                bytes16[k][v] = static_cast<uint16_t>((channel16[k][v] >> 4) << 8);
            }
            channels16[k] = channel16[k];
            bytes[k] = bytes16[k];
            fused.channel[k] = channel8[k];
        }
        fused.matrix = true;
        std::copy(std::begin(combined), std::end(combined), fused.combined);
        PrepareFusedMatrix8(fused, packed, extended);
        tables8 = {fused.combined, fused.channel, fused.extended, fused.extendedFirst};
        wbEven = {1, 0x3000, 0x1234, 3000};
        wbOdd = {1, 0x8000, 0, 2700};
    }

    const uint8_t *Row8(int r) const { return raw8[r] + 32; }
    const uint16_t *Row16(int r) const { return raw16[r] + 32; }
};

// One kernel of SimdKernels: whether a table has it, whether two tables have the same one (a
// level may reuse the one below it), how to take it from one table into another, and how to run
// it on the workload.
struct Slot {
    const char *name;
    bool (*has)(const SimdKernels &);
    bool (*same)(const SimdKernels &, const SimdKernels &);
    void (*take)(SimdKernels &to, const SimdKernels &from);
    void (*run)(const SimdKernels &, Workload &);
};

template <auto Member>
constexpr Slot MakeSlot(const char *name, void (*run)(const SimdKernels &, Workload &))
{
    return {name, [](const SimdKernels &k) { return k.*Member != nullptr; },
            [](const SimdKernels &a, const SimdKernels &b) { return a.*Member == b.*Member; },
            [](SimdKernels &to, const SimdKernels &from) { to.*Member = from.*Member; }, run};
}

constexpr int kW = Workload::kWidth;

const Slot kSlots[] = {
    MakeSlot<&SimdKernels::demosaicRow8>(
        "demosaicRow8",
        [](const SimdKernels &k, Workload &w) {
            k.demosaicRow8(w.Row8(0), w.Row8(1), w.Row8(2), w.out8, kW, true, 0, 0xFF, true);
        }),
    MakeSlot<&SimdKernels::demosaicRow16>(
        "demosaicRow16",
        [](const SimdKernels &k, Workload &w) {
            k.demosaicRow16(w.Row16(0), w.Row16(1), w.Row16(2), w.rgb16, kW, true, 0, 0xFFF,
                            false);
        }),
    MakeSlot<&SimdKernels::shiftRow>(
        "shiftRow",
        [](const SimdKernels &k, Workload &w) { k.shiftRow(w.rgb16, 3 * kW, 4, w.out8); }),
    MakeSlot<&SimdKernels::fusedMatrixRow8>(
        "fusedMatrixRow8",
        [](const SimdKernels &k, Workload &w) { k.fusedMatrixRow8(w.rgb8, kW, w.tables8); }),
    MakeSlot<&SimdKernels::fusedMatrixRow16>(
        "fusedMatrixRow16",
        [](const SimdKernels &k, Workload &w) {
            k.fusedMatrixRow16(w.rgb16, kW, w.combined, w.channels16, 0xFFF);
        }),
    MakeSlot<&SimdKernels::lookupRow8>(
        "lookupRow8",
        [](const SimdKernels &k, Workload &w) {
            k.lookupRow8(w.Row8(0), w.out8, kW, w.channel8[0], w.channel8[1]);
        }),
    MakeSlot<&SimdKernels::wbRow16>(
        "wbRow16",
        [](const SimdKernels &k, Workload &w) {
            k.wbRow16(w.Row16(0), w.out16, kW, 1.5, 1.25, 0xFFF);
        }),
    MakeSlot<&SimdKernels::shiftRowStream>(
        "shiftRowStream",
        [](const SimdKernels &k, Workload &w) { k.shiftRowStream(w.rgb16, 3 * kW, 4, w.out8); }),
    MakeSlot<&SimdKernels::demosaicMatrixRow16>(
        "demosaicMatrixRow16",
        [](const SimdKernels &k, Workload &w) {
            k.demosaicMatrixRow16(w.Row16(0), w.Row16(1), w.Row16(2), w.rgb16, kW, true, 0,
                                  0xFFF, w.combined, w.channels16, 0xFFF);
        }),
    MakeSlot<&SimdKernels::negateRow8>(
        "negateRow8",
        [](const SimdKernels &k, Workload &w) { k.negateRow8(w.rgb8, 3 * kW, 0xFF); }),
    MakeSlot<&SimdKernels::negateRow16>(
        "negateRow16",
        [](const SimdKernels &k, Workload &w) { k.negateRow16(w.rgb16, 3 * kW, 0xFFF); }),
    MakeSlot<&SimdKernels::mirrorRow8>(
        "mirrorRow8", [](const SimdKernels &k, Workload &w) { k.mirrorRow8(w.rgb8, kW); }),
    MakeSlot<&SimdKernels::mirrorRow16>(
        "mirrorRow16", [](const SimdKernels &k, Workload &w) { k.mirrorRow16(w.rgb16, kW); }),
    MakeSlot<&SimdKernels::demosaicMatrixBytesRow16>(
        "demosaicMatrixBytesRow16",
        [](const SimdKernels &k, Workload &w) {
            k.demosaicMatrixBytesRow16(w.Row16(0), w.Row16(1), w.Row16(2), w.out8, kW, true, 0,
                                       0xFFF, w.combined, w.bytes, 0xFFF);
        }),
    MakeSlot<&SimdKernels::demosaicMatrixRow8>(
        "demosaicMatrixRow8",
        [](const SimdKernels &k, Workload &w) {
            k.demosaicMatrixRow8(w.Row8(0), w.Row8(1), w.Row8(2), w.out8, kW, true, 0, 0xFF,
                                 w.tables8);
        }),
    MakeSlot<&SimdKernels::wbIntegerRow16>(
        "wbIntegerRow16",
        [](const SimdKernels &k, Workload &w) {
            k.wbIntegerRow16(w.Row16(0), w.out16, kW, w.wbEven, w.wbOdd, 0xFFF);
        }),
    MakeSlot<&SimdKernels::wbRow8>(
        "wbRow8",
        [](const SimdKernels &k, Workload &w) {
            k.wbRow8(w.Row8(0), w.out8, kW, w.channel8[0], w.channel8[1], w.wbEven, w.wbOdd);
        }),
};
static_assert(sizeof(SimdKernels) == std::size(kSlots) * sizeof(void (*)()),
              "every kernel has a slot to be chosen by");

// A level below the widest is taken only where it is this much faster. The timings run on rows
// held in the caches, where kernels within a few percent of each other may swap places from one
// run to the next, and where a wider kernel's fewer instructions, which overlap better with a
// whole frame's memory traffic, count for less than they do on frames (the VBMI demosaic with
// the matrix: about even here, 15 % faster on frames).
constexpr double kNarrowerMargin = 0.15;

// The best of a few short timings of each candidate (in the levels' order), taken in turn so that
// a slower moment of the machine falls on all of them alike: the index of the widest within the
// margin of the fastest.
int Fastest(const Slot &slot, const SimdKernels *const *candidates, int count, Workload &w)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 7, kCalls = 4;
    double best[5];
    std::fill(best, best + count, 1e30);
    for (int i = 0; i < count; ++i)
        slot.run(*candidates[i], w);  // caches and tables warm
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            for (int call = 0; call < kCalls; ++call)
                slot.run(*candidates[i], w);
            best[i] = std::min(best[i],
                               std::chrono::duration<double>(Clock::now() - start).count());
        }
    StreamFence();
    const double fastest = *std::min_element(best, best + count);
    int pick = count - 1;
    while (best[pick] > fastest * (1 + kNarrowerMargin))
        --pick;
    return pick;
}

struct Chosen {
    SimdKernels kernels;
    SimdLevel level[std::size(kSlots)];
};

// Each kernel from the fastest of the levels from SSE2 up to cap that have one.
void Choose(SimdLevel cap, Chosen &chosen)
{
    std::unique_ptr<Workload> work;
    for (std::size_t s = 0; s < std::size(kSlots); ++s) {
        const Slot &slot = kSlots[s];
        const SimdKernels *candidates[5];
        SimdLevel levels[5];
        int count = 0;
        for (int l = static_cast<int>(SimdLevel::Sse2); l <= static_cast<int>(cap); ++l) {
            const SimdKernels &k = SimdKernelsAt(static_cast<SimdLevel>(l));
            // A kernel a lower level has already is that level's.
            if (slot.has(k) && (count == 0 || !slot.same(k, *candidates[count - 1]))) {
                candidates[count] = &k;
                levels[count++] = static_cast<SimdLevel>(l);
            }
        }
        int pick = count - 1;
        if (count > 1) {
            if (!work)
                work = std::make_unique<Workload>();
            pick = Fastest(slot, candidates, count, *work);
        }
        chosen.level[s] = count > 0 ? levels[pick] : SimdLevel::Scalar;
        if (count > 0)
            slot.take(chosen.kernels, *candidates[pick]);
    }
}

const Chosen &ChosenAt(SimdLevel cap)
{
    static std::once_flag once[5];
    static Chosen chosen[5];
    const int l = static_cast<int>(cap);
    std::call_once(once[l], [&] { Choose(cap, chosen[l]); });
    return chosen[l];
}

}  // namespace

SimdLevel ActiveSimdLevel()
{
    const int state = g_state.load(std::memory_order_relaxed);
    return state < 0 ? DetectedSimdLevel() : static_cast<SimdLevel>(state % kExact);
}

SimdLevel LimitSimdLevel(SimdLevel cap)
{
    const SimdLevel capped = std::min(cap, DetectedSimdLevel());
    g_state.store(static_cast<int>(capped));
    return capped;
}

SimdLevel ForceSimdLevelForTesting(SimdLevel level)
{
    const SimdLevel capped = std::min(level, DetectedSimdLevel());
    g_state.store(kExact + static_cast<int>(capped));
    return capped;
}

const SimdKernels &ActiveSimdKernels()
{
    const int state = g_state.load(std::memory_order_relaxed);
    if (state >= kExact)
        return SimdKernelsAt(static_cast<SimdLevel>(state - kExact));
    return ChosenAt(ActiveSimdLevel()).kernels;
}

std::vector<SimdChoice> ActiveSimdChoices()
{
    std::vector<SimdChoice> choices;
    const int state = g_state.load(std::memory_order_relaxed);
    for (std::size_t s = 0; s < std::size(kSlots); ++s) {
        SimdLevel level = ActiveSimdLevel();
        if (state < kExact)
            level = ChosenAt(level).level[s];
        else if (!kSlots[s].has(SimdKernelsAt(level)))
            level = SimdLevel::Scalar;
        choices.push_back({kSlots[s].name, level});
    }
    return choices;
}

}  // namespace engine
}  // namespace kestrio
