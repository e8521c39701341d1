/*
 * Measures the mean brightness of a rectangle in raw 8-bit, 16-bit, packed-luma or Bayer frames,
 * and runs a per-frame control step that moves exposure time and gain toward a target brightness.
 * AutoExpoControl keeps its memory in an AeState: it gathers one or two measured points
 * (brightness, time, gain), then NeedsRestart decides whether they still hold and NextExposure
 * scales or interpolates them into the next exposure. The caller passes the same AeState on every
 * frame. AuxRectInFrame maps a rectangle into the processing frame, and DrawAeRect inverts it
 * there as an overlay.
 */
#include "engine/auto_exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrio {
namespace engine {

namespace {

// Metered brightness above this counts as saturated: the exposure drops to the sensor minimum
// instead of being scaled.
constexpr int kSaturated = 240;
// Tolerance around the target. A brightness within ±4 of it stops the loop and returns it to idle.
constexpr int kBand = 4;

// The rectangle clamped to the frame, as buffer rows [rowBegin, rowEnd) top-down and columns
// [left, right). The far edges clamp to the last row and column, not past them.
struct Span {
    int left, right, rowBegin, rowEnd;
    std::size_t count() const
    {
        return static_cast<std::size_t>(right - left) * static_cast<std::size_t>(rowEnd - rowBegin);
    }
};

// Returns false when the clamped rectangle has no rows or no columns, so count() is never zero for
// a Span that is used. Example: height 100 and rows 10…20 give buffer rows [80, 90).
bool ClampRect(int width, int height, const RECT &rect, Span *s)
{
    const int top = std::max<int>(rect.top, 0), bottom = std::min<int>(rect.bottom, height - 1);
    if (top >= bottom)
        return false;
    const int left = std::max<int>(rect.left, 0), right = std::min<int>(rect.right, width - 1);
    if (left >= right)
        return false;
    // Rectangle row r is buffer row height − 1 − r; rows top … bottom − 1.
    *s = Span{left, right, height - bottom, height - top};
    return true;
}

// The value functor reads one sample, so the same loop serves 8- and 16-bit frames. The 64-bit sum
// cannot overflow for any frame size that fits in memory.
template <class S, class F>
uint64_t SumSpan(int width, const Span &s, const S *raw, F value)
{
    uint64_t sum = 0;
    for (int y = s.rowBegin; y < s.rowEnd; ++y) {
        const S *row = raw + static_cast<std::size_t>(y) * width;
        for (int x = s.left; x < s.right; ++x)
            sum += value(row, x);
    }
    return sum;
}

// Inputs below 16 give negative entries. For example, entry 0 is −18 and entry 235 is 254.
struct LumaTableHolder {
    int32_t v[256];
    LumaTableHolder()
    {
        for (int y = 0; y < 256; ++y)
            v[y] = static_cast<int32_t>((y - 16) * 1.164);
    }
};

}  // namespace

int MeterRect8(int width, int height, const RECT &rect, const uint8_t *raw)
{
    Span s;
    if (!raw || !ClampRect(width, height, rect, &s))
        return -1;
    const uint64_t sum = SumSpan(width, s, raw, [](const uint8_t *r, int x) { return r[x]; });
    return static_cast<int>(std::min<uint64_t>(sum / s.count(), 255));
}

int MeterRect16(int width, int height, const RECT &rect, int bitDepth, const uint16_t *raw)
{
    Span s;
    if (!raw || !ClampRect(width, height, rect, &s))
        return -1;
    const uint64_t sum = SumSpan(width, s, raw, [](const uint16_t *r, int x) { return r[x]; });
    uint64_t mean = sum / s.count();
    // The mean is scaled to 8 bits. Example: a 12-bit mean of 2048 becomes 128.
    if (bitDepth > 8)
        mean >>= bitDepth - 8;
    return static_cast<int>(std::min<uint64_t>(mean, 255));
}

int MeterRect16Lut(int width, int height, const RECT &rect, const uint8_t *raw,
                   const int32_t lumaTable[256])
{
    Span s;
    if (!raw || !ClampRect(width, height, rect, &s))
        return -1;
    int64_t sum = 0;
    for (int y = s.rowBegin; y < s.rowEnd; ++y) {
        // The row stride is width × 2 bytes. Only the second byte of each pixel is read.
        const uint8_t *row = raw + static_cast<std::size_t>(y) * width * 2;
        for (int x = s.left; x < s.right; ++x)
            sum += lumaTable[row[2 * x + 1]];
    }
    const int64_t mean = sum / static_cast<int64_t>(s.count());
    // The table gives values below 0 and above 255, so both ends are clamped. Example: entry 255
    // is 278, which becomes 255.
    return static_cast<int>(std::clamp<int64_t>(mean, 0, 255));
}

int MeterBayer8(int width, int height, const RECT &rect, const uint8_t *raw)
{
    Span s;
    if (!raw || !ClampRect(width, height, rect, &s))
        return -1;
    const uint64_t sum = SumSpan(width, s, raw, [](const uint8_t *r, int x) { return r[x]; });
    // Scales the mean by 3/2 before the 255 cap. Example: a mean of 100 reports 150.
    return static_cast<int>(std::min<uint64_t>(((3 * sum) >> 1) / s.count(), 255));
}

// The table is built once, on the first call, and stays for the life of the program.
const int32_t *LumaTable()
{
    static const LumaTableHolder table;
    return table.v;
}

namespace {

// Gain is compared only when it is under control. Otherwise the time alone identifies the
// exposure.
bool SameExposure(const AePoint &p, int64_t time, int64_t gain, bool gainAllowed)
{
    return p.t == time && (!gainAllowed || p.g == gain);
}

bool NeedsRestart(const AeState &st, int target, int64_t m, int64_t time, int64_t gain,
                  bool gainAllowed)
{
    // With a single point, a restart happens when the new brightness moves away from the target,
    // past the old point.
    if (st.state == 1)
        return st.p1.b > target ? m > st.p1.b : m < st.p1.b;
    if (st.state != 2)
        return false;
    const AePoint &p1 = st.p1, &p2 = st.p2;
    // The bracket no longer holds when the target or m falls outside [p1.b, p2.b].
    if (target > p2.b || target < p1.b || m < p1.b || m > p2.b)
        return true;
    // The same exposure now reads more than 2 off its recorded brightness, so the scene has
    // changed.
    if (SameExposure(p1, time, gain, gainAllowed) && std::llabs(m - p1.b) > 2)
        return true;
    if (SameExposure(p2, time, gain, gainAllowed) && std::llabs(m - p2.b) > 2)
        return true;
    // The darker point must have the lower exposure. Otherwise the interpolation would run
    // backwards.
    if (gainAllowed ? (p1.g > p2.g || (p1.g == p2.g && p1.t > p2.t)) : p1.t > p2.t)
        return true;
    // Stalled: the brightness hardly moves compared with the distance still to go.
    const int64_t d = std::llabs(m - st.bLast);
    if (d == 0)
        return m > kSaturated;
    // The denominator is not zero: the caller has already returned when m is within kBand of the
    // target.
    return static_cast<double>(d) / static_cast<double>(std::llabs(m - target)) < 0.1;
}

void NextExposure(const AeState &st, int target, bool gainAllowed, int64_t *t, int64_t *g)
{
    const AePoint &p1 = st.p1, &p2 = st.p2;
    if (st.state == 2) {
        // A saturated upper point gives no usable slope, so the step is a quarter of the way from
        // p1 toward p2.
        if (p2.b > kSaturated) {
            *t = p1.t + (p2.t - p1.t) / 4;
            *g = (p1.g + p2.g) / 2;
        } else {
            // b1 < target ≤ b2 holds here, so the divisor is at least 1.
            const int64_t db = p2.b - p1.b;
            *t = p2.t + (target - p2.b) * (p2.t - p1.t) / db;
            *g = p2.g + (target - p2.b) * (p2.g - p1.g) / db;
        }
        return;
    }
    // p1.b is at least 1, because the caller raises m to 1 before recording. Example: target 128,
    // p1.b 64 and t 5000 give t 10000.
    const double ratio = std::clamp(static_cast<double>(target) / static_cast<double>(p1.b), 0.1,
                                    10.0);
    *t = static_cast<int64_t>(ratio * static_cast<double>(p1.t));
    *g = gainAllowed ? static_cast<int64_t>(ratio * static_cast<double>(p1.g)) : p1.g;
}

}  // namespace

void AutoExpoControl(AeState &st, const AeLimits &lim, int target, int m, bool gainAllowed,
                     uint32_t *timeOut, uint16_t *gainOut)
{
    // Widened to 64 bits so that intermediate values can exceed the output types before the final
    // clamps.
    int64_t time = *timeOut, gain = *gainOut;
    const auto finish = [&] {
        *timeOut = static_cast<uint32_t>(time);
        *gainOut = static_cast<uint16_t>(gain);
    };
    const auto saturate = [&] {
        time = lim.rangeMin;
        if (gainAllowed)
            gain = lim.gainMin;
    };
    // Only from idle: a saturated frame during bracketing goes through NeedsRestart instead.
    if (m > kSaturated && st.state == 0) {
        saturate();
        return finish();
    }
    if (time > lim.rangeMax) {
        time = lim.rangeMax;
        st.state = 0;
        return finish();
    }
    if (gainAllowed && gain > lim.gainMax) {
        gain = lim.gainMax;
        st.state = 0;
        return finish();
    }
    // Keeps a zero reading from becoming a zero divisor in NextExposure's ratio.
    m = std::max(m, 1);
    // Act on every third frame: a new exposure needs two frames to reach the sensor. Kept
    // modulo 3 so that a loop that idles for months does not overflow it.
    st.counter = (st.counter + 1) % 3;
    // On skipped frames and inside the band, the outputs keep the values they came in with.
    if (st.counter != 0)
        return;
    if (std::abs(m - target) <= kBand) {
        st.state = 0;
        return;
    }
    const auto record = [&](AePoint &p) {
        p.b = m;
        p.t = time;
        if (gainAllowed)
            p.g = gain;
    };
    // State 0 records p1 and falls through to a ratio step. State 1 waits for a reading on the
    // other side of the target. State 2 replaces whichever point lies on the same side as m.
    switch (st.state) {
    case 0:
        record(st.p1);
        st.state = 1;
        break;
    case 1:
        if (NeedsRestart(st, target, m, time, gain, gainAllowed)) {
            if (m > kSaturated) {
                saturate();
                st.state = 0;
                return finish();
            }
            record(st.p1);
            return;
        }
        if (m < target && target < st.p1.b) {
            // Overshot downward: the old point brackets from above.
            st.p2.b = st.p1.b;
            st.p2.t = st.p1.t;
            if (gainAllowed)
                st.p2.g = st.p1.g;
            st.state = 2;
            st.bLast = m;
            record(st.p1);
        } else if (m >= target && st.p1.b < target) {
            record(st.p2);
            st.state = 2;
            st.bLast = m;
        } else {
            record(st.p1);
        }
        break;
    default:
        if (NeedsRestart(st, target, m, time, gain, gainAllowed)) {
            if (m > kSaturated) {
                saturate();
                st.state = 0;
                return finish();
            }
            record(st.p1);
            st.state = 1;
            return;
        }
        record(m < target ? st.p1 : st.p2);
        st.bLast = m;
        break;
    }
    int64_t nextTime, nextGain;
    NextExposure(st, target, gainAllowed, &nextTime, &nextGain);
    // Brightening raises time first and uses gain only once time is at its limit. Darkening lowers
    // gain first, down to gainMin, before it shortens time.
    if (m < target) {
        if (time < lim.timeMax)
            time = std::min<int64_t>(nextTime, lim.timeMax);
        else if (gainAllowed && gain < lim.gainMax)
            gain = std::min<int64_t>(nextGain, lim.gainMax);
    } else {
        if (!gainAllowed || gain <= lim.gainMin)
            time = nextTime;
        else
            gain = std::max<int64_t>(nextGain, lim.gainMin);
    }
    // Gain rises above its minimum only at the time limit, and falls back first.
    time = std::max<int64_t>(std::min<int64_t>(time, lim.timeMax), lim.timeMin);
    if (gainAllowed) {
        gain = std::max<int64_t>(std::min<int64_t>(gain, lim.gainMax), lim.gainMin);
        if (time < lim.timeMax)
            gain = lim.gainMin;
    }
    finish();
}

// Returns true whenever there is no region of interest. Example: imageW 1000, frameW 500 and left
// 300 give 150.
bool AuxRectInFrame(const RECT &r, const RECT *roi, int imageW, int imageH, int frameW, int frameH,
                   RECT *out, int *w, int *h)
{
    if (roi) {
        if (r.left < roi->left || r.right > roi->right || r.top < roi->top ||
            r.bottom > roi->bottom)
            return false;
        *out = RECT{r.left - roi->left, r.top - roi->top, r.right - roi->left,
                    r.bottom - roi->top};
        *w = roi->right - roi->left;
        *h = roi->bottom - roi->top;
        return true;
    }
    *w = frameW;
    *h = frameH;
    if (imageW == frameW && imageH == frameH) {
        *out = r;
        return true;
    }
    // 64-bit: coordinate times frame size can pass 2^31.
    const auto scale = [](int32_t v, int to, int from) {
        // Truncates toward zero.
        return static_cast<int32_t>(static_cast<int64_t>(v) * to / from);
    };
    *out = RECT{scale(r.left, frameW, imageW), scale(r.top, frameH, imageH),
                scale(r.right, frameW, imageW), scale(r.bottom, frameH, imageH)};
    return true;
}

// stride is in samples, not bytes. The row and column bounds are clamped to the frame before the
// loop.
template <class S>
void DrawAeRect(const RECT &r, uint32_t top, int width, int height, S *work, std::size_t stride)
{
    const int left = std::max<int>(r.left, 0), right = std::min<int>(r.right, width);
    const int rowBegin = std::max<int>(r.top, 0), rowEnd = std::min<int>(r.bottom, height);
    // Bottom-up frame: rectangle row k is memory row k.
    for (int y = rowBegin; y < rowEnd; ++y) {
        S *px = work + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(left);
        for (int x = left; x < right; ++x, px += 3) {
            // XOR with top flips only the bits inside the sample depth. Example: with top 255, a
            // sample of 200 becomes 55, and drawing the rectangle twice restores the frame.
            px[0] = static_cast<S>(px[0] ^ top);
            px[1] = static_cast<S>(px[1] ^ top);
            px[2] = static_cast<S>(px[2] ^ top);
        }
    }
}

// Explicit instantiations, so that the template declared in the header links for 24- and 48-bit
// frames.
template void DrawAeRect<uint8_t>(const RECT &, uint32_t, int, int, uint8_t *, std::size_t);
template void DrawAeRect<uint16_t>(const RECT &, uint32_t, int, int, uint16_t *, std::size_t);

}  // namespace engine
}  // namespace kestrio
