/*
 * Weaves the fields of an interlaced read-out into a progressive frame as the chunks of a USB read
 * arrive. A FieldWeaveLayout gives each field's bytes and says whether each field ends its own
 * transfers with a short chunk; the read's chunk count and last length follow from that. A
 * FieldWeaveCursor carries field and offset from chunk to chunk. A chunk of the wrong length
 * resets the cursor and fails.
 */
#include "drivers/ccd/interlaced.h"

#include <algorithm>
#include <cstring>

namespace kestrio::ccd {

uint32_t FieldWeaveLayout::FieldRows(uint32_t field) const
{
    if (fields == 0 || field >= fields)
        return 0;
    // Field f holds rows phase, phase + fields, ... below rows. Example with rows 7, fields 2,
    // firstRow 1: field 0 (phase 1) has 3 rows, field 1 (phase 0) has 4.
    const uint32_t phase = (firstRow + field) % fields;
    return phase < rows ? (rows - phase + fields - 1) / fields : 0;
}

uint64_t FieldWeaveLayout::FieldBytes(uint32_t field) const
{
    if (field >= fields || field >= kMaxFields)
        return 0;
    return (uint64_t{skipLines} + FieldRows(field)) * lineBytes + extraBytes[field];
}

bool FieldWeaveLayout::Valid() const
{
    return fields >= 1 && fields <= kMaxFields && lineBytes != 0 && transferBytes != 0 && rows != 0;
}

uint32_t FieldWeaveLayout::ChunkCount() const
{
    if (!Valid())
        return 0;
    uint64_t count = 0, total = 0;
    for (uint32_t f = 0; f < fields; f++) {
        // Each field's +1 chunk is the short, possibly zero-length one that ends it; without field
        // ends only the frame has one. Example: 10000 bytes in 4096-byte transfers take 3 chunks,
        // the last 1808 bytes; 8192 bytes also take 3, the last empty.
        if (fieldsEndTransfers)
            count += FieldBytes(f) / transferBytes + 1;
        total += FieldBytes(f);
    }
    return static_cast<uint32_t>(fieldsEndTransfers ? count : total / transferBytes + 1);
}

uint32_t FieldWeaveLayout::LastChunkLength() const
{
    if (!Valid())
        return 0;
    uint64_t total = 0;
    for (uint32_t f = 0; f < fields; f++)
        total += FieldBytes(f);
    return static_cast<uint32_t>((fieldsEndTransfers ? FieldBytes(fields - 1) : total) % transferBytes);
}

FrameGeometry FieldWeaveGeometry(const FieldWeaveLayout &layout, uint32_t deadlineMs, int restartLimit)
{
    // An invalid layout has no chunks, which the read refuses.
    return {layout.ChunkCount(), layout.transferBytes, layout.LastChunkLength(), deadlineMs, restartLimit,
            uint64_t{layout.rows} * layout.lineBytes};
}

uint32_t ExpectedChunkLength(const FieldWeaveCursor &cursor)
{
    const FieldWeaveLayout &layout = *cursor.layout;
    // The rest of the field, or of the whole frame when fields run on, capped at one transfer.
    uint64_t left = layout.FieldBytes(cursor.field) - cursor.offset;
    if (!layout.fieldsEndTransfers) {
        for (uint32_t f = cursor.field + 1; f < layout.fields; f++)
            left += layout.FieldBytes(f);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(left, layout.transferBytes));
}

namespace {

// Places bytes [from, from + n) of field `field` (n within the field) into the frame.
bool PlaceFieldBytes(FrameReadState &s, const FieldWeaveLayout &layout, uint32_t field, uint64_t from,
                     const uint8_t *bytes, uint64_t n)
{
    const uint64_t skip = uint64_t{layout.skipLines} * layout.lineBytes;
    const uint64_t image = uint64_t{layout.FieldRows(field)} * layout.lineBytes;
    const uint32_t phase = (layout.firstRow + field) % layout.fields;
    // The bytes of the skipped lines before the image and the extra bytes after it are not placed.
    uint64_t at = std::max(from, skip);
    const uint64_t end = std::min(from + n, skip + image);
    while (at < end) {
        const uint64_t line = (at - skip) / layout.lineBytes, column = (at - skip) % layout.lineBytes;
        const uint64_t piece = std::min<uint64_t>(layout.lineBytes - column, end - at);
        const uint64_t row = phase + line * layout.fields;
        const uint64_t target = row * layout.lineBytes + column;
        if (target + piece > s.destinationBytes)
            return false;  // a row past the destination: never an overrun
        std::memcpy(s.destination + target, bytes + (at - from), piece);
        at += piece;
    }
    return true;
}

}  // namespace

bool CopyFieldWeaveChunk(FrameReadState &s, unsigned transfer, const uint8_t *buffer, FieldWeaveCursor &cursor)
{
    const FieldWeaveLayout *layout = cursor.layout;
    const auto restart = [&cursor, layout] {
        cursor = FieldWeaveCursor{};
        cursor.layout = layout;
        return false;
    };
    if (layout == nullptr || !layout->Valid() || cursor.field >= layout->fields)
        return restart();
    const uint32_t expected = ExpectedChunkLength(cursor);
    // A negative length (a failed transfer) or any length other than the expected one drops the
    // frame in progress.
    if (s.actualLengths[transfer] < 0 || static_cast<uint32_t>(s.actualLengths[transfer]) != expected)
        return restart();
    uint64_t taken = 0;
    for (;;) {
        const uint64_t n = std::min<uint64_t>(expected - taken, layout->FieldBytes(cursor.field) - cursor.offset);
        if (!PlaceFieldBytes(s, *layout, cursor.field, cursor.offset, buffer + taken, n))
            return restart();
        taken += n;
        cursor.offset += n;
        if (taken == expected)
            break;
        // Fields that run through the transfers: the rest of the chunk is the next field's.
        if (cursor.field + 1 >= layout->fields)
            return restart();
        cursor.field++;
        cursor.offset = 0;
    }
    s.chunksCopied++;
    // A short chunk (zero-length for a whole number) ends a field that has transfers of its own,
    // or the frame; after the frame's the cursor is where a new frame starts.
    if (expected < layout->transferBytes) {
        if (layout->fieldsEndTransfers && cursor.field + 1 < layout->fields) {
            cursor.field++;
            cursor.offset = 0;
        } else {
            cursor.field = 0;
            cursor.offset = 0;
        }
    }
    return true;
}

bool CopyInterlacedChunk(FrameReadState &s, unsigned transfer, const uint8_t *buffer, FieldCursor &cursor,
                         const InterlacedLayout &layout)
{
    // A two-field weave over 2 x fieldLines rows with no skipped lines or extra bytes, chunked at
    // the read's transfer length, its fields running on through the transfers.
    const FieldWeaveLayout weave{layout.lineBytes, 2 * layout.fieldLines, 2, 1, 0, {0, 0, 0},
                                 s.transferLength, false};
    // The cursor's field 1 becomes weave field 0 and any other value field 1; its line count
    // becomes the byte offset.
    FieldWeaveCursor at{&weave, cursor.field == 1 ? 0u : 1u, uint64_t{cursor.line} * layout.lineBytes};
    const bool copied = CopyFieldWeaveChunk(s, transfer, buffer, at);
    cursor.field = at.field == 0 ? 1 : 0;
    // Back in whole lines; the max keeps a zero lineBytes from dividing by zero.
    cursor.line = static_cast<uint32_t>(at.offset / std::max(layout.lineBytes, 1u));
    return copied;
}

}  // namespace kestrio::ccd
