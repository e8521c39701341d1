/*
 * Builds the luma weight tables once during static initialisation. Sharpness is the population
 * variance of luma over a centred window a fifth of each dimension. It takes two passes over the
 * same window, the mean first and then the mean squared deviation from it.
 */
#include "engine/sharpness.h"

#include <cstddef>

namespace kestrio::engine {

namespace {

LumaTables BuildLumaTables()
{
    LumaTables t{};
    for (int i = 0; i < 256; ++i) {
        t.red[i] = i * 0.299;
        t.green[i] = i * 0.587;
        t.blue[i] = i * 0.114;
        // The byte tables truncate: 255 · 0.299 = 76.245 is stored as 76.
        t.redByte[i] = static_cast<uint8_t>(t.red[i]);
        t.greenByte[i] = static_cast<uint8_t>(t.green[i]);
        t.blueByte[i] = static_cast<uint8_t>(t.blue[i]);
    }
    return t;
}

const LumaTables lumaTables = BuildLumaTables();

}  // namespace

const LumaTables &LibraryLumaTables()
{
    return lumaTables;
}

double CalcClarityFactor(const void *image, int bits, unsigned width, unsigned height)
{
    // Sizes above 4 make n and m at least 1, so the divisions below never divide by zero.
    if (!image || width <= 4 || height <= 4 || (bits != 8 && bits != 24 && bits != 32))
        return 0.0;
    const unsigned n = width / 5, m = height / 5;
    // Width 100 gives n 20 and x0 40, so columns 40 to 59 are sampled.
    const unsigned x0 = (width - n) / 2, y0 = (height - m) / 2;
    const size_t stride = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
    const unsigned pixelBytes = static_cast<unsigned>(bits) / 8;
    const auto *bytes = static_cast<const uint8_t *>(image);

    auto value = [&](unsigned x, unsigned y) -> double {
        const uint8_t *p = bytes + (y0 + y) * stride + static_cast<size_t>(x0 + x) * pixelBytes;
        if (bits == 8)
            return p[0];
        const LumaTables &t = lumaTables;
        // Colour pixels weight bytes 0, 1 and 2, and the sum is truncated to an integer before the
        // byte cast. The fourth byte of a 32-bit pixel is not read.
        return static_cast<uint8_t>(static_cast<int>(t.red[p[0]] + t.green[p[1]] + t.blue[p[2]]));
    };

    double sum = 0.0;
    for (unsigned y = 0; y < m; ++y)
        for (unsigned x = 0; x < n; ++x)
            sum += value(x, y);
    const double mean = sum / n / m;
    double squares = 0.0;
    for (unsigned y = 0; y < m; ++y)
        for (unsigned x = 0; x < n; ++x) {
            const double d = value(x, y) - mean;
            squares += d * d;
        }
    return squares / n / m;
}

}  // namespace kestrio::engine
