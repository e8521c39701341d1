// A simulated Zorvell09 through the exported functions: its constants, the range by preview
// index without asking the device. Its streams and stills: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera_fixture.h"
#include "ccd_models.h"

namespace kestrio::test {
namespace zorvell09_camera_test {

constexpr uint8_t kLongForm = 1, kShortForm = 0;
constexpr uint32_t kBggr = 0x52474742;

class Zorvell09Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeZorvell09Camera(revision);
        return OpenPresented(board_.controller, "Zorvell09", ModelFlagCcdInterlaced);
    }
    sim::CcdCamera board_;
};

TEST_F(Zorvell09Camera, AnswersWithItsConstantsAndTheRangeOfEachReadout)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    ExpectModelConstants(h, {{212, 77503, 77503}, {100, 500, 100}, {2.775f, 11.1f}, 4077});
    EXPECT_EQ(Kestrio_get_Field(h), 3);
    unsigned fourcc = 0, bits = 0;
    ASSERT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), S_OK);
    EXPECT_EQ(fourcc, kBggr);
    EXPECT_EQ(FrameRate(h, 0), 4);
    EXPECT_EQ(FrameRate(h, 1), 30);
    // The binned readout's range is the same on either board: known before any open, without
    // asking the device.
    camera_->clearRequests();
    ASSERT_EQ(Kestrio_put_eSize(h, 1), S_OK);
    unsigned range[3] = {};
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, &range[0], &range[1], &range[2]), S_OK);
    EXPECT_EQ(range[0], 254u);
    EXPECT_EQ(range[1], 27649u);
    EXPECT_EQ(range[2], 27649u);
    EXPECT_TRUE(camera_->requests().empty());
    EXPECT_EQ(Kestrio_get_RawFormat(h, &fourcc, &bits), E_NOTIMPL);
}

}  // namespace zorvell09_camera_test
}  // namespace kestrio::test
