// A simulated Pavrel06 through the exported functions: its constants on both rows, the light
// frequency its engine serves, a 2048 x 1080 preview with a 12 MP still read at speed 0's line,
// a board that never identifies, and an unplug mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace pavrel06_camera_test {

constexpr unsigned kGrbg = 'G' | 'R' << 8 | 'B' << 16 | 'G' << 24;

class Pavrel06Camera : public SimCameraTest {
protected:
    CameraHandle Open(bool usb2Port, bool identifies = true)
    {
        return OpenPresented(sim::MakePavrel06(usb2Port, identifies), usb2Port ? "Pavrel06(USB2.0)" : "Pavrel06",
                             usb2Port ? 0x2101u : 0x2041u);
    }
};

TEST_F(Pavrel06Camera, BothRowsReportTheModelsConstants)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        // Opening sends nothing: the board is first reached by a start.
        EXPECT_TRUE(camera_->requests().empty());
        ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 5000, 100}, {1.85f, 3.7f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 2);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 2);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);
        EXPECT_EQ(Kestrio_put_Speed(h, 5), S_OK);
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);
        int width = 0, height = 0;
        EXPECT_EQ(Kestrio_get_StillResolution(h, 1, &width, &height), S_OK);
        EXPECT_EQ(width, 2048);
        EXPECT_EQ(height, 1080);
        EXPECT_EQ(Kestrio_get_Resolution(h, 2, &width, &height), E_INVALIDARG);
        float x = 0, y = -1;
        EXPECT_EQ(Kestrio_get_PixelSize(h, 2, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 0, &x, nullptr), S_OK);
        EXPECT_FLOAT_EQ(x, 1.85f);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 0, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(y, 1.85f);
        struct RangeCase {
            unsigned expo;
            unsigned short gain;
            HRESULT result;
        } const ranges[] = {{243, 99, E_INVALIDARG}, {244, 100, S_OK}, {2000000, 5000, S_OK},
                            {2000001, 5001, E_INVALIDARG}};
        for (const RangeCase &r : ranges) {
            EXPECT_EQ(Kestrio_put_ExpoTime(h, r.expo), r.result) << r.expo;
            EXPECT_EQ(Kestrio_put_ExpoAGain(h, r.gain), r.result) << r.gain;
        }
        KestrioImplBase *object = CameraFromHandle(h);
        double matrix[9] = {};
        ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
        EXPECT_EQ(std::vector<double>(matrix, matrix + 9),
                  (std::vector<double>{1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765, 0.103121,
                                       -0.615071, 1.51195}));
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{518, 256, 410}));
        EXPECT_EQ(FrameRate(h, 0), 7);
        EXPECT_EQ(FrameRate(h, 1), 30);
        EXPECT_EQ(FrameRate(h, 5), 7);
        // The engine serves the light frequency: a 50 Hz setting holds.
        ASSERT_EQ(Kestrio_put_HZ(h, 1), S_OK);
        int hz = -1;
        ASSERT_EQ(Kestrio_get_HZ(h, &hz), S_OK);
        EXPECT_EQ(hz, 1);
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, kGrbg);
        EXPECT_EQ(bits, 8u);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, 12u);
        EXPECT_EQ(Kestrio_put_Option(h, OptionFan, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    }
}

// A 2048 x 1080 preview at speed 2 with a 12 MP still: the still's line is speed 0's (2160)
// whatever the speed, and the preview's own (360) comes back with its readout after it. (The
// device tests take the still the other way round; a small preview keeps this one cheap.)
TEST_F(Pavrel06Camera, AStillAtTheOtherResolutionIsReadAtSpeedZerosLine)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    StreamWithStill(h, 1, 0);
    std::vector<std::pair<uint16_t, uint16_t>> timing;
    for (const auto &w : camera_->sensorWrites())
        if (w.first == 0x2000 || w.first == 0x8000)
            timing.push_back(w);
    const std::vector<std::pair<uint16_t, uint16_t>> stillAndBack = {
        {0x2000, 0}, {0x8000, 2160}, {0x2000, 1}, {0x8000, 360}};
    ASSERT_GE(timing.size(), stillAndBack.size());
    EXPECT_TRUE(std::equal(stillAndBack.begin(), stillAndBack.end(), timing.end() - 4));
    // The stop halted the frames and put the sensor to standby.
    EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
    EXPECT_EQ(camera_->spiRegisters().at(0x000), 0x03);
}

TEST_F(Pavrel06Camera, ABoardThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open(false, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    // Nothing of the bring-up reached the board, only the stop that released it.
    EXPECT_EQ(camera_->sensorWrites(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x0A00, 0}, {0x000, 0x03}}));
    EXPECT_EQ(camera_->deviceStates().back(), wire::kStateStopped);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Pavrel06Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(true);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 1);
}

}  // namespace pavrel06_camera_test
}  // namespace kestrio::test
