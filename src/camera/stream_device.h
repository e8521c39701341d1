// The operations the streaming core calls on a camera's device object. The per-model glue
// forwards them to its CommUsb class; tests put a fake behind them.
#pragma once

#include <atomic>
#include <cstdint>

#include "kestrio.h"

#include "camera/deadpos.h"
#include "engine/engine.h"
#include "usb/frame_read.h"

namespace kestrio {

// Frame-read results of the drivers beyond those of the bulk loop (frame_read.h).
constexpr int FrameReadError = -1;
constexpr int FrameReadRestart = -2;
constexpr int FrameReadHwEvent = -4;

class StreamDevice {
public:
    virtual ~StreamDevice() = default;

    // Opens the USB device when needed and programs the sensor for the preview resolution.
    virtual bool OpenCamera(unsigned previewIndex) = 0;
    // Sensor to standby, USB device closed.
    virtual void StopCamera() = 0;
    virtual void SetDeviceState(int state) = 0;
    virtual void OnStreamStarted() = 0;
    // Applies pending sensor changes between two frames.
    virtual void OnFrame() = 0;
    // Reads one frame of width x height into data; gives up when readEnable drops.
    // Returns > 0 for a frame, 0 for none, or a negative FrameRead* result.
    virtual int GrabFrame(uint8_t *data, unsigned width, unsigned height,
                          const std::atomic<uint8_t> &readEnable) = 0;
    // The raw frame size of the open resolution (the settings holder's first size pair).
    virtual void OpenFrameSize(unsigned *width, unsigned *height) = 0;
    // Non-zero while the camera is in trigger mode.
    virtual uint8_t TriggerMode() = 0;
    // The model's longest exposure, for the no-frame limit.
    virtual uint32_t MaxExposureUs() = 0;
    // Hardware or counted trigger of the models that have one.
    virtual HRESULT HardwareTrigger(unsigned short count) { (void)count; return E_NOTIMPL; }
    // The engine context, or null; owned by the device object.
    virtual ImgEngineCtx *Engine() { return nullptr; }
    // The active defect table of the open resolution, count 0 when none.
    virtual const TDeadpos *DefectTable(int *count) { *count = 0; return nullptr; }
};

}  // namespace kestrio
