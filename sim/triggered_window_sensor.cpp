#include "triggered_window_sensor.h"

namespace kestrio::sim {

void TriggeredWindowSensor::write(uint16_t reg, uint16_t value)
{
    FiveMpSensor::write(reg, value);
    if (reg == kReadMode) {
        triggerMode_ = value == kTriggerReadMode;
        pending_ = 0;
    } else if (reg == kTrigger) {
        triggerStep_ = value == 0 ? 1 : value == 2 && triggerStep_ == 1 ? 2 : 0;
    } else if (reg == kRestart && value == 1) {
        if (triggerMode_ && triggerStep_ == 2) {
            pending_++;
            softwareTriggers_++;
        }
        triggerStep_ = 0;
    }
}

uint32_t TriggeredWindowSensor::frameBytes()
{
    if (!triggerMode_)
        return FiveMpSensor::frameBytes();
    // The controller asks at the start of each frame and starts one when it gets a size.
    return pending_ == 0 ? 0 : FiveMpSensor::frameBytes();
}

void TriggeredWindowSensor::frameStarted()
{
    if (triggerMode_ && pending_ != 0)
        pending_--;
}

void TriggeredWindowSensor::pulse()
{
    if (triggerMode_)
        pending_++;
}

}  // namespace kestrio::sim
