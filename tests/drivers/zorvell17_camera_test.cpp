// Simulated Zorvell17 and Zorvell18 through the exported functions, each picked by its product
// ID: both readouts stream in pull and push mode with a still at the other, unplugging ends the
// stream; the one-third readout's raw frames are its 816 x 680 window; a still takes the
// preview's exposure unscaled; the colour and the monochrome twin's constants.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell17_camera_test {

constexpr uint32_t kGbrg = 0x47524247;
constexpr uint32_t kYyyy = 0x59595959;

class Zorvell17Camera : public SimCameraTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Mono() const { return GetParam(); }
    CameraHandle Open()
    {
        board_ = Mono() ? sim::MakeZorvell18Camera() : sim::MakeZorvell17Camera();
        return OpenPresented(board_.controller, Mono() ? "Zorvell19" : "Zorvell11",
                             ModelFlagCcdProgressive | (Mono() ? ModelFlagMono : 0u));
    }
    sim::CcdCamera board_;
};

TEST_P(Zorvell17Camera, StreamsEachReadoutWithAStillAtTheOtherAndEndsOnUnplug)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 0, 1);
    StreamWithStill(h, 1, 0);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 816, 680);
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    ExpectPushModeImages(h, 2448, 2040);
    EXPECT_TRUE(camera_->violations().empty());
    ExpectUnplugEndsThePullStream(h, 1);
}

// Raw output at the one-third readout: a frame well into the stream is rows 90 to 769, columns
// 816 to 1631 of the 2448 x 875 readout, with the model's FourCC.
TEST_P(Zorvell17Camera, RawFramesOfTheOneThirdReadoutAreItsWindow)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 3; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const Delivery &d = host.Images()[2];
    ASSERT_FALSE(d.null);
    EXPECT_EQ(d.header.biCompression, Mono() ? kYyyy : kGbrg);
    EXPECT_EQ(d.header.biBitCount, 8);
    ASSERT_EQ(d.header.biSizeImage, 816u * 680u);
    ASSERT_EQ(d.bytes.size(), 816u * 680u);
    for (uint32_t row = 0; row < 680; row++)
        for (const uint32_t column : {0u, 1u, 815u})
            ASSERT_EQ(d.bytes[row * 816 + column], sim::WovenFrames::RowByte(row + 90, column + 816))
                << row << " " << column;
}

// A still at the full readout from the one-third preview takes the preview's 12,000 us at gain
// 250 as it is, neither doubled nor halved, then traded for gain 100: 30,000 us, 263 lines in
// the shortest frame of 2060, code 410; after the full table's 241 writes.
TEST_P(Zorvell17Camera, AStillTakesThePreviewsExposureUnscaled)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Kestrio_put_AutoExpoEnable(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoTime(h, 12000), S_OK);
    ASSERT_EQ(Kestrio_put_ExpoAGain(h, 250), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    board_.timingGenerator->clearWrites();
    ASSERT_EQ(Kestrio_Snap(h, 0), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
    ASSERT_GE(writes.size(), 243u);
    EXPECT_EQ(writes[241].reg, 100);
    EXPECT_EQ(writes[241].value, (2060u - 263u) << 12);
    EXPECT_EQ(writes[242].reg, 5);
    EXPECT_EQ(writes[242].value, 410u);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_P(Zorvell17Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{230, 60000000, 12000}, {100, 500, 100}, {3.45f, 3.45f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 1);
    EXPECT_EQ(FrameRate(h, 0), 4);
    EXPECT_EQ(FrameRate(h, 1), 30);
    EXPECT_EQ(FrameRate(h, 7), 30);
    int num = 0, den = 0;
    ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 1, &num, &den), S_OK);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(den, 1);
    int offset[3] = {-1, -1, -1};
    CameraFromHandle(h)->get_ColorOffset(offset);
    const int kOffset[3] = {78, 50, 87};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(offset[i], Mono() ? 0 : kOffset[i]) << i;
    // No raw size of its own: the raw format at both indices.
    for (const unsigned index : {0u, 1u}) {
        ASSERT_EQ(Kestrio_put_eSize(h, index), S_OK);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK) << index;
        EXPECT_EQ(fourcc, Mono() ? kYyyy : kGbrg) << index;
        EXPECT_EQ(bits, 8u);
    }
    EXPECT_EQ(Kestrio_get_MonoMode(h), Mono() ? S_OK : S_FALSE);
    EXPECT_EQ(Kestrio_put_Hue(h, 0), Mono() ? E_NOTIMPL : S_OK);
    // The pre-gain and matrix options are kept on either model (the grey one only stores them).
    for (const unsigned option : {unsigned{OptionWhiteBalancePreGain}, unsigned{OptionColorMatrixEnable}}) {
        int value = -1;
        ASSERT_EQ(Kestrio_get_Option(h, option, &value), S_OK) << option;
        EXPECT_EQ(value, 1) << option;
        ASSERT_EQ(Kestrio_put_Option(h, option, 0), S_OK) << option;
        ASSERT_EQ(Kestrio_get_Option(h, option, &value), S_OK) << option;
        EXPECT_EQ(value, 0) << option;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Zorvell17Camera, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Zorvell18" : "Zorvell17";
                         });

}  // namespace zorvell17_camera_test
}  // namespace kestrio::test
