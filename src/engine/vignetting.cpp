/*
 * Brightens or darkens an image by a gain that depends on each pixel's distance from the centre.
 * BuildVignetMap, run when the size or settings change, stores each pixel's whole-number distance
 * (its ring) and one gain per ring. ApplyVignetting then scales each pixel in a range of rows by
 * the gain of its ring. The stage takes its width and height from the map, so the map must be
 * built for the image's size.
 */
#include "engine/vignetting.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/image.h"

namespace kestrio {
namespace engine {

double RadialDistance(double x0, double y0, double x1, double y1)
{
    return std::sqrt((x0 - x1) * (x0 - x1) + (y0 - y1) * (y0 - y1));
}

bool BuildVignetMap(int width, int height, double amount, double midPoint, VignetMap *map)
{
    // Cleared first, so a rejected or failed build leaves an empty map rather than stale sizes.
    map->width = map->height = 0;
    map->index.clear();
    map->gain.clear();
    if (width <= 0 || height <= 0)
        return false;
    const double halfW = width / 2.0, halfH = height / 2.0;
    const double radius = std::sqrt(halfW * halfW + halfH * halfH);
    // One ring per unit of half-diagonal, rounded. A corner's truncated distance can still equal
    // rings, and ApplyVignetting clamps that to the last ring.
    const int rings = std::max(1, static_cast<int>(radius + 0.5));
    try {
        map->index.resize(static_cast<std::size_t>(width) * height);
        map->gain.resize(rings);
    } catch (const std::bad_alloc &) {
        map->index.clear();
        map->gain.clear();
        return false;
    }
    const int cx = width / 2, cy = height / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map->index[static_cast<std::size_t>(y) * width + x] =
                static_cast<int32_t>(RadialDistance(cx, cy, x, y));
    for (int j = 0; j < rings; ++j) {
        // The gain stays 1 up to ring rings·midPoint and moves away from 1 after it. For example,
        // with rings 100, midPoint 0.5 and amount 1, ring 75 gives t 0.25, cos⁴ ≈ 0.881 and gain ≈
        // 1.135. A negative amount gives the same cos⁴ as a gain below 1.
        const double t = amount * std::max(0.0, j - rings * midPoint) / rings;
        const double c = std::cos(t), c4 = c * c * c * c;
        double g = amount >= 0 ? 1.0 / c4 : c4;
        if (!(g <= kMaxVignetGain))  // also catches the division by zero
            g = kMaxVignetGain;
        map->gain[j] = g;
    }
    map->width = width;
    map->height = height;
    return true;
}

template <class T>
void ApplyVignetting(const VignetMap &map, int bitDepth, int rowBegin, int rowEnd, T *image,
                     std::size_t stride)
{
    const double top = SampleTop(bitDepth);
    const auto clampTrunc = [top](double v) {
        return static_cast<T>(v > 0 ? (v < top ? v : top) : 0);
    };
    const int last = static_cast<int>(map.gain.size()) - 1;
    rowEnd = std::min(rowEnd, map.height);
    for (int k = std::max(rowBegin, 0); k < rowEnd; ++k) {
        const int32_t *ring = &map.index[static_cast<std::size_t>(k) * map.width];
        T *px = image + static_cast<std::size_t>(k) * stride;
        for (int x = 0; x < map.width; ++x, px += 3) {
            const double f = map.gain[std::min<int32_t>(ring[x], last)];
            const double r = px[0], g = px[1], b = px[2];
            // At f = 1 each row of coefficients and its offset come within about 0.01 of the
            // identity.
            const double c0 = (0.29901792 * f + 0.70096) * r + (0.58697404 * f - 0.58701) * g +
                              (0.11399476 * f - 0.11395) * b + 18.6304 * f - 18.634;
            const double c1 = (0.29901792 * f - 0.299) * r + (0.58697404 * f + 0.41304) * g +
                              (0.11399476 * f - 0.11403) * b + 18.6304 * f - 18.639;
            const double c2 = (0.29901792 * f - 0.29895) * r + (0.58697404 * f - 0.58701) * g +
                              (0.11399476 * f + 0.88595) * b + 18.6304 * f - 18.635;
            px[0] = clampTrunc(c0);
            px[1] = clampTrunc(c1);
            px[2] = clampTrunc(c2);
        }
    }
}

template void ApplyVignetting<uint8_t>(const VignetMap &, int, int, int, uint8_t *, std::size_t);
template void ApplyVignetting<uint16_t>(const VignetMap &, int, int, int, uint16_t *,
                                        std::size_t);

}  // namespace engine
}  // namespace kestrio
