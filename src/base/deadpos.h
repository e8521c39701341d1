// One defective pixel of the camera's factory tables, shared by the settings holder that loads
// the tables and the engine that repairs the pixels.
#pragma once

#include <cstdint>

namespace kestrio {

// In the frame of its table's resolution, origin top-left.
struct TDeadpos {
    int32_t x;
    int32_t y;
    int32_t enabled;  // 1 when both neighbours two pixels away on each axis lie in the frame
};
static_assert(sizeof(TDeadpos) == 12, "TDeadpos is handed to the engine as 12-byte records");

}  // namespace kestrio
