// The device objects of the 3.1 MP FX2 cameras of the second group against simulated boards:
// the bring-up and first window of each model, windows of regions and resolutions with the clock
// and blanking of each speed, exposure rows and gain codes, the switch for a still, Dervale02's
// centred window with its crop, Fyllane06's trigger writes, the stop, and frames of each
// resolution and region in transfers no longer than each board's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <vector>

#include "driver_fixture.h"
#include "registered_row.h"
#include "../table_digest.h"
#include "drivers/cmos8/dervale02.h"
#include "drivers/cmos8/dervale03.h"
#include "drivers/cmos8/fyllane02.h"
#include "drivers/cmos8/fyllane06.h"

namespace kestrio::test {
namespace fx2_3mp_second_device_test {

using drivers::FamilyDriver;
namespace fx2 = drivers::cmos8::fx2_3mp_second;

enum Model { Fyllane02, Dervale03, Fyllane06, Dervale02 };

ModelRecord Record(Model model)
{
    static const char *const names[] = {"Fyllane02", "Dervale03", "Fyllane02", "Dervale02"};
    ModelRecord record = model == Dervale02 ? FamilyRecord(names[model], false, {{1600, 1200}, {800, 600}})
                                            : FamilyRecord(names[model], false, {{2048, 1536}, {1024, 768}, {680, 510}});
    const uint32_t flags[] = {0x9, 0x9, 0x380009, 0x1};
    record.flags = flags[model];
    record.maxSpeed = 5;
    if (model == Fyllane06)
        record.stillCount = 0;
    return record;
}

SensorWrites StartWrites(uint16_t readMode = 0x8040)
{
    return {{0x0A, 0x8000}, {0x0D, 1}, {0x0D, 0}, {0x01, 21}, {0x02, 33},
            {0x20, 0},      {0x1E, readMode}, {0x4E, 0x30}, {0x49, 0}};
}

// Window (first row and column, rows and columns less one, address modes) then clock and
// blanking, as the region path writes them.
SensorWrites WindowWrites(uint16_t row, uint16_t column, uint16_t rowsLess1, uint16_t columnsLess1, uint16_t mode,
                          uint16_t clock, uint16_t hBlank, uint16_t vBlank)
{
    return {{0x01, row},  {0x02, column}, {0x03, rowsLess1}, {0x04, columnsLess1}, {0x22, mode},
            {0x23, mode}, {0x0A, clock},  {0x05, hBlank},    {0x06, vBlank}};
}

SensorWrites CentredWindow(uint16_t mode)
{
    return {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, mode}, {0x23, mode}};
}

SensorWrites Gains(uint16_t code)
{
    return {{0x2B, code}, {0x2C, code}, {0x2D, code}, {0x2E, code}};
}

std::vector<int32_t> Sides(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

class Fx2ThreeMpDevice : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, uint16_t speed = 5)
    {
        switch (model) {
        case Fyllane02:
            return MakeDevice<drivers::CommUsbFyllane02>(Record(model), sim::MakeFyllane02(), speed, 0);
        case Dervale03:
            return MakeDevice<drivers::CommUsbDervale03>(Record(model), sim::MakeDervale03(), speed, 0);
        case Fyllane06:
            return MakeDevice<drivers::CommUsbFyllane06>(Record(model), sim::MakeFyllane06(&trigger_), speed, 0);
        case Dervale02:
            break;
        }
        return MakeDevice<drivers::CommUsbDervale02>(Record(model), sim::MakeDervale02(), speed, 0);
    }
    FamilyDriver &Opened(Model model, unsigned index, uint16_t speed = 5)
    {
        return OpenedFor({model, static_cast<int>(index), speed},
                         [&]() -> FamilyDriver & { return OpenAt(Make(model, speed), index); });
    }
    // A region requested and taken by the read thread (forced, as an open takes it): aligned
    // and programmed.
    RECT SetRegion(FamilyDriver &device, RECT region)
    {
        device.put_DeviceRoi(&region);
        RECT current{}, aligned{};
        EXPECT_TRUE(device.TakeRoiChange(&current, &aligned, true));
        return aligned;
    }
    drivers::CropMode &Crop(FamilyDriver &device) { return dynamic_cast<drivers::CropMode &>(device); }
    // One frame of a window at a resolution: its bytes only, in transfers of the resolution's
    // width, the last one in place and nothing past it.
    void ExpectWindowFrame(FamilyDriver &device, unsigned width, unsigned height, const RECT &window,
                           int transferLength)
    {
        const uint32_t bytes = static_cast<uint32_t>((window.right - window.left) * (window.bottom - window.top));
        std::vector<uint8_t> frame(3148288, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabWindow(frame.data(), frame.size(), width, height, &window, readEnable, true), 0);
        }
        EXPECT_EQ(camera_->largestBulkRequest(), transferLength);
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes));
        EXPECT_EQ(frame[bytes], 0xEE);
    }

    std::shared_ptr<sim::TriggeredWindowSensor> trigger_;
};

TEST_F(Fx2ThreeMpDevice, OpenBringsUpTheSensorAndProgramsWindowSpeedExposureAndGain)
{
    // 94 ms over a line of 81 + 1024 + 695 clocks at full clock: 2507 rows; Dervale02's 1.28 ms
    // over 1600: 38.
    const SensorWrites window = WindowWrites(20, 32, 1535, 2047, 0x11, 0x8000, 81, 50);
    struct Case {
        Model model;
        uint8_t triggerMode;
        SensorWrites expected;
    } const cases[] = {
        {Fyllane02, 0, Concat({StartWrites(), window, {{0x09, 2507}, {0x09, 2507}}, Gains(271)})},
        {Dervale03, 0, Concat({StartWrites(), window, {{0x09, 2507}, {0x09, 2507}}, Gains(271)})},
        {Fyllane06, 0, Concat({StartWrites(), window, {{0x09, 2507}, {0x09, 2507}}, Gains(271)})},
        {Fyllane06, 1, Concat({StartWrites(0x8740), window, {{0x09, 2507}, {0x09, 2507}}, Gains(271)})},
        {Dervale02, 0,
         Concat({StartWrites(), CentredWindow(0x11), {{0x05, 105}, {0x06, 100}, {0x0A, 0x8000}},
                 {{0x09, 38}, {0x09, 38}}, Gains(271)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " trigger " << int{c.triggerMode});
        FamilyDriver &device = Make(c.model);
        device.SetTriggerMode(c.triggerMode);
        ASSERT_TRUE(device.OpenCamera(1));
        EXPECT_EQ(Writes(), c.expected);
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
        camera_->clearSensorWrites();
        device.StopCamera();
        EXPECT_EQ(Writes(), (SensorWrites{{0x0D, 1}}));
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_FALSE(device.IsOpen());
    }
}

TEST_F(Fx2ThreeMpDevice, RegionsAreAlignedAndProgrammedWithTheSpeedsClock)
{
    EXPECT_EQ(Sides(fx2::AlignRoi(1, RECT{3, 5, 9, 11}, false)), (std::vector<int32_t>{2, 4, 10, 12}));
    EXPECT_EQ(Sides(fx2::AlignRoi(2, RECT{100, 51, 302, 201}, true)), (std::vector<int32_t>{96, 50, 306, 202}));
    EXPECT_EQ(Sides(fx2::AlignRoi(0, RECT{100, 51, 302, 201}, true)), (std::vector<int32_t>{100, 50, 302, 202}));
    EXPECT_EQ(Sides(fx2::AlignRoi(1, RECT{101, 0, 303, 8}, true)), (std::vector<int32_t>{100, 0, 304, 8}));
    // A region reaching the line's end at the third resolution stays within the 680 columns.
    EXPECT_EQ(Sides(fx2::AlignRoi(2, RECT{4, 0, 680, 100}, true)), (std::vector<int32_t>{0, 0, 680, 100}));
    struct Case {
        Model model;
        unsigned index;
        uint16_t speed;
        RECT region;
        SensorWrites writes;
        uint16_t rows;
    } const cases[] = {
        // 512 columns: the line is held at its shortest, 1305.
        {Fyllane02, 1, 5, {100, 50, 612, 434}, WindowWrites(120, 232, 767, 1023, 0x11, 0x8000, 81, 50), 3457},
        {Fyllane02, 1, 0, {100, 50, 612, 434}, WindowWrites(120, 232, 767, 1023, 0x11, 0x8002, 281, 100), 758},
        {Fyllane02, 2, 5, {0, 0, 0, 0}, WindowWrites(22, 36, 1529, 2039, 0x22, 0x8000, 257, 40), 2314},
        {Fyllane02, 0, 3, {0, 0, 0, 0}, WindowWrites(20, 32, 1535, 2047, 0x00, 0x8000, 553, 200), 1519},
        {Dervale03, 2, 1, {100, 51, 302, 201}, WindowWrites(172, 324, 455, 629, 0x22, 0x8001, 357, 50), 1159},
        {Fyllane06, 0, 4, {16, 2, 48, 34}, WindowWrites(22, 48, 31, 31, 0x00, 0x8000, 353, 150), 5984},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.index << " speed " << c.speed);
        FamilyDriver &device = Opened(c.model, c.index, c.speed);
        SetRegion(device, c.region);
        EXPECT_EQ(Writes(), Concat({c.writes, {{0x09, c.rows}}}));
    }
    // A speed change is taken by the next frame's window step, not by the setter.
    FamilyDriver &device = Opened(Fyllane02, 0, 5);
    device.SetSpeed(9, false);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(device.Speed(), 5);
    device.SetSpeed(2, false);
    EXPECT_TRUE(Writes().empty());
    RECT current{}, aligned{};
    ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    // 94 ms at half clock over 153 + 2048 + 369: 878 rows.
    EXPECT_EQ(Writes(), Concat({WindowWrites(20, 32, 1535, 2047, 0x00, 0x8001, 153, 100), {{0x09, 878}}}));
}

TEST_F(Fx2ThreeMpDevice, ExposureRowsAndGainCodes)
{
    struct RowsCase {
        uint32_t us;
        uint16_t speed;
        int resolution;
        uint32_t blanking, lineWidth, rows;
    } const rows[] = {
        {94000, 5, 0, 153, 2048, 1756},  {94000, 0, 1, 281, 1024, 564},    {100, 5, 0, 153, 2048, 5},
        {2000000, 5, 0, 153, 16, 65535},  // 148,377 rows: held at the register's reach
        {94000, 3, 0, 553, 2048, 1519},  {94000, 0, 0, 0, 0, 1743},        {3000000, 2, 2, 257, 680, 24615},
        // The shortest line of each resolution: 647, 1,305 and 1,947 clocks.
        {94000, 5, 0, 81, 16, 6974},     {94000, 5, 1, 81, 16, 3457},      {94000, 5, 2, 257, 16, 2317},
    };
    for (const RowsCase &c : rows)
        EXPECT_EQ(fx2::Rows(c.us, c.speed, c.resolution, c.blanking, c.lineWidth), c.rows) << c.us << " " << c.speed;
    EXPECT_EQ(fx2::CentredRows(1280, 1600), 38u);
    EXPECT_EQ(fx2::CentredRows(1280, 1250), 49u);
    EXPECT_EQ(fx2::CentredRows(2000000, 9400), 10213u);
    EXPECT_EQ(fx2::CentredRows(2000000, 1250), 65535u);  // 76,800 rows
    EXPECT_EQ(fx2::CentredRows(10, 2050), 3u);            // raised to 128 us
    const std::pair<uint32_t, uint16_t> codes[] = {{0, 271},   {6, 271},   {7, 257},   {100, 271}, {420, 319},
                                                   {426, 319}, {427, 352}, {500, 357}, {853, 383}, {854, 271}};
    for (const auto &[percent, code] : codes)
        EXPECT_EQ(fx2::GainCode(percent), code) << percent;
    FamilyDriver &device = Opened(Dervale03, 1);
    device.SetGain(427);
    EXPECT_EQ(Writes(), Gains(352));
}

TEST_F(Fx2ThreeMpDevice, StillSwitchReadsTheWholeResolutionAtQuarterClock)
{
    FamilyDriver &device = Opened(Fyllane02, 1);
    device.SwitchResolution(1, true);
    EXPECT_TRUE(Writes().empty());
    device.SwitchResolution(0, true);
    // 94 ms at quarter clock over 899 + 2048 + 369: 340 rows.
    EXPECT_EQ(Writes(),
              Concat({WindowWrites(20, 32, 1535, 2047, 0x00, 0x8002, 899, 100), {{0x09, 340}, {0x0B, 1}}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(device.RoiChangePending());
}

TEST_F(Fx2ThreeMpDevice, Dervale02CentredWindowSpeedsAndCrop)
{
    FamilyDriver &device = Opened(Dervale02, 1);
    struct SpeedCase {
        uint16_t speed, blanking, clock, rows;
    } const speeds[] = {{0, 405, 0x8002, 8}, {2, 205, 0x8001, 18}, {3, 405, 0x8000, 32}, {5, 105, 0x8000, 38}};
    for (const SpeedCase &c : speeds) {
        device.SetSpeed(c.speed, true);
        EXPECT_EQ(Writes(), (SensorWrites{{0x05, c.blanking}, {0x06, 100}, {0x0A, c.clock}, {0x09, c.rows}}))
            << c.speed;
        camera_->clearSensorWrites();
    }
    // A still at the whole window: speed 0's clock and divisor, the window, the restart.
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({{{0x05, 381}, {0x06, 100}, {0x0A, 0x8002}, {0x09, 7}}, CentredWindow(0),
                                {{0x0B, 1}}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    EXPECT_EQ(Writes(), Concat({{{0x05, 105}, {0x06, 100}, {0x0A, 0x8000}, {0x09, 38}}, CentredWindow(0x11),
                                {{0x0B, 1}}}));

    // The crop as the host sets it, held within the window.
    drivers::CropMode &crop = Crop(device);
    drivers::cmos8::PutCropMode(crop, 5, -20, 900);
    EXPECT_EQ((std::vector<int>{crop.on, crop.x, crop.y}), (std::vector<int>{1, 0, 600}));
    drivers::cmos8::PutCropMode(crop, 1, 800, 600);
    camera_->clearSensorWrites();
    // Its divisor counts at once; its window from the next open.
    device.ApplyExposure(1280);
    EXPECT_EQ(Writes(), (SensorWrites{{0x09, 49}}));
    device.StopCamera();
    camera_->clearSensorWrites();
    ASSERT_TRUE(device.OpenCamera(1));
    const SensorWrites writes = Writes();
    const SensorWrites window = Concat({CentredWindow(0), {{0x01, 788}, {0x02, 1056}, {0x03, 599}, {0x04, 799}}});
    EXPECT_NE(std::search(writes.begin(), writes.end(), window.begin(), window.end()), writes.end());
    drivers::cmos8::PutCropMode(crop, 0, 0, 0);
    openedFor_.clear();
}

TEST_F(Fx2ThreeMpDevice, Fyllane06TriggersThroughTheSensor)
{
    FamilyDriver &device = Opened(Fyllane06, 2);
    device.SetTriggerMode(1);
    EXPECT_EQ(device.HardwareTrigger(1), S_OK);
    EXPECT_EQ(Writes(), (SensorWrites{{0x07, 0}, {0x07, 2}, {0x0B, 1}}));
    camera_->clearSensorWrites();
    EXPECT_EQ(device.HardwareTrigger(0), S_OK);
    EXPECT_TRUE(Writes().empty());
    // A new mode brings the sensor up in its read mode with the window programmed again.
    EXPECT_EQ(device.ApplyTriggerMode(), S_OK);
    EXPECT_EQ(Writes(), Concat({StartWrites(0x8740), WindowWrites(22, 36, 1529, 2039, 0x22, 0x8000, 257, 40),
                                {{0x09, 2314}}}));
    EXPECT_TRUE(trigger_->triggerReadMode());
    camera_->clearSensorWrites();
    device.SetTriggerMode(2);
    EXPECT_EQ(device.HardwareTrigger(1), S_FALSE);
    EXPECT_TRUE(Writes().empty());
    // A changed region in a trigger mode clears the board's DMA; in video mode it does not.
    const auto dmaClears = [&] {
        const std::vector<sim::RequestRecord> requests = camera_->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const sim::RequestRecord &r) { return r.request == wire::kDmaClear; });
    };
    device.OnRoiChanged();
    EXPECT_EQ(dmaClears(), 1);
    device.SetTriggerMode(0);
    device.OnRoiChanged();
    EXPECT_EQ(dmaClears(), 1);
    // Closed, a software trigger reaches no sensor and says so: the device is not ready.
    device.SetTriggerMode(1);
    device.StopCamera();
    EXPECT_EQ(device.HardwareTrigger(1), E_UNEXPECTED);
}

TEST_F(Fx2ThreeMpDevice, FramesInTransfersWithinEachBoardsBuffers)
{
    struct Case {
        Model model;
        unsigned index, width, height;
        int transferLength;
    } const cases[] = {
        {Fyllane02, 0, 2048, 1536, 65536},   // 32 lines: 48 transfers and a closing empty one
        {Fyllane06, 1, 1024, 768, 65536},    // 64 lines
        {Fyllane02, 2, 680, 510, 43520},     // 7 of 64 lines and one of 42,160 bytes
        {Dervale03, 0, 2048, 1536, 131072},  // 64 lines
        {Dervale02, 0, 1600, 1200, 102400},
        {Dervale02, 1, 800, 600, 51200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.width);
        FamilyDriver &device = Opened(c.model, c.index);
        device.SetDeviceState(wire::kStateStreaming);
        ExpectFrame(device, c.width, c.height, c.width * c.height, c.transferLength, 3148288);
        device.StopCamera();
        openedFor_.clear();
    }
    // A region's frame is the region's bytes, in transfers of the resolution's lines.
    FamilyDriver &device = Opened(Fyllane02, 0);
    const RECT window = SetRegion(device, RECT{100, 50, 612, 434});
    device.SetDeviceState(wire::kStateStreaming);
    ExpectWindowFrame(device, 2048, 1536, window, 65536);
    device.StopCamera();
}

// The library registers each model's row as published: name (Fyllane06 under Fyllane02's),
// flags, speeds, counts and sizes.
TEST_F(Fx2ThreeMpDevice, RegisteredRowsAsPublished)
{
    const std::pair<Model, uint16_t> models[] = {
        {Fyllane02, ids::kFyllane02},
        {Dervale03, ids::kDervale03},
        {Fyllane06, ids::kFyllane06},
        {Dervale02, ids::kDervale02},
    };
    for (const auto &[model, productId] : models) {
        ExpectRegisteredRow(productId, Record(model));
    }
}

// Each model's own constants as published, one row a model, and the ranges, pre-gains and
// colour matrices they share.
TEST_F(Fx2ThreeMpDevice, ModelConstantsAsPublished)
{
    struct Quote {
        const drivers::ModelTraits *traits;
        bool columnMultiples, triggerReadMode;
        uint32_t transferBuffer;
    } const quotes[] = {
        {&drivers::CommUsbFyllane02::Traits(), false, false, 65536},
        {&drivers::CommUsbDervale03::Traits(), true, false, 131072},
        {&drivers::CommUsbFyllane06::Traits(), false, true, 65536},
    };
    for (const Quote &q : quotes) {
        const auto &variant = *static_cast<const fx2::Variant *>(q.traits->sensor);
        EXPECT_EQ(variant.columnMultiples, q.columnMultiples) << q.transferBuffer;
        EXPECT_EQ(variant.triggerReadMode, q.triggerReadMode) << q.transferBuffer;
        EXPECT_EQ(variant.transferBuffer, q.transferBuffer);
    }
    EXPECT_EQ(std::vector<uint32_t>(fx2::kExpoRange, fx2::kExpoRange + 3), (std::vector<uint32_t>{244, 2000000, 94000}));
    EXPECT_EQ(std::vector<uint16_t>(fx2::kGainRange, fx2::kGainRange + 3), (std::vector<uint16_t>{100, 500, 100}));
    EXPECT_EQ(std::vector<uint32_t>(fx2::kCentredExpoRange, fx2::kCentredExpoRange + 3),
              (std::vector<uint32_t>{128, 2000000, 1280}));
    EXPECT_EQ(std::vector<uint16_t>(fx2::kCentredGainRange, fx2::kCentredGainRange + 3),
              (std::vector<uint16_t>{100, 300, 100}));
    EXPECT_EQ(std::vector<int>(fx2::kPreGains, fx2::kPreGains + 3), (std::vector<int>{115, 100, 122}));
    const double a[9] = {1.80786, -0.802389, -0.0054749, -0.491062, 1.71535, -0.224286, -0.1532, -1.11831, 2.27151};
    const double b[9] = {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386, 1.928278};
    EXPECT_EQ(std::vector<double>(fx2::kColorMatrixA, fx2::kColorMatrixA + 9), std::vector<double>(a, a + 9));
    EXPECT_EQ(std::vector<double>(fx2::kColorMatrixB, fx2::kColorMatrixB + 9), std::vector<double>(b, b + 9));
}

TEST_F(Fx2ThreeMpDevice, TablesAreTranscribedOnce)
{
    // Counts and digests computed once from the published tables (the raw lookup table, the
    // geometry and the clock and blanking of each resolution and speed, the still's window, and
    // Dervale02's divisors, clock and blanking), written here as literals.
    TableRows geometry, timings, still, divisors, centred;
    for (const fx2::Geometry &g : fx2::kGeometry)
        geometry.push_back({g.factor, g.firstRow, g.firstColumn, g.addressMode});
    for (const fx2::Timing &t : fx2::kTimings)
        timings.push_back({t.clock, t.blanking[0][0], t.blanking[0][1], t.blanking[1][0], t.blanking[1][1],
                           t.blanking[2][0], t.blanking[2][1]});
    for (const fx2::StillTiming &t : fx2::kStillTimings)
        still.push_back({t.horizontalBlanking, t.verticalBlanking});
    for (const auto &row : fx2::kCentredDivisors)
        divisors.push_back({row[0], row[1], row[2]});
    for (const fx2::CentredTiming &t : fx2::kCentredTimings)
        centred.push_back({t.clock, t.blanking[0], t.blanking[1]});
    ExpectPublished({
        {"raw lookup", OneColumn(fx2::kRawLut), 256, 0x4D7E0019},
        {"geometry", geometry, 3, 0x3FE8F1F7},
        {"clock and blanking", timings, 6, 0x4C4C008E},
        {"still blanking", still, 3, 0x8E0F73D0},
        {"Dervale02 divisors", divisors, 6, 0xBE9514F1},
        {"Dervale02 clock and blanking", centred, 6, 0xB4D87B3A},
    });
    for (const double *matrix : {fx2::kColorMatrixA, fx2::kColorMatrixB})
        for (unsigned r = 0; r < 3; r++)
            EXPECT_NEAR(matrix[3 * r] + matrix[3 * r + 1] + matrix[3 * r + 2], 1.0, 4e-6) << r;
}

}  // namespace fx2_3mp_second_device_test
}  // namespace kestrio::test
