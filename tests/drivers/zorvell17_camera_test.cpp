// Simulated Zorvell17 and Zorvell18 through the exported functions, each picked by its product
// ID: the one-third readout's raw frames are its 816 x 680 window; the colour and the
// monochrome twin's constants. Their streams and stills: two_resolution_camera_test.cpp.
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

// Raw output at either readout, from the stream's first frame on: the full readout's frame, the
// one-third readout's rows 90 to 769, columns 816 to 1631 of its 2448 x 875 frame, with the
// model's FourCC. Only the factory table's dead pixels of the full readout are corrected:
// (1224, 1020) by the mean of its four same-colour neighbours (on this pattern its own value), and
// (2447, 1) on the frame's edge by the one two pixels to its left, neither left as it came nor
// moved to column 0 (which would rewrite a good pixel).
TEST_P(Zorvell17Camera, RawFramesAreEachReadoutsImageFromTheFirst)
{
    struct Case {
        unsigned index, width, height, column0, row0;
    };
    constexpr Case kCases[] = {{0, 2448, 2040, 0, 0}, {1, 816, 680, 816, 90}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.index);
        CameraHandle camera = Open();
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Kestrio_put_eSize(h, c.index), S_OK);
        ASSERT_EQ(Kestrio_put_Option(h, OptionRawOutput, 1), S_OK);
        Recorder host;
        {
            StopStreamOnExit stop{h};
            ASSERT_EQ(Kestrio_StartPushMode(h, Recorder::OnData, &host), S_OK);
            ASSERT_TRUE(host.WaitUntil([&] { return host.images.size() >= 2; }));
            ASSERT_EQ(Kestrio_Stop(h), S_OK);
        }
        // A copy: a reference into Images()'s temporary would read freed memory.
        const std::vector<Delivery> images = host.Images();
        for (size_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            const Delivery &d = images[i];
            ASSERT_FALSE(d.null);
            EXPECT_EQ(d.header.biCompression, Mono() ? kYyyy : kGbrg);
            EXPECT_EQ(d.header.biBitCount, 8);
            ASSERT_EQ(d.header.biSizeImage, c.width * c.height);
            ASSERT_EQ(d.bytes.size(), size_t{c.width} * c.height);
            const auto sent = [&](uint32_t x, uint32_t y) {
                return sim::WovenFrames::RowByte(y + c.row0, x + c.column0);
            };
            std::vector<uint8_t> expected(d.bytes.size());
            for (uint32_t y = 0; y < c.height; y++)
                for (uint32_t x = 0; x < c.width; x++)
                    expected[size_t{y} * c.width + x] = sent(x, y);
            if (c.index == 0) {
                expected[size_t{1020} * c.width + 1224] = static_cast<uint8_t>(
                    (sent(1224, 1018) + sent(1224, 1022) + sent(1222, 1020) + sent(1226, 1020)) >> 2);
                expected[size_t{1} * c.width + 2447] = sent(2445, 1);
            }
            size_t mismatches = 0;
            for (size_t k = 0; k < expected.size(); k++)
                if (d.bytes[k] != expected[k] && mismatches++ < 4)
                    ADD_FAILURE() << "pixel (" << k % c.width << ", " << k / c.width << "): " << int{d.bytes[k]}
                                  << ", expected " << int{expected[k]};
            EXPECT_EQ(mismatches, 0u);
        }
    }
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
