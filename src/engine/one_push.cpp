/*
 * Measures a one-push white balance from one frame. ClampWbRect fits the requested rectangle to
 * the frame, and a measure function sums each colour over that rectangle, from either a Bayer raw
 * image or an interleaved RGB image. GainsFromMeans then turns the three means into red and blue
 * gains relative to green at 256. MeasuredToUserGains rescales such a triple so that its largest
 * gain becomes 128.
 */
#include "engine/one_push.h"

#include <algorithm>
#include <cmath>

#include "engine/image.h"

namespace kestrio {
namespace engine {

namespace {

// The far edges clamp to the last row and column, not past them (that last row and column are
// never measured).
bool ClampWbRect(int width, int height, const RECT &r, RECT *out)
{
    const int left = std::max<int>(r.left, 0), top = std::max<int>(r.top, 0);
    const int right = r.right >= width ? width - 1 : r.right;
    const int bottom = r.bottom >= height ? height - 1 : r.bottom;
    // An inverted or zero-width rectangle, such as left 10 and right 10, gives false, so neither
    // measure function reads any sample.
    if (top >= bottom || left >= right)
        return false;
    *out = RECT{left, top, right, bottom};
    return true;
}

// Gains from the three means. A zero mean divides as 10^-10; any quotient that is not finite,
// not positive or not below 2^31 (a black or one-colour rectangle) leaves the balance neutral.
void GainsFromMeans(const double mean[3], int gains[3])
{
    double q[2];
    const int channel[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        const double den = mean[channel[k]] == 0 ? 1e-10 : mean[channel[k]];
        // Means of 100, 200 and 50 give gains of 512, 256 and 1024, because green is twice red and
        // four times blue.
        q[k] = std::trunc(256.0 * mean[1] / den);
        if (!std::isfinite(q[k]) || q[k] <= 0 || q[k] >= 2147483648.0) {
            gains[0] = gains[1] = gains[2] = 256;
            return;
        }
    }
    gains[0] = static_cast<int>(q[0]);
    gains[1] = 256;
    gains[2] = static_cast<int>(q[1]);
}

}  // namespace

template <class T>
bool MeasureWbBayer(int order, int width, int height, const RECT &rect, const T *raw,
                    int gains[3])
{
    RECT r;
    if (!raw || !ClampWbRect(width, height, rect, &r))
        return false;
    uint64_t sum[3] = {}, count[3] = {};
    for (int y = r.top; y < r.bottom; ++y) {
        // Rectangle rows count from the bottom, while the raw buffer holds width samples per row
        // with row 0 at the top. The Bayer colour is therefore looked up on the stored row, not on
        // y.
        const int row = height - 1 - y;
        const T *samples = raw + static_cast<std::size_t>(row) * width;
        for (int x = r.left; x < r.right; ++x) {
            const int c = BayerColour(order, x, row);
            sum[c] += samples[x];
            ++count[c];
        }
    }
    double mean[3];
    for (int c = 0; c < 3; ++c)
        mean[c] = count[c] ? static_cast<double>(sum[c]) / static_cast<double>(count[c]) : NAN;
    GainsFromMeans(mean, gains);
    return true;
}

template <class T>
bool MeasureWbRgb(int width, int height, const RECT &rect, const T *rgb, std::size_t stride,
                  int gains[3])
{
    RECT r;
    if (!rgb || !ClampWbRect(width, height, rect, &r))
        return false;
    uint64_t sum[3] = {};
    for (int y = r.top; y < r.bottom; ++y) {
        const T *px = rgb + static_cast<std::size_t>(height - 1 - y) * stride + 3 * r.left;
        for (int x = r.left; x < r.right; ++x, px += 3)
            for (int k = 0; k < 3; ++k)
                sum[k] += px[k];
    }
    // The clamped rectangle is never empty, so n is at least 1.
    const double n = static_cast<double>(r.right - r.left) * (r.bottom - r.top);
    double mean[3];
    for (int k = 0; k < 3; ++k)
        mean[k] = static_cast<double>(sum[k]) / n;
    GainsFromMeans(mean, gains);
    return true;
}

void MeasuredToUserGains(const int g[3], int out[3])
{
    if (g[0] == g[1] && g[1] == g[2]) {
        out[0] = out[1] = out[2] = 128;
        return;
    }
    // Gains of 512, 256 and 1024 give an m of 1024 and user gains of 64, 32 and 128, each rounded
    // to the nearest value. The 64-bit arithmetic keeps g * 128 from overflowing for gains near
    // 2^31.
    const int64_t m = std::max({g[0], g[1], g[2]});
    if (m <= 0) {
        out[0] = out[1] = out[2] = 128;
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<int>(std::clamp<int64_t>((g[c] * int64_t{128} + m / 2) / m, 0, 128));
}

template bool MeasureWbBayer<uint8_t>(int, int, int, const RECT &, const uint8_t *, int *);
template bool MeasureWbBayer<uint16_t>(int, int, int, const RECT &, const uint16_t *, int *);
template bool MeasureWbRgb<uint8_t>(int, int, const RECT &, const uint8_t *, std::size_t, int *);
template bool MeasureWbRgb<uint16_t>(int, int, const RECT &, const uint16_t *, std::size_t,
                                     int *);

}  // namespace engine
}  // namespace kestrio
