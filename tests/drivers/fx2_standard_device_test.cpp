// The 8 MP and 9 MP standard-map sensors on FX2 boards: their arithmetic (gain codes with the
// binary factors, exposure rows, design B's window and line length), their tables, and the
// register sequences each design sends: open, speed, window per resolution and mode, region
// of interest, still, stop; and each model's factory data block with its five defect tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "camera/device_data_builder.h"
#include "driver_fixture.h"
#include "../table_digest.h"
#include "window_sensor.h"
#include "drivers/cmos16/brannoc09.h"
#include "drivers/cmos16/brannoc10.h"
#include "drivers/cmos16/brannoc11.h"
#include "drivers/cmos16/brannoc12.h"
#include "drivers/cmos16/dervale05.h"
#include "drivers/cmos16/dervale06.h"
#include "drivers/cmos16/ten_mp.h"

namespace kestrio::test {
namespace fx2_standard_device_test {

using drivers::FamilyDriver;
using namespace drivers::cmos16;

// Builds the model record that the device fixtures open with. The resolution table is chosen by
// size class, and `tenMp` is checked before `nineMp`, so a record with both flags gets the 10 MP
// sizes. The flags and top speed follow `hardwareWindow` alone.
ModelRecord Record(const char *name, bool hardwareWindow, bool nineMp, bool tenMp = false)
{
    // FamilyRecord is always given false here. Only the three size tables differ between the
    // branches.
    ModelRecord record = tenMp    ? FamilyRecord(name, false, {{3584, 2748}, {1792, 1374}, {896, 684}})
                         : nineMp ? FamilyRecord(name, false, {{3488, 2616}, {1744, 1308}, {872, 654}})
                                  : FamilyRecord(name, false, {{3264, 2448}, {1600, 1200}, {800, 600}});
    // 0x29 and 0x21 are the same flag values the camera-level model table uses for design B and
    // design A models. Jorvane01 is built with `hardwareWindow` false, so it gets 0x21.
    record.flags = hardwareWindow ? 0x29 : 0x21;
    // Hardware-window models top out at speed 5 and the others at 6. A model that differs from
    // this, such as Jorvane01, overrides `maxSpeed` after the call.
    record.maxSpeed = hardwareWindow ? 5 : 6;
    return record;
}

// Function pointers to these accessors fill the case tables below, so each case can name its
// sensor without holding a reference.
const Fx2StandardSensor &Brannoc09() { return drivers::CommUsbBrannoc09::Sensor(); }
const Fx2StandardSensor &Brannoc10() { return drivers::CommUsbBrannoc10::Sensor(); }
const Fx2StandardSensor &Brannoc11() { return drivers::CommUsbBrannoc11::Sensor(); }
const Fx2StandardSensor &Brannoc12() { return drivers::CommUsbBrannoc12::Sensor(); }
const Fx2StandardSensor &Dervale05() { return drivers::CommUsbDervale05::Sensor(); }
const Fx2StandardSensor &Dervale06() { return drivers::CommUsbDervale06::Sensor(); }
// The 10 MP sensors are reached through their constants rather than a driver class's Sensor().
const Fx2StandardSensor &Brannoc13() { return kBrannoc13Sensor; }
const Fx2StandardSensor &Dervale07() { return kDervale07Sensor; }

// Each case pairs a gain percent with the register code expected for one code family. The cases
// sit at 100 %, 300 %, below the range, above it, and on both sides of each piece boundary. The
// pair comments give the internal value on either side, for example d 127 | 128.
TEST(Fx2StandardArithmetic, GainCodesAtTheRangeEndsAndPieceBoundaries)
{
    // `gain` is a percent and `expected` is the whole 16-bit register value, including its high
    // bits.
    struct Case {
        GainCode code;
        uint16_t gain, expected;
    } const cases[] = {
        {GainCode::PiecesA8, 100, 0x0444}, {GainCode::PiecesA8, 300, 0x04E6}, {GainCode::PiecesA8, 1, 0x0444},
        {GainCode::PiecesA8, 187, 0x047F}, {GainCode::PiecesA8, 189, 0x04C0},  // d 127 | 128
        {GainCode::PiecesA8, 375, 0x04FF}, {GainCode::PiecesA8, 377, 0x05C0},  // d 255 | 256
        {GainCode::PiecesA8, 752, 0x05FF}, {GainCode::PiecesA8, 753, 0x0444},  // d 511 | 512
        {GainCode::PiecesA9, 100, 0x2030}, {GainCode::PiecesA9, 300, 0x20C8}, {GainCode::PiecesA9, 2, 0x2030},
        {GainCode::PiecesA9, 1066, 0x2180 + 127}, {GainCode::PiecesA9, 1067, 0x2380 + 64},  // d 511 | 512
        {GainCode::PiecesB, 100, 0x1069}, {GainCode::PiecesB, 300, 0x11CE}, {GainCode::PiecesB, 0, 0x1000},
        {GainCode::PiecesB, 120, 0x107E}, {GainCode::PiecesB, 121, 0x10BF},  // d 126 | 127
        {GainCode::PiecesB, 344, 0x11DA}, {GainCode::PiecesB, 474, 0x11FC},
        {GainCode::PiecesB, 967, 0x1980 + 126}, {GainCode::PiecesB, 968, 0x2980 + 127},  // d 1015 | 1016
        {GainCode::PiecesB, 1935, 0x2980 + 253},  // d 2031
        {GainCode::PiecesB, 1936, 0x0069},  // d 2032
        {GainCode::DividedB, 100, 0x1069}, {GainCode::DividedB, 200, 0x2069}, {GainCode::DividedB, 300, 0x3069},
        {GainCode::DividedB, 120, 0x107E}, {GainCode::DividedB, 121, 0x203F},  // v 126 | 127
        {GainCode::DividedB, 241, 0x207E}, {GainCode::DividedB, 242, 0x3054},  // v 253 | 254
        {GainCode::DividedB, 474, 0x407C}, {GainCode::DividedB, 846, 0x707E},  // v 497, 888
    };
    // The gain code is cast to int so that a failure prints which family it came from.
    for (const Case &c : cases)
        EXPECT_EQ(GainToCode(c.code, c.gain), c.expected) << int(c.code) << " " << c.gain;
}

// For a binary factor (third field true), the test expects gain × numerator / denominator to land
// one lower at exact multiples. 100 × 1.15 gives 114 rather than 115, and 300 × 1.15 gives 344.
// 101 × 1.15 = 116.15 still truncates to 116. A non-binary factor gives the exact product: 300 ×
// 1.58 = 474.
TEST(Fx2StandardArithmetic, ScaledGainsTruncateTheBinaryFactors)
{
    // The binary 1.15 and 1.18 lie just below: exact multiples truncate one lower.
    struct Case {
        // GainFactor is brace-built as numerator, denominator, binary flag.
        GainFactor factor;
        uint16_t gain, expected;
    } const cases[] = {
        {{115, 100, true}, 100, 114}, {{115, 100, true}, 300, 344}, {{115, 100, true}, 101, 116},
        {{115, 100, true}, 0, 0},     {{118, 100, true}, 100, 117}, {{135, 100, false}, 100, 135},
        {{158, 100, false}, 300, 474}, {{125, 100, false}, 100, 125}, {{150, 100, false}, 300, 450},
        {{158, 100, false}, 65535, 103545 & 0xFFFF},
    };
    // The last case, 65535 × 1.58 = 103545, expects the result cut to 16 bits, that is 103545 −
    // 65536 = 38009.
    for (const Case &c : cases)
        EXPECT_EQ(ScaleGain(c.gain, c.factor), c.expected) << c.factor.numerator << " x " << c.gain;
}

TEST(Fx2StandardArithmetic, ExposureRowsToTheNearest)
{
    // A lineLength of 0 means that the sensor's own field line is used (design A), or that no
    // window has been set yet (design B, which then yields 0 rows).
    struct Case {
        const Fx2StandardSensor &(*sensor)();
        uint32_t us;
        uint16_t speed;
        int index, mode;
        uint16_t lineLength;
        int64_t rows;
    } const cases[] = {
        {Brannoc09, 150000, 6, 0, 1, 0, 703},
        {Brannoc09, 2000000, 6, 2, 1, 0, 37500},
        {Brannoc11, 2000000, 6, 2, 1, 0, 48000},
        {Brannoc09, 0, 0, 0, 1, 0, 1},  // taken as 427 us
        {Brannoc09, 5000000, 0, 1, 0, 0, 5859},  // taken as 2 s: 24e6 / 4096
        {Brannoc10, 6400, 0, 0, 1, 9528, 32},
        {Dervale05, 6400, 0, 0, 1, 12528, 49},
        {Brannoc10, 6400, 0, 1, 0, 2600, 59},  // bin at index 1 counts twice the line
        {Brannoc10, 6400, 0, 1, 1, 2600, 118},
        {Brannoc10, 6400, 0, 0, 0, 2600, 118},  // index 0 never doubles
        {Brannoc10, 6400, 0, 0, 1, 0, 0},  // no line length yet: nothing to count in
        {Brannoc13, 2000000, 0, 0, 1, 10168, 9441},
        {Brannoc13, 50, 0, 0, 1, 10168, 2},  // taken as 400 us
        {Dervale07, 300000, 0, 0, 1, 13168, 2187},
        {Brannoc13, 300000, 0, 1, 0, 5584, 1289},  // bin: twice the line
        {Brannoc13, 300000, 0, 1, 1, 5584, 2579},
        {Dervale07, 2000000, 5, 0, 1, 1864, 103004},  // more than the register holds
    };
    // Design B cases use a fixed clock, 48 or 96 per µs. Bin mode at a reduced index doubles the
    // line: Brannoc10 at 6400 µs over a 2600 line gives 307200 / 5200 = 59 in bin and 307200 /
    // 2600 = 118 in skip. Dervale07's 2 s at 96 clocks over a 1864 line is 103004 rows, which
    // ExposureToRows returns unclamped.
    for (const Case &c : cases)
        EXPECT_EQ(ExposureToRows(c.sensor(), c.us, c.speed, c.index, c.mode, c.lineLength), c.rows)
            << c.us << " " << c.index << " " << c.mode;
    // IntegrationRows clamps to the 16-bit register: 116505 becomes 0xFFFF, while 65535 and 703
    // pass unchanged.
    EXPECT_EQ(IntegrationRows(116505), 0xFFFF);
    EXPECT_EQ(IntegrationRows(65535), 0xFFFF);
    EXPECT_EQ(IntegrationRows(703), 703);
}

TEST(Fx2StandardArithmetic, DesignBWindowsForRegionsResolutionsModesAndSpeeds)
{
    // An empty RECT asks for the whole field of the resolution. A region is in output pixels of
    // that resolution, with right and bottom exclusive: {0, 0, 16, 16} is 16 × 16.
    struct Case {
        const Fx2StandardSensor &(*sensor)();
        int index, mode;
        uint16_t speed;
        RECT region;
        WindowRegisters expected;
    } const cases[] = {
        {Brannoc10, 0, 1, 0, {}, {232, 3495, 158, 2605, 0x0041, 0x0121, 3264, 2448, 2591, 9528}},
        {Brannoc10, 0, 1, 5, {}, {232, 3495, 158, 2605, 0x0041, 0x0121, 3264, 2448, 2591, 6968}},
        {Brannoc10, 0, 1, 5, {0, 0, 16, 16}, {232, 247, 158, 173, 0x0041, 0x0121, 16, 16, 159, 1648}},
        {Brannoc12, 1, 0, 5, {100, 50, 116, 66}, {284, 313, 148, 177, 0x04C3, 0x0222, 16, 16, 242, 1640}},
        {Brannoc12, 1, 1, 5, {100, 50, 116, 66}, {284, 313, 148, 177, 0x00C3, 0x0121, 16, 16, 242, 1656}},
        {Brannoc10, 2, 0, 3, {}, {96, 3289, 54, 2447, 0x05C7, 0x0222, 800, 600, 816, 2300}},
        {Brannoc12, 2, 1, 3, {}, {60, 3541, 28, 2637, 0x01C7, 0x0121, 872, 654, 870, 2344}},
        {Dervale05, 0, 1, 5, {}, {232, 3495, 158, 2605, 0x0041, 0x0121, 3264, 2448, 2591, 8500}},
        {Dervale06, 1, 1, 0, {}, {84, 3569, 48, 2661, 0x00C3, 0x0121, 1744, 1308, 1534, 8488}},
        {Dervale06, 2, 1, 5, {8, 4, 24, 20}, {92, 149, 44, 101, 0x01C7, 0x0121, 16, 16, 232, 1656}},
        {Brannoc13, 0, 1, 0, {}, {72, 3655, 8, 2755, 0x0041, 0x0121, 3584, 2748, 2891, 10168}},
        {Dervale07, 0, 1, 0, {}, {72, 3655, 8, 2755, 0x0041, 0x0121, 3584, 2748, 2891, 13168}},
        {Brannoc13, 0, 1, 5, {0, 0, 16, 16}, {72, 87, 8, 23, 0x0041, 0x0121, 16, 16, 159, 1648}},
        {Brannoc13, 1, 0, 5, {0, 0, 16, 16}, {80, 109, 16, 45, 0x04C3, 0x0222, 16, 16, 242, 1640}},
        {Brannoc13, 1, 1, 0, {}, {80, 3661, 16, 2761, 0x00C3, 0x0121, 1792, 1374, 1600, 5584}},
        {Dervale07, 2, 1, 0, {}, {80, 3657, 12, 2741, 0x01C7, 0x0121, 896, 684, 900, 7792}},
    };
    for (const Case &c : cases) {
        const WindowRegisters w = RoiWindow(c.sensor(), c.index, c.mode, c.speed, c.region);
        const WindowRegisters &e = c.expected;
        SCOPED_TRACE(::testing::Message() << c.index << " " << c.mode << " " << c.speed << " " << c.region.left);
        EXPECT_EQ(w.firstColumn, e.firstColumn);
        EXPECT_EQ(w.lastColumn, e.lastColumn);
        EXPECT_EQ(w.firstRow, e.firstRow);
        EXPECT_EQ(w.lastRow, e.lastRow);
        EXPECT_EQ(w.readMode, e.readMode);
        EXPECT_EQ(w.readControl, e.readControl);
        EXPECT_EQ(w.width, e.width);
        EXPECT_EQ(w.height, e.height);
        EXPECT_EQ(w.frameLength, e.frameLength);
        EXPECT_EQ(w.lineLength, e.lineLength);
    }
}

// AlignRoi rounds left and top down to even and right and bottom up to even, so the window only
// grows. An already even rectangle is returned as is, and an empty one stays empty.
TEST(Fx2StandardArithmetic, RegionsAreWidenedToEvenEdges)
{
    struct Case {
        RECT in, out;
    } const cases[] = {
        {{3, 5, 101, 99}, {2, 4, 102, 100}}, {{2, 4, 18, 20}, {2, 4, 18, 20}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}};
    for (const Case &c : cases) {
        // {3, 5, 101, 99} becomes {2, 4, 102, 100}: each edge moves by at most one pixel.
        const RECT r = AlignRoi(c.in);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

// A frame is split into transfers of the length the model uses at that width. Every whole transfer
// is sent, then the remainder. When the bytes divide exactly, a zero-length transfer closes the
// frame. Brannoc09's 3264 × 2448 = 7990272 bytes is exactly 153 × 52224, so there are 154 chunks
// and the last is 0 bytes. Brannoc12's 9124608 bytes over 55808 is 163.5, giving 164 chunks ending
// in 27904 bytes.
TEST(Fx2StandardArithmetic, FramesTravelInTheModelsTransfers)
{
    struct Case {
        const Fx2StandardSensor &(*sensor)();
        unsigned width, height;
        uint32_t frameBytes, transfer, count, last;
    } const cases[] = {
        {Brannoc09, 3264, 2448, 0, 52224, 154, 0},       {Brannoc09, 1600, 1200, 0, 102400, 19, 76800},
        {Brannoc10, 800, 600, 0, 51200, 10, 19200},      {Brannoc11, 3488, 2616, 0, 111616, 82, 83712},
        {Brannoc11, 872, 654, 0, 111616, 6, 12208},      {Brannoc12, 3488, 2616, 0, 55808, 164, 27904},
        {Dervale06, 1744, 1308, 0, 111616, 21, 48832},   {Dervale06, 872, 654, 0, 55808, 11, 12208},
        {Brannoc10, 3264, 2448, 800000, 52224, 16, 16640},  // a 1000 x 800 window
        {Brannoc10, 3264, 2448, 128 * 16, 52224, 1, 2048},  // a 128 x 16 window: one short transfer
        {Brannoc13, 3584, 2748, 0, 57344, 172, 43008},   {Brannoc13, 1792, 1374, 0, 114688, 22, 53760},
        {Dervale07, 896, 684, 0, 57344, 11, 39424},
        {Brannoc13, 3584, 2748, 3584 * 16, 57344, 2, 0},  // a 3584 x 16 window: a closing empty transfer
    };
    for (const Case &c : cases) {
        // A nonzero frameBytes models a hardware window smaller than the width × height passed for
        // the transfer length. The 1000 × 800 window is 800000 bytes = 15 × 52224 + 16640, so 16
        // chunks.
        const uint32_t bytes = c.frameBytes != 0 ? c.frameBytes : c.width * c.height;
        // The transfer length depends only on the sensor and the width. 6000 is passed through
        // unchanged in every case.
        const FrameGeometry g = FrameGeometry::ForFrameBytes(bytes, TransferLength(c.sensor(), c.width), 6000);
        EXPECT_EQ(g.transferLength, c.transfer) << c.width;
        EXPECT_EQ(g.chunkCount, c.count) << c.width;
        EXPECT_EQ(g.lastChunkLength, c.last) << c.width;
    }
}

// The register tables transcribed once: their sizes, a checksum, the entries quoted.
TEST(Fx2StandardTables, LookupTablesAndTheStartUpTable)
{
    // One checked lookup table: a pointer, its LutDigest checksum, and three quoted entries.
    struct Lut {
        const uint8_t *table;
        uint32_t digest;
        uint8_t at17, at100, at223;
    };
    const drivers::ModelTraits &b09 = drivers::CommUsbBrannoc09::Traits();
    const drivers::ModelTraits &b11 = drivers::CommUsbBrannoc11::Traits();
    // Brannoc09's, Brannoc11's and design B's raw tables differ: entry 17 is 4, 3 and 13.
    const Lut luts[] = {
        {b09.holder.rawLut, 0x801B01FAu, 4, 96, 223},
        {b11.holder.rawLut, 0x6E3C0337u, 3, 95, 223},
        {kDesignBRawLut, 0xA42C962Cu, 13, 99, 223},
    };
    for (const Lut &l : luts) {
        ASSERT_NE(l.table, nullptr);
        // The digest guards all 256 entries at once, and the three quoted entries show where a
        // mismatch lies.
        EXPECT_EQ(LutDigest(l.table), l.digest);
        EXPECT_EQ(l.table[17], l.at17);
        EXPECT_EQ(l.table[100], l.at100);
        EXPECT_EQ(l.table[223], l.at223);
        EXPECT_EQ(l.table[255], 255);
        // Every table must be non-decreasing and end at 255. ASSERT stops at the first step down,
        // so a broken table reports one index, not hundreds.
        for (int i = 1; i < 256; i++)
            ASSERT_LE(l.table[i - 1], l.table[i]) << i;
    }
    // Brannoc10 and Dervale06 share the very array kDesignBRawLut: the pointers, not only the
    // contents, are compared.
    for (const drivers::ModelTraits *t : {&drivers::CommUsbBrannoc10::Traits(), &drivers::CommUsbDervale06::Traits()})
        EXPECT_EQ(t->holder.rawLut, kDesignBRawLut);
    // The 10 MP models' table is entry i = i - d(i), d by ranges of inputs.
    const struct {
        // `last` is the highest input of a range and `d` the amount subtracted over it. The ranges
        // are walked in order, starting at input 0.
        int last, d;
    } steps[] = {{0, 0},    {1, 1},    {2, 2},    {4, 3},    {5, 4},    {13, 5},   {31, 4},
                 {35, 3},   {52, 2},   {84, 1},   {95, 0},   {105, 1},  {123, 2},  {130, 1},
                 {138, 0},  {148, -1}, {162, 0},  {175, 1},  {193, 2},  {215, 1},  {255, 0}};
    // `input` carries over between ranges, so each step covers the inputs after the previous
    // `last`. For example, input 17 falls in {31, 4} and gives 13, and input 100 falls in {105, 1}
    // and gives 99, matching the quoted entries above.
    int input = 0;
    for (const auto &step : steps)
        for (; input <= step.last; input++)
            EXPECT_EQ(kDesignBRawLut[input], input - step.d) << input;
    for (const drivers::ModelTraits *t : {&drivers::CommUsbBrannoc13::Traits(), &drivers::CommUsbDervale07::Traits(),
                                          &drivers::CommUsbFyllane04::Traits()})
        EXPECT_EQ(t->holder.rawLut, kDesignBRawLut);
    // Jorvane01's line lengths: 18 entries by checksum, the corners, and 7600 outside the table.
    uint32_t lines = 0;
    // Folds all 18 line lengths, 3 indices × speeds 0..5, into one number as lines × 31 + value in
    // 32-bit arithmetic. Wrapping is defined for unsigned values, and any single changed entry or
    // swapped pair changes the result.
    for (int index = 0; index < 3; index++)
        for (uint16_t speed = 0; speed <= 5; speed++)
            lines = lines * 31u + Jorvane01LineLength(index, speed);
    EXPECT_EQ(lines, 2163395032u);
    EXPECT_EQ(Jorvane01LineLength(0, 0), 9600);
    EXPECT_EQ(Jorvane01LineLength(2, 5), 2000);
    // An index or speed outside the 3 × 6 table gives 7600 rather than failing.
    EXPECT_EQ(Jorvane01LineLength(0, 6), 7600);
    EXPECT_EQ(Jorvane01LineLength(3, 0), 7600);
    // The checked start-up table has 13 register writes. Its digest is FNV over (position,
    // register, value), so reordering entries changes it as well.
    EXPECT_EQ(std::size(kCheckedStartUpTable), 13u);
    uint32_t startUpDigest = kFnvBasis;
    // Each entry's own index is hashed with it, so two swapped entries do not keep the same
    // digest.
    for (uint32_t i = 0; i < std::size(kCheckedStartUpTable); i++)
        startUpDigest = FnvAdd(startUpDigest, {i, kCheckedStartUpTable[i].reg, kCheckedStartUpTable[i].value});
    EXPECT_EQ(startUpDigest, 0xA5D81857u);
    EXPECT_EQ(kCheckedStartUpTable[0].reg, 0x311A);
    EXPECT_EQ(kCheckedStartUpTable[0].value, 0x7158);
    EXPECT_EQ(kCheckedStartUpTable[12].reg, 0x3178);
    // Each design B matrix row sums to 1.
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(kDesignBColorMatrix[3 * r] + kDesignBColorMatrix[3 * r + 1] + kDesignBColorMatrix[3 * r + 2], 1.0,
                    1e-5);
}

// Each model's record as its tables quote it: resolutions, the clock set-up, and per resolution
// the whole field (origin, frame length, the still set-up's line length and read mode, bin /
// skip). Design B's pixel clock and its line-length offsets by speed are checked through the
// exposure and window arithmetic that uses them, the expected side from the quoted formula.
struct FieldQuote {
    // The field quoted per resolution. `line` and `readMode` are indexed by mode, 0 for bin and 1
    // for skip, as the loop below reads them.
    uint16_t firstColumn, firstRow, frameLength, line[2], readMode[2];
};
// One model's quoted record. `offsets` holds design B's line-length additions per resolution and
// speed 0..5. Design A entries leave it empty because their clock follows the speed instead.
struct ModelQuote {
    const char *name;
    const Fx2StandardSensor &(*sensor)();
    uint16_t width[3], height[3];
    uint16_t pll[6];
    // The test's own switch between the two designs: zero means the checks end after the field
    // table, with hardwareWindow expected false.
    uint16_t clocksPerUs;  // 0: design A, whose clock follows the speed
    uint32_t exposureMinimum;
    // The gains ScaleGain yields at 100 % and 120 % with firstFactor (blue) and secondFactor
    // (red), so both the factor and its binary flag are checked. Design B's 114 at 100 % is the
    // truncated binary 1.15.
    uint16_t blue[2], red[2];  // the two factors' gains at 100 % and 120 %
    FieldQuote fields[3];
    uint16_t offsets[3][6];
};
// Brannoc09 and Brannoc11 come first with clocksPerUs 0. The other six are design B and have speed
// offsets.
const ModelQuote kModelQuotes[] = {
    {"Brannoc09", Brannoc09, {3264, 1600, 800}, {2448, 1200, 600}, {4, 1, 8, 1, 4, 64}, 0, 427, {125, 150}, {135, 162},
     {{0, 8, 2560, {10240, 10240}, {0x0224, 0x0224}},
      {32, 32, 1536, {4096, 3500}, {0x066C, 0x026C}},
      {32, 32, 700, {3072, 2560}, {0x06FC, 0x02FC}}},
     {}},
    {"Brannoc11", Brannoc11, {3488, 1744, 872}, {2616, 1308, 654}, {4, 1, 8, 1, 4, 64}, 0, 375, {117, 141}, {150, 180},
     {{0, 0, 2800, {9000, 9000}, {0x0241, 0x0241}},
      {0, 0, 1480, {4500, 3600}, {0x06C3, 0x02C3}},
      {0, 0, 900, {3000, 2000}, {0x07C7, 0x03C7}}},
     {}},
    {"Brannoc10", Brannoc10, {3264, 1600, 800}, {2448, 1200, 600}, {4, 1, 8, 1, 4, 32}, 48, 400, {114, 137}, {158, 189},
     {{232, 158, 2891, {9528, 9528}, {0x0041, 0x0041}},
      {156, 104, 1600, {5200, 5200}, {0x04C3, 0x00C3}},
      {96, 54, 900, {2800, 2800}, {0x05C7, 0x01C7}}},
     {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 700, 600, 450}}},
    {"Brannoc12", Brannoc12, {3488, 1744, 872}, {2616, 1308, 654}, {4, 1, 8, 1, 4, 32}, 48, 400, {114, 137}, {158, 189},
     {{120, 74, 2891, {9976, 9976}, {0x0041, 0x0041}},
      {84, 48, 1600, {5488, 5488}, {0x04C3, 0x00C3}},
      {60, 28, 900, {2944, 2944}, {0x05C7, 0x01C7}}},
     {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 600, 500, 400}}},
    {"Dervale05", Dervale05, {3264, 1600, 800}, {2448, 1200, 600}, {6, 1, 12, 1, 1, 24}, 96, 400, {114, 137}, {158, 189},
     {{232, 158, 2891, {12528, 12528}, {0x0041, 0x0041}},
      {156, 104, 1600, {8200, 8200}, {0x04C3, 0x00C3}},
      {96, 54, 900, {4600, 4600}, {0x05C7, 0x01C7}}},
     {{6000, 3500, 3000, 2500, 2200, 1972}, {3000, 2500, 2000, 1500, 1200, 800}, {2500, 2000, 1600, 1300, 1000, 700}}},
    {"Dervale06", Dervale06, {3488, 1744, 872}, {2616, 1308, 654}, {6, 1, 12, 1, 1, 24}, 96, 400, {114, 137}, {158, 189},
     {{120, 74, 2891, {12976, 12976}, {0x0041, 0x0041}},
      {84, 48, 1600, {8488, 8488}, {0x04C3, 0x00C3}},
      {60, 28, 900, {4744, 4744}, {0x05C7, 0x01C7}}},
     {{8000, 4000, 3500, 3000, 2500, 2024}, {5000, 3000, 2500, 1800, 1200, 812}, {3000, 2000, 1800, 1500, 1250, 756}}},
    {"Brannoc13", Brannoc13, {3584, 1792, 896}, {2748, 1374, 684}, {4, 1, 8, 1, 4, 32}, 48, 400, {114, 137}, {158, 189},
     {{72, 8, 2891, {10168, 10168}, {0x0041, 0x0041}},
      {80, 16, 1600, {5584, 5584}, {0x04C3, 0x00C3}},
      {80, 12, 900, {4784, 4784}, {0x05C7, 0x01C7}}},
     {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 600, 400, 208}}},
    {"Dervale07", Dervale07, {3584, 1792, 896}, {2748, 1374, 684}, {6, 1, 12, 1, 1, 24}, 96, 400, {114, 137}, {158, 189},
     {{72, 8, 2891, {13168, 13168}, {0x0041, 0x0041}},
      {80, 16, 1600, {8584, 8584}, {0x04C3, 0x00C3}},
      {80, 12, 900, {4792, 4792}, {0x05C7, 0x01C7}}},
     {{6000, 4000, 3500, 3000, 2500, 1832}, {5000, 3000, 2500, 2000, 1500, 916}, {6000, 3500, 3000, 2500, 1800, 1208}}},
};

// Checks every quoted constant. For design B it also rebuilds the whole-field window for each
// index, mode and speed 0..5 from the formula and compares it with RoiWindow, so a changed offset
// or floor shows up as a window mismatch.
TEST(Fx2StandardTables, EachModelsRecordAsQuoted)
{
    for (const ModelQuote &q : kModelQuotes) {
        SCOPED_TRACE(q.name);
        const Fx2StandardSensor &sensor = q.sensor();
        // The clock set-up's six values in table order, which Pll() below writes to their
        // registers.
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(sensor.pll[k], q.pll[k]) << "clock set-up " << k;
        EXPECT_EQ(sensor.exposureMinimum, q.exposureMinimum);
        EXPECT_EQ(sensor.exposureMaximum, 2000000u);
        for (int g = 0; g < 2; g++) {
            const uint16_t percent = g == 0 ? 100 : 120;
            EXPECT_EQ(ScaleGain(percent, sensor.firstFactor), q.blue[g]) << percent;
            EXPECT_EQ(ScaleGain(percent, sensor.secondFactor), q.red[g]) << percent;
        }
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sensor.resolutions[i].width, q.width[i]);
            EXPECT_EQ(sensor.resolutions[i].height, q.height[i]);
            // One output pixel spans 1, 2 or 4 sensor pixels along each axis.
            EXPECT_EQ(sensor.resolutions[i].ratioNum, 1 << i);
            EXPECT_EQ(sensor.resolutions[i].ratioDen, 1);
            const FieldWindow &w = sensor.windows[i];
            const FieldQuote &f = q.fields[i];
            EXPECT_EQ(w.firstColumn, f.firstColumn);
            EXPECT_EQ(w.firstRow, f.firstRow);
            EXPECT_EQ(w.frameLength, f.frameLength);
            for (int mode = 0; mode < 2; mode++) {
                EXPECT_EQ(w.lineLength[mode], f.line[mode]) << "mode " << mode;
                EXPECT_EQ(w.readMode[mode], f.readMode[mode]) << "mode " << mode;
            }
        }
        // Design A has no hardware window, so it has no formula to check.
        if (q.clocksPerUs == 0) {
            EXPECT_FALSE(sensor.hardwareWindow);
            continue;
        }
        ASSERT_TRUE(sensor.hardwareWindow);
        // 100 ms over lines of 10,000 pixel clocks: ten rows per pixel clock of a microsecond.
        EXPECT_EQ(ExposureToRows(sensor, 100000, 0, 0, 1, 10000), 10 * q.clocksPerUs);
        // What each index adds to the output height to make the frame length: Brannoc10's index 2
        // gives 600 + 216 = 816.
        const uint16_t frameAdd[3] = {143, 226, 216};
        for (int i = 0; i < 3; i++) {
            const uint16_t step = static_cast<uint16_t>(1 << i), W = q.width[i], H = q.height[i];
            for (int mode = 0; mode < 2; mode++) {
                for (uint16_t speed = 0; speed <= 5; speed++) {
                    SCOPED_TRACE(::testing::Message() << "index " << i << " mode " << mode << " speed " << speed);
                    const WindowRegisters r = RoiWindow(sensor, i, mode, speed, RECT{});
                    EXPECT_EQ(r.firstColumn, q.fields[i].firstColumn);
                    // At step 4 and width 800, for example, the window spans 800 × 4 − 7 = 3193
                    // array columns past the first.
                    EXPECT_EQ(r.lastColumn, q.fields[i].firstColumn + W * step - (2 * step - 1));
                    EXPECT_EQ(r.firstRow, q.fields[i].firstRow);
                    EXPECT_EQ(r.lastRow, q.fields[i].firstRow + H * step - (2 * step - 1));
                    EXPECT_EQ(r.width, W);
                    EXPECT_EQ(r.height, H);
                    // The frame length depends only on the height and index, not on speed or mode.
                    EXPECT_EQ(r.frameLength, H + frameAdd[i]);
                    const bool bin = mode == 0;
                    const uint16_t readMode[3] = {0x0041, static_cast<uint16_t>(bin ? 0x04C3 : 0x00C3),
                                                  static_cast<uint16_t>(bin ? 0x05C7 : 0x01C7)};
                    EXPECT_EQ(r.readMode, readMode[i]);
                    EXPECT_EQ(r.readControl, i != 0 && bin ? 0x0222 : 0x0121);
                    // Brannoc10 at index 2 in bin at speed 3: 2 × 800 + 700 = 2300. The floors are
                    // 1132 and 800 / 2 + 1632 = 2032, so 2300 stands, as in the window cases
                    // above.
                    int line = 2 * W + q.offsets[i][speed];
                    // Full resolution has one floor pair for both modes: 1648, and half the width
                    // plus 1134.
                    if (i == 0) {
                        line = std::max(line, 1648);
                        line = std::max(line, W / 2 + 1134);
                    } else {
                        // Reduced resolutions floor bin and skip differently: 1132 or 1134, then
                        // half the width plus 1632 or 1648.
                        line = std::max(line, bin ? 1132 : 1134);
                        line = std::max(line, W / 2 + (bin ? 1632 : 1648));
                    }
                    EXPECT_EQ(r.lineLength, line);
                }
            }
        }
    }
}

// --- Register sequences against the simulated board --------------------------------------------

SensorWrites Hold() { return {{0x0104, 0x0100}}; }
// Hold() and Release() bracket register groups. The sensor's writesOutsideHold() counts writes
// made outside such a bracket.
SensorWrites Release() { return {{0x0104, 0}}; }

// Design A's whole field as written: hold, array window, read mode, scaler, output size,
// Brannoc11's reset control, frame and line length, release.
struct DesignAWindow {
    // One design A window as the driver writes it. readMode already carries the mode, and the
    // values are copied from the model tables.
    uint16_t firstColumn, lastColumn, firstRow, lastRow, readMode, width, height, frameLength, lineLength;
};
// The order of the returned writes is part of the expectation: the comparison is against the whole
// sequence.
SensorWrites DesignAWindowWrites(const DesignAWindow &w, bool brannoc11)
{
    SensorWrites writes = {{0x0104, 0x0100}, {0x0344, w.firstColumn}, {0x0348, w.lastColumn}, {0x0346, w.firstRow},
                           {0x034A, w.lastRow},  {0x3040, w.readMode},  {0x0400, 0},           {0x0404, 16},
                           {0x034C, w.width},    {0x034E, w.height}};
    // Only Brannoc11 adds this write, between the output size and the frame length.
    if (brannoc11)
        writes.push_back({0x301A, 0x94D0});
    writes.push_back({0x300A, w.frameLength});
    writes.push_back({0x300C, w.lineLength});
    writes.push_back({0x0104, 0});
    return writes;
}

// Design B's window as ApplyRoi writes it.
SensorWrites DesignBWindowWrites(const WindowRegisters &w)
{
    // 14 writes: hold, four window edges, read mode, read control, scaler, output size, frame
    // length, line length, release. Design B's still sequence below puts the line before the frame
    // length, so it is spelled out there rather than built here.
    return {{0x0104, 0x0100}, {0x0344, w.firstColumn}, {0x0348, w.lastColumn}, {0x0346, w.firstRow},
            {0x034A, w.lastRow},  {0x3040, w.readMode},    {0x3016, w.readControl}, {0x0400, 0},
            {0x0404, 16},         {0x034C, w.width},       {0x034E, w.height},      {0x300A, w.frameLength},
            {0x300C, w.lineLength}, {0x0104, 0}};
}

// The registers are written in the order 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306, not in
// the order of the arguments' registers.
SensorWrites Pll(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f)
{
    return {{0x0300, a}, {0x0302, b}, {0x0308, c}, {0x030A, d}, {0x0304, e}, {0x0306, f}};
}

// Builds one driver per test case on a simulated board. The device fixtures pass &sensor_ so the
// test can read back the simulated sensor.
class Fx2StandardDevice : public DeviceTest {
protected:
    // Defaults are speed 5 and skip mode (1). At speed 5, design A runs 12 + 6 × 5 = 42 clocks per
    // µs.
    FamilyDriver &Brannoc09Device(uint16_t speed = 5, int mode = 1)
    {
        return MakeDevice<drivers::CommUsbBrannoc09>(Record("Brannoc09", false, false), sim::MakeBrannoc09(&sensor_),
                                                     speed, mode);
    }
    // sim::MakeBrannoc11 gets no sensor pointer, so sensor_ is not set by this device. Tests on
    // Brannoc11 read only the writes.
    FamilyDriver &Brannoc11Device(uint16_t speed = 5, int mode = 1)
    {
        return MakeDevice<drivers::CommUsbBrannoc11>(Record("Brannoc11", false, true), sim::MakeBrannoc11(), speed,
                                                     mode);
    }
    FamilyDriver &Brannoc10Device(uint16_t speed = 5, int mode = 1)
    {
        return MakeDevice<drivers::CommUsbBrannoc10>(Record("Brannoc10", true, false), sim::MakeBrannoc10(&sensor_),
                                                     speed, mode);
    }
    FamilyDriver &Dervale05Device(uint16_t speed = 5, int mode = 1)
    {
        return MakeDevice<drivers::CommUsbDervale05>(Record("Dervale05", true, false), sim::MakeDervale05(&sensor_),
                                                     speed, mode);
    }
    // Brannoc09, Brannoc10, Brannoc11, Brannoc12, Dervale05, Dervale06 by number.
    FamilyDriver &SixModelDevice(size_t model)
    {
        // The order matches the first six entries of the camera test's model table. The default
        // branch takes any number from 5 up as Dervale06.
        switch (model) {
        case 0:
            return Brannoc09Device();
        case 1:
            return Brannoc10Device();
        case 2:
            return Brannoc11Device();
        case 3:
            return MakeDevice<drivers::CommUsbBrannoc12>(Record("Brannoc12", true, true), sim::MakeBrannoc12(&sensor_),
                                                         5, 1);
        case 4:
            return Dervale05Device();
        default:
            return MakeDevice<drivers::CommUsbDervale06>(Record("Dervale06", true, true), sim::MakeDervale06(&sensor_),
                                                         5, 1);
        }
    }
    // Both 10 MP models are built with hardwareWindow true and nineMp false, so Record gives them
    // flags 0x29 and top speed 5.
    FamilyDriver &TenMpDevice(bool brannoc13, uint16_t speed = 5, int mode = 1)
    {
        if (brannoc13)
            return MakeDevice<drivers::CommUsbBrannoc13>(Record("Brannoc13", true, false, true),
                                                         sim::MakeBrannoc13(&sensor_), speed, mode);
        return MakeDevice<drivers::CommUsbDervale07>(Record("Dervale07", true, false, true),
                                                     sim::MakeDervale07(&sensor_), speed, mode);
    }
    FamilyDriver &Jorvane01Device(uint16_t speed = 5, int mode = 1)
    {
        ModelRecord record = Record("Jorvane01", false, false, true);
        record.maxSpeed = 5;
        return MakeDevice<drivers::CommUsbJorvane01>(record, sim::MakeJorvane01(&sensor_), speed, mode);
    }
    // Counts the board requests with this code recorded so far. The factory-block test uses it to
    // tell whether a second open reads the block again.
    size_t Requests(uint8_t code)
    {
        const auto requests = camera_->requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const sim::RequestRecord &r) { return r.request == code; }));
    }
    // The read thread's window step before a frame.
    void WindowStep(FamilyDriver &device)
    {
        // Both outputs are discarded; only the writes the step makes matter. The false argument is
        // passed unchanged to TakeRoiChange.
        RECT region{}, window{};
        device.TakeRoiChange(&region, &window, false);
    }
    // Set by the sim factory through the pointer passed in. It keeps the sensor after the device
    // is made, so register values and writesOutsideHold() can be read back.
    std::shared_ptr<sim::WindowSensor> sensor_;
};

// The checked start-up table is written between the reset and standby. The expected sequence is
// then clock set-up under a hold, streaming on, the whole field at index 0, the speed's clock, two
// exposure writes and three gains. Rows are 42 × 150000 / 10240 = 615.2, so 615.
TEST_F(Fx2StandardDevice, DesignAOpensWithTheCheckedStartUpThenSpeedExposureAndGain)
{
    FamilyDriver &device = Brannoc09Device();
    ASSERT_TRUE(device.OpenCamera(0));
    SensorWrites table;
    for (const drivers::RegisterWrite &w : kCheckedStartUpTable)
        table.push_back({w.reg, w.value});
    // Speed 5: 42 clocks per microsecond, 10240-clock lines: 150 ms is 615 rows.
    const SensorWrites expected = Concat({
        {{0x0103, 0x0100}},
        table,
        {{0x0100, 0}},
        Hold(),
        Pll(4, 1, 8, 1, 4, 64),
        {{0x301A, 0x90D8}},
        Release(),
        {{0x0100, 0x0100}, {0x301A, 0x90D8}},
        DesignAWindowWrites({0, 3263, 8, 2455, 0x0224, 3264, 2448, 2560, 10240}, false),
        ClockWrites(56),
        {{0x3012, 615}, {0x3012, 615}},
        GainWrites(0x0444, 0x0455, 0x045B),
    });
    // Compared whole, so an extra, missing or reordered write fails, not only a wrong value.
    EXPECT_EQ(Writes(), expected);
    // The board's recorded states across the open, in order.
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    // The sensor took its window and gains as groups, and streams the window it was given.
    EXPECT_EQ(sensor_->writesOutsideHold(), 0u);
    EXPECT_EQ(sensor_->registerValue(0x034C), 3264);
    EXPECT_EQ(sensor_->registerValue(0x034E), 2448);

    // Stop: the reset, then the board stops and closes.
    camera_->clearSensorWrites();
    // Stopping writes only the reset, then leaves the board stopped and the device closed.
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

// With a simulated sensor that answers 0x1234 at the chip-id register, the open fails after the
// reset and writes nothing else.
TEST_F(Fx2StandardDevice, DesignAWithAnotherIdentificationOpensNothingButTheReset)
{
    FamilyDriver &device = Brannoc09Device();
    camera_->setSensor(std::make_shared<sim::WindowSensor>(wire::kChipIdRegister, 0x1234));
    EXPECT_FALSE(device.OpenCamera(2));
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
}

// Brannoc11 replaces the checked table with a bare hold. Its window carries the extra 0x301A
// write, and it adds a 0x3064 write before the clock. Rows are 42 × 150000 / 2000 = 3150.
TEST_F(Fx2StandardDevice, Brannoc11StartsWithoutACheck)
{
    FamilyDriver &device = Brannoc11Device();
    ASSERT_TRUE(device.OpenCamera(2));
    // 150 ms at speed 5 over 2000-clock lines (skip) is 3150 rows.
    const SensorWrites expected = Concat({
        {{0x0103, 0x0100}},
        Hold(),
        {{0x0100, 0}},
        Hold(),
        Pll(4, 1, 8, 1, 4, 64),
        {{0x301A, 0x90D8}},
        Release(),
        {{0x0100, 0x0100}},
        DesignAWindowWrites({0, 3481, 0, 2609, 0x03C7, 872, 654, 900, 2000}, true),
        {{0x3064, 0x0805}},
        ClockWrites(56),
        {{0x3012, 3150}, {0x3012, 3150}},
        GainWrites(0x2030, 0x2038, 0x2048),
    });
    EXPECT_EQ(Writes(), expected);
}

// Design A writes a new speed's clock and the exposure rows at once, not at the next frame. Each
// iteration opens a fresh Brannoc09 at index 0, whose line is 10240.
TEST_F(Fx2StandardDevice, DesignASpeedsSetThePllAtOnce)
{
    for (uint16_t speed : {0, 3, 6}) {
        FamilyDriver &device = OpenedFor({0}, [&]() -> FamilyDriver & { return OpenAt(Brannoc09Device(), 0); });
        ASSERT_TRUE(device.SetSpeed(speed, false));
        // Design A's clock: 12, 30 and 48 per µs at speeds 0, 3 and 6.
        const int64_t clocks = 12 + 6 * speed;
        // Rounds to the nearest row by adding half of 10240. Speed 0: (1800000 + 5120) / 10240 =
        // 176.
        const auto rows = static_cast<uint16_t>((clocks * 150000 + 5120) / 10240);
        // The ClockWrites argument is 8 × speed + 16, which gives 56 at speed 5 as in the open
        // sequence above.
        EXPECT_EQ(Writes(), Concat({ClockWrites(static_cast<uint16_t>(8 * speed + 16)), {{0x3012, rows}}})) << speed;
        // The same speed again writes nothing.
        camera_->clearSensorWrites();
        // An unforced call with the stored speed writes nothing. Jorvane01's test below shows that
        // the forced call writes again.
        device.SetSpeed(speed, false);
        EXPECT_TRUE(Writes().empty());
    }
}

// SetMode only marks the change; OnFrame then writes it. The sequence is standby, hold, the window
// of the new mode, release, streaming on, and the rows recomputed over the new line.
TEST_F(Fx2StandardDevice, DesignAReprogramsTheWindowOfEachReducedModeAtTheNextFrame)
{
    struct Case {
        bool brannoc11;
        unsigned index;
        int mode;
        DesignAWindow window;
    } const cases[] = {
        {false, 1, 0, {32, 3229, 32, 2429, 0x066C, 1600, 1200, 1536, 4096}},
        {false, 1, 1, {32, 3229, 32, 2429, 0x026C, 1600, 1200, 1536, 3500}},
        {false, 2, 0, {32, 3225, 32, 2425, 0x06FC, 800, 600, 700, 3072}},
        {false, 2, 1, {32, 3225, 32, 2425, 0x02FC, 800, 600, 700, 2560}},
        {true, 1, 0, {0, 3485, 0, 2613, 0x06C3, 1744, 1308, 1480, 4500}},
        {true, 2, 1, {0, 3481, 0, 2609, 0x03C7, 872, 654, 900, 2000}},
    };
    for (const Case &c : cases) {
        // Opened in the other mode, switched to this one: the next frame re-programs.
        const int other = c.mode == 0 ? 1 : 0;
        FamilyDriver &device = c.brannoc11 ? Brannoc11Device(5, other) : Brannoc09Device(5, other);
        OpenAt(device, c.index);
        // Nothing is written here; the writes wait for the frame boundary.
        device.SetMode(c.mode);
        EXPECT_TRUE(Writes().empty());
        device.OnFrame();
        // Speed 5 is 42 clocks per µs. Brannoc09 at index 1 in bin, with a 4096 line, gives
        // (6300000 + 2048) / 4096 = 1538 rows.
        const auto rows = static_cast<uint16_t>((42 * 150000 + c.window.lineLength / 2) / c.window.lineLength);
        EXPECT_EQ(Writes(), Concat({{{0x0100, 0}}, Hold(), DesignAWindowWrites(c.window, c.brannoc11), Release(),
                                    {{0x0100, 0x0100}, {0x3012, rows}}}))
            << c.brannoc11 << " " << c.index << " " << c.mode;
    }
}

// Design B has no checked start-up table. After the clock it writes four set-up registers and then
// the window through the same path as a region change, then the rows (48 × 6400 / 9528 = 32) twice
// and the gains.
TEST_F(Fx2StandardDevice, DesignBOpensWithThePollThenTheWindowOfTheRegion)
{
    FamilyDriver &device = Brannoc10Device(0);
    ASSERT_TRUE(device.OpenCamera(0));
    // At speed 0 with no region, the expected window comes from RoiWindow itself. The formula is
    // checked separately in the record test.
    const WindowRegisters whole = RoiWindow(Brannoc10(), 0, 1, 0, RECT{});
    // 6400 us at 48 clocks per microsecond over 9528-clock lines: 32 rows.
    const SensorWrites expected = Concat({
        {{0x0103, 0x0100}, {0x0100, 0}},
        Hold(),
        Pll(4, 1, 8, 1, 4, 32),
        Release(),
        {{0x31AE, 0x0301}, {0x3064, 0x0805}, {0x3170, 0x0071}, {0x301A, 0x10DE}},
        DesignBWindowWrites(whole),
        {{0x3012, 32}, {0x3012, 32}},
        GainWrites(0x1069, 0x1077, 0x10D2),
    });
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(sensor_->writesOutsideHold(), 0u);
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
    EXPECT_FALSE(device.IsOpen());
}

// The 10 MP models open like Brannoc10, differing in clock set-up, rows and the third gain.
// Dervale07 uses the divided gain code: 0x2052 where Brannoc13 has 0x10D2. Each case then grabs
// one whole frame and checks it against the scene.
TEST_F(Fx2StandardDevice, TenMpModelsOpenWithTheirClockThenTheWindowOfTheRegion)
{
    struct Case {
        bool brannoc13;
        SensorWrites pll;
        // Brannoc13: 48 × 300000 / 10168 = 1416.2 gives 1416. Dervale07: 96 × 300000 / 13168 =
        // 2187.1 gives 2187.
        uint16_t rows;  // 300 ms over the whole field's line at speed 0
        SensorWrites gain;
    } const cases[] = {
        {true, Pll(4, 1, 8, 1, 4, 32), 1416, GainWrites(0x1069, 0x1077, 0x10D2)},
        // 96 clocks a microsecond over 13168-clock lines; the divided gain code.
        {false, Pll(6, 1, 12, 1, 1, 24), 2187, GainWrites(0x1069, 0x1077, 0x2052)},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = TenMpDevice(c.brannoc13, 0);
        ASSERT_TRUE(device.OpenCamera(0));
        // The whole field of index 0 in skip at speed 0, the same window the open wrote.
        const WindowRegisters whole = RoiWindow(c.brannoc13 ? Brannoc13() : Dervale07(), 0, 1, 0, RECT{});
        const SensorWrites expected = Concat({
            {{0x0103, 0x0100}, {0x0100, 0}},
            Hold(),
            c.pll,
            Release(),
            {{0x31AE, 0x0301}, {0x3064, 0x0805}, {0x3170, 0x0071}, {0x301A, 0x10DE}},
            DesignBWindowWrites(whole),
            {{0x3012, c.rows}, {0x3012, c.rows}},
            c.gain,
        });
        EXPECT_EQ(Writes(), expected) << c.brannoc13;
        EXPECT_EQ(sensor_->writesOutsideHold(), 0u);
        // The whole field at full width in transfers of 57,344 bytes, cut from the scene at the
        // array's column 72 and row 8.
        device.SetDeviceState(wire::kStateStreaming);
        // 3584 × 2748 = 9848832 bytes of frame, plus 4096 more. Everything starts at 0xEE so an
        // overrun shows in the spare bytes.
        std::vector<uint8_t> frame(9852928, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            // The grab runs under kPatientClock; the scope ends with this block.
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 3584, 2748, readEnable, true), 0);
        }
        // No bulk request was larger than one 57,344-byte transfer, the 10 MP full-width length
        // from the transfer table test.
        EXPECT_EQ(camera_->largestBulkRequest(), 57344);
        // The first byte past the frame is untouched, so the grab wrote no more than 3584 × 2748
        // bytes.
        EXPECT_EQ(frame[3584 * 2748], 0xEE);
        for (const auto &at : {std::pair<int, int>{0, 0}, {3583, 0}, {1000, 1500}, {3583, 2747}})
            EXPECT_EQ(frame[size_t(at.second) * 3584 + size_t(at.first)], sim::WindowSensor::SceneAt(72 + at.first, 8 + at.second))
                << at.first << "," << at.second;
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
        EXPECT_FALSE(device.IsOpen());
    }
}

// Jorvane01's whole field of a resolution: hold, array window, read mode, 0x3016, scaler, output
// size, frame length, release.
SensorWrites JorvaneMode(unsigned index, bool binned)
{
    // Jorvane01's three whole fields, with the same origins as the 10 MP design B fields. There is
    // no line length here; JorvaneTiming writes it separately.
    struct Field {
        uint16_t xStart, xEnd, yStart, yEnd, readMode, width, height, frameLength;
    } const fields[] = {{72, 3655, 8, 2755, 0x0041, 3584, 2748, 2891},
                        {80, 3661, 16, 2761, 0x00C3, 1792, 1374, 1600},
                        {80, 3657, 12, 2741, 0x01C7, 896, 684, 900}};
    const Field &f = fields[index];
    // Bin sets 0x0400 in the read mode and writes 0x0222 to 0x3016; skip writes 0x0121. At index 0
    // the binned flag still changes both values, but the test only uses index 0 unbinned.
    return {{0x0104, 0x0100},
            {0x0344, f.xStart},
            {0x0348, f.xEnd},
            {0x0346, f.yStart},
            {0x034A, f.yEnd},
            {0x3040, static_cast<uint16_t>(f.readMode | (binned ? 0x0400 : 0))},
            {0x3016, static_cast<uint16_t>(binned ? 0x0222 : 0x0121)},
            {0x0400, 0},
            {0x0404, 16},
            {0x034C, f.width},
            {0x034E, f.height},
            {0x300A, f.frameLength},
            {0x0104, 0}};
}

// Speed timing is written in standby: streaming off, the clock set-up's last value, the line,
// streaming on.
SensorWrites JorvaneTiming(uint16_t line)
{
    return {{0x0100, 0}, {0x0306, 32}, {0x300C, line}, {0x0100, 0x0100}};
}

// Jorvane01 keeps a whole field per resolution and takes its line from Jorvane01LineLength by
// index and speed, at 48 clocks per µs. The field is written before the four set-up registers, and
// the timing after them.
TEST_F(Fx2StandardDevice, Jorvane01ReadsWholeFieldsAtItsSpeedsLineLengths)
{
    FamilyDriver &device = Jorvane01Device();
    ASSERT_TRUE(device.OpenCamera(2));
    // 300 ms at 48 clocks over 2000-clock lines (speed 5, skip): 7200 rows.
    EXPECT_EQ(Writes(), Concat({
                            {{0x0103, 0x0100}, {0x0100, 0}},
                            Hold(),
                            Pll(4, 1, 8, 1, 4, 40),
                            Release(),
                            JorvaneMode(2, false),
                            {{0x31AE, 0x0301}, {0x3064, 0x0805}, {0x3170, 0x0071}, {0x301A, 0x10DE}},
                            JorvaneTiming(2000),
                            {{0x3012, 7200}, {0x3012, 7200}},
                            GainWrites(0x1069, 0x1077, 0x10D2),
                        }));
    // The stored speed unforced writes nothing; forced, the timing and the exposure again.
    camera_->clearSensorWrites();
    device.SetSpeed(5, false);
    EXPECT_TRUE(Writes().empty());
    // Forcing the stored speed rewrites the timing and the rows, and writes no window.
    device.SetSpeed(5, true);
    EXPECT_EQ(Writes(), Concat({JorvaneTiming(2000), {{0x3012, 7200}}}));
    // Bin at the next frame: the field in standby, and twice the line for the rows.
    camera_->clearSensorWrites();
    device.SetMode(0);
    EXPECT_TRUE(Writes().empty());
    // Binning doubles the line the rows count in: 48 × 300000 / 4000 = 3600.
    device.OnFrame();
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}}, Hold(), JorvaneMode(2, true), Release(), {{0x0100, 0x0100}},
                                {{0x3012, 3600}}}));
    // A still at full resolution runs at speed 0's line; the way back restores the speed.
    camera_->clearSensorWrites();
    // The still at index 0 uses speed 0's line, 9600, whatever the stored speed: 48 × 300000 /
    // 9600 = 1500 rows. The timing comes before the field here, unlike the open.
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({JorvaneTiming(9600), {{0x3012, 1500}}, JorvaneMode(0, false), {{0x301A, 0x10DE}}}));
    camera_->clearSensorWrites();
    // The way back restores speed 5's 2000 line and the binned field. The rows are again counted
    // over the doubled line, 3600.
    device.SwitchResolution(2, false);
    EXPECT_EQ(Writes(),
              Concat({JorvaneTiming(2000), {{0x3012, 3600}}, JorvaneMode(2, true), {{0x301A, 0x10DE}}}));
    // Jorvane01 writes its fields at once and leaves nothing for the next frame's window step.
    EXPECT_FALSE(device.RoiChangePending());
    camera_->clearSensorWrites();
    device.StopCamera();
    EXPECT_EQ(Writes(), (SensorWrites{{0x0103, 0x0100}}));
}

// Design B defers speed, mode and region to the window step before a frame. One step writes the
// window of everything pending, then the rows over the new line. Dervale05 runs 96 clocks per µs
// at 6400 µs.
TEST_F(Fx2StandardDevice, DesignBHandsSpeedModeAndRegionToTheNextFrame)
{
    FamilyDriver &device = OpenAt(Dervale05Device(5), 2);
    // A speed change writes nothing at once; the next frame's window step writes the line.
    ASSERT_TRUE(device.SetSpeed(1, false));
    EXPECT_TRUE(Writes().empty());
    WindowStep(device);
    WindowRegisters w = RoiWindow(Dervale05(), 2, 1, 1, RECT{});
    // Index 2 at speed 1: 2 × 800 + 2000 = 3600, above both floors.
    EXPECT_EQ(w.lineLength, 2 * 800 + 2000);
    // 96 × 6400 = 614400; (614400 + 1800) / 3600 = 171 rows.
    EXPECT_EQ(Writes(), Concat({DesignBWindowWrites(w), {{0x3012, IntegrationRows((96 * 6400 + 1800) / 3600)}}}));

    // Nothing pending: the step writes nothing.
    camera_->clearSensorWrites();
    // The step consumes the pending change, so a second step has nothing to write.
    WindowStep(device);
    EXPECT_TRUE(Writes().empty());

    // Bin mode at a reduced resolution: the flag, then the window of the mode; the exposure
    // counts twice the line.
    device.SetMode(0);
    device.OnFrame();
    EXPECT_TRUE(Writes().empty());
    // OnFrame only flags the mode, and the window step writes it. The bin line counts twice:
    // (614400 + 3600) / 7200 = 85 rows.
    WindowStep(device);
    w = RoiWindow(Dervale05(), 2, 0, 1, RECT{});
    EXPECT_EQ(w.readMode, 0x05C7);
    EXPECT_EQ(Writes(), Concat({DesignBWindowWrites(w), {{0x3012, IntegrationRows((96 * 6400 + 3600) / 7200)}}}));

    // A region and a speed together: both in the one window.
    camera_->clearSensorWrites();
    // Right and bottom are exclusive, so this is 64 × 48 output pixels. It is already even, so
    // AlignRoi leaves it unchanged.
    const RECT region{100, 50, 164, 98};
    device.put_DeviceRoi(&region);
    device.SetSpeed(4, false);
    WindowStep(device);
    w = RoiWindow(Dervale05(), 2, 0, 4, region);
    EXPECT_EQ(w.width, 64);
    // At speed 4 the offset is 1000, so 2 × 64 + 1000 = 1128, below the bin floor 64 / 2 + 1632 =
    // 1664. The line is 1664, and the rows are (614400 + 1664) / 3328 = 185.
    EXPECT_EQ(w.lineLength, 2 * 64 + 1000 > 32 + 1632 ? 2 * 64 + 1000 : 32 + 1632);
    EXPECT_EQ(Writes(), Concat({DesignBWindowWrites(w), {{0x3012, IntegrationRows((96 * 6400 + w.lineLength) /
                                                                                    (2 * w.lineLength))}}}));
}

// Switching to a still at index 0 writes the table's whole field at once, with the line before the
// frame length, then the rows over 9528 (32) and 0x301A. Returning writes only 0x301A and leaves
// the preview window pending for the next step.
TEST_F(Fx2StandardDevice, DesignBStillWindowAndTheWayBack)
{
    FamilyDriver &device = OpenAt(Brannoc10Device(5), 2);
    // The still is at full resolution while the device was opened at index 2.
    device.SwitchResolution(0, true);
    // The still's whole field as the table has it (frame length 2891, line 9528), its exposure.
    const SensorWrites still = {{0x0104, 0x0100}, {0x0344, 232},  {0x0348, 3495},  {0x0346, 158},
                                {0x034A, 2605},   {0x3040, 0x0041}, {0x3016, 0x0121}, {0x0400, 0},
                                {0x0404, 16},     {0x034C, 3264}, {0x034E, 2448}, {0x300C, 9528},
                                {0x300A, 2891},   {0x0104, 0},    {0x3012, 32},   {0x301A, 0x10DE}};
    EXPECT_EQ(Writes(), still);
    camera_->clearSensorWrites();
    device.SwitchResolution(2, false);
    // Only 0x301A goes out at once on the way back; the preview window waits for the window step.
    EXPECT_EQ(Writes(), (SensorWrites{{0x301A, 0x10DE}}));
    EXPECT_TRUE(device.RoiChangePending());
    WindowStep(device);
    // Writes were not cleared: the 0x301A above, the 14 window writes, and one exposure write.
    EXPECT_EQ(Writes().size(), 1u + 14u + 1u);
}

// Each design is set to 300 % and back to 100 % under one hold per setting. The codes are checked
// per channel and come from ScaleGain and GainToCode as in the arithmetic tests.
TEST_F(Fx2StandardDevice, GainsAtTheRangeEndsUnderOneHold)
{
    // 300 %: design B's channels are 344 % and 474 % (the binary 1.15 just below); Brannoc09's
    // 375 % and 405 %; 100 % as the open wrote it.
    FamilyDriver &b10 = OpenAt(Brannoc10Device(), 2);
    ExpectGainWrites(b10, {{300, 0x11CE, 0x11DA, 0x11FC}, {100, 0x1069, 0x1077, 0x10D2}});
    FamilyDriver &b09 = OpenAt(Brannoc09Device(), 2);
    ExpectGainWrites(b09, {{300, 0x04E6, 0x04FF, 0x05C4}, {100, 0x0444, 0x0455, 0x045B}});
    FamilyDriver &b11 = OpenAt(Brannoc11Device(), 2);
    ExpectGainWrites(b11, {{300, 0x20C8, 0x20D4, 0x20EC}, {100, 0x2030, 0x2038, 0x2048}});
}

// With no window written, design B's line length is 0. ExposureToRows then yields 0, and neither
// exposure path writes a register.
TEST_F(Fx2StandardDevice, DesignBWritesNoExposureBeforeItsFirstWindow)
{
    // Opened for its serial number only: no line length yet, and nothing divides by it.
    FamilyDriver &device = Brannoc10Device();
    // Opens the device without starting the camera, so no window and no line length exist yet.
    device.EnsureOpen();
    ASSERT_TRUE(device.IsOpen());
    // Neither the direct exposure call nor the settings' update may write: there is no line to
    // count rows in.
    device.ApplyExposure(6400);
    device.Settings().UpdateExposure(true);
    EXPECT_TRUE(Writes().empty());
}

// A 16 × 16 region at full resolution and speed 5 brings the line down to its 1648 floor. A 2 s
// exposure then overflows the 16-bit row register and is written as 0xFFFF.
TEST_F(Fx2StandardDevice, DervaleRowCountsBeyondTheRegisterAreTheRegistersLargest)
{
    FamilyDriver &device = Dervale05Device(5);
    ASSERT_TRUE(device.OpenCamera(0));
    const RECT narrow{0, 0, 16, 16};
    device.put_DeviceRoi(&narrow);
    WindowStep(device);
    camera_->clearSensorWrites();
    // 96 clocks x 2 s over 1648-clock lines: 116,505 rows, more than 16 bits hold.
    device.ApplyExposure(2000000);
    // 96 × 2000000 / 1648 = 116504.9 gives 116505 rows, which IntegrationRows clamps.
    EXPECT_EQ(Writes(), (SensorWrites{{0x3012, 0xFFFF}}));
}

// The simulated sensor never answers. The fast clock lets the open's waiting time pass quickly,
// and the open fails before any register write, not even the reset.
TEST_F(Fx2StandardDevice, DesignBGivesUpOnASensorThatNeverAnswers)
{
    FamilyDriver &device = Brannoc10Device();
    // setMissing makes the simulated sensor absent until it is cleared.
    sensor_->setMissing(true);
    ClockSpeedScope fast(1000);
    // Resolution index 2; the failure comes before the window of any resolution is written.
    EXPECT_FALSE(device.OpenCamera(2));
    EXPECT_TRUE(Writes().empty());
}

// Factory data blocks written out byte by byte, independent of the encoder.
class Payload {
public:
    // Every payload starts with the tag byte '2' and a little-endian 16-bit table count. The count
    // is written as given, so a payload can declare a count its tables do not match.
    explicit Payload(unsigned tables) { u8('2').u16(tables); }
    Payload &u8(unsigned v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Little-endian: the low byte goes first. u32 does the same with two halves.
    Payload &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Payload &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // One run: its y bytes, then its x bytes.
    Payload &run(unsigned xHigh, unsigned yHigh, const std::vector<uint8_t> &yLow, const std::vector<uint8_t> &xLow)
    {
        // A run header is x high part, y high part, then the run's entry count from the y bytes.
        // The x bytes are assumed to match that count: `run` does not check it.
        u8(xHigh).u8(yHigh).u16(static_cast<unsigned>(yLow.size()));
        bytes.insert(bytes.end(), yLow.begin(), yLow.end());
        bytes.insert(bytes.end(), xLow.begin(), xLow.end());
        return *this;
    }
    // The encoded payload, ready to be compressed into a block by Block().
    std::vector<uint8_t> bytes;
};

// Five tables of 2, 0, 1, 2 and 5 entries; the last one filled exactly by runs of 2 and 3.
Payload FiveTables()
{
    // Each table is a 32-bit entry count followed by runs whose counts must add up to it.
    Payload p(5);
    // A high part of 1 adds 255, not 256: low 0 gives 255 and low 255 gives 510.
    p.u32(2).run(1, 1, {0, 255}, {0, 255});  // (255, 255) and (510, 510): the high parts count 255
    p.u32(0);
    p.u32(1).run(0, 0, {7}, {9});
    p.u32(2).run(0, 0, {1}, {2}).run(0, 0, {3}, {4});
    // The fifth entry of table 4 is the second run's last pair: y 7, x 10.
    p.u32(5).run(0, 0, {1, 2}, {3, 4}).run(0, 0, {5, 6, 7}, {8, 9, 10});
    return p;
}

// Compresses the payload with bzip2 and assembles a factory block around it. `payloadSizeChange`
// shifts only the announced size, not the data, so a block can announce a size its stream does not
// unpack to.
std::vector<uint8_t> Block(const std::vector<uint8_t> &payload, const std::string &trailer = kSampleSerialTrailer,
                           int32_t payloadSizeChange = 0)
{
    DeviceDataBlockParts parts;
    // The encoder under test is not used: the helper assembles the block from the test's own
    // bytes.
    parts.stream = CompressBzip2(payload);
    // The change is applied in 64-bit arithmetic, then cut to 32 bits.
    parts.payloadSize = static_cast<uint32_t>(static_cast<int64_t>(payload.size()) + payloadSizeChange);
    parts.trailer = trailer;
    return AssembleDeviceDataBlock(parts);
}

// Writes the block's leading 32-bit length little-endian over the first four bytes, leaving the
// rest of the block as built.
void PutLength(std::vector<uint8_t> &block, uint32_t length)
{
    for (int i = 0; i < 4; i++)
        block[size_t(i)] = static_cast<uint8_t>(length >> (8 * i));
}

// Each case arranges the board, opens a device, and checks the five defect counts (-1: no table)
// and whether the serial trailer was taken. It then checks that a second open reads no block.
TEST_F(Fx2StandardDevice, FactoryBlocksOfEachModelLoadFiveTablesOrNone)
{
    // Each camera keeps five tables, or none at all when anything in the block is amiss; the
    // serial trailer stands on its own unless the block could not be read or is no block.
    const std::vector<int> loaded = {2, 0, 1, 2, 5}, none = {-1, -1, -1, -1, -1};
    // `counts` are the expected deadposCount per table; `serial` is the expected serialValid().
    struct Case {
        const char *name;
        std::function<void(sim::SimController &)> arrange;
        std::vector<int> counts;
        bool serial;
    };
    // Cases that break the payload or its size keep the serial valid. Cases that break the length,
    // the tag or the read lose both.
    const Case cases[] = {
        {"five tables", [](sim::SimController &c) { c.setDataBlock(Block(FiveTables().bytes)); }, loaded, true},
        {"three tables, the form of two preview resolutions",
         [](sim::SimController &c) {
             Payload p(3);
             p.u32(1).run(0, 0, {7}, {9}).u32(0).u32(0);
             c.setDataBlock(Block(p.bytes));
         },
         none, true},
        {"a table of 2048 entries",
         [](sim::SimController &c) {
             Payload p(5);
             // A single table of 2048 entries in one run, filled with 4096 bytes; the test expects
             // it to be rejected.
             p.u32(0).u32(0).u32(0).u32(0).u32(2048).u8(0).u8(0).u16(2048);
             for (int i = 0; i < 2 * 2048; i++)
                 p.u8(i & 0x7F);
             c.setDataBlock(Block(p.bytes));
         },
         none, true},
        {"runs of 3 and 3 for a count of 5",
         [](sim::SimController &c) {
             Payload p(5);
             // The runs hold 3 + 3 = 6 entries for a declared count of 5, so the tables do not add
             // up.
             p.u32(0).u32(0).u32(0).u32(0).u32(5).run(0, 0, {1, 2, 3}, {4, 5, 6}).run(0, 0, {7, 8, 9}, {1, 2, 3});
             c.setDataBlock(Block(p.bytes));
         },
         none, true},
        {"a corrupted compressed stream",
         [](sim::SimController &c) {
             std::vector<uint8_t> block = Block(FiveTables().bytes);
             // Flips one byte halfway between byte 9 and the last 32 bytes of the block, which the
             // case name places in the compressed stream.
             block[9 + (block.size() - 9 - 32) / 2] ^= 0x55;
             c.setDataBlock(block);
         },
         none, true},
        {"an announced size one byte more than the stream unpacks to",
         [](sim::SimController &c) { c.setDataBlock(Block(FiveTables().bytes, kSampleSerialTrailer, 1)); }, none,
         true},
        {"an announced unpacked size above 131072",
         [](sim::SimController &c) {
             const std::vector<uint8_t> payload = FiveTables().bytes;
             // Announces 131073 bytes, one above the 131072 that the case name gives as the
             // largest accepted.
             c.setDataBlock(Block(payload, kSampleSerialTrailer, 131073 - static_cast<int32_t>(payload.size())));
         },
         none, true},
        {"a lower-case serial digit",
         [](sim::SimController &c) { c.setDataBlock(Block(FiveTables().bytes, "KX250314093015" "0123456789aBCDEF0")); },
         loaded, false},
        {"a serial of year 10",
         [](sim::SimController &c) { c.setDataBlock(Block(FiveTables().bytes, "KX100314093015" "0123456789ABCDEF0")); },
         loaded, false},
        {"a block tag other than '2'",
         [](sim::SimController &c) {
             std::vector<uint8_t> block = Block(FiveTables().bytes);
             // Byte 4 follows the four length bytes that PutLength overwrites; the case replaces
             // the '2' there.
             block[4] = '3';
             c.setDataBlock(block);
         },
         none, false},
        {"a length of 8",
         [](sim::SimController &c) {
             std::vector<uint8_t> block = Block(FiveTables().bytes);
             PutLength(block, 8);
             c.setDataBlock(block);
         },
         none, false},
        {"a length of 0",
         [](sim::SimController &c) {
             std::vector<uint8_t> block = Block(FiveTables().bytes);
             PutLength(block, 0);
             c.setDataBlock(block);
         },
         none, false},
        {"a length above the block's 8192 bytes",
         [](sim::SimController &c) {
             std::vector<uint8_t> block = Block(FiveTables().bytes);
             PutLength(block, 8193);
             c.setDataBlock(block);
         },
         none, false},
        {"a failed read of the length",
         [](sim::SimController &c) {
             c.setDataBlock(Block(FiveTables().bytes));
             // The block read fails with -EPIPE, so no length is ever read.
             c.failRequest(wire::kBlockRead, -EPIPE);
         },
         none, false},
        {"a short piece of the block",
         [](sim::SimController &c) {
             c.setDataBlock(Block(FiveTables().bytes));
             // The arguments are passed as given to the simulated board, which shortens one piece
             // of the block.
             c.shortBlockPiece(1, 1);
         },
         none, false},
    };
    // Each case opens the next of the six models, so 15 cases cover every model at least twice.
    size_t model = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", model " << model);
        FamilyDriver &device = SixModelDevice(model);
        // Wraps after Dervale06 (5) back to Brannoc09 (0).
        model = (model + 1) % 6;
        c.arrange(*camera_);
        device.EnsureOpen();
        ASSERT_TRUE(device.IsOpen());
        const DeviceData &data = device.Settings().deviceData();
        // Five tables are kept in every case; a rejected block leaves them empty (count -1), not
        // absent.
        ASSERT_EQ(data.tableCount(), 5u);
        for (unsigned t = 0; t < 5; t++)
            EXPECT_EQ(data.deadposCount(t), c.counts[t]) << "table " << t;
        EXPECT_EQ(data.serialValid(), c.serial);
        // Entry values are checked only where the five-table payload was loaded.
        if (c.counts[0] == 2) {
            EXPECT_EQ(data.deadpos(0)[0].x, 255);
            EXPECT_EQ(data.deadpos(0)[0].y, 255);
            EXPECT_EQ(data.deadpos(0)[1].x, 510);
            EXPECT_EQ(data.deadpos(0)[1].y, 510);
            EXPECT_EQ(data.deadpos(4)[4].x, 10);
            EXPECT_EQ(data.deadpos(4)[4].y, 7);
        }
        // A block is read once per camera: the next start reads nothing, also after a failure.
        const size_t reads = Requests(wire::kBlockRead);
        // The stop and second open must not trigger another block read, whether the first read
        // succeeded or failed. The stored table counts stay as they were.
        device.StopCamera();
        device.EnsureOpen();
        EXPECT_EQ(Requests(wire::kBlockRead), reads);
        EXPECT_EQ(data.deadposCount(4), c.counts[4]);
    }
}

// Six full-frame entries and one past the frame go into table 0. Tables 1 to 4 hold one entry each
// at (10 + t, 20 + t), so the active entry's x shows which table a reduced resolution took.
TEST_F(Fx2StandardDevice, EachModelCorrectsWithTheTableOfItsResolutionAndMode)
{
    // Table 0 fitted to the model's full frame: only entries two pixels inside every edge are
    // corrected, and one past the frame is dropped; the reduced resolutions take the table of
    // their bin/skip mode at the start and after a change between frames.
    const int sizes[6][2] = {{3264, 2448}, {3264, 2448}, {3488, 2616}, {3488, 2616}, {3264, 2448}, {3488, 2616}};
    for (size_t m = 0; m < 6; m++) {
        SCOPED_TRACE(m);
        const int w = sizes[m][0], h = sizes[m][1];
        // `enabled` is the flag the active table is expected to carry after fitting to the frame.
        struct Entry {
            int x, y, enabled;
        } const full[] = {{2, 100, 1}, {w - 3, 100, 1}, {w - 2, 100, 0}, {w - 1, 100, 0}, {100, h - 3, 1},
                          {100, h - 2, 0}};
        std::vector<std::vector<DeadPixel>> tables(5);
        for (const Entry &e : full)
            tables[0].push_back({uint32_t(e.x), uint32_t(e.y)});
        // x equal to the width lies one past the last column and is dropped, which leaves 6
        // entries.
        tables[0].push_back({uint32_t(w), 50});  // past the frame
        // Table t's single entry has x 10 + t: table 3 gives 13 and table 4 gives 14.
        for (uint32_t t = 1; t < 5; t++)
            tables[t] = {{10 + t, 20 + t}};
        FamilyDriver &device = SixModelDevice(m);
        camera_->setDataBlock(BuildDeviceDataBlock(tables));
        ASSERT_TRUE(device.OpenCamera(0));
        int count = 0;
        const TDeadpos *active = device.Settings().ActiveDefectTable(&count);
        // Only the dropped entry is missing. Edge entries stay in the table with enabled 0 rather
        // than being removed.
        ASSERT_EQ(count, 6);
        for (const Entry &e : full) {
            const TDeadpos *found = std::find_if(active, active + count, [&](const TDeadpos &p) {
                return p.x == e.x && p.y == e.y;
            });
            ASSERT_NE(found, active + count) << e.x << ", " << e.y;
            EXPECT_EQ(found->enabled, e.enabled) << e.x << ", " << e.y;
        }

        device.StopCamera();
        // Bin is set while the camera is stopped, so the next open starts with it.
        device.SetMode(0);
        ASSERT_TRUE(device.OpenCamera(2));
        active = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, 1);
        // The quarter size in bin takes table 3.
        EXPECT_EQ(active[0].x, 13);  // table 3: the quarter size binned
        device.SetMode(1);
        // The mode change becomes active at the frame boundary, and the active table switches
        // then.
        device.OnFrame();
        active = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(active[0].x, 14);  // table 4: skipped
        device.StopCamera();
    }
}

}  // namespace fx2_standard_device_test
}  // namespace kestrio::test
