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

const std::vector<std::vector<DeadPixel>> &Kelvast04DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {1500, 1200}, {3500, 2700}, {3582, 40}},
        {{50, 60}, {800, 700}, {1790, 100}},
        {{51, 61}, {801, 701}},
        {{20, 30}, {400, 300}, {5, 678}},
        {{21, 31}, {401, 301}, {0, 300}},
    };
    return tables;
}

const std::vector<std::vector<DeadPixel>> &Kelvast05DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{100, 200}, {2000, 1600}, {4000, 3200}, {1, 40}},
        {{50, 60}, {1000, 800}, {2046, 100}},
        {{51, 61}, {1001, 801}},
        {{20, 30}, {500, 400}, {7, 820}},
        {{21, 31}, {501, 401}, {1022, 10}},
    };
    return tables;
}

namespace {

// A sensor of the 16-bit-register CMOS family on a CMOS board under these IDs.
std::shared_ptr<SimController> MakeCmos16Camera(uint16_t productId, bool usb2Port,
                                                const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, !usb2Port,
                                                  SimCamera::kEndpointIn1);
    camera->setSensorFrames(kCmos16FrameRegisters);
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast01(bool usb2Port)
{
    return MakeCmos16Camera(usb2Port ? ids::kKelvast01Usb2 : ids::kKelvast01, usb2Port, Kelvast01DeadPixels());
}

std::shared_ptr<SimController> MakeNolvarn04(bool usb2Port)
{
    return MakeCmos16Camera(usb2Port ? ids::kNolvarn04Usb2 : ids::kNolvarn04, usb2Port, Kelvast01DeadPixels());
}

std::shared_ptr<SimController> MakeKelvast04(bool usb2Port)
{
    return MakeCmos16Camera(usb2Port ? ids::kKelvast04Usb2 : ids::kKelvast04, usb2Port, Kelvast04DeadPixels());
}

std::shared_ptr<SimController> MakeKelvast05(bool usb2Port, bool variant)
{
    const uint16_t productId = usb2Port ? (variant ? ids::kKelvast05Usb2Variant : ids::kKelvast05Usb2)
                                        : (variant ? ids::kKelvast05Variant : ids::kKelvast05);
    auto camera = MakeCmos16Camera(productId, usb2Port, Kelvast05DeadPixels());
    if (variant)
        camera->setFpgaLineWidth(0);
    return camera;
}

std::shared_ptr<SimCamera> MakeSimulatedCamera(uint16_t vendorId, uint16_t productId)
{
    if (vendorId == ids::kVendorId && (productId == ids::kKelvast01 || productId == ids::kKelvast01Usb2))
        return MakeKelvast01(productId == ids::kKelvast01Usb2);
    if (vendorId == ids::kVendorId && (productId == ids::kNolvarn04 || productId == ids::kNolvarn04Usb2))
        return MakeNolvarn04(productId == ids::kNolvarn04Usb2);
    if (vendorId == ids::kVendorId && (productId == ids::kKelvast04 || productId == ids::kKelvast04Usb2))
        return MakeKelvast04(productId == ids::kKelvast04Usb2);
    if (vendorId == ids::kVendorId && (productId == ids::kKelvast05 || productId == ids::kKelvast05Variant ||
                                       productId == ids::kKelvast05Usb2 || productId == ids::kKelvast05Usb2Variant))
        return MakeKelvast05(productId == ids::kKelvast05Usb2 || productId == ids::kKelvast05Usb2Variant,
                             productId == ids::kKelvast05Variant || productId == ids::kKelvast05Usb2Variant);
    return std::make_shared<SimCamera>(vendorId, productId);
}

}  // namespace kestrio::sim
