// A device object for the camera object's tests: frames of a chosen size whose bytes tell
// which frame they are, reads that can be told to time out, fail or find the device gone, and
// a record of every driver and USB operation the camera asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "camera/settings_holder.h"
#include "camera/stream_device.h"
#include "base/sync_event.h"
#include "test_host.h"

namespace kestrio::test {

inline HolderDefaults FakeDefaults(unsigned width, unsigned height)
{
    HolderDefaults defaults;
    defaults.width = width;
    defaults.height = height;
    return defaults;
}

class FakeStreamDevice : public StreamDevice {
public:
    // A holder of the given defaults; an engine context exists when its size is not empty.
    FakeStreamDevice(unsigned width, unsigned height, const HolderDefaults &defaults, uint8_t whiteBalanceMode = 1,
                     const char *storePath = nullptr)
        : width_(width), height_(height), holder_(*this, defaults, storePath, whiteBalanceMode)
    {
    }
    FakeStreamDevice(unsigned width, unsigned height) : FakeStreamDevice(width, height, FakeDefaults(width, height)) {}

    // Byte i of frame n (counting from 1).
    static uint8_t PixelOf(uint32_t frame, size_t i) { return static_cast<uint8_t>(frame * 7 + i); }

    PLHlper &Settings() override { return holder_; }

    bool OpenCamera(unsigned index) override
    {
        opens++;
        lastOpenIndex = static_cast<int>(index);
        if (!openSucceeds.load())
            return false;
        open = true;
        const unsigned w = index < sizes.size() ? sizes[index].first : width_;
        const unsigned h = index < sizes.size() ? sizes[index].second : height_;
        resolution = static_cast<int>(index);
        if (rebuildEngineOnOpen)
            holder_.RebuildEngine(static_cast<int>(index), w, h);
        else
            holder_.SetOpenResolution(static_cast<int>(index), w, h);
        if (writesExposureOnOpen) {
            // As a driver's open ends: the exposure written, and the host told of it.
            openingExposure = true;
            holder_.UpdateExposure(true);
            openingExposure = false;
        }
        return true;
    }
    void StopCamera() override
    {
        stops++;
        open = false;
    }
    void SetDeviceState(int state) override { deviceState = state; }
    void OnStreamStarted() override { streamStarts++; }
    void OnFrame() override
    {
        onFrames++;
        if (onFrame)
            onFrame();
    }
    int GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                  const std::atomic<uint8_t> &readEnable, bool single) override
    {
        grabs++;
        if (!single)
            stillGrabs++;
        if (single && frameStepThrows == FrameStep::Read)
            throw std::bad_alloc();
        if (!TakeAllowedFrame(single ? framesAllowed : stillFramesAllowed, readEnable)) {
            readsCutShort++;
            return FrameReadTimeout;
        }
        if (readEnable == 0)
            return FrameReadTimeout;
        // As a board: nothing comes before it is told to stream.
        if (sendsOnlyWhileStreaming && deviceState != 3) {
            SleepMs(1);
            return FrameReadTimeout;
        }
        const int result = single ? grabResult.load() : stillGrabResult.load();
        if (result <= 0) {
            SleepMs(1);  // a timeout takes time on the wire; keeps the loop from spinning
            return result;
        }
        // As the drivers: a frame that would not fit its node is refused.
        const size_t bytes = size_t{width} * height * (twoByteSamples ? 2 : 1);
        if (bytes > capacity)
            return FrameReadError;
        const uint32_t frame = ++frames;
        if (!single)
            lastStillFrame = frame;
        for (size_t i = 0; i < bytes; i++)
            data[i] = PixelOf(frame, i);
        lastGrabWidth = width;
        lastGrabHeight = height;
        return 1;
    }
    int GrabWindow(uint8_t *data, size_t capacity, unsigned width, unsigned height, const RECT *window,
                   const std::atomic<uint8_t> &readEnable, bool single) override
    {
        (void)width, (void)height;
        windowGrabs++;
        // A sensor that crops in hardware delivers the window only.
        return GrabFrame(data, capacity, static_cast<unsigned>(window->right - window->left),
                         static_cast<unsigned>(window->bottom - window->top), readEnable, single);
    }
    HRESULT RenderStill(unsigned index, uint8_t *destination, BITMAPINFOHEADER *header) override
    {
        if (!rendersStills.load())
            return E_NOTIMPL;
        Log("RenderStill " + std::to_string(index));
        std::memset(destination, 0x5A, header->biSizeImage);
        return S_OK;
    }
    void SwitchResolution(unsigned index, bool still) override
    {
        Log(std::string(still ? "SwitchResolution still " : "SwitchResolution ") + std::to_string(index));
        resolution = static_cast<int>(index);
    }
    bool SetSpeed(uint16_t value, bool force) override
    {
        if (!force && value == speed)
            return true;
        speed = value;
        Log("SetSpeed " + std::to_string(value));
        // As a driver's speed change ends: the exposure written again, and the host told of it.
        settingSpeed = true;
        holder_.UpdateExposure(true);
        settingSpeed = false;
        return setSpeedSucceeds.load();
    }
    uint16_t Speed() override { return speed; }
    int Mode() override { return mode; }
    void SetMode(int value) override
    {
        if ((value == 0) != (mode == 0)) {
            mode = value;
            if (resolution != 0)
                modeChangePending = true;
        }
    }
    int ResolutionIndex() override { return resolution; }
    void ApplyExposure(uint32_t us) override { Log("ApplyExposure " + std::to_string(us)); }
    void SetGain(uint16_t percent) override { Log("SetGain " + std::to_string(percent)); }
    void RecoverFromError(int code) override { Log("RecoverFromError " + std::to_string(code)); }
    void BitDepthSwapDue() override
    {
        if (onSwapDue)
            onSwapDue();
    }
    void HandOverDue() override
    {
        if (onHandOverDue)
            onHandOverDue();
    }
    void HandOverCalling() override
    {
        if (onHandOverCalling)
            onHandOverCalling();
    }
    void PutHighBitDepth(int on) override
    {
        Log("PutHighBitDepth " + std::to_string(on));
        twoByteSamples = on != 0;
    }
    bool SpeedNeedsRestart() override { return speedNeedsRestart; }

    OpenResult EnsureOpen() override
    {
        ensureOpens++;
        if (!openSucceeds.load())
            return openFailure.load();
        open = true;
        if (!dataBlock.empty())
            holder_.LoadDeviceData(dataBlock.data(), dataBlock.size());
        return OpenResult::Ready;
    }
    bool IsOpen() override { return open.load(); }
    int GetField() override { return field; }
    uint8_t TriggerMode() override
    {
        if (onTriggerModeRead)
            onTriggerModeRead();
        return triggerMode.load();
    }
    void SetTriggerMode(uint8_t value) override { triggerMode = value; }
    HRESULT ApplyTriggerMode() override
    {
        Log("ApplyTriggerMode " + std::to_string(triggerMode.load()));
        return triggerModeResult;
    }
    HRESULT HardwareTrigger(unsigned short count) override
    {
        hardwareTriggers++;
        lastHardwareTrigger = count;
        return S_OK;
    }
    uint8_t HardwareEventFlag() override { return hwEventFlag.load(); }
    void SetHardwareEventFlag(uint8_t value) override { hwEventFlag = value; }
    HRESULT GetTemperature(short *t) override
    {
        *t = temperature;
        return S_OK;
    }
    HRESULT PutFanSpeed(uint16_t value) override
    {
        Log("PutFanSpeed " + std::to_string(value));
        return coolingResult;
    }
    HRESULT PutTecEnable(int on) override
    {
        Log("PutTecEnable " + std::to_string(on));
        return coolingResult;
    }

    HRESULT ReadFwVersion(char out[16]) override
    {
        std::strcpy(out, "fw 1.2");
        return open ? S_OK : E_UNEXPECTED;
    }
    HRESULT ReadHwVersion(char out[16]) override
    {
        std::strcpy(out, "hw 3");
        return open ? S_OK : E_UNEXPECTED;
    }
    int ReadEeprom(uint32_t address, uint8_t *buffer, uint32_t length) override
    {
        if (transferResult < 0)
            return transferResult;
        for (uint32_t i = 0; i < length; i++)
            buffer[i] = static_cast<uint8_t>(address + i);
        Log("ReadEeprom " + std::to_string(address) + " " + std::to_string(length));
        return static_cast<int>(length);
    }
    int WriteEeprom(uint32_t address, const uint8_t *, uint32_t length) override
    {
        if (transferResult < 0)
            return transferResult;
        Log("WriteEeprom " + std::to_string(address) + " " + std::to_string(length));
        return static_cast<int>(length);
    }
    int ReadUart(uint8_t *, uint32_t length) override
    {
        return transferResult < 0 ? transferResult : static_cast<int>(length);
    }
    int WriteUart(const uint8_t *, uint32_t length) override
    {
        return transferResult < 0 ? transferResult : static_cast<int>(length);
    }
    int SetLedState(uint16_t index, uint16_t state, uint16_t period) override
    {
        Log("SetLedState " + std::to_string(index) + " " + std::to_string(state) + " " + std::to_string(period));
        return transferResult;
    }
    HRESULT St4Guide(uint8_t direction, uint32_t durationMs) override
    {
        Log("St4Guide " + std::to_string(direction) + " " + std::to_string(durationMs));
        return open ? transferResult : E_UNEXPECTED;
    }
    bool GetSt4State() override { return st4Running; }
    bool WriteFpgaBlock(const int16_t *) override { return true; }

    bool put_DeviceRoi(const RECT *roi) override
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        if (std::memcmp(roi, &requested_, sizeof(RECT)) == 0)
            return false;
        requested_ = *roi;
        roiChanged_ = true;
        return true;
    }
    RECT get_DeviceRoi() override
    {
        // The process thread asks for every frame it takes; the stream's start asks too.
        if (frameStepThrows == FrameStep::Process && std::this_thread::get_id() != starter)
            throw std::bad_alloc();
        RECT region;
        {
            std::lock_guard<std::recursive_mutex> lock(roiLock_);
            region = requested_;
        }
        // Counted once the region is read: a change the test makes after seeing the count is
        // not what this call answered.
        roiQueries++;
        return region;
    }
    bool TakeRoiChange(RECT *current, RECT *aligned, bool force) override
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        if (roiChanged_ || force) {
            roiChanged_ = false;
            current_ = requested_;
            aligned_ = alignRoi != nullptr ? alignRoi(requested_) : requested_;
            *current = current_;
            *aligned = aligned_;
            return true;
        }
        *current = current_;
        *aligned = aligned_;
        return false;
    }
    bool RoiChangePending() override
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        return roiChanged_;
    }
    void MarkRoiChanged() override
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        roiChanged_ = true;
    }
    void ResetRoi() override
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        requested_ = current_ = aligned_ = RECT{};
        roiChanged_ = false;
    }
    void OnRoiChanged() override { Log("OnRoiChanged"); }

    // What the camera asked of the driver, in order.
    std::vector<std::string> Calls() { return calls_.All(); }
    void ClearCalls() { calls_.Clear(); }
    void Log(const std::string &call) { calls_.Add(call); }

    // A step of each frame that fails for want of memory: its preview read, or the region
    // lookup of the thread that processes it (any thread but `starter`).
    enum class FrameStep { None, Read, Process };
    std::atomic<FrameStep> frameStepThrows{FrameStep::None};
    std::thread::id starter = std::this_thread::get_id();
    std::atomic<bool> openSucceeds{true};
    // What EnsureOpen answers while openSucceeds is false.
    std::atomic<OpenResult> openFailure{OpenResult::Failed};
    std::atomic<bool> setSpeedSucceeds{true};
    std::atomic<bool> rebuildEngineOnOpen{false};
    std::atomic<bool> open{false};
    std::atomic<int> grabResult{1};
    std::atomic<uint8_t> triggerMode{0};
    std::atomic<uint8_t> hwEventFlag{0};
    std::atomic<uint16_t> speed{0};
    std::atomic<int> mode{1};
    std::atomic<int> resolution{0};
    std::atomic<bool> modeChangePending{false};
    std::atomic<bool> speedNeedsRestart{false};
    // The result of still reads (single false); preview reads use grabResult.
    std::atomic<int> stillGrabResult{1};
    // The driver's window for a region: null keeps the region as it is (a sensor that crops
    // exactly); one returning an all-zero window models a sensor that always reads everything.
    RECT (*alignRoi)(const RECT &region) = nullptr;
    std::atomic<bool> rendersStills{false};
    std::atomic<uint32_t> windowGrabs{0};
    std::atomic<bool> st4Running{false};
    int transferResult = S_OK;  // negative: every vendor transfer fails with it
    HRESULT coolingResult = S_OK;  // what the fan and cooler writes answer
    std::atomic<HRESULT> triggerModeResult{S_OK};  // what the trigger-mode write answers
    // The camera's data block, loaded by EnsureOpen when not empty.
    std::vector<uint8_t> dataBlock;
    int field = 1;
    short temperature = 215;
    // Per resolution index, the frame size OpenCamera programs (else the constructor's).
    std::vector<std::pair<unsigned, unsigned>> sizes;

    std::atomic<int> opens{0}, stops{0}, streamStarts{0}, deviceState{0}, ensureOpens{0}, lastOpenIndex{-1};
    std::atomic<uint32_t> grabs{0}, stillGrabs{0}, frames{0}, onFrames{0};
    std::atomic<uint32_t> lastStillFrame{0};  // the frame number the last still read gave
    std::atomic<unsigned> lastGrabWidth{0}, lastGrabHeight{0};
    std::atomic<int> hardwareTriggers{0};
    std::atomic<int> lastHardwareTrigger{-1};
    // Preview reads left before a read waits for the test to allow more (the stream's own pace
    // left to the test); negative: no limit. A waiting read ends when the read flag drops.
    std::atomic<int> framesAllowed{-1};
    // The same for the reads of stills at another resolution.
    std::atomic<int> stillFramesAllowed{-1};
    // OpenCamera writes the exposure, telling the host, as the drivers' opens do; openingExposure
    // is set while it does.
    std::atomic<bool> writesExposureOnOpen{false};
    // Reads give nothing until the device state is 3 (streaming), as on a board.
    std::atomic<bool> sendsOnlyWhileStreaming{false};
    std::atomic<bool> openingExposure{false};
    // Set while SetSpeed writes the exposure, telling the host.
    std::atomic<bool> settingSpeed{false};
    // Reads that waited for an allowance and ended because the read flag dropped.
    std::atomic<uint32_t> readsCutShort{0};
    // Calls of get_DeviceRoi: the process thread asks once for every frame it takes.
    std::atomic<uint32_t> roiQueries{0};
    // The sensor sends two bytes a sample, as PutHighBitDepth last programmed it.
    std::atomic<bool> twoByteSamples{false};
    // Run on the read thread at each frame's boundary, before the frame's depth and region are
    // taken; set before the stream starts.
    std::function<void()> onFrame;
    // Run on the read thread where it has seen the option ask for the other depth, before the
    // swap reads it again; set while no frame is read.
    std::function<void()> onSwapDue;
    // Run on the process thread where a push image or still is made, before its hand-over reads
    // the depth it goes out at; set before the stream starts.
    std::function<void()> onHandOverDue;
    // Run on the process thread where a push image or still has been taken to the depth it goes
    // out at, before its data callback is called; set before the stream starts.
    std::function<void()> onHandOverCalling;
    // Run wherever the camera reads the trigger mode, on any thread (the process thread reads it
    // in real-time mode as it takes a frame, after its look at the snapshot requests); set before
    // the stream starts.
    std::function<void()> onTriggerModeRead;

private:
    static bool TakeAllowedFrame(std::atomic<int> &frameCount, const std::atomic<uint8_t> &readEnable)
    {
        for (;;) {
            int allowed = frameCount.load();
            if (allowed < 0 || (allowed > 0 && frameCount.compare_exchange_weak(allowed, allowed - 1)))
                return true;
            if (readEnable == 0)
                return false;
            SleepMs(1);
        }
    }

    unsigned width_, height_;
    PLHlper holder_;
    LockedLog calls_;
    std::recursive_mutex roiLock_;
    RECT requested_{}, current_{}, aligned_{};
    bool roiChanged_ = false;
};

}  // namespace kestrio::test
