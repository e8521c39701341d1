// The AD9928 models' device objects against their simulated boards, as tables of cases over the
// twelve models and both rows: the conversions with the quoted examples, the mode tables (count,
// checksum, quoted rows), the bring-up's golden writes (the USB 2.0 port row's extra write
// included; no cooling write and no trigger source on an uncooled board), the line timing for
// every speed, row and depth, exposure at the range ends and the long-exposure stretch, gain
// code ends, trigger modes, fan and cooler sequences, the bounded identity and handshake polls,
// and frames of one- and two-byte samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "../build_kind.h"
#include "ccd_models.h"
#include "driver_fixture.h"
#include "drivers/ad9928/cestrel.h"
#include "drivers/ad9928/deskorn.h"
#include "drivers/ad9928/ebbrin.h"
#include "../table_digest.h"

namespace kestrio::test {
namespace deskorn_device_test {

namespace ad = drivers::ad9928;

// How much faster the clock runs where the bring-up's pauses are no part of what is checked. Its
// identity and handshake polls are bounded too (3 s of library time), and where a process waits
// longer for the processor (under the emulator or a sanitizer, many processes a core) a fifth of
// a second of real time leaves them room.
constexpr unsigned kPausesSkipped = kSlowerBuild ? 15 : 200;
using drivers::FamilyDriver;

struct Write {
    uint32_t reg, value;
    bool operator==(const Write &o) const { return reg == o.reg && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Write &w)
{
    return os << std::hex << "{0x" << w.reg << ", 0x" << w.value << "}" << std::dec;
}
using RegWrites = std::vector<Write>;
// A DMA clear in the traffic.
constexpr Write kDmaClear{0x2A2A2A, 0};

// Each model's constants as the tests know them.
struct ModelInfo {
    int number;
    const char *name;
    uint32_t colourFlags;
    const ad::Ad9928Model *front;
    uint32_t clockControl;  // 0: none written
    uint32_t transferBytes;
    unsigned resolutions;
    const drivers::ModelTraits &(*traits)();
};
const ModelInfo kModels[] = {
    {1, "Deskorn01", 0x1B4CC2, &ad::kDeskorn01Model, 0xA2504, 175872, 2, drivers::CommUsbDeskorn01::Traits},
    {2, "Deskorn02", 0x1B4CC2, &ad::kDeskorn02Model, 0, 87040, 1, drivers::CommUsbDeskorn02::Traits},
    {3, "Deskorn03", 0x1B4CD2, &ad::kDeskorn03Model, 0xA2003, 175872, 2, drivers::CommUsbDeskorn03::Traits},
    {4, "Deskorn04", 0x1B4CD2, &ad::kDeskorn04Model, 0, 87040, 1, drivers::CommUsbDeskorn04::Traits},
    {5, "Deskorn05", 0x1B4CC2, &ad::kDeskorn05Model, 0xA2505, 131072, 3, drivers::CommUsbDeskorn05::Traits},
    {6, "Deskorn06", 0x1B4CD2, &ad::kDeskorn06Model, 0xA2505, 131072, 3, drivers::CommUsbDeskorn06::Traits},
    {7, "Ebbrin01", 0x1B4CD2, &ad::kEbbrin01Model, 663555, 175872, 2, drivers::CommUsbEbbrin01::Traits},
    {8, "Ebbrin02", 0x1B4CC2, &ad::kEbbrin02Model, 664836, 175872, 2, drivers::CommUsbEbbrin02::Traits},
    {9, "Cestrel01", 0x84042, &ad::kCestrel01Model, 0xA2504, 131072, 2, drivers::CommUsbCestrel01::Traits},
    {10, "Cestrel02", 0x84042, &ad::kCestrel02Model, 0xA2D05, 131072, 3, drivers::CommUsbCestrel02::Traits},
    {11, "Cestrel03", 0x84052, &ad::kCestrel03Model, 0xA2D05, 131072, 3, drivers::CommUsbCestrel03::Traits},
    {12, "Cestrel04", 0x84052, &ad::kCestrel04Model, 0xA2003, 131072, 2, drivers::CommUsbCestrel04::Traits},
};
const ModelInfo &Info(int model)
{
    return kModels[model - 1];
}

// Each model's published constants, as the model's documentation quotes them: its readout modes
// by resolution (size, line start, base line length, the 0x3000 mode value and the frame length),
// the exposure clock, the gain factor with the codes it gives at the range ends, the handshake
// register, the clock control after the reset, the Bayer order and the line timing's values at
// X = 0 (the first 0x1800 value, the clamp, sample and own packed fields), whether the board is
// cooled and has an external trigger input, whether the engine rounds to the light period, and
// the line length before the first speed. The tests take the expected side from here, never
// from the driver's tables.
struct ModeQuote {
    uint16_t width, height, lineStart, baseLineLength;
    uint32_t modeValue, frameLength;
};
struct ModelQuote {
    const char *name;
    std::vector<ModeQuote> modes;  // by resolution index
    uint64_t clockKHz;
    bool rounds;
    uint32_t gainFactorMilli;
    uint32_t gainCode100, gainCode4700;
    uint16_t handshakeRegister;  // 0: the board's own (not quoted)
    uint32_t clockControl;       // 0: the mode table carries it
    int bayer;
    uint16_t shiftStart;
    uint32_t clamp0, sample0, own0;  // own0 0: the model has no own field
    // Line extension X by speed 0 and 1: {USB3, USB 2.0 port at 8 bits, at 14 bits}.
    uint32_t extension[2][3];
    bool cooled, triggerInput, lightFrequency;
    int initialLineLength;  // 0: not quoted
};
const ModelQuote kQuotes[] = {
    {"Deskorn01", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 140, 1291}}, 53846, false, 1400, 89,
     1023, 0xFFFB, 0xA2504, 3, 436, 0x2EE000, 0x1A02177, 0x32C17B, {{800, 1400, 5000}, {30, 900, 4000}}, true, true,
     false, 3184},
    {"Deskorn02", {{1360, 1024, 430, 1790, 30, 1054}}, 30000, true, 1200, 51, 985, 0xFFFA, 0, 2, 430, 0x312038,
     0x1402151, 0, {{900, 900, 2000}, {0, 0, 900}}, true, true, false, 0},
    {"Deskorn03", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 119, 1211}}, 53846, false, 1400, 89,
     1023, 0xFFFB, 0xA2003, 3, 436, 0x2EE000, 0x1A02177, 0x32C17B, {{800, 1400, 5000}, {0, 900, 4000}}, true, true,
     false, 3184},
    {"Deskorn04", {{1360, 1024, 430, 1790, 30, 1054}}, 30000, true, 1200, 51, 985, 0xFFFA, 0, 2, 430, 0x312038,
     0x1402151, 0, {{900, 900, 2000}, {0, 0, 900}}, true, true, false, 0},
    {"Deskorn05",
     {{1938, 1460, 397, 2366, 64, 1561}, {1610, 1212, 397, 2366, 109, 1347}, {1930, 1092, 397, 2366, 115, 1347}},
     53846, false, 1400, 89, 1023, 0xFFFE, 0xA2505, 1, 398, 0x2B0000, 0x1A02158, 0x2EE15C,
     {{1020, 2040, 4080}, {0, 1020, 3060}}, true, true, false, 3184},
    {"Deskorn06",
     {{1938, 1460, 397, 2366, 64, 1561}, {1610, 1212, 397, 2366, 109, 1347}, {1930, 1092, 397, 2366, 115, 1347}},
     53846, false, 1400, 89, 1023, 0xFFFE, 0x000A2505, 1, 398, 2818048, 27271512, 3072348,
     {{1020, 2040, 4080}, {0, 1020, 3060}}, true, true, false, 3184},
    {"Ebbrin01", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 119, 1211}}, 53846, false, 1400, 89, 1023,
     0, 663555, 3, 436, 375 * 8192, 3329 * 8192 + 375, 406 * 8192 + 379, {{800, 1400, 5000}, {0, 900, 4000}}, true,
     true, false, 3184},
    {"Ebbrin02", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 140, 1291}}, 53846, false, 1400, 89, 1023,
     0, 664836, 3, 436, 375 * 8192, 3329 * 8192 + 375, 406 * 8192 + 379, {{800, 1400, 5000}, {30, 900, 4000}}, true,
     true, false, 3184},
    {"Cestrel01", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 140, 1291}}, 53846, false, 1400, 89,
     1023, 0xFFFB, 0x000A2504, 3, 436, 3072000, 0x1A02177, 3326331, {{800, 1400, 5000}, {0, 900, 4000}}, false, false,
     false, 3184},
    {"Cestrel02",
     {{1938, 1460, 397, 2366, 64, 1561}, {1610, 1212, 397, 2366, 109, 1347}, {1930, 1092, 397, 2366, 115, 1347}},
     53846, false, 1400, 89, 1023, 0, 0xA2D05, 1, 398, 2818048, 27271512, 3072348, {{1020, 2040, 4080}, {0, 1020, 3060}},
     false, false, false, 3184},
    {"Cestrel03",
     {{1938, 1460, 397, 2366, 64, 1561}, {1610, 1212, 397, 2366, 109, 1347}, {1930, 1092, 397, 2366, 115, 1347}},
     53846, false, 1400, 89, 1023, 0, 0xA2D05, 0, 398, 2818048, 27271512, 3072348, {{1020, 2040, 4080}, {0, 1020, 3060}},
     false, false, true, 3184},
    {"Cestrel04", {{2748, 2200, 436, 3184, 61, 2261}, {2748, 1092, 436, 3184, 119, 1211}}, 53846, false, 1400, 89,
     1023, 0, 0xA2003, 3, 436, 3072000, 27271543, 3326331, {{800, 1400, 5000}, {0, 900, 4000}}, false, false, false,
     3184},
};
const ModelQuote &Quote(int model)
{
    return kQuotes[model - 1];
}

// The sensors and readouts of the models: the 6 MP sensor binned to 140 or to 119 lines ahead of
// the image, the 2.8 MP sensor, the 1.4 MP sensor.
bool Binned140(int model)
{
    return model == 1 || model == 8 || model == 9;
}
bool Binned119(int model)
{
    return model == 3 || model == 7 || model == 12;
}
bool Is6Mp(int model)
{
    return Binned140(model) || Binned119(model);
}
bool Is28Mp(int model)
{
    return model == 5 || model == 6 || model == 10 || model == 11;
}
// The registers of fan, cooler and temperature sensor, which an uncooled board lacks.
bool CoolingRegister(uint32_t reg)
{
    for (uint32_t r : {0x2300u, 0x2400u, 0x2600u, 0x2700u, 0x6000u, 0xA000u, 0xB000u, 0xD000u, 0xE000u, 0xF000u})
        if (r == reg)
            return true;
    return false;
}

// The line timing each model must write for line extension X at a resolution, transcribed
// from the timing table: 0x1800 base, line length, the mode's 0x3000 value and frame length
// per resolution, line start, and the packed fields.
RegWrites ExpectedTiming(int model, uint32_t x, unsigned index)
{
    struct Sensor {
        uint32_t shift, base, lineStart;
        uint32_t modeValue[3], frameLength[3];
        uint32_t clamp, sample;
    };
    const uint32_t k = 8192;
    const Sensor s = Binned140(model)   ? Sensor{436, 3184, 436, {61, 140}, {2261, 1291}, (375 + x) * k, 3329 * k + 375 + x}
                     : Binned119(model) ? Sensor{436, 3184, 436, {61, 119}, {2261, 1211}, (375 + x) * k, 3329 * k + 375 + x}
                     : Is28Mp(model)    ? Sensor{398, 2366, 397, {64, 109, 115}, {1561, 1347, 1347}, (344 + x) * k,
                                              3329 * k + 344 + x}
                                        : Sensor{430, 1790, 430, {30}, {1054}, (393 + x) * k + 56, 2561 * k + 337 + x};
    const uint32_t line = s.base + x;
    RegWrites w{{0x1800, s.shift + x}, {0x1900, line},   {0x2100, s.modeValue[index]}, {0x2200, s.frameLength[index]},
             {0x1000, s.lineStart + x}, {0x2000, line}, {0x04C1, line}, {0x04C2, line}, {0x04E9, line},
             {0x04EA, line}, {0x0562, line}, {0x003A, s.clamp}, {0x04D7, s.clamp}, {0x04D8, s.sample},
             {0x04FF, s.clamp}, {0x0500, s.sample}};
    if (model == 2 || model == 4) {
        w.push_back({0x054F, s.clamp});
        w.push_back({0x0550, s.sample});
    } else {
        const uint32_t own = Is28Mp(model) ? (375 + x) * k + 348 + x : (406 + x) * k + 379 + x;
        const uint16_t regs5[] = {0x04E2, 0x050A, 0x0532, 0x055A};
        for (unsigned i = 0; i < (Is28Mp(model) ? 4u : 2u); i++)
            w.push_back({regs5[i], own});
    }
    return w;
}

// The line extension by model, row, depth and speed, from the timing table.
uint32_t ExpectedExtension(int model, bool usb2, bool highBitDepth, uint16_t speed)
{
    return Quote(model).extension[speed][usb2 ? (highBitDepth ? 2 : 1) : 0];
}

ModelRecord Record(const ModelInfo &m, bool usb2)
{
    ModelRecord record{};
    record.name = m.name;
    record.flags = usb2 ? (m.colourFlags & ~0x40u) | 0x100u : m.colourFlags;
    record.maxSpeed = 1;
    record.previewCount = m.resolutions;
    for (unsigned i = 0; i < m.resolutions; i++)
        record.resolution[i] = {Quote(m.number).modes[i].width, Quote(m.number).modes[i].height};
    return record;
}

class DeskornDevice : public DeviceTest {
protected:
    FamilyDriver &Make(int model, bool usb2)
    {
        sim::Ad9928Board::Config config;
        config.handshake = sim::DeskornHandshake(model);
        config.cooled = sim::Ad9928Cooled(model);
        return Make(model, usb2, config);
    }
    FamilyDriver &Make(int model, bool usb2, const sim::Ad9928Board::Config &config)
    {
        board_ = sim::MakeDeskornCamera(model, usb2, config);
        const ModelRecord record = Record(Info(model), usb2);
        switch (model) {
        case 1:
            return MakeDevice<drivers::CommUsbDeskorn01>(record, board_.controller, 1, 0);
        case 2:
            return MakeDevice<drivers::CommUsbDeskorn02>(record, board_.controller, 1, 0);
        case 3:
            return MakeDevice<drivers::CommUsbDeskorn03>(record, board_.controller, 1, 0);
        case 4:
            return MakeDevice<drivers::CommUsbDeskorn04>(record, board_.controller, 1, 0);
        case 5:
            return MakeDevice<drivers::CommUsbDeskorn05>(record, board_.controller, 1, 0);
        case 6:
            return MakeDevice<drivers::CommUsbDeskorn06>(record, board_.controller, 1, 0);
        case 7:
            return MakeDevice<drivers::CommUsbEbbrin01>(record, board_.controller, 1, 0);
        case 8:
            return MakeDevice<drivers::CommUsbEbbrin02>(record, board_.controller, 1, 0);
        case 9:
            return MakeDevice<drivers::CommUsbCestrel01>(record, board_.controller, 1, 0);
        case 10:
            return MakeDevice<drivers::CommUsbCestrel02>(record, board_.controller, 1, 0);
        case 11:
            return MakeDevice<drivers::CommUsbCestrel03>(record, board_.controller, 1, 0);
        default:
            return MakeDevice<drivers::CommUsbCestrel04>(record, board_.controller, 1, 0);
        }
    }
    // The 32-bit writes (and DMA clears) since the last clearRequests, in order.
    RegWrites Traffic()
    {
        RegWrites out;
        std::map<uint16_t, uint16_t> high;
        for (const sim::RequestRecord &r : camera_->requests()) {
            if (!r.in || r.result <= 0)
                continue;
            if (r.request == wire::kAd9928High)
                high[r.plainIndex] = r.plainValue;
            else if (r.request == wire::kAd9928Low)
                out.push_back({r.plainIndex, static_cast<uint32_t>(high[r.plainIndex]) << 16 | r.plainValue});
            else if (r.request == wire::kDmaClear)
                out.push_back(kDmaClear);
        }
        return out;
    }
    RegWrites Take()
    {
        RegWrites w = Traffic();
        camera_->clearRequests();
        return w;
    }
    sim::Ad9928Camera board_;
};

TEST(DeskornConversions, QuotedExposureGainAndShutterValues)
{
    const ad::ExposureClock fast{53846, false}, rounded{30000, true};
    struct Lines {
        const ad::ExposureClock *clock;
        uint32_t us;
        int lineLength;
        uint32_t lines;
    } const kLines[] = {
        {&fast, 100000, 3214, 1675}, {&fast, 1000000, 3214, 16753}, {&fast, 100, 3214, 1},
        {&fast, 0, 3214, 1},         {&fast, 59, 3184, 1},          {&fast, 4000000000u, 3184, 16911432},
        {&rounded, 10000, 1790, 168}, {&rounded, 100, 1790, 2},     {&rounded, 60, 1790, 1},
        {&rounded, 1000000000, 1790, 16759777},
        {&fast, 100000, 0, 0},  // a line length not yet programmed divides nothing
    };
    for (const Lines &c : kLines)
        EXPECT_EQ(ad::ExposureToLines(*c.clock, c.us, c.lineLength), c.lines) << c.us << " at " << c.lineLength;

    struct Shutter {
        uint32_t lines, frameLength, shutter, written;
    } const kShutters[] = {
        {1675, 2261, 9601024, 2261}, {16753, 2261, 0x4000, 16754}, {168, 1054, 14516224, 1054},
        {0, 2261, 2260u << 14, 2261}, {2261, 2261, 0x4000, 2262},  {2260, 2261, 1u << 14, 2261},
    };
    for (const Shutter &c : kShutters) {
        const ad::ShutterValues v = ad::ShutterFor(c.lines, c.frameLength);
        EXPECT_EQ(v.shutter, c.shutter) << c.lines;
        EXPECT_EQ(v.frameLength, c.written) << c.lines;
    }

    struct Gain {
        uint32_t k;
        uint16_t percent;
        int32_t code;
    } const kGains[] = {
        {1400, 100, 89}, {1400, 150, 187}, {1400, 200, 257}, {1400, 1000, 647}, {1400, 2000, 816}, {1400, 4700, 1023},
        {1200, 100, 51}, {1200, 150, 150}, {1200, 200, 219}, {1200, 1000, 610}, {1200, 2000, 778}, {1200, 4700, 985},
    };
    for (const Gain &c : kGains)
        EXPECT_EQ(ad::GainToCode(c.k, c.percent), c.code) << c.k << " " << c.percent;
}

TEST(DeskornConversions, ModeTablesAsTranscribed)
{
    // FNV-1a over each row's index (from 0), register and value, four little-endian bytes each;
    // the literals were computed from the published tables, not from these.
    const auto checksum = [](const ad::ModeTable &t) { return RegisterTableDigest(t.rows, t.count); };
    struct Case {
        const char *name;
        const ad::ModeTable *table;
        unsigned rows;
        uint32_t sum;
        bool usb2Fix;
        std::vector<std::pair<unsigned, Write>> quoted;  // row (from 1), register and value
    } const kCases[] = {
        {"6 MP full", ad::kDeskorn01Model.modes[0].table, 16, 0x6C682997, true, {{4, {0x563, 0x46000}}}},
        {"Deskorn01 binned", ad::kDeskorn01Model.modes[1].table, 16, 0x878C5CCF, false, {{6, {0x565, 0xA164F7}}}},
        {"Deskorn03 full", ad::kDeskorn03Model.modes[0].table, 16, 0x6C682997, true, {}},
        {"Deskorn03 binned", ad::kDeskorn03Model.modes[1].table, 16, 0x1518C088, false, {{4, {0x563, 0x4601E}}}},
        {"Deskorn05 index 0", ad::kDeskorn05Model.modes[0].table, 16, 0x4FB5F972, false, {{8, {0x567, 0x5F1}}}},
        {"Deskorn05 index 1", ad::kDeskorn05Model.modes[1].table, 16, 0xBEA7AC93, false, {{5, {0x564, 0xD800D}}}},
        {"Deskorn05 index 2", ad::kDeskorn05Model.modes[2].table, 16, 0x04DC0054, false, {{6, {0x565, 0x9764B7}}}},
        {"1.4 MP", ad::kDeskorn02Model.modes[0].table, 55, 0x35F84125, false,
         {{2, {0x138, 0xA2A03}}, {33, {0x4E2, 0x5000F}}, {34, {0x50A, 0x5000F}}, {35, {0x4E3, 0x33C010}}}},
        {"Deskorn04's", ad::kDeskorn04Model.modes[0].table, 55, 0x35F84125, false, {}},
        // The later models' tables, each computed from its own model's text.
        {"Deskorn06 table 0", ad::kDeskorn06Model.modes[0].table, 16, 0x4FB5F972, false, {{4, {0x563, 0x5A000}}}},
        {"Deskorn06 table 1", ad::kDeskorn06Model.modes[1].table, 16, 0xBEA7AC93, false, {{6, {0x565, 0xA60529}}}},
        {"Deskorn06 table 2", ad::kDeskorn06Model.modes[2].table, 16, 0x04DC0054, false, {{5, {0x564, 0xE400D}}}},
        {"Ebbrin01 full", ad::kEbbrin01Model.modes[0].table, 16, 0x6C682997, true, {{3, {0x562, 0xC70}}}},
        {"Ebbrin01 binned", ad::kEbbrin01Model.modes[1].table, 16, 0x1518C088, false, {{5, {0x564, 0xB402B}}}},
        {"Ebbrin02 full", ad::kEbbrin02Model.modes[0].table, 16, 0x6C682997, true, {}},
        {"Ebbrin02 binned", ad::kEbbrin02Model.modes[1].table, 16, 0x878C5CCF, false, {{4, {0x563, 0xA001}}}},
        {"Cestrel01 full", ad::kCestrel01Model.modes[0].table, 16, 0x6C682997, true, {{8, {0x567, 0x8D5}}}},
        {"Cestrel01 binned", ad::kCestrel01Model.modes[1].table, 16, 0x878C5CCF, false, {{8, {0x567, 0x4BB}}}},
        {"Cestrel02 mode 0", ad::kCestrel02Model.modes[0].table, 16, 0x4FB5F972, false, {{3, {0x562, 2368}}}},
        {"Cestrel02 mode 1", ad::kCestrel02Model.modes[1].table, 16, 0xBEA7AC93, false, {{5, {0x564, 884749}}}},
        {"Cestrel02 mode 2", ad::kCestrel02Model.modes[2].table, 16, 0x04DC0054, false, {{6, {0x565, 9921719}}}},
        {"Cestrel03 mode 0", ad::kCestrel03Model.modes[0].table, 16, 0x4FB5F972, false, {}},
        {"Cestrel03 mode 1", ad::kCestrel03Model.modes[1].table, 16, 0xBEA7AC93, false, {}},
        {"Cestrel03 mode 2", ad::kCestrel03Model.modes[2].table, 16, 0x04DC0054, false, {}},
        {"Cestrel04 mode 0", ad::kCestrel04Model.modes[0].table, 16, 0x6C682997, true, {{4, {0x563, 286720}}}},
        {"Cestrel04 mode 1", ad::kCestrel04Model.modes[1].table, 16, 0x1518C088, false, {{6, {0x565, 10274000}}}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.table->count, c.rows);
        EXPECT_EQ(checksum(*c.table), c.sum);
        EXPECT_EQ(c.table->usb2Fix, c.usb2Fix);
        for (const auto &q : c.quoted) {
            EXPECT_EQ(c.table->rows[q.first - 1].reg, q.second.reg);
            EXPECT_EQ(c.table->rows[q.first - 1].value, q.second.value);
        }
    }
}

// Each model's data against its quoted constants, one row a model: the mode of each resolution
// with its values, the exposure clock and rounding, the gain factor by its codes, the handshake
// register, the clock control, the Bayer order, the line extension of every speed, row and depth
// and the packed timing fields at X = 0. Then the worked examples, each through the model's own
// line length (its mode's base line length and the extension of the speed and row) and frame
// length: a wrong clock, base line length, extension or frame length fails here.
TEST(DeskornConversions, EachModelsQuotedConstantsAndWorkedExamples)
{
    for (const ModelInfo &m : kModels) {
        const ModelQuote &q = Quote(m.number);
        const ad::Ad9928Model &model = *m.front;
        SCOPED_TRACE(q.name);
        ASSERT_EQ(m.resolutions, q.modes.size());
        for (unsigned r = 0; r < q.modes.size(); r++) {
            SCOPED_TRACE(r);
            const unsigned index = model.modeOf(r);
            ASSERT_LT(index, model.modeCount);
            const ad::ReadoutMode &mode = model.modes[index];
            const ModeQuote &want = q.modes[r];
            EXPECT_EQ(mode.width, want.width);
            EXPECT_EQ(mode.height, want.height);
            EXPECT_EQ(mode.lineStart, want.lineStart);
            EXPECT_EQ(mode.baseLineLength, want.baseLineLength);
            EXPECT_EQ(mode.modeValue, want.modeValue);
            EXPECT_EQ(mode.frameLength, want.frameLength);
        }
        EXPECT_EQ(model.clock.clockKHz, q.clockKHz);
        EXPECT_EQ(model.clock.rounds, q.rounds);
        EXPECT_EQ(model.gainFactorMilli, q.gainFactorMilli);
        EXPECT_EQ(ad::GainToCode(model.gainFactorMilli, 100), static_cast<int32_t>(q.gainCode100));
        EXPECT_EQ(ad::GainToCode(model.gainFactorMilli, 4700), static_cast<int32_t>(q.gainCode4700));
        if (q.handshakeRegister != 0) {
            EXPECT_EQ(model.handshake.reg, q.handshakeRegister);
        }
        EXPECT_EQ(model.clockControl, q.clockControl);
        EXPECT_EQ(model.cooled, q.cooled);
        EXPECT_EQ(model.triggerInput, q.triggerInput);
        const drivers::ModelTraits &traits = m.traits();
        EXPECT_EQ(traits.lightFrequency, q.lightFrequency);
        if (q.initialLineLength != 0) {
            EXPECT_EQ(traits.initialLineLength, q.initialLineLength);
        }
        // A cooled model's holder starts with the fan at its top level and the cooler on; an
        // uncooled one's with both off. Either holds the target at -10.0 degrees C.
        EXPECT_EQ(traits.holder.fanSpeed, q.cooled ? 4 : 0);
        EXPECT_EQ(traits.holder.coolerOn, q.cooled ? 1 : 0);
        EXPECT_EQ(traits.holder.coolerTarget, -100);
        EXPECT_EQ(model.bayerOrder, q.bayer);
        EXPECT_EQ(model.timing.shiftStart, q.shiftStart);
        EXPECT_EQ(model.timing.clamp.Value(0), q.clamp0);
        EXPECT_EQ(model.timing.sample.Value(0), q.sample0);
        if (q.own0 != 0) {
            EXPECT_EQ(model.timing.own.Value(0), q.own0);
        }
        for (uint16_t speed : {0, 1, 2}) {
            for (int row = 0; row < 3; row++) {
                const uint32_t want = speed > 1 ? 0 : q.extension[speed][row];
                EXPECT_EQ(ad::LineExtension(model.timing, speed, row != 0, row == 2), want) << speed << " " << row;
            }
        }
    }

    // The worked examples: model, resolution, speed, row and depth; exposure -> lines, then the
    // shutter register and the frame length written.
    struct Example {
        int model;
        unsigned resolution;
        uint16_t speed;
        bool usb2, highBitDepth;
        uint32_t us;
        int lineLength;
        uint32_t lines, shutter, frameLength;
    } const kExamples[] = {
        {1, 0, 1, false, true, 100000, 3214, 1675, 9601024, 2261},
        {1, 0, 1, false, true, 1000000, 3214, 16753, 0x4000, 16754},
        {1, 0, 1, false, false, 100, 3214, 1, 2260u << 14, 2261},  // 1.68 lines, truncated
        {1, 0, 0, true, false, 100000, 4584, 1174, (2261u - 1174) << 14, 2261},
        {1, 0, 0, true, true, 100000, 8184, 657, (2261u - 657) << 14, 2261},
        {3, 0, 1, false, true, 100000, 3184, 1691, (2261u - 1691) << 14, 2261},
        {2, 0, 1, false, true, 10000, 1790, 168, 14516224, 1054},
        {2, 0, 1, false, true, 100, 1790, 2, 1052u << 14, 1054},  // 1.68 lines, rounded
        {4, 0, 1, false, true, 60, 1790, 1, 1053u << 14, 1054},   // 1800 + 895 over 1790
        // Exact integer arithmetic: 273,000 x 53.846 is 6213 lines of 2366 clocks exactly (a
        // double product would fall just short, to 6212).
        {5, 0, 1, false, true, 273000, 2366, 6213, 0x4000, 6214},
        {5, 1, 1, false, true, 100000, 2366, 2275, 0x4000, 2276},
        {5, 2, 0, false, true, 50000, 3386, 795, (1347u - 795) << 14, 1347},
        // The later models' own examples.
        {6, 0, 0, true, true, 1000000, 6446, 8353, 0x4000, 8354},
        {7, 0, 1, false, true, 10000, 3184, 169, (2261u - 169) << 14, 2261},
        {7, 0, 0, false, true, 60, 3984, 0, 2260u << 14, 2261},  // 0 lines, written as 1
        {7, 0, 1, false, true, 1000000000, 3184, 16911432, 0x4000, 16911433},
        {8, 0, 1, false, true, 100000, 3214, 1675, 9601024, 2261},
        {9, 0, 1, false, true, 1000000, 3184, 16911, 0x4000, 16912},
        {9, 0, 0, false, true, 60, 3984, 0, 2260u << 14, 2261},
        {10, 0, 1, false, true, 10000, 2366, 227, (1561u - 227) << 14, 1561},
        {10, 0, 1, false, true, 100000, 2366, 2275, 0x4000, 2276},
        {10, 0, 1, false, true, 273000, 2366, 6213, 0x4000, 6214},  // exact, as for Deskorn05
        {11, 0, 0, true, false, 60, 4406, 0, 1560u << 14, 1561},
        {12, 1, 1, true, true, 100000, 7184, 749, (1211u - 749) << 14, 1211},
    };
    for (const Example &e : kExamples) {
        SCOPED_TRACE(std::string(Quote(e.model).name) + " at " + std::to_string(e.us) + " us");
        const ad::Ad9928Model &model = *Info(e.model).front;
        const ad::ReadoutMode &mode = model.modes[model.modeOf(e.resolution)];
        const int lineLength =
            static_cast<int>(mode.baseLineLength + ad::LineExtension(model.timing, e.speed, e.usb2, e.highBitDepth));
        EXPECT_EQ(lineLength, e.lineLength);
        const uint32_t lines = ad::ExposureToLines(model.clock, e.us, lineLength);
        EXPECT_EQ(lines, e.lines);
        const ad::ShutterValues v = ad::ShutterFor(lines, mode.frameLength);
        EXPECT_EQ(v.shutter, e.shutter);
        EXPECT_EQ(v.frameLength, e.frameLength);
    }

    // The intermediate gain codes of each factor, through each model's own factor.
    struct GainCase {
        uint16_t percent;
        int32_t k14, k12;  // code with K = 1.4, with K = 1.2
    } const kGains[] = {{150, 187, 150}, {200, 257, 219}, {1000, 647, 610}, {2000, 816, 778}};
    for (const ModelInfo &m : kModels)
        for (const GainCase &g : kGains)
            EXPECT_EQ(ad::GainToCode(m.front->gainFactorMilli, g.percent), Quote(m.number).rounds ? g.k12 : g.k14)
                << m.name << " " << g.percent;
}

// A bring-up from the first write to the cooler target, per model and row: handshake, reset,
// clock control, depth, the mode table (with the port row's extra write), the mode, the forced
// speed 1 with the engine's exposure, the 10 ms exposure, the source, the frame-count cycle,
// fan, cooler and target; then on the same device the line timing, exposure and gain.
TEST_F(DeskornDevice, BringUpTimingExposureAndGainPerModelAndRow)
{
    // The bring-up's and the sequences' pauses are no part of what is checked here.
    ClockSpeedScope fast(kPausesSkipped);
    for (const ModelInfo &m : kModels) {
        for (bool usb2 : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (usb2 ? " on USB 2.0" : " on USB3"));
            FamilyDriver &device = Make(m.number, usb2);
            ASSERT_TRUE(device.OpenCamera(0));
            const RegWrites got = Traffic();
            const wire::Ad9928Handshake hs = sim::DeskornHandshake(m.number);
            RegWrites want{{hs.reg, hs.code}, {0x0000, 20}};
            if (m.clockControl != 0)
                want.push_back({0x0138, m.clockControl});
            const bool hb = !usb2;  // the USB3 row starts with 14-bit output
            want.push_back({0x5000, hb ? 1u : 0u});
            const ad::ModeTable &table = *m.front->modes[0].table;
            for (unsigned i = 0; i < table.count; i++)
                want.push_back({table.rows[i].reg, table.rows[i].value});
            if (usb2 && Is6Mp(m.number))
                want.push_back({0x563, 0x46001});
            const ModelQuote &q = Quote(m.number);
            const ModeQuote &mode = q.modes[0];
            for (Write w : RegWrites{{0x1000, mode.lineStart}, {0x2000, mode.baseLineLength}, {0x3000, mode.modeValue},
                                  {0x4000, mode.frameLength}, {0x1300, mode.width}, {0x1400, mode.height}})
                want.push_back(w);
            const uint32_t x = ExpectedExtension(m.number, usb2, hb, 1);
            for (Write w : ExpectedTiming(m.number, x, 0))
                want.push_back(w);
            const auto exposure = [&](uint32_t us) {
                const uint64_t clocks = uint64_t{us} * q.clockKHz, line = (mode.baseLineLength + x) * 1000ull;
                const auto lines = static_cast<uint32_t>(q.rounds ? (clocks + line / 2) / line : clocks / line);
                const ad::ShutterValues v = ad::ShutterFor(lines, mode.frameLength);
                want.push_back({0x75, v.shutter});
                want.push_back({0x4000, v.frameLength});
            };
            exposure(100000);
            exposure(10000);
            // The source of video mode where the board has an input; the frame-count cycle; fan,
            // cooler and target where it has them.
            if (q.triggerInput)
                want.push_back({0x2500, 1});
            for (Write w : RegWrites{{0x1500, 0}, {0x1500, 0xFFFF}, {0x1500, 0}, {0x1500, 0}, {0x1500, 0},
                                  {0x1500, 0xFFFF}})
                want.push_back(w);
            if (q.cooled) {
                for (Write w : RegWrites{{0xB000, 0}, {0x2400, 1000}, {0x2300, 100}, {0xB000, 0}, {0xD000, 0},
                                      {0xA000, 48}, {0x2700, 1}, {0x2600, 0xFF9C}})
                    want.push_back(w);
            }
            ASSERT_GE(got.size(), want.size());
            EXPECT_EQ(RegWrites(got.begin(), got.begin() + static_cast<long>(want.size())), want);
            // The engine's gain follows: 100 % as the model's code.
            EXPECT_NE(std::find(got.begin() + static_cast<long>(want.size()), got.end(), Write{0x105, q.gainCode100}),
                      got.end());
            EXPECT_EQ(device.lastLineLength(), static_cast<int>(mode.baseLineLength + x));

            // Every speed and depth on the row: the timing writes and the line length the
            // exposure uses; then the exposure at the range ends and past the frame, and the
            // gain code ends.
            {
                const unsigned index = 0;
                const ModeQuote &current = q.modes[index];
                for (bool hb : {false, true}) {
                    device.PutHighBitDepth(hb ? 1 : 0);
                    for (uint16_t speed : {0, 1}) {
                        SCOPED_TRACE(std::to_string(speed) + (hb ? " at 14 bits" : " at 8 bits"));
                        camera_->clearRequests();
                        device.SetSpeed(speed, true);
                        const uint32_t x = ExpectedExtension(m.number, usb2, hb, speed);
                        const RegWrites want = ExpectedTiming(m.number, x, index);
                        const RegWrites got = Traffic();
                        ASSERT_EQ(got.size(), want.size() + 2);
                        EXPECT_EQ(RegWrites(got.begin(), got.begin() + static_cast<long>(want.size())), want);
                        EXPECT_EQ(device.lastLineLength(), static_cast<int>(current.baseLineLength + x));
                    }
                }
                // Exposure at speed 1 (14 bits now): the range ends and a frame stretched past its
                // mode's length; a shorter one brings the mode's length back.
                const auto line = static_cast<uint64_t>(device.lastLineLength()) * 1000;
                const auto lines = [&](uint64_t us) {
                    const uint64_t clocks = us * q.clockKHz;
                    return static_cast<uint32_t>(q.rounds ? (clocks + line / 2) / line : clocks / line);
                };
                const uint32_t f = current.frameLength;
                struct Case {
                    uint32_t us;
                    Write shutter, frame;
                } const kCases[] = {
                    {0, {0x75, (f - std::max(lines(60), 1u)) << 14}, {0x4000, f}},
                    {60, {0x75, (f - std::max(lines(60), 1u)) << 14}, {0x4000, f}},
                    {1000000000, {0x75, 0x4000}, {0x4000, lines(1000000000) + 1}},
                    {4000000000u, {0x75, 0x4000}, {0x4000, lines(1000000000) + 1}},
                    {10000, {0x75, (f - lines(10000)) << 14}, {0x4000, f}},
                };
                for (const Case &c : kCases) {
                    camera_->clearRequests();
                    device.ApplyExposure(c.us);
                    EXPECT_EQ(Traffic(), (RegWrites{c.shutter, c.frame})) << c.us;
                }
                for (uint16_t gain : {100, 4700}) {
                    camera_->clearRequests();
                    device.SetGain(gain);
                    const uint32_t code = gain == 100 ? q.gainCode100 : q.gainCode4700;
                    EXPECT_EQ(Traffic(), (RegWrites{{0x105, code}})) << gain;
                }
            }
            // Each other readout: its table and mode values after the depth write.
            for (unsigned index = 1; index < m.resolutions; index++) {
                SCOPED_TRACE(index);
                camera_->clearRequests();
                ASSERT_TRUE(device.OpenCamera(index));
                const RegWrites all = Traffic();
                const auto depth = std::find_if(all.begin(), all.end(), [](const Write &w) { return w.reg == 0x5000; });
                ASSERT_NE(depth, all.end());
                const ad::ModeTable &otherTable = *m.front->modes[m.front->modeOf(index)].table;
                const ModeQuote &other = q.modes[index];
                RegWrites expected;
                for (unsigned i = 0; i < otherTable.count; i++)
                    expected.push_back({otherTable.rows[i].reg, otherTable.rows[i].value});
                for (Write w : RegWrites{{0x1000, other.lineStart}, {0x2000, other.baseLineLength},
                                         {0x3000, other.modeValue}, {0x4000, other.frameLength},
                                         {0x1300, other.width}, {0x1400, other.height}})
                    expected.push_back(w);
                ASSERT_GE(static_cast<size_t>(all.end() - depth - 1), expected.size());
                EXPECT_EQ(RegWrites(depth + 1, depth + 1 + static_cast<long>(expected.size())), expected);
            }
            camera_->clearRequests();
            device.StopCamera();
            const RegWrites stop = Traffic();
            if (!q.cooled) {
                // The stop holds the counter and closes; nothing of a cooling sequence went out
                // at any point (the board would have refused it).
                EXPECT_EQ(stop, (RegWrites{{0x1500, 0}, {0x1500, 0}}));
                EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const Write &w) { return CoolingRegister(w.reg); }));
                EXPECT_TRUE(camera_->violations().empty()) << testing::PrintToString(camera_->violations());
            } else {
                EXPECT_EQ(stop, (RegWrites{{0x1500, 0}, {0x1500, 0}, {0x2700, 0}, {0xF000, 0}, {0xE000, 0}, {0xF000, 0}}));
            }
        }
    }
}

TEST_F(DeskornDevice, TriggerModesFanCoolerAndStop)
{
    // The bring-up's and the sequences' pauses are no part of what is checked here.
    ClockSpeedScope fast(kPausesSkipped);
    FamilyDriver &device = Make(2, false);
    ASSERT_TRUE(device.OpenCamera(0));
    camera_->clearRequests();
    struct Step {
        const char *name;
        std::function<HRESULT()> act;
        RegWrites traffic;
    };
    const Step kSteps[] = {
        {"software trigger", [&] { device.SetTriggerMode(1); return device.ApplyTriggerMode(); },
         {{0x1500, 0}, {0x1500, 0}, {0x2500, 1}, kDmaClear}},
        {"Trigger(3)", [&] { return device.HardwareTrigger(3); }, {{0x1500, 0}, {0x1500, 3}}},
        {"Trigger(0xFFFF)", [&] { return device.HardwareTrigger(0xFFFF); }, {{0x1500, 0}, {0x1500, 0xFFFF}}},
        {"external trigger", [&] { device.SetTriggerMode(2); return device.ApplyTriggerMode(); },
         {{0x1500, 0}, {0x1500, 0}, {0x2500, 0}, {0x1500, 0}, {0x1500, 1}, kDmaClear}},
        // Video again sets the source too: the camera does not wait on the input.
        {"video", [&] { device.SetTriggerMode(0); return device.ApplyTriggerMode(); },
         {{0x1500, 0}, {0x1500, 0xFFFF}, {0x2500, 1}, kDmaClear}},
        {"fan 0", [&] { return device.PutFanSpeed(0); }, {{0xE000, 0}, {0xF000, 0}}},
        {"fan 1", [&] { return device.PutFanSpeed(1); }, {{0xB000, 0}, {0x2400, 1000}, {0x2300, 20}}},
        {"fan 2", [&] { return device.PutFanSpeed(2); }, {{0xB000, 0}, {0x2400, 1000}, {0x2300, 30}}},
        {"fan 3", [&] { return device.PutFanSpeed(3); }, {{0xB000, 0}, {0x2400, 1000}, {0x2300, 35}}},
        {"fan 4", [&] { return device.PutFanSpeed(4); }, {{0xB000, 0}, {0x2400, 1000}, {0x2300, 100}}},
        {"cooler on", [&] { return device.PutTecEnable(1); },
         {{0xB000, 0}, {0xD000, 0}, {0xA000, 48}, {0x2700, 1}}},
        {"cooler off", [&] { return device.PutTecEnable(0); }, {{0x2700, 0}, {0xF000, 0}}},
        {"target -10.0", [&] { return device.PutTecTarget(-100); }, {{0x2600, 65436}}},
        // Exact tenths: no single-precision step takes one off (7 stays 7, -29.7 C is 65,239).
        {"target 0.7", [&] { return device.PutTecTarget(7); }, {{0x2600, 7}}},
        {"target -29.7", [&] { return device.PutTecTarget(-297); }, {{0x2600, 65239}}},
        {"target -20.1", [&] { return device.PutTecTarget(-201); }, {{0x2600, 0xFF37}}},
        {"stop", [&] { device.StopCamera(); return S_OK; },
         {{0x1500, 0}, {0x1500, 0}, {0x2700, 0}, {0xF000, 0}, {0xE000, 0}, {0xF000, 0}}},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), S_OK);
        EXPECT_EQ(Take(), step.traffic);
    }
    // Closed: a trigger and the temperature are reported as unavailable; a stop sends nothing.
    short temperature = 1234;
    EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);
    EXPECT_EQ(device.GetTemperature(&temperature), E_UNEXPECTED);
    EXPECT_EQ(temperature, 1234);
    device.StopCamera();
    EXPECT_TRUE(Traffic().empty());

    // A bring-up in a trigger mode leaves the count at 0, with the source of the mode.
    device.SetTriggerMode(2);
    ASSERT_TRUE(device.OpenCamera(0));
    RegWrites counts;
    for (const Write &w : Traffic())
        if (w.reg == 0x1500 || w.reg == 0x2500)
            counts.push_back(w);
    EXPECT_EQ(counts, (RegWrites{{0x2500, 0}, {0x1500, 0}, {0x1500, 0xFFFF}, {0x1500, 0}, {0x1500, 0}}));
    device.StopCamera();
}

// The uncooled boards with a software trigger only: trigger modes write the frame count and
// never a trigger source (an external mode, which the camera refuses, writes no count either);
// the temperature and cooling slots answer E_NOTIMPL and send nothing; a bring-up in trigger
// mode leaves the count at 0 without a source.
TEST_F(DeskornDevice, SoftwareTriggerOnlyBoardsWriteNoSourceAndHaveNoCooling)
{
    ClockSpeedScope fast(kPausesSkipped);
    for (int model : {9, 10, 11, 12}) {
        SCOPED_TRACE(Info(model).name);
        FamilyDriver &device = Make(model, model % 2 == 0);
        ASSERT_TRUE(device.OpenCamera(0));
        camera_->clearRequests();
        struct Step {
            const char *name;
            std::function<HRESULT()> act;
            HRESULT result;
            RegWrites traffic;
        };
        short temperature = 1234;
        const Step kSteps[] = {
            {"software trigger", [&] { device.SetTriggerMode(1); return device.ApplyTriggerMode(); }, S_OK,
             {{0x1500, 0}, {0x1500, 0}, kDmaClear}},
            {"Trigger(3)", [&] { return device.HardwareTrigger(3); }, S_OK, {{0x1500, 0}, {0x1500, 3}}},
            {"external trigger", [&] { device.SetTriggerMode(2); return device.ApplyTriggerMode(); }, S_OK, {kDmaClear}},
            {"video", [&] { device.SetTriggerMode(0); return device.ApplyTriggerMode(); }, S_OK,
             {{0x1500, 0}, {0x1500, 0xFFFF}, kDmaClear}},
            {"temperature", [&] { return device.GetTemperature(&temperature); }, E_NOTIMPL, {}},
            {"fan", [&] { return device.PutFanSpeed(4); }, E_NOTIMPL, {}},
            {"cooler", [&] { return device.PutTecEnable(1); }, E_NOTIMPL, {}},
            {"target", [&] { return device.PutTecTarget(-100); }, E_NOTIMPL, {}},
            {"stop", [&] { device.StopCamera(); return S_OK; }, S_OK, {{0x1500, 0}, {0x1500, 0}}},
        };
        for (const Step &step : kSteps) {
            SCOPED_TRACE(step.name);
            EXPECT_EQ(step.act(), step.result);
            EXPECT_EQ(Take(), step.traffic);
        }
        EXPECT_EQ(temperature, 1234);

        device.SetTriggerMode(1);
        ASSERT_TRUE(device.OpenCamera(0));
        RegWrites counts;
        for (const Write &w : Traffic())
            if (w.reg == 0x1500 || w.reg == 0x2500 || CoolingRegister(w.reg))
                counts.push_back(w);
        EXPECT_EQ(counts, (RegWrites{{0x1500, 0}, {0x1500, 0xFFFF}, {0x1500, 0}, {0x1500, 0}}));
        device.StopCamera();
        device.SetTriggerMode(0);
        EXPECT_TRUE(camera_->violations().empty()) << testing::PrintToString(camera_->violations());
    }
}

TEST_F(DeskornDevice, TemperatureReadsTheSignedRegisterAndAFailedReadIsAnError)
{
    FamilyDriver &device = Make(4, true);
    ASSERT_TRUE(device.OpenCamera(0));
    struct Case {
        uint32_t reg;
        short tenths;
    } const kCases[] = {{0xFF38, -200}, {0x00FA, 250}, {0x8000, -32768}, {0x7FFF, 32767}};
    for (const Case &c : kCases) {
        camera_->setFpga32(0x6000, c.reg);
        camera_->clearRequests();
        short t = 0;
        EXPECT_EQ(device.GetTemperature(&t), S_OK);
        EXPECT_EQ(t, c.tenths);
        EXPECT_EQ(Traffic(), (RegWrites{{0x6000, 0}, {0x6000, 0}}));
    }
    camera_->shortReply(wire::kReadFpga32, 2);
    short t = 77;
    EXPECT_EQ(device.GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 77);
    device.StopCamera();
}

// The identity and handshake polls: late answers within their limits start the front end; a
// front end that never answers the handshake fails the open 3 s after the bring-up began (not
// after the identity matched), and one whose identity comes a minute late after 2 s; either
// leaves the device closed.
//
// The limits are library time, and so is every request's cost: under a fast clock a slow
// request on a loaded machine eats the limits many times over. So the case that must open runs
// at twice real time, its answers some 2 s of library time (about a second of real time per
// request) inside the limits; the cases that must fail are decided by answers that never come
// or come far too late. The late identity before a silent handshake decides its limit from the
// traffic: the handshake's when the identity was taken in time, else the identity's.
TEST_F(DeskornDevice, IdentityAndHandshakePollsAreBounded)
{
    constexpr uint32_t kIdentityLimitMs = 2000, kHandshakeLimitMs = 3000;
    struct Case {
        const char *name;
        uint32_t identityDelayMs, handshakeDelayMs;
        bool answers, opens;
        unsigned clockSpeed;
    } const kCases[] = {
        {"late but in time", 150, 100, true, true, 2},
        {"handshake never", 0, 0, false, false, 20},
        {"handshake never after a late identity", 1500, 0, false, false, 20},
        {"identity a minute late", 60000, 0, true, false, 20},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ClockSpeedScope clock(c.clockSpeed);
        sim::Ad9928Board::Config config;
        config.handshake = sim::DeskornHandshake(5);
        config.identityDelayMs = c.identityDelayMs;
        config.handshakeDelayMs = c.handshakeDelayMs;
        config.answersHandshake = c.answers;
        FamilyDriver &device = Make(5, false, config);
        device.EnsureOpen();
        ASSERT_TRUE(device.IsOpen());
        camera_->clearRequests();
        const uint64_t start = ClockNowMs();
        ASSERT_EQ(device.OpenCamera(0), c.opens);
        const uint64_t took = ClockNowMs() - start;
        EXPECT_EQ(device.IsOpen(), c.opens);
        std::vector<uint32_t> identityPolls, polls;
        for (const sim::RequestRecord &r : camera_->requests()) {
            if (r.request != wire::kReadFpga32)
                continue;
            polls.push_back(r.timeMs);
            if (r.plainIndex == wire::kAd9928IdentityRegister)
                identityPolls.push_back(r.timeMs);
        }
        // A late answer: the front end was asked more than once.
        if (c.identityDelayMs != 0) {
            EXPECT_GE(identityPolls.size(), 2u);
        }
        if (c.opens) {
            device.StopCamera();
            continue;
        }
        const RegWrites traffic = Traffic();
        const bool handshakeSent = std::find(traffic.begin(), traffic.end(),
                                             Write{config.handshake.reg, config.handshake.code}) != traffic.end();
        if (c.identityDelayMs == 0) {
            EXPECT_TRUE(handshakeSent);  // the first answer is taken, however late it comes
        }
        if (c.identityDelayMs >= kIdentityLimitMs) {
            EXPECT_FALSE(handshakeSent);
        }
        const uint32_t limitMs = handshakeSent ? kHandshakeLimitMs : kIdentityLimitMs;
        // Not given up sooner than the limit, and no poll sent after one had seen it passed:
        // the poll before the last one was answered within the limit of the first.
        EXPECT_GE(took, limitMs);
        ASSERT_GE(polls.size(), 2u);
        EXPECT_LE(polls[polls.size() - 2] - polls.front(), limitMs) << testing::PrintToString(polls);
        // Nothing but the polls and the handshake code was written.
        for (const Write &w : traffic)
            EXPECT_EQ(w.reg, config.handshake.reg);
        device.StopCamera();
    }
}

// Frames of one- and two-byte samples with their 4 trailing bytes, in transfers of the model's
// length, the last one short; nothing past the frame is touched.
TEST_F(DeskornDevice, FramesOfOneAndTwoByteSamples)
{
    struct Case {
        int model;
        unsigned index;
        bool highBitDepth;
        uint32_t frameBytes;
    } const kCases[] = {
        {2, 0, false, 1392644},
        {2, 0, true, 2785284},
        {5, 2, true, 1930u * 1092 * 2 + 4},
        {1, 0, true, 12091204},
        {3, 0, false, 6045604},
        {6, 0, false, 2829484},
        {6, 1, true, 3902644},
        {7, 1, false, 3000820},
        {8, 0, true, 12091204},
        {9, 1, true, 6001636},
        {10, 2, false, 2107564},
        {11, 0, true, 5658964},
        {12, 0, true, 12091204},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.frameBytes);
        FamilyDriver &device = Make(c.model, !c.highBitDepth);
        ASSERT_TRUE(device.OpenCamera(c.index));
        ASSERT_EQ(device.HighBitDepth(), c.highBitDepth);
        device.SetDeviceState(wire::kStateStreaming);
        const ModeQuote &mode = Quote(c.model).modes[c.index];
        std::vector<uint8_t> frame(c.frameBytes + 16, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        EXPECT_EQ(device.GrabFrame(frame.data(), c.frameBytes - 1, mode.width, mode.height, readEnable, true),
                  FrameReadError);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), mode.width, mode.height, readEnable, true), 0);
        }
        EXPECT_EQ(static_cast<uint32_t>(camera_->largestBulkRequest()), Info(c.model).transferBytes);
        EXPECT_EQ(frame[c.frameBytes], 0xEE);
        const uint32_t number = camera_->frameNumber() - 1;
        for (uint32_t pixel : {0u, 1u, 777u, uint32_t{mode.width} * mode.height - 1}) {
            if (c.highBitDepth) {
                const uint16_t sample = sim::SimController::FrameSample(number, pixel, 14);
                EXPECT_EQ(frame[2 * pixel] | frame[2 * pixel + 1] << 8, sample) << pixel;
            } else {
                EXPECT_EQ(frame[pixel], sim::SimController::FrameByte(number, pixel)) << pixel;
            }
        }
        device.StopCamera();
    }
}

}  // namespace deskorn_device_test
}  // namespace kestrio::test
