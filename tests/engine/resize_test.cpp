/*
 * Checks ResizeDib24, which takes the output size first, then the input size, then the output and
 * input buffers, on bottom-up 24-bit images built by Image. Narrowing averages centred windows of
 * inWidth / outWidth pixels. A taller output alternates copied rows with row means. Both together
 * narrow first, then add rows. Equal, wider, shorter or doubly larger sizes leave the output
 * buffer untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/resize.h"

namespace kestrio::engine {
namespace resize_test {

size_t Stride(int width)
{
    // Worked in size_t. Width 7 gives (168 + 31) / 32 = 6, times 4 = 24 bytes: 21 of pixels and 3
    // of padding.
    return (24 * static_cast<size_t>(width) + 31) / 32 * 4;
}

// A bottom-up RGB24 image whose byte at (row, column byte) is a chosen function.
template <class F>
std::vector<uint8_t> Image(int width, int height, size_t capacity, F byteAt)
{
    // Capacity may exceed the image; padding and any bytes past the last row stay 0.
    std::vector<uint8_t> image(capacity, 0);
    for (int r = 0; r < height; ++r)
        for (int b = 0; b < 3 * width; ++b)
            image[r * Stride(width) + b] = byteAt(r, b);
    return image;
}

TEST(ResizeDib24, NarrowerOutputAveragesCentredWindows)
{
    // 7 -> 3: k = 2, the window starts (7 mod 3) / 2 = 0 pixels in; 8 -> 3: k = 2, starts 1 in.
    struct Case {
        int inWidth, outWidth, start;
    } const cases[] = {{4, 2, 0}, {7, 3, 0}, {8, 3, 1}, {9, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inWidth << " -> " << c.outWidth);
        // k is the integer window width: 9 → 2 gives k = 4, starting (9 mod 2) / 2 = 0 in.
        const int height = 2, k = c.inWidth / c.outWidth;
        auto in = Image(c.inWidth, height, Stride(c.inWidth) * height, [](int r, int b) { return (r * 50 + b * 7) % 256; });
        // Filled with 0xEE, so unwritten pixel bytes fail the check.
        std::vector<uint8_t> out(Stride(c.outWidth) * height, 0xEE);
        ResizeDib24(c.outWidth, height, c.inWidth, height, out.data(), in.data());
        for (int r = 0; r < height; ++r)
            for (int j = 0; j < c.outWidth; ++j)
                for (int ch = 0; ch < 3; ++ch) {
                    unsigned sum = 0;
                    for (int i = 0; i < k; ++i)
                        sum += in[r * Stride(c.inWidth) + ((c.start + j * k + i) * 3 + ch)];
                    // The expected value is the truncated mean of the k bytes of that channel.
                    EXPECT_EQ(out[r * Stride(c.outWidth) + j * 3 + ch], sum / k) << "row " << r << " pixel " << j;
                }
    }
}

TEST(ResizeDib24, TallerOutputRepeatsRowsAndBlendsBetween)
{
    const int width = 2, inHeight = 3, outHeight = 6;
    // The input buffer is sized for the output height.
    auto in = Image(width, inHeight, Stride(width) * outHeight, [](int r, int b) { return 10 + 100 * r + b; });
    std::vector<uint8_t> out(Stride(width) * outHeight, 0);
    ResizeDib24(width, outHeight, width, inHeight, out.data(), in.data());
    // Output rows: copy 0, mean(0, 1), copy 1, mean(1, 2), copy 2, mean(2, 2) = copy 2.
    const int expectedRow[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 2}};
    for (int i = 0; i < outHeight; ++i)
        for (int b = 0; b < 3 * width; ++b) {
            const int a = 10 + 100 * expectedRow[i][0] + b, c = 10 + 100 * expectedRow[i][1] + b;
            // For a copied row a equals c, so (a + c) >> 1 is the row itself.
            EXPECT_EQ(out[i * Stride(width) + b], (a + c) >> 1) << "row " << i << " byte " << b;
        }
}

TEST(ResizeDib24, NarrowerAndTallerDoesBothInTurn)
{
    const int inWidth = 4, inHeight = 2, outWidth = 2, outHeight = 4;
    // max(24, 32) = 32 bytes.
    const size_t capacity = std::max(Stride(inWidth) * inHeight, Stride(outWidth) * outHeight);
    auto in = Image(inWidth, inHeight, capacity, [](int r, int b) { return 20 * r + 2 * b; });
    std::vector<uint8_t> out(Stride(outWidth) * outHeight, 0);
    ResizeDib24(outWidth, outHeight, inWidth, inHeight, out.data(), in.data());
    // Row r, pixel j, channel c after the horizontal pass: mean of bytes (2j)*3+c and (2j+1)*3+c.
    auto narrow = [](int r, int j, int c) { return (20 * r + 2 * (6 * j + c) + 20 * r + 2 * (6 * j + 3 + c)) / 2; };
    for (int j = 0; j < outWidth; ++j)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out[0 * Stride(outWidth) + 3 * j + c], narrow(0, j, c));
            EXPECT_EQ(out[1 * Stride(outWidth) + 3 * j + c], (narrow(0, j, c) + narrow(1, j, c)) >> 1);
            EXPECT_EQ(out[2 * Stride(outWidth) + 3 * j + c], narrow(1, j, c));
            // Row 3 is mean(1, 1), so it repeats row 1.
            EXPECT_EQ(out[3 * Stride(outWidth) + 3 * j + c], narrow(1, j, c));
        }
}

TEST(ResizeDib24, UnsupportedOrEqualSizesLeaveTheOutputAlone)
{
    struct Case {
        int outWidth, outHeight;
    } const cases[] = {{4, 4}, {8, 4}, {4, 2}, {2, 2}, {8, 8}};
    for (const Case &c : cases) {
        auto in = Image(4, 4, 4096, [](int r, int b) { return r + b; });
        std::vector<uint8_t> out(4096, 0xEE);
        ResizeDib24(c.outWidth, c.outHeight, 4, 4, out.data(), in.data());
        // Every one of the 4096 bytes must still be 0xEE.
        EXPECT_EQ(out, std::vector<uint8_t>(4096, 0xEE)) << c.outWidth << "x" << c.outHeight;
    }
}

}  // namespace resize_test
}  // namespace kestrio::engine
