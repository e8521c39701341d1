// Throughput of the image engine on a 20 MP frame: the demosaic stage, the default 8-bit colour
// chain (white balance, demosaic, colour matrix and tone, output table) with and without the
// worker, the 12-bit chain, a table rebuild, and memcpy of the same bytes as the floor.
// Heap allocations made while frames run are counted: the video path must make none. Each
// engine figure is given at the scalar level and at the widest vector level the CPU runs, or at
// the level asked for by --level (capped at the CPU's), so that one machine measures each level
// it has.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/bayer.h"
#include "engine/engine.h"
#include "engine/image.h"
#include "engine/output.h"
#include "engine/simd.h"
#include "engine/tone.h"
#include "engine/white_balance.h"

#ifdef KESTRIO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void *operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 5472, kHeight = 3648;  // 19.96 MP
constexpr int kRuns = 10;

template <class F>
double BestSeconds(F &&f)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// The chains are timed on one raw frame: a chain that wrote into it would be timed on its own
// output.
template <class T>
void RequireUnchanged(const std::vector<T> &frame, const std::vector<T> &original,
                      const char *name)
{
    if (frame != original) {
        std::fprintf(stderr, "%s: the raw frame was written to\n", name);
        std::exit(1);
    }
}

double Mps(double seconds) { return kWidth * static_cast<double>(kHeight) / seconds / 1e6; }

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};
const double kModelMatrix[9] = {1.381781, -0.413124, 0.031342, -0.166946, 1.249711,
                                -0.082765, 0.103121, -0.615071, 1.51195};
// A model matrix of strong saturation, entries past 2 (many models' are): a second form of the
// 8-bit matrix.
const double kStrongMatrix[9] = {3.17, -1.652, -0.518, -0.78, 3.17, -1.39, -0.25, -1.92, 3.17};

using kestrio::engine::SimdLevel;

// The names --level takes, in the levels' order.
constexpr const char *kLevelNames[] = {"scalar", "sse2", "avx2", "avx512", "avx512vbmi"};

// The level named, or -1.
int LevelOf(const std::string &name)
{
    for (int l = 0; l < static_cast<int>(std::size(kLevelNames)); ++l)
        if (name == kLevelNames[l])
            return l;
    return -1;
}

}  // namespace

// The level each kernel runs at, as measured fastest on this machine up to the level asked.
static void PrintChoices()
{
    std::printf("kernels:");
    int column = 8;
    for (const kestrio::engine::SimdChoice &c : kestrio::engine::ActiveSimdChoices()) {
        char item[80];
        const int n = std::snprintf(item, sizeof item, " %s %s,", c.kernel,
                                    kestrio::engine::SimdLevelName(c.level));
        if (column + n > 100) {
            std::printf("\n        ");
            column = 8;
        }
        std::printf("%s", item);
        column += n;
    }
    std::printf("\n");
}

// The best and the median of a run's frame times, for comparing two builds run after another.
template <class F>
static void TimeFrames(int frames, F &&frame)
{
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf("best %.2f ms, median %.2f ms a frame\n", ms.front(), ms[ms.size() / 2]);
}

// engine_bench chain8|chain8strong|chain12|demosaic8 [frames]: that chain (or the demosaic
// alone) on one thread at the widest level (or the one --level asks for), for a profiler (perf
// record) to see nothing else.
// chain8w|chain12w: the chain with its worker (taken as a machine of at least four processors),
// to compare two builds' split frames; pin the run to two cores.
static int ProfileChain(bool twelve, bool strong, bool demosaicOnly, bool worker, int frames)
{
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<uint8_t> raw(pixels), out(kestrio::engine::DibStride(kWidth) * kHeight);
    std::vector<uint16_t> raw16(pixels);
    std::mt19937 rng(1);
    for (std::size_t i = 0; i < pixels; ++i) {
        raw[i] = static_cast<uint8_t>(rng());
        raw16[i] = static_cast<uint16_t>(rng() & 0xFFF);
    }
    kestrio::engine::SetOnlineProcessorsForTesting(
        worker ? std::max(4, static_cast<int>(std::thread::hardware_concurrency())) : 1);
    if (demosaicOnly) {
        TimeFrames(frames, [&] {
            kestrio::engine::Demosaic8(1, kWidth, kHeight, raw.data(), out.data(), 8);
        });
        return 0;
    }
    if (!twelve) {
        auto *ctx = kestrio::ImgEngine_Create(0, 0, kWidth, kHeight, kWidth, kHeight, nullptr,
                                              kGainRange, kExpoRange, 0, nullptr, 1, 1, 1, 0, 0,
                                              1, 0, 0);
        kestrio::ImgEngine_put_BayerPattern(ctx, 1);
        kestrio::ImgEngine_put_TempTint(ctx, 5000, 1000);
        kestrio::ImgEngine_put_ColorMatrix(ctx, strong ? kStrongMatrix : kModelMatrix);
        kestrio::ImgEngine_put_OutputLut(ctx, kestrio::engine::kOutputCurve8);
        TimeFrames(frames,
                   [&] { kestrio::ImgEngine_ProcessRaw(ctx, raw.data(), out.data(), nullptr); });
        kestrio::ImgEngine_Destroy(ctx);
        return 0;
    }
    auto *ctx16 = kestrio::ImgEngine16_Create(0, 0, kWidth, kHeight, kWidth, kHeight, nullptr,
                                              kGainRange, kExpoRange, 0, nullptr, 12, 1, 1, 1, 0,
                                              1, 0, 0);
    kestrio::ImgEngine16_put_BayerPattern(ctx16, 1);
    kestrio::ImgEngine16_put_TempTint(ctx16, 5000, 1000);
    kestrio::ImgEngine16_put_ColorMatrix(ctx16, kModelMatrix);
    kestrio::ImgEngine16_put_OutputLut(ctx16, kestrio::engine::OutputCurve12());
    TimeFrames(frames,
               [&] { kestrio::ImgEngine16_ProcessRaw(ctx16, raw16.data(), out.data(), nullptr); });
    kestrio::ImgEngine16_Destroy(ctx16);
    return 0;
}

// engine_bench [--level scalar|sse2|avx2|avx512|avx512vbmi] [mode [frames]]
int main(int argc, char **argv)
{
    SimdLevel wide = kestrio::engine::DetectedSimdLevel();
    if (argc > 2 && std::string(argv[1]) == "--level") {
        const int asked = LevelOf(argv[2]);
        if (asked < 0) {
            std::fprintf(stderr, "--level takes scalar, sse2, avx2, avx512 or avx512vbmi\n");
            return 2;
        }
        wide = std::min(static_cast<SimdLevel>(asked), wide);
        std::printf("level asked: %s; runs at %s (the CPU has %s)\n", argv[2],
                    kestrio::engine::SimdLevelName(wide),
                    kestrio::engine::SimdLevelName(kestrio::engine::DetectedSimdLevel()));
        argc -= 2;
        argv += 2;
    }
    kestrio::engine::LimitSimdLevel(wide);
    {
        // The kernels are timed at each level when first asked for.
        const auto t0 = Clock::now();
        kestrio::engine::ActiveSimdKernels();
        std::printf("choosing the kernels' levels took %.2f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (argc > 1) {
        const int frames = argc > 2 ? std::atoi(argv[2]) : 100;
        const std::string mode = argv[1];
        return ProfileChain(mode.rfind("chain12", 0) == 0, mode == "chain8strong",
                            mode == "demosaic8", mode == "chain8w" || mode == "chain12w", frames);
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("frame %dx%d (%.2f MP), %d cores, best of %d\n", kWidth, kHeight,
                kWidth * double(kHeight) / 1e6, cores, kRuns);
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    const std::size_t outBytes = kestrio::engine::DibStride(kWidth) * kHeight;
    std::vector<uint8_t> raw(pixels), work(pixels), out(outBytes), copy(outBytes);
    std::vector<uint16_t> raw16(pixels), work16(pixels);
    std::mt19937 rng(1);
    for (std::size_t i = 0; i < pixels; ++i) {
        raw[i] = static_cast<uint8_t>(rng());
        raw16[i] = static_cast<uint16_t>(rng() & 0xFFF);
    }

    const double memcpyRaw = BestSeconds([&] { std::memcpy(work.data(), raw.data(), pixels); });
    const double memcpyOut = BestSeconds([&] { std::memcpy(copy.data(), out.data(), outBytes); });
    std::printf("memcpy raw bytes              %8.1f MP/s\n", Mps(memcpyRaw));
    std::printf("memcpy RGB24 bytes            %8.1f MP/s\n", Mps(memcpyOut));

    std::printf("instruction set: %s (figures: scalar, then %s)\n",
                kestrio::engine::SimdLevelName(wide), kestrio::engine::SimdLevelName(wide));
    PrintChoices();
    // f(level) at the scalar level and at the widest, best of kRuns each.
    auto bothLevels = [&](auto &&f, double seconds[2]) {
        kestrio::engine::ForceSimdLevelForTesting(SimdLevel::Scalar);
        seconds[0] = BestSeconds(f);
        kestrio::engine::LimitSimdLevel(wide);
        seconds[1] = BestSeconds(f);
    };
    auto print = [&](const char *name, const double seconds[2], const char *extra = "") {
        std::printf("%-30s %8.1f %8.1f MP/s%s\n", name, Mps(seconds[0]), Mps(seconds[1]), extra);
    };

    double demosaic[2];
    bothLevels([&] { kestrio::engine::Demosaic8(1, kWidth, kHeight, raw.data(), out.data(), 8); },
               demosaic);
    print("demosaic 8-bit", demosaic);

    {
        uint8_t lut[3][256];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                lut[c][i] = static_cast<uint8_t>(std::min(255, i * (c + 2) / 2));
        double wb[2];
        bothLevels(
            [&] {
                kestrio::engine::ApplyWbToBayer8(1, lut[0], lut[1], lut[2], kWidth, kHeight,
                                                 work.data());
            },
            wb);
        print("white balance on raw", wb);

        // 12 bits, from the frame's rows into rows apart as a frame is prepared: the scalar
        // level looks the tables up, the vector ones compute from the doubles or the integers.
        int gains[3];
        kestrio::engine::TempTintToGains(5000, 1000, gains);
        const int64_t gains64[3] = {gains[0] * 256LL, gains[1] * 256LL, gains[2] * 256LL};
        std::vector<uint16_t> tables[3];
        for (auto &t : tables)
            t.resize(4096);
        kestrio::engine::BuildWbLut16(gains64, tables[0].data(), tables[1].data(),
                                      tables[2].data(), 12);
        double factors[3];
        kestrio::engine::WbFactors(gains64, factors);
        kestrio::engine::WbInteger integers[3];
        bool exact = true;
        for (int c = 0; c < 3; ++c)
            exact = exact && kestrio::engine::FindWbInteger(tables[c].data(), factors[c], 12,
                                                            &integers[c]);
        for (const kestrio::engine::WbInteger *forms : {
                 static_cast<const kestrio::engine::WbInteger *>(nullptr),
                 exact ? static_cast<const kestrio::engine::WbInteger *>(integers) : nullptr}) {
            double wb16[2];
            bothLevels(
                [&] {
                    if (!kestrio::engine::ApplyWbFactorsToBayer16(1, factors, forms, kWidth,
                                                                  kHeight, work16.data(), 12,
                                                                  raw16.data()))
                        kestrio::engine::ApplyWbToBayer16(1, tables[0].data(), tables[1].data(),
                                                          tables[2].data(), kWidth, kHeight,
                                                          work16.data(), 12);
                },
                wb16);
            print(forms ? "12-bit white balance, integers" : "12-bit white balance, doubles",
                  wb16);
        }
        // Coefficients within 16 bits, then the strong matrix's (past them).
        const int32_t kCombined[2][9] = {
            {20000, -3000, -600, -2000, 19000, -700, 1000, -9000, 24000},
            {51937, -27066, -8487, -12780, 51937, -22773, -4096, -31457, 51937}};
        for (const int32_t *combined : kCombined) {
            kestrio::engine::FusedParams<uint8_t> fused;
            std::vector<int32_t> products[9];
            for (int k = 0; k < 9; ++k) {
                for (int i = 0; i < 256; ++i)
                    products[k].push_back(i * combined[k]);
                fused.products[k] = products[k].data();
                fused.combined[k] = combined[k];
            }
            fused.matrix = true;
            for (auto &table : fused.channel)
                table = kestrio::engine::kOutputCurve8;
            std::vector<uint64_t> packed(3 * 256);
            std::vector<uint8_t> extended(3 * kestrio::engine::kExtendedSpan);
            kestrio::engine::PrepareFusedMatrix8(fused, packed.data(), extended.data());
            double colour[2];
            bothLevels(
                [&] {
                    kestrio::engine::ApplyFused(fused, kWidth, 0, kHeight, out.data(),
                                                kestrio::engine::DibStride(kWidth));
                },
                colour);
            print(combined == kCombined[0] ? "matrix + tone + output table"
                                           : "  the same, strong matrix",
                  colour);
        }
        std::vector<uint16_t> wide16(pixels * 3);
        double shift[2];
        bothLevels([&] { kestrio::engine::ShiftTo8(wide16.data(), kWidth, kHeight, 4, out.data()); },
                   shift);
        print("16-to-8-bit shift", shift);
    }

    double opencv = 0;
#ifdef KESTRIO_BENCH_OPENCV
    cv::setNumThreads(1);
    cv::Mat bayer(kHeight, kWidth, CV_8UC1, raw.data());
    cv::Mat rgb;
    opencv = BestSeconds([&] { cv::cvtColor(bayer, rgb, cv::COLOR_BayerRG2RGB); });
    std::printf("OpenCV cvtColor (1 thread)    %8.1f MP/s\n", Mps(opencv));
    std::printf("demosaic / OpenCV time ratio  %8.2f %8.2f\n", demosaic[0] / opencv,
                demosaic[1] / opencv);
#else
    std::printf("OpenCV not found: no cvtColor comparison\n");
#endif

    for (int processors : {1, std::max(cores, 1)}) {
        kestrio::engine::SetOnlineProcessorsForTesting(processors);
        auto *ctx = kestrio::ImgEngine_Create(0, 0, kWidth, kHeight, kWidth, kHeight, nullptr,
                                              kGainRange, kExpoRange, 0, nullptr, 1, 1, 1, 0, 0,
                                              1, 0, 0);
        kestrio::ImgEngine_put_BayerPattern(ctx, 1);
        kestrio::ImgEngine_put_TempTint(ctx, 5000, 1000);
        kestrio::ImgEngine_put_ColorMatrix(ctx, kModelMatrix);
        kestrio::ImgEngine_put_OutputLut(ctx, kestrio::engine::kOutputCurve8);
        std::memcpy(work.data(), raw.data(), pixels);
        kestrio::ImgEngine_ProcessRaw(ctx, work.data(), out.data(), nullptr);  // warm
        // The chain leaves its raw frame as it came (checked after), so every frame runs on
        // the same one, with no copy to time and take off.
        auto timeChain = [&](double seconds[2]) {
            bothLevels(
                [&] { kestrio::ImgEngine_ProcessRaw(ctx, work.data(), out.data(), nullptr); },
                seconds);
            RequireUnchanged(work, raw, "8-bit chain");
        };
        const long before = g_allocations.load();
        double chain[2];
        timeChain(chain);
        const long allocations = g_allocations.load() - before;
        char name[64], extra[96];
        std::snprintf(name, sizeof name, "8-bit chain, worker %s", ctx->hasWorker() ? "on" : "off");
        std::snprintf(extra, sizeof extra, "  (%ld allocations in %d frames)", allocations,
                      2 * kRuns);
        print(name, chain, extra);
        if (opencv > 0)
            std::printf("8-bit chain / OpenCV ratio    %8.2f %8.2f\n", chain[0] / opencv,
                        chain[1] / opencv);
        kestrio::ImgEngine_put_ColorMatrix(ctx, kStrongMatrix);
        kestrio::ImgEngine_ProcessRaw(ctx, work.data(), out.data(), nullptr);  // warm
        timeChain(chain);
        print("  the same, strong matrix", chain);
        kestrio::ImgEngine_Destroy(ctx);

        auto *ctx16 = kestrio::ImgEngine16_Create(0, 0, kWidth, kHeight, kWidth, kHeight, nullptr,
                                                  kGainRange, kExpoRange, 0, nullptr, 12, 1, 1,
                                                  1, 0, 1, 0, 0);
        kestrio::ImgEngine16_put_BayerPattern(ctx16, 1);
        kestrio::ImgEngine16_put_TempTint(ctx16, 5000, 1000);
        kestrio::ImgEngine16_put_ColorMatrix(ctx16, kModelMatrix);
        kestrio::ImgEngine16_put_OutputLut(ctx16, kestrio::engine::OutputCurve12());
        const long before16 = g_allocations.load();
        double chain16[2];
        std::memcpy(work16.data(), raw16.data(), pixels * 2);
        bothLevels(
            [&] { kestrio::ImgEngine16_ProcessRaw(ctx16, work16.data(), out.data(), nullptr); },
            chain16);
        RequireUnchanged(work16, raw16, "12-bit chain");
        std::snprintf(name, sizeof name, "12-bit chain, worker %s",
                      ctx16->hasWorker() ? "on" : "off");
        std::snprintf(extra, sizeof extra, "  (%ld allocations in %d frames)",
                      g_allocations.load() - before16, 2 * kRuns);
        print(name, chain16, extra);
        if (opencv > 0)
            std::printf("12-bit chain / OpenCV ratio   %8.2f %8.2f\n", chain16[0] / opencv,
                        chain16[1] / opencv);
        kestrio::ImgEngine16_Destroy(ctx16);
    }

    auto *ctx16 = kestrio::ImgEngine16_Create(0, 0, 64, 64, 64, 64, nullptr, kGainRange,
                                              kExpoRange, 0, nullptr, 16, 1, 1, 1, 0, 1, 0, 0);
    int step = 0;
    const double rebuild = BestSeconds([&] {
        kestrio::ImgEngine16_put_ContrastGamma(ctx16, 10 + step % 2, 120);
        const int hsb[3] = {10 + step++ % 2, 140, 3};
        kestrio::ImgEngine16_put_HueSaturationBrightness(ctx16, hsb);
    });
    std::printf("16-bit tone+matrix rebuild    %8.2f ms\n", rebuild * 1e3);
    // The white balance tables, their factors and the search for their integer forms.
    const double wbRebuild = BestSeconds([&] {
        kestrio::ImgEngine16_put_TempTint(ctx16, 5000 + step++ % 2 * 100, 1000);
    });
    std::printf("16-bit white balance rebuild  %8.2f ms\n", wbRebuild * 1e3);
    kestrio::ImgEngine16_Destroy(ctx16);
    return 0;
}
