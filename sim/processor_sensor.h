// The 2 MP sensor of Brannoc05 with its on-chip processor: paged registers (register 0xF0
// selects the page), the processor's numbered variables behind an address register (0xC6) and a
// data register (0xC8) on page 1, and finished 4:2:2 frames of a known colour scene.
//
// Writing a configuration command (1 or 2) to the command variable makes the processor busy for
// a few reads of its state variable; it then reports the configuration running (3 or 7) and
// streams frames of that configuration's output size. A reset of the sensor core stops it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim_controller.h"

namespace kestrio::sim {

// One pixel of the scene as the processor encodes it (BT.601, studio swing).
struct SceneColour {
    uint8_t red, green, blue;
};

class ProcessorSensor : public SimSensor {
public:
    // The scene: four patches, red top left, green top right, blue bottom left, grey bottom
    // right, as a viewer sees them.
    static constexpr SceneColour kRed{200, 40, 40}, kGreen{40, 200, 40}, kBlue{40, 40, 200}, kGrey{128, 128, 128};
    static SceneColour SceneAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    // The four bytes of a pixel pair of that colour: red-difference, luma, blue-difference, luma.
    static void Encode(const SceneColour &colour, uint8_t out[4]);
    // Byte `offset` of a frame of the scene at width x height.
    static uint8_t SceneByte(uint32_t offset, uint32_t width, uint32_t height);

    // The variables and states of the processor.
    static constexpr uint16_t kCommandVariable = 0xA103, kStateVariable = 0xA104;
    static constexpr uint16_t kBusyState = 0x0005;

    // Reads of the state variable that answer busy after each configuration command.
    void setBusyReads(unsigned reads);
    // A processor that never finishes a configuration: it answers busy for ever.
    void setNeverReady(bool never);
    // Each read of the state variable takes this long (library milliseconds), as on a bus that
    // answers slowly.
    void setStateReadDelayMs(uint32_t ms);

    uint16_t variable(uint16_t number) const;
    uint16_t registerValue(uint16_t page, uint16_t reg) const;
    // Configuration commands (1 or 2) written so far, and reads of the state variable.
    unsigned commands() const;
    unsigned stateReads() const;

    void write(uint16_t reg, uint16_t value) override;
    bool read(uint16_t reg, uint16_t *value) override;
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;

private:
    uint16_t variableLocked(uint16_t number) const;
    bool answer(uint16_t reg, uint16_t *value, uint32_t *delayMs);

    mutable std::mutex mutex_;
    uint16_t page_ = 0;
    uint16_t address_ = 0;
    std::map<uint32_t, uint16_t> registers_;  // page << 8 | register
    std::map<uint16_t, uint16_t> variables_;
    unsigned busyReads_ = 2;
    bool neverReady_ = false;
    uint32_t stateReadDelayMs_ = 0;
    uint16_t pending_ = 0;  // the configuration command being carried out, 0 for none
    unsigned busyLeft_ = 0;
    uint16_t running_ = 0;  // the configuration running, 0 for none
    unsigned commands_ = 0, stateReads_ = 0;
    uint32_t width_ = 0, height_ = 0;  // of the frame being sent
    std::vector<uint8_t> frame_;
};

}  // namespace kestrio::sim
