#include "drivers/ccd/interlaced.h"

#include <cstring>

namespace kestrio::ccd {

bool CopyInterlacedChunk(FrameReadState &s, unsigned transfer, const uint8_t *buffer, FieldCursor &cursor,
                         const InterlacedLayout &layout)
{
    const uint32_t expected = s.chunksCopied + 1 == s.chunkCount ? s.lastChunkLength : s.transferLength;
    if (s.actualLengths[transfer] < 0 || static_cast<uint32_t>(s.actualLengths[transfer]) != expected ||
        layout.lineBytes == 0) {
        cursor = FieldCursor{};
        return false;
    }
    for (uint32_t at = 0; at + layout.lineBytes <= expected; at += layout.lineBytes) {
        const size_t row = size_t{2} * cursor.line + cursor.field;
        if ((row + 1) * layout.lineBytes > s.destinationBytes) {
            cursor = FieldCursor{};
            return false;  // a woven row past the destination: never an overrun
        }
        std::memcpy(s.destination + row * layout.lineBytes, buffer + at, layout.lineBytes);
        if (++cursor.line >= layout.fieldLines) {
            cursor.line = 0;
            cursor.field = (cursor.field + 1) & 1;
        }
    }
    s.chunksCopied++;
    return true;
}

}  // namespace kestrio::ccd
