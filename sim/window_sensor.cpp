/*
 * Simulates a sensor's registers and frames. Writes apply at once or, under a group hold, wait in
 * a pending map that the release copies over in one step. Reads answer the identity register from
 * the constructor and the rest from the map, or fail while the sensor is missing. frameBytes
 * latches the frame geometry from the registers, and frameByte then maps each offset through it to
 * a scene pixel without the lock.
 */
#include "window_sensor.h"

namespace kestrio::sim {

namespace {

constexpr uint16_t kGroupHold = 0x0104, kSoftwareReset = 0x0103;
constexpr uint16_t kXStart = 0x0344, kYStart = 0x0346, kXEnd = 0x0348, kYEnd = 0x034A;
constexpr uint16_t kOutputWidth = 0x034C, kOutputHeight = 0x034E;

// Array pixels per output pixel along one side: the span over the output size, to the nearest.
uint32_t Step(uint32_t first, uint32_t last, uint32_t size)
{
    if (size == 0 || last < first)
        return 1;
    const uint32_t span = last - first + 1;
    // Adding half the size rounds to nearest: columns 0 to 3999 over 1000 outputs give (4000 +
    // 500) / 1000 = 4, and a span of 1499 gives 1. A span under 500 would give 0, which is raised
    // to 1 below.
    const uint32_t step = (span + size / 2) / size;
    return step == 0 ? 1 : step;
}

}  // namespace

WindowSensor::WindowSensor(uint16_t idRegister, uint16_t idValue) : idRegister_(idRegister), idValue_(idValue) {}

uint8_t WindowSensor::SceneAt(uint32_t x, uint32_t y)
{
    return static_cast<uint8_t>(x * 5 + y * 3 + (y >> 4));
}

void WindowSensor::setMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    missing_ = missing;
}

uint16_t WindowSensor::registerValue(uint16_t reg) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : 0;
}

unsigned WindowSensor::writesOutsideHold() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outsideHold_;
}

unsigned WindowSensor::framesStarted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// The window and output registers (0x0344 to 0x034E) and the colour gains (0x3056 to 0x305C):
// the groups the sensor must take together.
bool WindowSensor::Grouped(uint16_t reg)
{
    return (reg >= kXStart && reg <= kOutputHeight) || (reg >= 0x3056 && reg <= 0x305C);
}

void WindowSensor::write(uint16_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Reset also ends a hold and drops its pending writes; missing_ and both counters survive it.
    if (reg == kSoftwareReset) {
        registers_.clear();
        pending_.clear();
        held_ = false;
        return;
    }
    if (reg == kGroupHold) {
        held_ = value != 0;
        if (!held_) {
            // Released writes are not counted in outsideHold_, since they were made under the
            // hold.
            for (const auto &[r, v] : pending_)
                registers_[r] = v;
            pending_.clear();
        }
        return;
    }
    // Reads meanwhile still see the last released values.
    if (held_) {
        pending_[reg] = value;
        return;
    }
    if (Grouped(reg))
        outsideHold_++;
    registers_[reg] = value;
}

bool WindowSensor::read(uint16_t reg, uint16_t *value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (missing_)
        return false;
    if (reg == idRegister_) {
        *value = idValue_;
        return true;
    }
    const auto it = registers_.find(reg);
    *value = it != registers_.end() ? it->second : 0;
    return true;
}

uint32_t WindowSensor::frameBytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto value = [this](uint16_t reg) -> uint32_t {
        const auto it = registers_.find(reg);
        return it != registers_.end() ? it->second : 0;
    };
    width_ = value(kOutputWidth);
    height_ = value(kOutputHeight);
    firstColumn_ = value(kXStart);
    firstRow_ = value(kYStart);
    columnStep_ = Step(firstColumn_, value(kXEnd), width_);
    rowStep_ = Step(firstRow_, value(kYEnd), height_);
    if (width_ * height_ != 0)
        frames_++;
    return width_ * height_;
}

uint8_t WindowSensor::frameByte(uint32_t offset) const
{
    if (width_ == 0)
        return 0;
    // Width 1000 and offset 2500 give x 500, y 2; with first column 8 and column step 2 that is
    // array column 1008.
    const uint32_t x = offset % width_, y = offset / width_;
    return SceneAt(firstColumn_ + x * columnStep_, firstRow_ + y * rowStep_);
}

}  // namespace kestrio::sim
