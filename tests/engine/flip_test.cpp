/*
 * Tests the flip and negative transforms on padded rows of three-sample pixels, for 8- and 16-bit
 * samples. Each output pixel is compared with an untouched copy of the input, and padding samples
 * must keep their values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/output.h"

namespace kestrio::engine {
namespace flip_test {

// Rounds three samples per pixel up to a multiple of four. Width 7 gives 21 pixel samples and a
// stride of 24; width 1501 gives 4503 and 4504.
size_t Stride(int width)
{
    return (24 * static_cast<size_t>(width) + 31) / 32 * 4;  // in samples for both widths
}

// Every flip combination on odd and degenerate sizes: bit 0 mirrors each row, bit 1 exchanges
// rows; padding samples stay where they are.
template <class T>
void CheckAllFlips()
{
    const struct {
        int width, height;
    } sizes[] = {{7, 5}, {3, 2}, {1, 1}, {1, 4}, {5, 1}, {2, 3}, {1501, 3}};  // rows of 4 kB+
    for (const auto &size : sizes)
        for (int bits = 0; bits < 4; ++bits) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " bits " << bits);
            const int w = size.width, h = size.height;
            const size_t stride = Stride(w);
            std::vector<T> image(stride * h);
            // Neighbouring samples get different values, so a misplaced pixel or channel shows.
            // For uint8_t the values wrap modulo 256.
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = static_cast<T>(i * 37 + 11);
            const std::vector<T> original = image;
            FlipImage<T>(bits, w, h, image.data(), stride);
            for (int y = 0; y < h; ++y) {
                const int sourceY = (bits & 2) ? h - 1 - y : y;
                for (int x = 0; x < w; ++x) {
                    const int sourceX = (bits & 1) ? w - 1 - x : x;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(image[y * stride + 3 * x + c], original[sourceY * stride + 3 * sourceX + c])
                            << "pixel " << x << "," << y;
                }
                // When rows are exchanged the padding travels with its row, so comparing it in
                // place would compare two different rows.
                if (!(bits & 2)) {  // padding moves only with whole rows
                    for (size_t p = 3 * w; p < stride; ++p)
                        EXPECT_EQ(image[y * stride + p], original[y * stride + p]);
                }
            }
        }
}

TEST(EngineFlip, EveryCombinationOnOddSizes8)
{
    CheckAllFlips<uint8_t>();
}

TEST(EngineFlip, EveryCombinationOnOddSizes16)
{
    CheckAllFlips<uint16_t>();
}

TEST(EngineNegative, InvertsWithinTheDepthAndLeavesPadding)
{
    // Each case expects top minus the input; an input above top, such as 5000 with 4095, comes out
    // as 0.
    const struct {
        uint32_t top;
        uint16_t in, out;
    } cases[] = {{255, 0, 255}, {255, 200, 55}, {4095, 4095, 0}, {4095, 1000, 3095}, {4095, 5000, 0}};
    for (const auto &c : cases) {
        // Stride(1) is 4, so sample 3 is padding, preset to 77 to show it is left alone.
        std::vector<uint16_t> image(Stride(1), 77);
        image[0] = image[1] = image[2] = c.in;
        NegateImage<uint16_t>(c.top, 1, 1, image.data(), image.size());
        EXPECT_EQ(image[0], c.out) << "top " << c.top << " value " << c.in;
        EXPECT_EQ(image[3], 77);  // padding
    }
}

}  // namespace flip_test
}  // namespace kestrio::engine
