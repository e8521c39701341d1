// The interlaced CCD boards send a frame as two fields, the odd rows first, then the even ones;
// the frame read weaves their lines into place as each chunk arrives, steered by a cursor that
// lives for one read.
#pragma once

#include <cstdint>

#include "usb/frame_read.h"

namespace kestrio::ccd {

// The field and line the next received line belongs to; every read starts at the first line of
// field 1 (row 1).
struct FieldCursor {
    uint32_t field = 1;
    uint32_t line = 0;
};

struct InterlacedLayout {
    uint32_t lineBytes;
    uint32_t fieldLines;  // lines of one field; the frame has twice as many rows
};

// Copies transfer `transfer`'s chunk (in `buffer`) into the frame when its length is the one
// the frame expects there: each whole line to row 2 x line + field. A chunk of another length
// resets the cursor and is refused. Never writes outside the frame's 2 x fieldLines rows.
bool CopyInterlacedChunk(FrameReadState &state, unsigned transfer, const uint8_t *buffer, FieldCursor &cursor,
                         const InterlacedLayout &layout);

}  // namespace kestrio::ccd
