// Two host threads pulling stills of two sizes from one camera: each thread's size query holds
// the image it named for that thread's next pull, which writes no more than the query said, and
// no other thread's pull takes it. Zorvell15 snaps at both readouts: 640 x 480 from its binned
// preview and 2048 x 1536 from the full readout.
#include <gtest/gtest.h>

#include <vector>

#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace pull_threads_test {

// One host thread's pulls: the size its last query answered, and what each pull got.
struct Puller {
    HostThread thread;
    unsigned queriedWidth = 0, queriedHeight = 0;
    HRESULT queryResult = E_UNEXPECTED;
    HRESULT pullResult = E_UNEXPECTED;
    unsigned width = 0, height = 0;
};

enum class Step { Query, Pull, PullUnqueried };
struct Call {
    int puller;  // 0 or 1
    Step step;
};

constexpr unsigned kFullWidth = 2048, kFullHeight = 1536, kBinnedWidth = 640, kBinnedHeight = 480;

class PullThreads : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell15Camera();
        return OpenPresented(board_.controller, "Zorvell07", ModelFlagCcdInterlaced);
    }

    // The call on its thread. A pull after a query copies into a buffer of exactly the queried
    // size (so a larger image is written past its end); one without a query into a buffer of
    // the larger still.
    static void RunCall(HKestrio h, Puller &p, Step step)
    {
        p.thread.Run([&] {
            if (step == Step::Query) {
                p.queryResult = Kestrio_PullStillImage(h, nullptr, 24, &p.queriedWidth, &p.queriedHeight);
                return;
            }
            const bool queried = step == Step::Pull;
            std::vector<uint8_t> buffer(queried ? Rgb24ImageBytes(p.queriedWidth, p.queriedHeight)
                                                : Rgb24ImageBytes(kFullWidth, kFullHeight));
            p.pullResult = Kestrio_PullStillImage(h, buffer.data(), 24, &p.width, &p.height);
        });
    }

    sim::CcdCamera board_;
};

TEST_F(PullThreads, EachThreadsQueryHoldsItsStillForItsOwnPull)
{
    struct Case {
        const char *what;
        std::vector<Call> calls;
        // What each puller's pull gets: a binned (640 x 480) or a full still.
        bool binned[2];
    };
    // The stills queue binned first, then full.
    const Case kCases[] = {
        // The second query names the next still, not the one the first holds; each pull copies
        // its own.
        {"both query, the second pulls first", {{0, Step::Query}, {1, Step::Query}, {1, Step::Pull}, {0, Step::Pull}},
         {true, false}},
        {"both query, in order", {{0, Step::Query}, {1, Step::Query}, {0, Step::Pull}, {1, Step::Pull}},
         {true, false}},
        // A pull without a query passes over the still another thread's query holds.
        {"one pulls without a query", {{0, Step::Query}, {1, Step::PullUnqueried}, {0, Step::Pull}},
         {true, false}},
        // A query after another thread's query and pull names what is left.
        {"one after the other", {{0, Step::Query}, {0, Step::Pull}, {1, Step::Query}, {1, Step::Pull}},
         {true, false}},
    };
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    size_t stills = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        stills += 2;
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= stills; }));
        Puller pullers[2];
        for (const Call &call : c.calls) {
            Puller &p = pullers[call.puller];
            RunCall(h, p, call.step);
            if (call.step == Step::Query) {
                ASSERT_EQ(p.queryResult, S_OK) << call.puller;
            } else {
                ASSERT_EQ(p.pullResult, S_OK) << call.puller;
            }
        }
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            const Puller &p = pullers[i];
            EXPECT_EQ(p.width, c.binned[i] ? kBinnedWidth : kFullWidth);
            EXPECT_EQ(p.height, c.binned[i] ? kBinnedHeight : kFullHeight);
            if (p.queryResult == S_OK) {
                EXPECT_EQ(p.width, p.queriedWidth);
                EXPECT_EQ(p.height, p.queriedHeight);
            }
        }
        // Both stills were taken.
        unsigned width = 0, height = 0;
        EXPECT_EQ(Kestrio_PullStillImage(h, nullptr, 24, &width, &height), E_FAIL);
    }
    EXPECT_EQ(events.Count(EventError), 0u);
}

// A pull without a query finds only a still another thread holds: it fails and writes nothing,
// and the holder's pull gets it. A hold outlives a stop that dropped its still: that thread's
// next pull fails rather than copy a larger still of the next stream.
TEST_F(PullThreads, HeldStillsStayForTheirThreadAcrossOtherPullsAndAStop)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Puller a, b;
    {
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        RunCall(h, a, Step::Query);
        ASSERT_EQ(a.queryResult, S_OK);
        EXPECT_EQ(a.queriedWidth, kBinnedWidth);
        RunCall(h, b, Step::PullUnqueried);
        EXPECT_EQ(b.pullResult, E_FAIL);
        RunCall(h, a, Step::Pull);
        EXPECT_EQ(a.pullResult, S_OK);
        EXPECT_EQ(a.width, kBinnedWidth);

        ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 2; }));
        RunCall(h, a, Step::Query);
        ASSERT_EQ(a.queryResult, S_OK);
        EXPECT_EQ(a.queriedWidth, kBinnedWidth);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    a.width = 0;
    RunCall(h, a, Step::Pull);
    EXPECT_EQ(a.pullResult, E_FAIL);
    EXPECT_EQ(a.width, 0u);
    // The failed pull ended the hold: the full still is there for a query.
    RunCall(h, a, Step::Query);
    EXPECT_EQ(a.queryResult, S_OK);
    EXPECT_EQ(a.queriedWidth, kFullWidth);
    RunCall(h, a, Step::Pull);
    EXPECT_EQ(a.pullResult, S_OK);
    EXPECT_EQ(a.width, kFullWidth);
}

}  // namespace pull_threads_test
}  // namespace kestrio::test
