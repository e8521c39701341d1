// Yvarin04's device object against its simulated boards, in either write form: the exposure as
// whole frames and the lines of the rest in the registers of the board there (the worked
// examples, 240 s, a remainder that reaches a whole frame). Its frames and gain codes:
// two_resolution_device_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "ccd_models.h"
#include "driver_fixture.h"
#include "two_resolution_models.h"

namespace kestrio::test {
namespace yvarin04_device_test {

using drivers::CommUsbYvarin04;
using drivers::FamilyDriver;

class Yvarin04Device : public DeviceTest {
protected:
    FamilyDriver &Make(uint8_t revision, uint16_t speed = 1)
    {
        board_ = sim::MakeYvarin04Camera(revision);
        return MakeDevice<CommUsbYvarin04>(TwoResolutionRecord(kYvarin04), board_.controller, speed, 0);
    }
    sim::CcdCamera board_;
};

TEST_F(Yvarin04Device, ExposureInFramesAndLinesOfTheBoardThere)
{
    struct Case {
        uint8_t revision;
        uint16_t speed;
        unsigned index;
        uint32_t us;
        uint16_t frameRegister;
        uint32_t frames;
        uint16_t lineRegister;
        uint32_t lines;  // the line register holds lines << 12
    };
    const Case kCases[] = {
        {kShortForm, 1, 0, 12000, 98, 0, 99, 1952},
        {kShortForm, 1, 0, 224, 98, 0, 99, 2057},
        // 1043 whole frames of 229,908.787 us, the rest 1838 lines.
        {kShortForm, 1, 0, 240000000, 98, 1043, 99, 221},
        // A remainder of a whole frame: its lines reach the frame's end, written as 0, not -1.
        {kShortForm, 1, 0, 459817, 98, 1, 99, 0},
        {kShortForm, 1, 1, 350000, 98, 3, 99, 615},
        {kLongForm, 1, 0, 240000000, 99, 5130, 100, 1679},
        {kLongForm, 0, 1, 12000, 99, 4096, 100, 1012},
        {kLongForm, 0, 0, 1000000, 99, 4098, 100, 1741},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << int{c.revision} << " " << c.speed << " " << c.index << " " << c.us);
        FamilyDriver &device =
            OpenedFor({c.revision, c.speed, static_cast<int>(c.index)}, [&]() -> FamilyDriver & {
                FamilyDriver &d = Make(c.revision, c.speed);
                EXPECT_TRUE(d.OpenCamera(c.index));
                return d;
            });
        board_.timingGenerator->clearWrites();
        device.ApplyExposure(c.us);
        const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].longForm, c.revision == kLongForm);
        EXPECT_EQ(writes[0].reg, c.frameRegister);
        EXPECT_EQ(writes[0].value, c.frames);
        EXPECT_EQ(writes[1].reg, c.lineRegister);
        EXPECT_EQ(writes[1].value, c.lines << 12);
    }
}

}  // namespace yvarin04_device_test
}  // namespace kestrio::test
