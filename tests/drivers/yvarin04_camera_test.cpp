// A simulated Yvarin04 through the exported functions, on either board form: each readout
// streams with a still at the full one, unplugging ends the stream; the still hands the preview's
// exposure and gain to the full table's walk; its one still resolution and constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camera/interfaces.h"
#include "camera/streaming_camera.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace yvarin04_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kGbrg = 0x47524247;

class Yvarin04Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeYvarin04Camera(revision);
        return OpenPresented(board_.controller, "Yvarin04", ModelFlagCcdProgressive | ModelFlagCooledSensor);
    }
    sim::CcdCamera board_;
};

class Yvarin04Boards : public Yvarin04Camera, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Yvarin04Boards, StreamsEachReadoutWithAStillAtTheFullOneAndEndsOnUnplug)
{
    CameraHandle camera = Open(GetParam());
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 1, 0);
    StreamWithStill(h, 0, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 816, 680);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ExpectPushModeImages(h, 2448, 2040);
    EXPECT_EQ(board_.timingGenerator->refusedForms(), 0u);
    ExpectUnplugEndsThePullStream(h, 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, Yvarin04Boards, ::testing::Values(kLongForm, kShortForm));

TEST_F(Yvarin04Camera, AStillFromTheOneThirdPreviewHandsItsExposureToTheFullTablesWalk)
{
    const struct {
        const char *board;
        uint8_t revision;
        std::vector<std::pair<uint16_t, uint32_t>> exposure;  // written together in the walk
        std::pair<uint16_t, uint32_t> gain;
    } kCases[] = {
        // 12,000 us at speed 1: no whole frame, 106 lines of 3226 clocks (1953 left of 2059), or
        // 107 of 3196 (1952 left); gain 150 is code 511.
        {"long form", kLongForm, {{99, 4096}, {100, 1953u << 12}}, {5, 511}},
        {"short form", kShortForm, {{98, 0}, {99, 1952u << 12}}, {1, 511}},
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
        ASSERT_EQ(Kestrio_put_ExpoTime(h, 12000), S_OK);
        ASSERT_EQ(Kestrio_put_ExpoAGain(h, 150), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
        board_.timingGenerator->clearWrites();
        ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
        ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        std::vector<std::pair<uint16_t, uint32_t>> writes;
        for (const sim::TgWrite &w : board_.timingGenerator->writes())
            writes.emplace_back(w.reg, w.value);
        const auto exposure = std::search(writes.begin(), writes.end(), c.exposure.begin(), c.exposure.end());
        ASSERT_NE(exposure, writes.end());
        const auto gain = std::find(writes.begin(), writes.end(), c.gain);
        ASSERT_NE(gain, writes.end());
        const auto closing = std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint32_t>(32, 1));
        EXPECT_LT(exposure - writes.begin(), closing - writes.begin());
        EXPECT_LT(gain - writes.begin(), closing - writes.begin());
        EXPECT_EQ(events.Count(EventError), 0u);
    }
}

TEST_F(Yvarin04Camera, AnswersWithItsConstantsAndOneStillResolution)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{224, 240000000, 12000}, {100, 500, 100}, {3.45f, 3.45f}, 244000});
    EXPECT_EQ(Kestrio_get_Field(h), 1);
    EXPECT_EQ(FrameRate(h, 0), 4);
    EXPECT_EQ(FrameRate(h, 1), 30);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 1);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 78);
    EXPECT_EQ(offset[1], 50);
    EXPECT_EQ(offset[2], 87);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    EXPECT_EQ(bits, 8u);
    // Only the full resolution takes stills: index 1 from the full preview is refused.
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    EXPECT_EQ(Kestrio_Snap(h, 1), E_INVALIDARG);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

// A saved group carries the speed, bin/skip 0 and the cooled-sensor row's cooler byte 1.
TEST_F(Yvarin04Camera, SavedGroupsCarryTheCoolerByte)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(slots->SaveParameterGroup("one"), ParameterGroup::kChanged);
    ParameterGroupV4T group{};
    ASSERT_EQ(slots->get_ParameterGroup(0, &group), S_OK);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&group);
    EXPECT_EQ(bytes[244], 1);
    EXPECT_EQ(bytes[245], 0);
    EXPECT_EQ(bytes[248], 1);
}

}  // namespace yvarin04_camera_test
}  // namespace kestrio::test
