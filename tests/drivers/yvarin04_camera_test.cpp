// A simulated Yvarin04 through the exported functions: its one still resolution, and the cooler
// byte of its saved groups. Its streams, stills and constants: two_resolution_camera_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "camera/interfaces.h"
#include "camera/streaming_camera.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace yvarin04_camera_test {

class Yvarin04Camera : public SimCameraTest {
protected:
    CameraHandle Open(uint8_t revision)
    {
        board_ = sim::MakeYvarin04Camera(revision);
        return OpenPresented(board_.controller, "Yvarin04", ModelFlagCcdProgressive | ModelFlagCooledSensor);
    }
    sim::CcdCamera board_;
};

// Its constants: two_resolution_camera_test.cpp.
TEST_F(Yvarin04Camera, OneStillResolution)
{
    CameraHandle camera = Open(kShortForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Kestrio_get_StillResolutionNumber(h), 1);
    // Only the full resolution takes stills: index 1 from the full preview is refused.
    ASSERT_EQ(Kestrio_put_eSize(h, 0), S_OK);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    EXPECT_EQ(Kestrio_Snap(h, 1), E_INVALIDARG);
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
}

// A saved group carries the speed, bin/skip 0 and the cooled-sensor row's cooler byte 1.
TEST_F(Yvarin04Camera, SavedGroupsCarryTheCoolerByte)
{
    CameraHandle camera = Open(kLongForm);
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    auto *slots = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
    ASSERT_NE(slots, nullptr);
    ASSERT_EQ(slots->SaveParameterGroup("one"), ParameterGroup::kChanged);
    ParameterGroupV4T group{};
    ASSERT_EQ(slots->get_ParameterGroup(0, &group), S_OK);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&group);
    EXPECT_EQ(bytes[244], 1);
    EXPECT_EQ(bytes[245], 0);
    EXPECT_EQ(bytes[248], 1);
}

}  // namespace yvarin04_camera_test
}  // namespace kestrio::test
