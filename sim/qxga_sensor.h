// The 3.1 MP sensor of the FX2 boards with 8-bit register numbers: its frame is the window its
// registers set (first row and column in 0x01 and 0x02, rows and columns less one in 0x03 and
// 0x04) reduced by its row and column address modes (0x22, 0x23: 0x00 whole, 0x11 2:1, 0x22 3:1,
// 0x03 4:1), taken at the start of each frame. The array ends at row 1556 and column 2080 (the
// whole window starts at row 20, column 32): a window reaching past it delivers only the part
// inside, so a frame of another size than the host expects shows. Held in reset (0x0D = 1) it
// sends nothing.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "sim_controller.h"

namespace kestrio::sim {

class QxgaSensor : public SimSensor {
public:
    static constexpr uint32_t kArrayRows = 1556, kArrayColumns = 2080;

    void write(uint16_t reg, uint16_t value) override;
    bool read(uint16_t reg, uint16_t *value) override;
    uint32_t frameBytes() override;
    uint8_t frameByte(uint32_t offset) const override;
    // The controller fills the frames: tests compare them with SimController::FrameByte.
    bool fillsFrames() const override { return false; }

    // Width and height of the frame the registers now give.
    uint32_t width() const;
    uint32_t height() const;
    // Frames started with a window that reached past the array.
    unsigned framesPastArray() const;

private:
    uint16_t value(uint16_t reg, uint16_t fallback) const;

    mutable std::mutex mutex_;
    std::map<uint16_t, uint16_t> registers_;
    unsigned pastArray_ = 0;
};

}  // namespace kestrio::sim
