// A simulated Zorvell11 through the exported functions, on either board: each readout streams
// (raw output too, the binned window being its image), a still at the full readout from the
// binned preview hands the preview's exposure and gain to the full table's walk; its constants.
#include <gtest/gtest.h>

#include <algorithm>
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

class Zorvell11Boards : public Zorvell11Camera, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Zorvell11Boards, StreamsEachReadoutWithAStillAtTheFullOneAndEndsOnUnplug)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 816, 680);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    ExpectUnplugEndsThePullStream(h, 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, Zorvell11Boards, ::testing::Values(kLongForm, kShortForm));

TEST_F(Zorvell11Camera, AStillFromTheBinnedPreviewHandsItsExposureToTheFullTablesWalk)
{
    const struct {
        const char *board;
        uint8_t revision;
        std::vector<std::pair<uint16_t, uint32_t>> exposure;  // written together in the walk
        std::pair<uint16_t, uint32_t> gain;
    } kCases[] = {
        // 20,000 us at speed 1: no whole frame, 177 lines of 3226 clocks (1882 left of 2059),
        // or 179 of 3196 (1880 left); gain 200 is code 582.
        {"long form", kLongForm, {{99, 4096}, {100, 1882u << 12}}, {5, 582}},
        {"short form", kShortForm, {{98, 0}, {99, 1880u << 12}}, {1, 582}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.board);
        CameraHandle camera = Open(c.revision);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
        Recorder events;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 20000), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 200), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        // The full readout's walk carries the exposure and the gain in its slots.
        std::vector<std::pair<uint16_t, uint32_t>> writes;
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            writes.emplace_back(w.reg, w.value);
        const auto exposure = std::search(writes.begin(), writes.end(), c.exposure.begin(), c.exposure.end());
        ASSERT_NE(exposure, writes.end());
        const auto gain = std::find(writes.begin(), writes.end(), c.gain);
        ASSERT_NE(gain, writes.end());
        // Both inside the full walk, before its closing 32 := 1, not written after it.
        const auto closing = std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint32_t>(32, 1));
        EXPECT_LT(exposure - writes.begin(), closing - writes.begin());
        EXPECT_LT(gain - writes.begin(), closing - writes.begin());
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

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
