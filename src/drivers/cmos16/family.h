// What the models of the 16-bit-register CMOS family have in common.
#pragma once

#include "drivers/registry.h"
#include "usb/device_ids.h"

#include <iterator>

namespace kestrio::drivers::cmos16 {

// Every model of the family reads a CMOS sensor and has bin/skip modes for its reduced
// resolutions; the USB3 rows add ModelFlagUsb3, their twins ModelFlagUsb2Port.
constexpr uint32_t kUsb3RowFlags = ModelFlagSensorCmos | ModelFlagBinSkip | ModelFlagUsb3;

// Speeds 0 to 3.
constexpr uint32_t kMaxSpeed = 3;

// The USB3 row of a model: every resolution for preview and for still.
template <size_t N>
constexpr ModelRowSpec Usb3Row(const char *name, const KestrioResolution (&resolutions)[N], uint16_t id0,
                               uint16_t id1 = 0)
{
    return ModelRowSpec{name, kUsb3RowFlags, kMaxSpeed, N, N, resolutions, {id0, id1, 0}};
}

}  // namespace kestrio::drivers::cmos16
