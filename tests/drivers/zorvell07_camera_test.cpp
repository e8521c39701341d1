// A simulated Zorvell07 through the exported functions: its constants; the exposure range
// follows the board the last open found, and asking for it opens nothing. Its streams and
// stills: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell07_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kGbrg = 0x47524247;

class Zorvell07Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell07Camera(revision);
        return OpenPresented(board_.controller, "Zorvell07", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell07Camera, AnswersWithItsConstantsAndTheRangeOfTheBoardLastOpened)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // Nothing has told the board yet: the range the camera is built with.
    ExpectModelConstants(h, {{200, 60000000, 50000}, {100, 500, 100}, {3.45f, 10.35f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(FrameRate(h, 0), 6);
    EXPECT_EQ(FrameRate(h, 1), 41);
    EXPECT_EQ(FrameRate(h, 5), 41);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 368);
    EXPECT_EQ(offset[1], 256);
    EXPECT_EQ(offset[2], 371);

    // The binned readout's raw frame (2048 x 240) is not its image.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder events;
    EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_INVALIDARG);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 0), S_OK);

    // A start tells the short-form board; its range then holds for each preview index, and
    // asking for it sends nothing to the stopped camera.
    {
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        EXPECT_EQ(Kestrio_get_Field(h), 1);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
    }
    camera_->clearRequests();
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 184u);
    EXPECT_EQ(range[1], 23000u);
    EXPECT_EQ(range[2], 23000u);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 178u);
    EXPECT_EQ(range[1], 77376u);
    EXPECT_EQ(range[2], 77376u);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace zorvell07_camera_test
}  // namespace kestrio::test
