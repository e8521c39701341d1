// Shared by the driver tests: a simulated camera of a model on a umockdev bus, the model's
// record and identifier, a device object of the model on it, and the sensor writes the
// family's sequences are made of.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../clock_scope.h"
#include "drivers/framework.h"
#include "kestrio.h"
#include "sim_models.h"
#include "umockdev_bus.h"
#include "usb/device_ids.h"

namespace kestrio::test {

using SensorWrites = std::vector<std::pair<uint16_t, uint16_t>>;

inline SensorWrites Concat(std::initializer_list<SensorWrites> parts)
{
    SensorWrites all;
    for (const SensorWrites &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The four channel gains under hold: green, blue, red, green again.
inline SensorWrites GainWrites(uint16_t green, uint16_t blue, uint16_t red)
{
    return {{0x0104, 0x0100}, {0x3056, green}, {0x3058, blue}, {0x305A, red}, {0x305C, green}, {0x0104, 0}};
}

// A speed change of the sensors clocked by their PLL multiplier: standby, multiplier, streaming.
inline SensorWrites ClockWrites(uint16_t multiplier)
{
    return {{0x0100, 0}, {0x0306, multiplier}, {0x0100, 0x0100}};
}

// The bring-up of the sensors programmed as Kelvast01 up to the window: reset, PLL under hold
// at speed 3's multiplier, the fixed analog settings.
inline SensorWrites ReferenceStartWrites()
{
    return {{0x0103, 0x0100},
            {0x0100, 0}, {0x0104, 0x0100}, {0x0300, 4}, {0x0302, 1}, {0x0308, 8}, {0x030A, 1}, {0x0304, 4},
            {0x0306, 64}, {0x0104, 0},
            {0x316C, 0x0429}, {0x3174, 0x8000}, {0x3E40, 0xDC05}, {0x3E42, 0x6E22}, {0x3E44, 0xDC22},
            {0x3E46, 0xFF00}, {0x3ED4, 0xF998}, {0x3ED6, 0x9789}, {0x3EDE, 0xE424}, {0x3EE0, 0xA43F},
            {0x3EE2, 0xA4B7}, {0x3EEC, 0x1C21}, {0x31AE, 0x0301}, {0x301A, 0x0010}, {0x3064, 0x0805},
            {0x301E, 0x00A8}};
}

// The window of the sensors programmed as Kelvast01, which start at column 72 and line 8; the
// read mode is the one of the bin/skip mode under test.
struct ReferenceWindow {
    uint16_t xEnd, yEnd, width, height, readMode, frameLength;
};

// Hold, x start/end, y start/end, scaling, output size, read mode, frame length, 0x3170, release.
inline SensorWrites ReferenceWindowWrites(const ReferenceWindow &w)
{
    return {{0x0104, 0x0100}, {0x0344, 72},          {0x0348, w.xEnd},   {0x0346, 8},      {0x034A, w.yEnd},
            {0x0400, 0},      {0x0404, 16},          {0x034C, w.width},  {0x034E, w.height}, {0x3040, w.readMode},
            {0x300A, w.frameLength}, {0x3170, 0x0071}, {0x0104, 0}};
}

// Whether the first `bytes` bytes of a frame are the simulated sensor's frame `number` as it
// sent them, every byte of it: a chunk out of order, a wrong weave or a lost chunk shows.
inline ::testing::AssertionResult IsSentFrame(const uint8_t *frame, uint32_t number, uint32_t bytes)
{
    uint32_t differing = 0, first = 0;
    for (uint32_t at = 0; at < bytes; at++) {
        if (frame[at] != sim::SimController::FrameByte(number, at) && differing++ == 0)
            first = at;
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << bytes << " bytes differ from frame " << number
                                         << " as sent, the first at " << first;
}

// CMOS sensor, bin/skip modes, and the port: USB3, or the USB2-port twin.
constexpr uint32_t RowFlags(bool usb2Port)
{
    return usb2Port ? 0x121u : 0x61u;
}

// A row of the family as the registry records it: speeds 0..3, every resolution for preview
// and still.
inline ModelRecord FamilyRecord(const char *name, bool usb2Port, std::initializer_list<KestrioResolution> sizes)
{
    ModelRecord record{};
    record.name = name;
    record.flags = RowFlags(usb2Port);
    record.maxSpeed = 3;
    record.previewCount = static_cast<uint32_t>(sizes.size());
    record.stillCount = static_cast<uint32_t>(sizes.size());
    unsigned i = 0;
    for (const KestrioResolution &size : sizes)
        record.resolution[i++] = size;
    return record;
}

// The two rows of Kelvast01 (or of Nolvarn04, the same camera) as the registry records them.
inline ModelRecord Kelvast01Record(bool usb2Port, const char *name = "Kelvast01")
{
    return FamilyRecord(name, usb2Port, {{3328, 2548}, {1664, 1272}});
}

class SimBusTest : public ::testing::Test {
protected:
    // Presents a Kelvast01 at the next address; returns its identifier.
    std::string PresentKelvast01(bool usb2Port) { return Present(sim::MakeKelvast01(usb2Port)); }

    // Presents a simulated camera at the next address; returns its identifier.
    std::string Present(std::shared_ptr<sim::SimController> camera)
    {
        const uint8_t address = nextAddress_++;
        camera_ = std::move(camera);
        presented_.push_back(camera_);
        path_ = bus_.add(camera_, 1, address, true);
        return "kx-1-" + std::to_string(address) + "-" + std::to_string(camera_->vendorId()) + "-" +
               std::to_string(camera_->productId());
    }

    // Whatever a test checks, the driver kept the simulated cameras' rules.
    void TearDown() override
    {
        for (const auto &camera : presented_)
            for (const std::string &violation : camera->violations())
                ADD_FAILURE() << "the simulated camera saw: " << violation;
    }

    // How many requests of one direction and code the camera has taken.
    size_t CountRequests(bool in, uint8_t request) const
    {
        size_t n = 0;
        for (const sim::RequestRecord &r : camera_->requests())
            n += r.in == in && r.request == request ? 1 : 0;
        return n;
    }

    sim::UmockdevBus bus_;
    std::vector<std::shared_ptr<sim::SimController>> presented_;
    std::shared_ptr<sim::SimController> camera_;
    std::string path_;
    uint8_t nextAddress_ = 2;
};

// A device object of a model alone, on a fresh simulated camera.
class DeviceTest : public SimBusTest {
protected:
    // Presents the camera and builds the model's device object for it, not yet open.
    template <class CommUsbMODEL>
    drivers::FamilyDriver &MakeDevice(const ModelRecord &record, std::shared_ptr<sim::SimController> camera,
                                              uint16_t speed, int mode)
    {
        record_ = record;
        const std::string id = Present(std::move(camera));
        device_ = std::make_unique<CommUsbMODEL>(&record_, id.c_str(), nullptr, 1, speed, mode);
        return *device_;
    }
    // Opens the device at a resolution; the writes so far are forgotten.
    drivers::FamilyDriver &OpenAt(drivers::FamilyDriver &device, unsigned index)
    {
        EXPECT_TRUE(device.OpenCamera(index));
        camera_->clearSensorWrites();
        return device;
    }
    SensorWrites Writes() { return camera_->sensorWrites(); }

    // A gain in percent and the channel codes the sensor must receive for it.
    struct GainCase {
        uint16_t gain;
        uint16_t green, blue, red;
    };
    void ExpectGainWrites(drivers::FamilyDriver &device, std::initializer_list<GainCase> cases)
    {
        for (const GainCase &c : cases) {
            camera_->clearSensorWrites();
            device.SetGain(c.gain);
            EXPECT_EQ(Writes(), GainWrites(c.green, c.blue, c.red)) << c.gain;
        }
    }

    // The device of the previous case again when a case asks for the same key (how it is made
    // and opened), else a fresh one from open(): cases of a table then differ only in what they
    // send, not in a sensor bring-up with its pauses each. The writes so far are forgotten.
    drivers::FamilyDriver &OpenedFor(std::vector<int> key, const std::function<drivers::FamilyDriver &()> &open)
    {
        if (device_ == nullptr || key != openedFor_) {
            open();
            openedFor_ = std::move(key);
        }
        camera_->clearSensorWrites();
        return *device_;
    }

    // The speed requests the board got so far: their wIndex, in order.
    std::vector<uint16_t> BoardSpeeds()
    {
        std::vector<uint16_t> speeds;
        for (const sim::RequestRecord &r : camera_->requests())
            if (!r.in && r.request == wire::kBoardSpeed)
                speeds.push_back(r.index);
        return speeds;
    }

    // Reads one frame of width x height into a buffer of bufferBytes: its frameBytes bytes came
    // in transfers of transferLength, the last one in place and nothing past it.
    void ExpectFrame(drivers::FamilyDriver &device, unsigned width, unsigned height, uint32_t frameBytes,
                     int transferLength, size_t bufferBytes)
    {
        std::vector<uint8_t> frame(bufferBytes, 0xEE);
        std::atomic<uint8_t> readEnable{1};
        // A destination a byte short of the frame is refused before anything is sent.
        const uint64_t submitted = camera_->bulkSubmissions();
        EXPECT_EQ(device.GrabFrame(frame.data(), frameBytes - 1, width, height, readEnable, true), FrameReadError)
            << width;
        EXPECT_EQ(camera_->bulkSubmissions(), submitted) << width;
        {
            // The simulated camera takes real time to send a large frame, the more so on a
            // loaded machine: the model's deadline must not pass meanwhile.
            ClockSpeedScope patient(kPatientClock);
            ASSERT_GT(device.GrabFrame(frame.data(), frame.size(), width, height, readEnable, true), 0) << width;
        }
        EXPECT_EQ(camera_->largestBulkRequest(), transferLength) << width;
        EXPECT_TRUE(IsSentFrame(frame.data(), camera_->frameNumber() - 1, frameBytes)) << width;
        EXPECT_EQ(frame[frameBytes], 0xEE) << width;
    }

    ModelRecord record_{};
    std::unique_ptr<drivers::FamilyDriver> device_;
    std::vector<int> openedFor_;
};

}  // namespace kestrio::test
