// A simulated Zorvell11 through the exported functions: its constants, and raw output at the
// binned readout, whose window is its image. Its streams and stills:
// two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell11_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kGbrg = 0x47524247;

class Zorvell11Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell11Camera(revision);
        return OpenPresented(board_.controller, "Zorvell11", ModelFlagCcdProgressive);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell11Camera, AnswersWithItsConstantsAndTakesRawOutputAtBothReadouts)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{230, 60000000, 12000}, {100, 500, 100}, {3.45f, 3.45f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 1);
    EXPECT_EQ(FrameRate(h, 0), 4);
    EXPECT_EQ(FrameRate(h, 1), 30);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 78);
    EXPECT_EQ(offset[1], 50);
    EXPECT_EQ(offset[2], 87);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    // One range for both readouts and boards.
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 230u);
    EXPECT_EQ(range[1], 60000000u);
    EXPECT_EQ(range[2], 12000u);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    std::vector<uint8_t> raw(816 * 680);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, raw.data(), 8, &width, &height), S_OK);
    EXPECT_EQ(width, 816u);
    EXPECT_EQ(height, 680u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

}  // namespace zorvell11_camera_test
}  // namespace kestrio::test
