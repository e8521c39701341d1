#include "engine/bayer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/image.h"
#include "engine/simd.h"

namespace kestrio {
namespace engine {

int RemapBayerPattern(int order, int x, int y)
{
    // [order][parity]: x odd y even, x even y odd, x odd y odd.
    static constexpr int kRemap[4][3] = {{2, 1, 3}, {3, 0, 2}, {0, 3, 1}, {1, 2, 0}};
    order &= 3;
    const int parity = (x & 1) | ((y & 1) << 1);
    return parity == 0 ? order : kRemap[order][parity - 1];
}

namespace {

// Columns 2 … last of a row whose sites alternate from a green one (greenFirst) or not: two at a
// time, so that the test of the site is made once a pair.
template <class Green, class RedBlue>
inline void AlternateSites(int last, bool greenFirst, const Green &green, const RedBlue &redBlue)
{
    int x = 2;
    for (; x + 1 <= last; x += 2) {
        if (greenFirst) {
            green(x);
            redBlue(x + 1);
        } else {
            redBlue(x);
            green(x + 1);
        }
    }
    if (x <= last) {
        if (greenFirst)
            green(x);
        else
            redBlue(x);
    }
}

template <class T>
class DemosaicPass {
public:
    // stream: the whole image is made in this pass and read only afterwards, so the vector
    // rows are written past the caches.
    DemosaicPass(int order, int width, int height, const T *raw, T *rgb, int bitDepth,
                 bool stream)
        : order_(order & 3), w_(width), h_(height), raw_(raw), rgb_(rgb),
          top_(SampleTop(bitDepth)), stride_(DibStride(width)), stream_(stream)
    {
    }

    // Each pixel belongs to exactly one pass: the border pass takes rows 0, 1, h − 2, h − 1 and
    // columns 0, 1, w − 2, w − 1, the interior passes the rest. A frame narrower or lower than 4
    // has no interior: every pixel takes the border rule, which averages only the neighbours
    // inside the frame (a region that small must still be written, not left as the buffer was).
    void Run(int rowBegin, int rowEnd)
    {
        if (w_ <= 0 || h_ <= 0)
            return;
        rowBegin = std::max(rowBegin, 0);
        rowEnd = std::min(rowEnd, h_);
        const bool allBorder = std::min(w_, h_) < 4;
        for (int y = rowBegin; y < rowEnd; ++y) {
            if (allBorder) {
                for (int x = 0; x < w_; ++x)
                    BorderPixel(x, y);
                continue;
            }
            if (y < 2 || y >= h_ - 2) {
                BorderPixel(0, y);
                BorderPixel(1, y);
                if (y == 0)
                    BorderRowInterior<false, true>(y);
                else if (y == h_ - 1)
                    BorderRowInterior<true, false>(y);
                else
                    BorderRowInterior<true, true>(y);
                BorderPixel(w_ - 2, y);
                BorderPixel(w_ - 1, y);
                continue;
            }
            // The border pixels after the interior: the row's first and last lines were just
            // written by it (the interior's whole lines go past the caches), so their stores
            // find them in cache.
            if (!InteriorRowWithMatrix(y))
                InteriorRow(y);
            BorderPixel(0, y);
            BorderPixel(1, y);
            BorderPixel(w_ - 2, y);
            BorderPixel(w_ - 1, y);
        }
        if (stream_)
            StreamFence();
    }

private:
    // Raw row y: from the frame, or from the three rows around the one being made.
    const T *Row(int y) const
    {
        return around_ ? around_[y - aroundY_ + 1] : raw_ + static_cast<std::size_t>(y) * w_;
    }
    T *Out(int x, int y) const
    {
        // A row whose interior went to the bytes keeps its four border pixels in edges_.
        if (edges_ && matrixDone_)
            return edges_ + (x < 2 ? 3 * x : 3 * (x - w_ + 4));
        return rgb_ + (h_ - 1 - y) * stride_ + 3 * x;
    }

    // A border pixel: its own sample, and the mean of each other colour among the neighbours
    // inside the frame. At a green site the row's other colour lies left and right, the column's
    // above and below (green on the diagonals is its own); at a red or blue site green lies on
    // the four sides and the opposite colour on the diagonals. Each neighbour is read once, where
    // it exists.
    void BorderPixel(int x, int y)
    {
        const bool left = x > 0, right = x + 1 < w_, up = y > 0, down = y + 1 < h_;
        const T *mid = Row(y);
        const uint32_t l = left ? mid[x - 1] & top_ : 0, r = right ? mid[x + 1] & top_ : 0;
        const T *above = up ? Row(y - 1) : nullptr, *below = down ? Row(y + 1) : nullptr;
        const uint32_t u = up ? above[x] & top_ : 0, d = down ? below[x] & top_ : 0;
        const int own = BayerColour(order_, x, y);
        T *out = Out(x, y);
        out[own] = static_cast<T>(mid[x] & top_);
        if (own == 1) {
            const int across = BayerColour(order_, x + 1, y);
            out[across] = static_cast<T>(Mean(l + r, left + right));
            out[2 - across] = static_cast<T>(Mean(u + d, up + down));
            return;
        }
        uint32_t corners = 0, count = 0;
        if (up) {
            corners += left ? above[x - 1] & top_ : 0;
            corners += right ? above[x + 1] & top_ : 0;
            count += left + right;
        }
        if (down) {
            corners += left ? below[x - 1] & top_ : 0;
            corners += right ? below[x + 1] & top_ : 0;
            count += left + right;
        }
        out[1] = static_cast<T>(Mean(l + r + u + d, left + right + up + down));
        out[2 - own] = static_cast<T>(Mean(corners, count));
    }

    // Columns 2 … w − 3 of a border row of a frame with an interior: BorderPixel's rule where
    // only the row above (Up) or the one below (Down) can be missing, settled for the whole row.
    template <bool Up, bool Down>
    void BorderRowInterior(int y)
    {
        const uint32_t m = top_;
        const T *mid = Row(y);
        const T *above = Up ? Row(y - 1) : nullptr, *below = Down ? Row(y + 1) : nullptr;
        T *out = Out(0, y);
        const int evenColour = BayerColour(order_, 0, y);
        const bool greenFirst = evenColour == 1;
        const int other = greenFirst ? BayerColour(order_, 1, y) : evenColour;
        auto vertical = [&](int x) {
            return (Up ? above[x] & m : 0u) + (Down ? below[x] & m : 0u);
        };
        // Green: the row's other colour left and right, the opposite one above or below.
        auto green = [&](int x) {
            T *o = out + 3 * x;
            o[1] = static_cast<T>(mid[x] & m);
            o[other] = static_cast<T>(((mid[x - 1] & m) + (mid[x + 1] & m)) / 2);
            o[2 - other] = static_cast<T>(vertical(x) / (Up + Down));
        };
        // Red or blue: green on the three or four sides, the opposite colour on two or four
        // corners.
        auto redBlue = [&](int x) {
            T *o = out + 3 * x;
            o[other] = static_cast<T>(mid[x] & m);
            o[1] = static_cast<T>(((mid[x - 1] & m) + (mid[x + 1] & m) + vertical(x)) /
                                  (2 + Up + Down));
            o[2 - other] =
                static_cast<T>((vertical(x - 1) + vertical(x + 1)) / (2 * (Up + Down)));
        };
        AlternateSites(w_ - 3, greenFirst, green, redBlue);
    }

    // A colour has at most four neighbours, so the division is by a constant the compiler turns
    // into a multiply.
    static uint32_t Mean(uint32_t sum, uint32_t count)
    {
        switch (count) {
        case 0:
            return 0;
        case 1:
            return sum;
        case 2:
            return sum / 2;
        case 3:
            return sum / 3;
        case 4:
            return sum / 4;
        default:
            return sum / count;
        }
    }

    // Columns 2 … w − 3 of row y. The colours of the row's even and odd columns are fixed, so
    // the loop runs over column pairs with the roles settled outside it.
    void InteriorRow(int y)
    {
        const T *up = Row(y - 1), *mid = Row(y), *down = Row(y + 1);
        T *out = Out(0, y);
        const int evenColour = BayerColour(order_, 0, y);
        const SimdKernels &k = ActiveSimdKernels();
        const bool greenFirst = evenColour == 1;
        const int other = greenFirst ? BayerColour(order_, 1, y) : evenColour;
        if constexpr (sizeof(T) == 1) {
            if (k.demosaicRow8) {
                k.demosaicRow8(up, mid, down, out, w_, greenFirst, other, top_, stream_);
                return;
            }
        } else {
            if (k.demosaicRow16) {
                k.demosaicRow16(up, mid, down, out, w_, greenFirst, other, top_, stream_);
                return;
            }
        }
        if (evenColour == 1)
            RowPairs<true>(up, mid, down, out, BayerColour(order_, 1, y));
        else
            RowPairs<false>(up, mid, down, out, evenColour);
    }

    // The interior through the matrix too, where a kernel does both.
    bool InteriorRowWithMatrix(int y)
    {
        if (!matrix_ && !matrix8_)
            return false;
        const int evenColour = BayerColour(order_, 0, y);
        const bool greenFirst = evenColour == 1;
        const int other = greenFirst ? BayerColour(order_, 1, y) : evenColour;
        if constexpr (sizeof(T) == 1) {
            const DemosaicMatrixRow8Fn kernel = ActiveSimdKernels().demosaicMatrixRow8;
            if (!matrix8_ || !kernel)
                return false;
            kernel(Row(y - 1), Row(y), Row(y + 1), Out(0, y), w_, greenFirst, other, top_,
                   *matrix8_);
        } else if (bytes_) {
            const DemosaicMatrixBytesRow16Fn kernel = ActiveSimdKernels().demosaicMatrixBytesRow16;
            if (!kernel)
                return false;
            kernel(Row(y - 1), Row(y), Row(y + 1), bytesOut_ + (h_ - 1 - y) * stride_, w_,
                   greenFirst, other, top_, matrix_->combined, bytes_, matrix_->top);
        } else {
            const DemosaicMatrixRow16Fn kernel = ActiveSimdKernels().demosaicMatrixRow16;
            if (!kernel)
                return false;
            kernel(Row(y - 1), Row(y), Row(y + 1), Out(0, y), w_, greenFirst, other, top_,
                   matrix_->combined, matrix_->channel, matrix_->top);
        }
        matrixDone_ = true;
        return true;
    }

    // other: the row's red or blue colour.
    template <bool GreenFirst>
    void RowPairs(const T *up, const T *mid, const T *down, T *out, int other) const
    {
        const uint32_t m = top_;
        const int last = w_ - 3;
        // Green: the row's other colour horizontally, the opposite one vertically.
        auto green = [&](int x) {
            T *o = out + 3 * x;
            o[1] = static_cast<T>(((mid[x] & m) + (up[x - 1] & m)) >> 1);
            o[other] = static_cast<T>(((mid[x - 1] & m) + (mid[x + 1] & m)) >> 1);
            o[2 - other] = static_cast<T>(((up[x] & m) + (down[x] & m)) >> 1);
        };
        auto redBlue = [&](int x) {
            T *o = out + 3 * x;
            o[other] = static_cast<T>(mid[x] & m);
            o[1] = static_cast<T>(
                ((mid[x + 1] & m) + (up[x] & m) + (down[x] & m) + (mid[x - 1] & m)) >> 2);
            o[2 - other] = static_cast<T>(
                ((up[x - 1] & m) + (up[x + 1] & m) + (down[x - 1] & m) + (down[x + 1] & m)) >> 2);
        };
        AlternateSites(last, GreenFirst, green, redBlue);
    }

    int order_, w_, h_;
    const T *raw_;
    T *rgb_;
    uint32_t top_;
    std::size_t stride_;
    bool stream_;

public:
    // Rows y − 1, y, y + 1 of the raw frame (those outside it are never read) stand in for
    // the frame, for image row y only.
    void UseRowsAround(int y, const T *const rows[3])
    {
        around_ = rows;
        aroundY_ = y;
    }

    // With a matrix, a kernel that demosaics and applies it in one pass takes the interior.
    void UseMatrix(const RowMatrix16 *matrix) { matrix_ = matrix; }
    void UseMatrix(const FusedTables8 *matrix) { matrix8_ = matrix; }
    // And into the delivered bytes through tables of bytes, the row's border pixels into edges.
    void UseBytes(const uint16_t *const bytes[3], uint8_t *out, T *edges)
    {
        bytes_ = bytes;
        bytesOut_ = out;
        edges_ = edges;
    }
    bool MatrixDone() const { return matrixDone_; }

private:
    const T *const *around_ = nullptr;
    int aroundY_ = 0;
    const RowMatrix16 *matrix_ = nullptr;
    const FusedTables8 *matrix8_ = nullptr;
    const uint16_t *const *bytes_ = nullptr;
    uint8_t *bytesOut_ = nullptr;
    T *edges_ = nullptr;
    bool matrixDone_ = false;
};

}  // namespace

void Demosaic8(int order, int width, int height, const uint8_t *raw, uint8_t *rgb, int bitDepth)
{
    DemosaicPass<uint8_t>(order, width, height, raw, rgb, std::clamp(bitDepth, 1, 8), true)
        .Run(0, height);
}

void Demosaic16(int order, int width, int height, const uint16_t *raw, uint16_t *rgb48,
                int bitDepth)
{
    DemosaicPass<uint16_t>(order, width, height, raw, rgb48, std::clamp(bitDepth, 1, 16), true)
        .Run(0, height);
}

void DemosaicRows8(int order, int width, int height, const uint8_t *raw, uint8_t *rgb,
                   int bitDepth, int rowBegin, int rowEnd)
{
    DemosaicPass<uint8_t>(order, width, height, raw, rgb, std::clamp(bitDepth, 1, 8), false)
        .Run(rowBegin, rowEnd);
}

void DemosaicRows16(int order, int width, int height, const uint16_t *raw, uint16_t *rgb48,
                    int bitDepth, int rowBegin, int rowEnd)
{
    DemosaicPass<uint16_t>(order, width, height, raw, rgb48, std::clamp(bitDepth, 1, 16), false)
        .Run(rowBegin, rowEnd);
}

void DemosaicRowFrom8(int order, int width, int height, int y, const uint8_t *const rows[3],
                      uint8_t *rgb, int bitDepth)
{
    DemosaicPass<uint8_t> pass(order, width, height, nullptr, rgb, std::clamp(bitDepth, 1, 8),
                               false);
    pass.UseRowsAround(y, rows);
    pass.Run(y, y + 1);
}

void DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth)
{
    DemosaicPass<uint16_t> pass(order, width, height, nullptr, rgb48,
                                std::clamp(bitDepth, 1, 16), false);
    pass.UseRowsAround(y, rows);
    pass.Run(y, y + 1);
}

bool DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth, const RowMatrix16 &matrix)
{
    DemosaicPass<uint16_t> pass(order, width, height, nullptr, rgb48,
                                std::clamp(bitDepth, 1, 16), false);
    pass.UseRowsAround(y, rows);
    pass.UseMatrix(&matrix);
    pass.Run(y, y + 1);
    return pass.MatrixDone();
}

bool DemosaicRowFrom16(int order, int width, int height, int y, const uint16_t *const rows[3],
                       uint16_t *rgb48, int bitDepth, const RowMatrix16 &matrix,
                       const uint16_t *const bytes[3], uint8_t *out, uint16_t edges[12])
{
    DemosaicPass<uint16_t> pass(order, width, height, nullptr, rgb48,
                                std::clamp(bitDepth, 1, 16), false);
    pass.UseRowsAround(y, rows);
    pass.UseMatrix(&matrix);
    pass.UseBytes(bytes, out, edges);
    pass.Run(y, y + 1);
    return pass.MatrixDone();
}

bool DemosaicRowFrom8(int order, int width, int height, int y, const uint8_t *const rows[3],
                      uint8_t *rgb, const FusedTables8 &matrix)
{
    DemosaicPass<uint8_t> pass(order, width, height, nullptr, rgb, 8, false);
    pass.UseRowsAround(y, rows);
    pass.UseMatrix(&matrix);
    pass.Run(y, y + 1);
    return pass.MatrixDone();
}

bool DemosaicToBytesAvailable()
{
    return ActiveSimdKernels().demosaicMatrixBytesRow16 != nullptr;
}

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

}  // namespace

void DeBayer(uint32_t fourcc, int width, int height, const void *raw, uint8_t *rgb24, int bitDepth)
{
    if (!raw || !rgb24 || width <= 0 || height <= 0)
        return;
    const int order = fourcc == FourCC('R', 'G', 'G', 'B')   ? 1
                      : fourcc == FourCC('B', 'G', 'G', 'R') ? 2
                      : fourcc == FourCC('G', 'R', 'B', 'G') ? 3
                                                             : 0;
    if (bitDepth == 8) {
        Demosaic8(order, width, height, static_cast<const uint8_t *>(raw), rgb24, 8);
        return;
    }
    if (bitDepth < 9 || bitDepth > 16)
        return;
    const std::size_t values = DibStride(width) * height;
    // Zeroed: the padding of each row reaches the host after the shift.
    std::unique_ptr<uint16_t[]> wide(new (std::nothrow) uint16_t[values]());
    if (!wide)
        return;
    Demosaic16(order, width, height, static_cast<const uint16_t *>(raw), wide.get(), bitDepth);
    const int shift = bitDepth - 8;
    for (std::size_t k = 0; k < values; ++k)
        rgb24[k] = static_cast<uint8_t>(wide[k] >> shift);
}

namespace {

template <class T>
void FixOne(int x, int y, int w, int h, T *raw, uint32_t mask)
{
    auto at = [&](int px, int py) -> T & { return raw[static_cast<std::size_t>(py) * w + px]; };
    int sx = -1, sy = -1;
    if (x < 2)
        sx = x + 2, sy = y;
    else if (x >= w - 2)
        sx = x - 2, sy = y;
    else if (y < 2)
        sx = x, sy = y + 2;
    else if (y >= h - 2)
        sx = x, sy = y - 2;
    if (sx < 0 && sy < 0) {
        at(x, y) = static_cast<T>(((at(x, y - 2) & mask) + (at(x, y + 2) & mask) +
                                   (at(x - 2, y) & mask) + (at(x + 2, y) & mask)) >> 2);
        return;
    }
    // A frame too small to hold the same-colour neighbour: leave the pixel.
    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
        return;
    at(x, y) = static_cast<T>(at(sx, sy) & mask);
}

template <class T>
void FixBayerDefects(int count, const TDeadpos *list, int width, int height, T *raw,
                     const RECT *roi, uint32_t mask)
{
    if (!list || count <= 0 || !raw)
        return;
    int left = 0, top = 0, w = width, h = height;
    if (roi) {
        left = roi->left;
        top = roi->top;
        w = roi->right - roi->left;
        h = roi->bottom - roi->top;
    }
    if (w <= 0 || h <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        const int x = list[i].x - left, y = list[i].y - top;
        // Entries outside the frame or region are skipped: a factory table can list pixels of a
        // larger readout than the one running. Inside, the border rules give the four-sample
        // mean wherever the entry really is two pixels in, so they serve enabled entries too.
        if (x < 0 || y < 0 || x >= w || y >= h)
            continue;
        FixOne(x, y, w, h, raw, mask);
    }
}

}  // namespace

void FixBayerDefects8(int count, const TDeadpos *list, int width, int height, uint8_t *raw,
                      const RECT *roi)
{
    FixBayerDefects(count, list, width, height, raw, roi, 0xFFu);
}

void FixBayerDefects16(int count, const TDeadpos *list, int width, int height, uint16_t *raw,
                       const RECT *roi, int bitDepth)
{
    FixBayerDefects(count, list, width, height, raw, roi, SampleTop(std::clamp(bitDepth, 1, 16)));
}

void FixDefects8(int count, const TDeadpos *list, int width, int height, uint8_t *raw)
{
    if (!list || count <= 0 || !raw)
        return;
    auto b0 = [&](int x, int y) -> uint8_t & {
        return raw[2 * (static_cast<std::size_t>(y) * width + x)];
    };
    for (int i = 0; i < count; ++i) {
        const int x = list[i].x, y = list[i].y;
        if (!list[i].enabled || x < 1 || y < 1 || x >= width - 1 || y >= height - 1)
            continue;
        if (x & 1)
            b0(x, y) = static_cast<uint8_t>((b0(x, y - 1) + b0(x, y + 1)) >> 1);
        else
            b0(x, y) = static_cast<uint8_t>(
                (b0(x, y - 1) + b0(x, y + 1) + b0(x - 1, y) + b0(x + 1, y)) >> 2);
    }
}

void InterpolateInterlineRaw8(const uint8_t *src, uint8_t *dst, int width, int height)
{
    if (!src || !dst || width < 4 || height < 4)
        return;
    auto s = [&](int i, int j) {
        return static_cast<int>(src[static_cast<std::size_t>(j) * width + i]);
    };
    auto d = [&](int i, int j) -> uint8_t & {
        return dst[static_cast<std::size_t>(j) * width + i];
    };
    for (int j = 0; j <= height - 3; ++j) {
        for (int i = 1; i <= width - 2; ++i) {
            const int a = s(i, j), b = s(i + 1, j), a1 = s(i - 1, j);
            const int c = s(i, j + 2), dd = s(i + 1, j + 2), c1 = s(i - 1, j + 2);
            const int M = (a + b + c + dd) >> 2;
            const int e = ((b + a1) >> 1) - a;
            const int f = ((c1 + dd) >> 1) - c;
            const int sel = (j & 1) ^ ((j >> 1) & 1);
            int X = sel ? f : e, Y = sel ? e : f;
            if (i & 1)
                X = -X, Y = -Y;
            int v;
            // >> of a negative value rounds toward minus infinity, as the arithmetic shift does.
            if (!(j & 1) && !(i & 1))
                v = (X >> 1) + 2 * Y + M;
            else if ((j & 1) && (i & 1))
                v = M - (Y >> 1) - 2 * X;
            else
                v = X + 2 * M - Y;
            d(i, j) = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
        d(0, j) = d(2, j);
        d(width - 1, j) = d(width - 3, j);
    }
    auto copyRow = [&](int to, int from) {
        std::memmove(dst + static_cast<std::size_t>(to) * width,
                     dst + static_cast<std::size_t>(from) * width, width);
    };
    copyRow(0, 2);
    copyRow(1, 3);
    copyRow(height - 2, height - 4);
    copyRow(height - 1, height - 3);
}

void CopyRoi(const void *src, void *dst, int srcWidth, int /*srcHeight*/, int roiWidth,
             int roiHeight, int roiX, int roiY, bool twoBytes)
{
    if (!src || !dst || roiWidth <= 0 || roiHeight <= 0)
        return;
    const std::size_t bpp = twoBytes ? 2 : 1;
    const auto *from = static_cast<const uint8_t *>(src);
    auto *to = static_cast<uint8_t *>(dst);
    for (int r = 0; r < roiHeight; ++r)
        std::memcpy(to + r * roiWidth * bpp,
                    from + (static_cast<std::size_t>(roiY + r) * srcWidth + roiX) * bpp,
                    roiWidth * bpp);
}

void CropRoiInPlace(void *buf, int srcWidth, int srcHeight, int roiWidth, int roiHeight, int roiX,
                    int roiY, bool twoBytes)
{
    if (!buf || roiWidth <= 0 || roiHeight <= 0 || (roiWidth == srcWidth && roiHeight == srcHeight))
        return;
    const std::size_t bpp = twoBytes ? 2 : 1;
    auto *b = static_cast<uint8_t *>(buf);
    for (int r = 0; r < roiHeight; ++r)
        std::memmove(b + r * roiWidth * bpp,
                     b + (static_cast<std::size_t>(roiY + r) * srcWidth + roiX) * bpp,
                     roiWidth * bpp);
}

void GreyToRgb24(int width, int height, const uint8_t *raw, uint8_t *rgb)
{
    const std::size_t stride = DibStride(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = raw + static_cast<std::size_t>(y) * width;
        uint8_t *out = rgb + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    }
}

void GreyToRgb48(int width, int height, const uint16_t *raw16, uint16_t *rgb48, int bitDepth)
{
    const std::size_t stride = DibStride(width);
    const uint32_t mask = SampleTop(std::clamp(bitDepth, 1, 16));
    for (int y = 0; y < height; ++y) {
        const uint16_t *in = raw16 + static_cast<std::size_t>(y) * width;
        uint16_t *out = rgb48 + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = static_cast<uint16_t>(in[x] & mask);
    }
}

}  // namespace engine
}  // namespace kestrio
