// A simulated Zorvell09 through the exported functions, on either board: each readout streams, a
// still at the full readout from the binned preview trades gain into exposure up to 77,503 us on
// both boards; its constants, the range by preview index without asking the device.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell09_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kBggr = 0x52474742;

class Zorvell09Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell09Camera(revision);
        return OpenPresented(board_.controller, "Zorvell09", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

class Zorvell09Boards : public Zorvell09Camera, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Zorvell09Boards, StreamsEachReadoutWithAStillAtTheFullOneAndEndsOnUnplug)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 560, 420);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    ExpectUnplugEndsThePullStream(h, 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, Zorvell09Boards, ::testing::Values(kLongForm, kShortForm));

TEST_F(Zorvell09Camera, AStillFromTheBinnedPreviewTradesGainIntoExposureOnEitherBoard)
{
    const struct {
        const char *board;
        uint8_t revision;
        size_t fullTableWrites, binnedTableWrites;  // the tables' entries less their pauses
        std::vector<std::pair<uint16_t, uint32_t>> still, back;
    } kCases[] = {
        // 27,649 us at gain 500: 77,503 us (731 lines, 2 left of 733) at gain 178 (code 367);
        // back binned, 217 lines left of 250 (long form) or 219 (short form), gain 500 (623).
        {"long form", kLongForm, 453 - 4, 189 - 4, {{100, 2u << 12}, {5, 367}}, {{100, 33u << 12}, {5, 623}}},
        {"short form", kShortForm, 207 - 2, 119 - 4, {{99, 2u << 12}, {1, 367}}, {{99, 2u << 12}, {1, 623}}},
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
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 27649), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 500), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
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

TEST_F(Zorvell09Camera, AnswersWithItsConstantsAndTheRangeOfEachReadout)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{212, 77503, 77503}, {100, 500, 100}, {2.775f, 11.1f}, 4077});
    EXPECT_EQ(Kestrio_get_Field(h), 3);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kBggr);
    EXPECT_EQ(FrameRate(h, 0), 4);
    EXPECT_EQ(FrameRate(h, 1), 30);
    // The binned readout's range is the same on either board: known before any open, without
    // asking the device.
    camera_->clearRequests();
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 254u);
    EXPECT_EQ(range[1], 27649u);
    EXPECT_EQ(range[2], 27649u);
    EXPECT_TRUE(camera_->requests().empty());
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell09_camera_test
}  // namespace kestrio::test
