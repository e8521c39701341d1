// A simulated Zorvell16 through the exported functions, picked by its product ID (its row shows
// Zorvell08's name): its constants. Its streams and stills: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell16_camera_test {

constexpr uint32_t kGbrg = 0x47524247;

class Zorvell16Camera : public SimCameraTest {
protected:
    CameraHandle Open()
    {
        board_ = sim::MakeZorvell16Camera();
        return OpenPresented(board_.controller, "Zorvell08", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell16Camera, AnswersWithItsConstants)
{
    CameraHandle camera = Open();
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{203, 60000000, 50000}, {100, 500, 100}, {3.4f, 6.8f}, 64000});
    EXPECT_EQ(Kestrio_get_Field(h), 2);
    EXPECT_EQ(FrameRate(h, 0), 5);
    EXPECT_EQ(FrameRate(h, 1), 9);
    int num = 0, den = 0;
    ASSERT_EQ(Kestrio_get_ResolutionRatio(h, 1, &num, &den), S_OK);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(den, 1);
    int offset[3] = {};
    CameraFromHandle(h)->get_ColorOffset(offset);
    EXPECT_EQ(offset[0], 379);
    EXPECT_EQ(offset[1], 256);
    EXPECT_EQ(offset[2], 343);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kGbrg);
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell16_camera_test
}  // namespace kestrio::test
