// A Start whose engine context cannot be allocated, on a colour and a grey model: it fails,
// leaves nothing running or open and no image to pull, keeps the host's settings, and once the
// memory is there again the next Start streams processed images and takes a still.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "drivers/framework.h"
#include "engine/image.h"
#include "refused_arrays.h"

namespace kestrio::test {
namespace engine_context_refused_test {

struct Case {
    const char *model;
    unsigned preview, still;  // resolution indices
    unsigned previewWidth, previewHeight, stillWidth, stillHeight;
    size_t contextBytes;  // the preview context's working frame, the allocation refused
};
const Case kCases[] = {
    // The binned preview reads 2560 x 960 and shows 1280 x 960: an RGB24 working frame of the
    // read size. The still is at the full readout.
    {"Zorvell08", 1, 0, 1280, 960, 2560, 1920, engine::DibStride(2560) * 960},
    // The USB3 row starts at 14 bits: a 48-bit working frame of its one readout.
    {"Deskorn04", 0, 0, 1360, 1024, 1360, 1024, engine::DibStride(1360) * 1024 * 2},
};

class EngineContextRefused : public SimCameraTest {
protected:
    CameraHandle Open(const Case &c)
    {
        if (std::string(c.model) == "Zorvell08") {
            zorvell08_ = sim::MakeZorvell08Camera(1);
            return OpenPresented(zorvell08_.controller, "Zorvell08", ModelFlagCcdInterlaced);
        }
        deskorn04_ = sim::MakeDeskornCamera(4, false);
        return OpenPresented(deskorn04_.controller, "Deskorn04", 0x1B4CD2);
    }
    sim::CcdCamera zorvell08_;
    sim::Ad9928Camera deskorn04_;
};

TEST_F(EngineContextRefused, StartFailsReleasesAllAndTheNextStartStreams)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.model);
        CameraHandle camera = Open(c);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        auto *streaming = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(streaming, nullptr);
        auto *driver = dynamic_cast<drivers::FamilyDriver *>(&streaming->device());
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.preview), S_OK);
        ASSERT_EQ(Kestrio_put_Gamma(h, 150), S_OK);

        Recorder refused, events;
        StopStreamOnExit stop{h};
        {
            FailArrayAllocations refuse(c.contextBytes);
            EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &refused), E_FAIL);
            EXPECT_GE(refuse.Refused(), 1u);
        }
        // Nothing was left behind: no stream, no open device, nothing to pull, no call.
        EXPECT_FALSE(streaming->stream().busy());
        EXPECT_FALSE(driver->IsOpen());
        std::vector<uint8_t> image(Rgb24ImageBytes(c.stillWidth, c.stillHeight));
        unsigned width = 0, height = 0;
        EXPECT_NE(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_TRUE(refused.Events().empty());
        int gamma = 0;
        EXPECT_EQ(Kestrio_get_Gamma(h, &gamma), S_OK);
        EXPECT_EQ(gamma, 150);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);

        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, c.previewWidth);
        EXPECT_EQ(height, c.previewHeight);
        ASSERT_EQ(Kestrio_Snap(h, c.still), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] {
            return events.CountLocked(EventError) >= 1 || events.CountLocked(EventStillImage) >= 1;
        }));
        ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, c.stillWidth);
        EXPECT_EQ(height, c.stillHeight);
        EXPECT_EQ(Kestrio_get_Gamma(h, &gamma), S_OK);
        EXPECT_EQ(gamma, 150);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

}  // namespace engine_context_refused_test
}  // namespace kestrio::test
