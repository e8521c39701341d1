/*
 * Keeps a dark frame (3 bytes a pixel, rows packed) for one image size: it averages delivered
 * images byte by byte over a requested number of frames, then subtracts the result from later
 * images and replaces the interior pixels that are bright in it with the mean of their four
 * neighbours. One mutex guards all state except enabled_, which is atomic. Callback data is copied
 * into a Report under the lock and passed on by Deliver only after the lock is released. Images
 * whose size differs from the one last set or imported are ignored, so setSize or importFrame must
 * come first.
 */
#include "engine/dark_field.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/image.h"

namespace kestrio {
namespace engine {

IDfcBaseImpl::~IDfcBaseImpl() { std::free(dark_); }

std::size_t IDfcBaseImpl::frameBytes() const
{
    // Packed, with no row padding, unlike the delivered images: 640x480 gives 921600 bytes.
    // Casting before multiplying keeps large sizes from overflowing int.
    return 3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
}

int IDfcBaseImpl::darkFrameReady()
{
    std::lock_guard<std::mutex> lock(lock_);
    // Read under the lock because exportFrame can null dark_ from another thread.
    return dark_ ? 1 : 0;
}

void IDfcBaseImpl::dropCaptureLocked()
{
    // Swapping with an empty vector releases the capacity, which clear() would keep. Callers
    // already hold lock_.
    std::vector<uint32_t>().swap(sums_);
    capturing_ = false;
    count_ = target_ = 0;
}

void IDfcBaseImpl::setSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(lock_);
    // The same size keeps the dark frame, the bright list and the enable state.
    if (width == width_ && height == height_)
        return;
    // Subtraction stays off until putEnable is called again, even after a new frame is imported or
    // captured.
    enabled_.store(0);
    width_ = width;
    height_ = height;
    dropCaptureLocked();
    fn_ = nullptr;
    user_ = nullptr;
    std::free(dark_);
    dark_ = nullptr;
    // The listed coordinates belong to the old size.
    bright_.clear();
}

void IDfcBaseImpl::Deliver(const Report &r, int width, int height)
{
    // A progress report can carry due with a null fn, so both are checked.
    if (!r.due || !r.fn)
        return;
    // An empty frame marks a progress report (user, count, target, null, 0, 0). A final report
    // instead carries the copy and the width and height the caller read under the lock.
    if (r.frame.empty())
        r.fn(r.user, r.a, r.b, nullptr, 0, 0);
    else
        r.fn(r.user, r.a, r.b, r.frame.data(), width, height);
}

// The callback gets a copy: it runs without the lock, and another thread may export or drop
// the frame meanwhile.
void IDfcBaseImpl::finishLocked(Report *report)
{
    // With no size, nothing is averaged or reset.
    if (width_ <= 0 || height_ <= 0)
        return;
    if (count_ > 0 && capturing_) {
        // Reuses an existing buffer. setSize frees it on any size change, so it always holds
        // frameBytes().
        if (!dark_)
            dark_ = static_cast<unsigned char *>(std::malloc(frameBytes()));
        if (dark_) {
            const std::size_t n = frameBytes();
            for (std::size_t i = 0; i < n; ++i)
                dark_[i] = static_cast<unsigned char>(sums_[i] / count_);
            rebuildBrightPixelsLocked();
        } else {
            // On allocation failure the capture is lost, and there is no frame left to list pixels
            // from.
            bright_.clear();
        }
        std::vector<uint32_t>().swap(sums_);
        capturing_ = false;
    }
    // Reset even when no capture was running, so the next capture starts from zero.
    target_ = count_ = 0;
    // Reports only when there is a frame and a callback.
    if (dark_ && fn_) {
        report->fn = fn_;
        report->user = user_;
        report->a = width_;
        report->b = height_;
        try {
            report->frame.assign(dark_, dark_ + frameBytes());
            report->due = true;
        } catch (const std::bad_alloc &) {
            report->due = false;  // no copy, no report: the frame itself is kept
        }
    }
}

int IDfcBaseImpl::capture(unsigned frames, ImgEngineDfcCallback fn, void *user)
{
    Report report;
    int w, h;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Every call replaces the callback, so the one given with an ending call receives the
        // final report.
        fn_ = fn;
        user_ = user;
        w = width_;
        h = height_;
        // Not capturing, so this call starts a capture. It answers 0 when there is no size or the
        // sums cannot be allocated.
        if (!capturing_) {
            if (width_ <= 0 || height_ <= 0)
                return 0;
            try {
                sums_.assign(frameBytes(), 0);
            } catch (const std::bad_alloc &) {
                return 0;
            }
            // An existing dark frame is kept, but processFrame only accumulates while capturing_
            // is set. With frames 0 or 1, the first image ends the capture.
            capturing_ = true;
            count_ = 0;
            target_ = frames;
            return 1;
        }
        if (width_ <= 0 || height_ <= 0)
            return 0;
        // An early stop averages what has been gathered: capture(10) stopped after 3 images
        // averages those 3.
        if (count_ > 0) {
            finishLocked(&report);
        } else {
            // Nothing accumulated yet: the capture ends with the next frame. The present dark
            // frame, if any, is reported now.
            target_ = count_ = 0;
            if (dark_ && fn_) {
                report.fn = fn_;
                report.user = user_;
                report.a = width_;
                report.b = height_;
                try {
                    report.frame.assign(dark_, dark_ + frameBytes());
                    report.due = true;
                } catch (const std::bad_alloc &) {
                }
            }
        }
    }
    // Runs after the lock is released. The ending call always answers 0.
    Deliver(report, w, h);
    return 0;
}

void IDfcBaseImpl::importFrame(unsigned char *rgb, int width, int height)
{
    std::lock_guard<std::mutex> lock(lock_);
    dropCaptureLocked();  // a capture must not overwrite the frame the host just gave
    std::free(dark_);
    // The size is taken from the arguments, so later images must match it. enabled_ is left as it
    // was, unlike in setSize.
    width_ = width;
    height_ = height;
    dark_ = rgb;
    // A null rgb leaves the list empty.
    rebuildBrightPixelsLocked();
}

HRESULT IDfcBaseImpl::exportFrame(unsigned char **rgb, int *width, int *height)
{
    // Checked before locking, so bad pointers change nothing.
    if (!rgb || !width || !height)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(lock_);
    *rgb = dark_;
    // Ownership moves to the caller. From here darkFrameReady answers 0 and processFrame stops
    // correcting, while the size is kept for a later import or capture.
    dark_ = nullptr;
    bright_.clear();
    *width = width_;
    *height = height_;
    return S_OK;
}

std::vector<int32_t> IDfcBaseImpl::brightPixels()
{
    std::lock_guard<std::mutex> lock(lock_);
    // Returns a copy taken under the lock.
    return bright_;
}

void IDfcBaseImpl::rebuildBrightPixelsLocked()
{
    bright_.clear();
    if (!dark_ || width_ <= 0 || height_ <= 0)
        return;
    // Byte 0 weighs 0.114 and byte 2 0.299 here, each term truncated on its own.
    const auto luma = [](const unsigned char *p) {
        // A grey byte triple (100, 100, 100) gives 11 + 58 + 29 = 98.
        return static_cast<uint32_t>(0.114 * p[0]) + static_cast<uint32_t>(0.587 * p[1]) +
               static_cast<uint32_t>(0.299 * p[2]);
    };
    const std::size_t w = static_cast<std::size_t>(width_);
    uint64_t sum = 0;
    // Only interior pixels are summed, yet the divisor below counts every pixel: a 4x4 frame sums
    // 4 pixels and divides by 16. Frames of width or height 2 or less sum nothing, and the mean is
    // 0.
    for (int y = 1; y < height_ - 1; ++y)
        for (int x = 1; x < width_ - 1; ++x)
            sum += luma(dark_ + 3 * (y * w + x));
    const uint64_t mean = sum / (w * static_cast<uint64_t>(height_));
    if (mean > 64)
        return;  // not a dark frame: listing would repair half the image
    // mean is at most 64 here, so the threshold is at most 80: a mean of 10 lists pixels whose
    // luma is 27 or more.
    const uint32_t threshold = static_cast<uint32_t>(mean + 16) & 0xFF;
    for (int y = 1; y < height_ - 1; ++y)
        for (int x = 1; x < width_ - 1; ++x)
            if (luma(dark_ + 3 * (y * w + x)) > threshold) {
                // Pushed as x then y, so the list always holds whole pairs, all inside the border.
                bright_.push_back(x);
                bright_.push_back(y);
            }
}

void IDfcBaseImpl::processFrame(uint8_t *rgb, int width, int height)
{
    if (!rgb)
        return;
    // The delivered image's row pitch, used for its rows. Rows of dark_ and sums_ are packed at
    // 3*width bytes.
    const std::size_t stride = DibStride(width);
    Report report;
    bool accumulated = false;
    int w, h;
    {
        std::lock_guard<std::mutex> lock(lock_);
        w = width_;
        h = height_;
        // An image of another size, or an unset size, is left untouched and produces no report.
        if (width != width_ || height != height_ || width <= 0 || height <= 0)
            return;
        // While capturing, images are summed but not corrected.
        if (capturing_) {
            uint32_t *sum = sums_.data();
            // Padding bytes past 3*width are skipped, so sums_ stays packed like dark_. At most
            // 255 is added per frame, so a 32-bit sum holds over 16 million frames.
            for (int y = 0; y < height; ++y) {
                const uint8_t *row = rgb + y * stride;
                for (int i = 0; i < 3 * width; ++i)
                    *sum++ += row[i];
            }
            ++count_;
            // With target 5, images 1 to 4 report (1, 5) to (4, 5), and the fifth ends the
            // capture.
            if (count_ < target_) {
                report.fn = fn_;
                report.user = user_;
                report.a = static_cast<int>(count_);
                report.b = static_cast<int>(target_);
                report.due = true;
            } else {
                // This frame completes the capture, so the report becomes the final one.
                finishLocked(&report);
            }
            accumulated = true;
        } else if (dark_ && enabled_.load()) {
            const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
            for (int y = 0; y < height; ++y) {
                uint8_t *row = rgb + y * stride;
                const unsigned char *dark = dark_ + y * rowBytes;
                for (std::size_t i = 0; i < rowBytes; ++i)
                    row[i] = row[i] > dark[i] ? static_cast<uint8_t>(row[i] - dark[i]) : 0;
            }
            // Listed pixels are interior: all four neighbours exist.
            for (std::size_t k = 0; k + 1 < bright_.size(); k += 2) {
                const int x = bright_[k], y = bright_[k + 1];
                // Repairs happen in place in list order, so the left and upper neighbours may
                // already be repaired values.
                uint8_t *p = rgb + y * stride + 3 * static_cast<std::size_t>(x);
                const uint8_t *up = p - stride, *down = p + stride;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>((p[c - 3] + p[c + 3] + up[c] + down[c]) >> 2);
            }
        }
    }
    // Only the capture path reports, and only after the lock is released.
    if (accumulated)
        Deliver(report, w, h);
}

}  // namespace engine
}  // namespace kestrio
