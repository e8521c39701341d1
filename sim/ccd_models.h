// Simulated CCD cameras on FX2 boards: the controller with the board's timing generator behind
// request 0x08, frames of the model's chunk layout on endpoint 0x82 while the board streams.
#pragma once

#include <memory>
#include <vector>

#include "ccd_timing_generator.h"
#include "sim_controller.h"

namespace kestrio::sim {

// A CCD board with its generator, frames of frameBytes bytes and the factory block of these
// dead-pixel tables.
struct CcdCamera {
    std::shared_ptr<SimController> controller;
    std::shared_ptr<CcdTimingGenerator> timingGenerator;
};

// Wyrdane01's dead pixels: one table, a few inside the frame and one at an edge.
const std::vector<std::vector<DeadPixel>> &Wyrdane01DeadPixels();
// Wyrdane01: 640 x 480 one-byte frames in 20,480-byte transfers, ended by a zero-length one.
CcdCamera MakeWyrdane01Camera();
std::shared_ptr<SimController> MakeWyrdane01();
// Wyrdane10: the same camera on the board with an FPGA; frames in 40,960-byte transfers, the
// last of a frame 20,480 bytes.
CcdCamera MakeWyrdane10Camera();
std::shared_ptr<SimController> MakeWyrdane10();

}  // namespace kestrio::sim
