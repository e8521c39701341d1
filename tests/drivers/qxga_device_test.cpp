// The device objects of the 3.1 MP FX2 family against simulated boards: the start-up, window,
// address modes and clock of each model, exposure rows and gain codes at the ends of their
// ranges, speed changes, resolution switches for stills, Brannoc06's crop window, Brannoc07's
// hardware region with its computed line, the stop, the dead-pixel tables and the frames of each
// resolution and window. The five models are rows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "driver_fixture.h"
#include "registered_row.h"
#include "../table_digest.h"
#include "drivers/cmos8/brannoc06.h"
#include "drivers/cmos8/brannoc07.h"
#include "drivers/cmos8/brannoc17.h"
#include "drivers/cmos8/brannoc18.h"
#include "drivers/cmos8/brannoc19.h"
#include "drivers/cmos8/dervale02.h"

namespace kestrio::test {
namespace qxga_device_test {

using drivers::FamilyDriver;
namespace qxga = drivers::cmos8::qxga;

// Values index both Info's table and the traits array in ModelData, so all three orders must
// agree.
enum Model { Brannoc06, Brannoc07, Brannoc17, Brannoc18, Brannoc19 };

struct ModelInfo {
    const char *name;
    uint16_t productId;
    uint32_t flags;
    // In resolution order; index 0 is the whole area.
    std::vector<KestrioResolution> sizes;
    // Frame buffer size handed to ExpectFrame for this model.
    uint32_t frameBuffer;
};

const ModelInfo &Info(Model model)
{
    static const ModelInfo info[] = {
        {"Brannoc06", ids::kBrannoc06, 0x1, {{1600, 1200}, {800, 600}}, 1922112},
        {"Brannoc07", ids::kBrannoc07, 0x9, {{2048, 1536}, {1024, 768}, {680, 510}}, 3148288},
        {"Brannoc17", ids::kBrannoc17, 0x1, {{2048, 1536}, {1024, 768}, {512, 384}}, 3148288},
        {"Brannoc18", ids::kBrannoc18, 0x1, {{1600, 1200}, {800, 600}, {400, 300}}, 1922112},
        {"Brannoc19", ids::kBrannoc19, 0x1, {{1280, 1024}, {640, 512}, {320, 256}}, 1312512},
    };
    return info[model];
}

// The row the library is expected to register. Preview and still counts both equal the number of
// sizes, and maxSpeed is 5.
ModelRecord Record(Model model)
{
    const ModelInfo &info = Info(model);
    ModelRecord record{};
    record.name = info.name;
    record.flags = info.flags;
    record.maxSpeed = 5;
    record.previewCount = record.stillCount = static_cast<uint32_t>(info.sizes.size());
    for (size_t i = 0; i < info.sizes.size(); i++)
        record.resolution[i] = info.sizes[i];
    return record;
}

const qxga::Model &ModelData(Model model)
{
    const drivers::ModelTraits *traits[] = {
        &drivers::CommUsbBrannoc06::Traits(), &drivers::CommUsbBrannoc07::Traits(),
        &drivers::CommUsbBrannoc17::Traits(), &drivers::CommUsbBrannoc18::Traits(),
        &drivers::CommUsbBrannoc19::Traits()};
    // The traits' sensor pointer is read as the qxga family's model data. Counts, windows, ranges
    // and line tables are then read from it.
    return *static_cast<const qxga::Model *>(traits[model]->sensor);
}

// The reset with its pauses' writes, Brannoc06's and Brannoc07's early window, the fixed writes.
SensorWrites StartWrites(Model model)
{
    // 0x0A 0x8000 first, then 0x0D set and cleared. A failed open is later checked to start again
    // from this 0x0A write.
    SensorWrites writes{{0x0A, 0x8000}, {0x0D, 1}, {0x0D, 0}};
    // Only Brannoc06 and Brannoc07 have startWindow set in the constants test.
    if (model == Brannoc06 || model == Brannoc07)
        writes.insert(writes.end(), {{0x01, 21}, {0x02, 33}});
    writes.insert(writes.end(), {{0x20, 0}, {0x1E, 0x8040}, {0x4E, 0x0030}, {0x49, 0}});
    return writes;
}

SensorWrites GainCodeWrites(uint16_t code)
{
    // The same code goes to four registers in a row.
    return {{0x2B, code}, {0x2C, code}, {0x2D, code}, {0x2E, code}};
}

SensorWrites Rows(uint16_t rows)
{
    return {{0x09, rows}};
}

// Whether `part` appears in `all` as one run of writes.
bool Contains(const SensorWrites &all, const SensorWrites &part)
{
    // std::search needs the writes contiguous and in order, not merely present somewhere.
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

std::vector<int32_t> Sides(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

class QxgaDevice : public DeviceTest {
protected:
    FamilyDriver &Make(Model model, uint16_t speed, std::shared_ptr<sim::SimController> camera = nullptr)
    {
        // Tests that need their own dead-pixel tables or an inspectable sensor pass a board in;
        // otherwise the model's default board is made.
        if (camera == nullptr)
            camera = sim::MakeQxgaCamera(Info(model).productId);
        switch (model) {
        case Brannoc06:
            return MakeDevice<drivers::CommUsbBrannoc06>(Record(model), camera, speed, 0);
        case Brannoc07:
            return MakeDevice<drivers::CommUsbBrannoc07>(Record(model), camera, speed, 0);
        case Brannoc17:
            return MakeDevice<drivers::CommUsbBrannoc17>(Record(model), camera, speed, 0);
        case Brannoc18:
            return MakeDevice<drivers::CommUsbBrannoc18>(Record(model), camera, speed, 0);
        case Brannoc19:
            // Brannoc19 breaks to the final return, so every path returns a device.
            break;
        }
        return MakeDevice<drivers::CommUsbBrannoc19>(Record(model), camera, speed, 0);
    }
    FamilyDriver &Opened(Model model, unsigned index, uint16_t speed)
    {
        // The model, index and speed go to OpenedFor as its key, with a lambda that makes and
        // opens the device at that index.
        return OpenedFor({model, static_cast<int>(index), speed},
                         [&]() -> FamilyDriver & { return OpenAt(Make(model, speed), index); });
    }
    // A region requested and taken by the read thread: aligned and programmed.
    RECT SetRegion(FamilyDriver &device, RECT region)
    {
        // put_DeviceRoi only stores the request. TakeRoiChange with false aligns and programs it,
        // and returns false (failing the expectation) if nothing was pending.
        device.put_DeviceRoi(&region);
        RECT current{}, aligned{};
        EXPECT_TRUE(device.TakeRoiChange(&current, &aligned, false));
        return aligned;
    }
    // The static_cast is only valid while device_ is a Brannoc06, so call it only after
    // Make(Brannoc06, ...).
    drivers::CdtusbBrannoc06 &Crop() { return static_cast<drivers::CommUsbBrannoc06 &>(*device_); }
};

TEST_F(QxgaDevice, OpenResetsTheSensorAndProgramsWindowClockExposureAndGain)
{
    struct Case {
        Model model;
        SensorWrites window;  // window, address modes, clock and blanking of speed 5 at 2:1
        uint16_t rows;        // the default exposure over the line of 2:1 at speed 5
    };
    // Brannoc17 and Brannoc19 write 0x04 before 0x03 (widthFirst in the constants test). Brannoc07
    // writes the clock 0x0A before blanking, the others after.
    const Case cases[] = {
        {Brannoc17,
         {{0x01, 20}, {0x02, 32}, {0x04, 2047}, {0x03, 1535}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 349}, {0x06, 150},
          {0x0A, 0x8000}},
         2182},
        {Brannoc18,
         {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 349}, {0x06, 150},
          {0x0A, 0x8000}},
         2447},
        {Brannoc19,
         {{0x01, 276}, {0x02, 416}, {0x04, 1279}, {0x03, 1023}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 349}, {0x06, 150},
          {0x0A, 0x8000}},
         2679},
        // 1,280 us over 1,844 clocks.
        {Brannoc06,
         {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0x11}, {0x23, 0x11}, {0x05, 349}, {0x06, 150},
          {0x0A, 0x8000}},
         33},
        // The window of no region: clock before blanking; 349 + 1024 + 695 clocks.
        {Brannoc07,
         {{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0x11}, {0x23, 0x11}, {0x0A, 0x8000}, {0x05, 349},
          {0x06, 150}},
         2182},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Info(c.model).name);
        FamilyDriver &device = Make(c.model, 5);
        ASSERT_TRUE(device.OpenCamera(1));
        // Expected order: start writes, the window and speed block, the exposure rows written
        // twice, then the gain code 0x10F, which is GainCode(100).
        EXPECT_EQ(Writes(), Concat({StartWrites(c.model), c.window, Rows(c.rows), Rows(c.rows), GainCodeWrites(0x10F)}));
        EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    }
}

TEST_F(QxgaDevice, EachResolutionsWindowAndAddressModes)
{
    struct Case {
        Model model;
        unsigned index;
        SensorWrites window;
    };
    // Index 0 uses address mode 0 and blanking 899, index 2 uses mode 3 and blanking 349, matching
    // addressModes and the fixed speed table.
    const Case cases[] = {
        {Brannoc17, 0, {{0x01, 20}, {0x02, 32}, {0x04, 2047}, {0x03, 1535}, {0x22, 0}, {0x23, 0}, {0x05, 899}}},
        {Brannoc17, 2, {{0x01, 20}, {0x02, 32}, {0x04, 2047}, {0x03, 1535}, {0x22, 3}, {0x23, 3}, {0x05, 349}}},
        {Brannoc18, 0, {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0}, {0x23, 0}, {0x05, 899}}},
        {Brannoc18, 2, {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 3}, {0x23, 3}, {0x05, 349}}},
        {Brannoc19, 0, {{0x01, 276}, {0x02, 416}, {0x04, 1279}, {0x03, 1023}, {0x22, 0}, {0x23, 0}, {0x05, 899}}},
        {Brannoc19, 2, {{0x01, 276}, {0x02, 416}, {0x04, 1279}, {0x03, 1023}, {0x22, 3}, {0x23, 3}, {0x05, 349}}},
        {Brannoc06, 0, {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0}, {0x23, 0}, {0x05, 899}}},
        // A third of the 2040 x 1530 window at (22, 36).
        {Brannoc07, 2,
         {{0x01, 22}, {0x02, 36}, {0x03, 1529}, {0x04, 2039}, {0x22, 0x22}, {0x23, 0x22}, {0x0A, 0x8000}}},
        {Brannoc07, 0, {{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0}, {0x23, 0}, {0x0A, 0x8000}}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.model, 5);
        ASSERT_TRUE(device.OpenCamera(c.index));
        EXPECT_TRUE(Contains(Writes(), c.window)) << Info(c.model).name << " " << c.index;
    }
}

TEST_F(QxgaDevice, SpeedsWriteBlankingClockAndTheExposureAtOnce)
{
    struct Case {
        Model model;
        unsigned index;
        uint16_t speed;
        uint16_t blanking, vertical, clock, rows;
    } const cases[] = {
        {Brannoc17, 1, 0, 349, 150, 0x8002, 545},  {Brannoc17, 1, 1, 699, 150, 0x8001, 933},
        {Brannoc17, 1, 3, 999, 150, 0x8000, 1660}, {Brannoc18, 0, 4, 1199, 100, 0x8000, 1424},
        {Brannoc19, 2, 2, 349, 150, 0x8001, 2173}, {Brannoc06, 1, 0, 349, 150, 0x8002, 8},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, c.index, 5);
        device.SetSpeed(c.speed, false);
        // A speed change writes exactly blanking, vertical blanking, clock and exposure rows.
        EXPECT_EQ(Writes(), (SensorWrites{{0x05, c.blanking}, {0x06, c.vertical}, {0x0A, c.clock}, {0x09, c.rows}}))
            << Info(c.model).name << " " << c.index << " " << c.speed;
        camera_->clearSensorWrites();
        device.SetSpeed(c.speed, false);
        // Repeating the current speed unforced writes nothing.
        EXPECT_TRUE(Writes().empty());
        // Forced, the same speed is written again; a speed past the last is the last.
        device.SetSpeed(c.speed, true);
        EXPECT_EQ(Writes().size(), 4u);
        device.SetSpeed(5, false);
        EXPECT_EQ(device.speed(), 5);
        device.SetSpeed(9, false);
        EXPECT_EQ(device.speed(), 5);
    }
}

TEST_F(QxgaDevice, ExposureRowsAtTheEndsOfTheRange)
{
    struct Case {
        Model model;
        unsigned index;
        uint16_t speed;
        uint32_t us;
        uint16_t rows;
    } const cases[] = {
        // Below the minimum counts as the minimum.
        {Brannoc17, 0, 5, 100, 4},
        {Brannoc17, 0, 5, 244, 4},
        {Brannoc17, 0, 0, 2000000, 7238},
        {Brannoc17, 0, 0, 5000000, 7238},
        // 78,048 rows do not fit the register: held at its largest.
        {Brannoc17, 2, 5, 2000000, 65535},
        {Brannoc18, 2, 3, 2000000, 54299},
        {Brannoc19, 0, 0, 2000000, 9419},
        {Brannoc06, 0, 0, 1, 1},
        {Brannoc07, 0, 5, 94000, 1361},
        // No region at 3:1: 680 + 349 + 1013 clocks.
        {Brannoc07, 2, 5, 94000, 2210},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(c.model, c.index, c.speed);
        device.ApplyExposure(c.us);
        EXPECT_EQ(Writes(), Rows(c.rows)) << Info(c.model).name << " " << c.index << " " << c.speed << " " << c.us;
    }
    // With a zero last argument, Rows yields 0.
    EXPECT_EQ(qxga::Rows(94000, 244, 0), 0u);
}

TEST_F(QxgaDevice, GainCodes)
{
    // Inputs outside 7..853 give 0x10F, the same code as 100. 7 itself gives 0x101 and 853 gives
    // 0x17F.
    const std::pair<uint32_t, uint16_t> codes[] = {{100, 0x10F}, {420, 0x13F}, {427, 0x160}, {430, 0x160},
                                                   {500, 0x165}, {6, 0x10F},   {7, 0x101},   {853, 0x17F},
                                                   {854, 0x10F}, {0, 0x10F}};
    for (const auto &[percent, code] : codes)
        EXPECT_EQ(qxga::GainCode(percent), code) << percent;
    for (Model model : {Brannoc17, Brannoc06}) {
        FamilyDriver &device = Opened(model, 1, 5);
        // Gain is written to all four registers at once, the same on a fixed model and on
        // Brannoc06.
        device.SetGain(500);
        EXPECT_EQ(Writes(), GainCodeWrites(0x165));
    }
}

TEST_F(QxgaDevice, TablesAreTranscribedOnce)
{
    // Counts and digests computed once from the published tables, written here as literals: the
    // raw lookup table and each fixed-window model's line lengths by resolution and speed
    // (Brannoc06's third row is its crop window's).
    EXPECT_EQ(std::size(qxga::kRawLut), 256u);
    EXPECT_EQ(TableDigest(OneColumn(qxga::kRawLut)), 0x4D7E0019u);
    struct Lines {
        Model model;
        uint32_t digest;
    } const lines[] = {
        {Brannoc17, 0xF6363B1B}, {Brannoc18, 0xE0C68EA4}, {Brannoc19, 0x78FA4C37}, {Brannoc06, 0x6EDE359B}};
    for (const Lines &c : lines) {
        const qxga::Model &data = ModelData(c.model);
        TableRows rows;
        for (unsigned r = 0; r < data.resolutionCount; r++)
            rows.emplace_back(std::begin(data.lineLengths[r]), std::end(data.lineLengths[r]));
        // Brannoc06 has two resolutions plus its crop row, and the others have three resolutions
        // and no crop row, so each digest covers three rows. Brannoc07 is absent because its line
        // is computed.
        if (data.crops)
            rows.emplace_back(std::begin(data.cropLineLengths), std::end(data.cropLineLengths));
        EXPECT_EQ(rows.size(), 3u) << Info(c.model).name;
        EXPECT_EQ(TableDigest(rows), c.digest) << Info(c.model).name;
    }
}

// The library registers each model's row as published: name, flags, speeds, counts and sizes.
TEST_F(QxgaDevice, RegisteredRowsAsPublished)
{
    for (Model model : {Brannoc06, Brannoc07, Brannoc17, Brannoc18, Brannoc19}) {
        // Compares the library's registered row for the product id with the record built here.
        ExpectRegisteredRow(Info(model).productId, Record(model));
    }
}

// Each model's own constants as published, one row a model.
TEST_F(QxgaDevice, ModelConstantsAsPublished)
{
    struct Quote {
        Model model;
        qxga::Window window;
        unsigned resolutions;
        std::vector<uint16_t> addressModes;
        bool widthFirst;
        uint32_t resetPauseMs;
        bool startWindow;
        std::vector<uint32_t> expoRange;
        std::vector<uint16_t> gainRange;
        const double *colorMatrix;
        bool crops, windowed;
    } const quotes[] = {
        {Brannoc17, {20, 32, 1536, 2048}, 3, {0, 0x11, 0x03}, true, 10, false, {244, 2000000, 94000}, {100, 500, 100},
         qxga::kColorMatrixA, false, false},
        {Brannoc18, {188, 256, 1200, 1600}, 3, {0, 0x11, 0x03}, false, 10, false, {244, 2000000, 94000},
         {100, 500, 100}, qxga::kColorMatrixA, false, false},
        {Brannoc06, {188, 256, 1200, 1600}, 2, {0, 0x11}, false, 30, true, {128, 2000000, 1280}, {100, 300, 100},
         qxga::kColorMatrixA, true, false},
        {Brannoc19, {276, 416, 1024, 1280}, 3, {0, 0x11, 0x03}, true, 10, false, {244, 2000000, 94000},
         {100, 500, 100}, qxga::kColorMatrixA, false, false},
        {Brannoc07, {20, 32, 1536, 2048}, 3, {0, 0x11, 0x22}, false, 10, true, {244, 2000000, 94000},
         {100, 500, 100}, qxga::kColorMatrixB, false, true},
    };
    for (const Quote &q : quotes) {
        SCOPED_TRACE(Info(q.model).name);
        const qxga::Model &data = ModelData(q.model);
        EXPECT_EQ((std::vector<uint16_t>{data.window.firstRow, data.window.firstColumn, data.window.rows,
                                         data.window.columns}),
                  (std::vector<uint16_t>{q.window.firstRow, q.window.firstColumn, q.window.rows, q.window.columns}));
        ASSERT_EQ(data.resolutionCount, q.resolutions);
        EXPECT_EQ(std::vector<uint16_t>(data.addressModes, data.addressModes + data.resolutionCount), q.addressModes);
        EXPECT_EQ(data.widthFirst, q.widthFirst);
        EXPECT_EQ(data.resetPauseMs, q.resetPauseMs);
        EXPECT_EQ(data.startWindow, q.startWindow);
        EXPECT_EQ(std::vector<uint32_t>(data.expoRange, data.expoRange + 3), q.expoRange);
        EXPECT_EQ(std::vector<uint16_t>(data.gainRange, data.gainRange + 3), q.gainRange);
        // Pointer comparison: a model must use the shared matrix object, not just equal values.
        EXPECT_EQ(data.colorMatrix, q.colorMatrix);
        EXPECT_EQ(data.crops, q.crops);
        EXPECT_EQ(data.windowed, q.windowed);
    }
    // Exact comparison; vector equality uses ==, so every double must match bit for bit.
    const double a[9] = {1.80786, -0.802389, -0.0054749, -0.491062, 1.71535, -0.224286, -0.1532, -1.11831, 2.27151};
    const double b[9] = {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386, 1.928278};
    EXPECT_EQ(std::vector<double>(qxga::kColorMatrixA, qxga::kColorMatrixA + 9), std::vector<double>(a, a + 9));
    EXPECT_EQ(std::vector<double>(qxga::kColorMatrixB, qxga::kColorMatrixB + 9), std::vector<double>(b, b + 9));
    EXPECT_EQ(std::vector<int>(qxga::kPreGains, qxga::kPreGains + 3), (std::vector<int>{115, 100, 122}));
}

// Every speed level's clock and blanking at the whole and the reduced resolutions: the fixed
// windows' as a speed change writes them, Brannoc07's own as its next window step writes them.
TEST_F(QxgaDevice, SpeedLevelsClockAndBlankingAsPublished)
{
    struct Level {
        uint16_t clock, fullBlanking, fullVertical, blanking, vertical;
    };
    const Level fixed[6] = {{0x8002, 899, 100, 349, 150},  {0x8001, 1199, 100, 699, 150},
                            {0x8001, 899, 100, 349, 150},  {0x8000, 1499, 100, 999, 150},
                            {0x8000, 1199, 100, 699, 150}, {0x8000, 899, 100, 349, 150}};
    const Level windowed[6] = {{0x8002, 899, 100, 349, 150},  {0x8001, 1299, 150, 449, 200},
                               {0x8001, 899, 100, 349, 150},  {0x8000, 1299, 200, 549, 250},
                               {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150}};
    for (unsigned index : {0u, 1u}) {
        for (uint16_t speed = 0; speed < 6; speed++) {
            SCOPED_TRACE(testing::Message() << "Brannoc17 resolution " << index << " speed " << speed);
            const Level &f = fixed[speed];
            FamilyDriver &device = Opened(Brannoc17, index, 5);
            // Forced, so the write happens even where the speed is unchanged. The fourth write is
            // the exposure rows.
            device.SetSpeed(speed, true);
            const SensorWrites got = Writes();
            // Index 0 uses the full blanking and vertical values, and index 1 uses the reduced
            // ones.
            ASSERT_EQ(got.size(), 4u);
            EXPECT_EQ(SensorWrites(got.begin(), got.begin() + 3),
                      (SensorWrites{{0x05, index == 0 ? f.fullBlanking : f.blanking},
                                    {0x06, index == 0 ? f.fullVertical : f.vertical},
                                    {0x0A, f.clock}}));
        }
    }
    for (unsigned index : {0u, 1u}) {
        for (uint16_t speed = 0; speed < 6; speed++) {
            SCOPED_TRACE(testing::Message() << "Brannoc07 resolution " << index << " speed " << speed);
            const Level &w = windowed[speed];
            FamilyDriver &device = Opened(Brannoc07, index, 5);
            device.SetSpeed(speed, true);
            RECT current{}, aligned{};
            // On Brannoc07 the speed only goes out with a window step. That step is six window and
            // address writes, then clock, blanking and vertical (positions 6 to 8), then rows.
            ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
            const SensorWrites step = Writes();
            ASSERT_EQ(step.size(), 10u);
            EXPECT_EQ(SensorWrites(step.begin() + 6, step.begin() + 9),
                      (SensorWrites{{0x0A, w.clock},
                                    {0x05, index == 0 ? w.fullBlanking : w.blanking},
                                    {0x06, index == 0 ? w.fullVertical : w.vertical}}));
        }
    }
    // Brannoc07's line: the blanking and window width plus the resolution's constant, never
    // below its shortest, times 4 at speed 0, 2 at speeds 1 and 2.
    struct Line {
        uint32_t blankingPlusWidth;
        int resolution;
        uint16_t speed;
        uint32_t clocks;
    } const lines[] = {
        {899 + 2048, 0, 5, 3316}, {0, 0, 5, 647},        {349 + 1024, 1, 5, 2068}, {349 + 512, 1, 5, 1556},
        {0, 1, 3, 1305},          {349 + 680, 2, 4, 2042}, {349 + 18, 2, 5, 1947}, {899 + 2048, 0, 0, 13264},
        {349 + 1024, 1, 1, 4136}, {349 + 680, 2, 2, 4084}, {0, 2, 0, 7788},       {899 + 2048, 0, 9, 3316},
    };
    for (const Line &c : lines)
        EXPECT_EQ(qxga::WindowedLineLength(c.blankingPlusWidth, c.resolution, c.speed), c.clocks)
            << c.blankingPlusWidth << " " << c.resolution << " " << c.speed;
}

TEST_F(QxgaDevice, StillSwitchesRunAtSpeedZeroAndComeBack)
{
    FamilyDriver &device = Opened(Brannoc17, 1, 5);
    device.SwitchResolution(1, true);
    // Switching to the resolution already set writes nothing.
    EXPECT_TRUE(Writes().empty());
    // Speed 0's clock, the exposure time over its line, the window, the restart.
    device.SwitchResolution(0, true);
    // To the still: speed 0's full blanking and clock, rows for that line, the whole window with
    // mode 0, then 0x0B 1.
    EXPECT_EQ(Writes(), (SensorWrites{{0x05, 899}, {0x06, 100}, {0x0A, 0x8002}, {0x09, 340}, {0x01, 20}, {0x02, 32},
                                      {0x04, 2047}, {0x03, 1535}, {0x22, 0}, {0x23, 0}, {0x0B, 1}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // Back: speed 5's reduced values, rows 2182 and mode 0x11, then 0x0B 1 again.
    EXPECT_EQ(Writes(), (SensorWrites{{0x05, 349}, {0x06, 150}, {0x0A, 0x8000}, {0x09, 2182}, {0x01, 20}, {0x02, 32},
                                      {0x04, 2047}, {0x03, 1535}, {0x22, 0x11}, {0x23, 0x11}, {0x0B, 1}}));
}

TEST_F(QxgaDevice, Brannoc07StillsUseTheWholeWindowAndTheReturnWaitsForTheReadThread)
{
    FamilyDriver &device = Opened(Brannoc07, 1, 5);
    SetRegion(device, RECT{100, 50, 612, 434});
    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    // Brannoc07's still ignores the region and writes the whole window first, then clock, blanking
    // and rows.
    EXPECT_EQ(Writes(), (SensorWrites{{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0}, {0x23, 0},
                                      {0x0A, 0x8002}, {0x05, 899}, {0x06, 100}, {0x09, 340}, {0x0B, 1}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // The return programs nothing itself; it leaves a region change pending for the read thread.
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(device.RoiChangePending());
    // The still path's forced take programs the region again.
    RECT current{}, aligned{};
    EXPECT_TRUE(device.TakeRoiChange(&current, &aligned, true));
    EXPECT_EQ(Sides(aligned), (std::vector<int32_t>{100, 50, 612, 434}));
    // 20 + 2 x 50 = 120 and 32 + 2 x 100 = 232 for the first row and column; 2 x 384 - 1 = 767 and
    // 2 x 512 - 1 = 1023 for the sizes.
    EXPECT_TRUE(Contains(Writes(), {{0x01, 120}, {0x02, 232}, {0x03, 767}, {0x04, 1023}}));
}

TEST_F(QxgaDevice, Brannoc07AlignsRegionsToWindowsInsideTheFrame)
{
    struct Case {
        int resolution;
        RECT region;
        std::vector<int32_t> window;
    } const cases[] = {
        {2, {10, 11, 100, 51}, {6, 10, 102, 52}},
        {1, {1, 1, 3, 3}, {0, 0, 4, 4}},
        {0, {3, 5, 9, 8}, {3, 4, 9, 8}},
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {2, {100, 50, 400, 250}, {96, 50, 402, 250}},
        // Widened past the 680 columns of the frame: the window ends at the frame's edge.
        {2, {2, 0, 680, 510}, {0, 0, 680, 510}},
        {2, {600, 400, 680, 510}, {600, 400, 680, 510}},
        {2, {600, 400, 676, 510}, {600, 400, 678, 510}},
        {1, {1000, 700, 1023, 767}, {1000, 700, 1024, 768}},
    };
    for (const Case &c : cases) {
        const KestrioResolution size = Info(Brannoc07).sizes[static_cast<size_t>(c.resolution)];
        EXPECT_EQ(Sides(qxga::AlignWindow(c.resolution, c.region, static_cast<int32_t>(size.width),
                                          static_cast<int32_t>(size.height))),
                  c.window)
            << c.resolution << " " << c.region.left << " " << c.region.right;
    }
}

TEST_F(QxgaDevice, Brannoc07ProgramsRegionAndSpeedBeforeTheNextFrame)
{
    struct Case {
        unsigned index;
        uint16_t speed;
        RECT region;
        SensorWrites writes;
    };
    const Case cases[] = {
        // 349 + 512 + 695 = 1556 clocks.
        {1, 5, {100, 50, 612, 434},
         {{0x01, 120}, {0x02, 232}, {0x03, 767}, {0x04, 1023}, {0x22, 0x11}, {0x23, 0x11}, {0x0A, 0x8000},
          {0x05, 349}, {0x06, 150}, {0x09, 2900}}},
        {1, 0, {100, 50, 612, 434},
         {{0x01, 120}, {0x02, 232}, {0x03, 767}, {0x04, 1023}, {0x22, 0x11}, {0x23, 0x11}, {0x0A, 0x8002},
          {0x05, 349}, {0x06, 150}, {0x09, 725}}},
        // 18 columns: 349 + 18 + 1013 is below the least line of 1947 clocks.
        {2, 5, {300, 100, 318, 200},
         {{0x01, 322}, {0x02, 936}, {0x03, 299}, {0x04, 53}, {0x22, 0x22}, {0x23, 0x22}, {0x0A, 0x8000},
          {0x05, 349}, {0x06, 150}, {0x09, 2317}}},
        // At the right edge the window ends with the frame: 3 x 680 columns from column 36.
        {2, 5, {2, 0, 680, 510},
         {{0x01, 22}, {0x02, 36}, {0x03, 1529}, {0x04, 2039}, {0x22, 0x22}, {0x23, 0x22}, {0x0A, 0x8000},
          {0x05, 349}, {0x06, 150}, {0x09, 2210}}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Opened(Brannoc07, c.index, c.speed);
        SetRegion(device, c.region);
        EXPECT_EQ(Writes(), c.writes) << c.index << " " << c.speed << " " << c.region.left;
    }
    // A speed only marks the window changed; it goes out with the next window step.
    FamilyDriver &device = Opened(Brannoc07, 1, 5);
    device.SetSpeed(3, false);
    EXPECT_TRUE(Writes().empty());
    // The new speed is reported at once, although nothing has been written yet.
    EXPECT_EQ(device.speed(), 3);
    RECT current{}, aligned{};
    ASSERT_TRUE(device.TakeRoiChange(&current, &aligned, false));
    // Blanking 549 and vertical 250 are the windowed table's reduced values at speed 3.
    EXPECT_EQ(Writes(), (SensorWrites{{0x01, 20}, {0x02, 32}, {0x03, 1535}, {0x04, 2047}, {0x22, 0x11}, {0x23, 0x11},
                                      {0x0A, 0x8000}, {0x05, 549}, {0x06, 250}, {0x09, 1989}}));
    camera_->clearSensorWrites();
    // Once taken, there is nothing pending, so a second take returns false and writes nothing.
    EXPECT_FALSE(device.TakeRoiChange(&current, &aligned, false));
    EXPECT_TRUE(Writes().empty());
}

TEST_F(QxgaDevice, Brannoc06CropModePlacesAnUnscaledWindow)
{
    FamilyDriver &device = Make(Brannoc06, 5);
    drivers::CdtusbBrannoc06 &board = Crop();
    struct Case {
        int mode, x, y;
        int storedMode, storedX, storedY;
    } const cases[] = {{1, 900, -5, 1, 800, 0}, {5, -10, 1000, 1, 0, 600}, {0, 100, 60, 0, 100, 60}, {1, 3, 1, 1, 3, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(board.SetRoiMode(c.mode, c.x, c.y), S_OK);
        EXPECT_EQ(board.cropMode.load(), c.storedMode);
        EXPECT_EQ(board.xOffset.load(), c.storedX);
        EXPECT_EQ(board.yOffset.load(), c.storedY);
    }
    // Storing a crop mode sends nothing to the sensor.
    EXPECT_TRUE(Writes().empty());
    board.SetRoiMode(1, 400, 300);
    ASSERT_TRUE(device.OpenCamera(1));
    // Open writes the whole area unscaled, then the crop window at (188 + 300, 256 + 400).
    EXPECT_TRUE(Contains(Writes(), {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0}, {0x23, 0},
                                    {0x01, 488}, {0x02, 656}, {0x03, 599}, {0x04, 799}, {0x05, 349}}));
    // The unscaled window's line: 1,280 us over 1,518 clocks.
    camera_->clearSensorWrites();
    device.ApplyExposure(1280);
    EXPECT_EQ(Writes(), Rows(40));
    device.SetDeviceState(wire::kStateStreaming);
    // 800 x 600 = 480,000 bytes, read in transfers of 64 lines of 800 (51,200).
    ExpectFrame(device, 800, 600, 480000, 51200, 1922112);
    // The whole area ignores the crop mode.
    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    // A still at index 0 writes the whole area and restarts, with no crop window after it.
    EXPECT_TRUE(Contains(Writes(), {{0x01, 188}, {0x02, 256}, {0x03, 1199}, {0x04, 1599}, {0x22, 0}, {0x23, 0},
                                    {0x0B, 1}}));
}

// The two cameras with a crop mode at 800 x 600 (Brannoc06 here, Dervale02 of the second group
// on its own board): a crop mode stored while the sensor reads the reduced area counts for the
// exposure's rows at once, though the window follows only with the next one programmed.
TEST_F(QxgaDevice, AStoredCropModeCountsForTheExposureAtOnce)
{
    enum CropModel { CropBrannoc06, CropDervale02 };
    struct Case {
        CropModel model;
        uint16_t speed;
        uint32_t us;
        uint16_t cropRows, skipRows;  // over the crop line, and over the 2:1 line
    } const cases[] = {
        // Brannoc06: 1,518 / 1,844 clocks at speed 5, 6,072 / 7,376 at 0, 2,168 / 2,494 at 3.
        {CropBrannoc06, 5, 1280, 40, 33},
        {CropBrannoc06, 5, 50000, 1581, 1302},
        {CropBrannoc06, 0, 50000, 395, 325},
        {CropBrannoc06, 3, 50000, 1107, 962},
        // Dervale02: 1,250 / 1,600 at speed 5, 6,200 / 7,600 at 0, 1,550 / 1,900 at 3.
        {CropDervale02, 5, 1280, 49, 38},
        {CropDervale02, 5, 50000, 1920, 1500},
        {CropDervale02, 0, 50000, 387, 316},
        {CropDervale02, 3, 50000, 1548, 1263},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == CropBrannoc06 ? "Brannoc06" : "Dervale02") << " speed "
                                        << c.speed << " " << c.us << " us");
        FamilyDriver *device = nullptr;
        std::function<void(int)> storeCrop;
        if (c.model == CropBrannoc06) {
            device = &OpenAt(Make(Brannoc06, c.speed), 1);
            // Brannoc06 stores the mode on its board object.
            storeCrop = [this](int mode) { EXPECT_EQ(Crop().SetRoiMode(mode, 400, 300), S_OK); };
        } else {
            ModelRecord record = FamilyRecord("Dervale02", false, {{1600, 1200}, {800, 600}});
            record.flags = 0x1;
            record.maxSpeed = 5;
            device = &OpenAt(MakeDevice<drivers::CommUsbDervale02>(record, sim::MakeDervale02(), c.speed, 0), 1);
            storeCrop = [device](int mode) {
                // Dervale02 is reached through its CropMode interface; the reference dynamic_cast
                // throws if the device lacks one.
                drivers::cmos8::PutCropMode(dynamic_cast<drivers::CropMode &>(*device), mode, 400, 300);
            };
        }
        storeCrop(1);
        EXPECT_TRUE(Writes().empty());  // storing the mode sends nothing
        device->ApplyExposure(c.us);
        // With the mode stored, the rows are counted over the crop line: 1280 us gives 40 on
        // Brannoc06 against 33 over the 2:1 line.
        EXPECT_EQ(Writes(), Rows(c.cropRows));
        camera_->clearSensorWrites();
        storeCrop(0);
        device->ApplyExposure(c.us);
        EXPECT_EQ(Writes(), Rows(c.skipRows));
    }
}

// Brannoc06's still at the whole area and back: the window written on the way back is the
// unscaled one of the mode stored meanwhile, and the exposure before it already counts with it.
TEST_F(QxgaDevice, Brannoc06ReturnFromAStillProgramsTheStoredCropMode)
{
    FamilyDriver &device = OpenAt(Make(Brannoc06, 5), 1);
    Crop().SetRoiMode(1, 0, 0);
    device.SwitchResolution(0, true);
    camera_->clearSensorWrites();
    device.SwitchResolution(1, false);
    // The way back writes speed 5, rows 40 over the crop line, the whole area with mode 0, then
    // the crop window (188, 256, 599, 799) at offset (0, 0), then restarts.
    EXPECT_EQ(Writes(), (SensorWrites{{0x05, 349}, {0x06, 150}, {0x0A, 0x8000}, {0x09, 40}, {0x01, 188}, {0x02, 256},
                                      {0x03, 1199}, {0x04, 1599}, {0x22, 0}, {0x23, 0}, {0x01, 188}, {0x02, 256},
                                      {0x03, 599}, {0x04, 799}, {0x0B, 1}}));
    camera_->clearSensorWrites();
    Crop().SetRoiMode(0, 0, 0);
    device.ApplyExposure(1280);
    // Clearing the mode makes the same exposure count over the 2:1 line again: 33 rows.
    EXPECT_EQ(Writes(), Rows(33));
}

TEST_F(QxgaDevice, StopHoldsTheSensorInResetAndCloses)
{
    FamilyDriver &device = Opened(Brannoc18, 1, 5);
    device.StopCamera();
    // Stopping writes only the reset hold, 0x0D 1.
    EXPECT_EQ(Writes(), (SensorWrites{{0x0D, 1}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(QxgaDevice, AFailedOpenHoldsNothingAndTheNextOneStartsAfresh)
{
    FamilyDriver &device = Make(Brannoc19, 5);
    // With the self-check silent the open fails before any sensor write.
    camera_->setSelfCheckSilent(true);
    EXPECT_FALSE(device.OpenCamera(1));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(Writes().empty());
    // Exposure, gain and speed on a closed device only store their values.
    device.ApplyExposure(1000);
    device.SetGain(200);
    device.SetSpeed(2, false);
    EXPECT_TRUE(Writes().empty());
    camera_->setSelfCheckSilent(false);
    ASSERT_TRUE(device.OpenCamera(1));
    EXPECT_EQ(camera_->deviceStates(), (std::vector<uint8_t>{1, 0, 1}));
    // The later open starts with the start sequence's first write, not with the values stored
    // while closed.
    EXPECT_EQ(Writes().front(), (std::pair<uint16_t, uint16_t>{0x0A, 0x8000}));
}

TEST_F(QxgaDevice, DeadPixelTablesFollowTheResolutionAndTheirCount)
{
    struct Case {
        Model model;
        int tables;  // declared by the factory block; -1 the model's own
        std::vector<int> counts;
    } const cases[] = {
        {Brannoc17, -1, {3, 2, 2}},
        {Brannoc06, -1, {2, 2}},
        // Another count than the model's drops every table.
        {Brannoc17, 2, {0}},
        {Brannoc06, 3, {0}},
    };
    for (const Case &c : cases) {
        for (unsigned index = 0; index < c.counts.size(); index++) {
            // Each index gets a fresh board built with the case's declared table count.
            FamilyDriver &device = Make(c.model, 5, sim::MakeQxgaCamera(Info(c.model).productId, c.tables));
            ASSERT_TRUE(device.OpenCamera(index));
            int count = -1;
            device.Settings().ActiveDefectTable(&count);
            EXPECT_EQ(count, c.counts[index]) << Info(c.model).name << " " << c.tables << " " << index;
        }
    }
}

TEST_F(QxgaDevice, FramesOfEveryResolution)
{
    // Brannoc06 and Brannoc07 read their first two resolutions as Brannoc18 and Brannoc17 do, on
    // the same boards; their own frames are read below and with the crop window.
    for (Model model : {Brannoc17, Brannoc18, Brannoc19, Brannoc07}) {
        const ModelInfo &info = Info(model);
        for (unsigned index = model == Brannoc07 ? 2 : 0; index < info.sizes.size(); index++) {
            SCOPED_TRACE(testing::Message() << info.name << " " << index);
            FamilyDriver &device = OpenAt(Make(model, 5), index);
            device.SetDeviceState(wire::kStateStreaming);
            const unsigned width = info.sizes[index].width, height = info.sizes[index].height;
            // Whole transfers of 64 lines; Brannoc17's and Brannoc19's frames end in an empty one.
            ExpectFrame(device, width, height, width * height, static_cast<int>(width * 64), info.frameBuffer);
        }
    }
}

TEST_F(QxgaDevice, Brannoc07FramesAreTheWindowsBytes)
{
    struct Case {
        unsigned index;
        RECT region;
        uint32_t bytes;
    } const cases[] = {
        {0, {100, 50, 700, 450}, 240000},
        {2, {100, 50, 400, 250}, 61200},
        {2, {2, 0, 680, 510}, 346800},
        {1, {0, 700, 1024, 768}, 69632},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.region.left);
        auto sensor = std::make_shared<sim::QxgaSensor>();
        FamilyDriver &device = OpenAt(Make(Brannoc07, 5, sim::MakeQxgaCamera(ids::kBrannoc07, -1, sensor)), c.index);
        const RECT window = SetRegion(device, c.region);
        const KestrioResolution size = Info(Brannoc07).sizes[c.index];
        // Filled with 0xEE so the byte just past the frame shows that nothing beyond it was
        // written.
        std::vector<uint8_t> frame(3148288, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        device.SetDeviceState(wire::kStateStreaming);
        {
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabWindow(frame.data(), frame.size(), size.width, size.height, &window, readEnable, true),
                      0);
        }
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, c.bytes));
        EXPECT_EQ(frame[c.bytes], 0xEE);
        // The largest bulk request is 64 lines of the resolution's width, whatever the region.
        EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(64 * size.width));
        // The sensor is checked to have read nothing past its array.
        EXPECT_EQ(sensor->framesPastArray(), 0u);
    }
}

TEST_F(QxgaDevice, TheSimulatedSensorReadsOnlyItsArray)
{
    struct Case {
        uint16_t firstRow, firstColumn, rowsLess1, columnsLess1, mode;
        uint32_t width, height;
        unsigned pastArray;
    } const cases[] = {
        {20, 32, 1535, 2047, 0x00, 2048, 1536, 0},
        {22, 36, 1529, 2039, 0x22, 680, 510, 0},
        {20, 32, 1535, 2047, 0x03, 512, 384, 0},
        // 3 x 684 columns from column 36 end 8 past the array: only 2044 of them are read.
        {22, 36, 1529, 2051, 0x22, 681, 510, 1},
        {1500, 32, 99, 2047, 0x11, 1024, 28, 1},
    };
    for (const Case &c : cases) {
        sim::QxgaSensor sensor;
        sensor.write(0x01, c.firstRow);
        sensor.write(0x02, c.firstColumn);
        sensor.write(0x03, c.rowsLess1);
        sensor.write(0x04, c.columnsLess1);
        sensor.write(0x22, c.mode);
        sensor.write(0x23, c.mode);
        // frameBytes is the width times the height that the written window and mode produce.
        EXPECT_EQ(sensor.frameBytes(), c.width * c.height) << c.columnsLess1;
        EXPECT_EQ(sensor.framesPastArray(), c.pastArray) << c.columnsLess1;
        // Held in reset it sends nothing.
        sensor.write(0x0D, 1);
        // With 0x0D set, frameBytes drops to 0.
        EXPECT_EQ(sensor.frameBytes(), 0u);
    }
}

}  // namespace qxga_device_test
}  // namespace kestrio::test
