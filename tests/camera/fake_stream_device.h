// A device object for the streaming core's tests: frames of a chosen size whose bytes tell
// which frame they are, and reads that can be told to time out, fail or find the device gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "camera/stream_device.h"
#include "camera/sync_event.h"

namespace kestrio::test {

class FakeStreamDevice : public StreamDevice {
public:
    FakeStreamDevice(unsigned width, unsigned height) : width_(width), height_(height) {}

    // Byte i of frame n (counting from 1).
    static uint8_t PixelOf(uint32_t frame, size_t i) { return static_cast<uint8_t>(frame * 7 + i); }

    bool OpenCamera(unsigned) override
    {
        opens++;
        return openSucceeds.load();
    }
    void StopCamera() override { stops++; }
    void SetDeviceState(int state) override { deviceState = state; }
    void OnStreamStarted() override { streamStarts++; }
    void OnFrame() override {}
    int GrabFrame(uint8_t *data, unsigned width, unsigned height, const std::atomic<uint8_t> &readEnable) override
    {
        grabs++;
        if (readEnable == 0)
            return FrameReadTimeout;
        const int result = grabResult.load();
        if (result <= 0) {
            SleepMs(1);  // a timeout takes time on the wire; keeps the loop from spinning
            return result;
        }
        const uint32_t frame = ++frames;
        for (size_t i = 0; i < size_t{width} * height; i++)
            data[i] = PixelOf(frame, i);
        return 1;
    }
    void OpenFrameSize(unsigned *width, unsigned *height) override
    {
        *width = width_;
        *height = height_;
    }
    uint8_t TriggerMode() override { return triggerMode.load(); }
    uint32_t MaxExposureUs() override { return maxExposureUs; }
    HRESULT HardwareTrigger(unsigned short count) override
    {
        hardwareTriggers++;
        lastHardwareTrigger = count;
        return S_OK;
    }

    ImgEngineCtx *Engine() override { return engine; }

    ImgEngineCtx *engine = nullptr;  // not owned
    std::atomic<bool> openSucceeds{true};
    std::atomic<int> grabResult{1};
    std::atomic<uint8_t> triggerMode{0};
    uint32_t maxExposureUs = 2000000;

    std::atomic<int> opens{0}, stops{0}, streamStarts{0}, deviceState{0};
    std::atomic<uint32_t> grabs{0}, frames{0};
    std::atomic<int> hardwareTriggers{0};
    std::atomic<int> lastHardwareTrigger{-1};

private:
    unsigned width_, height_;
};

}  // namespace kestrio::test
