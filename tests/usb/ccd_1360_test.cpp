// The 1360 x 1024 CCD boards' arithmetic, from their published rules and worked examples: the
// exposure register pairs of each register set at the range ends and where a frame period
// begins, the FPGA board's frame stretched in lines, and the gain codes with their fallback.
// Every expected value was worked out from the rules as written (frame periods as the doubles
// given), independently of the code.
#include <gtest/gtest.h>

#include <vector>

#include "../table_digest.h"
#include "drivers/ccd/ccd_1360.h"

namespace kestrio::test {
namespace ccd_1360_test {

namespace c1360 = kestrio::drivers::ccd;

struct ExposureCase {
    const char *name;
    const ccd::FrameLineTiming *set;
    uint32_t us;
    uint16_t speed;
    uint32_t frameValue, lineValue;
};

const ExposureCase kExposures[] = {
    // Long set (Wyrdane02 and Wyrdane03 on the long-form board): frames from 4096 in 99, lines
    // below 1053 in 100.
    {"long: zero is the minimum", &c1360::kCcd1360LongSet, 0, 1, 4096, 4308992},
    {"long: minimum", &c1360::kCcd1360LongSet, 126, 1, 4096, 1052u << 12},
    {"long: default", &c1360::kCcd1360LongSet, 12000, 1, 4096, 3534848},
    {"long: just under a period", &c1360::kCcd1360LongSet, 66104, 1, 4096, 0},
    {"long: just over, the 1 us rest as the minimum", &c1360::kCcd1360LongSet, 66105, 1, 4097, 4308992},
    {"long: just under a slow period", &c1360::kCcd1360LongSet, 132208, 0, 4096, 0},
    {"long: just over a slow period", &c1360::kCcd1360LongSet, 132209, 0, 4097, 4313088},
    {"long: maximum", &c1360::kCcd1360LongSet, 240000000, 1, 7726, 384u << 12},
    {"long: maximum, slow", &c1360::kCcd1360LongSet, 240000000, 0, 5911, 2945024},
    {"long: above the maximum", &c1360::kCcd1360LongSet, 0xFFFFFFFF, 1, 7726, 384u << 12},
    // Short set (the same boards in the short form): frames in 98, lines below 1067 in 99.
    {"short: zero", &c1360::kCcd1360ShortSet, 0, 1, 0, 4366336},
    {"short: minimum", &c1360::kCcd1360ShortSet, 126, 1, 0, 1066u << 12},
    {"short: minimum, slow", &c1360::kCcd1360ShortSet, 126, 0, 0, 1067u << 12},
    {"short: default", &c1360::kCcd1360ShortSet, 12000, 1, 0, 3588096},
    {"short: just under a period", &c1360::kCcd1360ShortSet, 66758, 1, 0, 0},
    {"short: just over, the 1 us rest as the minimum", &c1360::kCcd1360ShortSet, 66759, 1, 1, 4366336},
    {"short: just under a slow period", &c1360::kCcd1360ShortSet, 133516, 0, 0, 0},
    {"short: just over a slow period", &c1360::kCcd1360ShortSet, 133517, 0, 1, 4370432},
    {"short: maximum", &c1360::kCcd1360ShortSet, 240000000, 1, 3595, 1011u << 12},
    {"short: maximum, slow", &c1360::kCcd1360ShortSet, 240000000, 0, 1797, 2068480},
    // Yvarin01: the short set with the rest not raised again, so 1 us left is no line.
    {"Yvarin01: zero", &c1360::kYvarin01Set, 0, 1, 0, 4366336},
    {"Yvarin01: just under a period", &c1360::kYvarin01Set, 66758, 1, 0, 0},
    {"Yvarin01: just over, 1 us is 28 clocks", &c1360::kYvarin01Set, 66759, 1, 1, 4370432},
    {"Yvarin01: just over a slow period", &c1360::kYvarin01Set, 133517, 0, 1, 4370432},
    {"Yvarin01: maximum", &c1360::kYvarin01Set, 240000000, 1, 3595, 1011u << 12},
    // Yvarin02: lines of 1810 clocks below 1051, 127 us up.
    {"Yvarin02: zero is 127 us", &c1360::kYvarin02Set, 0, 1, 0, 1050u << 12},
    {"Yvarin02: minimum, slow", &c1360::kYvarin02Set, 127, 0, 0, 4304896},
    {"Yvarin02: default", &c1360::kYvarin02Set, 110000, 1, 1, 364u << 12},
    {"Yvarin02: just under a period", &c1360::kYvarin02Set, 66492, 1, 0, 0},
    {"Yvarin02: just over a period", &c1360::kYvarin02Set, 66493, 1, 1, 4300800},
    {"Yvarin02: just over a slow period", &c1360::kYvarin02Set, 132986, 0, 1, 4304896},
    {"Yvarin02: maximum", &c1360::kYvarin02Set, 240000000, 1, 3609, 2572288},
};

TEST(Ccd1360Exposure, RegisterPairsOfEachSet)
{
    for (const auto &c : kExposures) {
        SCOPED_TRACE(c.name);
        const auto values = ccd::FrameLineExposure(*c.set, c.us, c.speed);
        EXPECT_EQ(values.frameValue, c.frameValue);
        EXPECT_EQ(values.lineValue, c.lineValue);
    }
}

// The registers each set writes.
TEST(Ccd1360Exposure, RegistersOfEachSet)
{
    const struct {
        const ccd::FrameLineTiming *set;
        unsigned frameRegister, lineRegister;
    } kCases[] = {{&c1360::kCcd1360LongSet, 99, 100},
                  {&c1360::kCcd1360ShortSet, 98, 99},
                  {&c1360::kYvarin01Set, 98, 99},
                  {&c1360::kYvarin02Set, 98, 99}};
    for (const auto &c : kCases) {
        EXPECT_EQ(c.set->frameRegister, c.frameRegister);
        EXPECT_EQ(c.set->lineRegister, c.lineRegister);
    }
}

// The FPGA boards: d = t / (1834 / f) lines, frame length e = 1054 up to d = 1053 and d + 1
// above; the shutter (e - d) << 12, the frame length split into its low 16 bits and the rest.
TEST(Ccd1360Exposure, FpgaBoardFraming)
{
    const struct {
        const char *name;
        uint32_t us;
        uint16_t speed;
        uint32_t lines, frame, shutter;
        uint16_t low, high;
    } kCases[] = {
        {"default", 12000, 1, 187, 1054, 3551232, 1054, 0},
        {"zero is 126 us", 0, 1, 1, 1054, 4313088, 1054, 0},
        {"minimum, slow", 126, 0, 0, 1054, 4317184, 1054, 0},
        {"the shortest frame's last line", 67498, 1, 1053, 1054, 4096, 1054, 0},
        {"one line beyond the shortest frame", 67563, 1, 1054, 1055, 4096, 1055, 0},
        {"1 s", 1000000, 1, 15614, 15615, 4096, 15615, 0},
        {"maximum", 240000000, 1, 3747402, 3747403, 4096, 11851, 57},
        {"maximum, slow", 240000000, 0, 1873701, 1873702, 4096, 38694, 28},
        {"above the maximum", 0xFFFFFFFF, 1, 3747402, 3747403, 4096, 11851, 57},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const uint32_t lines = ccd::ExposureLines(c1360::kCcd1360FpgaLines, c.us, c.speed);
        EXPECT_EQ(lines, c.lines);
        const ccd::FpgaFrame frame = ccd::FpgaFrameFor(c1360::kCcd1360Fpga, lines);
        EXPECT_EQ(frame.frameLines, c.frame);
        EXPECT_EQ(frame.shutterValue, c.shutter);
        EXPECT_EQ(frame.frameLines & 0xFFFF, c.low);
        EXPECT_EQ(frame.frameLines >> 16, c.high);
    }
}

// Codes from 20 log10(b / 100) - 6 over 0.0351 dB, b = (g K + 50) / 100: the published points,
// both ends, and the fallback of a gain outside 100..500 %.
TEST(Ccd1360Gain, CodesAndFallback)
{
    struct Point {
        uint16_t percent, code;
    };
    const struct {
        const char *name;
        const ccd::GainCode *gain;
        unsigned reg;
        std::vector<Point> points;
    } kCases[] = {
        {"short form", &c1360::kCcd1360GainShort, 1,
         {{100, 224}, {150, 325}, {200, 396}, {300, 496}, {400, 567}, {500, 623}, {99, 225}, {501, 225}}},
        {"long form", &c1360::kCcd1360GainLong, 5, {{100, 224}, {500, 623}, {99, 225}, {501, 225}}},
        {"Yvarin02", &c1360::kYvarin02Gain, 1,
         {{100, 335}, {200, 506}, {300, 607}, {400, 678}, {500, 733}, {99, 335}, {501, 335}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.gain->reg, c.reg);
        for (const Point &p : c.points)
            EXPECT_EQ(ccd::CcdGainCode(*c.gain, p.percent), p.code) << p.percent;
    }
}

// The raw tone curves by digest over (input, output) computed from their published values, with
// the points the text names (inputs 0 to 11 to 0, the identity from 225 or 226 up); the colour
// matrices as published.
TEST(Ccd1360Tables, CurvesAndMatricesAsPublished)
{
    EXPECT_EQ(LutDigest(c1360::CcdRawCurve), 0xA9B1CCB9u);
    EXPECT_EQ(LutDigest(c1360::CcdRawCurveB), 0x8EEF584Du);
    for (const uint8_t *curve : {c1360::CcdRawCurve, static_cast<const uint8_t *>(c1360::CcdRawCurveB)}) {
        for (int i = 0; i <= 11; i++)
            EXPECT_EQ(curve[i], 0) << i;
        for (int i = 226; i < 256; i++)
            EXPECT_EQ(curve[i], i) << i;
    }
    EXPECT_EQ(c1360::CcdRawCurve[225], 225);
    EXPECT_EQ(c1360::CcdRawCurveB[225], 224);
    const double kMatrix[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703, -0.1849, 0.078343, -0.444512, 1.24067};
    const double kMatrixB[9] = {1.61359,   -0.576641, -0.0369465, -0.246383, 1.64853,
                                -0.402151, 0.0333748, -0.752198,  1.71882};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(c1360::CcdColorMatrix[i], kMatrix[i]) << i;
        EXPECT_EQ(c1360::CcdColorMatrixB[i], kMatrixB[i]) << i;
    }
}

}  // namespace ccd_1360_test
}  // namespace kestrio::test
