// The driver framework of the CMOS camera models. `FamilyDriver` is compiled once and does
// everything the camera object asks of a device object: opening, the sensor-open sequence with
// the engine rebuild, speed, gain, exposure, resolution switches, bin/skip re-programming and
// frame reads. What differs between models is data: a `ModelTraits` of constants and the
// model's sensor operations. The per-model classes are the thin template
// `CommUsb<CommUsbMODEL, CdtusbMODEL>` over it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "camera/camera_tables.h"
#include "camera/settings_holder.h"
#include "camera/stream_device.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

class FamilyDriver;

// The raw lookup table the 0x30xx and the 3.1 MP Sony sensors share: entry i is the output for
// raw sample i.
extern const uint8_t kCmosRawLut[256];

struct ModelTraits;

// The sensor programming a model supplies. Every operation writes through
// FamilyDriver::SensorWrite and reads the driver's resolution index, mode and port.
struct SensorOps {
    // Full initialisation for the current resolution, mode and port; false stops the open.
    bool (*initSensor)(FamilyDriver &driver);
    // Window, scaling, read mode and frame length of the current resolution and mode.
    void (*programWindow)(FamilyDriver &driver);
    // The sensor's part of a speed (clock, line length or the board's request).
    void (*setSensorClock)(FamilyDriver &driver, uint16_t speed);
    // Integration rows for an exposure time at a speed; may rewrite the line length.
    uint32_t (*exposureToRows)(FamilyDriver &driver, uint32_t us, uint16_t speed);
    // The colour-channel gains of a gain in percent.
    void (*setGain)(FamilyDriver &driver, uint16_t percent);

    // The operations below are optional (null): nothing to do, or the plain rule said.
    // The base line length of the current resolution, mode and port.
    void (*setLineLength)(FamilyDriver &driver) = nullptr;
    // Re-programming of window and line length after a bin/skip change, between two frames.
    void (*reprogramMode)(FamilyDriver &driver) = nullptr;
    // The sensor to standby, when the stream stops.
    void (*standby)(FamilyDriver &driver) = nullptr;
    // The last write of a resolution switch.
    void (*finishSwitch)(FamilyDriver &driver) = nullptr;
    // Bytes of one frame of width x height on the wire (null: width x height), and the bulk
    // transfer length for it (null: ModelTraits::transferBytes, or linesPerTransfer lines).
    uint32_t (*frameBytes)(const FamilyDriver &driver, unsigned width, unsigned height) = nullptr;
    uint32_t (*transferLength)(unsigned width) = nullptr;
    // Before the sensor initialisation of an open (not of a recovery).
    void (*beforeInitSensor)(FamilyDriver &driver) = nullptr;
    // Between the sensor initialisation of an open and its forced speed.
    void (*beforeOpenSpeed)(FamilyDriver &driver) = nullptr;
    // Right after the open's forced speed; a camera it finds gone is closed, which fails the open.
    void (*afterOpenSpeed)(FamilyDriver &driver) = nullptr;
    // A model's own resolution switch, run once the new index is stored in place of the
    // family's line length, clock, exposure, window and final write.
    void (*switchResolution)(FamilyDriver &driver, bool still) = nullptr;
    // The last step of a successful open.
    void (*afterOpen)(FamilyDriver &driver) = nullptr;
    // A model's own integration write in place of the family's rows write.
    void (*writeExposure)(FamilyDriver &driver, uint32_t us, uint16_t speed) = nullptr;
    // A model's own stop in place of the family's stop request, standby and close.
    void (*stopCamera)(FamilyDriver &driver) = nullptr;
    // The sensor's own light-frequency setting (0 60 Hz, 1 50 Hz, 2 none), written after the
    // engine took the value; null on models that leave it to the engine alone.
    void (*setLightFrequency)(FamilyDriver &driver, int hz) = nullptr;
    // The exposure range (minimum, maximum, default, microseconds) of a resolution on the
    // device's row, for models whose range is not one for all; the holder takes it when the
    // sensor opens at that resolution.
    void (*exposureRange)(const FamilyDriver &driver, unsigned index, uint32_t range[3]) = nullptr;
    // The sensor re-programmed for the output depth FamilyDriver::HighBitDepth now says, while
    // the stream runs; null on models with one output depth.
    void (*putHighBitDepth)(FamilyDriver &driver) = nullptr;
    // A hardware region of interest: the requested rectangle aligned to what the sensor's
    // window can take, and that rectangle (all zero: the whole resolution) programmed. Null on
    // models that crop in the engine.
    RECT (*alignRoi)(const FamilyDriver &driver, const RECT &requested) = nullptr;
    void (*applyRoi)(FamilyDriver &driver, const RECT &window) = nullptr;
    // Each time EnsureOpen finds the device open (a board that reports its sensor variant is
    // asked here, before anything reads the variant).
    void (*afterDeviceOpen)(FamilyDriver &driver) = nullptr;
    // Whether a still's first frame after a resolution switch is dropped, for models where that
    // depends on the board (null: ModelTraits::dropsFrameAfterSwitch).
    bool (*dropsFrameAfterSwitch)(FamilyDriver &driver) = nullptr;
    // The read thread's first step of a stream, in place of the device class's.
    void (*streamStarted)(FamilyDriver &driver) = nullptr;
    // A complete frame of frameBytes bytes, before it is handed on: turned into the host's
    // samples in place, and whatever the board needs after a frame.
    void (*finishFrame)(FamilyDriver &driver, uint8_t *data, uint32_t frameBytes) = nullptr;
    // A board's own software trigger (the camera object's Trigger for models with a trigger
    // flag) and its change of trigger mode on a running stream; null: the device class's.
    HRESULT (*triggerCount)(FamilyDriver &driver, uint16_t count) = nullptr;
    HRESULT (*applyTriggerMode)(FamilyDriver &driver) = nullptr;
    // The Bayer order of the frames of a board that the device open tells apart (null:
    // ModelTraits::bayerOrder). A model with it opens the device before the engine context is
    // rebuilt, so the new context gets the order of the board that is there.
    int (*bayerOrder)(FamilyDriver &driver) = nullptr;
};


// The holder's values of a sensor: its gain (percent) and exposure (microseconds) ranges as
// minimum, maximum, default, and resolution 0; every other value the holder's own default.
HolderDefaults SensorDefaults(const uint16_t gainRange[3], const uint32_t expoRange[3], unsigned width,
                              unsigned height);

// Steps of the boards that the camera opens into streaming and closes out of it: the streaming
// state at the end of an open; the stop state, then the device closed.
void StartBoardStreaming(FamilyDriver &driver);
void CloseBoard(FamilyDriver &driver);
// The traits of such a board (opened with the idle cycle, which its row states): a hardware
// event is left to the next open.
void AsCycledBoard(ModelTraits &traits);

// One sensor register write of a fixed sequence.
struct RegisterWrite {
    uint16_t reg, value;
};

// The writes of a table, in its order.
void WriteAll(FamilyDriver &driver, const RegisterWrite *writes, unsigned count);
template <unsigned N>
void WriteAll(FamilyDriver &driver, const RegisterWrite (&writes)[N])
{
    WriteAll(driver, writes, N);
}

// The line length the sensor starts with, before the first SetLineLength.
constexpr int kDefaultInitialLineLength = 14880;

// A model's open sequence. Without a default constructor, a model's traits that leave it out
// do not compile.
struct OpenVariant {
    constexpr OpenVariant(OpenSequence s) : sequence(s) {}  // NOLINT: a row names the sequence itself
    OpenSequence sequence;
};

// The constants of one model.
struct ModelTraits {
    const ResolutionRow *resolutions;
    unsigned resolutionCount;
    HolderDefaults holder;
    uint16_t integrationRegister;  // the sensor register of the integration time in rows
    uint32_t videoDeadlineMs;      // whole-frame deadline in video mode
    SensorOps ops;
    // How the board is brought up when the device opens: every model states its own, there is
    // no default (its board refuses to stream after another).
    OpenVariant openSequence;
    // The base and last written line length until the first SetLineLength.
    int initialLineLength = kDefaultInitialLineLength;
    // Whether a hardware event re-initialises the sensor (RecoverFromError); else it does nothing.
    bool recovers = true;
    // Whether the first frame read after a resolution switch is dropped (it may have begun
    // under the old window).
    bool dropsFrameAfterSwitch = true;
    // Whether the engine rounds exposures to the light period and offers automatic exposure.
    bool lightFrequency = true;
    // Bulk transfers of a fixed length, or of this many lines of the frame's width (when the
    // model has no transferLength of its own).
    uint32_t transferBytes = 0;
    uint32_t linesPerTransfer = 32;
    // Bytes the board sends after each frame's image (a status trailer); they land behind the
    // image in the frame buffer.
    uint32_t frameTrailerBytes = 0;
    // The fastest speed the sensor has a clock for: a larger one (only a parameter group can
    // carry it) is taken as this one.
    uint16_t maxSpeed = UINT16_MAX;
    // The engine's Bayer order of the sensor's frames (0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG).
    int bayerOrder = 0;
    // Whether every window change (region, speed, bin/skip mode, the return from a still) is
    // handed to the read thread through the device's settings-changed flag and programmed there
    // by applyRoi before the next frame; the open programs it through applyRoi too.
    bool windowOnReadThread = false;
    // The model's own constants for its sensor operations (a family's variant record), or none.
    const void *sensor = nullptr;
    // Per resolution, the frame the sensor sends when it is not the resolution's size (the engine
    // makes the image from it); null: every frame is its resolution's size.
    const KestrioResolution *readSizes = nullptr;
    // Whether the sensor's register groups (a speed's clock, an exposure, a gain) each reach the
    // device whole, as one group of requests: a setter's group and the read thread's never
    // interleave. Only for models whose setSensorClock, writeExposure, exposureToRows and
    // setGain send requests and nothing else (no engine, no holder, no callback).
    bool orderedSensorGroups = false;
    // Whether programming a new window restarts a sensor that a trigger armed, so that the
    // triggered frame a region's hand-over cut short comes again by itself.
    bool windowRetakesTrigger = false;
    // Whether a triggered frame the sensor had not begun to send when a region's hand-over ended
    // its read still comes, at the new window (the board drops only a frame begun).
    bool windowKeepsUnsentTrigger = false;
};

class FamilyDriver : public StreamDevice {
public:
    // usb: the model's device object, built before this part. storePath is copied. mode: the
    // bin/skip mode to start with; 0 on a model without bin/skip modes.
    FamilyDriver(const ModelTraits &traits, CEzusbBase &usb, const char *storePath, uint8_t whiteBalanceMode,
                 uint16_t speed, int mode);
    ~FamilyDriver() override;

    // One register write of the sensor; failures are logged by the USB layer and otherwise
    // ignored by every sequence.
    virtual bool SensorWrite(uint16_t reg, uint16_t value) = 0;
    // One register read of the sensor; false (value untouched) when it failed.
    virtual bool SensorRead(uint16_t reg, uint16_t *value) = 0;

    // --- State the sensor operations read and write ---------------------------------------
    int resolutionIndex() const { return resolutionIndex_.load(); }
    // The resolution before the last switch (the current one until a switch).
    int previousResolution() const { return previousResolution_.load(); }
    int mode() const { return mode_.load(); }
    uint16_t speed() const { return speed_.load(); }
    bool usb2Port() const { return usb_.IsUsb2Model(); }
    int baseLineLength() const { return baseLineLength_.load(); }
    int lastLineLength() const { return lastLineLength_.load(); }
    void setBaseLineLength(int length) { baseLineLength_ = length; }
    void setLastLineLength(int length) { lastLineLength_ = length; }
    bool reprogramPending() const { return reprogram_.load(); }
    // The output depth the sensor is programmed for: two-byte samples of the holder's
    // highBitDepth bits when true. Kept apart from the engine so that exposure writes from inside the
    // engine's own callbacks need not reach it.
    bool HighBitDepth() const { return highBitDepth_.load(); }
    const ModelTraits &traits() const { return traits_; }
    CEzusbBase &usb() { return usb_; }
    // The engine's Bayer order of the frames the open board sends.
    int BayerOrder();

    // The integration-rows register for an exposure time at a speed.
    void WriteExposure(uint32_t us, uint16_t speed);
    // The sensor's part of a speed, without storing the speed (a still's speed 0).
    void WriteSensorClock(uint16_t speed);
    // A group of the sensor's writes that reaches the device whole (see CEzusbBase::RequestGroup).
    CEzusbBase::RequestGroup SensorGroup() { return CEzusbBase::RequestGroup(usb_); }
    // The speed of a resolution switch: speed 0's clock and the engine's exposure at it for a
    // still (pauseMs after the clock), the stored speed again on the way back.
    void ProgramSwitchSpeed(bool still, uint32_t pauseMs = 0);
    // The frame read of one frame of the model at width x height into data of capacity bytes;
    // frameBytes: the bytes the camera sends, when not the model's rule for width x height.
    int ReadFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                  const std::atomic<uint8_t> &readEnable, uint32_t frameBytes = 0);

    // --- StreamDevice: driver --------------------------------------------------------------
    PLHlper &Settings() override { return holder_; }
    bool OpenCamera(unsigned index) override;
    void StopCamera() override;
    void PreviewSelected(unsigned index) override;
    void SetDeviceState(int state) override { usb_.SetDeviceState(static_cast<uint8_t>(state)); }
    const char *Identifier() const override { return usb_.Identifier(); }
    void OnStreamStarted() override;
    void OnFrame() override;
    int GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                  const std::atomic<uint8_t> &readEnable, bool single) override;
    // A frame of the hardware window's pixels only, in the transfers of the resolution's width.
    int GrabWindow(uint8_t *data, size_t capacity, unsigned width, unsigned height, const RECT *window,
                   const std::atomic<uint8_t> &readEnable, bool single) override;
    // The hardware window last programmed (all zero: the whole resolution). Written by the
    // read thread, and by the still path while the read thread is parked.
    RECT appliedRoi() const { return appliedRoi_; }
    void SwitchResolution(unsigned index, bool still) override;
    void WatchStreamEnding(const std::atomic<bool> *streamEnding) override { streamEnding_ = streamEnding; }
    // The camera's flag of a Stop under way, or null: a model's long switch ends between two
    // writes once it is set.
    const std::atomic<bool> *StreamEnding() const { return streamEnding_; }
    uint8_t *InterlineBuffer(size_t bytes) override;
    bool SetSpeed(uint16_t speed, bool force) override;
    uint16_t Speed() override { return speed_.load(); }
    int Mode() override { return mode_.load(); }
    void SetMode(int mode) override;
    int ResolutionIndex() override { return resolutionIndex_.load(); }
    void ApplyExposure(uint32_t us) override { WriteExposure(us, speed_.load()); }
    void SetGain(uint16_t percent) override
    {
        CEzusbBase::RequestGroup group(usb_, traits_.orderedSensorGroups);
        traits_.ops.setGain(*this, percent);
    }
    void RecoverFromError(int code) override;
    HRESULT SetHZ(int hz) override;
    void AdjustEngineFlags(uint8_t *aeCapable, uint8_t *hbdCapable, uint8_t *usb3) override;
    // The sensor to the output depth `on` asks for; nothing on models with one depth.
    void PutHighBitDepth(int on) override;

    // --- StreamDevice: USB device ----------------------------------------------------------
    OpenResult EnsureOpen() override;
    bool IsOpen() override { return usb_.IsOpen(); }
    int GetField() override { return usb_.GetField(); }
    uint8_t TriggerMode() override { return usb_.TriggerMode(); }
    void SetTriggerMode(uint8_t mode) override { usb_.SetTriggerMode(mode); }
    HRESULT ApplyTriggerMode() override
    {
        return traits_.ops.applyTriggerMode != nullptr ? traits_.ops.applyTriggerMode(*this) : usb_.ApplyTriggerMode();
    }
    // A trigger, a temperature read and a fan setting look at the device and then talk to it:
    // each is one group, so that a Stop closing the device cannot come between the look and
    // the requests. A trigger that finds the device closed finds the camera stopped.
    // A trigger that reprograms the sensor tells the host of its exposure once the group is
    // released.
    HRESULT HardwareTrigger(unsigned short count) final
    {
        PLHlper::HeldNotices notices(holder_);
        HRESULT result;
        {
            CEzusbBase::RequestGroup group(usb_);
            result = usb_.IsOpen() ? SendTrigger(count) : E_UNEXPECTED;
        }
        notices.Raise();
        return result;
    }
    HRESULT RetakeTriggeredFrames(unsigned short count) final
    {
        if (traits_.windowRetakesTrigger || (traits_.windowKeepsUnsentTrigger && !usb_.LastReadBytesCame()))
            return S_OK;
        return HardwareTrigger(count);
    }
    // The trigger's requests, on an open device; device classes that trigger their own way
    // replace it.
    virtual HRESULT SendTrigger(unsigned short count)
    {
        return traits_.ops.triggerCount != nullptr ? traits_.ops.triggerCount(*this, count)
                                                   : usb_.HardwareTrigger(count);
    }
    // The device class answers for its sensor and board: the models with a cooler, a fan, a
    // temperature sensor or a hardware trigger override these there.
    HRESULT GetTemperature(short *tenthsOfDegree) override
    {
        CEzusbBase::RequestGroup group(usb_);
        return usb_.GetTemperature(tenthsOfDegree);
    }
    HRESULT PutTemperature(short tenthsOfDegree) override { return usb_.PutTemperature(tenthsOfDegree); }
    HRESULT PutFanSpeed(uint16_t speed) override
    {
        CEzusbBase::RequestGroup group(usb_);
        return usb_.PutFanSpeed(speed);
    }
    HRESULT PutTecEnable(int on) override { return usb_.PutTecEnable(on); }
    HRESULT PutTecTarget(int tenthsOfDegree) override { return usb_.PutTecTarget(tenthsOfDegree); }
    uint8_t HardwareEventFlag() override { return usb_.HardwareEventFlag(); }
    void SetHardwareEventFlag(uint8_t value) override { usb_.SetHardwareEventFlag(value); }
    HRESULT ReadFwVersion(char out[16]) override { return usb_.ReadFwVersion(out); }
    HRESULT ReadHwVersion(char out[16]) override { return usb_.ReadHwVersion(out); }
    int ReadEeprom(uint32_t address, uint8_t *buffer, uint32_t length) override
    {
        return usb_.ReadEeprom(address, buffer, length);
    }
    int WriteEeprom(uint32_t address, const uint8_t *buffer, uint32_t length) override
    {
        return usb_.WriteEeprom(address, buffer, length);
    }
    int ReadUart(uint8_t *buffer, uint32_t length) override { return usb_.ReadUart(buffer, length); }
    int WriteUart(const uint8_t *buffer, uint32_t length) override { return usb_.WriteUart(buffer, length); }
    int SetLedState(uint16_t index, uint16_t state, uint16_t period) override
    {
        return usb_.SetLedState(index, state, period);
    }
    HRESULT St4Guide(uint8_t direction, uint32_t durationMs) override { return usb_.St4Guide(direction, durationMs); }
    bool GetSt4State() override { return usb_.GetSt4State(); }
    bool WriteFpgaBlock(const int16_t values[9]) override { return usb_.WriteFpgaBlock(values); }
    bool WriteBoardLutSwitch(bool outputLut, bool on) override
    {
        return outputLut ? usb_.WriteFpgaReg3(on ? 1 : 0) : usb_.WriteFpgaReg2(on ? 1 : 0);
    }
    bool BoardLutSwitch(bool outputLut) override { return usb_.BoardLutSwitch(outputLut); }
    bool put_DeviceRoi(const RECT *roi) override { return usb_.put_DeviceRoi(roi); }
    RECT get_DeviceRoi() override { return usb_.get_DeviceRoi(); }
    bool TakeRoiChange(RECT *current, RECT *aligned, bool force) override;
    bool RoiChangePending() override { return usb_.RoiChangePending(); }
    void MarkRoiChanged() override { usb_.MarkRoiChanged(); }
    void ResetRoi() override { usb_.ResetRoi(); }
    void OnRoiChanged() override { usb_.OnRoiChanged(); }

private:
    // The defect table of (resolution, mode), fitted to the resolution's frame, made active.
    void SelectDefectTable(int resolution);
    // A buffer of `bytes` for the line conversion on a model whose frames need it; false when it
    // cannot be had.
    bool ReserveInterlineBuffer(size_t bytes);
    // The size of the frames the sensor sends at a resolution.
    void ReadSize(unsigned index, unsigned *width, unsigned *height) const;

    const ModelTraits &traits_;
    CEzusbBase &usb_;
    // The holder keeps a pointer to the path: this copy outlives it.
    const std::string storePath_;
    const bool hasStorePath_;
    const bool hasBinSkip_;
    PLHlper holder_;
    // The device opens and its data block loads once, whichever threads ask at the same time.
    std::mutex openLock_;

    std::atomic<int> resolutionIndex_{0};
    // The preview resolution the camera has selected: the one whose exposure range applies.
    std::atomic<unsigned> selectedPreview_{0};
    std::atomic<int> previousResolution_{0};
    const std::atomic<bool> *streamEnding_ = nullptr;
    std::atomic<uint16_t> speed_;
    std::atomic<int> mode_;
    // Set by a bin/skip change at a reduced resolution, taken by the read thread's OnFrame.
    std::atomic<bool> reprogram_{false};
    std::atomic<int> baseLineLength_;
    std::atomic<int> lastLineLength_;
    std::atomic<bool> highBitDepth_{false};
    RECT appliedRoi_{};
    // The line conversion's buffer of a model with interline fields: allocated by the first
    // open (before the streaming threads start), kept until the device object goes.
    std::unique_ptr<uint8_t[]> interlineBuffer_;
    size_t interlineBytes_ = 0;
};

// The device object of a model: its sensor class (a CEzusbCmos kind holding the transfers),
// then the family framework. A model class derives from it to name it and declares
//   static const ModelTraits &Traits();   its constants and sensor operations
// which the constructor hands to the framework.
template <class CommUsbMODEL, class CdtusbMODEL>
class CommUsb : public CdtusbMODEL, public FamilyDriver {
public:
    CommUsb(const ModelRecord *model, const char *identifier, const char *storePath, uint8_t whiteBalanceMode,
            uint16_t speed, int mode)
        : CdtusbMODEL(model, identifier),
          FamilyDriver(CommUsbMODEL::Traits(), *this, storePath, whiteBalanceMode, speed, mode)
    {
    }

    bool SensorWrite(uint16_t reg, uint16_t value) override { return CdtusbMODEL::SensorWrite(reg, value); }
    bool SensorRead(uint16_t reg, uint16_t *value) override { return CdtusbMODEL::SensorRead(reg, value); }

    // The device class declares it too: the camera object's recovery reaches the family's body
    // through either base. Other names both bases carry are called through FamilyDriver.
    void RecoverFromError(int code) override { FamilyDriver::RecoverFromError(code); }
    void PutHighBitDepth(int on) override { FamilyDriver::PutHighBitDepth(on); }
};

}  // namespace kestrio::drivers
