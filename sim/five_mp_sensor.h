// The 5 MP sensor of the FX2 boards with 8-bit register numbers: its frame is the window its
// registers set (height and width in sensor pixels, less one, in 0x03 and 0x04) divided by the
// bin/skip factor of its row and column address modes (0x22, 0x23: 1, 2 or 4), taken at the
// start of each frame. It starts on the whole 2592 x 1944.
#pragma once

#include <cstdint>
#include <map>

#include "sim_controller.h"

namespace kestrio::sim {

class FiveMpSensor : public SimSensor {
public:
    static constexpr uint16_t kHeight = 0x03, kWidth = 0x04, kRowMode = 0x22, kColumnMode = 0x23;

    void write(uint16_t reg, uint16_t value) override;
    bool read(uint16_t reg, uint16_t *value) override;
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;
    // The controller fills the frames: tests compare them with SimController::FrameByte.
    bool fillsFrames() const override { return false; }

    // Width and height of the frame the registers now give.
    uint32_t width() const;
    uint32_t height() const;

private:
    uint16_t value(uint16_t reg, uint16_t fallback) const;

    std::map<uint16_t, uint16_t> registers_;
};

}  // namespace kestrio::sim
