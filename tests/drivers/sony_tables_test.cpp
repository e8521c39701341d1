// The Sony-sensor family's data as the models' descriptions give it: each register table by its
// count and an order-sensitive digest, each model's quoted line-length cells, frame lengths and
// exposure factors, and the descriptions' worked examples through the models' arithmetic. The
// expected sides were worked out from the descriptions' text, not from these tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drivers/sony/fx2_sensor.h"
#include "drivers/sony/nolvarn10.h"
#include "drivers/sony/pavrel02.h"
#include "drivers/sony/pavrel03.h"
#include "drivers/sony/pavrel04.h"
#include "drivers/sony/pavrel05.h"
#include "drivers/sony/pavrel06.h"
#include "drivers/sony/qestra01.h"
#include "drivers/sony/sony63_tables.h"
#include "../table_digest.h"

namespace kestrio::test {
namespace sony_tables_test {

using drivers::RegisterWrite;
namespace sony = drivers::sony;

// Each register table must match two fixed facts: the entry count the description gives and the
// digest that RegisterTableDigest computes over the table's own count of entries. Every row is
// checked with EXPECT rather than ASSERT, so one wrong table does not hide the others.
TEST(SonyTables, EachRegisterTableIsTranscribedInOrder)
{
    // One case per table: the table pointer and its exported count constant, as they sit beside
    // each other in the driver headers.
    struct Case {
        const char *name;
        const RegisterWrite *table;
        unsigned count;
        // This is kept apart from count so that a table that grew or shrank fails the count
        // comparison by name before the digest mismatch is even read.
        unsigned entries;  // as described
        // Expected 32-bit digest over the table in its stored order; a mismatch is reported with
        // the computed value.
        uint32_t digest;
    } const cases[] = {
        // Page registers behind the FPGA's relay as page << 8 | register.
        {"Nolvarn10 sensor table", sony::kNolvarn10SensorTable, sony::kNolvarn10SensorTableCount, 18, 0x933C6AE2},
        {"Pavrel05 start table", sony::kPavrel05StartTable, sony::kPavrel05StartTableCount, 70, 0x2FBC77FE},
        {"2.3 MP initialisation", sony::kPavrel02InitTable, sony::kPavrel02InitTableCount, 103, 0xD3B5C366},
        {"6.3 MP reset", sony::kSony63ResetTable, sony::kSony63ResetTableCount, 39, 0x7AE520CF},
        {"6.3 MP initialisation", sony::kSony63InitTable, sony::kSony63InitTableCount, 47, 0xE141F8CE},
        {"Pavrel04 page table", sony::kPavrel04Table, sony::kPavrel04TableCount, 33, 0x6AB0C858},
        {"Pavrel06 table A", sony::kPavrel06TableA, sony::kPavrel06TableACount, 32, 0x3717A6DD},
        {"Pavrel06 table B", sony::kPavrel06TableB, sony::kPavrel06TableBCount, 47, 0x70862DAF},
    };
    // Both checks run for every case, so a wrong count and a wrong digest in the same table are
    // reported together.
    for (const Case &c : cases) {
        EXPECT_EQ(c.count, c.entries) << c.name;
        // The digest is computed a second time only for the message. std::hex is inserted after
        // the name, so only the computed digest prints in hex, ready to compare with the literal
        // in the case list.
        EXPECT_EQ(RegisterTableDigest(c.table, c.count), c.digest) << c.name << std::hex << " 0x" << RegisterTableDigest(c.table, c.count);
    }
}

// Every line-length cell each model's description quotes, by model, port (the USB2-port row or
// the USB3 row), speed (3: any other), readout and depth (the deeper samples where the model has
// them), as the model's table holds it.
TEST(SonyQuotes, EveryLineLengthCellOfEachModel)
{
    // Tags for the lookup below. Fx2Fast and Fx2Slow are the two FX2 line-length arrays, each
    // indexed by speed alone; the rest are per-model tables of differing shape.
    enum Model { Fx2Fast, Fx2Slow, Nolvarn10, Pavrel02, Pavrel03, Pavrel05, Pavrel06 };
    // Maps a row's coordinates to the one table entry they name, ignoring the coordinates a table
    // does not have: the FX2 arrays and Pavrel05 use only speed, Nolvarn10 and Pavrel06 ignore
    // deep. Index order differs by model, and the bool coordinates index as 0 or 1.
    const auto cell = [](Model model, bool usb2, unsigned speed, unsigned r, bool deep) -> int {
        switch (model) {
        case Fx2Fast:
            // Speed indexes the array directly, including 3, so the speed-3 rows read a fourth
            // entry: 2488 here and 3732 in the slow array.
            return sony::kFastLineLengths[speed];
        case Fx2Slow:
            return sony::kSlowLineLengths[speed];
        case Nolvarn10:
            // Indexed as [port][speed][readout]. Speed 3 is a stored row, quoted as 7440 for every
            // readout on both ports.
            return sony::kNolvarn10LineLengths[usb2][speed][r];
        case Pavrel02:
            // Speeds above 2 bypass the four-dimensional table for a single constant, so speed 3
            // on any port, readout or depth gives kPavrel02OtherLineLength. The table itself is
            // indexed as [speed][port][readout][depth].
            return speed > 2 ? sony::kPavrel02OtherLineLength : sony::kPavrel02LineLengths[speed][usb2][r][deep];
        case Pavrel03:
            // Same shape and same fall-through as Pavrel02. Only the 6.3 MP numbers differ, e.g.
            // speed 2, USB3, binned, either depth gives 840.
            return speed > 2 ? sony::kPavrel03OtherLineLength : sony::kPavrel03LineLengths[speed][usb2][r][deep];
        case Pavrel05:
            // Only the USB3 values are stored. The test does not check the fourfold USB2 values.
            return sony::kPavrel05LineLengths[speed];
        case Pavrel06:
            // Indexed as [speed][port][readout]. Only speeds 0 to 2 are quoted, so no speed-3 row
            // is read here.
            return sony::kPavrel06LineLengths[speed][usb2][r];
        }
        // Reached only for a value outside the enum. No quoted length is negative, so such a row
        // would fail rather than pass silently.
        return -1;
    };
    // One quoted cell: the coordinates passed to cell, then the length the description gives for
    // them.
    struct Row {
        Model model;
        bool usb2;
        unsigned speed, r;
        bool deep;
        int length;
    };
    // The rows are grouped by model. The comment above each group gives the description's summary,
    // including the value quoted for "any other speed".
    const Row rows[] = {
        // Kelvast06, Nolvarn08, Pavrel01: 3732, 2986, then 2488 for any other speed.
        {Fx2Fast, false, 0, 0, false, 3732}, {Fx2Fast, false, 1, 0, false, 2986},
        {Fx2Fast, false, 2, 0, false, 2488}, {Fx2Fast, false, 3, 0, false, 2488},
        // Dervale10: speed 2 2488, any other speed 3732.
        {Fx2Slow, false, 0, 0, false, 3732}, {Fx2Slow, false, 1, 0, false, 2986},
        {Fx2Slow, false, 2, 0, false, 2488}, {Fx2Slow, false, 3, 0, false, 3732},
        // Nolvarn10: USB3 row and USB2 row, each readout; any other speed 7440.
        {Nolvarn10, false, 0, 0, false, 7440}, {Nolvarn10, false, 0, 1, false, 2376},
        {Nolvarn10, false, 0, 2, false, 2936}, {Nolvarn10, false, 1, 0, false, 3720},
        {Nolvarn10, false, 1, 1, false, 1900}, {Nolvarn10, false, 1, 2, false, 2200},
        {Nolvarn10, false, 2, 0, false, 2480}, {Nolvarn10, false, 2, 1, false, 1548},
        {Nolvarn10, false, 2, 2, false, 1638}, {Nolvarn10, false, 3, 0, false, 7440},
        {Nolvarn10, false, 3, 1, false, 7440}, {Nolvarn10, false, 3, 2, false, 7440},
        {Nolvarn10, true, 0, 0, false, 24860}, {Nolvarn10, true, 0, 1, false, 5900},
        {Nolvarn10, true, 0, 2, false, 4400},  {Nolvarn10, true, 1, 0, false, 12430},
        {Nolvarn10, true, 1, 1, false, 3950},  {Nolvarn10, true, 1, 2, false, 3600},
        {Nolvarn10, true, 2, 0, false, 7440},  {Nolvarn10, true, 2, 1, false, 2970},
        {Nolvarn10, true, 2, 2, false, 2930},  {Nolvarn10, true, 3, 0, false, 7440},
        {Nolvarn10, true, 3, 1, false, 7440},  {Nolvarn10, true, 3, 2, false, 7440},
        // The 2.3 MP sensor (Pavrel02): 8 and 12 bits; any other speed 3750.
        {Pavrel02, false, 0, 0, false, 4500},  {Pavrel02, false, 0, 0, true, 5250},
        {Pavrel02, false, 0, 1, false, 5400},  {Pavrel02, false, 0, 1, true, 5400},
        {Pavrel02, true, 0, 0, false, 9500},   {Pavrel02, true, 0, 0, true, 19000},
        {Pavrel02, true, 0, 1, false, 7750},   {Pavrel02, true, 0, 1, true, 15000},
        {Pavrel02, false, 1, 0, false, 3750},  {Pavrel02, false, 1, 0, true, 4500},
        {Pavrel02, false, 1, 1, false, 4500},  {Pavrel02, false, 1, 1, true, 4500},
        {Pavrel02, true, 1, 0, false, 8500},   {Pavrel02, true, 1, 0, true, 17000},
        {Pavrel02, true, 1, 1, false, 5250},   {Pavrel02, true, 1, 1, true, 10500},
        {Pavrel02, false, 2, 0, false, 3120},  {Pavrel02, false, 2, 0, true, 3750},
        {Pavrel02, false, 2, 1, false, 3600},  {Pavrel02, false, 2, 1, true, 3600},
        {Pavrel02, true, 2, 0, false, 7500},   {Pavrel02, true, 2, 0, true, 15000},
        {Pavrel02, true, 2, 1, false, 3750},   {Pavrel02, true, 2, 1, true, 7500},
        {Pavrel02, false, 3, 0, false, 3750},
        // The 6.3 MP sensor (Pavrel03, Pavrel07): 8 and 14 bits, the USB2 port's doubling included;
        // any other speed 3750.
        {Pavrel03, false, 0, 0, false, 3360},  {Pavrel03, false, 0, 0, true, 4200},
        {Pavrel03, false, 0, 1, false, 1680},  {Pavrel03, false, 0, 1, true, 1680},
        {Pavrel03, true, 0, 0, false, 11760},  {Pavrel03, true, 0, 0, true, 23520},
        {Pavrel03, true, 0, 1, false, 3360},   {Pavrel03, true, 0, 1, true, 6720},
        {Pavrel03, false, 1, 0, false, 2520},  {Pavrel03, false, 1, 0, true, 3360},
        {Pavrel03, false, 1, 1, false, 1260},  {Pavrel03, false, 1, 1, true, 1260},
        {Pavrel03, true, 1, 0, false, 8820},   {Pavrel03, true, 1, 0, true, 17640},
        {Pavrel03, true, 1, 1, false, 2520},   {Pavrel03, true, 1, 1, true, 5040},
        {Pavrel03, false, 2, 0, false, 1680},  {Pavrel03, false, 2, 0, true, 2520},
        {Pavrel03, false, 2, 1, false, 840},   {Pavrel03, false, 2, 1, true, 840},
        {Pavrel03, true, 2, 0, false, 5880},   {Pavrel03, true, 2, 0, true, 11760},
        {Pavrel03, true, 2, 1, false, 1680},   {Pavrel03, true, 2, 1, true, 3360},
        {Pavrel03, false, 3, 0, false, 3750},
        // Pavrel05 (USB3 values; the USB2 row multiplies them by 4): any higher speed 1400.
        {Pavrel05, false, 0, 0, false, 4200},  {Pavrel05, false, 1, 0, false, 2800},
        {Pavrel05, false, 2, 0, false, 1400},  {Pavrel05, false, 3, 0, false, 1400},
        // Pavrel06: 4000 x 3000 and 2048 x 1080 on each port.
        {Pavrel06, false, 0, 0, false, 2160},  {Pavrel06, false, 0, 1, false, 720},
        {Pavrel06, true, 0, 0, false, 5000},   {Pavrel06, true, 0, 1, false, 1360},
        {Pavrel06, false, 1, 0, false, 1400},  {Pavrel06, false, 1, 1, false, 460},
        {Pavrel06, true, 1, 0, false, 3500},   {Pavrel06, true, 1, 1, false, 960},
        {Pavrel06, false, 2, 0, false, 1080},  {Pavrel06, false, 2, 1, false, 360},
        {Pavrel06, true, 2, 0, false, 2500},   {Pavrel06, true, 2, 1, false, 680},
    };
    // The model prints as its enum number and each bool as a word, so a failure names the exact
    // cell.
    for (const Row &row : rows)
        EXPECT_EQ(cell(row.model, row.usb2, row.speed, row.r, row.deep), row.length)
            << "model " << row.model << (row.usb2 ? " USB2" : " USB3") << " speed " << row.speed << " readout "
            << row.r << (row.deep ? " deep" : "");
}

// The frame lengths, factors and limits each description quotes, by readout.
TEST(SonyQuotes, FrameLengthsAndFactorsOfEachReadout)
{
    // Pairs a constant read straight from a driver header with the value the description quotes;
    // what names it in a failure.
    struct Row {
        const char *what;
        // Both sides are compared as uint32_t, so counts of lines, factors in tenths and divisors
        // in hundredths share one row type.
        uint32_t actual, quoted;
    } const rows[] = {
        {"Nolvarn10 minimum frame length, 4632 x 3488", sony::kNolvarn10MinFrameLength[0], 3620},
        {"Nolvarn10 minimum frame length, 2320 x 1740", sony::kNolvarn10MinFrameLength[1], 2275},
        {"Nolvarn10 minimum frame length, 1536 x 1160", sony::kNolvarn10MinFrameLength[2], 1226},
        {"Nolvarn10 still factor, 4632 x 3488", sony::kNolvarn10ExposureScale[0], 1},
        {"Nolvarn10 still factor, 2320 x 1740", sony::kNolvarn10ExposureScale[1], 2},
        {"Nolvarn10 still factor, 1536 x 1160", sony::kNolvarn10ExposureScale[2], 9},
        {"2.3 MP frame length, 1920 x 1200", sony::kPavrel02BaseFrameLength[0], 1320},
        {"2.3 MP frame length, 960 x 600", sony::kPavrel02BaseFrameLength[1], 660},
        {"6.3 MP frame length, 3072 x 2048", sony::kPavrel03BaseFrameLength[0], 2145},
        {"6.3 MP frame length, 1536 x 1024", sony::kPavrel03BaseFrameLength[1], 2520},
        {"Pavrel05 minimum frame length, 2048 x 1536", sony::kPavrel05MinFrameLength[0], 1920},
        {"Pavrel05 minimum frame length, 1920 x 1080", sony::kPavrel05MinFrameLength[1], 1780},
        {"Pavrel05 exposure factor (tenths), 2048 x 1536", sony::kPavrel05FactorTenths[0], 270},
        {"Pavrel05 exposure factor (tenths), 1920 x 1080", sony::kPavrel05FactorTenths[1], 305},
        {"Pavrel05 line-length divisor (hundredths)", sony::kPavrel05DivisorHundredths, 246},
        {"Pavrel05 shutter offset", sony::kPavrel05ShutterOffset, 10},
        {"Pavrel06 frame length, 4000 x 3000", sony::kPavrel06FrameLength[0], 3120},
        {"Pavrel06 frame length, 2048 x 1080", sony::kPavrel06FrameLength[1], 2275},
    };
    // Rows are compared one by one with EXPECT, so every wrong constant is reported, not only the
    // first.
    for (const Row &row : rows)
        EXPECT_EQ(row.actual, row.quoted) << row.what;
}

// The descriptions' worked examples of each model's exposure and gain arithmetic.
TEST(SonyQuotes, WorkedExamplesOfEachModelsArithmetic)
{
    // Here actual is a call into the model's arithmetic with the example's inputs, e.g.
    // Pavrel02ExposureRows(94000, 3120) must give 4534 lines and Pavrel03ExposureRows(244, 0,
    // 23520) must give 0.
    struct Row {
        const char *what;
        // For gain rows, quoted is a register code, e.g. Nolvarn10GainCode(1363) gives 0x1FE and
        // 1364 gives 0x1FF, the step where the code rises by one.
        uint32_t actual, quoted;
    } const rows[] = {
        {"Nolvarn10, 94 ms at 7440", sony::Nolvarn10ExposureRows(94000, 7440), 676},
        {"Nolvarn10, 94 ms at 24,860", sony::Nolvarn10ExposureRows(94000, 24860), 202},
        {"Nolvarn10, 2 s at 2480", sony::Nolvarn10ExposureRows(2000000, 2480), 43176},
        {"Nolvarn10, 2 s at 1548", sony::Nolvarn10ExposureRows(2000000, 1548), 69171},
        {"Nolvarn10, 2 s at 49,720", sony::Nolvarn10ExposureRows(2000000, 49720), 2153},
        {"Nolvarn10, 244 us at 24,860", sony::Nolvarn10ExposureRows(244, 24860), 0},
        {"Nolvarn10 gain 100 %", sony::Nolvarn10GainCode(100), 0x10C},
        {"Nolvarn10 gain 200 %", sony::Nolvarn10GainCode(200), 0x14D},
        {"Nolvarn10 gain 500 %", sony::Nolvarn10GainCode(500), 0x1A2},
        {"Nolvarn10 gain 1363 %", sony::Nolvarn10GainCode(1363), 0x1FE},
        {"Nolvarn10 gain 1364 %", sony::Nolvarn10GainCode(1364), 0x1FF},
        {"2.3 MP, 94 ms at 3120", sony::Pavrel02ExposureRows(94000, 3120), 4534},
        {"2.3 MP, 10 ms at 3120", sony::Pavrel02ExposureRows(10000, 3120), 482},
        {"2.3 MP, 244 us at 19,000", sony::Pavrel02ExposureRows(244, 19000), 1},
        {"6.3 MP, 94 ms at 3360, full", sony::Pavrel03ExposureRows(94000, 0, 3360), 1527},
        {"6.3 MP, 244 us at 23,520, full", sony::Pavrel03ExposureRows(244, 0, 23520), 0},
        {"Pavrel05, 94 ms at 1400, full", sony::Pavrel05ExposureRows(94000, 0, 1400), 4459},
        {"Pavrel05, 94 ms at 4200, full", sony::Pavrel05ExposureRows(94000, 0, 4200), 1486},
        {"Pavrel05, 244 us at 1400, full", sony::Pavrel05ExposureRows(244, 0, 1400), 11},
        {"Pavrel06, 10 ms at 1080", sony::Pavrel06ExposureRows(10000, 1080), 222},
        {"Pavrel06, 244 us at 1080", sony::Pavrel06ExposureRows(244, 1080), 5},
        {"Pavrel06, 1 s at 1080", sony::Pavrel06ExposureRows(1000000, 1080), 22222},
        {"Pavrel06, 2 s at 360", sony::Pavrel06ExposureRows(2000000, 360), 133333},
        {"Pavrel06, 30 ms at 360", sony::Pavrel06ExposureRows(30000, 360), 2000},
        {"Pavrel04, 244 us at 620", sony::Pavrel04ExposureRows(244, 620), 9},
        {"Pavrel04, 2 s at 620", sony::Pavrel04ExposureRows(2000000, 620), 76290},
        {"Pavrel04 gain 100 %", sony::Pavrel04GainCode(100), 0},
        {"Pavrel04 gain 5000 %", sony::Pavrel04GainCode(5000), 0x153},
        {"Qestra01, 1000 s at 3120", sony::Qestra01ExposureRows(1000000000, 3120), 50000000},
        {"Qestra01, 10 us as 25 us", sony::Qestra01ExposureRows(10, 3120), sony::Qestra01ExposureRows(25, 3120)},
    };
    // The last row has no quoted number. It only requires that Qestra01ExposureRows(10, 3120)
    // equal Qestra01ExposureRows(25, 3120), i.e. that 10 us is computed as 25 us.
    for (const Row &row : rows)
        EXPECT_EQ(row.actual, row.quoted) << row.what;
}

}  // namespace sony_tables_test
}  // namespace kestrio::test
