#include "qxga_sensor.h"

#include <algorithm>

namespace kestrio::sim {

namespace {

constexpr uint16_t kFirstRow = 0x01, kFirstColumn = 0x02, kHeight = 0x03, kWidth = 0x04, kReset = 0x0D;
constexpr uint16_t kRowMode = 0x22, kColumnMode = 0x23;

// Array pixels per output pixel of an address mode; a mode the sensor does not know reads whole.
uint32_t Factor(uint16_t mode)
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
    return Inside(value(kFirstColumn, 32), value(kWidth, 2047) + 1u, kArrayColumns) / Factor(value(kColumnMode, 0));
}

uint32_t QxgaSensor::height() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Inside(value(kFirstRow, 20), value(kHeight, 1535) + 1u, kArrayRows) / Factor(value(kRowMode, 0));
}

uint32_t QxgaSensor::frameBytes()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value(kReset, 0) != 0)
            return 0;
        if (value(kFirstColumn, 32) + value(kWidth, 2047) + 1u > kArrayColumns ||
            value(kFirstRow, 20) + value(kHeight, 1535) + 1u > kArrayRows)
            pastArray_++;
    }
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
