// Dark-field correction: a dark frame averaged from delivered images, subtracted from every
// delivered 8-bit image with the pixels that are bright in it repaired from their neighbours.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kestrio.h"

namespace kestrio {

// (user, frames so far, target, null, 0, 0) while capturing; (user, width, height, dark frame,
// width, height) at the end. The same shape as the camera's DfcCallback.
typedef void (*ImgEngineDfcCallback)(void *user, int a, int b, const unsigned char *rgb,
                                     int width, int height);

namespace engine {

class IDfcBaseImpl {
public:
    IDfcBaseImpl() = default;
    virtual ~IDfcBaseImpl();
    IDfcBaseImpl(const IDfcBaseImpl &) = delete;
    IDfcBaseImpl &operator=(const IDfcBaseImpl &) = delete;

    int darkFrameReady();
    int enabled() const { return enabled_.load() != 0 ? 1 : 0; }
    void putEnable(int on) { enabled_.store(on); }
    // Another size drops the dark frame and any capture, and switches subtraction off.
    void setSize(int width, int height);
    // 1 when a capture was started; a call during a capture ends it.
    int capture(unsigned frames, ImgEngineDfcCallback fn, void *user);
    // Takes ownership of rgb (C allocator), 3 bytes a pixel, rows packed.
    void importFrame(unsigned char *rgb, int width, int height);
    // Hands the dark frame (null when there is none) to the caller, who frees it with free().
    HRESULT exportFrame(unsigned char **rgb, int *width, int *height);

    // The dark-field stage on a delivered bottom-up 8-bit image: accumulated while a capture
    // runs, otherwise corrected. Images of another size are left alone.
    void processFrame(uint8_t *rgb, int width, int height);

    // (x, y) pairs of the pixels repaired after subtraction.
    std::vector<int32_t> brightPixels();

private:
    struct Report {
        ImgEngineDfcCallback fn = nullptr;
        void *user = nullptr;
        int a = 0, b = 0;
        std::vector<unsigned char> frame;  // the finished dark frame, a copy for the callback
        bool due = false;
    };
    void finishLocked(Report *report);
    void rebuildBrightPixelsLocked();
    void dropCaptureLocked();
    std::size_t frameBytes() const;
    static void Deliver(const Report &report, int width, int height);

    std::mutex lock_;
    std::atomic<int> enabled_{0};
    // 32-bit sums and count: a long capture neither wraps nor divides by a wrapped count.
    uint32_t target_ = 0, count_ = 0;
    std::vector<uint32_t> sums_;  // empty when no capture runs
    bool capturing_ = false;
    unsigned char *dark_ = nullptr;  // C allocator: imported from and exported to the host
    ImgEngineDfcCallback fn_ = nullptr;
    void *user_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<int32_t> bright_;
};

}  // namespace engine
}  // namespace kestrio
