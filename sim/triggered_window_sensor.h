// The 3.1 MP sensor of Fyllane06 with its trigger read mode: frames of its window and address
// modes as FiveMpSensor sends them, except that in the trigger read mode (register 0x1E =
// 0x8740) a frame starts only after a software trigger (0x07 := 0, 0x07 := 2, then the restart
// 0x0B := 1) or a pulse on the board's trigger input, one frame each.
#pragma once

#include <cstdint>

#include "five_mp_sensor.h"

namespace kestrio::sim {

class TriggeredWindowSensor : public FiveMpSensor {
public:
    static constexpr uint16_t kReadMode = 0x1E, kTrigger = 0x07, kRestart = 0x0B;
    static constexpr uint16_t kTriggerReadMode = 0x8740;

    void write(uint16_t reg, uint16_t value) override;
    uint32_t frameBytes() override;
    void frameStarted() override;
    void pulse() override;

    // Software triggers the sensor took, and frames it still owes to triggers.
    uint32_t softwareTriggers() const { return softwareTriggers_; }
    uint32_t pendingFrames() const { return pending_; }
    bool triggerReadMode() const { return triggerMode_; }

private:
    bool triggerMode_ = false;
    uint16_t triggerStep_ = 0;  // 1 after 0x07 := 0, 2 after 0x07 := 2 that followed it
    uint32_t pending_ = 0;
    uint32_t softwareTriggers_ = 0;
};

}  // namespace kestrio::sim
