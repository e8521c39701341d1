// A simulated Ambrel01 through the exported functions: enumerated, streamed in push and pull
// mode, pulled out mid-stream, the long write form from its first open on, and the constants of
// a colour progressive model.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace ambrel01_camera_test {

class Ambrel01Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeAmbrel01Camera();
        return OpenPresented(board_.controller, "Ambrel01", ModelFlagCcdProgressive);
    }
    sim::CcdCamera board_;
};

TEST_F(Ambrel01Camera, StreamsColourImagesInPullModeAndStops)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    std::vector<uint8_t> image(1280 * 3 * 960);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 960u);
    // The still comes from the next preview frame; another index has none.
    EXPECT_EQ(Kestrio_Snap(h, 1), E_NOTIMPL);
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(board_.timingGenerator->writes().back().reg, 0x00);
    EXPECT_EQ(board_.timingGenerator->writes().back().value, 3u);
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Ambrel01Camera, StreamsInPushMode)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectPushModeImages(h, 1280, 960);
}

TEST_F(Ambrel01Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectUnplugEndsThePullStream(h, 0);
}

TEST_F(Ambrel01Camera, AnswersAsAColourProgressiveModel)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{94, 60000000, 110000}, {100, 500, 100}, {3.75f}, 64000});
    EXPECT_NE(Kestrio_get_MonoMode(h), S_OK);
    EXPECT_EQ(Kestrio_get_Field(h), 1);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, 0x42474752u);  // "RGGB"
    EXPECT_EQ(bits, 8u);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 337);
    EXPECT_EQ(offset[1], 221);
    EXPECT_EQ(offset[2], 311);
}

// The board takes the short form until its first open; every write of a bring-up is long.
TEST_F(Ambrel01Camera, WritesTheLongFormFromItsFirstOpenOn)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    size_t writes = 0;
    for (const auto &r : camera_->requests())
        if (r.request == wire::kCcdTgWrite) {
            EXPECT_EQ(r.length, 5);
            writes++;
        }
    EXPECT_GE(writes, 208u);  // the table's writes (211 entries, three pauses), exposure and gain
    const auto registers = board_.timingGenerator->registers();
    // Exposure as periods from 4096 and the rest's lines in bits 12 and up (the automatic
    // exposure may have moved it from the default).
    EXPECT_GE(registers.at(0x63), 4096u);
    EXPECT_EQ(registers.at(0x64) & 0xFFFu, 0u);
    EXPECT_LE(registers.at(0x64) >> 12, 1012u);
    EXPECT_EQ(registers.at(0x30), 0u);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

}  // namespace ambrel01_camera_test
}  // namespace kestrio::test

