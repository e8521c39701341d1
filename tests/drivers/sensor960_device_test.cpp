// The 1.2 MP cameras on the 81,920-byte FX2 board at device level, against their simulated
// sensor: Hestrim01's bring-up, window-following clock and line lengths, exposures up to 800 s on
// the long clock and its 830 s frame deadline, analog gain merged into the read registers;
// Dervale09's bring-up, speeds as line lengths, exposure rows, colour gains and stills; both
// refusing a sensor that answers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "driver_fixture.h"
#include "drivers/cmos16/dervale09.h"
#include "drivers/cmos16/hestrim01.h"
#include "drivers/cmos16/hestrim_fx2.h"
#include "engine/engine.h"

namespace kestrio::test {
namespace sensor960_device_test {

using drivers::CommUsbDervale09;
using drivers::CommUsbHestrim01;
using drivers::FamilyDriver;

// The analog controls as the simulated sensor comes out of reset.
constexpr uint16_t kAnalogGainReset = 0x1380, kAnalogBoostReset = 0xD208;

// Builds a model record with the two resolutions every test here uses, 1280 x 960 at index 0 and
// 640 x 480 at index 1, then overrides the flags, the highest speed index and the still count.
ModelRecord Record(const char *name, uint32_t flags, uint32_t maxSpeed, uint32_t stills)
{
    ModelRecord record = FamilyRecord(name, false, {{1280, 960}, {640, 480}});
    record.flags = flags;
    record.maxSpeed = maxSpeed;
    record.stillCount = stills;
    return record;
}

// Hestrim01's clock: multiplier, the pre-divider 2, the two post-dividers, then the line.
SensorWrites HestrimClock(uint16_t multiplier, uint16_t divider1, uint16_t divider2, uint16_t line)
{
    // The pairs are (register, value) in write order, and the tests compare whole write lists, so
    // this order must match the driver's. With post-dividers 2 and 6 the rows below fit the 40
    // clocks a microsecond the comments name: 85,000 µs × 40 / 2,200 = 1,545.45, written as 1545.
    return {{0x3030, multiplier}, {0x302E, 2}, {0x302C, divider1}, {0x302A, divider2}, {0x300C, line}};
}

// Columns and rows are inclusive, so the 1280 x 960 field is 0..1279 and 0..959. In every case
// here the frame length is the output rows plus 40 (960 → 1000, 100 → 140, 202 → 242, reduced 480
// → 520), and the reduction is 2 in the reduced mode and 0 otherwise.
struct HestrimWindow {
    uint16_t firstColumn, lastColumn, firstRow, lastRow, frameLength, reduction;
};

// A window programmed with the stream off: clock, window registers, the stream on again.
SensorWrites HestrimWindowWrites(const SensorWrites &clock, const HestrimWindow &w)
{
    // The 0x10D8 write comes first so that the clock and window change while the stream is
    // stopped, and 0x10DE restarts it only after the last window register.
    return Concat({{{0x301A, 0x10D8}},
                   clock,
                   {{0x3004, w.firstColumn},
                    {0x3008, w.lastColumn},
                    {0x3002, w.firstRow},
                    {0x3006, w.lastRow},
                    {0x300A, w.frameLength},
                    {0x3032, w.reduction},
                    {0x301A, 0x10DE}}});
}

// Dervale09's window per resolution and its speed change (a line length in standby).
SensorWrites DervaleWindow(unsigned index)
{
    // Index 0 reads columns 0..1279 and rows 2..961 unreduced. Index 1 reads 1282 columns and 962
    // rows from row 2 with reduction 2. Both keep frame length 1000 and end on 0x10DC, not the
    // 0x10DE that a Hestrim window ends on.
    if (index == 0)
        return {{0x3004, 0}, {0x3008, 1279}, {0x3002, 2}, {0x3006, 961}, {0x300A, 1000}, {0x3032, 0}, {0x301A, 0x10DC}};
    return {{0x3004, 0}, {0x3008, 1281}, {0x3002, 2}, {0x3006, 963}, {0x300A, 1000}, {0x3032, 2}, {0x301A, 0x10DC}};
}

// A Dervale speed change writes only the line length, between 0x0100 set to 0 and back to 0x0100;
// Hestrim's speed changes reprogram the clock and window instead.
SensorWrites DervaleLine(uint16_t line)
{
    return {{0x0100, 0}, {0x300C, line}, {0x0100, 0x0100}};
}

// Boost set in the read-back controls, then green, green, red, blue.
SensorWrites DervaleGain(uint16_t green, uint16_t red, uint16_t blue)
{
    // Both analog controls are merged from their reset values whatever the gain: 0x30B0 with bits
    // 5..4 cleared, 0x3EE4 with bit 8 set (0xD208 | 0x0100 = 0xD308). Then come the four colour
    // gains, with green written twice.
    return {{0x30B0, kAnalogGainReset & 0xFFCF}, {0x3EE4, kAnalogBoostReset | 0x0100}, {0x3056, green},
            {0x305C, green}, {0x305A, red}, {0x3058, blue}};
}

// Position-weighted checksum of a table's entries, modulo 2^32.
uint32_t Checksum(std::initializer_list<uint32_t> values, uint32_t sum = 0)
{
    // Each step multiplies by 31 before adding, so swapped entries change the result, and unsigned
    // overflow wraps to give the modulo. Passing the previous sum chains rows: Checksum({1, 2}) is
    // (0 × 31 + 1) × 31 + 2 = 33.
    for (uint32_t v : values)
        sum = sum * 31u + v;
    return sum;
}

// Pins the Hestrim01 tables by checksum so that any changed entry fails, then checks by value the
// entries that the device tests below depend on.
TEST(Sensor960Tables, HestrimLineLengthAndBringUpTablesAreWhole)
{
    const drivers::cmos16::s960::WindowSensor960 &s = drivers::hestrim01::kSensor;
    // The 5 x 5 full-mode table is folded row by row into one running sum, so the order of rows
    // counts as well as the order within a row.
    uint32_t full = 0;
    for (const auto &row : s.fullLineLengths)
        full = Checksum({row[0], row[1], row[2], row[3], row[4]}, full);
    EXPECT_EQ(std::size(s.fullLineLengths) * std::size(s.fullLineLengths[0]), 25u);
    EXPECT_EQ(full, 3115455190u);
    const auto &r = s.reducedLineLengths;
    EXPECT_EQ(std::size(r), 5u);
    EXPECT_EQ(Checksum({r[0], r[1], r[2], r[3], r[4]}), 2382587900u);
    // ASSERT rather than EXPECT, because the loop below reads bringUpCount entries; with another
    // count it would checksum a different range.
    ASSERT_EQ(s.bringUpCount, 8u);
    uint32_t bringUp = 0;
    for (unsigned i = 0; i < s.bringUpCount; i++)
        bringUp = Checksum({s.bringUp[i].reg, s.bringUp[i].value}, bringUp);
    EXPECT_EQ(bringUp, 1014237286u);
    // The entries the edge cases name: full width at speeds 4 and 0, 1024 and 1026 wide at speed 0.
    EXPECT_EQ(s.fullLineLengths[4][4], 2200);
    EXPECT_EQ(s.fullLineLengths[0][4], 2300);
    // Width picks the line at speed 0: 1024 columns still take the 1830-clock line, while 1026
    // take 2000. With the last argument true, index 1 at speed 3 gives 65534 instead of 2400, the
    // same longest line that the long-exposure writes use.
    EXPECT_EQ(drivers::cmos16::s960::LineLengthFor(s, 0, 0, 1024, false), 1830);
    EXPECT_EQ(drivers::cmos16::s960::LineLengthFor(s, 0, 0, 1026, false), 2000);
    EXPECT_EQ(drivers::cmos16::s960::LineLengthFor(s, 1, 3, 1280, false), 2400);
    EXPECT_EQ(drivers::cmos16::s960::LineLengthFor(s, 1, 3, 1280, true), 65534);
}

// Fixture for both 1.2 MP models. It adds the two device factories, a count of sensor reads and a
// helper that hands over a region the way the read thread does.
class Sensor960Device : public DeviceTest {
protected:
    // Hestrim01 gets record flags 0x209, a highest speed of 4 and no stills, so the default speed
    // 4 is its fastest.
    FamilyDriver &MakeHestrim(uint16_t speed = 4)
    {
        return MakeDevice<CommUsbHestrim01>(Record("Fostrel01 ", 0x209, 4, 0), sim::MakeHestrim01(), speed, 0);
    }
    // Dervale09 has speeds up to 5 and two stills, and its default of 5 is again the top of its
    // table.
    FamilyDriver &MakeDervale(uint16_t speed = 5)
    {
        return MakeDevice<CommUsbDervale09>(Record("Dervale09", 0x01, 5, 2), sim::MakeDervale09(), speed, 0);
    }
    // Counts only IN requests for sensor reads, so writes and other requests do not add to it. The
    // tests use it to count the reads on open and the two analog read-backs that a gain change
    // makes.
    size_t SensorReads()
    {
        const auto requests = camera_->requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const sim::RequestRecord &r) {
            return r.in && r.request == wire::kSensorRead;
        }));
    }
    // The region handed over as the read thread would: aligned and programmed.
    void TakeRegion(FamilyDriver &device, const RECT &region)
    {
        // Only stores the region. TakeRoiChange is where the driver aligns it and writes the
        // registers, which is why every write check follows it. An ASSERT failure inside this void
        // helper returns only from the helper.
        device.put_DeviceRoi(&region);
        RECT current{}, aligned{};
        ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    }
};

// --- Hestrim01 --------------------------------------------------------------------------------

TEST_F(Sensor960Device, HestrimOpenBringsUpTheSensorThenWindowClockExposureAndGain)
{
    // Opens at speed 4 with the engine's default exposure. The expected list is the reset write,
    // the eight bring-up writes, one stream stop and restart, the speed-4 window, then exposure
    // and gain.
    FamilyDriver &device = MakeHestrim();
    ASSERT_TRUE(device.OpenCamera(0));
    const SensorWrites expected = Concat({
        {{0x301A, 0x0001}},
        {{0x3082, 0x0029}, {0x301E, 0}, {0x3044, 0}, {0x3064, 0x1802}, {0x301A, 0x10D8}, {0x30D4, 0xC007},
         {0x30BA, 0x0008}, {0x301A, 0x10DE}},
        {{0x301A, 0x10D8}, {0x301A, 0x10DE}},
        // The whole field at speed 4: 2200-clock lines, 85 ms is 1545 rows.
        HestrimWindowWrites(HestrimClock(40, 2, 6, 2200), {0, 1279, 0, 959, 1000, 0}),
        {{0x3012, 1545}, {0x3012, 1545}},
        // Gain 100: coarse 0 and no boost, the other bits as read.
        {{0x30B0, kAnalogGainReset & 0xFFCF}, {0x3EE4, kAnalogBoostReset & 0xFEFF}},
    });
    // The 1545 rows appear twice: once after the window and once when the exposure is applied.
    // Both use the same 85 ms and the same 2200-clock line.
    EXPECT_EQ(Writes(), expected);
    // One read on open, plus the read-backs of 0x30B0 and 0x3EE4 that the gain is merged into.
    EXPECT_EQ(SensorReads(), 1u + 2u);
    // Self-check alone: no idle cycle.
    EXPECT_TRUE(camera_->deviceStates().empty());
}

TEST_F(Sensor960Device, HestrimExposuresClampAndSwitchToTheLongClockAbove89Seconds)
{
    // The long-clock switch is multiplier 32 with post-dividers 6 and 12 on the 65534 line, inside
    // a stream stop and restart. Its rows fit 5⅓ clocks a microsecond: 100 s gives 533,333,333 /
    // 65,534 = 8138, and 800 s gives 65106.
    const SensorWrites longSwitch = Concat({{{0x301A, 0x10D8}}, HestrimClock(32, 6, 12, 65534), {{0x301A, 0x10DE}}});
    // Rows are truncated, not rounded. At speed 0 (post-divider 8, 30 clocks a microsecond, 2300
    // line), 85,000 × 30 / 2,300 = 1108.7 writes 1108. The floor is 180 µs × 40 / 2,200 = 3. At 89
    // s, 2200 clocks would need 1,618,181 rows, so the line becomes 65534: 89e6 × 40 / 65,534 =
    // 54322. One more microsecond takes the long clock and writes 7243.
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        SensorWrites writes;
    } const cases[] = {
        {0, 4, 85000, {{0x3012, 1545}}},
        {0, 0, 85000, {{0x3012, 1108}}},
        {1, 3, 10000, {{0x3012, 200}}},
        // Below the range: 180 us.
        {0, 4, 100, {{0x3012, 3}}},
        // Too many rows for the register at 2200 clocks: the longest line instead.
        {0, 4, 89000000, {{0x300C, 65534}, {0x3012, 54322}}},
        {0, 4, 89000001, Concat({longSwitch, {{0x3012, 7243}}})},
        // Above the range: 800 s.
        {0, 4, 900000000, Concat({longSwitch, {{0x3012, 65106}}})},
        {1, 0, 800000000, Concat({longSwitch, {{0x3012, 65106}}})},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(MakeHestrim(c.speed), c.index);
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.writes) << c.index << " " << c.speed << " " << c.us;
    }
    // Back below the threshold: the speed's clock and line again.
    FamilyDriver &device = OpenAt(MakeHestrim(4), 0);
    // 100 s first moves the device onto the long clock. After the writes are cleared, 85 ms must
    // bring back speed 4's own clock and 2200 line, inside a stream stop and restart, before the
    // rows.
    device.ApplyExposure(100000000);
    camera_->clearSensorWrites();
    device.ApplyExposure(85000);
    EXPECT_EQ(Writes(), Concat({{{0x301A, 0x10D8}}, HestrimClock(40, 2, 6, 2200), {{0x301A, 0x10DE}, {0x3012, 1545}}}));
}

TEST_F(Sensor960Device, HestrimOpensOnTheLongestLineOrTheLongClockForTheEnginesExposure)
{
    // 60 s × 40 / 2,200 would be 1,090,909 rows, so the open keeps the speed's clock on the 65534
    // line: 2.4e9 / 65,534 = 36622. 100 s is past 89 s, so the open takes the long clock and
    // writes 8138 rows.
    struct Case {
        uint32_t us;
        SensorWrites clock;
        uint16_t rows;
    } const cases[] = {
        // 60 s is more than 65,535 lines of 2200 clocks at 40 a microsecond.
        {60000000, HestrimClock(40, 2, 6, 65534), 36622},
        {100000000, HestrimClock(32, 6, 12, 65534), 8138},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = MakeHestrim(4);
        // The exposure is put into the engine before the open, so the open's own window already
        // carries the long line or the long clock.
        ImgEngine_put_ExpoTime(device.Settings().Engine().get(), c.us);
        ASSERT_TRUE(device.OpenCamera(0));
        const SensorWrites writes = Writes();
        const SensorWrites window = HestrimWindowWrites(c.clock, {0, 1279, 0, 959, 1000, 0});
        // The window block may sit anywhere in the open's writes. The write right after it must be
        // the rows, and the ASSERT first makes sure such a write exists.
        const auto at = std::search(writes.begin(), writes.end(), window.begin(), window.end());
        ASSERT_NE(at, writes.end()) << c.us;
        ASSERT_LT(at + window.size(), writes.end());
        EXPECT_EQ(*(at + window.size()), (std::pair<uint16_t, uint16_t>{0x3012, c.rows})) << c.us;
    }
}

TEST_F(Sensor960Device, HestrimRegionsProgramTheWindowAndTheirLineLength)
{
    // Rows are for 85 ms, truncated: speed 4 at 40 clocks a microsecond, speeds 0 to 2 at 30
    // (post-divider 8), and reduced speed 4 at 48 (post-divider 5). In the first case, columns
    // 1..101 and rows 3..203 become 0..101 and 2..203, the frame length is 202 + 40 = 242, and
    // 85,000 × 40 / 1,830 = 1857.9 writes 1857. The reduced region 10..110 reads columns 20..221,
    // which is twice 100 plus two.
    struct Case {
        unsigned index;
        uint16_t speed;
        RECT region;
        SensorWrites clock;
        HestrimWindow window;
        uint16_t rows;  // 85 ms
    } const cases[] = {
        // Widened to even coordinates: 102 x 202 at {0, 2}.
        {0, 4, {1, 3, 101, 203}, HestrimClock(40, 2, 6, 1830), {0, 101, 2, 203, 242, 0}, 1857},
        {0, 0, {0, 0, 1024, 100}, HestrimClock(40, 2, 8, 1830), {0, 1023, 0, 99, 140, 0}, 1393},
        {0, 0, {0, 0, 1026, 100}, HestrimClock(40, 2, 8, 2000), {0, 1025, 0, 99, 140, 0}, 1275},
        {0, 2, {100, 50, 1300, 150}, HestrimClock(40, 2, 8, 1800), {100, 1299, 50, 149, 140, 0}, 1416},
        // The reduced mode reads twice the region, two rows and columns more.
        {1, 4, {0, 0, 0, 0}, HestrimClock(40, 2, 5, 2300), {0, 1281, 0, 961, 520, 2}, 1773},
        {1, 1, {10, 20, 110, 70}, HestrimClock(40, 2, 8, 2400), {20, 221, 40, 141, 90, 2}, 1062},
        {0, 4, {0, 0, 0, 0}, HestrimClock(40, 2, 6, 2200), {0, 1279, 0, 959, 1000, 0}, 1545},
    };
    for (const Case &c : cases) {
        // OpenedFor gets the case's index and speed as a key, plus a lambda that opens a device at
        // them.
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed},
                                         [&]() -> FamilyDriver & { return OpenAt(MakeHestrim(c.speed), c.index); });
        // Away and back, so that every case programs its region.
        TakeRegion(device, RECT{2, 2, 4, 4});
        camera_->clearSensorWrites();
        TakeRegion(device, c.region);
        EXPECT_EQ(Writes(), Concat({HestrimWindowWrites(c.clock, c.window), {{0x3012, c.rows}}}))
            << c.index << " " << c.speed << " " << c.region.left << "," << c.region.top;
    }
}

TEST_F(Sensor960Device, HestrimSpeedChangesWaitForTheReadThreadsWindowStep)
{
    FamilyDriver &device = OpenAt(MakeHestrim(4), 0);
    // SetSpeed only records the change. Nothing reaches the sensor until the read thread takes the
    // pending region change.
    ASSERT_TRUE(device.SetSpeed(2, false));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(device.RoiChangePending());
    // A speed past the last is the last.
    EXPECT_TRUE(device.SetSpeed(9, false));
    EXPECT_EQ(device.Speed(), 4);
    ASSERT_TRUE(device.SetSpeed(2, false));
    RECT current{}, aligned{};
    ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    // Speed 2 takes post-divider 8 and the 1900 line: 85,000 × 30 / 1,900 = 1342.1 writes 1342.
    EXPECT_EQ(Writes(), Concat({HestrimWindowWrites(HestrimClock(40, 2, 8, 1900), {0, 1279, 0, 959, 1000, 0}),
                                {{0x3012, 1342}}}));
}

TEST_F(Sensor960Device, HestrimGainSetsCoarseAndBoostKeepingTheOtherBits)
{
    FamilyDriver &device = OpenAt(MakeHestrim(), 0);
    struct Case {
        uint16_t gain, coarse, boost;
    } const cases[] = {{100, 0, 0}, {124, 0, 0}, {125, 0, 1}, {199, 0, 1}, {200, 1, 0},
                       {249, 1, 0}, {250, 1, 1}, {399, 1, 1}, {400, 2, 0}, {500, 2, 1}, {600, 2, 1}};
    // Both controls start with other bits set, so any change outside bits 5..4 of 0x30B0 and bit 8
    // of 0x3EE4 shows: 0x13B5 becomes 0x1385 and 0xD3C8 becomes 0xD2C8 before the new bits go in.
    // The coarse step changes at 200 and 400, and boost comes on at 1.25 times each step's start
    // (125, 250, 500). 600 stays at coarse 2 with boost.
    for (const Case &c : cases) {
        camera_->setSensorRegister(0x30B0, 0x13B5);
        camera_->setSensorRegister(0x3EE4, 0xD3C8);
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x30B0, static_cast<uint16_t>(0x1385 | c.coarse << 4)},
                                          {0x3EE4, static_cast<uint16_t>(0xD2C8 | c.boost << 8)}}))
            << c.gain;
    }
    // A register that cannot be read is left as it is, not rewritten from 0.
    const struct {
        int failedReads;
        SensorWrites writes;
    } failures[] = {{1, {{0x3EE4, 0xD3C8}}}, {2, {}}};
    // With one failed read, 0x30B0 is skipped but 0x3EE4 is still read and written; 0xD3C8 already
    // has bit 8 set, so gain 600 writes it back unchanged. With two failed reads, nothing is
    // written.
    for (const auto &f : failures) {
        camera_->clearSensorWrites();
        camera_->failRequest(wire::kSensorRead, -EPIPE, f.failedReads);
        device.SetGain(600);
        EXPECT_EQ(Writes(), f.writes) << f.failedReads;
    }
}

TEST_F(Sensor960Device, HestrimReadsWholeFramesAndRegionsInSixtyFourLineTransfers)
{
    FamilyDriver &device = OpenAt(MakeHestrim(), 0);
    device.SetDeviceState(wire::kStateStreaming);
    // 1,228,800 bytes come in transfers of 81,920, which is 64 lines of 1280, so 15 transfers into
    // a 1,230,592-byte buffer.
    ExpectFrame(device, 1280, 960, 1228800, 81920, 1230592);

    // 640 x 480 of the full mode: 307,200 bytes, three transfers of 81,920 and one of 61,440.
    const RECT region{2, 2, 642, 482};
    TakeRegion(device, region);
    // The buffer is filled with 0xEE, so byte 307,200, just past the 640 x 480 region, shows that
    // the read stopped at the region's size.
    std::vector<uint8_t> frame(1230592, 0xEE);
    std::atomic<uint8_t> readEnable{1};
    const uint64_t before = camera_->bulkSubmissions();
    {
        ClockSpeedScope patient(kPatientClock);
        ASSERT_GT(device.GrabWindow(frame.data(), frame.size(), 1280, 960, &region, readEnable, true), 0);
    }
    EXPECT_EQ(frame[307200], 0xEE);
    EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, 307200));
    // Four transfers carry the region, so more than five submissions would mean the read went on
    // into the rest of the frame.
    EXPECT_LE(camera_->bulkSubmissions() - before, 5u);

    // The reduced mode: transfers of 64 lines of 640.
    FamilyDriver &reduced = OpenAt(MakeHestrim(), 1);
    reduced.SetDeviceState(wire::kStateStreaming);
    // 40,960 bytes is 64 lines of 640.
    ExpectFrame(reduced, 640, 480, 307200, 40960, 1230592);
}

TEST_F(Sensor960Device, HestrimFramesWaitUpTo830SecondsAndWithoutLimitInTriggerMode)
{
    FamilyDriver &device = OpenAt(MakeHestrim(), 0);
    // The board is not streaming: no frame comes.
    std::vector<uint8_t> frame(1230592);
    std::atomic<uint8_t> readEnable{1};
    {
        // The read ends within a slice of event handling after its deadline: slowly enough that
        // the bound leaves 3.7 s of real time for that on any machine.
        ClockSpeedScope hundredfold(100);
        // At 100-fold speed the 830 s deadline passes in 8.3 s of real time. The 1,200 s bound
        // leaves 370 s of simulated time, which is 3.7 s real, for the read to end.
        const uint32_t start = MonotonicMs();
        EXPECT_EQ(device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true), 0);
        const uint32_t elapsed = MonotonicMs() - start;
        EXPECT_GE(elapsed, 830000u);
        EXPECT_LT(elapsed, 1200000u);
    }

    // At 1000-fold speed, SleepMs(900000) is 900 s, past the 830 s deadline, in 0.9 s of real
    // time. A reader that is still blocked shows that trigger mode has no deadline. Only clearing
    // readEnable ends the read, which then returns 0. result is read after join, and done is
    // atomic because the reader thread writes it.
    ClockSpeedScope fast(1000);
    device.SetTriggerMode(1);
    std::atomic<bool> done{false};
    int result = 1;
    std::thread reader([&] {
        result = device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true);
        done = true;
    });
    SleepMs(900000);
    EXPECT_FALSE(done.load());
    readEnable = 0;
    reader.join();
    EXPECT_EQ(result, 0);
}

TEST_F(Sensor960Device, ASensorThatNeverAnswersFailsTheOpenAMismatchedOneIsBroughtUp)
{
    struct Case {
        bool hestrim;
        bool answers;
    } const cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // An answering case sets the chip-ID register to 0x1234; a silent case makes the next five
    // sensor reads fail with -EPIPE. Either way the open makes five reads, where the default
    // register needed one. An answering sensor is then brought up with the gain's two read-backs
    // (5 + 2), while a silent one fails the open with no writes at all.
    for (const Case &c : cases) {
        FamilyDriver &device = c.hestrim ? MakeHestrim() : MakeDervale();
        if (c.answers)
            camera_->setSensorRegister(wire::kChipIdRegister, 0x1234);
        else
            camera_->failRequest(wire::kSensorRead, -EPIPE, 5);
        EXPECT_EQ(device.OpenCamera(0), c.answers) << c.hestrim;
        EXPECT_EQ(SensorReads(), c.answers ? 5u + 2u : 5u) << c.hestrim;
        if (!c.answers) {
            EXPECT_TRUE(Writes().empty()) << c.hestrim;
        }
        device.StopCamera();
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(Sensor960Device, StopLeavesTheSensorInResetAndClosesTheBoard)
{
    for (bool hestrim : {true, false}) {
        FamilyDriver &device = OpenAt(hestrim ? MakeHestrim() : MakeDervale(), 0);
        // Error recovery with -4 writes nothing to the sensor. The stop then writes only 0x301A =
        // 0x0001, the write that begins each bring-up, and leaves the board stopped.
        device.RecoverFromError(-4);
        EXPECT_TRUE(Writes().empty());
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x301A, 0x0001}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
    }
}

// --- Dervale09 --------------------------------------------------------------------------------

TEST_F(Sensor960Device, DervaleOpenBringsUpTheSensorThenSpeedExposureAndGain)
{
    FamilyDriver &device = MakeDervale();
    ASSERT_TRUE(device.OpenCamera(0));
    // Dervale writes its clock first, inside its own stream stop and restart (multiplier 40,
    // post-dividers 2 and 5, which fit 48 clocks a microsecond). Then come the bring-up writes
    // ending on 0x10DC, the index 0 window, and the speed 5 line: 85,000 × 48 / 1,600 = 2550 rows.
    const SensorWrites expected = Concat({
        {{0x301A, 0x0001}},
        {{0x301A, 0x10D8}, {0x3030, 40}, {0x302E, 2}, {0x302C, 2}, {0x302A, 5}, {0x301A, 0x10DE}},
        {{0x301A, 0x10D8}},
        {{0x3082, 0x0029}, {0x301E, 0}, {0x3044, 0}, {0x30D4, 0xE007}, {0x3012, 0x02A0}},
        {{0x3064, 0x1802}, {0x301A, 0x10DC}},
        DervaleWindow(0),
        // Speed 5: 1600-clock lines; 85 ms is 2550 rows, from the speed and from the open.
        DervaleLine(1600),
        {{0x3012, 2550}, {0x3012, 2550}},
        DervaleGain(32, 38, 41),
    });
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(SensorReads(), 1u + 2u);
    // Unlike Hestrim's open, which sets no device state, Dervale's open sets states 1, 0, 1 in
    // that order.
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
}

TEST_F(Sensor960Device, DervaleExposureRowsAreTheNearestForSpeedAndResolution)
{
    // Dervale rounds to the nearest row where Hestrim truncates. Index 1 at speed 5 on the 1480
    // line: 85,000 × 48 / 1,480 = 2756.8, so 2757, and 2 s gives 64864.9, so 64865. At speed 0 on
    // the 2600 line, 400 µs gives 7.4, so 7.
    struct Case {
        unsigned index;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        {0, 5, 85000, 2550}, {0, 5, 2000000, 60000}, {0, 5, 400, 12},
        {1, 5, 85000, 2757}, {1, 5, 2000000, 64865}, {0, 0, 85000, 1569},
        {0, 0, 400, 7},      {1, 0, 85000, 2114},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), c.speed},
                                         [&]() -> FamilyDriver & { return OpenAt(MakeDervale(c.speed), c.index); });
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), (SensorWrites{{0x3012, c.rows}})) << c.index << " " << c.speed << " " << c.us;
    }
}

TEST_F(Sensor960Device, DervaleGainCodesHaveFiveFractionBits)
{
    FamilyDriver &device = OpenAt(MakeDervale(), 0);
    struct Case {
        // The green code is gain × 32 / 100: 110 gives 35.2, so 35, and 200 gives 64. Red and blue
        // are listed codes a little above green.
        uint16_t gain, green, red, blue;
    } const cases[] = {{100, 32, 38, 41}, {110, 35, 42, 45}, {125, 40, 48, 52}, {200, 64, 76, 83},
                       {250, 80, 96, 104}, {300, 96, 115, 124}};
    for (const Case &c : cases) {
        camera_->setSensorRegister(0x30B0, kAnalogGainReset);
        camera_->setSensorRegister(0x3EE4, kAnalogBoostReset);
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), DervaleGain(c.green, c.red, c.blue)) << c.gain;
    }
    // An analog control that cannot be read is not written; the colour gains still are.
    camera_->clearSensorWrites();
    // Both analog read-backs fail, so both analog writes are skipped, but the four colour gains
    // are still written in their usual order.
    camera_->failRequest(wire::kSensorRead, -EPIPE, 2);
    device.SetGain(100);
    EXPECT_EQ(Writes(), (SensorWrites{{0x3056, 32}, {0x305C, 32}, {0x305A, 38}, {0x3058, 41}}));
}

TEST_F(Sensor960Device, DervaleSpeedsAreLineLengthsAtEachResolution)
{
    // The line length falls with each speed step, and rows are 85,000 × 48 / line rounded: 2600
    // gives 1569.2, so 1569, and 1930 gives 2113.99, so 2114.
    struct Case {
        unsigned index;
        uint16_t speed, line, rows;
    } const cases[] = {
        {0, 0, 2600, 1569}, {0, 1, 2400, 1700}, {0, 2, 2200, 1855}, {0, 3, 2000, 2040}, {0, 4, 1800, 2267},
        {0, 5, 1600, 2550}, {1, 0, 1930, 2114}, {1, 1, 1830, 2230}, {1, 2, 1730, 2358}, {1, 3, 1630, 2503},
        {1, 4, 1530, 2667}, {1, 5, 1480, 2757},
    };
    for (const Case &c : cases) {
        // From the other end of the table, so that every case changes the speed.
        const uint16_t from = c.speed == 5 ? 0 : 5;
        FamilyDriver &device = OpenedFor({static_cast<int>(c.index), from, c.speed}, [&]() -> FamilyDriver & {
            return OpenAt(MakeDervale(from), c.index);
        });
        ASSERT_TRUE(device.SetSpeed(c.speed, false));
        EXPECT_EQ(Writes(), Concat({DervaleLine(c.line), {{0x3012, c.rows}}})) << c.index << " " << c.speed;
    }
}

TEST_F(Sensor960Device, DervaleStillAtTheOtherResolutionRunsAtSpeedZeroAndReadsOneFrame)
{
    FamilyDriver &device = OpenAt(MakeDervale(), 0);
    // As a still, index 1 runs at speed 0: the 1930 line and its 2114 rows come before window 1,
    // followed by one more 0x10DC write.
    device.SwitchResolution(1, true);
    EXPECT_EQ(Writes(), Concat({DervaleLine(1930), {{0x3012, 2114}}, DervaleWindow(1), {{0x301A, 0x10DC}}}));
    device.SetDeviceState(wire::kStateStreaming);
    std::vector<uint8_t> frame(1230592, 0xEE);
    std::atomic<uint8_t> readEnable{1};
    const uint32_t before = camera_->frameNumber();
    {
        ClockSpeedScope patient(kPatientClock);
        ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 640, 480, readEnable, false), 0);
    }
    // Exactly one frame is read. Its largest transfer is 64 lines of 640, and byte 307,200 is left
    // untouched.
    EXPECT_EQ(camera_->frameNumber(), before + 1);
    EXPECT_EQ(camera_->largestBulkRequest(), 40960);
    EXPECT_TRUE(IsSentFrame(frame.data(), before, 307200));
    EXPECT_EQ(frame[307200], 0xEE);

    camera_->clearSensorWrites();
    // Leaving the still goes back to speed 5: the 1600 line and 2550 rows, then the index 0
    // window.
    device.SwitchResolution(0, false);
    EXPECT_EQ(Writes(), Concat({DervaleLine(1600), {{0x3012, 2550}}, DervaleWindow(0), {{0x301A, 0x10DC}}}));
    ExpectFrame(device, 1280, 960, 1228800, 81920, 1230592);
}

// --- The 12-bit models: Hestrim02, Hestrim03, Hestrim05 ---------------------------------------

enum class Twelve { Hestrim02, Hestrim03, Hestrim05, Hestrim06, Hestrim07, Hestrim08, Vastri01 };

struct TwelveModel {
    Twelve model;
    const char *name;
    uint32_t flags;
    uint16_t productId;
};
// The tests index this table with static_cast<int>(model), so its rows must stay in the same order
// as the Twelve enumerators.
constexpr TwelveModel kTwelveModels[] = {
    {Twelve::Hestrim02, "Fostrel01 ", 0x2209, ids::kHestrim02},
    {Twelve::Hestrim03, "Hestrim03", 0x2219, ids::kHestrim03},
    {Twelve::Hestrim05, "Fostrel02", 0x2219, ids::kHestrim05},
    {Twelve::Hestrim06, "Fostrel01 ", 0x282209, ids::kHestrim06},
    {Twelve::Hestrim07, "Hestrim03", 0x282219, ids::kHestrim07},
    {Twelve::Hestrim08, "Fostrel02", 0x282219, ids::kHestrim08},
    {Twelve::Vastri01, "Vastri01", 0x2209, ids::kVastri01},
};

class Sensor960TwelveBit : public Sensor960Device {
protected:
    // Every model runs on the same 12-bit simulation, chosen by product ID, with speeds up to 4
    // and no stills. Vastri01 breaks out of the switch to the final return.
    FamilyDriver &Make(const TwelveModel &m, uint16_t speed = 4)
    {
        const ModelRecord record = Record(m.name, m.flags, 4, 0);
        auto camera = sim::MakeHestrim12Bit(m.productId);
        switch (m.model) {
        case Twelve::Hestrim02:
            return MakeDevice<drivers::CommUsbHestrim02>(record, camera, speed, 0);
        case Twelve::Hestrim03:
            return MakeDevice<drivers::CommUsbHestrim03>(record, camera, speed, 0);
        case Twelve::Hestrim05:
            return MakeDevice<drivers::CommUsbHestrim05>(record, camera, speed, 0);
        case Twelve::Hestrim06:
            return MakeDevice<drivers::CommUsbHestrim06>(record, camera, speed, 0);
        case Twelve::Hestrim07:
            return MakeDevice<drivers::CommUsbHestrim07>(record, camera, speed, 0);
        case Twelve::Hestrim08:
            return MakeDevice<drivers::CommUsbHestrim08>(record, camera, speed, 0);
        case Twelve::Vastri01:
            break;
        }
        return MakeDevice<drivers::CommUsbVastri01>(record, camera, speed, 0);
    }
    // The sample-width requests so far: (wValue, wIndex).
    std::vector<std::pair<uint16_t, uint16_t>> SampleWidths()
    {
        // Only OUT sample-width requests that succeeded are kept, as (wValue, wIndex). wIndex 1 is
        // sent for two-byte samples and 0 for one-byte samples.
        std::vector<std::pair<uint16_t, uint16_t>> widths;
        for (const sim::RequestRecord &r : camera_->requests())
            if (!r.in && r.request == sim::SimController::kSampleWidthRequest && r.result >= 0)
                widths.emplace_back(r.value, r.index);
        return widths;
    }
    // Two-byte samples asked for, and the window taken again as the read thread would.
    void WidenSamples(FamilyDriver &device)
    {
        // The new sample width is only programmed when the region change is taken. TakeRoiChange
        // here plays the read thread's step, so the 12-bit clock and window are in force
        // afterwards.
        device.PutHighBitDepth(1);
        RECT current{}, aligned{};
        ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    }
};

SensorWrites Hestrim05BringUp()
{
    // Reset, stream stop, 0x3088 = 0x8000, then each sequencer word to 0x3086 in order. The later
    // 0x30B0 = 0x1300 and 0x3EE4 = 0xD208 writes are why the tests expect those analog values on
    // these models.
    SensorWrites writes{{0x301A, 0x0001}, {0x301A, 0x10D8}, {0x3088, 0x8000}};
    for (uint16_t word : drivers::hestrim05::kSequencer)
        writes.emplace_back(0x3086, word);
    return Concat({writes,
                   {{0x309E, 0x018A}, {0x301A, 0x10D8}, {0x3082, 0x0029}, {0x301E, 0x00C8}, {0x3EDA, 0x0F03},
                    {0x3EDE, 0xC007}, {0x3ED8, 0x01EF}, {0x3EE2, 0xA46B}, {0x3EE0, 0x067D}, {0x3EDC, 0x0070},
                    {0x3044, 0x0404}, {0x3EE6, 0x4303}, {0x3EE4, 0xD208}, {0x3ED6, 0x00BD}, {0x3EE6, 0x8303},
                    {0x30E4, 0x6372}, {0x30E2, 0x7253}, {0x30E0, 0x5470}, {0x30E6, 0xC4CC}, {0x30E8, 0x8050}},
                   {{0x3082, 0x0029}, {0x30B0, 0x1300}, {0x30D4, 0xE007}, {0x30BA, 0x0008}, {0x301A, 0x10DC}},
                   {{0x301A, 0x10D8}},
                   {{0x3044, 0x0400}, {0x3EDA, 0x0F03}, {0x3ED8, 0x01EF}, {0x30B0, 0x1300}, {0x3064, 0x1802}}});
}

TEST(Sensor960Tables, TwelveBitLineLengthsAndTheSequencerProgramAreWhole)
{
    const drivers::cmos16::s960::WindowSensor960 &s = drivers::hestrim03::kSensor;
    // Hestrim03's wide tables are compared against checksums of the listed values, so the expected
    // entries can be read right here: three speed rows of five width columns, and three reduced
    // entries.
    uint32_t full = 0;
    for (const auto &row : s.wideFullLineLengths)
        full = Checksum({row[0], row[1], row[2], row[3], row[4]}, full);
    EXPECT_EQ(std::size(s.wideFullLineLengths) * std::size(s.wideFullLineLengths[0]), 15u);
    EXPECT_EQ(full, Checksum({2230, 2400, 2500, 2600, 2700, 2030, 2200, 2300, 2400, 2500, 1830, 2000, 2100, 2200,
                              2300}));
    const auto &r = s.wideReducedLineLengths;
    EXPECT_EQ(Checksum({r[0], r[1], r[2]}), Checksum({2700, 2600, 2500}));
    using drivers::cmos16::s960::LineLengthFor;
    // 12-bit at full width: 2700 at speed 0; 1000 wide the first column, 1101 the third; speeds 3
    // and 4 keep their 8-bit lines.
    EXPECT_EQ(LineLengthFor(s, 0, 0, 1280, false, true), 2700);
    EXPECT_EQ(LineLengthFor(s, 0, 0, 1000, false, true), 2230);
    EXPECT_EQ(LineLengthFor(s, 0, 0, 1101, false, true), 2500);
    EXPECT_EQ(LineLengthFor(s, 0, 3, 1280, false, true), 2600);
    EXPECT_EQ(LineLengthFor(s, 1, 4, 640, false, true), 2300);
    EXPECT_EQ(LineLengthFor(s, 1, 2, 640, false, true), 2500);

    // The sequencer program is 276 words. Besides its checksum, the first word, the run of 0x1616
    // at words 174..189 and the two final 0x2C2C words are checked by value.
    const uint16_t *program = drivers::hestrim05::kSequencer;
    uint32_t sum = 0;
    for (unsigned i = 0; i < 276; i++)
        sum = Checksum({program[i]}, sum);
    EXPECT_EQ(sum, 1749638825u);
    EXPECT_EQ(program[0], 0x0025);
    for (unsigned i = 174; i <= 189; i++)
        EXPECT_EQ(program[i], 0x1616) << i;
    EXPECT_EQ(program[274], 0x2C2C);
    EXPECT_EQ(program[275], 0x2C2C);
}

TEST_F(Sensor960TwelveBit, OpenBringsUpTheSensorAndLeavesItStoppedUntilTheWindow)
{
    const SensorWrites common = Concat({
        // The whole field at speed 4: 2200-clock lines, 85 ms is 1545 rows.
        HestrimWindowWrites(HestrimClock(40, 2, 6, 2200), {0, 1279, 0, 959, 1000, 0}),
        {{0x3012, 1545}, {0x3012, 1545}},
    });
    // The plain bring-up matches Hestrim01's up to its last stream stop: the window then restarts
    // the stream. Gain 100 clears bits 5..4 and bit 8, which are already clear in 0x1300 and
    // 0xD208, so models with the sequencer write those values unchanged.
    const SensorWrites plainBringUp = {
        {0x301A, 0x0001}, {0x3082, 0x0029}, {0x301E, 0},      {0x3044, 0},      {0x3064, 0x1802},
        {0x301A, 0x10D8}, {0x30D4, 0xC007}, {0x30BA, 0x0008}, {0x301A, 0x10DE}, {0x301A, 0x10D8}};
    struct Case {
        Twelve model;
        SensorWrites bringUp;
        // Gain 100 merged into what the sensor holds after the bring-up.
        uint16_t analogGain, analogBoost;
    } const cases[] = {
        {Twelve::Hestrim02, plainBringUp, kAnalogGainReset & 0xFFCF, kAnalogBoostReset & 0xFEFF},
        {Twelve::Hestrim03, plainBringUp, kAnalogGainReset & 0xFFCF, kAnalogBoostReset & 0xFEFF},
        {Twelve::Hestrim05, Hestrim05BringUp(), 0x1300, 0xD208},
        {Twelve::Hestrim06, plainBringUp, kAnalogGainReset & 0xFFCF, kAnalogBoostReset & 0xFEFF},
        {Twelve::Hestrim08, Hestrim05BringUp(), 0x1300, 0xD208},
        {Twelve::Vastri01, plainBringUp, kAnalogGainReset & 0xFFCF, kAnalogBoostReset & 0xFEFF},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(kTwelveModels[static_cast<int>(c.model)]);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), Concat({c.bringUp, common, {{0x30B0, c.analogGain}, {0x3EE4, c.analogBoost}}}))
            << static_cast<int>(c.model);
        // Every bring-up is the same: the program is loaded again on the next open.
        device.StopCamera();
        camera_->clearSensorWrites();
        ASSERT_TRUE(device.OpenCamera(0));
        const SensorWrites again = Writes();
        ASSERT_GE(again.size(), c.bringUp.size());
        EXPECT_EQ(SensorWrites(again.begin(), again.begin() + static_cast<long>(c.bringUp.size())), c.bringUp);
        EXPECT_TRUE(SampleWidths().empty());
    }
}

TEST_F(Sensor960TwelveBit, TwelveBitSamplesTakeTheSlowPixelClockAndTheirLineLengths)
{
    // 12-bit samples take post-divider 16, which fits the 15 clocks a microsecond in the rows
    // comment, and the line comes from the wide tables: 85,000 × 15 / 2,700 = 472.2, so 472. A
    // region 1000 wide takes 2230 (571.7, so 571), and one 1102 wide takes 2500 (510). The reduced
    // mode at speed 4 takes 2300 (554).
    struct Case {
        unsigned index;
        uint16_t speed;
        RECT region;
        SensorWrites clock;
        HestrimWindow window;
        uint16_t rows;  // 85 ms at 15 clocks a microsecond
    } const cases[] = {
        {0, 0, {}, HestrimClock(40, 2, 16, 2700), {0, 1279, 0, 959, 1000, 0}, 472},
        {0, 1, {}, HestrimClock(40, 2, 16, 2500), {0, 1279, 0, 959, 1000, 0}, 510},
        {0, 2, {}, HestrimClock(40, 2, 16, 2300), {0, 1279, 0, 959, 1000, 0}, 554},
        {0, 3, {}, HestrimClock(40, 2, 16, 2600), {0, 1279, 0, 959, 1000, 0}, 490},
        {0, 4, {}, HestrimClock(40, 2, 16, 2200), {0, 1279, 0, 959, 1000, 0}, 579},
        {1, 0, {}, HestrimClock(40, 2, 16, 2700), {0, 1281, 0, 961, 520, 2}, 472},
        {1, 2, {}, HestrimClock(40, 2, 16, 2500), {0, 1281, 0, 961, 520, 2}, 510},
        {1, 4, {}, HestrimClock(40, 2, 16, 2300), {0, 1281, 0, 961, 520, 2}, 554},
        {0, 0, {0, 0, 1000, 100}, HestrimClock(40, 2, 16, 2230), {0, 999, 0, 99, 140, 0}, 571},
        {0, 0, {0, 0, 1102, 100}, HestrimClock(40, 2, 16, 2500), {0, 1101, 0, 99, 140, 0}, 510},
    };
    const TwelveModel &model = kTwelveModels[1];
    for (const Case &c : cases) {
        FamilyDriver &device = Make(model, c.speed);
        ASSERT_TRUE(device.OpenCamera(c.index));
        if (c.region.right != 0)
            TakeRegion(device, c.region);
        camera_->clearRequests();
        camera_->clearSensorWrites();
        device.PutHighBitDepth(1);
        // The board is told at once; the clock and window follow at the read thread's next step.
        EXPECT_EQ(SampleWidths(), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}}));
        EXPECT_TRUE(device.RoiChangePending());
        camera_->clearSensorWrites();
        RECT current{}, aligned{};
        ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
        EXPECT_EQ(Writes(), Concat({HestrimWindowWrites(c.clock, c.window), {{0x3012, c.rows}}}))
            << c.index << " " << c.speed << " " << c.region.right;
    }
    // Back to 8 bits: one-byte samples and the speed's own clock again.
    FamilyDriver &device = Make(model, 0);
    ASSERT_TRUE(device.OpenCamera(0));
    WidenSamples(device);
    camera_->clearRequests();
    camera_->clearSensorWrites();
    device.PutHighBitDepth(0);
    RECT current{}, aligned{};
    ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    EXPECT_EQ(SampleWidths(), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0}}));
    const SensorWrites writes = Writes();
    const SensorWrites window = HestrimWindowWrites(HestrimClock(40, 2, 8, 2300), {0, 1279, 0, 959, 1000, 0});
    EXPECT_NE(std::search(writes.begin(), writes.end(), window.begin(), window.end()), writes.end());
}

TEST_F(Sensor960TwelveBit, TwelveBitExposuresAtTheRangeEndsAndTheLongClockSwitch)
{
    const SensorWrites longSwitch = Concat({{{0x301A, 0x10D8}}, HestrimClock(32, 6, 12, 65534), {{0x301A, 0x10DE}}});
    // Hestrim05 at speed 0 with 12-bit samples runs at 15 clocks a microsecond on the 2700 line.
    // 10 ms gives 55.5, so 55. At 89 s the 65534 line gives 89e6 × 15 / 65,534 = 20371. Coming
    // back writes the 2700 line without a stream stop. The long clock gives 7243 as in 8 bits, and
    // once on it, 900 s only writes the clamped 65106 rows.
    struct Case {
        uint32_t us;
        SensorWrites writes;
    } const cases[] = {
        // 180 us at least: 15 x 180 / 2700.
        {100, {{0x3012, 1}}},
        {10000, {{0x3012, 55}}},
        // Too many rows for the register: the longest line instead, then back.
        {89000000, {{0x300C, 65534}, {0x3012, 20371}}},
        {10000, {{0x300C, 2700}, {0x3012, 55}}},
        {89000001, Concat({longSwitch, {{0x3012, 7243}}})},
        {900000000, {{0x3012, 65106}}},
    };
    FamilyDriver &device = Make(kTwelveModels[2], 0);
    ASSERT_TRUE(device.OpenCamera(0));
    WidenSamples(device);
    for (const Case &c : cases) {
        camera_->clearSensorWrites();
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), c.writes) << c.us;
    }
}

TEST_F(Sensor960TwelveBit, GainReachesTheTopCoarseStepAndBoost)
{
    FamilyDriver &device = OpenAt(Make(kTwelveModels[0]), 0);
    struct Case {
        uint16_t gain, coarse, boost;
    } const cases[] = {{100, 0, 0}, {124, 0, 0}, {125, 0, 1}, {199, 0, 1}, {200, 1, 0}, {499, 2, 0},
                       {500, 2, 1}, {799, 2, 1}, {800, 3, 0}, {999, 3, 0}, {1000, 3, 1}};
    // The same bit merge as Hestrim01, but the coarse step reaches 3 at 800, with boost from 1000.
    for (const Case &c : cases) {
        camera_->setSensorRegister(0x30B0, 0x13B5);
        camera_->setSensorRegister(0x3EE4, 0xD3C8);
        camera_->clearSensorWrites();
        device.SetGain(c.gain);
        EXPECT_EQ(Writes(), (SensorWrites{{0x30B0, static_cast<uint16_t>(0x1385 | c.coarse << 4)},
                                          {0x3EE4, static_cast<uint16_t>(0xD2C8 | c.boost << 8)}}))
            << c.gain;
    }
}

TEST_F(Sensor960TwelveBit, StreamStartTellsTheSampleWidthAndStopResetsTheSensor)
{
    struct Case {
        Twelve model;
        SensorWrites start, stop;
    } const cases[] = {
        {Twelve::Hestrim02, {{0x301A, 0x10DE}}, {{0x301A, 0x0001}}},
        {Twelve::Hestrim03, {}, {{0x301A, 0x0001}}},
        {Twelve::Hestrim05, {}, {{0x301A, 0x0001}, {0x301A, 0x10D8}}},
        // The later board: no write at the start, the gate open in video mode.
        {Twelve::Hestrim06, {}, {{0x301A, 0x0001}}},
        {Twelve::Hestrim08, {}, {{0x301A, 0x0001}, {0x301A, 0x10D8}}},
        {Twelve::Vastri01, {{0x301A, 0x10DE}}, {{0x301A, 0x0001}}},
    };
    // At stream start, Hestrim02 and Vastri01 restart the stream while the others write nothing.
    // Each model sends a sample-width request with wIndex 0, and wValue 1 only for Hestrim06 to
    // Hestrim08. That range test depends on the enumerators' order. The stop adds a stream-stop
    // write after the reset only for the models that load the sequencer.
    for (const Case &c : cases) {
        FamilyDriver &device = OpenAt(Make(kTwelveModels[static_cast<int>(c.model)]), 0);
        camera_->clearRequests();
        device.OnStreamStarted();
        EXPECT_EQ(Writes(), c.start) << static_cast<int>(c.model);
        const uint16_t gate = c.model >= Twelve::Hestrim06 && c.model <= Twelve::Hestrim08 ? 1 : 0;
        EXPECT_EQ(SampleWidths(), (std::vector<std::pair<uint16_t, uint16_t>>{{gate, 0}})) << static_cast<int>(c.model);
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), c.stop) << static_cast<int>(c.model);
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(Sensor960TwelveBit, TwelveBitFramesArriveAsInRangeHostSamples)
{
    FamilyDriver &device = OpenAt(Make(kTwelveModels[1]), 0);
    WidenSamples(device);
    device.SetDeviceState(wire::kStateStreaming);
    // The board's bytes: bits 11..4, then bits 3..0 over a non-zero lower half.
    const std::pair<uint8_t, uint8_t> packed = sim::SimController::PackedSample(0xABC, 0);
    EXPECT_EQ(packed.first, 0xAB);
    EXPECT_EQ(packed.second & 0xF0, 0xC0);
    EXPECT_NE(packed.second & 0x0F, 0);

    struct Case {
        unsigned width, height;
        RECT window;  // all zero: the whole resolution
    } const cases[] = {{1280, 960, {}}, {16, 16, {0, 0, 16, 16}}};
    for (const Case &c : cases) {
        if (c.window.right != 0)
            TakeRegion(device, c.window);
        // 2,461,184 bytes is twice 1,230,592, room for two-byte samples. Each sample is read with
        // memcpy in host byte order and compared with the simulation's 12-bit value for that frame
        // and position. The byte just past the last sample must still be 0xEE.
        std::vector<uint8_t> frame(2461184, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            const int result =
                c.window.right != 0
                    ? device.GrabWindow(frame.data(), frame.size(), 1280, 960, &c.window, readEnable, true)
                    : device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true);
            ASSERT_GT(result, 0) << c.width;
        }
        const uint32_t number = camera_->frameNumber() - 1;
        const uint32_t samples = c.width * c.height;
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < samples; i++) {
            uint16_t sample = 0;
            std::memcpy(&sample, frame.data() + 2 * i, 2);
            wrong += sample != sim::SimController::FrameSample(number, i, 12) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << c.width;
        EXPECT_EQ(frame[2 * samples], 0xEE) << c.width;
    }
}

TEST_F(Sensor960TwelveBit, TriggerArmsOneFrameRestartingTheSensorAndHoldsTheGateOtherwise)
{
    const SensorWrites plainBringUp = {
        {0x301A, 0x0001}, {0x3082, 0x0029}, {0x301E, 0},      {0x3044, 0},      {0x3064, 0x1802},
        {0x301A, 0x10D8}, {0x30D4, 0xC007}, {0x30BA, 0x0008}, {0x301A, 0x10DE}, {0x301A, 0x10D8}};
    struct Case {
        Twelve model;
        SensorWrites bringUp;
        uint16_t analogGain, analogBoost;
    } const cases[] = {
        {Twelve::Hestrim07, plainBringUp, kAnalogGainReset & 0xFFCF, kAnalogBoostReset & 0xFEFF},
        {Twelve::Hestrim08, Hestrim05BringUp(), 0x1300, 0xD208},
    };
    using Widths = std::vector<std::pair<uint16_t, uint16_t>>;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        FamilyDriver &device = OpenAt(Make(kTwelveModels[static_cast<int>(c.model)]), 0);
        // Trigger mode is set first and takes effect in ApplyTriggerMode, which sends a
        // sample-width request with wValue 0 and a buffer clear but writes nothing to the sensor.
        device.SetTriggerMode(1);
        camera_->clearRequests();
        // Into trigger mode: the gate held, then the board's buffer cleared.
        EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
        EXPECT_EQ(SampleWidths(), (Widths{{0, 0}}));
        EXPECT_TRUE(Writes().empty());
        const auto requests = camera_->requests();
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                [](const sim::RequestRecord &r) { return r.request == wire::kDmaClear; }));

        // Count 0 holds the gate and leaves the sensor alone.
        camera_->clearRequests();
        // A count of 0 only sends wValue 0 again.
        EXPECT_EQ(device.HardwareTrigger(0), S_OK);
        EXPECT_EQ(SampleWidths(), (Widths{{0, 0}}));
        EXPECT_TRUE(Writes().empty());

        // Count 1: the sensor from reset with window, exposure and gain, streaming, the gate open.
        camera_->clearRequests();
        // A count of 1 brings the sensor up from reset with the window, exposure and gain, writes
        // a final 0x10DE, and sends wValue 1 to open the gate.
        EXPECT_EQ(device.HardwareTrigger(1), S_OK);
        EXPECT_EQ(Writes(), Concat({c.bringUp,
                                    HestrimWindowWrites(HestrimClock(40, 2, 6, 2200), {0, 1279, 0, 959, 1000, 0}),
                                    {{0x3012, 1545}},
                                    {{0x30B0, c.analogGain}, {0x3EE4, c.analogBoost}},
                                    {{0x301A, 0x10DE}}}));
        EXPECT_EQ(SampleWidths(), (Widths{{1, 0}}));
        EXPECT_TRUE(camera_->frameGateOpen());

        // A second trigger before the first one's frame is refused, not merged into it.
        camera_->clearSensorWrites();
        camera_->clearRequests();
        // The first trigger's frame has not arrived yet, so a second trigger is refused with
        // E_UNEXPECTED. It sends nothing to the board or the sensor.
        EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(SampleWidths().empty());

        // The triggered frame comes in; the gate is held again behind it.
        device.SetDeviceState(wire::kStateStreaming);
        std::vector<uint8_t> frame(2461184, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true), 0);
        }
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, 1228800));
        EXPECT_EQ(SampleWidths(), (Widths{{0, 0}}));
        EXPECT_FALSE(camera_->frameGateOpen());
        // framesThroughGate holds one count per opening: one frame through the first opening, then
        // 0 for the new one below.
        EXPECT_EQ(camera_->framesThroughGate(), std::vector<uint32_t>{1});
        // The next trigger is taken again: a new opening, with no frame through it yet.
        camera_->clearSensorWrites();
        EXPECT_EQ(device.HardwareTrigger(1), S_OK);
        EXPECT_TRUE(camera_->frameGateOpen());
        EXPECT_EQ(camera_->framesThroughGate(), (std::vector<uint32_t>{1, 0}));

        // Back to video mode: the sensor restarted and the gate open for good.
        device.SetTriggerMode(0);
        camera_->clearRequests();
        EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
        EXPECT_EQ(SampleWidths(), (Widths{{1, 0}}));
        EXPECT_EQ(device.HardwareTrigger(0xFFFF), S_OK);
        EXPECT_EQ(device.HardwareTrigger(0xFFFF), S_OK);
        device.StopCamera();
    }
}

TEST_F(Sensor960TwelveBit, InTriggerModeALongExposureSwitchLeavesTheSensorStopped)
{
    FamilyDriver &device = OpenAt(Make(kTwelveModels[4], 4), 0);
    device.SetTriggerMode(1);
    device.ApplyExposure(100000000);
    // In trigger mode the long-clock switch stops the stream and writes the clock and 8138 rows
    // (100 s) without the 0x10DE restart.
    EXPECT_EQ(Writes(), Concat({{{0x301A, 0x10D8}}, HestrimClock(32, 6, 12, 65534), {{0x3012, 8138}}}));
    // Video mode restarts it, as the earlier board does.
    device.SetTriggerMode(0);
    camera_->clearSensorWrites();
    device.ApplyExposure(85000);
    EXPECT_EQ(Writes(), Concat({{{0x301A, 0x10D8}}, HestrimClock(40, 2, 6, 2200), {{0x301A, 0x10DE}, {0x3012, 1545}}}));
}

// A trigger's frame is still awaited when the exposure crosses 89 s: the sensor, stopped for the
// clock's switch, is restarted for it, so the frame the trigger answered S_OK for still comes
// (leaving it stopped would leave the trigger armed with no frame ever to come). The gate is held
// after it and the next trigger is taken.
TEST_F(Sensor960TwelveBit, ALongExposureSwitchWhileATriggerAwaitsItsFrameRestartsTheSensorForIt)
{
    FamilyDriver &device = OpenAt(Make(kTwelveModels[static_cast<int>(Twelve::Hestrim06)], 4), 0);
    device.SetTriggerMode(1);
    ASSERT_EQ(device.ApplyTriggerMode(), S_OK);
    device.SetDeviceState(wire::kStateStreaming);
    ASSERT_EQ(device.HardwareTrigger(1), S_OK);
    // Across 89 s before the frame came: stopped, the long clock, restarted, then the rows.
    camera_->clearSensorWrites();
    // Only the ends of the list are checked: the stream stop first, the 0x10DE restart second to
    // last, and the rows last. The gate must still be open for the armed frame.
    device.ApplyExposure(100000000);
    const SensorWrites switched = Writes();
    ASSERT_GE(switched.size(), 3u);
    EXPECT_EQ(switched.front(), (std::pair<uint16_t, uint16_t>{0x301A, 0x10D8}));
    EXPECT_EQ(switched[switched.size() - 2], (std::pair<uint16_t, uint16_t>{0x301A, 0x10DE}));
    EXPECT_EQ(switched.back().first, 0x3012);
    EXPECT_TRUE(camera_->frameGateOpen());
    std::vector<uint8_t> frame(2461184, 0xEE);
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true), 0);
    }
    EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, 1228800));
    EXPECT_FALSE(camera_->frameGateOpen());
    EXPECT_EQ(camera_->framesThroughGate().back(), 1u);
    // The next trigger is taken and its frame comes through.
    ASSERT_EQ(device.HardwareTrigger(1), S_OK);
    EXPECT_TRUE(camera_->frameGateOpen());
    {
        ClockSpeedScope patient(kPatientClock);
        std::atomic<uint8_t> readEnable{1};
        ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), 1280, 960, readEnable, true), 0);
    }
    EXPECT_FALSE(camera_->frameGateOpen());
    device.StopCamera();
}

}  // namespace sensor960_device_test
}  // namespace kestrio::test
