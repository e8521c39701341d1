// The library clock against simulated cameras: run faster, it takes a 1000 s exposure's
// no-frame limit and a sensor's fixed pauses in a fraction of their real durations; at speed 1
// the pauses keep their real length.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../clock_scope.h"
#include "camera/kestrio_impl.h"
#include "camera_fixture.h"
#include "drivers/cmos16/kelvast01.h"
#include "drivers/cmos8/fyllane01.h"

namespace kestrio::test {
namespace clock_seam_test {

using RealClock = std::chrono::steady_clock;

constexpr uint32_t kThousandSeconds = 1000000000;
constexpr uint32_t kLongExpoRange[3] = {100, kThousandSeconds, 150000};

// Kelvast01's camera with exposures of up to 1000 s, as the cooled models have: the stream's
// no-frame limit follows the longest exposure.
class CommUsbLongExposure : public drivers::CommUsb<CommUsbLongExposure, drivers::CdtusbKelvast01> {
public:
    using CommUsb::CommUsb;
    static const drivers::ModelTraits &Traits()
    {
        static const drivers::ModelTraits traits = [] {
            drivers::ModelTraits t = drivers::CommUsbKelvast01::Traits();
            t.holder.expoRange[1] = kThousandSeconds;
            return t;
        }();
        return traits;
    }
};

class ImplLongExposure : public KestrioImpl<ImplLongExposure, CommUsbLongExposure, CameraBufferT<8490240>,
                                            drivers::eSizeKelvast01, 2, 2, 3, true>,
                         public drivers::cmos16::Kelvast01Sensor {
public:
    static constexpr char kClassName[] = "LongExposure";
    static constexpr int kMaxFrameRates[2] = {9, 26};
    static constexpr const uint32_t *kExpoRange = kLongExpoRange;
    using KestrioImpl::KestrioImpl;
};

double RealSecondsSince(RealClock::time_point start)
{
    return std::chrono::duration<double>(RealClock::now() - start).count();
}

class ClockSeam : public SimCameraTest {};

TEST_F(ClockSeam, ACameraThatNeverSendsAFrameIsReportedByTheNoFrameLimitOfAThousandSecondExposure)
{
    // The limit is twice the longest exposure plus 2 s: 2002 s, two seconds of real time here.
    ClockSpeedScope speed(1000);
    auto simulated = sim::MakeKelvast01(false);
    simulated->holdAfter(0);
    const std::string id = Present(simulated);
    const ModelRecord record = Kelvast01Record(false);
    CameraHandle camera(OpenCameraObject<ImplLongExposure>(id.c_str(), nullptr, 0, &record));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    unsigned maxUs = 0;
    ASSERT_EQ(Kestrio_get_ExpTimeRange(h, nullptr, &maxUs, nullptr), S_OK);
    ASSERT_EQ(maxUs, kThousandSeconds);
    ASSERT_EQ(Kestrio_put_Option(h, OptionFrameTimeout, 1), S_OK);

    Recorder host;
    const uint64_t startedAt = ClockNowMs();
    const auto realStart = RealClock::now();
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
    EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
    const uint64_t libraryMs = ClockNowMs() - startedAt;
    const double realSeconds = RealSecondsSince(realStart);
    EXPECT_EQ(Kestrio_Stop(h), S_OK);

    EXPECT_GE(libraryMs, 2002000u);  // the limit ended it, not something sooner
    EXPECT_LT(realSeconds, 20.0);
    EXPECT_EQ(host.Count(EventImage), 0u);
}

// Fyllane01's bring-up holds the sensor in reset for 300 ms and lets the speed settle for
// 50 ms, besides the board's own pauses.
constexpr double kFyllane01PausesSeconds = 0.350;

class ClockSeamDevice : public DeviceTest {
protected:
    // Real seconds that a fresh Fyllane01's open takes.
    double OpenFyllane01Seconds()
    {
        ModelRecord record = FamilyRecord("Fyllane01", false, {{1280, 1024}});
        record.flags = 0x11;
        record.maxSpeed = 1;
        record.stillCount = 0;
        drivers::FamilyDriver &device = MakeDevice<drivers::CommUsbFyllane01>(record, sim::MakeFyllane01(), 1, 1);
        const auto start = RealClock::now();
        EXPECT_TRUE(device.OpenCamera(0));
        const double seconds = RealSecondsSince(start);
        device.StopCamera();
        return seconds;
    }
};

TEST_F(ClockSeamDevice, ASensorBringUpTakesAFractionOfItsPausesFasterAndAllOfThemAtSpeedOne)
{
    // The requests of a bring-up take real time at any speed (much of it under an emulator):
    // what a faster clock saves is the pauses.
    // The first bring-up also pays for what runs once (under the emulator, translating the code
    // the first time it runs): it is not measured.
    double fast = 0, real = 0;
    {
        ClockSpeedScope speed(100);
        OpenFyllane01Seconds();
        fast = OpenFyllane01Seconds();
    }
    {
        ClockSpeedScope speed(1);
        real = OpenFyllane01Seconds();
    }
    EXPECT_GE(real, kFyllane01PausesSeconds);
    EXPECT_LT(fast, real - 0.75 * kFyllane01PausesSeconds) << real;
}

}  // namespace clock_seam_test
}  // namespace kestrio::test
