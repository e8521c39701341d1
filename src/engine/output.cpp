/*
 * Finishing steps on the engine's images of three interleaved values per pixel: mirroring,
 * flipping, negation against a top value, reduction of 16-bit work rows to 24-bit bitmap rows, and
 * copying into a 48-bit layout. Each row step uses a kernel from ActiveSimdKernels when one is
 * set, and a scalar loop otherwise. Row strides are counted in elements, so a 16-bit row takes
 * twice the bytes.
 */
#include "engine/output.h"

#include <algorithm>
#include <cstring>

#include "engine/image.h"
#include "engine/simd.h"

namespace kestrio {
namespace engine {

template <class T>
void FlipImage(int bits, int width, int height, T *image, std::size_t stride)
{
    // Bit 1 mirrors each row left to right and bit 2 swaps rows top to bottom. Both may be set,
    // and each is applied in place.
    if (bits & 1) {
        const SimdKernels &kernels = ActiveSimdKernels();
        for (int y = 0; y < height; ++y) {
            T *row = image + y * stride;
            if constexpr (sizeof(T) == 1) {
                if (kernels.mirrorRow8) {
                    kernels.mirrorRow8(row, width);
                    continue;
                }
            } else {
                if (kernels.mirrorRow16) {
                    kernels.mirrorRow16(row, width);
                    continue;
                }
            }
            // Pixels move as groups of three values; a width of 5 swaps pixel 0 with 4 and pixel 1
            // with 3, and leaves the middle pixel in place.
            for (int j = 0; j < width / 2; ++j)
                std::swap_ranges(row + 3 * j, row + 3 * j + 3, row + 3 * (width - 1 - j));
        }
    }
    if (bits & 2) {
        // Row by row in place through a piece of a row on the stack: nothing is allocated per
        // frame, and memcpy moves the bytes at the machine's full width.
        constexpr std::size_t kPiece = 4096 / sizeof(T);
        T piece[kPiece];
        for (int i = 0; i < height / 2; ++i) {
            T *a = image + i * stride, *b = image + (height - 1 - i) * stride;
            // The whole stride moves, padding included, in pieces of at most 4096 bytes; with an
            // odd height the middle row stays where it is.
            for (std::size_t k = 0; k < stride; k += kPiece) {
                const std::size_t bytes = std::min(kPiece, stride - k) * sizeof(T);
                std::memcpy(piece, a + k, bytes);
                std::memcpy(a + k, b + k, bytes);
                std::memcpy(b + k, piece, bytes);
            }
        }
    }
}

template <class T>
void NegateImage(uint32_t top, int width, int height, T *image, std::size_t stride)
{
    const SimdKernels &kernels = ActiveSimdKernels();
    for (int y = 0; y < height; ++y) {
        T *row = image + y * stride;
        const std::size_t count = 3 * static_cast<std::size_t>(std::max(width, 0));
        if constexpr (sizeof(T) == 1) {
            if (kernels.negateRow8) {
                kernels.negateRow8(row, count, top);
                continue;
            }
        } else {
            if (kernels.negateRow16) {
                kernels.negateRow16(row, count, top);
                continue;
            }
        }
        // Values above top come out as 0 rather than wrapping: with top 4095, 100 becomes 3995 and
        // 5000 becomes 0.
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<T>(top - std::min<uint32_t>(row[x], top));
    }
}

template void FlipImage<uint8_t>(int, int, int, uint8_t *, std::size_t);
template void FlipImage<uint16_t>(int, int, int, uint16_t *, std::size_t);
template void NegateImage<uint8_t>(uint32_t, int, int, uint8_t *, std::size_t);
template void NegateImage<uint16_t>(uint32_t, int, int, uint16_t *, std::size_t);

void ShiftTo8(const uint16_t *work, int width, int height, int shift, uint8_t *out)
{
    ShiftTo8Unfenced(work, width, height, shift, out);
    // ShiftTo8Unfenced may write through a streaming kernel, so StreamFence follows those writes
    // before returning. A caller can instead use the unfenced form for several images and fence
    // once.
    StreamFence();
}

void ShiftTo8Unfenced(const uint16_t *work, int width, int height, int shift, uint8_t *out)
{
    const std::size_t stride = DibStride(width), values = 3 * static_cast<std::size_t>(width);
    const SimdKernels &kernels = ActiveSimdKernels();
    // Into an image of its own, the bytes go past the caches.
    const auto *valuesBegin = reinterpret_cast<const uint8_t *>(work);
    const auto *valuesEnd = reinterpret_cast<const uint8_t *>(work + height * stride);
    // work spans height * stride uint16_t values, twice the bytes of out, so the streaming kernel
    // is chosen only when the two byte ranges do not overlap.
    const bool apart = out + height * stride <= valuesBegin || valuesEnd <= out;
    const ShiftRowFn shiftRow = apart && kernels.shiftRowStream ? kernels.shiftRowStream
                                                                 : kernels.shiftRow;
    for (int y = 0; y < height; ++y) {
        const uint16_t *in = work + y * stride;
        uint8_t *row = out + y * stride;
        if (shiftRow)
            shiftRow(in, values, shift, row);
        else
            for (std::size_t k = 0; k < values; ++k)
                row[k] = static_cast<uint8_t>(in[k] >> shift);
        // Row padding is zeroed; a width of 10 gives a 32-byte stride holding 30 values, which
        // leaves 2 bytes.
        for (std::size_t k = values; k < stride; ++k)
            row[k] = 0;
    }
}

void FillRgb48(const uint16_t *work, int width, int height, uint8_t *out48)
{
    const std::size_t in = DibStride(width), out = Dib48Stride(width);
    const std::size_t pixelBytes = 6 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = out48 + y * out;
        std::memcpy(row, work + y * in, pixelBytes);
        // The 16-bit values are copied as they are, 6 bytes per pixel, and the rest of each
        // Dib48Stride row is zeroed.
        std::memset(row + pixelBytes, 0, out - pixelBytes);
    }
}

}  // namespace engine
}  // namespace kestrio
