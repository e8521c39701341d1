// A setter's restart of a running CCD camera (a speed change closes the board, programs it and
// reopens it) against other threads' calls: a trigger waits for the restart and reaches the
// reopened board instead of finding it closed, and a Stop goes before the setter's next restart
// instead of waiting for a gap between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../clock_scope.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace restart_race_test {

// The triggered PAL boards, whose speed change restarts the stream.
struct TriggeredRow {
    const char *model;
    sim::CcdCamera (*make)();
    const char *displayName;
    uint32_t flags;
};
constexpr uint32_t kTriggeredColour = ModelFlagCcdInterlaced | ModelFlagTriggerSoftware;
const TriggeredRow kTriggeredRows[] = {
    {"Wyrdane11", sim::MakeWyrdane11Camera, "Holvane02    ", kTriggeredColour},
    {"Wyrdane12", sim::MakeWyrdane12Camera, "Holvane03    ", kTriggeredColour | ModelFlagMono},
    {"Wyrdane14", sim::MakeWyrdane14Camera, "Holvane05    ", kTriggeredColour},
};
// The board's trigger-count register.
constexpr uint16_t kTriggerCountRegister = 10;

class RestartRace : public SimCameraTest {
protected:
    // The clock the tests run: the boards' pauses take a fraction of their time.
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};

    CameraHandle Open(const TriggeredRow &row)
    {
        board_ = row.make();
        return OpenPresented(board_.controller, row.displayName, row.flags);
    }
    sim::CcdCamera board_;
};

// While one thread changes the speed over and over, another triggers: every trigger on the
// started camera is taken (before, one that came while the board was closed for the restart
// answered "not started"), and the last one is the count on the reopened board.
TEST_F(RestartRace, TriggerDuringASpeedRestartReachesTheReopenedBoard)
{
    constexpr unsigned kRestarts = 20;
    for (const TriggeredRow &row : kTriggeredRows) {
        SCOPED_TRACE(row.model);
        CameraHandle camera = Open(row);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);

        std::atomic<bool> restarting{true};
        std::atomic<unsigned> refusedSpeeds{0};
        std::thread setter([&] {
            for (unsigned i = 1; i <= kRestarts; i++) {
                if (Kestrio_put_Speed(h, static_cast<unsigned short>(i % 2)) != S_OK)
                    refusedSpeeds++;
            }
            restarting = false;
        });
        unsigned triggers = 0, notStarted = 0, failed = 0;
        while (restarting) {
            const HRESULT hr = Kestrio_Trigger(h, 1);
            triggers++;
            notStarted += hr == E_UNEXPECTED ? 1 : 0;
            failed += hr != S_OK && hr != E_UNEXPECTED ? 1 : 0;
        }
        setter.join();
        EXPECT_EQ(refusedSpeeds.load(), 0u);
        // Each trigger waits for the restart under way: a few come between the restarts.
        EXPECT_GE(triggers, 2u);
        EXPECT_EQ(notStarted, 0u) << "of " << triggers;
        EXPECT_EQ(failed, 0u);
        ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
        EXPECT_EQ(board_.controller->fpgaRegisters().at(kTriggerCountRegister), 2);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

// A setter restarts the stream back to back; Stop, asked in the middle, waits for the restart
// in progress and no other: the board is opened once at most meanwhile, by the rest of that
// restart. Before, the setter mostly took the restart lock again before the waiting Stop, which
// waited for seconds; a few Start and Stop cycles show it.
TEST_F(RestartRace, StopAgainstARestartingSetterWaitsForOneRestart)
{
    constexpr int kCycles = 6;
    CameraHandle camera = Open(kTriggeredRows[0]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StopStreamOnExit stop{h};
    // The board's opens: each ends its idle cycle with the streaming state.
    const auto opens = [&] {
        const std::vector<uint8_t> states = board_.controller->deviceStates();
        size_t n = 0;
        for (size_t i = 1; i < states.size(); i++)
            n += states[i - 1] == wire::kStateIdle && states[i] == wire::kStateStreaming ? 1 : 0;
        return n;
    };
    std::atomic<bool> run{true};
    std::thread setter([&] {
        for (unsigned i = 1; run; i++)
            Kestrio_put_Speed(h, static_cast<unsigned short>(i % 2));
    });
    for (int cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, nullptr, nullptr), S_OK);
        const size_t started = opens();
        ASSERT_TRUE(WaitFor([&] { return opens() >= started + 2; }));  // restarted by the setter
        const size_t opensBefore = opens();
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        // The restart under way finishes, and no other begins before the Stop.
        EXPECT_LE(opens() - opensBefore, 1u);
    }
    run = false;
    setter.join();
}

}  // namespace restart_race_test
}  // namespace kestrio::test
