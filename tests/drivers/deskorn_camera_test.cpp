// The cooled CCD models through the exported functions against their simulated boards: every
// row of every model enumerated and opened, each distinct readout streamed at the depth its row
// starts with (14 bits on USB3, 8 on the USB 2.0 port) and at the other depth in push mode;
// cooling as a user sees it under a fast clock; the software and external trigger counted in
// frames; a stall recovered mid-stream; silence during a 1000 s exposure reported by the
// no-frame limit; an unplug ending the stream.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "drivers/ad9928/deskorn.h"

namespace kestrio::test {
namespace deskorn_camera_test {

namespace ad = drivers::ad9928;

struct Row {
    int model;
    const char *name;
    uint32_t usb3Flags;
    std::vector<KestrioResolution> sizes;
    const ad::Ad9928Model *front;
};
const Row kRows[] = {
    {1, "Deskorn01", 0x1B4CC2, {{2748, 2200}, {2748, 1092}}, &ad::kDeskorn01Model},
    {2, "Deskorn02", 0x1B4CC2, {{1360, 1024}}, &ad::kDeskorn02Model},
    {3, "Deskorn03", 0x1B4CD2, {{2748, 2200}, {2748, 1092}}, &ad::kDeskorn03Model},
    {4, "Deskorn04", 0x1B4CD2, {{1360, 1024}}, &ad::kDeskorn04Model},
    {5, "Deskorn05", 0x1B4CC2, {{1938, 1460}, {1610, 1212}, {1930, 1092}}, &ad::kDeskorn05Model},
};

// The registers the line timing rewrites after a mode table.
bool RewrittenByTiming(uint32_t reg)
{
    for (uint32_t r : {0x562u, 0x4E2u, 0x50Au, 0x532u, 0x55Au, 0x54Fu, 0x550u, 0x3Au, 0x4D7u, 0x4D8u, 0x4FFu, 0x500u,
                       0x4C1u, 0x4C2u, 0x4E9u, 0x4EAu})
        if (r == reg)
            return true;
    return false;
}

class DeskornCamera : public SimCameraTest {
protected:
    CameraHandle Open(int model, bool usb2)
    {
        const Row &row = kRows[model - 1];
        board_ = sim::MakeDeskornCamera(model, usb2);
        const uint32_t flags = usb2 ? (row.usb3Flags & ~0x40u) | 0x100u : row.usb3Flags;
        return OpenPresented(board_.controller, std::string(row.name) + (usb2 ? "(USB2.0)" : ""), flags);
    }
    uint32_t Register(uint16_t reg) { return camera_->ad9928Registers()[reg]; }
    sim::Ad9928Camera board_;
};

// Every row enumerated and opened with its constants and the depth it starts with; one stream
// per distinct path: the readouts of the three sensors pulled at a row's starting depth and the
// other depth in push mode, the mono processing once (every readout's table reaches the front
// end at device level too).
struct StreamCase {
    int model;
    bool usb2;
    std::vector<unsigned> pulled;  // at the row's starting depth
    bool pushOtherDepth;           // at the last index pulled
};

class DeskornRows : public DeskornCamera {
protected:
    void Run(const std::vector<StreamCase> &cases);
};

// The full readout's 6 MP images take a sanitizer build longer to process than a wait allows:
// its table and its frames of both depths are checked at device level.
TEST_F(DeskornRows, The6MpRowsOpenAndStreamTheBinnedReadoutAtBothDepths)
{
    Run({{1, false, {1}, false}, {1, true, {1}, false}, {3, false, {}, false}, {3, true, {}, false}});
}

TEST_F(DeskornRows, The14MpRowsOpenAndStreamBothDepthsColourAndMono)
{
    Run({{2, false, {0}, true}, {2, true, {}, false}, {4, false, {}, false}, {4, true, {0}, false}});
}

TEST_F(DeskornRows, The28MpRowsOpenAndStreamEachReadout)
{
    Run({{5, false, {0, 1}, false}, {5, true, {2}, true}});
}

void DeskornRows::Run(const std::vector<StreamCase> &cases)
{
    // The bring-up's 800 ms cycle and the cooling sequences run fast; the frame deadline stays
    // longer than a sanitizer build takes to read and process a frame.
    ClockSpeedScope fast(20);
    for (const StreamCase &c : cases) {
        const Row &row = kRows[c.model - 1];
        const bool usb2 = c.usb2;
        SCOPED_TRACE(std::string(row.name) + (usb2 ? "(USB2.0)" : ""));
        CameraHandle camera = Open(row.model, usb2);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        const float pixel = row.model == 2 || row.model == 4 ? 6.45f : 4.54f;
        ExpectModelConstants(h, {{60, 1000000000, 100000}, {100, 4700, 100},
                                 std::vector<float>(row.sizes.size(), pixel), 1004000});
        int highBitDepth = -1;
        ASSERT_EQ(Kestrio_get_Option(h, ::OptionHighBitDepth, &highBitDepth), S_OK);
        EXPECT_EQ(highBitDepth, usb2 ? 0 : 1);
        for (unsigned index : c.pulled) {
            SCOPED_TRACE(index);
            ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
            Recorder events;
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
            ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
            EXPECT_EQ(Register(0x5000), usb2 ? 0u : 1u);
            EXPECT_EQ(Register(0x1300), row.sizes[index].width);
            EXPECT_EQ(Register(0x1400), row.sizes[index].height);
            // The resolution's own mode table reached the front end (the port row's fix of the
            // 6 MP full table aside).
            const ad::ModeTable &table = *row.front->modes[row.front->modeOf(index)].table;
            const auto registers = camera_->ad9928Registers();
            for (unsigned i = 0; i < table.count; i++) {
                const ad::TableRow &t = table.rows[i];
                if (RewrittenByTiming(t.reg) || (usb2 && table.usb2Fix && t.reg == 0x563))
                    continue;
                EXPECT_EQ(registers.at(static_cast<uint16_t>(t.reg)), t.value) << std::hex << t.reg;
            }
            unsigned width = 0, height = 0;
            // Rows of 24-bit pixels padded to four bytes.
            std::vector<uint8_t> image((size_t{row.sizes[index].width} * 3 + 3) / 4 * 4 * row.sizes[index].height);
            ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
            EXPECT_EQ(width, row.sizes[index].width);
            EXPECT_EQ(height, row.sizes[index].height);
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            EXPECT_EQ(events.Count(EventError), 0u);
        }
        if (!c.pushOtherDepth)
            continue;
        // The other depth, taken at the next start, in push mode.
        const unsigned index = c.pulled.back();
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, usb2 ? 1 : 0), S_OK);
        ExpectPushModeImages(h, static_cast<int>(row.sizes[index].width), static_cast<int>(row.sizes[index].height));
        EXPECT_EQ(Register(0x5000), usb2 ? 1u : 0u);
        // Stopped: the cooler and the fan are off, the counter holds.
        EXPECT_EQ(Register(0x2700), 0u);
        EXPECT_EQ(Register(0x1500), 0u);
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    }
}

// The cooler as a user sees it: a target of -10.0 C reached over simulated minutes; the fan
// off switches the cooler off; the same cooler state again is refused; the rules on ranges;
// the temperature of a stopped camera is an error, not a value.
TEST_F(DeskornCamera, CoolingAsAUserSeesIt)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // The slots the options reach, and those that take a cooler value other than 0 and 1.
    auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(slots, nullptr);
    unsigned short fan = 0;
    int cooler = 0, target = 0;
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 4);
    EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
    EXPECT_EQ(cooler, 1);
    EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
    EXPECT_EQ(target, -100);
    EXPECT_EQ(Kestrio_get_FanMaxSpeed(h), 4);
    short temperature = 0;
    EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_UNEXPECTED);  // closed

    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(Register(0x2600), 0xFF9Cu);
    EXPECT_EQ(Register(0x2700), 1u);
    EXPECT_EQ(Register(0x2300), 100u);
    {
        // Five minutes of simulated time, in a few seconds: the sensor falls from ambient to
        // its target and stays there.
        ClockSpeedScope minutes(300);
        std::vector<short> readings;
        for (int i = 0; i < 10; i++) {
            SleepMs(30000);
            ASSERT_EQ(Kestrio_get_Temperature(h, &temperature), S_OK);
            readings.push_back(temperature);
        }
        EXPECT_LT(readings.front(), sim::Ad9928Board::kAmbient);
        for (size_t i = 1; i < readings.size(); i++)
            EXPECT_LE(readings[i], readings[i - 1]) << i;
        EXPECT_NEAR(readings.back(), -100, 10);
        EXPECT_GE(readings.back(), -100);
    }

    struct Step {
        const char *name;
        std::function<HRESULT()> act;
        HRESULT result;
        unsigned short fan;
        int cooler, target;
    };
    const Step kSteps[] = {
        {"fan 0 switches the cooler off", [&] { return Kestrio_put_Option(h, OptionFan, 0); }, S_OK, 0, 0, -100},
        {"cooler off again", [&] { return Kestrio_put_Option(h, OptionCooler, 0); }, E_NOTIMPL, 0, 0, -100},
        {"cooler on starts the fan at its top", [&] { return Kestrio_put_Option(h, OptionCooler, 1); }, S_OK, 4, 1, -100},
        {"cooler on again, as 2", [&] { return slots->put_CoolerEnable(2); }, E_NOTIMPL, 4, 1, -100},
        {"fan 5", [&] { return Kestrio_put_Option(h, OptionFan, 5); }, E_INVALIDARG, 4, 1, -100},
        {"fan 2", [&] { return Kestrio_put_Option(h, OptionFan, 2); }, S_OK, 2, 1, -100},
        {"target 301", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, 301); }, E_INVALIDARG, 2, 1, -100},
        {"target -301", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, -301); }, E_INVALIDARG, 2, 1, -100},
        {"target 300", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, 300); }, S_OK, 2, 1, 300},
        {"target -300", [&] { return slots->put_CoolerTarget(-300); }, S_OK, 2, 1, -300},
        {"option cooler 0", [&] { return Kestrio_put_Option(h, OptionCooler, 0); }, S_OK, 2, 0, -300},
        {"cooler on as 5", [&] { return slots->put_CoolerEnable(5); }, S_OK, 2, 5, -300},
        {"option target -50", [&] { return Kestrio_put_Option(h, OptionCoolerTarget, -50); }, S_OK, 2, 5, -50},
        {"option fan 3", [&] { return Kestrio_put_Option(h, OptionFan, 3); }, S_OK, 3, 5, -50},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), step.result);
        EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
        EXPECT_EQ(fan, step.fan);
        EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
        EXPECT_EQ(cooler, step.cooler);
        EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
        EXPECT_EQ(target, step.target);
        int option = -1;
        EXPECT_EQ(Kestrio_get_Option(h, OptionCooler, &option), S_OK);
        EXPECT_EQ(option, step.cooler != 0 ? 1 : 0);
        // The board follows the stored settings.
        EXPECT_EQ(Register(0x2700), step.cooler != 0 ? 1u : 0u);
        EXPECT_EQ(static_cast<int16_t>(Register(0x2600)), step.target);
    }
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // Stopped: cooling ends with the stream; the settings stay for the next start.
    EXPECT_EQ(Register(0x2700), 0u);
    EXPECT_EQ(Kestrio_get_Temperature(h, &temperature), E_UNEXPECTED);
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 3);

    // A parameter group carries fan, cooler and target and applies them by the same rules; a
    // group that does not exist is an invalid argument.
    ASSERT_EQ(slots->SaveParameterGroup("cold"), ParameterGroup::kChanged);  // saved
    ASSERT_EQ(Kestrio_put_Option(h, OptionFan, 0), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionCoolerTarget, 100), S_OK);
    EXPECT_EQ(slots->ApplyParameterGroup(0), S_OK);
    EXPECT_EQ(slots->get_FanSpeed(&fan), S_OK);
    EXPECT_EQ(fan, 3);
    EXPECT_EQ(slots->get_CoolerEnable(&cooler), S_OK);
    EXPECT_EQ(cooler, 1);
    EXPECT_EQ(slots->get_CoolerTarget(&target), S_OK);
    EXPECT_EQ(target, -50);
    EXPECT_EQ(slots->ApplyParameterGroup(1), E_INVALIDARG);
    EXPECT_EQ(slots->ApplyParameterGroup(0xFFFFFFFF), E_INVALIDARG);
}

// Software trigger: no frame without a trigger, exactly n for Trigger(n); external trigger:
// one frame per pulse; video again runs freely.
TEST_F(DeskornCamera, TriggersCountFramesAndPulses)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    EXPECT_EQ(Kestrio_Trigger(h, 1), E_UNEXPECTED);  // video mode

    // The pulled images are taken, so that every frame has an output buffer to go to.
    std::vector<uint8_t> image(1360 * 1024 * 3);
    const auto drain = [&] {
        unsigned width = 0, height = 0;
        while (Kestrio_PullImage(h, image.data(), 24, &width, &height) == S_OK) {
        }
    };
    // A quiet stretch of real time: the board would send several frames in it.
    const auto quiet = [&] {
        drain();
        const size_t before = events.Count(EventImage);
        const uint64_t frames = camera_->frameNumber();
        ClockSpeedScope realTime(1);
        SleepMs(300);
        return std::make_pair(events.Count(EventImage) - before, camera_->frameNumber() - frames);
    };
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    EXPECT_EQ(quiet(), std::make_pair(size_t{0}, uint64_t{0}));
    for (unsigned short n : {3, 1}) {
        SCOPED_TRACE(n);
        drain();
        const size_t before = events.Count(EventImage);
        ASSERT_EQ(Kestrio_Trigger(h, n), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + n; }));
        EXPECT_EQ(quiet().first, 0u);
        EXPECT_EQ(events.Count(EventImage), before + n);
    }

    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), S_OK);
    EXPECT_EQ(Register(0x2500), 0u);
    EXPECT_EQ(quiet().first, 0u);
    for (int pulses : {1, 2}) {
        SCOPED_TRACE(pulses);
        drain();
        const size_t before = events.Count(EventImage);
        for (int i = 0; i < pulses; i++)
            camera_->pulseExternalTrigger();
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + pulses; }));
        EXPECT_EQ(quiet().first, 0u);
        EXPECT_EQ(events.Count(EventImage), before + pulses);
    }

    // Back to video: the source is the counter's again and frames run freely.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 0), S_OK);
    EXPECT_EQ(Register(0x2500), 1u);
    drain();
    const size_t before = events.Count(EventImage);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A stall on the frame endpoint mid-stream: the halt is cleared on that endpoint and the
// stream goes on.
TEST_F(DeskornCamera, AStallMidStreamIsRecovered)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(2, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    camera_->stall();
    ASSERT_TRUE(events.WaitUntil([&] { return !camera_->clearedHalts().empty(); }));
    const size_t before = events.Count(EventImage);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= before + 2; }));
    for (uint8_t endpoint : camera_->clearedHalts())
        EXPECT_EQ(endpoint, 0x81);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A camera that stops sending during a 1000 s exposure is reported by the no-frame limit:
// twice the longest exposure and 2 s (2002 s), about 2 s of real time at this clock.
TEST_F(DeskornCamera, SilenceDuringA1000sExposureIsReportedByTheNoFrameLimit)
{
    ClockSpeedScope fast(1000);
    CameraHandle camera = Open(4, true);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    camera_->holdAfter(0);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 1000000000u), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    const uint64_t startedAt = ClockNowMs();
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
    EXPECT_GE(ClockNowMs() - startedAt, 2002000u);  // the limit ended it, not something sooner
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventImage), 0u);
}

TEST_F(DeskornCamera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    ClockSpeedScope fast(20);
    CameraHandle camera = Open(5, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 2);
}

}  // namespace deskorn_camera_test
}  // namespace kestrio::test
