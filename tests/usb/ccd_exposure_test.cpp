// Exposure and gain of the CCD boards whose timing generator counts frames and lines: the
// register values at the range ends and where frames and lines change, computed by hand from
// the model's frame period (500 lines of 780 clocks at 14.3182 or 28.6364 MHz), and the writes
// on the wire.
#include <memory>
#include <string>
#include <vector>

#include "drivers/ccd/exposure.h"
#include "drivers/ccd/ambrel01.h"
#include "drivers/ccd/ccd_1360.h"
#include "drivers/ccd/ccd_1360_second.h"
#include "drivers/ccd/pal.h"
#include "drivers/ccd/wyrdane01.h"
#include "drivers/ccd/wyrdane06.h"
#include "drivers/ccd/wyrdane07.h"
#include "drivers/ccd/wyrdane08.h"
#include "drivers/ccd/wyrdane09.h"
#include "drivers/ccd/wyrdane10.h"
#include "drivers/ccd/wyrdane11.h"
#include "drivers/ccd/zorvell01.h"
#include "drivers/ccd/zorvell06.h"
#include "drivers/ccd/zorvell12.h"
#include "drivers/ccd/zorvell13.h"
#include "drivers/ccd/zorvell14.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace ccd_exposure_test {

using ccd::TgFormRule;
using ccd::TgWriter;

struct ExposureCase {
    const char *name;
    uint32_t us;
    uint16_t speed;
    uint32_t frames, lineValue;
};

const ExposureCase kWyrdane01Exposures[] = {
    {"default", 13000, 1, 0, 0x17000},
    {"just under a period", 13619, 1, 0, 0},
    {"just over a period", 13620, 1, 1, 499u << 12},
    {"just under a slow period", 27238, 0, 0, 0},
    {"just over a slow period", 27239, 0, 1, 499u << 12},
    {"100 ms", 100000, 1, 7, 329u << 12},
    {"maximum, slow", 60000000, 0, 2202, 100u << 12},
    {"maximum, fast", 60000000, 1, 4405, 200u << 12},
    {"above the maximum", 60000001, 1, 4405, 200u << 12},
    {"above the maximum, 32-bit top", 0xFFFFFFFF, 0, 2202, 100u << 12},
    {"minimum", 56, 1, 0, 498u << 12},
    {"below the minimum", 55, 1, 0, 498u << 12},
    {"zero", 0, 1, 0, 498u << 12},
    {"below the minimum, slow", 55, 0, 0, 499u << 12},
    {"a speed above the fastest runs the slow clock", 13000, 2, 0, (499u - 237u) << 12},
};

TEST(CcdFrameLineExposure, Wyrdane01RegisterValues)
{
    for (const auto &c : kWyrdane01Exposures) {
        SCOPED_TRACE(c.name);
        const auto values = ccd::FrameLineExposure(ccd::kWyrdane01Timing, c.us, c.speed);
        EXPECT_EQ(values.frameValue, c.frames);
        EXPECT_EQ(values.lineValue, c.lineValue);
    }
}

// Lines of 845 clocks: t x 28.6364 / 845 at the fast clock, t x 14.3182 / 845 at the slow one.
TEST(CcdLineExposure, Wyrdane10Lines)
{
    const struct {
        uint32_t us;
        uint16_t speed;
        uint32_t lines;
    } kCases[] = {
        {0, 1, 4},           {125, 1, 4},         {126, 1, 4},           {12000, 1, 406},
        {12000, 0, 203},     {14880, 1, 504},     {14910, 1, 505},       {1000000, 1, 33889},
        {240000000, 1, 8133415}, {0xFFFFFFFF, 1, 8133415}, {240000000, 0, 4066707},
        // Exactly 5507 lines: the exact quotient. Divided by the double line time
        // 29.507899037588526 µs it falls just short, to 5506.
        {162500, 1, 5507},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::ExposureLines(ccd::kWyrdane10Lines, c.us, c.speed), c.lines) << c.us << " " << c.speed;
}

// The PAL boards' lines of 960 clocks at 28 or 14 MHz: t x 28 / 960 or t x 14 / 960, from
// 203 µs to an hour.
TEST(CcdLineExposure, PalLines)
{
    const struct {
        uint32_t us;
        uint16_t speed;
        uint32_t lines;
    } kCases[] = {
        {0, 1, 5},         {10000, 1, 291},   {10732, 1, 313},          {10766, 1, 314},
        {50000, 1, 1458},  {3600000000u, 1, 105000000}, {0xFFFFFFFF, 1, 105000000},
        {203, 0, 2},       {50000, 0, 729},   {3600000000u, 0, 52500000},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::ExposureLines(ccd::kPalLines, c.us, c.speed), c.lines) << c.us << " " << c.speed;
}

TEST(CcdGain, Wyrdane10Codes)
{
    const struct {
        uint16_t percent, code;
    } kCases[] = {{100, 224}, {101, 227}, {150, 325}, {200, 396}, {300, 496}, {400, 567}, {500, 623}, {99, 225}, {501, 225}};
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::CcdGainCode(ccd::kWyrdane10Gain, c.percent), c.code) << c.percent;
}

// Ambrel01: periods of 1013 lines of 1673 clocks at 18 or 36 MHz, counted from 4096, the rest in
// lines after 457 clocks, held from 1012.
TEST(CcdFrameLineExposure, Ambrel01RegisterValues)
{
    const ExposureCase kCases[] = {
        {"zero", 0, 1, 4096, 0x3F3000},
        {"below the minimum", 93, 1, 4096, 0x3F3000},
        {"minimum, slow", 94, 0, 4096, 0x3F4000},
        {"1 ms", 1000, 1, 4096, 0x3DF000},
        {"just under a period", 47076, 1, 4096, 0},
        {"just over a period", 47077, 1, 4097, 0x3F4000},
        {"default", 110000, 1, 4098, 0x2A0000},
        {"default, slow", 110000, 0, 4097, 0x34A000},
        {"maximum", 60000000, 1, 5370, 0x1E1000},
        {"above the maximum", 0xFFFFFFFF, 1, 5370, 0x1E1000},
        {"maximum, slow", 60000000, 0, 4733, 0x2EB000},
        // 36 periods are exactly 1,694,749 µs: 59 µs remain, under one line. With the double
        // period 47,076.36111111111 they come to 1,694,748 µs, and the 60 µs left make a line.
        {"36 whole periods", 1694808, 1, 4132, 0x3F4000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto values = ccd::FrameLineExposure(ccd::kAmbrel01Timing, c.us, c.speed);
        EXPECT_EQ(values.frameValue, c.frames);
        EXPECT_EQ(values.lineValue, c.lineValue);
    }
}

// The PAL models' codes as published for each of them: the VGA boards' scale with a fallback of
// their own.
TEST(CcdGain, PalCodes)
{
    const struct {
        uint16_t percent, code;
    } kCases[] = {{100, 224}, {101, 227}, {150, 325}, {200, 396}, {300, 496},
                  {400, 567}, {500, 623}, {99, 273},  {501, 273}};
    for (const ccd::GainCode *gain : {&ccd::kWyrdane06Gain, &ccd::kWyrdane07Gain, &ccd::kWyrdane08Gain,
                                      &ccd::kWyrdane09Gain, &ccd::kWyrdane11Gain, &ccd::kPalTriggerGain}) {
        EXPECT_EQ(gain->reg, 0x05u);
        for (const auto &c : kCases)
            EXPECT_EQ(ccd::CcdGainCode(*gain, c.percent), c.code) << c.percent;
    }
}

TEST(CcdGain, Ambrel01Codes)
{
    const struct {
        uint16_t percent, code;
    } kCases[] = {{100, 335}, {101, 337}, {200, 506}, {300, 607}, {400, 678}, {500, 733}, {99, 335}, {501, 335}};
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::CcdGainCode(ccd::kAmbrel01Gain, c.percent), c.code) << c.percent;
}

TEST(CcdGain, Wyrdane01Codes)
{
    const struct {
        uint16_t percent, code;
    } kCases[] = {
        {100, 300}, {150, 400}, {200, 471}, {300, 571}, {400, 643}, {500, 698},
        // Outside the code's range: the fallback.
        {99, 300}, {501, 300}, {0, 300}, {65535, 300},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::CcdGainCode(ccd::kWyrdane01Gain, c.percent), c.code) << c.percent;
}

// Zorvell01: periods of 792 lines of 1274 clocks at 16 or 8 MHz (63,063 or 126,126 µs), the rest
// in lines after 848 clocks, from 791.
TEST(CcdFrameLineExposure, Zorvell01RegisterValues)
{
    const ExposureCase kCases[] = {
        {"zero", 0, 1, 0, 790u << 12},
        {"below the minimum", 159, 1, 0, 790u << 12},
        {"just under a period", 63062, 1, 0, 0},
        {"a whole period", 63063, 1, 1, 791u << 12},
        {"default", 62000, 1, 0, 14u << 12},
        {"maximum", 60000000, 1, 951, 452u << 12},
        {"above the maximum", 60000001, 1, 951, 452u << 12},
        {"maximum, slow", 60000000, 0, 475, 226u << 12},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto values = ccd::FrameLineExposure(ccd::kZorvell01Timing, c.us, c.speed);
        EXPECT_EQ(values.frameValue, c.frames);
        EXPECT_EQ(values.lineValue, c.lineValue);
    }
}

// Zorvell06: periods of 1228 lines of 1920 clocks at 28.6364 or 14.3182 MHz, the rest in lines
// after 1100 clocks, from 1227; the short form's registers 98 and 99, the long form's 99 (from
// 4096) and 100.
TEST(CcdFrameLineExposure, Zorvell06RegisterValuesInEitherForm)
{
    const ExposureCase kCases[] = {
        {"100 µs is the minimum", 100, 1, 0, 1226u << 12},
        {"just under a period", 82334, 1, 0, 0},
        {"a period and 1 µs: 28 clocks, no line", 82335, 1, 1, 0x4CB000},
        {"default", 100000, 1, 1, 0x3C5000},
        {"maximum", 60000000, 1, 728, 0x145000},
        {"default, slow", 100000, 0, 0, 0x1E2000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto shortForm = ccd::FrameLineExposure(ccd::kZorvell06ShortTiming, c.us, c.speed);
        EXPECT_EQ(shortForm.frameValue, c.frames);
        EXPECT_EQ(shortForm.lineValue, c.lineValue);
        const auto longForm = ccd::FrameLineExposure(ccd::kZorvell06LongTiming, c.us, c.speed);
        EXPECT_EQ(longForm.frameValue, 0x1000 + c.frames);
        EXPECT_EQ(longForm.lineValue, c.lineValue);
    }
    EXPECT_EQ(ccd::kZorvell06ShortTiming.frameRegister, 98u);
    EXPECT_EQ(ccd::kZorvell06ShortTiming.lineRegister, 99u);
    EXPECT_EQ(ccd::kZorvell06LongTiming.frameRegister, 99u);
    EXPECT_EQ(ccd::kZorvell06LongTiming.lineRegister, 100u);
}

// The FPGA boards: lines of the exposure, the frame (at least the shortest one, else one line
// beyond the exposure), the shutter register's (frame - lines) << 12 and the two frame-length
// registers, as each board's documentation works them out.
TEST(CcdFpgaExposure, FramesAndShutterOfEachBoard)
{
    const struct {
        const char *board;
        const ccd::LineTiming &lines;
        const ccd::FpgaBoard &fpga;
        uint32_t us;
        uint16_t speed;
        uint32_t exposureLines, frameLines, shutter;
    } kCases[] = {
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 0, 1, 1, 1054, 1053u << 12},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 126, 1, 1, 1054, 1053u << 12},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 127, 0, 0, 1054, 1054u << 12},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 67500, 1, 1053, 1054, 4096},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 67503, 1, 1054, 1055, 4096},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 110000, 1, 1717, 1718, 4096},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 110000, 0, 858, 1054, 196u << 12},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 60000000, 1, 936850, 936851, 4096},
        {"1360", ccd::kZorvell12Lines, ccd::kZorvell12Fpga, 60000001, 0, 468425, 468426, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 134, 1, 1, 1228, 1227u << 12},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 135, 0, 0, 1228, 1228u << 12},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 83960, 1, 1227, 1228, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 84000, 1, 1228, 1229, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 100000, 1, 1462, 1463, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 100000, 0, 731, 1228, 497u << 12},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 4481000, 1, 65536, 65537, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 60000000, 1, 877519, 877520, 4096},
        {"1600", ccd::kZorvell14Lines, ccd::kZorvell14Fpga, 0xFFFFFFFF, 0, 438759, 438760, 4096},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 203, 1, 5, 314, 309u << 12},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 5000, 1, 145, 314, 169u << 12},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 10765, 1, 313, 314, 4096},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 10766, 1, 314, 315, 4096},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 50000, 0, 729, 730, 4096},
        {"PAL 576", ccd::kPalLines, ccd::kPal576Fpga, 3600000001u, 1, 105000000, 105000001, 4096},
        {"PAL 578", ccd::kPalLines, ccd::kPalFpga, 203, 0, 2, 314, 312u << 12},
        {"PAL 578", ccd::kPalLines, ccd::kPalFpga, 21531, 0, 313, 314, 4096},
        {"PAL 578", ccd::kPalLines, ccd::kPalFpga, 21532, 0, 314, 315, 4096},
        {"PAL 578", ccd::kPalLines, ccd::kPalFpga, 3600000000u, 0, 52500000, 52500001, 4096},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.us) + " µs at speed " + std::to_string(c.speed));
        const uint32_t lines = ccd::ExposureLines(c.lines, c.us, c.speed);
        EXPECT_EQ(lines, c.exposureLines);
        const ccd::FpgaFrame frame = ccd::FpgaFrameFor(c.fpga, lines);
        EXPECT_EQ(frame.frameLines, c.frameLines);
        EXPECT_EQ(frame.shutterValue, c.shutter);
    }
    // The two frame-length registers of the longest frames.
    EXPECT_EQ(936851u & 0xFFFF, 19347u);
    EXPECT_EQ(105000001u & 0xFFFF, 0x2C41u);
    EXPECT_EQ(105000001u >> 16, 0x642u);
}

TEST(CcdGain, CodesOfTheZorvellBoards)
{
    const struct {
        const char *board;
        const ccd::GainCode &gain;
        uint16_t percent, code;
    } kCases[] = {
        {"Zorvell01", ccd::kZorvell01Gain, 100, 255}, {"Zorvell01", ccd::kZorvell01Gain, 200, 427},
        {"Zorvell01", ccd::kZorvell01Gain, 500, 654}, {"Zorvell01", ccd::kZorvell01Gain, 99, 256},
        {"Zorvell01", ccd::kZorvell01Gain, 501, 256}, {"Zorvell06", ccd::kZorvell06GainShort, 100, 255},
        {"Zorvell06", ccd::kZorvell06GainShort, 200, 427}, {"Zorvell06", ccd::kZorvell06GainShort, 500, 654},
        {"Zorvell06", ccd::kZorvell06GainShort, 99, 256}, {"Zorvell06", ccd::kZorvell06GainLong, 100, 255},
        {"Zorvell06", ccd::kZorvell06GainLong, 500, 654}, {"Zorvell06", ccd::kZorvell06GainLong, 501, 256},
        {"Zorvell12", ccd::kZorvell12Gain, 100, 506},
        {"Zorvell12", ccd::kZorvell12Gain, 200, 678}, {"Zorvell12", ccd::kZorvell12Gain, 300, 778},
        {"Zorvell12", ccd::kZorvell12Gain, 400, 849}, {"Zorvell12", ccd::kZorvell12Gain, 500, 904},
        {"Zorvell12", ccd::kZorvell12Gain, 99, 507},  {"Zorvell12", ccd::kZorvell12Gain, 501, 507},
        {"Zorvell13", ccd::kZorvell13Gain, 100, 335}, {"Zorvell13", ccd::kZorvell13Gain, 101, 337},
        {"Zorvell13", ccd::kZorvell13Gain, 150, 435}, {"Zorvell13", ccd::kZorvell13Gain, 200, 506},
        {"Zorvell13", ccd::kZorvell13Gain, 300, 607}, {"Zorvell13", ccd::kZorvell13Gain, 400, 678},
        {"Zorvell13", ccd::kZorvell13Gain, 500, 733}, {"Zorvell13", ccd::kZorvell13Gain, 99, 335},
        {"Zorvell13", ccd::kZorvell13Gain, 501, 335}, {"Zorvell14", ccd::kZorvell14Gain, 100, 255},
        {"Zorvell14", ccd::kZorvell14Gain, 101, 258}, {"Zorvell14", ccd::kZorvell14Gain, 200, 427},
        {"Zorvell14", ccd::kZorvell14Gain, 300, 527}, {"Zorvell14", ccd::kZorvell14Gain, 400, 598},
        {"Zorvell14", ccd::kZorvell14Gain, 500, 654}, {"Zorvell14", ccd::kZorvell14Gain, 99, 256},
        {"Zorvell14", ccd::kZorvell14Gain, 501, 256},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ccd::CcdGainCode(c.gain, c.percent), c.code) << c.board << " " << c.percent;
    EXPECT_EQ(ccd::kZorvell01Gain.reg, 0x01u);
    EXPECT_EQ(ccd::kZorvell06GainShort.reg, 0x01u);
    for (const ccd::GainCode *gain : {&ccd::kZorvell06GainLong, &ccd::kZorvell12Gain, &ccd::kZorvell13Gain, &ccd::kZorvell14Gain})
        EXPECT_EQ(gain->reg, 0x05u);
}

// The second group of 1360 x 1024 boards, by the published periods (lines per frame x line
// clocks / clock) and conversion: t clamped to the range, frames = t / T, the rest r = t - the
// frames' whole microseconds, raised to the range's minimum on the boards that do, then
// (r x clock - 800) / line clocks lines (none at 800 clocks or fewer), written as
// (last line - lines) << 12.
struct SetCase {
    const char *set;
    const ccd::FrameLineTiming &timing;
    std::vector<ExposureCase> cases;
};

TEST(CcdFrameLineExposure, SecondGroupRegisterValues)
{
    const SetCase kSets[] = {
        // 119,007.5 µs (16 MHz) or 238,015 µs (8 MHz); lines of 1810 clocks, last line 1051.
        {"short form only",
         ccd::kZorvellShortOnlySet,
         {
             {"zero", 0, 1, 0, 1050u << 12},
             {"minimum", 227, 1, 0, 1050u << 12},
             {"110 ms", 110000, 1, 0, 80u << 12},
             {"110 ms, slow", 110000, 0, 0, 566u << 12},
             {"just under a period", 119007, 1, 0, 0},
             {"just over a period: a rest of 1 us counts as 227", 119008, 1, 1, 1050u << 12},
             {"two whole periods: no rest counts as 227", 238015, 1, 2, 1050u << 12},
             {"just under a slow period", 238014, 0, 0, 0},
             {"two whole slow periods, as 227 us at 8 MHz", 238015, 0, 1, 1051u << 12},
             {"maximum", 60000000, 1, 504, 873u << 12},
             {"maximum, slow", 60000000, 0, 252, 963u << 12},
             {"above the maximum", 0xFFFFFFFF, 1, 504, 873u << 12},
         }},
        // 66,758.39 µs (28.6364 MHz) or 133,516.78 µs; lines of 1790 clocks, last line 1067; no
        // minimum for the rest.
        {"Yvarin03 (the Yvarin01 board's)",
         drivers::ccd::kYvarin01Set,
         {
             {"zero", 0, 1, 0, 1066u << 12},
             {"minimum", 126, 1, 0, 1066u << 12},
             {"12 ms: 343,636 clocks, 191 lines", 12000, 1, 0, 876u << 12},
             {"12 ms, slow", 12000, 0, 0, 972u << 12},
             {"a rest of 27 us: 800 clocks or fewer, no line", 66785, 1, 1, 1067u << 12},
             {"just under a period", 66758, 1, 0, 0},
             {"just over a period", 66759, 1, 1, 1067u << 12},
             {"just under a slow period", 133516, 0, 0, 0},
             {"just over a slow period", 133517, 0, 1, 1067u << 12},
             {"maximum", 240000000, 1, 3595, 1011u << 12},
             {"maximum, slow", 240000000, 0, 1797, 505u << 12},
             {"above the maximum", 0xFFFFFFFF, 1, 3595, 1011u << 12},
         }},
        // 66,492.99 µs or 132,985.99 µs; lines of 1810 clocks, last line 1051.
        {"either form, short",
         ccd::kZorvellShortSet,
         {
             {"zero", 0, 1, 0, 1050u << 12},
             {"minimum", 127, 1, 0, 1050u << 12},
             {"default", 110000, 1, 1, 364u << 12},
             {"default, slow", 110000, 0, 0, 182u << 12},
             {"default, a speed above 1 runs the slow clock", 110000, 2, 0, 182u << 12},
             {"just under a period", 66492, 1, 0, 0},
             {"just over a period: the rest as 127 us", 66493, 1, 1, 1050u << 12},
             {"just over a slow period: 127 us at 14.3 MHz is under a line", 132986, 0, 1, 1051u << 12},
             {"maximum", 60000000, 1, 902, 683u << 12},
             {"above the maximum, slow", 0xFFFFFFFF, 0, 451, 867u << 12},
         }},
        // 66,104.12 µs or 132,208.24 µs; frames from 4096, lines of 1796 clocks, last line 1053.
        {"either form, long",
         ccd::kZorvellLongSet,
         {
             {"zero", 0, 1, 4096, 1052u << 12},
             {"minimum", 127, 1, 4096, 1052u << 12},
             {"default", 110000, 1, 4097, 354u << 12},
             {"default, slow", 110000, 0, 4096, 177u << 12},
             {"just under a period", 66104, 1, 4096, 0},
             {"just over a period", 66105, 1, 4097, 1052u << 12},
             {"just over a slow period", 132209, 0, 4097, 1053u << 12},
             {"maximum", 60000000, 1, 5003, 359u << 12},
             {"above the maximum, slow", 0xFFFFFFFF, 0, 4549, 180u << 12},
         }},
    };
    for (const auto &set : kSets) {
        SCOPED_TRACE(set.set);
        for (const auto &c : set.cases) {
            SCOPED_TRACE(c.name);
            const auto values = ccd::FrameLineExposure(set.timing, c.us, c.speed);
            EXPECT_EQ(values.frameValue, c.frames);
            EXPECT_EQ(values.lineValue, c.lineValue);
        }
    }
}

// Codes (20 log10(b / 100) - 6) / 0.0351 for b = (g x K + 50) / 100 in K .. 5K, else the
// model's default: K 495 and 225 (Yvarin03), 773 and 335, 1546 and 507 (Zorvell03).
TEST(CcdGain, SecondGroupCodes)
{
    const struct {
        const char *name;
        const ccd::GainCode &gain;
        unsigned reg;
        uint16_t codes[8];  // at 100, 101, 250, 500, 99, 501, 0 and 65535 %
    } kCases[] = {
        {"Yvarin03 (the Yvarin01 board's)", drivers::ccd::kCcd1360GainShort, 1, {224, 227, 451, 623, 225, 225, 225, 225}},
        {"short form", ccd::kZorvellGainShort, 1, {335, 337, 561, 733, 335, 335, 335, 335}},
        {"long form", ccd::kZorvellGainLong, 5, {335, 337, 561, 733, 335, 335, 335, 335}},
        {"Zorvell03, short form", ccd::kZorvell03GainShort, 1, {506, 509, 733, 904, 507, 507, 507, 507}},
        {"Zorvell03, long form", ccd::kZorvell03GainLong, 5, {506, 509, 733, 904, 507, 507, 507, 507}},
    };
    const uint16_t kPercents[8] = {100, 101, 250, 500, 99, 501, 0, 65535};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.gain.reg, c.reg);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(ccd::CcdGainCode(c.gain, kPercents[i]), c.codes[i]) << kPercents[i];
    }
}

class CcdExposureWriteTest : public UsbTest {};

TEST_F(CcdExposureWriteTest, FrameRegisterThenLineRegisterThenGain)
{
    auto generator = std::make_shared<sim::CcdTimingGenerator>();
    SimController &sim = Present(BoardKind::Ccd, 0x82);
    sim.setTimingGenerator(generator);
    auto device = Open<SmallCcd>();
    TgWriter writer(*device, TgFormRule::AlwaysShort);
    EXPECT_TRUE(ccd::WriteFrameLineExposure(writer, ccd::kWyrdane01Timing, 100000, 1));
    EXPECT_TRUE(ccd::WriteCcdGain(writer, ccd::kWyrdane01Gain, 200));
    const auto writes = generator->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].reg, 0x62);
    EXPECT_EQ(writes[0].value, 7u);
    EXPECT_EQ(writes[1].reg, 0x63);
    EXPECT_EQ(writes[1].value, 329u << 12);
    EXPECT_EQ(writes[2].reg, 0x01);
    EXPECT_EQ(writes[2].value, 471u);

    // The frame register's failure is not the result; the line register's is.
    generator->stallRegister(0x62);
    EXPECT_TRUE(ccd::WriteFrameLineExposure(writer, ccd::kWyrdane01Timing, 100000, 1));
    generator->stallRegister(0x63);
    EXPECT_FALSE(ccd::WriteFrameLineExposure(writer, ccd::kWyrdane01Timing, 100000, 1));
}

}  // namespace ccd_exposure_test
}  // namespace kestrio::test
