/*
 * Shrinks rows and stretches columns of padded RGB24 images. ResizeDib24 picks one or both passes
 * from the two sizes. For a narrower and taller result it runs the row pass into out, copies that
 * back over in, and then runs the column pass from in, so in must be writable and large enough for
 * both.
 */
#include "engine/resize.h"

#include <cstddef>
#include <cstring>

namespace kestrio::engine {

namespace {

size_t Stride24(int width)
{
    return (24 * static_cast<size_t>(width) + 31) / 32 * 4;
}

}  // namespace

void ResizeDibRows(int inWidth, int outWidth, int rows, uint8_t *out, const uint8_t *in)
{
    if (outWidth <= 0 || inWidth < outWidth || rows <= 0)
        return;
    const unsigned k = static_cast<unsigned>(inWidth / outWidth);
    // The remainder is split over both ends. With inWidth 11 and outWidth 3, k is 3 and start is
    // 1, so pixels 1 to 9 are averaged and pixels 0 and 10 are dropped.
    const size_t start = static_cast<size_t>(inWidth % outWidth) / 2;
    const size_t inStride = Stride24(inWidth), outStride = Stride24(outWidth);
    for (int r = 0; r < rows; ++r) {
        const uint8_t *source = in + r * inStride + start * 3;
        uint8_t *target = out + r * outStride;
        for (int j = 0; j < outWidth; ++j)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (unsigned i = 0; i < k; ++i)
                    sum += source[(static_cast<size_t>(j) * k + i) * 3 + c];
                // The integer mean truncates toward zero. The row padding of out is never written.
                target[static_cast<size_t>(j) * 3 + c] = static_cast<uint8_t>(sum / k);
            }
    }
}

void ResizeDibCols(int inHeight, int outHeight, int width, uint8_t *out, const uint8_t *in)
{
    if (inHeight <= 0 || outHeight < inHeight || width <= 0)
        return;
    const int k = outHeight / inHeight;
    const size_t stride = Stride24(width);
    const size_t pixelBytes = 3 * static_cast<size_t>(width);
    // An index past the last source row reads the last row, so the final output rows repeat it
    // instead of reading beyond in.
    auto sourceRow = [&](int c) { return in + static_cast<size_t>(c < inHeight ? c : inHeight - 1) * stride; };
    for (int i = 0; i < outHeight; ++i) {
        // With inHeight 2 and outHeight 5, k is 2, and the output rows are: copy of row 0, mean of
        // rows 0 and 1, copy of row 1, row 1 averaged with itself, and the clamped row 1 again.
        const int c = i / k;
        uint8_t *target = out + static_cast<size_t>(i) * stride;
        if (i % k == 0) {
            // Copies the whole stride, padding included.
            std::memcpy(target, sourceRow(c), stride);
            continue;
        }
        const uint8_t *a = sourceRow(c), *b = sourceRow(c + 1);
        for (size_t x = 0; x < pixelBytes; ++x)
            target[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
    }
}

void ResizeDib24(int outWidth, int outHeight, int inWidth, int inHeight, uint8_t *out, uint8_t *in)
{
    if (outWidth == inWidth && outHeight == inHeight)
        return;
    if (outWidth < inWidth && outHeight == inHeight) {
        ResizeDibRows(inWidth, outWidth, outHeight, out, in);
    } else if (outWidth < inWidth && outHeight > inHeight) {
        ResizeDibRows(inWidth, outWidth, inHeight, out, in);
        // Turns in into the source for the column pass, now holding the narrowed rows at the out
        // width's stride.
        std::memcpy(in, out, Stride24(outWidth) * static_cast<size_t>(inHeight));
        ResizeDibCols(inHeight, outHeight, outWidth, out, in);
    } else if (outWidth == inWidth && outHeight > inHeight) {
        ResizeDibCols(inHeight, outHeight, outWidth, out, in);
    }
}

}  // namespace kestrio::engine
