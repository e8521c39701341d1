// Pavrel06's board: request 0x0B carries the sensor's SPI writes in the Sony form and the FPGA's
// own registers (setSonySpiForm), and the board answers its identification word on request
// 0x0A. Frames of 4000 x 3000 or 2048 x 1080 as FPGA register 0x2000 says, one byte a sample or
// two (12-bit samples) as FPGA register 0x0200 says, in transfers of up to 256,000 bytes with a
// four-byte trailer, while FPGA register 0x0A00 lets them out. Two defect tables, one a
// resolution.
#include <stdexcept>

#include "sim_models.h"

namespace kestrio::sim {

const std::vector<std::vector<DeadPixel>> &Pavrel06DeadPixels()
{
    static const std::vector<std::vector<DeadPixel>> tables = {
        {{2000, 1500}, {3999, 2999}},
        {{1024, 540}, {2047, 0}, {5, 1079}},
    };
    return tables;
}

std::shared_ptr<SimController> MakePavrel06(bool usb2Port, bool identifies)
{
    auto camera = std::make_shared<SimController>(ids::kVendorId, usb2Port ? ids::kPavrel06Usb2 : ids::kPavrel06,
                                                  BoardKind::SonyFx2, !usb2Port, SimCamera::kEndpointIn1);
    camera->setSensorFrames(SensorModeFrames{wire::kSonyModeSelector, {{0, {4000, 3000}}, {1, {2048, 1080}}}});
    camera->setTransferBuffer(256000);
    camera->setOpenSequence(OpenSequence::SelfCheckThenIdleCycle);
    camera->setSpiFpgaBoard(identifies ? wire::kPavrel06BoardId : 0);
    camera->setSonySpiForm();
    camera->setSampleDepthRegister(wire::kSonyBitDepthSelector, 12);
    camera->setFrameTrailer(4);
    DataBlockContents contents;
    contents.tables = Pavrel06DeadPixels();
    std::vector<uint8_t> block = BuildDataBlock(contents);
    if (block.empty())
        throw std::runtime_error("bzip2 refused the factory block");
    camera->setDataBlock(std::move(block));
    return camera;
}

}  // namespace kestrio::sim
