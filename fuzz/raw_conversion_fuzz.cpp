// The raw-conversion exports over random sizes, FourCCs and bit depths, with buffers sized as
// the caller is told to size them: nothing may be read or written outside them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/yuv_tables.h"
#include "kestrio.h"

namespace {

const uint32_t kFourCCs[] = {
    0x32595559,  // "YUY2"
    0x56595559,  // "YUYV"
    0x59595959,  // grey
    0x47524247,  // "GBRG"
    0x42474752,  // "RGGB"
    0x52474742,  // "BGGR"
    0x47425247,  // "GRBG"
    0x12345678,  // anything else demosaics as "GBRG"
};

size_t Stride24(int width)
{
    return (24 * static_cast<size_t>(width) + 31) / 32 * 4;
}

}  // namespace

// The library builds its tables while it loads; this target links the conversions alone.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kestrio::BuildYuvTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t fourcc = kFourCCs[data[0] % (sizeof kFourCCs / sizeof kFourCCs[0])];
    // Sizes from -2 to 61, so zero and negative sizes are tried too.
    const int width = static_cast<int>(data[1] % 64) - 2;
    const int height = static_cast<int>(data[2] % 64) - 2;
    const unsigned char bitDepth = data[3] % 18;
    const int clarityBits = (data[4] % 4) * 8;
    data += 5;
    size -= 5;

    const size_t pixels = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
    std::vector<uint8_t> input(2 * pixels + 1);
    if (size)
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = data[i % size];
    // Bottom-up or top-down 24-bit rows, or 3 bytes a pixel for 4:2:2: the larger of the two.
    const size_t outputSize = pixels ? std::max(Stride24(width) * height, 3 * pixels) : 1;
    std::vector<uint8_t> output(outputSize);
    Kestrio_deBayer(fourcc, width, height, input.data(), output.data(), bitDepth);

    const unsigned clarityWidth = width > 0 ? static_cast<unsigned>(width) : 0;
    const unsigned clarityHeight = height > 0 ? static_cast<unsigned>(height) : 0;
    const size_t clarityBytes = (static_cast<size_t>(clarityBits) * clarityWidth + 31) / 32 * 4 * clarityHeight;
    std::vector<uint8_t> image(clarityBytes + 1);
    std::memcpy(image.data(), input.data(), std::min(image.size(), input.size()));
    Kestrio_calc_ClarityFactor(image.data(), clarityBits, clarityWidth, clarityHeight);
    return 0;
}
