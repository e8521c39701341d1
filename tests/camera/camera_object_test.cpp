// The camera object built on the template with the fake device: construction, the model's
// tables, interfaces and the life cycle through the exported functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include "test_camera.h"

namespace kestrio {
namespace {

using test::OpenTestCamera;
using test::TestCameraPtr;
using test::TestModel;

TEST(CameraObject, OpenBuildsTheDeviceAndTheEngineWithoutTouchingTheDevice)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->settings().Engine());
    EXPECT_EQ(camera->fake().opens.load(), 0);
    EXPECT_EQ(camera->fake().ensureOpens.load(), 0);
    EXPECT_EQ(camera->fake().Speed(), 3);  // the model's maximum
    EXPECT_EQ(camera->fake().Mode(), 1);
    EXPECT_EQ(camera->tables().previewCount, 2u);
    EXPECT_EQ(camera->tables().frameBytes, 16u * 8u);
}

TEST(CameraObject, StorePathIsTheRootAndTheClassName)
{
    const ModelRecord model = TestModel();
    struct Case {
        const char *root;
        int whiteBalanceMode;
        const char *key;
    } cases[] = {
        {nullptr, 1, ""},
        {"", 1, ""},
        {"C:\\store", 1, "TestCamera"},
        {"C:\\store", 0, "TestCamera@WBRGB"},
    };
    for (const Case &c : cases) {
        TestCameraPtr camera(OpenTestCamera(model, c.whiteBalanceMode, c.root));
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->settings().key(), c.key) << (c.root ? c.root : "null");
        if (c.key[0] != '\0')
            EXPECT_STREQ(camera->settings().storePath(), "C:\\store\\TestCamera");
        else
            EXPECT_EQ(camera->settings().storePath(), nullptr);
    }
}

struct Counter {
    std::atomic<int> frames{0};
    std::atomic<int> events{0};
    static void OnData(const void *image, const BITMAPINFOHEADER *, int, void *ctx)
    {
        if (image != nullptr)
            static_cast<Counter *>(ctx)->frames++;
    }
    static void OnEvent(unsigned event, void *ctx)
    {
        if (event == EventImage)
            static_cast<Counter *>(ctx)->events++;
    }
};

bool WaitFor(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        SleepMs(1);
    }
    return true;
}

// A thousand cycles in both modes, the engine rebuilt for every start as a real sensor open
// does. Leaks show under the address sanitizer; every Stop must come back promptly.
TEST(CameraObject, AThousandStartStopCyclesStopPromptly)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    ASSERT_NE(camera, nullptr);
    camera->fake().rebuildEngineOnOpen = true;
    HKestrio h = HandleFromCamera(camera.get());
    Counter counter;
    int64_t slowestStopMs = 0;
    for (int i = 0; i < 1000; i++) {
        const bool pull = i % 2 != 0;
        ASSERT_EQ(pull ? Kestrio_StartPullModeWithCallback(h, Counter::OnEvent, &counter)
                       : Kestrio_StartPushMode(h, Counter::OnData, &counter),
                  S_OK)
            << i;
        if (i % 100 < 2) {
            // Now and then see frames through before stopping, in each mode.
            const int before = counter.frames + counter.events;
            ASSERT_TRUE(WaitFor([&] { return counter.frames + counter.events > before; })) << i;
        }
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        slowestStopMs = std::max<int64_t>(slowestStopMs, ms.count());
    }
    EXPECT_EQ(camera->fake().opens.load(), 1000);
    EXPECT_EQ(camera->fake().stops.load(), 1000);
    EXPECT_LT(slowestStopMs, 200);
}

}  // namespace
}  // namespace kestrio
