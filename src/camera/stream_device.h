// The operations the camera object calls on its device object: the driver (sensor programming
// and frame reads), the USB device (vendor requests, region of interest, trigger mode) and the
// settings holder it carries. The per-model glue forwards them to its CommUsb class; tests put
// a fake behind them.
#pragma once

#include <atomic>
#include <cstdint>

#include "kestrio.h"

#include "base/deadpos.h"
#include "engine/engine.h"
#include "usb/device_ids.h"
#include "usb/frame_read.h"

namespace kestrio {

class PLHlper;

// Frame-read results of the drivers beyond those of the bulk loop (frame_read.h).
constexpr int FrameReadRestart = -2;
constexpr int FrameReadHwEvent = -4;

class StreamDevice {
public:
    virtual ~StreamDevice() = default;

    // The settings holder: engine context, ranges, notifiers, serial and defect tables.
    virtual PLHlper &Settings() = 0;
    // The identifier the device was opened by ("" for a device of no bus).
    virtual const char *Identifier() const { return ""; }

    // --- Driver ---------------------------------------------------------------------------

    // Opens the USB device when needed and programs the sensor for the preview resolution
    // (rebuilding the engine context for its frame size).
    virtual bool OpenCamera(unsigned previewIndex) = 0;
    // Sensor to standby, USB device closed.
    virtual void StopCamera() = 0;
    // The preview resolution was selected while stopped (no stream thread runs): a model whose
    // exposure range depends on it takes that range now, so the range answered and the range
    // enforced are the same before the next open.
    virtual void PreviewSelected(unsigned previewIndex) { (void)previewIndex; }
    virtual void SetDeviceState(int state) = 0;
    virtual void OnStreamStarted() = 0;
    // Applies pending sensor changes between two frames; the per-frame hook of the models.
    virtual void OnFrame() = 0;
    // Reads one frame of width x height into data, which holds capacity bytes; gives up when
    // readEnable drops. With single false (the still path) a second frame is read and kept.
    // Returns > 0 for a frame, 0 for none, or a negative FrameRead* result (FrameReadError for
    // a frame that would not fit).
    virtual int GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                          const std::atomic<uint8_t> &readEnable, bool single) = 0;
    // The device's buffer for the line conversion of a frame woven from two interline fields
    // (engine raw kind 2): at least `bytes` long, allocated when the stream opened; null on
    // other models. Used by the process thread only.
    virtual uint8_t *InterlineBuffer(size_t bytes) { (void)bytes; return nullptr; }
    // The same read with an explicit sensor window (models that crop in hardware): the frame
    // then holds the window's pixels only.
    virtual int GrabWindow(uint8_t *data, size_t capacity, unsigned width, unsigned height, const RECT *window,
                           const std::atomic<uint8_t> &readEnable, bool single)
    {
        (void)window;
        return GrabFrame(data, capacity, width, height, readEnable, single);
    }
    // Programs the sensor for another resolution; still: read it at speed 0 for one still.
    virtual void SwitchResolution(unsigned index, bool still) = 0;
    // The camera's flag of a Stop under way (null: none), set once it waits for the stream to
    // end: a switch then stores the resolution and programs no more of it, as the board is
    // stopped next and a Start programs it whole.
    virtual void WatchStreamEnding(const std::atomic<bool> *streamEnding) { (void)streamEnding; }
    // Stores the speed and programs the sensor clock (nothing when unchanged and not forced).
    virtual bool SetSpeed(uint16_t speed, bool force) = 0;
    // The one stored speed, bin/skip mode and resolution index of the camera.
    virtual uint16_t Speed() = 0;
    virtual int Mode() = 0;
    // Stores the bin/skip mode; a change while a reduced resolution runs is taken over by the
    // read thread at its next frame.
    virtual void SetMode(int mode) = 0;
    virtual int ResolutionIndex() = 0;
    // Sensor writes of the exposure time and of the gain.
    virtual void ApplyExposure(uint32_t us) = 0;
    virtual void SetGain(uint16_t percent) = 0;
    // Re-initialises the sensor after a hardware event (code -4) on an open device.
    virtual void RecoverFromError(int code) { (void)code; }
    // The light frequency (0 60 Hz, 1 50 Hz, 2 none) on a model whose sensor keeps its own:
    // the engine's setting, the exposure moved onto the new light period, then the sensor.
    // E_NOTIMPL on the models that leave it to the engine alone.
    virtual HRESULT SetHZ(int hz) { (void)hz; return E_NOTIMPL; }
    // True on models whose speed change needs the stream restarted (the CCD models).
    virtual bool SpeedNeedsRestart() { return false; }
    // A still the device renders itself (into a buffer of the still's bitmap size): S_OK when
    // it did, E_NOTIMPL when the camera's own still path is to read and process one.
    virtual HRESULT RenderStill(unsigned index, uint8_t *destination, BITMAPINFOHEADER *header)
    {
        (void)index, (void)destination, (void)header;
        return E_NOTIMPL;
    }
    // The Bayer order a still at resolution `index` is rendered in, for a device whose still
    // readout has its own; such a still that the engine cannot render fails. -1: the engine
    // context's order, as the preview's.
    virtual int StillBayerOrder(unsigned index)
    {
        (void)index;
        return -1;
    }
    // The read thread saw the option ask for the other sample width at a frame's boundary and
    // swaps the engine context next, reading the option again under the engine lock
    // (PutHighBitDepth follows once swapped). No model acts here; a test's fake sets the option
    // at this point to show that a set made between the look and the swap is kept.
    virtual void BitDepthSwapDue() {}
    // A push image or still is made and about to be handed over, before the depth it goes out at
    // is read. No model acts here; a test's fake holds the process thread at this point while it
    // changes the depth.
    virtual void HandOverDue() {}
    // The image has been taken to the depth it goes out at and its data callback is next. No
    // model acts here; a test's fake holds the process thread at this point while it changes the
    // depth.
    virtual void HandOverCalling() {}
    // The sensor to high-bit-depth output (on) or 8-bit output, between two frames.
    virtual void PutHighBitDepth(int on) { (void)on; }
    // Adjusts the engine context's creation flags before the holder creates one.
    virtual void AdjustEngineFlags(uint8_t *aeCapable, uint8_t *hbdCapable, uint8_t *usb3)
    {
        (void)aeCapable, (void)hbdCapable, (void)usb3;
    }

    // --- USB device -------------------------------------------------------------------------

    // Opens the USB device and loads the data block once; the device stays open until Stop
    // or Close. Ready also when it was open already.
    virtual OpenResult EnsureOpen() = 0;
    virtual bool IsOpen() = 0;
    // Open and past its self-check.
    virtual bool IsReady() { return IsOpen(); }
    // 1 for progressive sensors, 2 for interlaced ones.
    virtual int GetField() { return 1; }
    // Non-zero while the camera is in trigger mode: 1 software, 2 external.
    virtual uint8_t TriggerMode() = 0;
    virtual void SetTriggerMode(uint8_t mode) = 0;
    // Writes the trigger mode to the device: S_OK, or the failure of the write.
    virtual HRESULT ApplyTriggerMode() { return S_OK; }
    // Hardware or counted trigger of the models that have one.
    virtual HRESULT HardwareTrigger(unsigned short count) { (void)count; return E_NOTIMPL; }
    // A region's hand-over ended a read that was to bring `count` frames a trigger let through
    // (kept as HardwareTrigger counts them), and the sensor has the new window: the board is
    // asked for them again.
    virtual HRESULT RetakeTriggeredFrames(unsigned short count) { return HardwareTrigger(count); }
    virtual uint8_t HardwareEventFlag() = 0;
    virtual void SetHardwareEventFlag(uint8_t value) = 0;

    virtual HRESULT GetTemperature(short *tenthsOfDegree) { (void)tenthsOfDegree; return E_NOTIMPL; }
    virtual HRESULT PutTemperature(short tenthsOfDegree) { (void)tenthsOfDegree; return E_NOTIMPL; }
    virtual HRESULT PutFanSpeed(uint16_t speed) { (void)speed; return E_NOTIMPL; }
    virtual HRESULT PutTecEnable(int on) { (void)on; return E_NOTIMPL; }
    virtual HRESULT PutTecTarget(int tenthsOfDegree) { (void)tenthsOfDegree; return E_NOTIMPL; }

    // Vendor requests: bytes moved or a result code, as the USB device object answers.
    virtual HRESULT ReadFwVersion(char out[16]) = 0;
    virtual HRESULT ReadHwVersion(char out[16]) = 0;
    virtual int ReadEeprom(uint32_t address, uint8_t *buffer, uint32_t length) = 0;
    virtual int WriteEeprom(uint32_t address, const uint8_t *buffer, uint32_t length) = 0;
    virtual int ReadUart(uint8_t *buffer, uint32_t length) = 0;
    virtual int WriteUart(const uint8_t *buffer, uint32_t length) = 0;
    virtual int SetLedState(uint16_t index, uint16_t state, uint16_t period) = 0;
    virtual HRESULT St4Guide(uint8_t direction, uint32_t durationMs) = 0;
    // True while a guide pulse runs.
    virtual bool GetSt4State() = 0;
    virtual bool WriteFpgaBlock(const int16_t values[9]) { (void)values; return false; }
    // The lookup switches of a board that processes the image itself (FPGA registers 2 and 3):
    // true when the board took the value.
    virtual bool WriteBoardLutSwitch(bool outputLut, bool on) { (void)outputLut; (void)on; return false; }
    // Such a switch as the board last took it.
    virtual bool BoardLutSwitch(bool outputLut) { (void)outputLut; return false; }

    // Region of interest, handed from the host's thread to the read thread under the device's
    // rectangle lock. put_DeviceRoi: true when the rectangle differed (it is then stored and
    // marked changed).
    virtual bool put_DeviceRoi(const RECT *roi) = 0;
    virtual RECT get_DeviceRoi() = 0;
    // Takes a pending change (or, forced, the current one): current := requested, aligned :=
    // the driver's window for it; true when there was one to take.
    virtual bool TakeRoiChange(RECT *current, RECT *aligned, bool force) = 0;
    virtual bool RoiChangePending() = 0;
    virtual void MarkRoiChanged() = 0;
    // Drops the region (all three rectangles) and its changed mark.
    virtual void ResetRoi() = 0;
    virtual void OnRoiChanged() {}
};

}  // namespace kestrio
