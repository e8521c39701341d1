// Opening and closing the device object, the self-check, and the region-of-interest handover.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../clock_scope.h"
#include "base/sync_event.h"
#include "usb_fixture.h"

namespace kestrio::test {
namespace device_open_test {

class DeviceOpenTest : public UsbTest {
protected:
    // Nothing of a closed or failed device object is left: no context, no handle, and no
    // request of its handle held by the controller.
    void ExpectReleased(const CEzusbBase &device)
    {
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(device.UsbVersion(), 0);
        EXPECT_EQ(device.Context(), nullptr);
        EXPECT_EQ(device.Handle(), nullptr);
        EXPECT_EQ(bus_.outstandingUrbs(path_), 0u);
    }

    static std::vector<std::pair<uint8_t, uint16_t>> Wire(const SimController &sim)
    {
        std::vector<std::pair<uint8_t, uint16_t>> wire;
        for (const auto &r : sim.requests())
            wire.emplace_back(r.request, r.value);
        return wire;
    }
};

TEST_F(DeviceOpenTest, SequencesSendExactlyTheirRequests)
{
    struct Case {
        OpenSequence sequence;
        uint32_t atLeastMs;  // the pauses the sequence makes
        std::vector<std::pair<uint8_t, uint16_t>> extra;
    };
    const Case kCases[] = {
        {OpenSequence::PauseThenSelfCheck, 60, {}},
        {OpenSequence::SelfCheckThenIdleCycle, 10, {{0x01, 1}, {0x01, 0}, {0x01, 1}}},
        {OpenSequence::SelfCheckOnly, 10, {}},
    };
    SimController &sim = Present();
    for (const auto &c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.sequence));
        sim.clearRequests();
        auto device = Make();
        const uint32_t start = MonotonicMs();
        ASSERT_EQ(device->OpenDevice(c.sequence), OpenResult::Ready);
        EXPECT_GE(MonotonicMs() - start, c.atLeastMs);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(device->ProductId(), ids::kKelvast01);
        EXPECT_EQ(device->UsbVersion(), 0x0300);
        std::vector<std::pair<uint8_t, uint16_t>> expected = {{0x16, device->RandomValue()}};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Wire(sim), expected);
        for (const auto &r : sim.requests()) {
            if (r.request == 0x01) {
                EXPECT_FALSE(r.in);
                EXPECT_EQ(r.index, 0x000F);
            } else {
                EXPECT_TRUE(r.in);
                EXPECT_EQ(r.length, 2);
                EXPECT_EQ(r.index, 0);
            }
        }

        // Open again: nothing is sent.
        sim.clearRequests();
        EXPECT_EQ(device->OpenDevice(c.sequence), OpenResult::Ready);
        EXPECT_TRUE(sim.requests().empty());

        // Close: one ping, then everything is released; a second close sends nothing.
        device->CloseDevice();
        EXPECT_EQ(Wire(sim), (std::vector<std::pair<uint8_t, uint16_t>>{{0x17, 0}}));
        ExpectReleased(*device);
        device->CloseDevice();
        EXPECT_EQ(sim.requests().size(), 1u);
    }
}

TEST_F(DeviceOpenTest, ABoardStreamsOnlyAfterItsOwnOpenSequence)
{
    using S = OpenSequence;
    struct Case {
        S board, sent;
        bool streams;
    };
    // A board that needs the pause is not tested with a sequence without one: how soon the
    // self-check follows the open is up to the machine.
    const Case kCases[] = {
        {S::PauseThenSelfCheck, S::PauseThenSelfCheck, true},
        {S::PauseThenSelfCheck, S::SelfCheckThenIdleCycle, false},
        {S::SelfCheckThenIdleCycle, S::SelfCheckThenIdleCycle, true},
        {S::SelfCheckThenIdleCycle, S::PauseThenSelfCheck, false},
        {S::SelfCheckThenIdleCycle, S::SelfCheckOnly, false},
        {S::SelfCheckOnly, S::SelfCheckOnly, true},
        {S::SelfCheckOnly, S::PauseThenSelfCheck, true},  // a pause harms no board
        {S::SelfCheckOnly, S::SelfCheckThenIdleCycle, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.board)) + " opened with " +
                     std::to_string(static_cast<int>(c.sent)));
        SimController &sim = Present();
        sim.setFrameBytes(100);
        sim.setOpenSequence(c.board);
        auto device = Make();
        ASSERT_EQ(device->OpenDevice(c.sent), OpenResult::Ready);
        EXPECT_EQ(device->SetDeviceState(wire::kStateStreaming), c.streams);
        EXPECT_EQ(sim.takeViolations().size(), c.streams ? 0u : 1u);
        std::vector<uint8_t> frame(100);
        std::atomic<uint8_t> readEnable{1};
        EXPECT_EQ(device->ReadFrame(frame.data(), frame.size(), FrameGeometry::ForFrameBytes(100, 4096, 300),
                                    &readEnable),
                  c.streams ? FrameReadComplete : FrameReadTimeout);
        // Opened again the right way, every board streams.
        device->CloseDevice();
        ASSERT_EQ(device->OpenDevice(c.board), OpenResult::Ready);
        EXPECT_TRUE(device->SetDeviceState(wire::kStateStreaming));
        EXPECT_TRUE(sim.violations().empty());
    }
}

TEST_F(DeviceOpenTest, SelfCheckRetriesEvery200Ms)
{
    // The retries are counted against their budget while each request takes real time (much of
    // it under an emulator): the clock keeps real time.
    ClockSpeedScope realTime(1);
    SimController &sim = Present();
    sim.setSelfCheckPassesOnAttempt(3);
    auto device = Make();
    LogTail log;
    ASSERT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Ready);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_GE(requests[1].timeMs - requests[0].timeMs, 200u);
    EXPECT_GE(requests[2].timeMs - requests[1].timeMs, 200u);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(DeviceOpenTest, FailedSelfCheckLogsOnceAndReleasesEverything)
{
    struct Case {
        const char *name;
        bool silent;  // fails as a transfer error rather than answering "not ready"
    };
    const Case kCases[] = {{"answers not ready", false}, {"transfer fails", true}};
    ClockSpeedScope realTime(1);  // as above: attempts are counted against the budget
    SimController &sim = Present();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        sim.clearRequests();
        sim.setSelfCheckPassesOnAttempt(1000);
        sim.setSelfCheckSilent(c.silent);
        auto device = Make();
        LogTail log;
        const uint32_t start = MonotonicMs();
        // The camera is there: a failure, not a departure.
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckThenIdleCycle), OpenResult::Failed);
        EXPECT_GE(MonotonicMs() - start, 1000u);
        EXPECT_EQ(log.Text(), "kestrio: bSelfCheck error\n");
        // Attempts at about 0, 200, ..., 1000 ms (fewer when requests are slow); nothing after
        // the self-check.
        const auto requests = sim.requests();
        EXPECT_GE(requests.size(), 2u);
        EXPECT_LE(requests.size(), 6u);
        for (size_t i = 0; i < requests.size(); i++) {
            EXPECT_EQ(requests[i].request, 0x16);
            if (i > 0) {
                EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 200u);
            }
        }
        ExpectReleased(*device);
    }
}

TEST_F(DeviceOpenTest, FailedDeviceStateReleasesEverything)
{
    SimController &sim = Present();
    sim.failRequest(0x01, -EPIPE, 1);
    auto device = Make();
    EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckThenIdleCycle), OpenResult::Failed);
    ExpectReleased(*device);
    // The sequence stopped at the failed request.
    EXPECT_EQ(sim.requests().size(), 2u);
    // The next attempt starts from scratch and passes.
    EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckThenIdleCycle), OpenResult::Ready);
}

TEST_F(DeviceOpenTest, IdentifierNamesBusAddressAndIds)
{
    struct Case {
        const char *identifier;
        OpenResult result;  // the identifier's camera is not there unless it is this one
        const char *logged;  // the log line of the open, "" for none
    };
    constexpr OpenResult kReady = OpenResult::Ready, kGone = OpenResult::Gone;
    const std::string longIdentifier = "kx-1-2-5840-4353" + std::string(5000, '7');
    const Case kCases[] = {
        {"kx-1-2-5840-4353", kReady, ""},
        // Another camera at the same bus and address (a re-plug) is not opened.
        {"kx-1-2-1-1", kGone, "kestrio: device at bus 1, address 2 is 16d0:1101, not the identifier's 0001:0001\n"},
        {"kx-1-2-5840-4354", kGone,
         "kestrio: device at bus 1, address 2 is 16d0:1101, not the identifier's 16d0:1102\n"},
        {"kx-1-2-0-4353", kGone, "kestrio: device at bus 1, address 2 is 16d0:1101, not the identifier's 0000:1101\n"},
        {"kx-1-2-5840-70889", kGone, ""},  // 4353 + 65536 does not wrap onto 4353
        {"kx-1-2", kGone, ""},         // four numbers are needed
        {"kx-1-3-5840-4353", kGone, ""},
        {"kx-257-2-5840-4353", kGone, ""},  // 257 is not bus 1 cut to 8 bits
        {"kx-1-258-5840-4353", kGone, ""},
        {"camera", kGone, ""},
        {"", kGone, ""},
        {nullptr, kGone, ""},
        // Kept to the field's 4095 characters, whose product ID runs past 65535.
        {longIdentifier.c_str(), kGone, ""},
    };
    SimController &sim = Present();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.identifier ? c.identifier : "(null)");
        sim.clearRequests();
        LogTail log;
        auto device = MakeWithIdentifier(c.identifier);
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), c.result);
        EXPECT_EQ(log.Text(), c.logged);
        EXPECT_EQ(std::string(device->Identifier()).size(),
                  c.identifier ? std::min<size_t>(std::strlen(c.identifier), 4095) : 0u);
        if (c.result != kReady) {
            ExpectReleased(*device);
            EXPECT_TRUE(sim.requests().empty());
        }
    }
}

TEST_F(DeviceOpenTest, SecondObjectOnACameraInUseFails)
{
    SimController &sim = Present();
    sim.setFrameBytes(100);
    auto first = Open();
    auto second = Make();
    // The camera is there and will not be claimed: a failure, not a departure.
    EXPECT_EQ(second->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Failed);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_EQ(second->Context(), nullptr);
    // The first one still owns the camera; once it lets go, the second may open.
    EXPECT_TRUE(first->SetDeviceState(3));
    first->CloseDevice();
    EXPECT_EQ(second->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Ready);
}

TEST_F(DeviceOpenTest, AnUnpluggedCameraIsGoneNotFailed)
{
    struct Case {
        const char *name;
        bool openedBefore;  // the object had the camera open when it was unplugged
    };
    const Case kCases[] = {{"never opened", false}, {"closed after the unplug", true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        SimController &sim = Present();
        auto device = c.openedBefore ? Open() : Make();
        bus_.unplug(path_);
        device->CloseDevice();
        const size_t sent = sim.requests().size();
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Gone);
        ExpectReleased(*device);
        EXPECT_EQ(sim.requests().size(), sent);
    }
}

TEST_F(DeviceOpenTest, ARefusedClaimIsGoneOnlyForAMissingDevice)
{
    struct Case {
        int error;  // the claim's errno
        OpenResult result;
    };
    const Case kCases[] = {{ENODEV, OpenResult::Gone}, {EIO, OpenResult::Failed}, {EPERM, OpenResult::Failed}};
    SimController &sim = Present();
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::strerror(c.error));
        sim.clearRequests();
        sim.refuseClaim(-c.error);
        auto device = Make();
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), c.result);
        ExpectReleased(*device);
        EXPECT_TRUE(sim.requests().empty());
        // The next claim is taken, and the open with it.
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Ready);
    }
}

TEST_F(DeviceOpenTest, OpenUsbOnAnObjectThatHoldsTheDeviceFails)
{
    Present();
    auto device = Make();
    ASSERT_EQ(device->OpenUsb(), OpenResult::Ready);
    libusb_context *context = device->Context();
    libusb_device_handle *handle = device->Handle();
    // Neither a second call nor one on the opened device replaces what the object holds.
    EXPECT_EQ(device->OpenUsb(), OpenResult::Failed);
    EXPECT_EQ(device->Context(), context);
    EXPECT_EQ(device->Handle(), handle);
    device->CloseDevice();  // CloseUsb is the open sequence's own
    ASSERT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Ready);
    context = device->Context();
    EXPECT_EQ(device->OpenUsb(), OpenResult::Failed);
    EXPECT_EQ(device->Context(), context);
    EXPECT_TRUE(device->IsOpen());
    device->CloseDevice();
    ExpectReleased(*device);
}

TEST_F(DeviceOpenTest, DestroyingAnOpenDeviceReleasesIt)
{
    Present();
    auto device = Open();
    ASSERT_TRUE(device->IsOpen());
    device.reset();
    // Under LeakSanitizer, a transfer, handle or context left behind fails this test.
    auto again = Open();
    EXPECT_TRUE(again->IsOpen());
}

TEST_F(DeviceOpenTest, ModelRecordTellsUsb2FromUsb3)
{
    ModelRecord usb3{};
    usb3.flags = ModelFlagUsb3 | ModelFlagSensorCmos;
    ModelRecord usb2{};
    usb2.flags = ModelFlagUsb2Port | ModelFlagSensorCmos;
    struct Case {
        const ModelRecord *model;
        bool usb2, usb3;
    };
    const Case kCases[] = {{nullptr, true, false}, {&usb3, false, true}, {&usb2, true, false}};
    for (const auto &c : kCases) {
        auto device = Make(c.model);
        EXPECT_EQ(device->IsUsb2Model(), c.usb2);
        EXPECT_EQ(device->IsUsb3Model(), c.usb3);
        EXPECT_EQ(device->Model(), c.model);
    }
}

TEST_F(DeviceOpenTest, DefaultOperations)
{
    auto device = Make();
    short temperature = 7;
    EXPECT_EQ(device->GetTemperature(&temperature), E_NOTIMPL);
    EXPECT_EQ(temperature, 7);
    EXPECT_EQ(device->PutTemperature(1), E_NOTIMPL);
    EXPECT_EQ(device->PutFanSpeed(1), E_NOTIMPL);
    EXPECT_EQ(device->PutTecEnable(1), E_NOTIMPL);
    EXPECT_EQ(device->PutTecTarget(1), E_NOTIMPL);
    EXPECT_EQ(device->HardwareTrigger(1), E_NOTIMPL);
    EXPECT_EQ(device->GetField(), 1);
    EXPECT_FALSE(device->SpeedNeedsRestart());
    EXPECT_FALSE(device->IsAltTiming());
    const RECT requested{10, 20, 30, 40};
    const RECT aligned = device->AlignRoi(&requested);
    EXPECT_EQ(aligned.left | aligned.top | aligned.right | aligned.bottom, 0);
    EXPECT_EQ(device->SensorReadRequest(), 0x0A);
    EXPECT_EQ(device->SensorWriteRequest(), 0x0B);
    EXPECT_EQ(SmallCmos::kImageEndpoint, 0x81);
    EXPECT_EQ(SmallCmosEp2::kImageEndpoint, 0x82);
    EXPECT_EQ(device->TriggerMode(), 0);
    EXPECT_EQ(device->FrameDeadline(6000), 6000u);
    device->SetTriggerMode(1);
    EXPECT_EQ(device->FrameDeadline(6000), kNoDeadline);
}

bool Same(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(DeviceOpenTest, RoiHandover)
{
    auto device = Make();
    const RECT zero{0, 0, 0, 0}, a{0, 0, 640, 480}, b{8, 8, 328, 248}, alignedA{0, 0, 640, 480 - 2};
    RECT current{1, 1, 1, 1}, aligned{1, 1, 1, 1};

    EXPECT_TRUE(Same(device->get_DeviceRoi(), zero));
    EXPECT_FALSE(device->TakeRoiChange(&current, &aligned, false));
    EXPECT_TRUE(Same(current, zero));
    EXPECT_TRUE(Same(aligned, zero));

    EXPECT_TRUE(device->put_DeviceRoi(&a));
    EXPECT_FALSE(device->put_DeviceRoi(&a));  // the same rectangle changes nothing
    EXPECT_TRUE(Same(device->get_DeviceRoi(), a));
    aligned = RECT{5, 5, 5, 5};
    EXPECT_TRUE(device->TakeRoiChange(&current, &aligned, false));
    EXPECT_TRUE(Same(current, a));
    EXPECT_TRUE(Same(aligned, RECT{5, 5, 5, 5}));  // untouched when a change is taken
    device->StoreAlignedRoi(alignedA);

    EXPECT_FALSE(device->TakeRoiChange(&current, &aligned, false));
    EXPECT_TRUE(Same(current, a));
    EXPECT_TRUE(Same(aligned, alignedA));
    // Force copies even without a change.
    EXPECT_TRUE(device->TakeRoiChange(&current, &aligned, true));

    EXPECT_TRUE(device->put_DeviceRoi(&b));
    device->ResetRoi();
    EXPECT_TRUE(Same(device->get_DeviceRoi(), zero));
    EXPECT_FALSE(device->TakeRoiChange(&current, &aligned, false));
    EXPECT_TRUE(Same(current, zero));
    EXPECT_TRUE(Same(aligned, zero));
}

}  // namespace device_open_test
}  // namespace kestrio::test
