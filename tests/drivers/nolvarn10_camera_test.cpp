// A simulated Nolvarn10 through the exported functions: enumerated and opened on either port,
// streamed at its smallest readout with a still at another, its constants (alike on both rows),
// raw frames whose 12-bit samples arrive whole across a switch from 8 bits while streaming, a
// board that never identifies, and an unplug mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace nolvarn10_camera_test {

// Packs the four characters into one fourcc with 'B' in the lowest byte, to be compared with both
// the raw format's fourcc and the raw image header's biCompression.
constexpr unsigned kBggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;

class Nolvarn10Camera : public SimCameraTest {
protected:
    // Builds the simulated board for the chosen port and presents it with that port's name and
    // flag word; with identifies false the board never identifies itself, which the failed-start
    // test relies on.
    CameraHandle Open(bool usb2Port, bool identifies = true)
    {
        return OpenPresented(sim::MakeNolvarn10(usb2Port, identifies), usb2Port ? "Nolvarn10(USB2.0)" : "Nolvarn10",
                             usb2Port ? 0x2101u : 0x2041u);
    }
};

TEST_F(Nolvarn10Camera, StreamsItsSmallestReadoutWithStillsAtTheOthers)
{
    // The two rows are covered with different stills: the USB2 row snaps index 1 and the USB3 row
    // snaps index 0, both while streaming index 2.
    struct Case {
        bool usb2Port;
        unsigned still;
    } const cases[] = {{true, 1}, {false, 0}};
    for (const Case &c : cases) {
        // The still index differs between the two cases, so it is enough to tell which one failed.
        SCOPED_TRACE(c.still);
        CameraHandle camera = Open(c.usb2Port);
        ASSERT_NE(camera, nullptr);
        StreamWithStill(camera.get(), 2, c.still);
        // The stop halted the FPGA's frame output and the sensor.
        EXPECT_EQ(camera_->sensorRegisters().at(0x0A00), 0);
        EXPECT_EQ(camera_->sensorRegisters().at(0x00), 0);
    }
}

// 48-bit images and stills at 12 bits: channels of the samples' depth.
TEST_F(Nolvarn10Camera, Pulls48BitImagesAndStillsAtTwelveBits)
{
    // Streams at index 2 (1536 x 1160, checked below) with 48-bit output and high bit depth on, so
    // each channel carries a 12-bit sample in two bytes.
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRgb48Output, 1), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    // Reads the buffer as little-endian 16-bit words and returns the largest; bytes past the image
    // stay at zero and cannot raise it.
    const auto largest = [](const std::vector<uint8_t> &image) {
        uint16_t top = 0;
        for (size_t i = 0; i + 1 < image.size(); i += 2)
            top = std::max<uint16_t>(top, static_cast<uint16_t>(image[i] | image[i + 1] << 8));
        return top;
    };
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    // Sized for the largest image pulled here, the 2320 x 1740 still at six bytes a pixel (three
    // 16-bit channels), so the smaller preview fits too.
    std::vector<uint8_t> image(size_t{2320} * 1740 * 6);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 48, &width, &height), S_OK);
    EXPECT_EQ(width, 1536u);
    EXPECT_EQ(height, 1160u);
    // Below 4096 shows the samples were not scaled up to 16 bits; above 1024 shows they are not
    // dark or cut down to a smaller depth.
    EXPECT_LT(largest(image), 1 << 12);
    EXPECT_GT(largest(image), (1 << 12) / 4);
    // Still index 1 is 2320 x 1740, as the width and height checks after the pull confirm.
    ASSERT_EQ(Kestrio_Snap(h, 1), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventStillImage) >= 1; }));
    // Cleared so that preview data left in the buffer cannot pass the still's range checks.
    std::fill(image.begin(), image.end(), 0);
    ASSERT_EQ(Kestrio_PullStillImage(h, image.data(), 48, &width, &height), S_OK);
    EXPECT_EQ(width, 2320u);
    EXPECT_EQ(height, 1740u);
    EXPECT_LT(largest(image), 1 << 12);
    EXPECT_GT(largest(image), (1 << 12) / 4);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(Nolvarn10Camera, BothRowsReportTheModelsConstants)
{
    for (bool usb2Port : {false, true}) {
        SCOPED_TRACE(usb2Port);
        CameraHandle camera = Open(usb2Port);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        // Exposure runs from 244 us to 2 s with 94 ms as the default, gain from 100 to 1400 with
        // 100 as the default, and the three pixel sizes are 1.335 times 1, 2 and 3.
        ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 1400, 100}, {1.335f, 2.67f, 4.005f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 12);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 3);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 3);
        int width = 0, height = 0;
        EXPECT_EQ(Kestrio_get_StillResolution(h, 2, &width, &height), S_OK);
        EXPECT_EQ(width, 1536);
        EXPECT_EQ(height, 1160);
        EXPECT_EQ(Kestrio_get_Resolution(h, 3, &width, &height), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_StillResolution(h, 3, &width, &height), E_INVALIDARG);
        float x = 0, y = 0;
        // At a valid index null outputs give E_POINTER, but at index 3 the index is rejected
        // first, with or without pointers.
        EXPECT_EQ(Kestrio_get_PixelSize(h, 0, nullptr, nullptr), E_POINTER);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 3, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(Kestrio_get_PixelSize(h, 3, &x, &y), E_INVALIDARG);
        struct SizeCase {
            int width, height;
            HRESULT result;
            unsigned index;
        } const sizes[] = {{2320, 0, S_OK, 1}, {0, 1160, S_OK, 2}, {4632, 1740, E_INVALIDARG, 2},
                           {0, 0, E_INVALIDARG, 2}, {4632, 3488, S_OK, 0}};
        for (const SizeCase &s : sizes) {
            EXPECT_EQ(Kestrio_put_Size(h, s.width, s.height), s.result) << s.width << "x" << s.height;
            // Seeded with 9, a value no resolution has, so a get_eSize that leaves the index
            // unwritten fails the check.
            unsigned index = 9;
            ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
            EXPECT_EQ(index, s.index) << s.width << "x" << s.height;
        }
        // The colour matrix, colour offset and internal interface are reached through the
        // implementation object, not the exported functions.
        KestrioImplBase *object = CameraFromHandle(h);
        double matrix[9] = {};
        ASSERT_EQ(object->get_ColorMatrix(matrix), S_OK);
        // Exact double equality, so the stored matrix must hold these literals digit for digit.
        EXPECT_EQ(matrix[0], 1.283077);
        EXPECT_EQ(matrix[7], -0.611722);
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), (std::vector<int>{518, 256, 427}));
        void *internal = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        // Resolutions 0 to 2 allow 6, 15 and 26 frames a second; index 3, beyond the three
        // resolutions, gives the same 6 as index 0, and so does 0xFFFFFFFF.
        const int rates[] = {6, 15, 26, 6};
        for (unsigned i = 0; i < 4; i++)
            EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(i), rates[i]) << i;
        EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(0xFFFFFFFF), 6);
        ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
        // With index 2 selected the camera's maximum is that resolution's 26.
        EXPECT_EQ(frameRates->get_MaxFrameRate(), 26);
        // Releases the reference QueryInterface added.
        frameRates->Release();
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, kBggr);
        EXPECT_EQ(bits, 8u);
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, 12u);
        // Speed 5 is accepted but reads back as 2, the model's maximum speed.
        EXPECT_EQ(Kestrio_put_Speed(h, 5), S_OK);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 2);
        EXPECT_EQ(Kestrio_put_Option(h, OptionFan, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionCooler, 1), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 2), E_NOTIMPL);
        EXPECT_EQ(Kestrio_put_Option(h, OptionTriggerMode, 1), S_OK);
    }
}

// Raw frames at 8 bits, then at 12 after a switch while streaming: each a whole frame of the
// board's at its width, two bytes a sample with the header saying so, the trailer left out.
TEST_F(Nolvarn10Camera, RawFramesSwitchFromEightToTwelveBitsWhole)
{
    CameraHandle camera = Open(false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Kestrio_put_eSize(h, 2), S_OK);
    ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
    Recorder host;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
    // Counts images delivered so far whose header gives the asked bit count; 12-bit samples arrive
    // as 16 bits a sample.
    const auto framesOf = [&](int bitCount) {
        return std::count_if(host.images.begin(), host.images.end(),
                             [&](const Delivery &d) { return d.header.biBitCount == bitCount; });
    };
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 1; }));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    // The switch happens while streaming; two 16-bit frames must arrive after it.
    ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    // The 12-bit setting is still in register 0x0200 after the stop.
    EXPECT_EQ(camera_->sensorRegisters().at(0x0200), 1);

    int64_t previous = -1;
    std::vector<int> widths;
    for (const Delivery &d : host.Images()) {
        const bool twoBytes = d.header.biBitCount == 16;
        // The size is exactly width x height x bytes a sample, so no trailer bytes are counted in
        // the image.
        EXPECT_EQ(d.header.biSizeImage, 1536u * 1160u * (twoBytes ? 2 : 1));
        EXPECT_EQ(d.header.biCompression, kBggr);
        const int64_t frame = RawFrameOf(d, camera_->frameNumber(), 12, 13);
        ASSERT_GE(frame, 0) << d.header.biBitCount;
        // Frame numbers must rise strictly across the switch: none repeated, none out of order.
        EXPECT_GT(frame, previous);
        previous = frame;
        if (twoBytes) {
            uint16_t top = 0;
            for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
                top = std::max<uint16_t>(top, static_cast<uint16_t>(d.bytes[i] | d.bytes[i + 1] << 8));
            // A largest sample between 2048 and 4095 shows the full 12 bits are used, not 8-bit
            // data widened.
            EXPECT_LT(top, 1 << 12);
            EXPECT_GE(top, 1 << 11);
        }
        // Records each change of bit count, so {8, 16} means one switch and no 8-bit frame after
        // it.
        if (widths.empty() || widths.back() != d.header.biBitCount)
            widths.push_back(d.header.biBitCount);
    }
    EXPECT_EQ(widths, (std::vector<int>{8, 16}));
}

TEST_F(Nolvarn10Camera, ABoardThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open(false, false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    // Runs the test clock faster so the identification's wait ends sooner.
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    // A stop after the failed start still succeeds.
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(Nolvarn10Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(false);
    ASSERT_NE(camera, nullptr);
    // Streams at index 2 before the board is unplugged.
    ExpectUnplugEndsThePullStream(camera.get(), 2);
}

}  // namespace nolvarn10_camera_test
}  // namespace kestrio::test
