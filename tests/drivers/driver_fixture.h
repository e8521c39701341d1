// Shared by the driver tests: a simulated camera of a model on a umockdev bus, the model's
// record and identifier.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrio.h"
#include "sim_models.h"
#include "umockdev_bus.h"
#include "usb/device_ids.h"

namespace kestrio::test {

using SensorWrites = std::vector<std::pair<uint16_t, uint16_t>>;

// The two rows of Kelvast01 (or of Nolvarn04, the same camera) as the registry records them.
inline ModelRecord Kelvast01Record(bool usb2Port, const char *name = "Kelvast01")
{
    ModelRecord record{};
    record.name = name;
    record.flags = usb2Port ? 0x121 : 0x61;
    record.maxSpeed = 3;
    record.previewCount = 2;
    record.stillCount = 2;
    record.resolution[0] = {3328, 2548};
    record.resolution[1] = {1664, 1272};
    return record;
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
        path_ = bus_.add(camera_, 1, address, true);
        return "kx-1-" + std::to_string(address) + "-" + std::to_string(camera_->vendorId()) + "-" +
               std::to_string(camera_->productId());
    }

    sim::UmockdevBus bus_;
    std::shared_ptr<sim::SimController> camera_;
    std::string path_;
    uint8_t nextAddress_ = 2;
};

}  // namespace kestrio::test
