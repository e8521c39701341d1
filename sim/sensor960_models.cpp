// The 1.2 MP cameras on the 81,920-byte FX2 board: the 0x30xx sensor identifies itself in
// register 0x3000, sizes its frames by its window and reduction registers, and keeps the other
// bits of its analog gain controls (0x30B0, 0x3EE4) for the driver to read back. The 12-bit
// models' board sends two-byte samples once request 0x22 asks for them.
#include <stdexcept>

#include "sim_models.h"

namespace kestrio::sim {

namespace {

// The analog controls as the sensor comes out of reset.
constexpr uint16_t kAnalogGainReset = 0x1380, kAnalogBoostReset = 0xD208;

std::shared_ptr<SimController> MakeSensor960Camera(uint16_t productId, OpenSequence sequence, uint16_t chipId)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, productId, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(sequence);
    camera->setSensorFrames(kBrannoc16WindowRegisters);
    camera->setSensorRegister(wire::kChipIdRegister, chipId);
    // 0x301A bit 2: the sensor streams; a frame starts only while it is set.
    camera->setStreamControl(0x301A, 0x0004);
    camera->setSensorRegister(0x30B0, kAnalogGainReset);
    camera->setSensorRegister(0x3EE4, kAnalogBoostReset);
    std::vector<uint8_t> block = BuildDeviceDataBlock(Sensor960DeadPixels());
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace

const std::vector<std::vector<DeadPixel>> &Sensor960DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{300, 200}, {1200, 900}, {1279, 40}},
        {{150, 100}, {600, 400}},
    };
    return tables;
}

std::shared_ptr<SimController> MakeDervale09()
{
    return MakeSensor960Camera(ids::kDervale09, OpenSequence::SelfCheckThenIdleCycle, wire::kDervale09ChipId);
}

std::shared_ptr<SimController> MakeHestrim01()
{
    return MakeSensor960Camera(ids::kHestrim01, OpenSequence::SelfCheckOnly, wire::kHestrim01ChipId);
}

std::shared_ptr<SimController> MakeHestrim12Bit(uint16_t productId)
{
    auto camera = MakeSensor960Camera(productId, OpenSequence::SelfCheckOnly, wire::kHestrim01ChipId);
    camera->setSampleWidthRequest();
    if (productId == ids::kHestrim06 || productId == ids::kHestrim07 || productId == ids::kHestrim08)
        camera->setFrameGate();
    return camera;
}

}  // namespace kestrio::sim
