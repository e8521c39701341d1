// Kelvast04's device object against a simulated camera: Kelvast01's programming over three
// resolutions, its windows and line lengths on each port, its frames and its five factory
// dead-pixel tables; and Nolvarn05, the same camera whose longer lines outlast the exposure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "driver_fixture.h"
#include "drivers/cmos16/kelvast04.h"
#include "drivers/cmos16/nolvarn05.h"

namespace kestrio::test {
namespace kelvast04_device_test {

using drivers::CommUsbKelvast04;
using drivers::CommUsbNolvarn05;
using drivers::FamilyDriver;

using Write = std::pair<uint16_t, uint16_t>;

using Window = ReferenceWindow;
// Per resolution; read modes of bin/skip mode 0 and of any other mode.
constexpr Window kFull{3655, 2753, 3584, 2746, 0x0241, 3000};
constexpr Window kHalfBinned{3653, 2749, 1792, 1372, 0x06C3, 1600};
constexpr Window kHalfSkipped{3653, 2749, 1792, 1372, 0x02C3, 1600};
constexpr Window kQuarterBinned{3649, 2721, 896, 680, 0x07C7, 1000};
constexpr Window kQuarterSkipped{3649, 2721, 896, 680, 0x03C7, 1000};

enum class Model { Kelvast04, Nolvarn05 };

ModelRecord Kelvast04Record(bool usb2Port, Model model = Model::Kelvast04)
{
    const char *name = model == Model::Nolvarn05 ? (usb2Port ? "Nolvarn05(USB2.0)" : "Nolvarn05")
                                                 : (usb2Port ? "Kelvast04(USB2.0)" : "Kelvast04");
    return FamilyRecord(name, usb2Port, {{3584, 2746}, {1792, 1372}, {896, 680}});
}

// Reset, PLL and the fixed analog writes come before the window in every initialisation.
constexpr size_t kWritesBeforeWindow = 1 + 9 + 16;

class Kelvast04Device : public DeviceTest {
protected:
    FamilyDriver &Make(bool usb2Port, uint16_t speed, int mode, Model model = Model::Kelvast04)
    {
        if (model == Model::Nolvarn05)
            return MakeDevice<CommUsbNolvarn05>(Kelvast04Record(usb2Port, model), sim::MakeNolvarn05(usb2Port),
                                                speed, mode);
        return MakeDevice<CommUsbKelvast04>(Kelvast04Record(usb2Port), sim::MakeKelvast04(usb2Port), speed, mode);
    }
    FamilyDriver &Open(bool usb2Port, unsigned index, uint16_t speed, int mode, Model model = Model::Kelvast04)
    {
        return OpenAt(Make(usb2Port, speed, mode, model), index);
    }
};

TEST_F(Kelvast04Device, OpenCameraProgramsTheReferenceSequenceWithTheModelsWindow)
{
    const SensorWrites expected = Concat({
        ReferenceStartWrites(),
        ReferenceWindowWrites(kFull),
        {{0x300C, 3720}, {0x301A, 0x50DC}},
        // 150 ms at speed 0 over 3720-clock lines, from the speed change and from the open.
        ClockWrites(40),
        {{0x3012, 2015}, {0x3012, 2015}},
        GainWrites(0x1069, 0x1077, 0x10D2),
    });
    for (Model model : {Model::Kelvast04, Model::Nolvarn05}) {
        FamilyDriver &device = Make(false, 0, 1, model);
        ASSERT_TRUE(device.OpenCamera(0));
        EXPECT_EQ(Writes(), expected) << static_cast<int>(model);
    }
}

TEST_F(Kelvast04Device, WindowAndLineLengthFollowResolutionModeAndPort)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int mode;
        Window window;
        uint16_t lineLength;
    } const cases[] = {
        {false, 0, 0, kFull, 3720},          {false, 0, 1, kFull, 3720},
        {true, 0, 1, kFull, 8000},           // the same window on a USB2 port, longer lines
        {false, 1, 0, kHalfBinned, 3400},    {false, 1, 2, kHalfSkipped, 2040},  // mode 2 is mode 1
        {true, 1, 0, kHalfBinned, 4200},     {true, 1, 1, kHalfSkipped, 4200},
        {false, 2, 0, kQuarterBinned, 1700}, {false, 2, 1, kQuarterSkipped, 1200},
        {true, 2, 1, kQuarterSkipped, 2100},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Make(c.usb2Port, 3, c.mode);
        ASSERT_TRUE(device.OpenCamera(c.index));
        const SensorWrites writes = Writes();
        const SensorWrites window = ReferenceWindowWrites(c.window);
        ASSERT_GT(writes.size(), kWritesBeforeWindow + window.size());
        const auto at = writes.begin() + kWritesBeforeWindow;
        EXPECT_TRUE(std::equal(window.begin(), window.end(), at)) << c.usb2Port << " " << c.index << " " << c.mode;
        EXPECT_EQ(*(at + window.size()), (Write{0x300C, c.lineLength})) << c.usb2Port << " " << c.index;
    }
}

TEST_F(Kelvast04Device, ExposureGivesIntegrationRowsAndLongerLinesBeyondTheRegister)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int mode;
        uint16_t speed;
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        {false, 0, 0, 0, {150000}, {{0x3012, 2015}}},
        // 133,332 rows over 1200-clock lines: doubled twice; an exposure that fits goes back.
        {false, 2, 1, 3, {2000000, 500000}, {{0x300C, 4800}, {0x3012, 33333}, {0x300C, 1200}, {0x3012, 33332}}},
        {false, 2, 1, 3, {1000000}, {{0x300C, 2400}, {0x3012, 33332}}},  // 66,665 rows: doubled once
        {true, 0, 0, 0, {2000000}, {{0x3012, 12499}}},
        {true, 0, 0, 0, {50}, {{0x3012, 0}}},  // taken as 100 us: less than one 8000-clock line
        {false, 1, 0, 2, {150000}, {{0x3012, 3087}}},  // 70 clocks per microsecond
        {true, 1, 1, 1, {100000}, {{0x3012, 1428}}},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.index, c.speed, c.mode);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.usb2Port << " " << c.index << " " << c.speed;
    }
}

TEST_F(Kelvast04Device, Nolvarn05KeepsALongerLineForTheExposuresAfterIt)
{
    struct Case {
        bool usb2Port;
        unsigned index;
        int mode;
        uint16_t speed;
        std::vector<uint32_t> exposures;
        SensorWrites expected;
    } const cases[] = {
        // 133,332 rows over 1200-clock lines: doubled twice; 10 ms then runs on 4800-clock lines.
        {false, 2, 1, 3, {2000000, 10000}, {{0x300C, 4800}, {0x3012, 33333}, {0x3012, 166}}},
        // A longer line doubles from the one in force.
        {false, 2, 1, 3, {1000000, 2000000}, {{0x300C, 2400}, {0x3012, 33332}, {0x300C, 4800}, {0x3012, 33333}}},
        {false, 0, 1, 3, {2000000}, {{0x3012, 43010}}},  // fits on 3720-clock lines
        {true, 0, 0, 0, {2000000}, {{0x3012, 12499}}},   // 8000-clock lines in both modes
        {true, 0, 1, 0, {2000000}, {{0x3012, 12499}}},
        {false, 1, 1, 3, {99, 3000000}, {{0x3012, 3}, {0x300C, 4080}, {0x3012, 39215}}},  // clamped
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(c.usb2Port, c.index, c.speed, c.mode, Model::Nolvarn05);
        for (uint32_t us : c.exposures)
            device.ApplyExposure(us);
        EXPECT_EQ(Writes(), c.expected) << c.usb2Port << " " << c.index << " " << c.speed;
    }
}

TEST_F(Kelvast04Device, Nolvarn05ReturnsToTheBaseLineWithTheNextWindow)
{
    FamilyDriver &device = Open(false, 2, 3, 0, Model::Nolvarn05);
    device.ApplyExposure(2000000);  // 94,117 rows over 1700-clock lines
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 3400}, {0x3012, 47058}}));

    // A mode change: the new window's base line, then the exposure doubles it again.
    ASSERT_EQ(device.Settings().SetExpoTime(2000000), S_OK);
    camera_->clearSensorWrites();
    device.SetMode(1);
    device.OnFrame();
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}, {0x0104, 0x0100}},
                                ReferenceWindowWrites(kQuarterSkipped),
                                {{0x300C, 1200}, {0x0104, 0}, {0x0100, 0x0100}, {0x300C, 4800}, {0x3012, 33333}}}));

    // A still at the full resolution runs on its base line at speed 0: 26,881 rows fit.
    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 3720}}, ClockWrites(40), {{0x3012, 26881}}, ReferenceWindowWrites(kFull),
                                {{0x301A, 0x10DE}}}));
}

TEST_F(Kelvast04Device, GainAndSpeedAreKelvast01s)
{
    FamilyDriver &device = Open(false, 0, 3, 1);
    ExpectGainWrites(device, {
        {100, 0x1069, 0x1077, 0x10D2},
        {120, 0x107E, 0x10C7, 0x10E3},  // blue input 137, not 138
        {300, 0x11CE, 0x11DA, 0x11FC},
    });
    camera_->clearSensorWrites();
    device.SetSpeed(2, false);
    EXPECT_EQ(Writes(), Concat({ClockWrites(56), {{0x3012, 2822}}}));
}

TEST_F(Kelvast04Device, ModeChangeShowsAtTheNextReducedResolution)
{
    FamilyDriver &full = Open(false, 0, 3, 0);
    full.SetMode(1);
    full.OnFrame();
    EXPECT_TRUE(Writes().empty());
    full.SwitchResolution(2, false);
    const SensorWrites switched = Writes();
    EXPECT_EQ(switched.front(), (Write{0x300C, 1200}));
    EXPECT_NE(std::find(switched.begin(), switched.end(), Write{0x3040, 0x03C7}), switched.end());

    FamilyDriver &quarter = Open(false, 2, 3, 1);
    quarter.SetMode(0);
    EXPECT_TRUE(Writes().empty());
    quarter.OnFrame();
    // 150 ms at speed 3 over 1700-clock lines.
    EXPECT_EQ(Writes(), Concat({{{0x0100, 0}, {0x0104, 0x0100}},
                                ReferenceWindowWrites(kQuarterBinned),
                                {{0x300C, 1700}, {0x0104, 0}, {0x0100, 0x0100}, {0x3012, 7058}}}));
}

TEST_F(Kelvast04Device, StillAndRestartKeepTheIntegrationTimeOfADoubledLine)
{
    FamilyDriver &device = Open(false, 2, 3, 1);
    ASSERT_EQ(device.Settings().SetExpoTime(2000000), S_OK);
    EXPECT_EQ(Writes(), (SensorWrites{{0x300C, 4800}, {0x3012, 33333}}));

    camera_->clearSensorWrites();
    device.SwitchResolution(0, true);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 3720}}, ClockWrites(40), {{0x3012, 26881}}, ReferenceWindowWrites(kFull),
                                {{0x301A, 0x10DE}}}));
    camera_->clearSensorWrites();
    device.SwitchResolution(2, false);
    EXPECT_EQ(Writes(), Concat({{{0x300C, 1200}}, ClockWrites(64), {{0x300C, 4800}, {0x3012, 33333}},
                                ReferenceWindowWrites(kQuarterSkipped), {{0x301A, 0x10DE}}}));

    // Stopped and started again: the initialisation writes the base length, the exposure the
    // doubled one.
    device.StopCamera();
    camera_->clearSensorWrites();
    ASSERT_TRUE(device.OpenCamera(2));
    const SensorWrites writes = Writes();
    const auto base = std::find(writes.begin(), writes.end(), Write{0x300C, 1200});
    ASSERT_NE(base, writes.end());
    const SensorWrites after(base, writes.end());
    const SensorWrites expected = Concat({{{0x300C, 1200}, {0x301A, 0x50DC}}, ClockWrites(64),
                                          {{0x300C, 4800}, {0x3012, 33333}, {0x3012, 33333}}});
    ASSERT_GE(after.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin()));
}

TEST_F(Kelvast04Device, FramesAreWidthTimesHeightInTransfersOf32LinesOnBothPorts)
{
    struct Case {
        unsigned index, width, height;
        uint32_t transferLength;
    } const cases[] = {
        {0, 3584, 2746, 114688},  // 85 transfers and one of 93,184 bytes
        {1, 1792, 1372, 57344},   // 42 and one of 50,176
        {2, 896, 680, 28672},     // 21 and one of 7,168
    };
    std::vector<uint8_t> frame(9845760);
    for (bool usb2Port : {false, true}) {
        for (const Case &c : cases) {
            FamilyDriver &device = Open(usb2Port, c.index, 3, 1);
            device.SetDeviceState(wire::kStateStreaming);
            std::atomic<uint8_t> readEnable{1};
            std::fill(frame.begin(), frame.end(), 0xEE);
            {
                ClockSpeedScope patient(kPatientClock);
                ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), c.width, c.height, readEnable, true), 0) << c.width;
            }
            EXPECT_EQ(camera_->largestBulkRequest(), static_cast<int>(c.transferLength)) << c.width;
            const uint32_t bytes = c.width * c.height;
            EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, bytes)) << c.width;
            EXPECT_EQ(frame[bytes], 0xEE) << usb2Port;
            device.StopCamera();
        }
    }
}

TEST_F(Kelvast04Device, SelectsOneOfFiveFactoryDeadPixelTables)
{
    struct Case {
        unsigned index;
        int mode;
        int count;
        int disabled;    // entries within two pixels of an edge
        int firstX;  // tells the tables apart
    } const cases[] = {
        {0, 1, 4, 1, 100}, {1, 0, 3, 1, 50}, {1, 1, 2, 0, 51}, {2, 0, 3, 1, 20}, {2, 5, 3, 1, 21},
    };
    for (const Case &c : cases) {
        FamilyDriver &device = Open(false, c.index, 3, c.mode);
        int count = 0;
        const TDeadpos *table = device.Settings().ActiveDefectTable(&count);
        ASSERT_EQ(count, c.count) << c.index << " " << c.mode;
        EXPECT_EQ(std::count_if(table, table + count, [](const TDeadpos &d) { return d.enabled == 0; }), c.disabled);
        EXPECT_TRUE(std::any_of(table, table + count, [&](const TDeadpos &d) { return d.x == c.firstX; }));
    }
}

}  // namespace kelvast04_device_test
}  // namespace kestrio::test
