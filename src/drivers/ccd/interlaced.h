// The interlaced CCD boards send a frame as two or three fields; the frame read weaves their
// lines into place as each chunk arrives, steered by a cursor that lives for one read.
#pragma once

#include <cstdint>

#include "usb/frame_read.h"

namespace kestrio::ccd {

// How a board lays one frame out on the wire. Field f (0 first) fills the rows r with
// r mod fields = (firstRow + f) mod fields, top to bottom; each field starts with skipLines
// lines that belong to no row and ends with extraBytes[f] bytes that belong to none either. A
// progressive readout is one field. On boards whose fields have transfers of their own, each
// field ends with a short transfer (zero-length for a whole number); on the others the fields
// run on through the frame's transfers and only the frame ends short.
struct FieldWeaveLayout {
    static constexpr uint32_t kMaxFields = 3;

    uint32_t lineBytes;
    uint32_t rows;            // image rows of the frame
    uint32_t fields;          // 1 to kMaxFields
    uint32_t firstRow;        // the first field's first row
    uint32_t skipLines;       // at each field's start
    uint32_t extraBytes[kMaxFields];
    uint32_t transferBytes;
    bool fieldsEndTransfers;

    uint32_t FieldRows(uint32_t field) const;
    // Bytes of field f on the wire.
    uint64_t FieldBytes(uint32_t field) const;
    // Transfers of one frame, and the length the last one brings.
    uint32_t ChunkCount() const;
    uint32_t LastChunkLength() const;
    // Whether the layout can be woven: a field count of 1 to kMaxFields, lines, transfers.
    bool Valid() const;
};

// The geometry of a frame read of this layout.
FrameGeometry FieldWeaveGeometry(const FieldWeaveLayout &layout, uint32_t deadlineMs, int restartLimit);

// Where the next received byte belongs: field and the byte within it. Every read starts at {0, 0}.
struct FieldWeaveCursor {
    const FieldWeaveLayout *layout = nullptr;
    uint32_t field = 0;
    uint64_t offset = 0;
};

// The length the next chunk must have.
uint32_t ExpectedChunkLength(const FieldWeaveCursor &cursor);

// Copies transfer `transfer`'s chunk (in `buffer`) into the frame when its length is the one the
// layout expects there; skipped lines and extra bytes are dropped, lines split between transfers
// are joined. A chunk of another length resets the cursor (the frame starts again) and is
// refused. Never writes outside the frame's destination.
bool CopyFieldWeaveChunk(FrameReadState &state, unsigned transfer, const uint8_t *buffer, FieldWeaveCursor &cursor);

// The PAL boards' cursor: the field (row parity) and line the next received line belongs to;
// every read starts at the first line of field 1 (row 1).
struct FieldCursor {
    uint32_t field = 1;
    uint32_t line = 0;
};

struct InterlacedLayout {
    uint32_t lineBytes;
    uint32_t fieldLines;  // lines of one field; the frame has twice as many rows
};

// The weave above for the PAL boards: two fields of fieldLines lines, odd rows first, running
// through the frame's transfers (state's transfer and last lengths).
bool CopyInterlacedChunk(FrameReadState &state, unsigned transfer, const uint8_t *buffer, FieldCursor &cursor,
                         const InterlacedLayout &layout);

}  // namespace kestrio::ccd
