#include "ccd_models.h"

#include <stdexcept>

#include "camera/device_data_builder.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

namespace {

CcdCamera MakeCcdCamera(uint16_t productId, uint32_t frameBytes, const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    CcdCamera camera{std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Ccd, false,
                                                     SimCamera::kEndpointIn2),
                     std::make_shared<CcdTimingGenerator>()};
    camera.controller->setTimingGenerator(camera.timingGenerator);
    camera.controller->setFrameBytes(frameBytes);
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera.controller->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

const std::vector<std::vector<DeadPixel>> &Wyrdane01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {{{320, 240}, {100, 400}, {639, 0}}};
    return tables;
}

CcdCamera MakeWyrdane01Camera()
{
    return MakeCcdCamera(ids::kWyrdane01, 640 * 480, Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane01()
{
    return MakeWyrdane01Camera().controller;
}

CcdCamera MakeWyrdane10Camera()
{
    return MakeCcdCamera(ids::kWyrdane10, 640 * 480, Wyrdane01DeadPixels());
}

std::shared_ptr<SimController> MakeWyrdane10()
{
    return MakeWyrdane10Camera().controller;
}

}  // namespace kestrio::sim
