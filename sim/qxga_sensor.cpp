/*
 * Models a sensor that stores every written register and derives its frame size from the window
 * start, window size and address-mode registers, using power-on fallbacks for registers never
 * written. frameBytes() gives nothing while the reset register is nonzero, counts windows that
 * reach past the array, and returns width times height at one byte per pixel. The bytes themselves
 * are left to the controller, so frameByte() only returns 0. One mutex guards the register map and
 * the counter.
 */
#include "qxga_sensor.h"

#include <algorithm>

namespace kestrio::sim {

namespace {

constexpr uint16_t kRowStart = 0x01, kColumnStart = 0x02, kRowSize = 0x03, kColumnSize = 0x04, kResetControl = 0x0D;
constexpr uint16_t kRowMode = 0x22, kColumnMode = 0x23;

// Array pixels per output pixel of an address mode; a mode the sensor does not know reads whole.
uint32_t ModeFactor(uint16_t mode)
{
    switch (mode) {
    case 0x11:
        return 2;
    case 0x22:
        return 3;
    case 0x03:
        return 4;
    default:
        return 1;
    }
}

// The part of [first, first + count) inside [0, limit).
uint32_t Inside(uint32_t first, uint32_t count, uint32_t limit)
{
    // With first 2000, count 2048 and limit 2080 the result is 80; a first at or past the limit
    // gives 0.
    return first >= limit ? 0 : std::min(count, limit - first);
}

}  // namespace

void QxgaSensor::write(uint16_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[reg] = value;
}

bool QxgaSensor::read(uint16_t reg, uint16_t *value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Unwritten registers read 0 here, not the fallbacks that width() and height() use.
    const auto it = registers_.find(reg);
    *value = it != registers_.end() ? it->second : 0;
    return true;
}

uint16_t QxgaSensor::value(uint16_t reg, uint16_t fallback) const
{
    const auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : fallback;
}

uint32_t QxgaSensor::width() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The fallbacks give the whole window: Inside(32, 2048, 2080) is 2048 columns, and mode 0x11
    // halves that to 1024.
    return Inside(value(kColumnStart, 32), value(kColumnSize, 2047) + 1u, kArrayColumns) /
           ModeFactor(value(kColumnMode, 0));
}

uint32_t QxgaSensor::height() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Inside(value(kRowStart, 20), value(kRowSize, 1535) + 1u, kArrayRows) / ModeFactor(value(kRowMode, 0));
}

uint32_t QxgaSensor::frameBytes()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value(kResetControl, 0) != 0)
            return 0;
        if (value(kColumnStart, 32) + value(kColumnSize, 2047) + 1u > kArrayColumns ||
            value(kRowStart, 20) + value(kRowSize, 1535) + 1u > kArrayRows)
            pastArray_++;
    }
    // Called only after the scope above has ended, because width() and height() lock the same
    // non-recursive mutex.
    return width() * height();
}

unsigned QxgaSensor::framesPastArray() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pastArray_;
}

uint8_t QxgaSensor::frameByte(uint32_t) const
{
    return 0;
}

}  // namespace kestrio::sim
