/*
 * Table-driven checks of the raw-frame helpers: YUY2 to 24-bit RGB, the exported de-Bayer entry
 * point on grey frames and on inputs it refuses, the 12-bit nibble reorder, and the clarity figure
 * taken over an image's central region. Output buffers are mostly pre-filled with 0xEE, so a byte
 * the function should leave alone can be told apart from one it wrote. Expected bytes follow from
 * the formulas given in the comments, so a change in truncation or clamping shows up as a byte
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/raw_conversion.h"
#include "kestrio.h"

namespace kestrio {
namespace raw_conversion_test {

// Each input is one 4-byte group covering two pixels. Bytes 1 and 3 are the two lumas, byte 0
// drives the red term and the green subtraction, and byte 2 drives the blue term and green. Worked
// example: {255, 16, 128, 16} gives luma 0 and red 1.596 * 127 = 202.7, which truncates to 202;
// green 0 - 103 clamps to 0 and blue stays 0.
TEST(Yuy2ToRgb24, PixelsFromLumaAndSharedChroma)
{
    // Expected bytes from 1.164 (Y - 16), 1.596 / 0.813 (Cr - 128), 0.391 / 2.018 (Cb - 128),
    // each term truncated toward zero, then clamped.
    struct Case {
        // One group: two pixels sharing the chroma bytes 0 and 2.
        uint8_t in[4];
        // The two pixels as R, G, B, R, G, B.
        uint8_t out[6];
    } const cases[] = {
        {{128, 235, 128, 235}, {254, 254, 254, 254, 254, 254}},  // grey stays grey
        {{255, 16, 128, 16}, {202, 0, 0, 202, 0, 0}},            // luma 0 plus the red term only
        {{128, 128, 255, 128}, {130, 81, 255, 130, 81, 255}},    // blue chroma lowers green by 49
        {{0, 128, 128, 60}, {0, 234, 130, 0, 155, 51}},          // red term clamps at 0
    };
    for (const Case &c : cases) {
        uint8_t out[6] = {};
        // Width 2 and height 1 convert exactly one group.
        Yuy2ToRgb24(c.in, out, 2, 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[i], c.out[i]) << "input " << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2])
                                        << "," << int(c.in[3]) << " byte " << i;
    }
}

TEST(Yuy2ToRgb24, OddPixelCountIgnoresTheLastHalfGroup)
{
    const uint8_t in[8] = {128, 235, 128, 235, 128, 235, 128, 235};
    uint8_t out[12];
    // The 0xEE fill shows which bytes were written.
    std::memset(out, 0xEE, sizeof out);
    Yuy2ToRgb24(in, out, 3, 1);  // one whole group
    // Byte 5 is the second pixel's blue, the last byte that the whole group writes; it is 254 as
    // in the grey case.
    EXPECT_EQ(out[5], 254);
    // The third pixel's bytes keep the fill even though the input holds a second group.
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(out[i], 0xEE) << "byte " << i;
}

TEST(DeBayerExport, GreyRowsTopDownWithUntouchedPadding)
{
    // The expected bytes equal the sample shifted right by bitDepth - 8: at 12 bits 2048 >> 4 =
    // 128, at 15 bits 4095 >> 7 = 31 and 16 >> 7 = 0.
    const uint16_t samples[6] = {4095, 0, 2048, 16, 4080, 1};  // 3 x 2, 12 bits
    // A depth of 16 expects no byte to be written.
    struct Case {
        int bitDepth;
        uint8_t row0[3], row1[3];  // expected value per pixel; 0xEE = untouched
    } const cases[] = {
        {12, {255, 0, 128}, {1, 255, 0}},
        {15, {31, 0, 16}, {0, 31, 0}},
        {16, {0xEE, 0xEE, 0xEE}, {0xEE, 0xEE, 0xEE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bitDepth);
        // The row stride is 12: 3 pixels * 3 bytes = 9, rounded up to a multiple of 4, so two rows
        // take 24 bytes.
        uint8_t out[24];
        std::memset(out, 0xEE, sizeof out);
        Kestrio_deBayer(kFourCCGrey, 3, 2, samples, out, static_cast<unsigned char>(c.bitDepth));
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) {
                // Each pixel repeats its grey value in all three bytes; input row 0 lands at
                // offset 0 and row 1 at offset 12.
                EXPECT_EQ(out[3 * x + k], c.row0[x]) << "row 0 pixel " << x;
                EXPECT_EQ(out[12 + 3 * x + k], c.row1[x]) << "row 1 pixel " << x;
            }
        // Bytes 9 to 11 of each row are padding and must keep the fill.
        for (int pad = 9; pad < 12; ++pad) {
            EXPECT_EQ(out[pad], 0xEE);
            EXPECT_EQ(out[12 + pad], 0xEE);
        }
    }
    // At 8 bits the input is read as bytes and copied unchanged.
    const uint8_t bytes[3] = {7, 8, 9};
    uint8_t out[12] = {};
    Kestrio_deBayer(kFourCCGrey, 3, 1, bytes, out, 8);
    EXPECT_EQ(out[0], 7);
    // Bytes 0, 5 and 8 fall in pixels 0, 1 and 2.
    EXPECT_EQ(out[5], 8);
    EXPECT_EQ(out[8], 9);
}

TEST(DeBayerExport, RejectedInputsWriteNothing)
{
    // Grey, both YUY2 codes and the four Bayer pattern orders, each tried with every bad size or
    // null buffer.
    const uint32_t fourccs[] = {kFourCCYuy2, kFourCCYuyv, kFourCCGrey, FourCC('G', 'B', 'R', 'G'),
                                FourCC('R', 'G', 'G', 'B'), FourCC('B', 'G', 'G', 'R'), FourCC('G', 'R', 'B', 'G')};
    struct Case {
        int width, height;
        bool nullInput, nullOutput;
    } const cases[] = {{0, 4, false, false}, {4, 0, false, false}, {-4, 4, false, false},
                       {4, -4, false, false}, {4, 4, true, false}, {4, 4, false, true}};
    // 64 bytes covers a 4 by 4 frame at up to 4 bytes per pixel.
    std::vector<uint8_t> input(64, 100);
    for (uint32_t fourcc : fourccs)
        for (const Case &c : cases) {
            // Each case gets a freshly filled output, so an earlier case cannot hide a write.
            std::vector<uint8_t> output(256, 0xEE);
            Kestrio_deBayer(fourcc, c.width, c.height, c.nullInput ? nullptr : input.data(),
                            c.nullOutput ? nullptr : output.data(), 8);
            // The whole buffer is compared, so a write anywhere fails.
            EXPECT_EQ(output, std::vector<uint8_t>(256, 0xEE)) << "fourcc " << std::hex << fourcc << std::dec
                                                               << " size " << c.width << "x" << c.height;
        }
}

TEST(Swap12BitSamples, ReordersNibbles)
{
    // Taking each sample's two bytes in memory order as nibbles A B C D, the expected value is D A
    // B C: AB C0 gives 0x0ABC and AB CD gives 0xDABC.
    uint8_t bytes[4] = {0xAB, 0xC0, 0xAB, 0xCD};
    uint16_t samples[2];
    std::memcpy(samples, bytes, sizeof bytes);
    Swap12BitSamples(samples, 2, 1);
    EXPECT_EQ(samples[0], 0x0ABC);
    EXPECT_EQ(samples[1], 0xDABC);
}

TEST(ClarityFactor, VarianceOfTheCentralRegion)
{
    std::vector<uint8_t> uniform(12 * 10, 77);
    std::vector<uint8_t> checker(12 * 10, 9);  // 10 x 10, stride 12
    // Central region of a 10 x 10 image: n = m = 2 at x0 = y0 = 4.
    checker[4 * 12 + 4] = 0;
    // Columns 4 and 5 of rows 4 and 5 get 0 and 255. The mean is 127.5 and every deviation is
    // 127.5, so the variance is 4 * 127.5² / 4 = 16256.25.
    checker[4 * 12 + 5] = 255;
    checker[5 * 12 + 4] = 0;
    checker[5 * 12 + 5] = 255;
    std::vector<uint8_t> five(8 * 5, 200);  // 5 x 5: the single pixel (2, 2)
    // The lone central pixel differs from its neighbours, yet a one-pixel region has variance 0.
    five[2 * 8 + 2] = 3;
    // 24 bits, 5 x 5: the pixel (2, 2) alone, all black.
    std::vector<uint8_t> colour(16 * 5, 0);

    struct Case {
        const char *name;
        const void *image;
        int bits;
        unsigned width, height;
        double expected;
    } const cases[] = {
        {"uniform", uniform.data(), 8, 10, 10, 0.0},
        {"checker", checker.data(), 8, 10, 10, 4 * 127.5 * 127.5 / 4},
        {"five", five.data(), 8, 5, 5, 0.0},
        {"24-bit", colour.data(), 24, 5, 5, 0.0},
        {"16 bits", checker.data(), 16, 10, 10, 0.0},
        {"null", nullptr, 8, 10, 10, 0.0},
        {"width 4", checker.data(), 8, 4, 10, 0.0},
    };
    // The 16-bit, null and width-4 cases all expect 0; the 16-bit and width-4 cases use the same
    // checker data that gives 16256.25 at 8 bits and width 10.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Kestrio_calc_ClarityFactor(c.image, c.bits, c.width, c.height), c.expected) << c.name;
}

// The library's images hold red in byte 0 and blue in byte 2: the figure weighs them so.
TEST(ClarityFactor, ColourPixelsUseTheLumaOfRedGreenBlue)
{
    // 10 x 10: the central 2 x 2 alternates black and one pure colour in one byte; the
    // variance is (luma / 2) squared, luma trunc(255 * weight).
    struct Case {
        int bits;
        unsigned byte;  // within the pixel
        // This is 255 * weight truncated; for red, 255 * 0.299 = 76.2 gives 76.
        double luma;
    } const cases[] = {
        {24, 0, 76},   // red: 0.299
        {24, 1, 149},  // green: 0.587
        {24, 2, 29},   // blue: 0.114
        {32, 0, 76},
        {32, 2, 29},
    };
    for (const Case &c : cases) {
        // Rows are padded to a multiple of 4 bytes: 30 becomes 32 at 24 bits, and 40 stays 40 at
        // 32 bits.
        const size_t pixelBytes = c.bits / 8, stride = (10 * pixelBytes + 3) / 4 * 4;
        std::vector<uint8_t> image(stride * 10, 0);
        // Column 5 of rows 4 and 5 takes the colour and column 4 stays black, so the central 2 by
        // 2 holds two zeros and two lumas.
        image[4 * stride + 5 * pixelBytes + c.byte] = 255;
        image[5 * stride + 5 * pixelBytes + c.byte] = 255;
        // Two zeros and two values L give mean L/2 and variance (L/2)²; for red that is 38² =
        // 1444.
        EXPECT_DOUBLE_EQ(Kestrio_calc_ClarityFactor(image.data(), c.bits, 10, 10), c.luma / 2 * c.luma / 2)
            << c.bits << " bits, byte " << c.byte;
    }
}

}  // namespace raw_conversion_test
}  // namespace kestrio
