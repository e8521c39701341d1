// A simulated Zorvell08 through the exported functions, on either board: each readout streams,
// a still at the full readout from the binned preview keeps the preview's exposure and gain and
// comes out in the full readout's order (GBRG) while the preview runs in GRBG, and a Start
// without a context to render them fails; its constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "engine/image.h"
#include "refused_arrays.h"

namespace kestrio::test {
namespace zorvell08_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kGbrg = 0x47524247;

class Zorvell08Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell08Camera(revision);
        return OpenPresented(board_.controller, "Zorvell08", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

class Zorvell08Boards : public Zorvell08Camera, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Zorvell08Boards, StreamsEachReadoutWithAStillAtTheFullOneAndEndsOnUnplug)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 1, 0);
    StreamWithStill(h, 0, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 1280, 960);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    ExpectUnplugEndsThePullStream(h, 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, Zorvell08Boards, ::testing::Values(kLongForm, kShortForm));

TEST_F(Zorvell08Camera, AStillFromTheBinnedPreviewKeepsItsExposureAndComesInTheFullReadoutsOrder)
{
    const struct {
        const char *board;
        uint8_t revision;
        size_t fullTableWrites, binnedTableWrites;  // the tables' entries less their pauses
        std::vector<std::pair<uint16_t, uint32_t>> still, back;
    } kCases[] = {
        // 20,000 us is 197 lines: 851 left of the full readout's 1048, 825 of the binned 1022.
        {"long form", kLongForm, 441 - 4, 309 - 4, {{99, 4096}, {100, 851u << 12}, {5, 496}},
         {{99, 4096}, {100, 825u << 12}, {5, 496}}},
        {"short form", kShortForm, 223 - 2, 148 - 4, {{98, 0}, {99, 851u << 12}, {1, 496}},
         {{98, 0}, {99, 825u << 12}, {1, 496}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.board);
        CameraHandle camera = Open(c.revision);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        board_.frames->sendPattern(true);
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
        std::vector<uint8_t> still(Rgb24ImageBytes(2560, 1920));
        unsigned width = 0, height = 0;
        ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
        ASSERT_EQ(width, 2560u);
        // The pattern's 240 lies on the even rows' odd columns, blue in GBRG (red in the
        // preview's GRBG): the still's middle is blue. Rows of three bytes, red first.
        uint64_t blue = 0, red = 0;
        for (size_t row = 900; row < 1000; row++)
            for (size_t x = 1200; x < 1300; x++) {
                red += still[row * 2560 * 3 + x * 3];
                blue += still[row * 2560 * 3 + x * 3 + 2];
            }
        EXPECT_GT(blue, red + 100 * 100 * 50) << blue << " " << red;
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

// The binned preview's engine context needs a working frame of the binned readout's size; without
// it there is no context to render the preview, nor a still at the full readout in its order:
// the Start fails (never a preview of unprocessed frames whose first still ends the stream), and
// the next Start has its context and its still again.
TEST_F(Zorvell08Camera, AStartWithoutAContextFailsAndTheNextStartHasOneAndItsStill)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events, again;
    StopStreamOnExit stop{h};
    {
        FailArrayAllocations refuse(engine::DibStride(2560) * 960);
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), E_FAIL);
        ASSERT_GE(refuse.Refused(), 1u);
    }
    EXPECT_NE(Kestrio_Snap(h, 0), S_OK);
    std::vector<uint8_t> still(Rgb24ImageBytes(2560, 1920));
    unsigned width = 0, height = 0;
    EXPECT_NE(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    EXPECT_TRUE(events.Events().empty());
    ASSERT_EQ(Kestrio_Stop(h), S_OK);

    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &again), S_OK);
    ASSERT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(again.WaitUntil([&] { return again.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_PullStillImage(h, still.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 2560u);
    EXPECT_EQ(again.Count(EventError), 0u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Zorvell08Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{203, 103000, 50000}, {100, 500, 100}, {3.4f, 6.8f}, 4103});
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    EXPECT_EQ(FrameRate(h, 0), 5);
    EXPECT_EQ(FrameRate(h, 1), 9);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 379);
    EXPECT_EQ(offset[2], 343);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
    // The range holds for either readout and board; asking for it sends nothing.
    camera_->clearRequests();
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[1], 103000u);
    EXPECT_TRUE(camera_->requests().empty());
}

}  // namespace zorvell08_camera_test
}  // namespace kestrio::test
