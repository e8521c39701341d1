// What the Sony-sensor FX3 boards with the I2C relay share: the identification poll on one
// register, the frame's bytes at the engine's depth, the engine's exposure for a still, the depth
// switch at a frame boundary, and three-byte register groups.
#pragma once

#include <cstdint>

#include "drivers/framework.h"
#include "drivers/sony/fx2_sensor.h"

namespace kestrio::drivers::sony::fx3 {

// Reads `reg` until it shows `id`: false once 2 s have passed without it.
bool Identified(FamilyDriver &driver, uint16_t reg, uint8_t id);
// Reads the board's identification word until it is `word`: false once 2 s have passed without
// it. A board shows its word once it is up.
bool BoardIdentified(FamilyDriver &driver, uint16_t word);
// Bytes of an image at the sensor's depth: one or two a sample.
uint32_t FrameBytes(const FamilyDriver &driver, unsigned width, unsigned height);
// The engine's current exposure time, or `fallbackUs` when no context answers.
uint32_t EngineExposureUs(FamilyDriver &driver, uint32_t fallbackUs);
// The depth the read thread asked for at a frame boundary: the board's bit-depth command, then
// line length and exposure again; the readout keeps running.
void PutHighBitDepth(FamilyDriver &driver);
// The start of a board whose FPGA counts the frames it lets out: a free run of 600 ms, the
// frames held, then let run again outside trigger mode; a fan on the FPGA follows its setting.
void StartCountedFrames(FamilyDriver &driver, bool fan);
// Low byte, middle byte and bit 16 of a value, at reg, reg + 1, reg + 2.
void WriteThreeBytes(FamilyDriver &driver, uint16_t reg, uint32_t value);
// A line length's two bytes at reg and reg + 1 under the group hold register.
void WriteHeldLineLength(FamilyDriver &driver, uint16_t hold, uint16_t reg, uint16_t length);
// Frame length and shutter offset under the group hold register, frame length first.
void WriteHeldExposure(FamilyDriver &driver, uint16_t hold, uint16_t frameReg, uint32_t frame, uint16_t shutterReg,
                       uint32_t shutter);

// A model of these boards as constants: its rows, its engine defaults, and what its traits set
// past the FX2 family's. A still is the first frame read after its switch (and a model that
// switches nothing while streaming reads every frame whole).
struct ModelConstants {
    const ResolutionRow *rows;
    unsigned rowCount;
    ColourDefaults colour;
    uint32_t videoDeadlineMs;
    uint32_t trailerBytes;
    int bayerOrder;
    int initialLineLength;
    uint32_t transferBytes;    // 0: lines of the frame, as the family's
    bool stopsAfterSelfCheck;  // opened without the board's idle cycle
};
ModelTraits ModelTraitsOf(const ModelConstants &model, const SensorOps &ops);
// The same with engine defaults of the model's own making.
ModelTraits ModelTraitsOf(const ModelConstants &model, const HolderDefaults &holder, const SensorOps &ops);

}  // namespace kestrio::drivers::sony::fx3
