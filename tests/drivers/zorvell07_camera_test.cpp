// A simulated Zorvell07 through the exported functions, on either board: each readout streams in
// pull and push mode, a still at the full readout comes from the binned preview with its exposure
// doubled (and on the short-form board traded for gain), unplugging ends the stream, and its
// constants; the exposure range follows the board the last open found, and asking for it opens
// nothing.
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

class Zorvell07Boards : public Zorvell07Camera, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Zorvell07Boards, StreamsEachReadoutWithAStillAtTheFullOneAndEndsOnUnplug)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 0, 0);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 640, 480);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ExpectPushModeImages(h, 2048, 1536);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    ExpectUnplugEndsThePullStream(h, 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, Zorvell07Boards, ::testing::Values(kLongForm, kShortForm));

// The still's writes after the full readout's table, and the preview's after the binned one's,
// for a binned preview of 20,000 us at gain 300 (automatic exposure off).
struct StillCase {
    const char *board;
    uint8_t revision;
    size_t fullTableWrites, binnedTableWrites;  // the tables' entries less their pauses
    std::vector<std::pair<uint16_t, uint32_t>> still, back;
};

TEST_F(Zorvell07Camera, AStillFromTheBinnedPreviewDoublesItsExposureTradedForGainOnTheShortFormBoard)
{
    const StillCase kCases[] = {
        // 40,000 us in the full readout's frames and lines (no whole frame, 500 lines), gain 300
        // as it was (code 496); back at the binned readout 20,000 us is 248 lines.
        {"long form", kLongForm, 440 - 4, 169 - 4, {{99, 4096}, {100, 317u << 12}, {5, 496}},
         {{99, 4096}, {100, 3u << 12}, {5, 496}}},
        // 40,000 us at gain 300 is past what the full readout takes (77,376 us at gain 100 =
        // 7,737,600 / 40,000 = 193 < 300): 77,376 us (870 lines) at gain 155 (code 333).
        {"short form", kShortForm, 196 - 2, 134 - 4, {{99, 1u << 12}, {1, 333}}, {{99, 150u << 12}, {1, 496}}},
    };
    for (const StillCase &c : kCases) {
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
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 300), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        std::vector<uint8_t> still(Rgb24ImageBytes(2048, 1536));
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
        EXPECT_EQ(width, 2048u);
        EXPECT_EQ(height, 1536u);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);

        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        const auto expectAt = [&](size_t at, const std::vector<std::pair<uint16_t, uint32_t>> &expected) {
            ASSERT_GE(writes.size(), at + expected.size());
            for (size_t i = 0; i < expected.size(); i++) {
                EXPECT_EQ(writes[at + i].reg, expected[i].first) << at + i;
                EXPECT_EQ(writes[at + i].value, expected[i].second) << at + i;
            }
        };
        expectAt(c.fullTableWrites, c.still);
        expectAt(c.fullTableWrites + c.still.size() + c.binnedTableWrites, c.back);
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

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
