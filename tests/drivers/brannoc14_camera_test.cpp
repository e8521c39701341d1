// A simulated Brannoc14 through the exported functions with either sensor variant: streamed at
// each resolution with a still at another, in push mode, binned and skipped, and unplugged; its
// twins Dervale08 and Fyllane03 (the same path over another table) enumerate, stream and
// report their constants. Fyllane05, the sensor read in eight small modes without stills:
// streamed in push and pull mode with a still from the preview, its sizes, speeds and rates,
// and unplugged.
#include <gtest/gtest.h>

#include <string>

#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc14_camera_test {

class Brannoc14Camera : public SimCameraTest {
protected:
    CameraHandle Open(const std::string &name, bool variant = false)
    {
        auto camera = name == "Dervale08"   ? sim::MakeDervale08(variant)
                      : name == "Fyllane03" ? sim::MakeFyllane03(variant)
                                            : sim::MakeBrannoc14(variant);
        return OpenPresented(std::move(camera), name, ModelFlagSensorCmos | ModelFlagBinSkip);
    }
};

TEST_F(Brannoc14Camera, StreamsWithAFullResolutionStill)
{
    CameraHandle camera = Open("Brannoc14");
    ASSERT_NE(camera, nullptr);
    unsigned index = 0;
    ASSERT_EQ(Kestrio_get_eSize(camera.get(), &index), S_OK);
    EXPECT_EQ(index, 2u);  // the smallest resolution until the host picks another
    ExpectPushModeImages(camera.get(), 1024, 822);
    // A full-resolution still from the quarter preview; the half resolution streams in the
    // variant's test, and full frames are read whole in the device's.
    StreamWithStill(camera.get(), 2, 0);
}

TEST_F(Brannoc14Camera, AlternativeVariantDeliversTheTableSizeBinnedAndSkipped)
{
    CameraHandle camera = Open("Brannoc14", true);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Kestrio_put_Mode(camera.get(), 0), S_OK);
    StreamWithStill(camera.get(), 1, 2);
    // The sensor read four more columns of the preview's window, binned; the board trimmed them.
    EXPECT_EQ(camera_->sensorRegisters().at(0x034C), 2052);
    EXPECT_EQ(camera_->sensorRegisters().at(0x3040), 0x06C3);
    EXPECT_EQ(camera_->resModeRegisters().at(0), 1);
    // Skipped, until unplugged.
    ASSERT_EQ(Kestrio_put_Mode(camera.get(), 1), S_OK);
    ExpectUnplugEndsThePullStream(camera.get(), 1);
    EXPECT_EQ(camera_->sensorRegisters().at(0x3040), 0x02C3);
}

TEST_F(Brannoc14Camera, TwinsStreamAndReportTheirConstants)
{
    struct Case {
        const char *name;
        int quarterRate;
    } const cases[] = {{"Brannoc14", 32}, {"Dervale08", 46}, {"Fyllane03", 46}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraHandle camera = Open(c.name);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        ExpectModelConstants(h, {{400, 2000000, 85000}, {100, 300, 100}, {1.4f, 2.8f, 5.6f}, 6000});
        EXPECT_EQ(Kestrio_get_MaxSpeed(h), 5);
        unsigned short speed = 0;
        ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
        EXPECT_EQ(speed, 5);
        int mode = 0;
        ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(Kestrio_get_MonoMode(h), S_FALSE);
        int num = 0, den = 0;
        ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 2, &num, &den), S_OK);
        EXPECT_EQ(num, 4);
        EXPECT_EQ(Kestrio_get_ResolutionRatio(h, 3, &num, &den), E_INVALIDARG);
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->get_MaxFrameRate(), c.quarterRate);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(0), 3);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(1), 11);
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(0xFFFFFFFF), c.quarterRate);
        if (std::string(c.name) == "Dervale08")
            ExpectPushModeImages(h, 1024, 822);
    }
    // Fyllane03 is Dervale08 under another name: its stream ends as it is unplugged.
    ExpectUnplugEndsThePullStream(Open("Fyllane03").get(), 2);
}

TEST_F(Brannoc14Camera, Fyllane05StreamsItsSmallModesWithoutStills)
{
    CameraHandle camera = OpenPresented(sim::MakeFyllane05(), "Fyllane05", ModelFlagSensorCmos | ModelFlagBinSkip);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{400, 2000000, 85000}, {100, 300, 100}, {1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f},
                             6000});
    EXPECT_EQ(Kestrio_get_ResolutionNumber(h), 8);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 0);
    int width = 0, height = 0;
    EXPECT_EQ(Kestrio_get_StillResolution(h, 0, &width, &height), E_INVALIDARG);
    EXPECT_EQ(Kestrio_get_Resolution(h, 8, &width, &height), E_INVALIDARG);
    float x = 0, y = 0;
    EXPECT_EQ(Kestrio_get_PixelSize(h, 8, &x, &y), E_INVALIDARG);
    EXPECT_EQ(Kestrio_get_PixelSize(h, 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Kestrio_get_MaxSpeed(h), 1);
    unsigned short speed = 0;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 1);
    // A mode is accepted and changes nothing: the index says how the sensor samples.
    int mode = 1;
    ASSERT_EQ(Kestrio_put_Mode(h, 1), S_OK);
    ASSERT_EQ(Kestrio_get_Mode(h, &mode), S_OK);
    EXPECT_EQ(mode, 0);
    // A size selects its crop; the skipped fields are reached by index only.
    struct Size {
        int width, height;
        HRESULT result;
        unsigned index;
    } const sizes[] = {{1280, 720, S_OK, 0}, {0, 800, S_OK, 2}, {1024, 0, S_OK, 5}, {1280, 800, E_INVALIDARG, 5}};
    for (const Size &c : sizes) {
        EXPECT_EQ(Kestrio_put_Size(h, c.width, c.height), c.result) << c.width << "x" << c.height;
        unsigned index = 99;
        ASSERT_EQ(Kestrio_get_eSize(h, &index), S_OK);
        EXPECT_EQ(index, c.index) << c.width << "x" << c.height;
    }
    auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(object, nullptr);
    const int rates[] = {24, 24, 24, 28, 28, 28, 24, 24};
    for (unsigned i = 0; i < 8; i++)
        EXPECT_EQ(object->get_ResolutionMaxFrameRate(i), rates[i]) << i;
    EXPECT_EQ(object->get_ResolutionMaxFrameRate(100), 24);

    // The default mode (1280 x 720 skipped) in push mode, a crop in pull mode with a still from
    // the preview, a four-fold skipped field until unplugged.
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    ExpectPushModeImages(h, 1280, 720);
    StreamWithPreviewStill(h, 0);
    ASSERT_EQ(Kestrio_put_Speed(h, 5), S_OK);
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 1);
    ExpectUnplugEndsThePullStream(h, 4);
    EXPECT_EQ(camera_->sensorRegisters().at(0x034C), 1104);
    EXPECT_EQ(camera_->sensorRegisters().at(0x3040), 0x03C7);
    EXPECT_EQ(camera_->resModeRegisters().at(0), 1);
}

}  // namespace brannoc14_camera_test
}  // namespace kestrio::test
