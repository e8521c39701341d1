// A standard-map sensor of 8 MP and more as the FX2 boards carry it: it answers its
// identification registers, takes the registers written between a group hold and its release
// together at the release, and sends frames of exactly its output size (0x034C x 0x034E) cut
// from a fixed scene at its array window, so a hardware region of interest can be checked
// pixel by pixel. A software reset clears what was programmed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "sim_controller.h"

namespace kestrio::sim {

class WindowSensor : public SimSensor {
public:
    // idRegister and idValue: the register the sensor identifies itself in, and its value.
    WindowSensor(uint16_t idRegister, uint16_t idValue);

    // The scene at sensor array column x, row y.
    static uint8_t SceneAt(uint32_t x, uint32_t y);

    // A sensor that does not answer at all (a board without its sensor): every read stalls.
    void setMissing(bool missing);
    // The value of a register as the sensor uses it (what was released from the hold).
    uint16_t registerValue(uint16_t reg) const;
    // Writes of window or gain registers made outside a group hold.
    unsigned writesOutsideHold() const;
    // Frames started so far.
    unsigned framesStarted() const;

    void write(uint16_t reg, uint16_t value) override;
    bool read(uint16_t reg, uint16_t *value) override;
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;

private:
    static bool Grouped(uint16_t reg);

    mutable std::mutex mutex_;
    const uint16_t idRegister_, idValue_;
    bool missing_ = false;
    bool held_ = false;
    std::map<uint16_t, uint16_t> registers_, pending_;
    unsigned outsideHold_ = 0;
    unsigned frames_ = 0;
    // The frame being sent: its output size, the array position of its first pixel and the
    // array pixels per output pixel.
    uint32_t width_ = 0, height_ = 0, firstColumn_ = 0, firstRow_ = 0, columnStep_ = 1, rowStep_ = 1;
};

}  // namespace kestrio::sim
