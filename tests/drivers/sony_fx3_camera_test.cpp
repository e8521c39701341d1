// The simulated Sony FX3 models through the exported functions, Pavrel02 on its USB3 row,
// Pavrel03 and its grey twin Pavrel07 on their USB2-port rows: enumerated under their display
// names, their constants and raw format before the first start, the other rows under their
// names, a binned preview with a still at full resolution, raw frames whose 12- and 14-bit
// samples arrive whole after a switch from 8 bits while streaming, the grey model's grey images
// and colour slots, a sensor that never identifies, and an unplug mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"

namespace kestrio::test {
namespace sony_fx3_camera_test {

constexpr unsigned kGrbg = 'G' | 'R' << 8 | 'B' << 16 | 'G' << 24;
constexpr unsigned kYyyy = 0x59595959;

struct Model {
    const char *name;
    bool usb2Port;
    const char *displayName;
    uint32_t flags;
    uint8_t bits;
    float pixelSize;
    int binnedWidth, binnedHeight;
    int frameRates[3];  // full, binned, any other index
    int offset[3];
    std::shared_ptr<sim::SimController> (*make)(bool usb2Port, bool identifies);
    unsigned fourcc = kGrbg;
};
const Model kModels[] = {
    {"Pavrel02", false, "Pavrel02", 0x2041, 12, 3.75f, 960, 600, {30, 65, 30}, {425, 256, 433}, sim::MakePavrel02},
    {"Pavrel03", true, "Holvane06     (USB2.0)", 0x4101, 14, 2.4f, 1536, 1024, {15, 25, 15}, {516, 256, 418},
     sim::MakePavrel03},
    {"Pavrel07", true, "Pavrel07(USB2.0)", 0x4111, 14, 2.4f, 1536, 1024, {15, 25, 15}, {0, 0, 0}, sim::MakePavrel07,
     kYyyy},
};

class SonyFx3Camera : public SimCameraTest {
protected:
    CameraHandle Open(const Model &m, bool identifies = true)
    {
        return OpenPresented(m.make(m.usb2Port, identifies), m.displayName, m.flags);
    }
};

TEST_F(SonyFx3Camera, EachModelStreamsBinnedWithAFullResolutionStill)
{
    for (const Model &m : kModels) {
        SCOPED_TRACE(m.name);
        CameraHandle camera = Open(m);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{244, 2000000, 94000}, {100, 5000, 100}, {m.pixelSize, 2 * m.pixelSize}, 6000});
        EXPECT_EQ(Kestrio_get_MaxBitDepth(h), m.bits);
        EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 2);
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 2);
        KestrioImplBase *object = CameraFromHandle(h);
        void *internal = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IKestrioInternal, &internal), S_OK);
        auto *frameRates = static_cast<IKestrioInternal *>(internal);
        for (unsigned i = 0; i < 3; i++)
            EXPECT_EQ(frameRates->get_ResolutionMaxFrameRate(i), m.frameRates[i]) << i;
        frameRates->Release();
        int num = 0, den = 0;
        ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 1, &num, &den), S_OK);
        EXPECT_EQ(num, 2);
        EXPECT_EQ(den, 1);
        EXPECT_EQ(Kestrio_get_ResolutionRatio(h, 2, &num, &den), E_INVALIDARG);
        int offset[3] = {};
        object->get_ColorOffset(offset);
        EXPECT_EQ(std::vector<int>(offset, offset + 3), std::vector<int>(m.offset, m.offset + 3));
        // The sensor's true order from the open on, not the engine's initial one.
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(fourcc, m.fourcc);
        EXPECT_EQ(bits, 8u);
        StreamWithStill(h, 1, 0);
        // The stop reset the sensor.
        EXPECT_EQ(camera_->sensorRegisters().at(m.bits == 12 ? 0x3003 : 0x3009), 1);
    }
}

// Raw frames at 8 bits, then at the model's depth after a switch while streaming: each a whole
// frame of the board's at its width, two bytes a sample with the header saying so, the trailer
// left out.
TEST_F(SonyFx3Camera, RawFramesSwitchToTheModelsDepthWhole)
{
    for (const Model &m : kModels) {
        SCOPED_TRACE(m.name);
        CameraHandle camera = Open(m);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        Recorder host;
        StopStreamOnExit stop{h};
        ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
        const auto framesOf = [&](int bitCount) {
            return std::count_if(host.images.begin(), host.images.end(),
                                 [&](const Delivery &d) { return d.header.biBitCount == bitCount; });
        };
        ASSERT_TRUE(host.WaitUntil([&] { return framesOf(8) >= 1; }));
        ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
        ASSERT_TRUE(host.WaitUntil([&] { return framesOf(16) >= 2; }));
        unsigned fourcc = 0, bits = 0;
        ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
        EXPECT_EQ(bits, m.bits);
        ASSERT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(camera_->sensorRegisters().at(wire::kSonyBitDepthSelector), 1);

        int64_t previous = -1;
        std::vector<int> widths;
        for (const Delivery &d : host.Images()) {
            const bool twoBytes = d.header.biBitCount == 16;
            EXPECT_EQ(d.header.biSizeImage, unsigned(m.binnedWidth * m.binnedHeight * (twoBytes ? 2 : 1)));
            EXPECT_EQ(d.header.biCompression, m.fourcc);
            const int64_t frame = RawFrameOf(d, camera_->frameNumber(), m.bits, 13);
            ASSERT_GE(frame, 0) << d.header.biBitCount;
            EXPECT_GT(frame, previous);
            previous = frame;
            if (twoBytes) {
                uint16_t top = 0;
                for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
                    top = std::max<uint16_t>(top, static_cast<uint16_t>(d.bytes[i] | d.bytes[i + 1] << 8));
                // Samples of the model's depth: the top bits clear, the top of the range used.
                EXPECT_LT(top, 1 << m.bits);
                EXPECT_GE(top, 1 << (m.bits - 1));
            }
            if (widths.empty() || widths.back() != d.header.biBitCount)
                widths.push_back(d.header.biBitCount);
        }
        EXPECT_EQ(widths, (std::vector<int>{8, 16}));
    }
}

// The other row of each model: its own name and flags, the same camera.
TEST_F(SonyFx3Camera, TheOtherRowsStreamUnderTheirNames)
{
    const Model others[] = {
        {"Pavrel02", true, "Holvane08     (USB2.0)", 0x2101, 12, 3.75f, 960, 600, {}, {}, sim::MakePavrel02},
        {"Pavrel03", false, "Pavrel03", 0x4041, 14, 2.4f, 1536, 1024, {}, {}, sim::MakePavrel03},
        {"Pavrel07", false, "Pavrel07", 0x4051, 14, 2.4f, 1536, 1024, {}, {}, sim::MakePavrel07},
    };
    for (const Model &m : others) {
        SCOPED_TRACE(m.displayName);
        CameraHandle camera = Open(m);
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(camera.get(), 1), S_OK);
        ExpectPushModeImages(camera.get(), m.binnedWidth, m.binnedHeight);
    }
}

// The grey model: the colour slots answer as a grey camera's, the depth shows at once while
// stopped, and its images are grey: three equal channels at 24 bits, one byte at 8.
TEST_F(SonyFx3Camera, Pavrel07IsAGreyCamera)
{
    CameraHandle camera = Open(kModels[2]);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_get_MonoMode(h), S_OK);
    int grey = 0;
    EXPECT_EQ(Kestrio_get_Chrome(h, &grey), S_FALSE);
    EXPECT_EQ(grey, 1);
    EXPECT_EQ(Kestrio_put_TempTint(h, 6503, 1000), E_NOTIMPL);
    EXPECT_EQ(Kestrio_put_Hue(h, 10), E_NOTIMPL);
    EXPECT_EQ(Kestrio_get_MaxBitDepth(h), 14);
    double matrix[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    CameraFromHandle(h)->get_ColorMatrix(matrix);
    EXPECT_EQ(std::vector<double>(matrix, matrix + 9), std::vector<double>(9, 0.0));
    ASSERT_EQ(Kestrio_put_Option(h, ::OptionHighBitDepth, 1), S_OK);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kYyyy);
    EXPECT_EQ(bits, 14u);

    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 2; }));
    constexpr unsigned kWidth = 1536, kHeight = 1024;
    std::vector<uint8_t> image(size_t{kWidth} * 3 * kHeight);
    unsigned width = 0, height = 0;
    ASSERT_EQ(Kestrio_PullImage(h, image.data(), 24, &width, &height), S_OK);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    size_t coloured = 0, lit = 0;
    for (size_t p = 0; p < size_t{kWidth} * kHeight; p++) {
        coloured += image[3 * p] != image[3 * p + 1] || image[3 * p + 1] != image[3 * p + 2] ? 1 : 0;
        lit += image[3 * p] != 0 ? 1 : 0;
    }
    EXPECT_EQ(coloured, 0u);
    EXPECT_GT(lit, size_t{kWidth} * kHeight / 2);
    std::vector<uint8_t> grey8(size_t{kWidth} * kHeight + 1, 0xA5);
    ASSERT_EQ(PullNextImage(h, events, grey8.data(), &width, &height, 8), S_OK);
    EXPECT_EQ(grey8.back(), 0xA5);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    EXPECT_EQ(events.Count(EventError), 0u);
}

TEST_F(SonyFx3Camera, ASensorThatNeverIdentifiesFailsTheStart)
{
    CameraHandle camera = Open(kModels[1], false);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ClockSpeedScope fast(100);
    Recorder host;
    EXPECT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), E_FAIL);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);
}

TEST_F(SonyFx3Camera, UnpluggedMidStreamEndsThePullStreamAsDisconnected)
{
    CameraHandle camera = Open(kModels[0]);
    ASSERT_NE(camera, nullptr);
    ExpectUnplugEndsThePullStream(camera.get(), 1);
}

}  // namespace sony_fx3_camera_test
}  // namespace kestrio::test
