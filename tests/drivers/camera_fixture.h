// Shared by the end-to-end driver tests: a simulated camera opened through the exported
// functions by the identifier enumeration reports, and the checks of what it delivers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../camera/test_host.h"
#include "camera/streaming_camera.h"
#include "driver_fixture.h"
#include "drivers/registry.h"
#include "kestrio.h"

namespace kestrio::test {

struct CloseHandle {
    void operator()(KestrioCamera *h) const { Kestrio_Close(h); }
};
using CameraHandle = std::unique_ptr<KestrioCamera, CloseHandle>;

// Every product ID a model row of the library's table registers, in order: what all models share
// is checked on each.
inline std::vector<uint16_t> RegisteredProductIds()
{
    std::set<uint16_t> ids;
    const ModelTable &table = LibraryModelTable();
    for (size_t i = 0; i < table.count; i++)
        if (table.rows[i].model != nullptr)
            for (uint16_t id : table.rows[i].productId)
                if (id != 0)
                    ids.insert(id);
    return {ids.begin(), ids.end()};
}

// The bytes of a 24-bit image as the pull functions write it: rows padded to four bytes.
inline size_t Rgb24ImageBytes(unsigned width, unsigned height)
{
    return (size_t{width} * 3 + 3) / 4 * 4 * height;
}

// Which frame of the simulated board a raw delivery holds, checked whole at its sample width: its
// number, or -1 where it is none (torn, or samples of the wrong width). Two-byte samples are the
// board's of `depth` bits, or the board's bytes at the top of `depth` bits: a frame read at 8 bits
// and handed out after OptionHighBitDepth went on. The few dead pixels the camera repairs may
// differ. Past the first 64 samples, every step-th is checked.
inline int64_t RawFrameOf(const Delivery &d, uint32_t lastFrame, uint8_t depth, uint32_t step = 1)
{
    constexpr uint32_t kRepaired = 8;
    const bool twoBytes = d.header.biBitCount == 16;
    const uint32_t samples = static_cast<uint32_t>(d.header.biWidth) * static_cast<uint32_t>(d.header.biHeight);
    if (samples < 64 || d.bytes.size() != size_t{samples} * (twoBytes ? 2 : 1))
        return -1;
    const auto sampleAt = [&](uint32_t p) -> uint16_t {
        return twoBytes ? static_cast<uint16_t>(d.bytes[2 * p] | d.bytes[2 * p + 1] << 8) : d.bytes[p];
    };
    for (const bool widened : {false, true}) {
        if (widened && !twoBytes)
            break;
        const auto expected = [&](uint32_t frame, uint32_t p) -> uint16_t {
            if (!twoBytes)
                return sim::SimController::FrameByte(frame, p);
            return widened ? static_cast<uint16_t>(sim::SimController::FrameByte(frame, p) << (depth - 8))
                           : sim::SimController::FrameSample(frame, p, depth);
        };
        for (uint32_t frame = 0; frame <= lastFrame; frame++) {
            uint32_t differ = 0;
            for (uint32_t p = 0; p < 64; p++)
                differ += sampleAt(p) != expected(frame, p) ? 1 : 0;
            if (differ > 1)
                continue;
            for (uint32_t p = 64; p < samples && differ <= kRepaired; p += step)
                differ += sampleAt(p) != expected(frame, p) ? 1 : 0;
            if (differ <= kRepaired)
                return frame;
            break;
        }
    }
    return -1;
}

// Streams run with the models' frame deadlines in real time: the simulated camera takes real
// time to send a large frame. A test that needs a faster clock sets its own scope.
class SimCameraTest : public SimBusTest {
protected:
    ClockSpeedScope streamingClock_{1};

    // Presents the camera and opens it by its enumerated identifier; checks the row it shows.
    CameraHandle OpenPresented(std::shared_ptr<sim::SimController> camera, const std::string &displayName,
                               uint32_t flags)
    {
        const std::string id = Present(std::move(camera));
        KestrioEnumRecord records[KESTRIO_MAX];
        const unsigned count = Kestrio_Enum(records);
        for (unsigned i = 0; i < count; i++) {
            if (id == records[i].id) {
                EXPECT_EQ(records[i].displayName, displayName);
                EXPECT_EQ(records[i].model->flags, flags);
                return CameraHandle(Kestrio_Open(records[i].id));
            }
        }
        ADD_FAILURE() << id << " not enumerated";
        return nullptr;
    }
    // The same for a model's row on the port: its name, and its twin's for a USB2 port.
    CameraHandle OpenRow(std::shared_ptr<sim::SimController> camera, const std::string &name, bool usb2Port)
    {
        return OpenPresented(std::move(camera), usb2Port ? name + "(USB2.0)" : name, RowFlags(usb2Port));
    }

    // What a model reports of its constants: exposure and gain ranges (minimum, maximum,
    // default), the pixel size at each resolution, and its driver's whole-frame deadline in
    // video mode.
    struct ModelConstants {
        unsigned expoRange[3];
        unsigned short gainRange[3];
        std::vector<float> pixelSizes;
        uint32_t frameDeadlineMs;
    };
    void ExpectModelConstants(HKestrio h, const ModelConstants &expected)
    {
        unsigned expo[3] = {};
        ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &expo[0], &expo[1], &expo[2]), S_OK);
        unsigned short gain[3] = {};
        ASSERT_EQ(Kestrio_get_ExpoAGainRange(h, &gain[0], &gain[1], &gain[2]), S_OK);
        for (unsigned i = 0; i < 3; i++) {
            EXPECT_EQ(expo[i], expected.expoRange[i]) << i;
            EXPECT_EQ(gain[i], expected.gainRange[i]) << i;
        }
        for (unsigned i = 0; i < expected.pixelSizes.size(); i++) {
            float x = 0, y = 0;
            ASSERT_EQ(Kestrio_get_PixelSize(h, i, &x, &y), S_OK);
            EXPECT_FLOAT_EQ(x, expected.pixelSizes[i]);
            EXPECT_FLOAT_EQ(y, expected.pixelSizes[i]);
        }
        auto *camera = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(camera, nullptr);
        auto *driver = dynamic_cast<drivers::FamilyDriver *>(&camera->device());
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->traits().videoDeadlineMs, expected.frameDeadlineMs);
    }

    // A resolution's maximum frame rate through the camera's internal interface; -1 without it.
    static int FrameRate(HKestrio h, unsigned index)
    {
        void *internal = nullptr;
        if (CameraFromHandle(h)->QueryInterface(IID_IKestrioInternal, &internal) != S_OK)
            return -1;
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        const int rate = frameRates->get_ResolutionMaxFrameRate(index);
        frameRates->Release();
        return rate;
    }

    // Pushed images of width x height among `images`.
    static size_t FramesOfSize(const std::vector<Delivery> &images, int width, int height)
    {
        size_t n = 0;
        for (const Delivery &d : images)
            n += d.header.biWidth == width && d.header.biHeight == height ? 1 : 0;
        return n;
    }

    // Waits until `total` pushed images of width x height have come. Where a trigger lets out a
    // counted number of frames, the count before it is taken before the trigger: its frames can
    // come before the wait begins.
    static bool WaitForFramesInAll(Recorder &host, size_t total, int width, int height)
    {
        return host.WaitUntil([&] { return FramesOfSize(host.images, width, height) >= total; });
    }

    // Waits for `count` more pushed images of width x height than had come before.
    static bool WaitForFrames(Recorder &host, size_t count, int width, int height)
    {
        return WaitForFramesInAll(host, FramesOfSize(host.Images(), width, height) + count, width, height);
    }

    // Streams in push mode until two images have come, stops, and expects every delivery to be
    // an image of width x height.
    void ExpectPushModeImages(HKestrio h, int width, int height)
    {
        Recorder host;
        host.keepBytes = false;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        // Stopped: no callback touches the deliveries any more.
        for (const Delivery &d : host.images) {
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biWidth, width);
            EXPECT_EQ(d.header.biHeight, height);
        }
    }

    // Pulls the first image of a pull-mode stream at 24 bits and expects its size.
    void ExpectPullModeImage(HKestrio h, unsigned width, unsigned height)
    {
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image(Rgb24ImageBytes(width, height));
        unsigned pulledWidth = 0, pulledHeight = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &pulledWidth, &pulledHeight), S_OK);
        EXPECT_EQ(pulledWidth, width);
        EXPECT_EQ(pulledHeight, height);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }

    // Takes the images queued so far, then pulls the next one to come at the given depth. An
    // image's event may reach the host after the image was taken here, so an event alone promises
    // no image: each new event is followed by a pull, a few at most.
    static HRESULT PullNextImage(HKestrio h, Recorder &events, uint8_t *image, unsigned *width, unsigned *height,
                                 int bits = 24)
    {
        while (Kestrio_PullImage(h, image, bits, width, height) == S_OK) {
        }
        HRESULT result = E_FAIL;
        for (int attempt = 0; attempt < 4 && result != S_OK; attempt++) {
            const size_t before = events.Count(EventImage);
            if (!events.WaitUntil([&] { return events.CountLocked(EventImage) > before; }))
                break;
            result = Kestrio_PullImage(h, image, bits, width, height);
        }
        return result;
    }

    // Streams in pull mode at a resolution, unplugs the camera once an image has come, and
    // expects the stream to end as disconnected.
    void ExpectUnplugEndsThePullStream(HKestrio h, unsigned resolution)
    {
        ASSERT_EQ(Kestrio_put_eSize(h, resolution), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        bus_.unplug(path_);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventDisconnected) >= 1; }));
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
    }

    // Streams in pull mode at a resolution, takes a still at another, and stops. Checks the
    // sizes of a preview image before and after the still and of the still.
    void StreamWithStill(HKestrio h, unsigned preview, unsigned still)
    {
        int previewWidth = 0, previewHeight = 0, stillWidth = 0, stillHeight = 0;
        ASSERT_EQ(Kestrio_get_Resolution(h, preview, &previewWidth, &previewHeight), S_OK);
        ASSERT_EQ(Kestrio_get_Resolution(h, still, &stillWidth, &stillHeight), S_OK);
        const KestrioResolution previewSize{static_cast<uint32_t>(previewWidth), static_cast<uint32_t>(previewHeight)};
        const KestrioResolution stillSize{static_cast<uint32_t>(stillWidth), static_cast<uint32_t>(stillHeight)};
        ASSERT_EQ(Kestrio_put_eSize(h, preview), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        unsigned width = 0, height = 0;
        std::vector<uint8_t> image(Rgb24ImageBytes(previewSize.width, previewSize.height));
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, previewSize.width) << preview;
        EXPECT_EQ(height, previewSize.height) << preview;

        ASSERT_EQ(Kestrio_Snap(h, still), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        std::vector<uint8_t> stillImage(Rgb24ImageBytes(stillSize.width, stillSize.height));
        ASSERT_EQ(Kestrio_PullStillImage(h, stillImage.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, stillSize.width) << still;
        EXPECT_EQ(height, stillSize.height) << still;

        // The preview goes on at its own size after the still.
        ASSERT_EQ(PullNextImage(h, events, image.data(), &width, &height), S_OK);
        EXPECT_EQ(width, previewSize.width) << preview;
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
        EXPECT_EQ(events.Count(EventError), 0u);
    }

    // A call that talks to the device and the answers a started or a stopped camera gives it.
    struct RacingCall {
        const char *what;
        std::function<HRESULT(HKestrio)> call;
        std::vector<HRESULT> answers;
    };
    // Makes the calls over and over while another thread starts and stops the camera `cycles`
    // times: a call that loses the race to a Stop answers as on a stopped camera, never with a
    // code of its own. Returns how many rounds of calls were made.
    static size_t RaceAgainstStartAndStop(HKestrio h, const std::vector<RacingCall> &calls, int cycles)
    {
        std::atomic<bool> done{false};
        std::thread cycler([&] {
            for (int i = 0; i < cycles; i++) {
                EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, nullptr, nullptr), S_OK) << i;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                EXPECT_EQ(Kestrio_Stop(h), S_OK) << i;
            }
            done = true;
        });
        std::map<std::string, std::map<HRESULT, size_t>> unexpected;
        size_t rounds = 0;
        while (!done.load()) {
            for (const RacingCall &c : calls) {
                const HRESULT hr = c.call(h);
                if (std::find(c.answers.begin(), c.answers.end(), hr) == c.answers.end())
                    unexpected[c.what][hr]++;
            }
            rounds++;
        }
        cycler.join();
        for (const auto &call : unexpected)
            for (const auto &answer : call.second)
                ADD_FAILURE() << call.first << " answered 0x" << std::hex << static_cast<uint32_t>(answer.first)
                              << std::dec << " " << answer.second << " times";
        return rounds;
    }

    // The same for a model without stills at another resolution: a still is asked at the
    // preview index and comes from the preview; the stored still index stays 0.
    void StreamWithPreviewStill(HKestrio h, unsigned index)
    {
        int width = 0, height = 0;
        ASSERT_EQ(Kestrio_get_Resolution(h, index, &width, &height), S_OK);
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        std::vector<uint8_t> image(Rgb24ImageBytes(static_cast<unsigned>(width), static_cast<unsigned>(height)));
        unsigned pulledWidth = 0, pulledHeight = 0;
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &pulledWidth, &pulledHeight), S_OK);
        EXPECT_EQ(pulledWidth, static_cast<unsigned>(width)) << index;
        EXPECT_EQ(pulledHeight, static_cast<unsigned>(height)) << index;
        EXPECT_EQ(Kestrio_Snap(h, 0xFFFFFFFF), index == 0 ? S_OK : E_NOTIMPL);
        EXPECT_EQ(Kestrio_Snap(h, index + 1), E_NOTIMPL);
        ASSERT_EQ(Kestrio_Snap(h, index), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 24, &pulledWidth, &pulledHeight), S_OK);
        EXPECT_EQ(pulledWidth, static_cast<unsigned>(width)) << index;
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
};

}  // namespace kestrio::test
