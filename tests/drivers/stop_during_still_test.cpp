// Stop while a still at the other readout is under way on a two-resolution camera: the walk of
// the still's timing-generator table ends between two entries, a stream that is ending is not
// switched back to the preview's readout, and Stop returns within a write and a table pause.
// The camera then starts at its preview's readout as before.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "../clock_scope.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace stop_during_still_test {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class StopDuringStill : public SimCameraTest {
protected:
    // The clock the tests run: the tables' pauses of up to 48 ms take a few milliseconds.
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};
};

struct BoardCase {
    const char *board;
    uint8_t revision;
    size_t fullTableWrites;  // the full readout's table, its entries less its pauses
};

// Stop, once the still's table has begun, takes what is left of the write in flight, one pause
// of the table (48 ms of library time at most), the read's cancel and the board's stop. Before,
// it waited for the rest of the still's table and the whole of the preview's again. The board
// here takes long over the first register of either table (as a bus shared with other cameras
// makes every write slow): a walk of the preview's table after Stop shows in Stop's time.
TEST_F(StopDuringStill, StopEndsTheStillsTableBetweenEntriesAndDoesNotSwitchBack)
{
    const BoardCase kCases[] = {
        {"long form", 1, 440 - 4},
        {"short form", 0, 196 - 2},
    };
    // Register 16 opens both readouts' tables (and is in the short form's first bank run, the
    // 21st entry of its full table): Stop comes once the still's walk is past those.
    constexpr uint16_t kSlowRegister = 16;
    constexpr size_t kUnderWay = 30;
    // The write after those holds the walk a while, so that Stop comes while it is in flight
    // however long the test's thread waits for a processor; the rest of the table would take
    // a few milliseconds.
    const auto heldWrite = milliseconds(800);
    // A Stop that waited for the rest of the walk would wait for the slow write again; half of
    // it is room enough for the held write and any load.
    const auto slowWrite = milliseconds(4000);
    const auto bound = milliseconds(2000);
    for (const BoardCase &c : kCases) {
        SCOPED_TRACE(c.board);
        sim::CcdCamera board = sim::MakeZorvell07Camera(c.revision);
        CameraHandle camera = OpenPresented(board.controller, "Zorvell07", ModelFlagCcdInterlaced);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        // No exposure writes of the preview's own among the still's.
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board.timingGenerator->delayRegister(kSlowRegister, static_cast<uint32_t>(slowWrite.count()));
        board.timingGenerator->clearWrites();
        board.timingGenerator->delayWriteAfter(kUnderWay, static_cast<uint32_t>(heldWrite.count()));
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(WaitFor([&] { return board.timingGenerator->writes().size() >= kUnderWay; }));

        const auto before = steady_clock::now();
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - before);
        EXPECT_LT(took.count(), bound.count()) << "ms";
        const std::vector<sim::TgWrite> writes = board.timingGenerator->writes();
        // The still's table left unfinished, and after it only the board's stop (register 0
        // := 3): no preview table for a stream that is ending.
        EXPECT_LT(writes.size(), c.fullTableWrites);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().reg, 0);
        EXPECT_EQ(writes.back().value, 3u);
        EXPECT_EQ(events.Count(EventStillImage), 0u);
        EXPECT_EQ(events.Count(EventError), 0u);

        board.timingGenerator->delayRegister(kSlowRegister, 0);
        // A Start opens the board at the preview's readout again, and its images come.
        Recorder again;
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &again), S_OK);
        ASSERT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image(Rgb24ImageBytes(640, 480));
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(again.Count(EventError), 0u);
    }
}

}  // namespace stop_during_still_test
}  // namespace kestrio::test
