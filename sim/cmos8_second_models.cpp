// The simulated cameras of the second group of 8-bit-register CMOS models.
#include <stdexcept>

#include "camera/device_data_builder.h"
#include "sim_models.h"
#include "usb/device_ids.h"

namespace kestrio::sim {

// A function-local static built on first call and returned by reference, so every camera made from
// it reads one shared set; each inner vector is one table given to BuildDeviceDataBlock.
const std::vector<std::vector<DeadPixel>> &FiveMpUsb3DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{1280, 961}, {2559, 100}}, {{640, 480}, {1279, 959}}, {{101, 100}}, {{320, 240}, {639, 300}}, {{11, 10}}};
    return tables;
}

namespace {

// Shared build of the five-megapixel USB 3 models: the controller gets !usb2Port, endpoint
// kEndpointIn1, PauseThenSelfCheck and the 8-bit register limit; only the product ID and transfer
// buffer vary.
std::shared_ptr<SimController> MakeFiveMpUsb3Camera(uint16_t productId, bool usb2Port, uint32_t transferBuffer)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, !usb2Port,
                                                  SimCamera::kEndpointIn1);
    camera->setTransferBuffer(transferBuffer);
    camera->setOpenSequence(OpenSequence::PauseThenSelfCheck);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    camera->setSensor(std::make_shared<FiveMpSensor>());
    std::vector<uint8_t> block = BuildDeviceDataBlock(FiveMpUsb3DeadPixels());
    // An empty block means the build failed, so no camera is returned without its data block.
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeKelvast03(bool usb2Port)
{
    // The port picks the product ID; the transfer buffer is the same on both.
    return MakeFiveMpUsb3Camera(usb2Port ? ids::kKelvast03Usb2 : ids::kKelvast03, usb2Port, 81920);
}

std::shared_ptr<SimController> MakeNolvarn03(bool usb2Port, bool third)
{
    // The two flags choose one of four product IDs: usb2Port the Usb2 variants, third the Third
    // ones; all share one transfer buffer.
    const uint16_t productId = usb2Port ? (third ? ids::kNolvarn03Usb2Third : ids::kNolvarn03Usb2)
                                        : (third ? ids::kNolvarn03Third : ids::kNolvarn03);
    return MakeFiveMpUsb3Camera(productId, usb2Port, 122880);
}

const std::vector<std::vector<DeadPixel>> &Fx2ThreeMpDeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{1024, 768}, {2047, 100}}, {{512, 384}, {1, 700}}, {{340, 255}, {679, 509}}};
    return tables;
}

const std::vector<std::vector<DeadPixel>> &Dervale02DeadPixels()
{
    // Two tables, the second with a single entry.
    static const std::vector<std::vector<DeadPixel>> tables = {{{800, 600}, {1599, 10}}, {{400, 300}}};
    return tables;
}

namespace {

// Like MakeFiveMpUsb3Camera, but the port flag is always false, reads go to kEndpointIn2, the open
// sequence is SelfCheckThenIdleCycle, and the caller supplies the sensor and tables; deadPixels is
// used only while the block is built.
std::shared_ptr<SimController> MakeFx2ThreeMpCamera(uint16_t productId, uint32_t transferBuffer,
                                                    std::shared_ptr<SimSensor> sensor,
                                                    const std::vector<std::vector<DeadPixel>> &deadPixels)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(transferBuffer);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSensorRegisterLimit(wire::kCmos8RegisterLimit);
    camera->setSensor(std::move(sensor));
    std::vector<uint8_t> block = BuildDeviceDataBlock(deadPixels);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

std::shared_ptr<SimController> MakeFyllane02()
{
    // Fyllane02 and Dervale03 differ only in product ID and transfer buffer.
    return MakeFx2ThreeMpCamera(ids::kFyllane02, 65536, std::make_shared<FiveMpSensor>(), Fx2ThreeMpDeadPixels());
}

std::shared_ptr<SimController> MakeDervale03()
{
    return MakeFx2ThreeMpCamera(ids::kDervale03, 131072, std::make_shared<FiveMpSensor>(), Fx2ThreeMpDeadPixels());
}

std::shared_ptr<SimController> MakeFyllane06(std::shared_ptr<TriggeredWindowSensor> *sensor)
{
    auto triggered = std::make_shared<TriggeredWindowSensor>();
    // The out-pointer receives the same sensor object the camera holds, letting a caller drive it;
    // nullptr skips that.
    if (sensor != nullptr)
        *sensor = triggered;
    return MakeFx2ThreeMpCamera(ids::kFyllane06, 65536, triggered, Fx2ThreeMpDeadPixels());
}

std::shared_ptr<SimController> MakeDervale02()
{
    // The only model here built on Dervale02DeadPixels instead of the FX2 tables.
    return MakeFx2ThreeMpCamera(ids::kDervale02, 102400, std::make_shared<FiveMpSensor>(), Dervale02DeadPixels());
}

}  // namespace kestrio::sim
