// A simulated Brannoc02 through the exported functions: images at each resolution with stills
// from the preview, and the model's constants.
#include <gtest/gtest.h>


#include "camera_fixture.h"

namespace kestrio::test {
namespace brannoc02_camera_test {

class Brannoc02Camera : public SimCameraTest {
protected:
    CameraHandle Open() { return OpenPresented(sim::MakeBrannoc02(), "Brannoc02", 0x01); }
};

TEST_F(Brannoc02Camera, StreamsEachResolutionWithStillsFromThePreview)
{
    CameraHandle camera = Open();
    ASSERT_NE(camera, nullptr);
    StreamWithPreviewStill(camera.get(), 1);
    StreamWithPreviewStill(camera.get(), 0);
}

TEST_F(Brannoc02Camera, ReportsItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{111, 192465, 40000}, {100, 300, 100}, {5.6f, 11.2f}, 4192});
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 110), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 192466), E_INVALIDARG);
    EXPECT_EQ(Kestrio_put_ExpoTime(h, 111), S_OK);
    EXPECT_EQ(Kestrio_put_HZ(h, 1), S_OK);
    EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
    float x = 0, y = 0;
    EXPECT_EQ(Kestrio_get_PixelSize(h, 2, &x, &y), E_INVALIDARG);
}

// An identifier names bus and address; after a re-plug another camera can sit there. Only the
// camera the identifier names is opened: any other is left untouched, not a request sent to it.
TEST_F(Brannoc02Camera, AnIdentifierOfAnotherCameraAtItsAddressTouchesNothing)
{
    struct Case {
        const char *what;
        uint16_t vendorId, productId;
        HRESULT start;
    } const kCases[] = {
        {"its own identifier", ids::kVendorId, ids::kBrannoc02, S_OK},
        {"another model's product ID", ids::kVendorId, ids::kFyllane01, E_FAIL},
        {"another vendor", 0, ids::kBrannoc02, E_FAIL},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string presented = Present(sim::MakeBrannoc02());
        const std::string busAndAddress = presented.substr(0, presented.find('-', 5));
        const std::string id =
            busAndAddress + "-" + std::to_string(c.vendorId) + "-" + std::to_string(c.productId);
        CameraHandle camera(Kestrio_Open(id.c_str()));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        char version[16] = {};
        EXPECT_EQ(Kestrio_get_FwVersion(h, version), c.start == S_OK ? S_OK : E_UNEXPECTED);
        Recorder events;
        EXPECT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), c.start);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        if (c.start != S_OK) {
            EXPECT_TRUE(camera_->requests().empty()) << camera_->requests().size() << " requests";
            EXPECT_TRUE(camera_->sensorWrites().empty());
        }
    }
}

}  // namespace brannoc02_camera_test
}  // namespace kestrio::test
