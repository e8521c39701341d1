// A still at another resolution that a setter's restart cuts short, on simulated cameras whose
// restarting setters close and reopen the board: the still's read is held at the board until the
// restart has begun, and the still comes once, after the restart, in pull and push mode. Before,
// the process thread's retry often took the lock ahead of the waiting restart, found the stream
// parked by the attempt cut short, and counted the request as served: the still never came.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "../clock_scope.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "sim_models.h"

namespace kestrio::test {
namespace still_across_restart_test {

struct Case {
    const char *name;
    std::shared_ptr<sim::SimController> (*make)();
    const char *displayName;
    uint32_t flags;
    unsigned preview, still;  // resolution indices
    // The setter whose restart interrupts the still.
    HRESULT (*restart)(HKestrio h);
    bool triggered;  // the stream runs in trigger mode after the restart
};

std::shared_ptr<sim::SimController> Zorvell07()
{
    return sim::MakeZorvell07Camera(1).controller;
}

std::shared_ptr<sim::SimController> Pavrel03()
{
    return sim::MakePavrel03();
}

const Case kCases[] = {
    {"CCD speed", Zorvell07, "Zorvell07", ModelFlagCcdInterlaced, 1, 0,
     [](HKestrio h) {
         unsigned short speed = 0;
         EXPECT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
         return Kestrio_put_Speed(h, static_cast<unsigned short>(speed == 0 ? 1 : 0));
     },
     false},
    {"CMOS trigger mode", Pavrel03, "Pavrel03", ModelFlagSensorCmos | ModelFlagUsb3 | ModelFlagBitDepth14, 1, 0,
     [](HKestrio h) { return Kestrio_put_Option(h, OptionTriggerMode, 1); }, true},
};

class StillAcrossRestart : public SimCameraTest {};

// Stills among pushed deliveries, or still events of pull mode.
size_t Stills(Recorder &host, bool pull)
{
    if (pull)
        return host.CountLocked(EventStillImage);
    return static_cast<size_t>(
        std::count_if(host.images.begin(), host.images.end(), [](const Delivery &d) { return d.isSnap != 0; }));
}

// Preview images pushed, or image events of pull mode.
size_t Previews(Recorder &host, bool pull)
{
    if (pull)
        return host.CountLocked(EventImage);
    return static_cast<size_t>(std::count_if(host.images.begin(), host.images.end(),
                                             [](const Delivery &d) { return !d.null && d.isSnap == 0; }));
}

TEST_F(StillAcrossRestart, AStillARestartCutsShortComesOnceAfterIt)
{
    const unsigned bound = static_cast<unsigned>(std::chrono::milliseconds(kWaitBound).count());
    for (const Case &c : kCases) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (pull ? " pull" : " push"));
            std::shared_ptr<sim::SimController> board = c.make();
            CameraHandle camera = OpenPresented(board, c.displayName, c.flags);
            HKestrio h = camera.get();
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(Kestrio_put_eSize(h, c.preview), S_OK);
            // A still held at the board must not end the stream as a camera that sends nothing.
            ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 0), S_OK);
            int stillWidth = 0, stillHeight = 0;
            ASSERT_EQ(Kestrio_get_Resolution(h, c.still, &stillWidth, &stillHeight), S_OK);
            Recorder host;
            host.keepBytes = false;
            StopStreamOnExit stop{h};
            ASSERT_EQ(pull ? Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &host)
                           : Kestrio_StartPushMode(h, Recorder::OnData, &host),
                      S_OK);
            ASSERT_TRUE(host.WaitUntil([&] { return Previews(host, pull) >= 1; }));

            // The still's frame, larger than the preview's, waits at the board when the restart
            // begins; the restart's own bring-up and the preview's frames go on.
            board->holdFramesOver(board->frameImageBytes());
            ASSERT_EQ(Kestrio_Snap(h, c.still), S_OK);
            ASSERT_TRUE(board->waitUntilFrameHeld(bound));
            ASSERT_EQ(c.restart(h), S_OK);
            board->holdFramesOver(0);
            ASSERT_TRUE(host.WaitUntil([&] { return Stills(host, pull) == 1; }));

            // Previews after the still: its request has left the queue, which a still at another
            // resolution holds at its front until served.
            if (pull) {
                ASSERT_EQ(Kestrio_Flush(h), S_OK);
            }
            const size_t previews = [&] {
                std::lock_guard<std::mutex> guard(host.lock);
                return Previews(host, pull);
            }();
            if (c.triggered) {
                ASSERT_EQ(Kestrio_Trigger(h, 2), S_OK);
            }
            ASSERT_TRUE(host.WaitUntil([&] { return Previews(host, pull) >= previews + 2; }));
            unsigned width = 0, height = 0;
            if (pull) {
                std::vector<uint8_t> still(Rgb24ImageBytes(static_cast<unsigned>(stillWidth),
                                                           static_cast<unsigned>(stillHeight)));
                ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
            }
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
            std::lock_guard<std::mutex> guard(host.lock);
            EXPECT_EQ(Stills(host, pull), 1u);
            if (!pull) {
                const auto still = std::find_if(host.images.begin(), host.images.end(),
                                                [](const Delivery &d) { return d.isSnap != 0; });
                ASSERT_NE(still, host.images.end());
                width = static_cast<unsigned>(still->header.biWidth);
                height = static_cast<unsigned>(still->header.biHeight);
            }
            EXPECT_EQ(width, static_cast<unsigned>(stillWidth));
            EXPECT_EQ(height, static_cast<unsigned>(stillHeight));
            EXPECT_EQ(host.CountLocked(EventError), 0u);
            EXPECT_TRUE(std::none_of(host.images.begin(), host.images.end(), [](const Delivery &d) { return d.null; }));
        }
    }
}

}  // namespace still_across_restart_test
}  // namespace kestrio::test
