/*
 * Keeps the written registers in a map and derives the frame from them. The width and height
 * registers, or the full window when unwritten, plus one, are divided by their mode's factor, and
 * frameBytes multiplies the two; frameByte is always 0.
 */
#include "five_mp_sensor.h"

namespace kestrio::sim {

namespace {

// Address modes 0x00, 0x01/0x11 and 0x03/0x33 read every pixel, every second, every fourth.
uint32_t Factor(uint16_t mode)
{
    return (mode & 3u) + 1u;
}

}  // namespace

void FiveMpSensor::write(uint16_t reg, uint16_t value)
{
    registers_[reg] = value;
}

bool FiveMpSensor::read(uint16_t reg, uint16_t *value)
{
    const auto it = registers_.find(reg);
    *value = it != registers_.end() ? it->second : 0;
    return true;
}

uint16_t FiveMpSensor::value(uint16_t reg, uint16_t fallback) const
{
    const auto it = registers_.find(reg);
    return it != registers_.end() ? it->second : fallback;
}

uint32_t FiveMpSensor::width() const
{
    // Integer division: register 0x04 at 1295 with mode 0x11 gives 1296 / 2 = 648.
    return (value(kWidth, 2591) + 1u) / Factor(value(kColumnMode, 0));
}

uint32_t FiveMpSensor::height() const
{
    return (value(kHeight, 1943) + 1u) / Factor(value(kRowMode, 0));
}

uint32_t FiveMpSensor::frameBytes()
{
    return width() * height();
}

uint8_t FiveMpSensor::frameByte(uint32_t) const
{
    return 0;
}

}  // namespace kestrio::sim
