// Resize of a bottom-up RGB24 image between the engine's working size and its output size.
#pragma once

#include <cstdint>

namespace kestrio::engine {

// Narrower output: each output pixel is the mean of k = inWidth / outWidth source pixels of a
// window centred in the row. Taller output: each source row repeated k = outHeight / inHeight
// times, the rows in between the mean of their neighbours. in must hold
// max(inStride · inHeight, outStride · outHeight) bytes: it doubles as scratch. A wider or
// shorter output is not supported and leaves out untouched.
void ResizeDib24(int outWidth, int outHeight, int inWidth, int inHeight, uint8_t *out, uint8_t *in);
void ResizeDibRows(int inWidth, int outWidth, int rows, uint8_t *out, const uint8_t *in);
void ResizeDibCols(int inHeight, int outHeight, int width, uint8_t *out, const uint8_t *in);

}  // namespace kestrio::engine
