// The simulated 3.1 MP FX2 cameras of the second group through the exported functions: each row
// enumerated under its display name with its constants, stills at another resolution, hardware
// regions set and moved while streaming, Dervale02's crop mode, Fyllane06's full frames and its
// software and external trigger, and an unplug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"

namespace kestrio::test {
namespace fx2_3mp_second_camera_test {

class Fx2ThreeMpCamera : public SimCameraTest {
protected:
    CameraHandle Open(std::shared_ptr<sim::SimController> camera, const char *name, uint32_t flags)
    {
        return OpenPresented(std::move(camera), name, flags);
    }
    // Waits for `count` more images of width x height in push mode than had come before.
    void ExpectImagesOf(Recorder &host, int width, int height, size_t count = 2)
    {
        ExpectImagesAfter(host, width, height, FramesOfSize(host.Images(), width, height) + count);
    }
    // Waits until `total` images of width x height have come. A triggered frame can come before
    // the call returns, so a test counts before it triggers.
    void ExpectImagesAfter(Recorder &host, int width, int height, size_t total)
    {
        EXPECT_TRUE(WaitForFramesInAll(host, total, width, height)) << width << " x " << height;
    }
};

TEST_F(Fx2ThreeMpCamera, EachRowReportsItsConstants)
{
    struct Case {
        std::shared_ptr<sim::SimController> (*make)();
        const char *name;
        uint32_t flags;
        unsigned expoRange[3];
        unsigned short gainRange[3];
        std::vector<float> pixelSizes;
        std::vector<int> frameRates;
        int stills;
        double matrix0;
    } const cases[] = {
        {sim::MakeFyllane02, "Fyllane02", 0x9, {244, 2000000, 94000}, {100, 500, 100}, {3.2f, 6.4f, 9.6f},
         {13, 33, 45}, 3, 1.80786},
        {sim::MakeDervale03, "Dervale03", 0x9, {244, 2000000, 94000}, {100, 500, 100}, {3.2f, 6.4f, 9.6f},
         {13, 33, 45}, 3, 1.464067},
        {[] { return sim::MakeFyllane06(); }, "Fyllane02", 0x380009, {244, 2000000, 94000}, {100, 500, 100},
         {3.2f, 6.4f, 9.6f}, {13, 33, 45}, 0, 1.80786},
        {sim::MakeDervale02, "Dervale02", 0x1, {128, 2000000, 1280}, {100, 300, 100}, {3.2f, 6.4f}, {12, 30}, 2,
         1.80786},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.flags);
        CameraHandle camera = Open(c.make(), c.name, c.flags);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{c.expoRange[0], c.expoRange[1], c.expoRange[2]},
                                 {c.gainRange[0], c.gainRange[1], c.gainRange[2]},
                                 c.pixelSizes,
                                 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 5);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), c.stills);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
        unsigned index = 9;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, 1u);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        for (unsigned i = 0; i < c.frameRates.size(); i++)
            EXPECT_EQ(object->get_ResolutionMaxFrameRate(i), c.frameRates[i]) << i;
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(7), c.frameRates.back());
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ((std::vector<int>(offset, offset + 3)), (std::vector<int>{115, 100, 122}));
        double matrix[9] = {};
        ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
        EXPECT_EQ(matrix[0], c.matrix0);
        int mode = 0;
        EXPECT_EQ(Kestrio_get_Mode(h, &mode), E_NOTIMPL);
        // Only Dervale02 has the crop mode.
        EXPECT_EQ(Kestrio_put_RoiMode(h, 0, 0, 0), std::string(c.name) == "Dervale02" ? S_OK : E_NOTIMPL);
        // A hardware event has nothing to recover on these boards.
        const uint64_t requests = camera_->requests().size();
        EXPECT_EQ(object->RecoverDevice(-4), S_OK);
        EXPECT_EQ(camera_->requests().size(), requests);
        EXPECT_EQ(Kestrio_put_Speed(h, 9), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
    }
}

TEST_F(Fx2ThreeMpCamera, StillsAtAnotherResolution)
{
    {
        CameraHandle camera = Open(sim::MakeFyllane02(), "Fyllane02", 0x9);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 1, 0);
    }
    {
        CameraHandle camera = Open(sim::MakeDervale03(), "Dervale03", 0x9);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 2, 1);
    }
    CameraHandle camera = Open(sim::MakeDervale02(), "Dervale02", 0x1);
    ASSERT_NE(camera, nullptr);
    StreamWithStill(camera.get(), 1, 0);
}

TEST_F(Fx2ThreeMpCamera, HardwareRegionsSetAndMovedWhileStreaming)
{
    struct Case {
        std::shared_ptr<sim::SimController> (*make)();
        const char *name;
        unsigned index;
        int width, height;
    } const cases[] = {
        {sim::MakeFyllane02, "Fyllane02", 1, 1024, 768},
        {sim::MakeDervale03, "Dervale03", 2, 680, 510},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.make(), c.name, 0x9);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        ExpectImagesOf(host, c.width, c.height);
        ASSERT_EQ(Kestrio_put_Roi(h, 100, 52, 202, 150), S_OK);
        ExpectImagesOf(host, 202, 150);
        // Moved, and a speed change taken at a frame boundary: the size stays the region's.
        ASSERT_EQ(Kestrio_put_Roi(h, 300, 200, 202, 150), S_OK);
        ASSERT_EQ(Kestrio_put_Speed(h, 2), S_OK);
        ExpectImagesOf(host, 202, 150, 3);
        // The read thread takes the speed at its next frame boundary; images of frames read
        // before it may still be on their way.
        EXPECT_TRUE(host.WaitUntil([&] {
            const std::map<uint16_t, uint16_t> registers = camera_->sensorRegisters();
            const auto speed = registers.find(0x0A);
            return speed != registers.end() && speed->second == 0x8001;
        }));
        ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 0, 0), S_OK);
        ExpectImagesOf(host, c.width, c.height);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(host.Count(EventError), 0u);
    }
}

TEST_F(Fx2ThreeMpCamera, Dervale02CropModeReadsItsPartOfTheWindow)
{
    CameraHandle camera = Open(sim::MakeDervale02(), "Dervale02", 0x1);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_RoiMode(h, 5, -20, 900), S_OK);
    int mode = 0, x = -1, y = -1;
    ASSERT_EQ(Kestrio_get_RoiMode(h, &mode, &x, &y), S_OK);
    EXPECT_EQ((std::vector<int>{mode, x, y}), (std::vector<int>{1, 0, 600}));
    EXPECT_EQ(Kestrio_get_RoiMode(h, nullptr, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(Kestrio_put_RoiMode(h, 1, 400, 300), S_OK);
    ExpectPushModeImages(h, 800, 600);
    const std::map<uint16_t, uint16_t> registers = camera_->sensorRegisters();
    EXPECT_EQ(registers.at(0x01), 188 + 300);
    EXPECT_EQ(registers.at(0x02), 256 + 400);
    EXPECT_EQ(registers.at(0x04), 799);
    EXPECT_EQ(registers.at(0x22), 0);
    ExpectUnplugEndsThePullStream(h, 1);
}

TEST_F(Fx2ThreeMpCamera, Fyllane06StreamsFullFramesAndTriggers)
{
    std::shared_ptr<sim::TriggeredWindowSensor> sensor;
    CameraHandle camera = Open(sim::MakeFyllane06(&sensor), "Fyllane02", 0x380009);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    // Full frames in transfers of half their 64 lines.
    ExpectImagesOf(host, 2048, 1536, 6);
    EXPECT_EQ(camera_->largestBulkRequest(), 65536);

    // Software trigger: one frame per trigger, counts above one refused.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    EXPECT_TRUE(sensor->triggerReadMode());
    EXPECT_EQ(Kestrio_Trigger(h, 3), E_INVALIDARG);
    const uint32_t taken = sensor->softwareTriggers();
    const size_t before = host.ImageCount();
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    EXPECT_EQ(sensor->softwareTriggers(), taken + 1);
    EXPECT_TRUE(host.WaitUntil([&] { return host.images.size() >= before + 1; }));
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.images.size() >= before + 2; }));
    EXPECT_EQ(Kestrio_Trigger(h, 0), S_OK);
    // A changed region in trigger mode clears the board's DMA.
    const auto dmaClears = [&] {
        const std::vector<sim::RequestRecord> requests = camera_->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const sim::RequestRecord &r) { return r.request == wire::kDmaClear; });
    };
    const auto clears = dmaClears();
    ASSERT_EQ(Kestrio_put_Roi(h, 0, 0, 512, 256), S_OK);
    EXPECT_EQ(dmaClears(), clears + 1);
    // The read waiting for its trigger is the whole frame's; the region is the next one's.
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.images.size() >= before + 3; }));
    const size_t regionFrames = FramesOfSize(host.Images(), 512, 256);
    ASSERT_EQ(Kestrio_Trigger(h, 1), S_OK);
    ExpectImagesAfter(host, 512, 256, regionFrames + 1);

    // External trigger: a pulse on the input lets one frame go; Trigger has nothing to send.
    ASSERT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), S_OK);
    EXPECT_EQ(Kestrio_Trigger(h, 1), S_FALSE);
    camera_->pulseExternalTrigger();
    ExpectImagesAfter(host, 512, 256, regionFrames + 2);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(host.Count(EventError), 0u);
}

}  // namespace fx2_3mp_second_camera_test
}  // namespace kestrio::test
