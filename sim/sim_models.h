// Simulated cameras of the registered models: a controller that answers as the model's board
// does, with the model's sensor and factory data. kestrio-sim and the driver tests use them.
#pragma once

#include <cstdint>
#include <memory>

#include "sim_controller.h"

namespace kestrio::sim {

// The output-size registers of the 16-bit-register CMOS sensors (standard mobile-imaging map).
constexpr SensorFrameRegisters kCmos16FrameRegisters{0x034C, 0x034E};

// The dead pixels a simulated Kelvast01 stores: per table (full resolution, half resolution
// binned, half resolution skipped), a few inside the frame and one at each edge.
const std::vector<std::vector<DeadPixel>> &Kelvast01DeadPixels();

// A Kelvast01 on a USB3 port (its own row) or on a USB2 port (the "(USB2.0)" row): CMOS board,
// images on 0x81, frames as the sensor's output size says, the factory block above.
std::shared_ptr<SimController> MakeKelvast01(bool usb2Port = false);
// Nolvarn04: the same camera and factory block under its own IDs.
std::shared_ptr<SimController> MakeNolvarn04(bool usb2Port = false);

// The simulated camera for a vendor and product ID: a model above when the IDs are one of
// them, else a bare device that stalls every vendor request.
std::shared_ptr<SimCamera> MakeSimulatedCamera(uint16_t vendorId, uint16_t productId);

}  // namespace kestrio::sim
