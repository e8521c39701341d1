// Work on raw sensor frames: Bayer order remap, demosaic, listed-defect repair, interline
// interpolation, region-of-interest copies and grey expansion.
#pragma once

#include <cstdint>

#include "base/deadpos.h"
#include "kestrio.h"

namespace kestrio {
namespace engine {

// Order of the pattern seen from an origin at (x, y).
int RemapBayerPattern(int order, int x, int y);

// Raw rows top-down and packed; output bottom-up RGB with bitmap-padded rows. Samples are
// masked to bitDepth where they are read, so no value above the depth reaches a table.
void Demosaic8(int order, int width, int height, const uint8_t *raw, uint8_t *rgb, int bitDepth);
void Demosaic16(int order, int width, int height, const uint16_t *raw, uint16_t *rgb48,
                int bitDepth);

// The same for image rows [rowBegin, rowEnd) only (rows counted from the top): a frame can be
// shared out by rows and gives the same bytes. The whole-frame forms write the image past the
// caches; these leave the rows in cache for the stages that follow them.
void DemosaicRows8(int order, int width, int height, const uint8_t *raw, uint8_t *rgb,
                   int bitDepth, int rowBegin, int rowEnd);
void DemosaicRows16(int order, int width, int height, const uint16_t *raw, uint16_t *rgb48,
                    int bitDepth, int rowBegin, int rowEnd);

// Image row y alone, from raw rows y − 1, y and y + 1 given apart from the frame (rows[0] …
// rows[2]; those outside the frame may be null): the frame's rows can be prepared one at a time
// just before they are demosaiced. The same bytes as DemosaicRows8/16 on a frame of those rows.
void DemosaicRowFrom8(int order, int width, int height, int y, const uint8_t *const rows[3],
                      uint8_t *rgb, int bitDepth);
void DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth);

// The 16-bit colour matrix with its composed tables (as ApplyFused takes them): sums clamped to
// 0 … top, then channel[r][sum_r].
struct RowMatrix16 {
    const int32_t *combined;          // 9 coefficients
    const uint16_t *const *channel;   // 3 tables
    uint32_t top;
};
// DemosaicRowFrom16, and where the active instruction set does both in one pass, the row's
// interior (columns 2 … width − 3) leaves with the matrix applied too: returns whether it did.
// The border columns, and rows without an interior, never do.
bool DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth, const RowMatrix16 &matrix);
// The same with the composed tables shifted to bytes, each byte in the high half of a word
// (bytes[r][v] = (channel[r][v] >> (bitDepth − 8)) << 8): an interior done in one pass goes to
// row y of the delivered 24-bit image at out (bottom-up, as rgb48) instead of rgb48, past the
// caches; its border columns 0, 1, width − 2, width − 1 then go to edges (three values each, in
// that order), without the matrix. A row not done in one pass goes to rgb48 whole.
bool DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth, const RowMatrix16 &matrix,
                       const uint16_t *const bytes[3], uint8_t *out, uint16_t edges[12]);
// Whether the active instruction set has that one-pass form.
bool DemosaicToBytesAvailable();

// DemosaicRowFrom8, and where the active instruction set does both in one pass, the row's
// interior leaves through the 8-bit colour matrix and its tables as well (written past the
// caches: see StreamFence): returns whether it did. The border columns, and rows without an
// interior, never do.
struct FusedTables8;
bool DemosaicRowFrom8(int order, int width, int height, int y, const uint8_t *const rows[3],
                      uint8_t *rgb, const FusedTables8 &matrix);

// The raw-conversion export's worker: FourCC names the order; 9 … 16 bits are shifted to bytes.
void DeBayer(uint32_t fourcc, int width, int height, const void *raw, uint8_t *rgb24, int bitDepth);

// Listed-pixel repair in place. roi (raw pixels, right/bottom exclusive) or null; with a roi the
// buffer holds only the region.
void FixBayerDefects8(int count, const TDeadpos *list, int width, int height, uint8_t *raw,
                      const RECT *roi);
void FixBayerDefects16(int count, const TDeadpos *list, int width, int height, uint16_t *raw,
                       const RECT *roi, int bitDepth);
// Two bytes per pixel, byte 0 repaired.
void FixDefects8(int count, const TDeadpos *list, int width, int height, uint8_t *raw);

void InterpolateInterlineRaw8(const uint8_t *src, uint8_t *dst, int width, int height);

void CopyRoi(const void *src, void *dst, int srcWidth, int srcHeight, int roiWidth, int roiHeight,
             int roiX, int roiY, bool twoBytes);
void CropRoiInPlace(void *buf, int srcWidth, int srcHeight, int roiWidth, int roiHeight, int roiX,
                    int roiY, bool twoBytes);

// Grey raw (top-down) to all three channels of a bottom-up image.
void GreyToRgb24(int width, int height, const uint8_t *raw, uint8_t *rgb);
void GreyToRgb48(int width, int height, const uint16_t *raw16, uint16_t *rgb48, int bitDepth);

}  // namespace engine
}  // namespace kestrio
