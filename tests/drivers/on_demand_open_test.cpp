// The calls that open the camera on demand, through the real USB path, tell a camera that would
// not open from one that has left: E_FAIL where it is attached and its open fails (the claim of
// its interface, its self-check, a request of its open sequence), E_UNEXPECTED once it is
// unplugged or found missing as it is opened. A failed open holds nothing: the next call opens
// the camera.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <memory>

#include "../clock_scope.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "sim_models.h"

namespace kestrio::test {
namespace on_demand_open_test {

// The calls that open the device on demand, each as a host makes it.
struct OnDemandCall {
    const char *name;
    HRESULT (*call)(HKestrio h);
};

const OnDemandCall kCalls[] = {
    {"serial number", [](HKestrio h) { char sn[32]; return Kestrio_get_SerialNumber(h, sn); }},
    {"firmware version", [](HKestrio h) { char v[16]; return Kestrio_get_FwVersion(h, v); }},
    {"hardware version", [](HKestrio h) { char v[16]; return Kestrio_get_HwVersion(h, v); }},
    {"production date", [](HKestrio h) { char d[10]; return Kestrio_get_ProductionDate(h, d); }},
    {"EEPROM read", [](HKestrio h) { unsigned char b[4]; return Kestrio_read_EEPROM(h, 0, b, 4); }},
    {"EEPROM write", [](HKestrio h) { const unsigned char b[2] = {1, 2}; return Kestrio_write_EEPROM(h, 0, b, 2); }},
    {"UART read", [](HKestrio h) { unsigned char b[4]; return Kestrio_read_UART(h, b, 4); }},
    {"UART write", [](HKestrio h) { const unsigned char b[2] = {1, 2}; return Kestrio_write_UART(h, b, 2); }},
    {"LED", [](HKestrio h) { return Kestrio_put_LEDState(h, 0, 1, 0); }},
    {"ST4 pulse", [](HKestrio h) { return Kestrio_ST4PlusGuide(h, 0, 90); }},
};

enum class Fault {
    ClaimRefused,       // the interface's claim fails with the case's errno
    SelfCheckFails,     // every self-check fails as a transfer error
    IdleRequestFails,   // the open sequence's first device-state request fails
    Unplugged,          // the camera has left the bus
};

struct FaultCase {
    const char *name;
    Fault fault;
    int error;  // of a refused claim
    std::shared_ptr<sim::SimController> (*make)();
    HRESULT expected;
};

std::shared_ptr<sim::SimController> Kelvast01()
{
    return sim::MakeKelvast01();
}
std::shared_ptr<sim::SimController> Wyrdane06()
{
    return sim::MakeWyrdane06Camera().controller;
}

// Kelvast01's board pauses, then self-checks; Wyrdane06's self-checks, then cycles its states.
const FaultCase kFaults[] = {
    {"claim refused", Fault::ClaimRefused, EIO, Kelvast01, E_FAIL},
    {"self-check fails", Fault::SelfCheckFails, 0, Kelvast01, E_FAIL},
    {"open sequence's request fails", Fault::IdleRequestFails, 0, Wyrdane06, E_FAIL},
    {"claim finds no device", Fault::ClaimRefused, ENODEV, Kelvast01, E_UNEXPECTED},
    {"unplugged", Fault::Unplugged, 0, Kelvast01, E_UNEXPECTED},
};

// Opens each case attempts: the calls, then the guide state's.
constexpr int kOpens = static_cast<int>(std::size(kCalls)) + 1;

class OnDemandOpen : public SimCameraTest {
protected:
    // The self-check's budget passes in a fraction of its real time.
    ClockSpeedScope testClock_{KESTRIO_TEST_CLOCK_SPEED};
};

TEST_F(OnDemandOpen, AnOpenThatFailsAnswersEFailAndAGoneCameraEUnexpected)
{
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.name);
        const std::string id = Present(c.make());
        CameraHandle camera(Kestrio_Open(id.c_str()));
        ASSERT_NE(camera, nullptr);
        switch (c.fault) {
        case Fault::ClaimRefused:
            camera_->refuseClaim(-c.error, kOpens);
            break;
        case Fault::SelfCheckFails:
            camera_->setSelfCheckSilent(true);
            break;
        case Fault::IdleRequestFails:
            camera_->failRequest(wire::kSetDeviceState, -EPIPE, kOpens);
            break;
        case Fault::Unplugged:
            bus_.unplug(path_);
            break;
        }
        for (const OnDemandCall &call : kCalls)
            EXPECT_EQ(call.call(camera.get()), c.expected) << call.name;
        EXPECT_EQ(Kestrio_ST4PlusGuideState(camera.get()), S_FALSE);
        if (c.fault == Fault::Unplugged)
            continue;
        // The camera is there: once it answers again, the next call opens it.
        camera_->setSelfCheckSilent(false);
        camera_->refuseClaim(0, 0);
        char version[16] = {};
        EXPECT_EQ(Kestrio_get_FwVersion(camera.get(), version), S_OK);
    }
}

}  // namespace on_demand_open_test
}  // namespace kestrio::test
