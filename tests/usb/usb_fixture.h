// Shared by the transport tests: a simulated controller on a umockdev bus, the library's log
// captured in a file, and device objects of the sizes the tests use.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/log.h"
#include "sim_controller.h"
#include "umockdev_bus.h"
#include "usb/device_ids.h"
#include "usb/ezusb.h"

namespace kestrio {

// An open's outcome by its name in a failed check.
inline void PrintTo(OpenResult result, std::ostream *os)
{
    switch (result) {
    case OpenResult::Ready: *os << "Ready"; return;
    case OpenResult::Gone: *os << "Gone"; return;
    case OpenResult::Failed: *os << "Failed"; return;
    }
    *os << static_cast<int>(result);
}

}  // namespace kestrio

namespace kestrio::test {

using sim::BoardKind;
using sim::SimController;

// The library's log goes to one file per test process; a LogTail sees what was written after
// it was made.
class LogTail {
public:
    LogTail() : start_(Size()) {}
    std::string Text() const
    {
        std::ifstream in(Path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start_));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static const std::string &Path()
    {
        static const std::string path = [] {
            std::string p = "/tmp/kestrio-usb-test-" + std::to_string(::getpid()) + ".log";
            std::FILE *f = std::fopen(p.c_str(), "w");
            if (f)
                std::fclose(f);
            OpenLogFile(p.c_str());
            return p;
        }();
        return path;
    }

private:
    static size_t Size()
    {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }
    size_t start_;
};

// A device object on endpoint 0x81 with small transfers, and one on 0x82.
using SmallCmos = CEzusbCmos<4, 4096, 1>;
using SmallCmosEp2 = CEzusbCmos<4, 4096, 2>;
using SmallCcd = CEzusbCcd<4, 4096, 2>;
using SmallSony = CEzusbCmosSony<4, 4096, 1>;

constexpr uint8_t kBus = 1, kAddress = 2;
constexpr const char *kIdentifier = "kx-1-2-5840-4353";

class UsbTest : public ::testing::Test {
protected:
    UsbTest() { LogTail::Path(); }

    // Presents a controller, the first at bus 1 address 2, later ones at the next addresses;
    // the device objects made after it name it.
    SimController &Present(BoardKind kind = BoardKind::Cmos, uint8_t endpoint = 0x81)
    {
        const uint8_t address = nextAddress_++;
        camera_ = std::make_shared<SimController>(ids::kVendorId, ids::kKelvast01, kind, true, endpoint);
        presented_.push_back(camera_);
        path_ = bus_.add(camera_, kBus, address);
        identifier_ = "kx-" + std::to_string(kBus) + "-" + std::to_string(address) + "-5840-4353";
        return *camera_;
    }

    template <class Device = SmallCmos>
    std::unique_ptr<Device> Make(const ModelRecord *model = nullptr)
    {
        return std::make_unique<Device>(model, identifier_.c_str());
    }

    template <class Device = SmallCmos>
    std::unique_ptr<Device> MakeWithIdentifier(const char *identifier)
    {
        return std::make_unique<Device>(nullptr, identifier);
    }

    // A device object past the self-check (the sequence without pauses or state requests).
    template <class Device = SmallCmos>
    std::unique_ptr<Device> Open()
    {
        auto device = Make<Device>();
        EXPECT_EQ(device->OpenDevice(OpenSequence::SelfCheckOnly), OpenResult::Ready);
        return device;
    }

    // A test that means to break the camera's rules takes the violations it caused.
    void TearDown() override
    {
        for (const auto &camera : presented_)
            for (const std::string &violation : camera->violations())
                ADD_FAILURE() << "the simulated camera saw: " << violation;
    }

    sim::UmockdevBus bus_;
    std::vector<std::shared_ptr<SimController>> presented_;
    std::shared_ptr<SimController> camera_;
    std::string path_;
    std::string identifier_ = kIdentifier;
    uint8_t nextAddress_ = kAddress;
};

}  // namespace kestrio::test
