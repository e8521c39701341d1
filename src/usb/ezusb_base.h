// The USB device object: one physical camera reached through a libusb context of its own.
// Everything here is compiled once; the CEzusb templates (usb/ezusb.h) only add the transfer
// storage, whose size and endpoint are the model's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kestrio.h"
#include "usb/device_ids.h"
#include "usb/frame_read.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace kestrio {

// libusb status to result code: 0 → S_OK, LIBUSB_ERROR_INVALID_PARAM → E_INVALIDARG,
// LIBUSB_ERROR_NOT_SUPPORTED → E_NOTIMPL, anything else (a positive value too) → E_FAIL.
HRESULT UsbErrorToHresult(int status);

// The log line of a request or device sequence that failed: "kestrio: <name> error".
void LogRequestError(const char *name);

// The transfer slots and buffers a CEzusb template keeps inside the object.
struct TransferRing {
    libusb_transfer **slots;  // kTransferCount entries
    uint8_t *buffers;         // kTransferCount buffers of bufferLength bytes, one after the other
    uint32_t bufferLength;    // N
    uint8_t endpoint;         // bulk IN endpoint address, 0x80 | ep
};

class CEzusbBase {
public:
    static constexpr size_t kIdentifierSize = 4096;

    CEzusbBase(const ModelRecord *model, const char *identifier, TransferRing ring);
    virtual ~CEzusbBase();
    CEzusbBase(const CEzusbBase &) = delete;
    CEzusbBase &operator=(const CEzusbBase &) = delete;

    // Operations that model drivers override.
    virtual void RecoverFromError(int code);
    virtual HRESULT GetTemperature(short *tenthsOfDegree);
    virtual HRESULT PutTemperature(short tenthsOfDegree);
    virtual HRESULT PutFanSpeed(uint16_t speed);
    virtual HRESULT PutTecEnable(int on);
    virtual HRESULT PutTecTarget(int tenthsOfDegree);
    virtual void OnStreamStarted();
    virtual void PutHighBitDepth(int on);
    virtual RECT AlignRoi(const RECT *requested);
    virtual void ApplyRoi(RECT *window);
    virtual void OnRoiChanged();
    virtual HRESULT HardwareTrigger(uint16_t count);
    // Writes the trigger mode to the device; the result of the write.
    virtual HRESULT ApplyTriggerMode();
    virtual int GetField();
    virtual bool SpeedNeedsRestart();
    virtual bool IsAltTiming();
    // Copies one completed transfer (state.Chunk(transfer), state.actualLengths[transfer]
    // bytes) into the frame; false when its length is not the one the frame expects there.
    // Interlaced models weave lines through state.copyState instead.
    // Contract of every override: it runs under the read's lock on whichever thread pumps the
    // device's libusb events, a host thread inside a vendor request included. It only copies:
    // it touches nothing but the read's own state (the public part of FrameReadState), never
    // writes past state.destinationBytes, never sends a request and never waits. It is const
    // so the device object stays out of its reach.
    virtual bool CopyTransferChunk(FrameReadState &state, unsigned transfer) const;

    // A group of requests that reaches the device whole: while it lives, no other thread's
    // request (nor open or close) comes between its own. Only requests, pauses and reads of
    // atomics belong inside: never an engine lock or a host callback. Disengaged, it holds
    // nothing. Groups nest.
    class RequestGroup {
    public:
        explicit RequestGroup(CEzusbBase &device, bool engaged = true)
            : lock_(device.handleLock_, std::defer_lock)
        {
            if (engaged)
                lock_.lock();
        }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    // Open and close. Control requests and the device's open and close are ordered: requests
    // go to the device one at a time, open and close replace the handle and context only
    // while none is in flight, and one open or close runs at a time, whatever thread asks.
    // OpenUsb on an object that holds a context fails and keeps what it holds. A failed open
    // holds nothing: Gone where the camera is not at the identifier's bus and address (another
    // device there, or libusb's LIBUSB_ERROR_NO_DEVICE), Failed for any other failure.
    OpenResult OpenUsb();
    OpenResult OpenDevice(OpenSequence sequence);
    void CloseDevice();
    bool bSelfCheck();
    bool IsOpen() const { return opened_.load(); }
    bool IsUsb2Model() const;
    bool IsUsb3Model() const;

    // Region-of-interest handover between the host's thread and the read thread.
    bool put_DeviceRoi(const RECT *roi);
    RECT get_DeviceRoi();
    bool TakeRoiChange(RECT *current, RECT *aligned, bool force);
    void ResetRoi();
    // Whether a requested change waits for the read thread, and marking the current one as such
    // (a restarted stream programmes its region again).
    bool RoiChangePending();
    void MarkRoiChanged();
    // The read thread's own copy of the driver's alignment of the current ROI.
    void StoreAlignedRoi(const RECT &aligned) { alignedRoi_ = aligned; }

    // Reads one frame with the four transfers into destination, which holds capacity bytes
    // (see usb/frame_read.h).
    int ReadFrame(uint8_t *destination, size_t capacity, const FrameGeometry &geometry,
                  const std::atomic<uint8_t> *readEnable, void *copyState = nullptr);
    // Whether the camera sent any bytes to the last frame read that submitted transfers, one
    // that ended without its frame included: a frame it had begun to send.
    bool LastReadBytesCame() const { return lastReadBytesCame_.load(); }
    // The frame's deadline: the model's while in video mode, none in a trigger mode.
    uint32_t FrameDeadline(uint32_t videoDeadlineMs) const
    {
        return triggerMode_.load() ? kNoDeadline : videoDeadlineMs;
    }

    // Vendor requests. Without a device handle nothing is sent.
    bool SetDeviceState(uint8_t state);
    void PingDevice();
    uint8_t ReadStatusByte();
    bool QueryDeviceFlag();
    HRESULT ReadFwVersion(char out[16]);
    HRESULT ReadHwVersion(char out[16]);
    int bBlockRead(uint8_t *buffer, uint16_t length, uint16_t offset);
    // Data-stage requests: bytes moved, or a result code. Addresses and lengths travel in
    // 16-bit fields: larger ones are refused with E_INVALIDARG, never cut.
    int ReadUart(uint8_t *buffer, uint32_t length);
    int WriteUart(const uint8_t *buffer, uint32_t length);
    int WriteEeprom(uint32_t address, const uint8_t *buffer, uint32_t length);
    int ReadEeprom(uint32_t address, uint8_t *buffer, uint32_t length);
    int SetLedState(uint16_t index, uint16_t state, uint16_t period);
    bool GetSt4State();
    // E_INVALIDARG when the duration's 30 ms units do not fit the request.
    HRESULT St4Guide(uint8_t direction, uint32_t durationMs);
    // The FX2 CMOS board's readout speed, as the board's code for it. Nothing is sent while
    // closed; the board does not answer it.
    void SetBoardSpeed(uint16_t code);
    // logLine: the control-error line a failure is logged with on the boards that report it; 0
    // logs nothing.
    void VendorCommand25h(int logLine = 0);
    void VendorCommand0Eh();
    bool bFX2WriteFPGA(uint16_t reg, uint16_t value);
    bool bFX2WriteFpga(uint16_t reg, uint16_t value);
    bool bFX2WriteFPGAObscure(uint16_t reg, uint16_t value);
    bool ReadFpga32(uint16_t reg, uint32_t *value);
    bool bFX3WriteAD9928(uint16_t reg, uint32_t value);
    bool bFX3DMAClear();
    bool bFX3WriteSonySPI(uint16_t reg, uint16_t value);
    bool bFX3WritePanasSPI(uint16_t reg, uint16_t value);
    bool bFX2WriteResMode(uint16_t reg, uint16_t value);
    // The Sony-sensor FX2 boards' commands on request 0x0B: a sensor register write (true when
    // the board accepted it) and the readout mode of the following frames (a failure is only
    // logged). Nothing is sent while closed.
    bool SonyWrite(uint16_t reg, uint16_t value);
    void SonyModeWrite(uint16_t mode);
    // The sample width of the following frames on the boards with a high-bit-depth output:
    // 1 two-byte samples, 0 one byte; a failure is only logged.
    void SonyBitDepthWrite(uint16_t depth);
    // The I2C relay of the boards whose sensor registers have 16-bit addresses: a write (true
    // when accepted) and a read that updates value only when the board sent it (true then).
    bool SonyI2cWrite(uint16_t reg, uint16_t value);
    bool SonyI2cRead(uint16_t reg, uint16_t *value);
    // The FPGA register write of the 16 MP Sony board on request 0x0B (register and value
    // masked alike, no selector): true when the board accepted it.
    bool SonyFpgaWrite(uint16_t reg, uint16_t value);
    // That board's identification word: two reads of request 0x0A, the second one's reply
    // (first byte high). False when either read failed.
    bool SonyBoardIdRead(uint16_t *word);
    // An OUT vendor request with an optional data stage, for the request writers kept beside
    // their drivers: the libusb result, LIBUSB_ERROR_NO_DEVICE while closed.
    int VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t *data, uint16_t length);
    bool WriteFpgaBlock(const int16_t values[9]);
    bool WriteFpgaReg2(int on);
    bool WriteFpgaReg3(int on);
    // The board's raw (register 2) or output (register 3) lookup switch as last taken: on
    // until a write of 0 is taken, as every bring-up switches both on.
    bool BoardLutSwitch(bool outputLut) const;
    bool WriteFpgaReg4(uint16_t value);
    bool WriteFpgaReg5(uint16_t value);
    bool WriteFpgaReg6(int on);

    // The camera's data block into an 8192-byte buffer: its length, or 0 when none was read.
    int ReadDeviceBlock(uint8_t *buffer);

    // Shared with the camera object.
    const ModelRecord *Model() const { return model_; }
    const char *Identifier() const { return identifier_; }
    uint16_t RandomValue() const { return randomValue_; }
    uint16_t ProductId() const { return productId_; }
    // bcdUSB of the open device (0x0200, 0x0300, ...); 0 while closed.
    uint16_t UsbVersion() const { return usbVersion_; }
    uint8_t TriggerMode() const { return triggerMode_.load(); }
    void SetTriggerMode(uint8_t mode) { triggerMode_.store(mode); }
    uint8_t HardwareEventFlag() const { return hardwareEvent_.load(); }
    void SetHardwareEventFlag(uint8_t value) { hardwareEvent_.store(value); }
    libusb_context *Context() const { return context_; }
    uint32_t TransferBufferLength() const { return ring_.bufferLength; }
    uint8_t ImageEndpoint() const { return ring_.endpoint; }
    // The handle as it is now; null while closed.
    libusb_device_handle *Handle() const;

protected:
    // Sensor register access with the board's request codes (CEzusbCmos).
    bool SensorWriteWith(uint8_t request, uint16_t reg, uint16_t value);
    bool SensorReadWith(uint8_t request, uint16_t reg, uint16_t *value);

    std::atomic<uint8_t> altTiming_{0};

private:
    friend class FrameReader;

    int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                uint16_t length);
    // One IN request with a one-byte reply: the transfer result and the reply byte.
    int AckRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t *reply);
    HRESULT ReadVersion(uint8_t request, char out[16]);
    int DataStage(uint8_t requestType, uint8_t request, uint32_t address, uint8_t *buffer, uint32_t length);
    void FreeTransfers();
    // Releases the handle and the context; the caller holds handleLock_.
    void CloseUsb();
    bool HasHandle() const { return Handle() != nullptr; }

    const ModelRecord *const model_;
    char identifier_[kIdentifierSize];
    std::atomic<uint8_t> triggerMode_{0};
    std::atomic<bool> lastReadBytesCame_{false};
    std::atomic<uint8_t> hardwareEvent_{0};
    std::atomic<bool> opened_{false};
    // Bit 0: register 2, bit 1: register 3.
    std::atomic<uint8_t> boardLutSwitches_{0x03};
    const uint16_t randomValue_;
    uint16_t productId_ = 0;
    uint16_t usbVersion_ = 0;
    // Serialises OpenDevice and CloseDevice.
    std::mutex lifeLock_;
    // Held by every control request, while the handle and context are made or destroyed, and
    // through the board's open sequence.
    mutable std::recursive_mutex handleLock_;
    libusb_context *context_ = nullptr;
    libusb_device_handle *handle_ = nullptr;
    const TransferRing ring_;

    std::recursive_mutex roiLock_;
    bool roiChanged_ = false;
    RECT requestedRoi_{};
    RECT currentRoi_{};
    RECT alignedRoi_{};
};

}  // namespace kestrio
