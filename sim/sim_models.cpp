#include "sim_models.h"

#include <stdexcept>

#include "camera/device_data_builder.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

const std::vector<std::vector<DeadPixel>> &Kelvast01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {1500, 1200}, {3000, 2500}, {1, 40}},
        {{50, 60}, {800, 700}, {1663, 100}},
        {{51, 61}, {801, 701}, {10, 1}},
    };
    return tables;
}

namespace {

// The 8.5 MP sensor of Kelvast01 on a CMOS board under these IDs.
std::shared_ptr<SimController> MakeKelvast01Sensor(uint16_t productId, bool usb2Port)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, !usb2Port,
                                                  SimCamera::kEndpointIn1);
    camera->setSensorFrames(kCmos16FrameRegisters);
    std::vector<uint8_t> block = BuildDeviceDataBlock(Kelvast01DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast01(bool usb2Port)
{
    return MakeKelvast01Sensor(usb2Port ? ids::kKelvast01Usb2 : ids::kKelvast01, usb2Port);
}

std::shared_ptr<SimController> MakeNolvarn04(bool usb2Port)
{
    return MakeKelvast01Sensor(usb2Port ? ids::kNolvarn04Usb2 : ids::kNolvarn04, usb2Port);
}

std::shared_ptr<SimCamera> MakeSimulatedCamera(uint16_t vendorId, uint16_t productId)
{
    if (vendorId == ids::kVendorId && (productId == ids::kKelvast01 || productId == ids::kKelvast01Usb2))
        return MakeKelvast01(productId == ids::kKelvast01Usb2);
    if (vendorId == ids::kVendorId && (productId == ids::kNolvarn04 || productId == ids::kNolvarn04Usb2))
        return MakeNolvarn04(productId == ids::kNolvarn04Usb2);
    return std::make_shared<SimCamera>(vendorId, productId);
}

}  // namespace kestrio::sim
