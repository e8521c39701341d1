// Tervash01 at device level, against its simulated board: the sensor's start-up and the FPGA's
// window, line and frame length, trigger count and sample width as they reach the wire; the
// speeds' line lengths, exposures at the range ends and the stretched frame, gain codes, the
// window alignment, the bin/skip mode between two frames with its defect table, and frames of
// one and two bytes a pixel at each resolution and window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <ostream>
#include <vector>

#include "driver_fixture.h"
#include "drivers/cmos16/tervash01.h"

namespace kestrio::test {
namespace tervash01_device_test {

using drivers::CommUsbTervash01;
using drivers::FamilyDriver;
namespace t1 = drivers::tervash01;

// One write on the wire: to the sensor ('S'), to the FPGA ('F'), or the board's request 0x0E.
struct Write {
    char target;
    uint16_t reg, value;
    bool operator==(const Write &o) const { return target == o.target && reg == o.reg && value == o.value; }
};
using WireWrites = std::vector<Write>;

std::ostream &operator<<(std::ostream &os, const Write &w)
{
    return os << w.target << std::hex << " 0x" << w.reg << "=0x" << w.value << std::dec;
}

WireWrites Cat(std::initializer_list<WireWrites> parts)
{
    WireWrites all;
    for (const WireWrites &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The exposure's writes: shutter start under hold, the frame length in the FPGA.
WireWrites Exposure(uint32_t start, uint32_t frameLength)
{
    return {{'S', 0x3001, 1},
            {'S', 0x3020, static_cast<uint16_t>(start & 0xFF)},
            {'S', 0x3021, static_cast<uint16_t>(start >> 8 & 0xFF)},
            {'S', 0x3022, static_cast<uint16_t>(start >> 16 & 1)},
            {'F', 0x4000, static_cast<uint16_t>(frameLength >> 16)},
            {'F', 0x5000, static_cast<uint16_t>(frameLength & 0xFFFF)},
            {'S', 0x3001, 0}};
}

WireWrites Line(uint16_t length)
{
    return {{'F', 0x8000, length}};
}

WireWrites Gain(uint16_t code)
{
    return {{'S', 0x3001, 1}, {'S', 0x3014, static_cast<uint16_t>(code & 0xFF)}, {'S', 0x3015, static_cast<uint16_t>(code >> 8)},
            {'S', 0x3001, 0}};
}

WireWrites Count(uint16_t n)
{
    return {{'F', 0x0A00, 0}, {'F', 0x0A00, n}};
}

// The sensor's window at 1280 x 960 with the FPGA's output of it.
WireWrites FullWindow(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    const uint16_t row = static_cast<uint16_t>(y + 8), column = static_cast<uint16_t>(x + 12);
    return {{'S', 0x3038, static_cast<uint16_t>(row & 0xFF)},    {'S', 0x3039, static_cast<uint16_t>(row >> 8)},
            {'S', 0x303A, static_cast<uint16_t>(h & 0xFF)},      {'S', 0x303B, static_cast<uint16_t>(h >> 8)},
            {'S', 0x303C, static_cast<uint16_t>(column & 0xFF)}, {'S', 0x303D, static_cast<uint16_t>(column >> 8)},
            {'S', 0x303E, static_cast<uint16_t>(w & 0xFF)},      {'S', 0x303F, static_cast<uint16_t>(w >> 8)},
            {'F', 0x8200, w},
            {'F', 0x8400, h},
            {'F', 0x8600, 5},
            {'F', 0x8800, 18}};
}

// The FPGA's crop of the 640 x 480 mode.
WireWrites ReducedWindow(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    return {{'F', 0x8200, w}, {'F', 0x8400, h}, {'F', 0x8600, static_cast<uint16_t>(x + 9)},
            {'F', 0x8800, static_cast<uint16_t>(y + 14)}};
}

WireWrites Readout(unsigned index, int mode)
{
    if (index == 0)
        return {{'S', 0x3005, 1}, {'S', 0x3006, 0}, {'S', 0x3007, 0x40}};
    const uint16_t skip = mode != 0 ? 1 : 0, readout = mode != 0 ? 0x33 : 0x22;
    return {{'S', 0x3005, skip}, {'S', 0x3006, readout}, {'S', 0x3007, 0}};
}

ModelRecord Record()
{
    ModelRecord record = FamilyRecord("Gavrin01  ", false, {{1280, 960}, {640, 480}});
    record.flags = 0x82229;
    record.maxSpeed = 2;
    record.stillCount = 0;
    return record;
}

uint32_t Checksum(const drivers::RegisterWrite *writes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; i++)
        sum = sum * 31 + (uint32_t{writes[i].reg} << 8 | writes[i].value);
    return sum;
}

class Tervash01Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint16_t speed = 2, int mode = 1, std::shared_ptr<sim::SimController> camera = nullptr)
    {
        return MakeDevice<CommUsbTervash01>(Record(), camera != nullptr ? camera : sim::MakeTervash01(), speed,
                                            mode);
    }
    // The sensor, FPGA and 0x0E writes so far; the FPGA's colour-matrix block (registers below
    // 0x100) is the engine's and left out.
    WireWrites Wire()
    {
        WireWrites writes;
        for (const sim::RequestRecord &r : camera_->requests()) {
            if (r.result < 0)
                continue;
            if (r.in && r.request == wire::kSensorWrite)
                writes.push_back({'S', r.plainIndex, r.plainValue});
            else if (r.in && r.request == wire::kFpgaWrite && r.plainIndex >= 0x100)
                writes.push_back({'F', r.plainIndex, r.plainValue});
            else if (!r.in && r.request == wire::kVendorCommand0E)
                writes.push_back({'E', 0, 0});
        }
        return writes;
    }
    FamilyDriver &Opened(unsigned index, uint16_t speed = 2, int mode = 1)
    {
        FamilyDriver &device = Make(speed, mode);
        EXPECT_TRUE(device.OpenCamera(index));
        camera_->clearRequests();
        return device;
    }
    int ActiveDefects(FamilyDriver &device)
    {
        int count = -1;
        device.Settings().ActiveDefectTable(&count);
        return count;
    }
};

TEST(Tervash01Tables, StartupGainAndLineTablesAreWhole)
{
    EXPECT_EQ(std::size(t1::kStartup), 36u);
    EXPECT_EQ(t1::kStartup[0].reg, 0x300F);
    EXPECT_EQ(t1::kStartup[35].reg, 0x329C);
    EXPECT_EQ(t1::kStartup[35].value, 0x0C);
    EXPECT_EQ(t1::kStartup[10].reg, 0x30B3);
    EXPECT_EQ(t1::kStartup[10].value, 0xFF);
    EXPECT_EQ(Checksum(t1::kStartup, std::size(t1::kStartup)), 3938947137u);

    // The gain code is floor(200 log10(g / 100)) over the whole range, however it is computed.
    EXPECT_EQ(std::size(t1::kGainThresholds), 340u);
    for (unsigned g = 100; g <= 5000; g++)
        ASSERT_EQ(t1::GainCode(static_cast<uint16_t>(g)), static_cast<uint16_t>(std::floor(200.0 * std::log10(g / 100.0))))
            << g;
    EXPECT_EQ(t1::GainCode(100), 0);
    EXPECT_EQ(t1::GainCode(5000), 339);

    struct Line {
        int index;
        uint16_t speed;
        bool wide;
        uint16_t length;
    } const lines[] = {{0, 0, false, 3600}, {0, 1, false, 2500}, {0, 2, false, 1900}, {0, 0, true, 6000},
                       {0, 1, true, 4800},  {0, 2, true, 3800},  {1, 0, false, 1900}, {1, 1, true, 1250},
                       {1, 2, false, 950},  {0, 3, true, 1900},  {1, 7, false, 1900}};
    for (const Line &l : lines)
        EXPECT_EQ(t1::BaseLineLength(l.index, l.speed, l.wide), l.length) << l.index << " " << l.speed;
}

TEST(Tervash01Tables, WindowsAlignToEvenEdgesAndTheSensorsSmallestWindow)
{
    struct Case {
        int index;
        RECT requested, aligned;
    } const cases[] = {
        {0, {0, 0, 100, 100}, {0, 0, 368, 304}},
        {0, {1180, 860, 1280, 960}, {912, 656, 1280, 960}},
        {0, {}, {0, 0, 1280, 960}},
        {0, {1, 1, 401, 311}, {0, 0, 402, 312}},
        {0, {0, 100, 0, 500}, {0, 100, 368, 500}},
        {1, {}, {}},
        {1, {1, 3, 11, 13}, {0, 2, 12, 14}},
    };
    for (const Case &c : cases) {
        const RECT r = t1::AlignWindow(c.index, c.requested);
        EXPECT_EQ(r.left, c.aligned.left) << c.index << " " << c.requested.right;
        EXPECT_EQ(r.top, c.aligned.top) << c.index << " " << c.requested.right;
        EXPECT_EQ(r.right, c.aligned.right) << c.index << " " << c.requested.right;
        EXPECT_EQ(r.bottom, c.aligned.bottom) << c.index << " " << c.requested.right;
    }
}

TEST_F(Tervash01Device, OpenStartsTheSensorAndTheFpgaAtEachResolutionAndMode)
{
    WireWrites startup;
    for (const drivers::RegisterWrite &w : t1::kStartup)
        startup.push_back({'S', w.reg, w.value});
    const WireWrites head = Cat({{{'S', 0x3003, 1}},
                             {{'S', 0x305C, 0x2C}, {'S', 0x305D, 0}, {'S', 0x305E, 0x2C}, {'S', 0x305F, 0}},
                             startup,
                             {{'F', 0x0200, 0}}});
    const WireWrites streamSetup = {{'S', 0x3009, 0x11}, {'S', 0x3044, 1}, {'S', 0x3054, 0x67},
                                {'S', 0x300A, 0},    {'S', 0x300B, 0}, {'S', 0x3000, 0}};
    struct Case {
        unsigned index;
        int mode;
        WireWrites window;
        uint16_t line;
        // 10 ms: the start-up's exposure and the engine's.
        uint32_t start, frameLength;
        int defects;  // the table in force: 1280 x 960's, or 640 x 480's of the mode
    } const cases[] = {
        // 10000 x 56 / 1900 = 295 rows of 1100.
        {0, 1, FullWindow(0, 0, 1280, 960), 1900, 805, 1100, 2},
        // 640 x 480 in mode 1: 28 clocks a microsecond on 950-clock lines; in mode 0, 14.
        {1, 1, ReducedWindow(0, 0, 640, 480), 950, 255, 550, 3},
        {1, 0, ReducedWindow(0, 0, 640, 480), 950, 403, 550, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index * 10 + c.mode);
        FamilyDriver &device = Make(2, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const WireWrites exposure = Exposure(c.start, c.frameLength);
        EXPECT_EQ(Wire(), Cat({head, Readout(c.index, c.mode), c.window, Line(c.line), exposure, streamSetup,
                               exposure, Count(0xFFFF), Count(0), Count(0xFFFF),
                               // The open's speed, exposure and gain as the engine holds them.
                               Line(c.line), exposure, exposure, Gain(0)}));
        EXPECT_EQ(ActiveDefects(device), c.defects);
        // The sensor identified itself in its register 0x3382 before anything was written.
        const auto requests = camera_->requests();
        const auto read = std::find_if(requests.begin(), requests.end(),
                                       [](const sim::RequestRecord &r) { return r.request == wire::kSensorRead; });
        ASSERT_NE(read, requests.end());
        EXPECT_EQ(read->index, 0x3382);
        EXPECT_EQ(read->length, 3);
    }
}

TEST_F(Tervash01Device, ASensorThatNeverAnswersFailsTheOpen)
{
    auto camera = sim::MakeTervash01();
    camera->failRequest(wire::kSensorRead, -EPIPE, 5);
    FamilyDriver &device = Make(2, 1, camera);
    EXPECT_FALSE(device.OpenCamera(0));
    EXPECT_TRUE(Wire().empty());
    // A sensor that answers another value is taken all the same.
    auto other = sim::MakeTervash01();
    other->setSensorRegister(wire::kTervash01IdRegister, 0x1234);
    FamilyDriver &second = Make(2, 1, other);
    EXPECT_TRUE(second.OpenCamera(0));
}

TEST_F(Tervash01Device, SpeedsWriteTheLineLengthOfResolutionDepthAndWindow)
{
    struct Case {
        unsigned index;
        bool wide;
        RECT window;  // all zero: the whole resolution
        uint16_t speed;
        uint16_t line;
        uint32_t start, frameLength;  // of the engine's 10 ms
    } const cases[] = {
        {0, false, {}, 0, 3600, 944, 1100},
        {0, false, {}, 1, 2500, 876, 1100},
        {0, true, {}, 0, 6000, 1007, 1100},
        {0, true, {}, 2, 3800, 953, 1100},
        // A window shortens line and frame: 1280 - 400 off the line, 960 - 304 off the frame.
        {0, false, {0, 0, 400, 304}, 0, 2720, 238, 444},
        {1, false, {}, 0, 1900, 403, 550},
        {1, true, {}, 1, 1250, 326, 550},
        // The FPGA's crop leaves the timing alone.
        {1, false, {0, 0, 320, 240}, 2, 950, 255, 550},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index * 100 + c.speed * 10 + (c.wide ? 1 : 0));
        FamilyDriver &device = Opened(c.index, c.speed == 2 ? 1 : 2);
        if (c.wide)
            device.PutHighBitDepth(1);
        if (c.window.right != 0) {
            ASSERT_TRUE(device.put_DeviceRoi(&c.window));
            RECT region{}, aligned{};
            ASSERT_TRUE(device.TakeRoiChange(&region, &aligned, false));
        }
        camera_->clearRequests();
        device.SetSpeed(c.speed, false);
        EXPECT_EQ(Wire(), Cat({Line(c.line), Exposure(c.start, c.frameLength)}));
        // The same speed again writes nothing; past the fastest it is the fastest.
        camera_->clearRequests();
        device.SetSpeed(c.speed, false);
        EXPECT_TRUE(Wire().empty());
    }
    FamilyDriver &device = Opened(0, 1);
    device.SetSpeed(9, false);
    EXPECT_EQ(device.Speed(), 2);
    EXPECT_EQ(Wire(), Cat({Line(1900), Exposure(805, 1100)}));
}

TEST_F(Tervash01Device, ExposuresAtTheRangeEndsAndTheStretchedFrame)
{
    struct Case {
        unsigned index;
        int mode;
        uint16_t speed;
        uint32_t us;
        uint32_t start, frameLength;
    } const cases[] = {
        // (105 x 56 + 1800) / 3600 = 2 rows.
        {0, 1, 0, 105, 1098, 1100},
        // 1 s: 15,556 rows stretch the frame to 15,564 lines behind a shutter at line 8.
        {0, 1, 0, 1000000, 8, 15564},
        // The longest exposure: 15,555,556 rows, the frame length over both FPGA registers.
        {0, 1, 0, 1000000000, 8, 15555564},
        // 640 x 480 in mode 0 on 1900-clock lines: 542 rows still fit 550 lines, 543 do not.
        {1, 0, 0, 73624, 8, 550},
        {1, 0, 0, 73625, 8, 551},
        {1, 0, 0, 73000, 12, 550},
        // Nothing below one row.
        {1, 1, 2, 10, 549, 550},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        FamilyDriver &device = Opened(c.index, c.speed, c.mode);
        device.ApplyExposure(c.us);
        EXPECT_EQ(Wire(), Exposure(c.start, c.frameLength));
    }
}

TEST_F(Tervash01Device, GainCodesAreTenthsOfADecibelUnderHold)
{
    FamilyDriver &device = Opened(0);
    const uint16_t cases[][2] = {{100, 0}, {101, 0}, {102, 1}, {1000, 200}, {4954, 338}, {4955, 339}, {5000, 339}};
    for (const auto &c : cases) {
        camera_->clearRequests();
        device.SetGain(c[0]);
        EXPECT_EQ(Wire(), Gain(c[1])) << c[0];
    }
    // 5000 % is 0x153: both halves of the code.
    camera_->clearRequests();
    device.SetGain(5000);
    EXPECT_EQ(Wire()[1], (Write{'S', 0x3014, 0x53}));
    EXPECT_EQ(Wire()[2], (Write{'S', 0x3015, 0x01}));
}

TEST_F(Tervash01Device, RegionsProgramTheSensorWindowOrTheFpgaCrop)
{
    struct Case {
        unsigned index;
        RECT requested;
        WireWrites writes;
    } const cases[] = {
        // At the right and bottom edges, grown to the smallest window towards the room; the
        // exposure's rows no longer fit the 444-line frame, which stretches.
        {0, {1180, 860, 1280, 960}, Cat({FullWindow(912, 656, 368, 304), Line(1900 - 912), Exposure(8, 575)})},
        {0, {0, 0, 100, 100}, Cat({FullWindow(0, 0, 368, 304), Line(1900 - 912), Exposure(8, 575)})},
        {1, {320, 240, 640, 480}, Cat({ReducedWindow(320, 240, 320, 240), Line(950), Exposure(255, 550)})},
        // No region: the whole resolution again, its cuts undone.
        {0, {}, Cat({FullWindow(0, 0, 1280, 960), Line(1900), Exposure(805, 1100)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested.left);
        FamilyDriver &device = Opened(c.index);
        if (c.requested.right == 0) {
            const RECT some{0, 0, 400, 400};
            device.put_DeviceRoi(&some);
            RECT region{}, aligned{};
            device.TakeRoiChange(&region, &aligned, false);
            camera_->clearRequests();
        }
        ASSERT_TRUE(device.put_DeviceRoi(&c.requested));
        RECT region{}, aligned{};
        ASSERT_TRUE(device.TakeRoiChange(&region, &aligned, false));
        EXPECT_EQ(Wire(), c.writes);
    }
}

TEST_F(Tervash01Device, TriggerCountsAndModesReachTheFpga)
{
    FamilyDriver &device = Opened(0);
    EXPECT_EQ(device.HardwareTrigger(3), S_OK);
    EXPECT_EQ(Wire(), Count(3));

    struct Case {
        uint8_t mode;
        uint16_t count;
    } const cases[] = {{1, 0}, {0, 0xFFFF}};
    for (const Case &c : cases) {
        camera_->clearRequests();
        device.SetTriggerMode(c.mode);
        EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
        EXPECT_EQ(Wire(), Cat({Count(c.count), {{'E', 0, 0}}})) << int{c.mode};
        EXPECT_EQ(camera_->framesAllowed(), c.count);
    }
    // A count the board refused is not reported as given.
    camera_->replyByte(wire::kFpgaWrite, 0);
    EXPECT_EQ(device.HardwareTrigger(2), E_FAIL);

    // In trigger mode a start holds the frames until a trigger.
    device.StopCamera();
    device.SetTriggerMode(1);
    camera_->clearRequests();
    ASSERT_TRUE(device.OpenCamera(0));
    std::vector<uint16_t> counts;
    for (const Write &w : Wire())
        if (w.target == 'F' && w.reg == 0x0A00)
            counts.push_back(w.value);
    EXPECT_EQ(counts, (std::vector<uint16_t>{0, 0xFFFF, 0, 0}));
    EXPECT_EQ(camera_->framesAllowed(), 0);
}

TEST_F(Tervash01Device, SampleWidthAndStop)
{
    FamilyDriver &device = Opened(0);
    device.PutHighBitDepth(1);
    EXPECT_EQ(Wire(), Cat({{{'F', 0x0200, 1}}, Line(3800), Exposure(953, 1100)}));
    camera_->clearRequests();
    device.PutHighBitDepth(0);
    EXPECT_EQ(Wire(), Cat({{{'F', 0x0200, 0}}, Line(1900), Exposure(805, 1100)}));

    camera_->clearRequests();
    device.StopCamera();
    EXPECT_EQ(Wire(), Cat({Count(0), {{'S', 0x3003, 1}}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(Tervash01Device, BinSkipChangesReachTheSensorBeforeTheNextFrameAtTheReducedResolution)
{
    // At 640 x 480: a change of mode waits for the next frame, then readout, table and exposure.
    FamilyDriver &device = Opened(1);
    EXPECT_EQ(ActiveDefects(device), 3);
    device.SetMode(0);
    EXPECT_TRUE(Wire().empty());
    device.OnFrame();
    EXPECT_EQ(Wire(), Cat({Readout(1, 0), Exposure(403, 550)}));
    EXPECT_EQ(ActiveDefects(device), 1);
    // A non-zero value does not replace another; zero against non-zero does.
    device.SetMode(5);
    EXPECT_EQ(device.Mode(), 5);
    device.SetMode(1);
    EXPECT_EQ(device.Mode(), 5);
    camera_->clearRequests();
    device.OnFrame();
    EXPECT_EQ(Wire(), Cat({Readout(1, 5), Exposure(255, 550)}));
    EXPECT_EQ(ActiveDefects(device), 3);

    // At 1280 x 960 the mode is only kept for the next open of 640 x 480.
    FamilyDriver &full = Opened(0);
    full.SetMode(0);
    full.OnFrame();
    EXPECT_TRUE(Wire().empty());
    EXPECT_EQ(ActiveDefects(full), 2);
}

TEST_F(Tervash01Device, ADataBlockOfAnotherTableCountLeavesNoDefectTable)
{
    for (int tables : {2, 4}) {
        FamilyDriver &device = Make(2, 1, sim::MakeTervash01(tables));
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(ActiveDefects(device), 0) << tables;
    }
}

TEST_F(Tervash01Device, FramesOfOneAndTwoBytesAPixelAtEachResolutionAndWindow)
{
    struct Case {
        unsigned index;
        bool wide;
        RECT window;  // all zero: the whole resolution
        unsigned width, height;
    } const cases[] = {
        {0, false, {}, 1280, 960},
        {1, false, {}, 640, 480},
        {0, true, {}, 1280, 960},
        {1, true, {}, 640, 480},
        // Regions at the right and bottom edges: the sensor's window, the FPGA's crop.
        {0, false, {880, 640, 1280, 960}, 400, 320},
        {1, true, {320, 240, 640, 480}, 320, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index * 10 + (c.wide ? 1 : 0) + c.window.left);
        FamilyDriver &device = Opened(c.index);
        if (c.wide)
            device.PutHighBitDepth(1);
        RECT region{}, aligned{};
        if (c.window.right != 0) {
            ASSERT_TRUE(device.put_DeviceRoi(&c.window));
            ASSERT_TRUE(device.TakeRoiChange(&region, &aligned, false));
        }
        device.SetDeviceState(wire::kStateStreaming);
        const uint32_t samples = c.width * c.height;
        const uint32_t bytes = samples * (c.wide ? 2 : 1);
        std::vector<uint8_t> frame(2461184, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        const uint32_t before = camera_->frameNumber();
        {
            ClockSpeedScope patient(kPatientClock);
            const unsigned width = c.index == 0 ? 1280 : 640, height = c.index == 0 ? 960 : 480;
            const int result = c.window.right != 0
                                   ? device.GrabWindow(frame.data(), frame.size(), width, height, &aligned, readEnable, true)
                                   : device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true);
            ASSERT_EQ(result, 1);
        }
        // Transfers of 64 lines of the resolution's width.
        EXPECT_EQ(camera_->largestBulkRequest(), c.index == 0 ? 81920 : 40960);
        if (c.wide) {
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < samples; i++) {
                uint16_t sample = 0;
                std::memcpy(&sample, frame.data() + 2 * i, 2);
                wrong += sample != sim::SimController::FrameSample(before, i, 12) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_TRUE(IsSentFrame(frame.data(), before, bytes));
        }
        EXPECT_EQ(frame[bytes], 0xEE);
        device.StopCamera();
    }
}

}  // namespace tervash01_device_test
}  // namespace kestrio::test
