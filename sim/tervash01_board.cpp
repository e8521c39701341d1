// Tervash01's board: the sensor (16-bit registers, 8-bit values) identifies itself in registers
// 0x3382/0x3383; the FPGA behind the masked request 0x0D sends frames of its output width and
// height, one byte a pixel or, while its sample-width register is 1, two (little-endian 12-bit
// samples), and lets out as many frames as its trigger count allows. Three defect tables: the
// full frame, 640 x 480 in mode 0 and in mode 1.
#include <stdexcept>

#include "sim_models.h"

namespace kestrio::sim {

namespace {

constexpr uint16_t kSampleWidth = 0x0200, kTriggerCount = 0x0A00;
constexpr uint16_t kFpgaOutputWidth = 0x8200, kFpgaOutputHeight = 0x8400;
constexpr uint16_t kFpgaRegisters[] = {kSampleWidth, kTriggerCount, 0x4000, 0x5000, 0x8000,
                                       kFpgaOutputWidth, kFpgaOutputHeight, 0x8600, 0x8800};

}  // namespace

const std::vector<std::vector<DeadPixel>> &Tervash01DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{300, 200}, {1200, 900}},
        {{100, 60}},
        {{400, 300}, {500, 350}, {600, 100}},
    };
    return tables;
}

std::shared_ptr<SimController> MakeTervash01(int tables)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, ids::kTervash01, BoardKind::Cmos, false,
                                                  SimCamera::kEndpointIn2);
    camera->setTransferBuffer(81920);
    camera->setOpenSequence(OpenSequence::SelfCheckOnly);
    camera->setSensorRegister(wire::kTervash01IdRegister, wire::kTervash01ChipId);
    for (uint16_t reg : kFpgaRegisters)
        camera->setFpgaExtraRegister(reg);
    camera->setFpgaFrameSize(kFpgaOutputWidth, kFpgaOutputHeight);
    camera->setSampleDepthFpgaRegister(kSampleWidth, 12);
    camera->setTriggerCounting();
    camera->setTriggerCountRegister(kTriggerCount);
    DataBlockContents contents;
    contents.tables = Tervash01DeadPixels();
    contents.announcedTables = tables;
    std::vector<uint8_t> block = BuildDataBlock(contents);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace kestrio::sim
