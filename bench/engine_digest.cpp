// Prints digests of the engine's results on fixed inputs, so that two builds (32- and 64-bit,
// with and without optimisation) can be compared byte for byte: run both and diff the output.
// engine_digest --level scalar|sse2|avx2|avx512|avx512vbmi runs every kernel at exactly that
// level (refused where the CPU lacks it), so that the levels can be compared the same way.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/image.h"
#include "engine/output.h"
#include "engine/simd.h"
#include "engine/tone.h"
#include "engine/white_balance.h"

namespace {

// FNV-1a over the bytes: each byte is XORed into the hash, which is then multiplied by the 64-bit
// prime. Passing the previous result as h continues one digest over several buffers, and Fnv("",
// 0) returns the starting value unchanged.
uint64_t Fnv(const void *data, std::size_t n, uint64_t h = 1469598103934665603ull)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint32_t g_seed = 12345;
// Linear congruential generator with a fixed seed, so every build draws the same inputs. It
// returns the upper 24 bits of the state. The state is global, so each input depends on how many
// draws came before it.
uint32_t Next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

const uint16_t kGainRange[3] = {100, 500, 100};
const uint32_t kExpoRange[3] = {100, 2000000, 10000};
const double kModelMatrix[9] = {1.381781, -0.413124, 0.031342, -0.166946, 1.249711,
                                -0.082765, 0.103121, -0.615071, 1.51195};

}  // namespace

int main(int argc, char **argv)
{
    using namespace kestrio;
    // A name that matches none of the five leaves level at 5. A level that
    // ForceSimdLevelForTesting does not return unchanged is refused too, so the digests are never
    // printed at a level other than the one asked for.
    if (argc > 2 && std::strcmp(argv[1], "--level") == 0) {
        const char *names[] = {"scalar", "sse2", "avx2", "avx512", "avx512vbmi"};
        int level = 0;
        while (level < 5 && std::strcmp(argv[2], names[level]) != 0)
            ++level;
        const auto asked = static_cast<engine::SimdLevel>(level);
        if (level == 5 || engine::ForceSimdLevelForTesting(asked) != asked) {
            std::fprintf(stderr, "level %s: unknown, or not on this CPU\n", argv[2]);
            return 2;
        }
    }
    uint64_t h = Fnv("", 0);
    // The temperatures run from 2000 to 15000 in steps of 250, which is 53 values, each with 3
    // tints: 159 round trips. Each one hashes the gains and the temperature and tint they convert
    // back to.
    for (int temp = 2000; temp <= 15000; temp += 250)
        for (int tint : {200, 1000, 2500}) {
            int g[3], t, n;
            engine::TempTintToGains(temp, tint, g);
            engine::GainsToTempTint(g, &t, &n);
            const int all[5] = {g[0], g[1], g[2], t, n};
            h = Fnv(all, sizeof all, h);
        }
    std::printf("white balance   %016llx\n", static_cast<unsigned long long>(h));

    h = Fnv("", 0);
    // There are 3 × 3 × 3 × 3 = 81 tone tables, each with 2^depth entries (256, 4096 or 65536).
    // They are hashed as bytes, two per entry.
    for (int depth : {8, 12, 16})
        for (int c : {-100, 0, 37})
            for (int b : {-64, 0, 21})
                for (int g : {20, 100, 180}) {
                    std::vector<uint16_t> t(1u << depth);
                    engine::BuildToneLut(c, b, g, depth, t.data());
                    h = Fnv(t.data(), t.size() * 2, h);
                }
    std::printf("tone tables     %016llx\n", static_cast<unsigned long long>(h));
    // The 12-bit and 14-bit output curves are hashed over their 4096 and 16384 entries.
    std::printf("output curves   %016llx %016llx\n",
                static_cast<unsigned long long>(Fnv(engine::OutputCurve12(), 4096 * 2)),
                static_cast<unsigned long long>(Fnv(engine::OutputCurve14(), 16384 * 2)));

    // Each of the 12 chains (3 depths × 4 Bayer orders) prints its own line, so a diff shows which
    // depth and order differ.
    for (int depth : {8, 12, 14}) {
        for (int order = 0; order < 4; ++order) {
            const int w = 61, hgt = 37;
            std::vector<uint8_t> raw8(w * hgt), out(engine::Dib48Stride(w) * hgt);
            std::vector<uint16_t> raw16(w * hgt);
            // Both buffers are filled in the same loop, alternating draws, so the 16-bit samples
            // depend on the 8-bit ones. The mask keeps depth bits: at 12 bits the values fall in
            // 0..4095.
            for (int i = 0; i < w * hgt; ++i) {
                raw8[i] = static_cast<uint8_t>(Next());
                raw16[i] = static_cast<uint16_t>(Next() & ((1u << depth) - 1));
            }
            const int hsb[3] = {-35, 170, 9};
            const uint8_t low[4] = {12, 3, 0, 0}, high[4] = {230, 250, 255, 255};
            // The 8-bit engine runs with Flip 1. The 12-bit and 14-bit engines run with Flip 2,
            // and their last creation argument is set only at 14 bits.
            if (depth == 8) {
                auto *c = ImgEngine_Create(0, 0, w, hgt, w, hgt, nullptr, kGainRange, kExpoRange,
                                           0, nullptr, 1, 1, 1, 0, 0, 0, 0, 0);
                ImgEngine_put_BayerPattern(c, order);
                ImgEngine_put_TempTint(c, 4321, 1234);
                ImgEngine_put_ColorMatrix(c, kModelMatrix);
                ImgEngine_put_HueSaturationBrightness(c, hsb);
                ImgEngine_put_ContrastGamma(c, 17, 85);
                ImgEngine_put_LevelRange(c, low, high);
                ImgEngine_put_OutputLut(c, engine::kOutputCurve8);
                ImgEngine_put_Flip(c, 1);
                ImgEngine_ProcessRaw(c, raw8.data(), out.data(), nullptr);
                ImgEngine_Destroy(c);
            } else {
                auto *c = ImgEngine16_Create(0, 0, w, hgt, w, hgt, nullptr, kGainRange,
                                             kExpoRange, 0, nullptr, static_cast<uint8_t>(depth),
                                             1, 1, 1, 0, 0, 0, depth == 14);
                ImgEngine16_put_BayerPattern(c, order);
                ImgEngine16_put_TempTint(c, 4321, 1234);
                ImgEngine16_put_ColorMatrix(c, kModelMatrix);
                ImgEngine16_put_HueSaturationBrightness(c, hsb);
                ImgEngine16_put_ContrastGamma(c, 17, 85);
                ImgEngine16_put_LevelRange(c, low, high);
                ImgEngine16_put_OutputLut(c, depth == 12 ? engine::OutputCurve12()
                                                         : engine::OutputCurve14());
                ImgEngine16_put_Flip(c, 2);
                ImgEngine16_ProcessRaw(c, raw16.data(), out.data(), nullptr);
                ImgEngine16_Destroy(c);
            }
            std::printf("chain %2d-bit order %d  %016llx\n", depth, order,
                        static_cast<unsigned long long>(Fnv(out.data(), out.size())));
        }
    }

    // Lens shading, histograms, one-push white balance and the exposure loop: the stages with
    // floating point in them.
    h = Fnv("", 0);
    // The output bytes, the four 256-entry float histograms and the three gains of both depths go
    // into one digest. Floats are compared by their exact bytes.
    for (int depth : {8, 12}) {
        const int w = 61, hgt = 37;
        std::vector<uint8_t> raw8(w * hgt), out(engine::DibStride(w) * hgt);
        std::vector<uint16_t> raw16(w * hgt);
        for (int i = 0; i < w * hgt; ++i) {
            raw8[i] = static_cast<uint8_t>(Next());
            raw16[i] = static_cast<uint16_t>(Next() & ((1u << depth) - 1));
        }
        float hist[4][256];
        int gains[3];
        if (depth == 8) {
            auto *c = ImgEngine_Create(0, 0, w, hgt, w, hgt, nullptr, kGainRange, kExpoRange, 0,
                                       nullptr, 0, 1, 1, 0, 0, 0, 0, 0);
            ImgEngine_put_VignetAmountMidPoint(c, 37.5, 0.1);
            ImgEngine_put_VignetEnable(c, 1);
            ImgEngine_put_HistogramCallback(c, nullptr, nullptr, 2);
            // White balance is set up before the single frame, so the gains read afterwards are
            // the ones that frame produced.
            ImgEngine_AwbInit(c, nullptr, nullptr);
            ImgEngine_ProcessRaw(c, raw8.data(), out.data(), nullptr);
            ImgEngine_get_Histogram(c, hist[0], hist[1], hist[2], hist[3]);
            ImgEngine_get_WhiteBalanceGain(c, gains);
            ImgEngine_Destroy(c);
        } else {
            auto *c = ImgEngine16_Create(0, 0, w, hgt, w, hgt, nullptr, kGainRange, kExpoRange,
                                         0, nullptr, static_cast<uint8_t>(depth), 0, 1, 1, 0, 0,
                                         0, 0);
            ImgEngine16_put_VignetAmountMidPoint(c, -42.0, 0.2);
            ImgEngine16_put_VignetEnable(c, 1);
            ImgEngine16_put_HistogramCallback(c, nullptr, nullptr, 2);
            ImgEngine16_AwbInit(c, nullptr, nullptr);
            ImgEngine16_ProcessRaw(c, raw16.data(), out.data(), nullptr);
            ImgEngine16_get_Histogram(c, hist[0], hist[1], hist[2], hist[3]);
            ImgEngine16_get_WhiteBalanceGain(c, gains);
            ImgEngine16_Destroy(c);
        }
        h = Fnv(out.data(), out.size(), h);
        h = Fnv(hist, sizeof hist, h);
        h = Fnv(gains, sizeof gains, h);
    }
    std::printf("shading, histograms, one-push %016llx\n", static_cast<unsigned long long>(h));

    h = Fnv("", 0);
    // A simulated scene: a frame's brightness is perMicrosecond × time × gain / 100, clamped at
    // 255. From the starting values of 10000 µs and gain 100 this gives 3000, clamped to 255, then
    // 40, then 0.4, which truncates to 0. So the loop sees a scene that is too bright, a middling
    // one and a black one.
    for (double perMicrosecond : {0.3, 0.004, 0.00004}) {
        auto *c = ImgEngine_Create(0, 0, 32, 24, 32, 24, nullptr, kGainRange, kExpoRange, 0,
                                   nullptr, 1, 1, 1, 0, 0, 0, 0, 0);
        ImgEngine_put_AutoExpoEnable(c, 1, nullptr, nullptr);
        std::vector<uint8_t> raw(32 * 24);
        uint32_t time = kExpoRange[2];
        uint16_t gain = kGainRange[2];
        // The time and gain after each of the 90 frames are hashed, so the digest follows the
        // whole course of the exposure loop and not only where it ends.
        for (int frame = 0; frame < 90; ++frame) {
            const double b = perMicrosecond * time * gain / 100.0;
            std::fill(raw.begin(), raw.end(), static_cast<uint8_t>(b < 255 ? b : 255));
            ImgEngine_UpdateAutoExpo(c, raw.data(), nullptr);
            ImgEngine_get_ExpoTime(c, &time);
            ImgEngine_get_ExpoAGain(c, &gain);
            const uint32_t step[2] = {time, gain};
            h = Fnv(step, sizeof step, h);
        }
        ImgEngine_Destroy(c);
    }
    std::printf("exposure loop   %016llx\n", static_cast<unsigned long long>(h));
    return 0;
}
