#include "drivers/framework.h"

#include <algorithm>
#include <new>

#include "base/log.h"
#include "base/sync_event.h"
#include "usb/device_ids.h"

namespace kestrio::drivers {

namespace {

// Pauses of the family's sequences: the sensor settles after a stop request, after standby,
// before a resolution switch and after its new window.
constexpr uint32_t kStopSettleMs = 10;
constexpr uint32_t kStandbySettleMs = 20;
constexpr uint32_t kSwitchSettleMs = 10;
constexpr uint32_t kWindowSettleMs = 30;
constexpr uint32_t kRecoverSettleMs = 50;

// The hardware event after which the sensor is initialised again.
constexpr int kHardwareEventCode = -4;

}  // namespace

FamilyDriver::FamilyDriver(const ModelTraits &traits, CEzusbBase &usb, const char *storePath,
                           uint8_t whiteBalanceMode, uint16_t speed, int mode)
    : traits_(traits), usb_(usb), storePath_(storePath != nullptr ? storePath : ""),
      hasStorePath_(storePath != nullptr),
      hasBinSkip_(usb.Model() != nullptr && (usb.Model()->flags & ModelFlagBinSkip) != 0),
      holder_(*this, traits.holder, hasStorePath_ ? storePath_.c_str() : nullptr, whiteBalanceMode), speed_(speed),
      mode_(hasBinSkip_ ? mode : 0), baseLineLength_(traits.initialLineLength),
      lastLineLength_(traits.initialLineLength)
{
    if (traits_.ops.exposureRange != nullptr) {
        uint32_t range[3];
        traits_.ops.exposureRange(*this, 0, range);
        holder_.SetExpoRange(range);
    }
    // The raw format is the sensor's from the start, not only once it has been opened.
    if (traits_.bayerOrder != 0)
        holder_.Engine().Call(ImgEngine_put_BayerPattern, ImgEngine16_put_BayerPattern, traits_.bayerOrder);
}

FamilyDriver::~FamilyDriver() = default;

void FamilyDriver::AdjustEngineFlags(uint8_t *aeCapable, uint8_t *hbdCapable, uint8_t *usb3)
{
    *aeCapable = traits_.lightFrequency ? 1 : 0;
    *hbdCapable = traits_.holder.highBitDepth != 0 ? 1 : 0;
    *usb3 = usb_.IsUsb3Model() ? 1 : 0;
}

void FamilyDriver::PutHighBitDepth(int on)
{
    if (traits_.holder.highBitDepth == 0 || traits_.ops.putHighBitDepth == nullptr)
        return;
    highBitDepth_ = on != 0;
    // The context was just replaced: it takes the Bayer order and, when on, automatic exposure
    // with this holder's step; the sensor's exposure and gain follow with the depth.
    int autoExposure = 0;
    {
        const int bayerOrder = BayerOrder();
        PLHlper::EngineRef engine = holder_.Engine();
        ImgEngine_put_BayerPattern(engine.get(), bayerOrder);
        ImgEngine16_put_BayerPattern(engine.get16(), bayerOrder);
        ImgEngine_get_AutoExpoEnable(engine.get(), &autoExposure);
        ImgEngine16_get_AutoExpoEnable(engine.get16(), &autoExposure);
    }
    if (autoExposure != 0)
        holder_.ApplyAutoExpoEnable(1);
    traits_.ops.putHighBitDepth(*this);
}

void FamilyDriver::OnStreamStarted()
{
    if (traits_.ops.streamStarted != nullptr)
        traits_.ops.streamStarted(*this);
    else
        usb_.OnStreamStarted();
}

OpenResult FamilyDriver::EnsureOpen()
{
    std::lock_guard<std::mutex> lock(openLock_);
    const bool wasOpen = usb_.IsOpen();
    const OpenResult result = usb_.OpenDevice(traits_.openSequence.sequence);
    if (usb_.IsOpen() && traits_.ops.afterDeviceOpen != nullptr)
        traits_.ops.afterDeviceOpen(*this);
    // An open on demand may tell what the range depends on (the board): the selected
    // preview's range then, as get_ExpTimeRange answers it.
    if (!wasOpen && usb_.IsOpen() && traits_.ops.exposureRange != nullptr) {
        uint32_t range[3];
        traits_.ops.exposureRange(*this, selectedPreview_, range);
        holder_.SetExpoRange(range);
    }
    if (!usb_.IsOpen() || holder_.deviceData().loaded())
        return result;
    // Read once per device object: a failed read counts as read (the holder keeps no tables).
    uint8_t block[wire::kDataBlockCapacity];
    const int length = usb_.ReadDeviceBlock(block);
    holder_.LoadDeviceData(block, length > 0 ? static_cast<size_t>(length) : 0);
    return result;
}

bool FamilyDriver::ReserveInterlineBuffer(size_t bytes)
{
    if (traits_.holder.rawKind != kRawKindInterline || interlineBytes_ >= bytes)
        return true;
    interlineBuffer_.reset(new (std::nothrow) uint8_t[bytes]);
    interlineBytes_ = interlineBuffer_ ? bytes : 0;
    if (!interlineBuffer_)
        WriteLog("kestrio: %s error\n", "interline buffer");
    return interlineBuffer_ != nullptr;
}

uint8_t *FamilyDriver::InterlineBuffer(size_t bytes)
{
    return interlineBytes_ >= bytes ? interlineBuffer_.get() : nullptr;
}

void FamilyDriver::PreviewSelected(unsigned index)
{
    if (index >= traits_.resolutionCount)
        return;
    selectedPreview_ = index;
    if (traits_.ops.exposureRange == nullptr)
        return;
    uint32_t range[3];
    traits_.ops.exposureRange(*this, index, range);
    holder_.SetExpoRange(range);
}

bool FamilyDriver::OpenCamera(unsigned index)
{
    if (index >= traits_.resolutionCount)
        return false;
    resolutionIndex_ = static_cast<int>(index);
    previousResolution_ = static_cast<int>(index);
    selectedPreview_ = index;
    const ResolutionRow &size = traits_.resolutions[index];
    const unsigned width = static_cast<unsigned>(size.width), height = static_cast<unsigned>(size.height);
    // A board whose frames' order the open tells apart is opened first: the new context is
    // built for the board that is there, and the range is the one of that board.
    const bool openFirst = traits_.ops.bayerOrder != nullptr;
    if (openFirst) {
        EnsureOpen();
        if (!usb_.IsOpen())
            return false;
    }
    if (traits_.ops.exposureRange != nullptr) {
        uint32_t range[3];
        traits_.ops.exposureRange(*this, index, range);
        holder_.SetExpoRange(range);
    }
    // The sensor opens at the depth the engine's option asks for; the new context is of that kind.
    highBitDepth_ = holder_.highBitDepth() != 0 && holder_.HighBitDepthRequested();
    unsigned frameWidth = width, frameHeight = height;
    ReadSize(index, &frameWidth, &frameHeight);
    // No stream without a context: its frames would go out unprocessed.
    if (!holder_.RebuildEngine(static_cast<int>(index), width, height, frameWidth, frameHeight))
        return false;
    // No stream without the line conversion's buffer: the process thread relies on it.
    if (!ReserveInterlineBuffer(size_t{width} * height))
        return false;

    if (!openFirst) {
        EnsureOpen();
        if (!usb_.IsOpen())
            return false;
    }
    // The sensor starts on the whole resolution; a region in force is programmed again by the
    // read thread before the first frame.
    appliedRoi_ = RECT{};
    if (traits_.ops.beforeInitSensor != nullptr)
        traits_.ops.beforeInitSensor(*this);
    if (!traits_.ops.initSensor(*this))
        return false;
    if (traits_.ops.beforeOpenSpeed != nullptr)
        traits_.ops.beforeOpenSpeed(*this);
    if (traits_.windowOnReadThread) {
        // The window of the requested region (the whole field without one), with the line
        // length of the stored speed; the change is taken here, not by the first frame.
        RECT region{}, window{};
        TakeRoiChange(&region, &window, true);
    } else {
        SetSpeed(speed_, true);
    }
    if (traits_.ops.afterOpenSpeed != nullptr)
        traits_.ops.afterOpenSpeed(*this);
    // A model's start that lost its camera closes the device.
    if (!usb_.IsOpen())
        return false;

    int autoExposure = 0;
    uint16_t gain = 0;
    bool haveGain = false;
    {
        PLHlper::EngineRef engine = holder_.Engine();
        if (engine) {
            ImgEngine_get_AutoExpoEnable(engine.get(), &autoExposure);
            haveGain = ImgEngine_get_ExpoAGain(engine.get(), &gain) != 0;
        } else if (engine.get16() != nullptr) {
            ImgEngine16_get_AutoExpoEnable(engine.get16(), &autoExposure);
            haveGain = ImgEngine16_get_ExpoAGain(engine.get16(), &gain) != 0;
        }
    }
    if (autoExposure != 0)
        holder_.ApplyAutoExpoEnable(1);
    holder_.UpdateExposure(true);
    if (haveGain)
        holder_.UpdateGain(gain, true);

    SelectDefectTable(static_cast<int>(index));
    {
        const int bayerOrder = BayerOrder();
        PLHlper::EngineRef engine = holder_.Engine();
        ImgEngine_put_BayerPattern(engine.get(), bayerOrder);
        ImgEngine_put_ColorMatrixCallback(engine.get(), PLHlper::ColorMatrixToFpga, &holder_, 1);
        ImgEngine16_put_BayerPattern(engine.get16(), bayerOrder);
        ImgEngine16_put_ColorMatrixCallback(engine.get16(), PLHlper::ColorMatrixToFpga, &holder_, 1);
    }
    if (traits_.ops.afterOpen != nullptr)
        traits_.ops.afterOpen(*this);
    return true;
}

int FamilyDriver::BayerOrder()
{
    return traits_.ops.bayerOrder != nullptr ? traits_.ops.bayerOrder(*this) : traits_.bayerOrder;
}

void FamilyDriver::SelectDefectTable(int resolution)
{
    if (resolution < 0 || static_cast<unsigned>(resolution) >= traits_.resolutionCount)
        return;
    unsigned width = 0, height = 0;
    ReadSize(static_cast<unsigned>(resolution), &width, &height);
    holder_.SelectDefectTable(resolution, mode_, width, height);
}

void FamilyDriver::ReadSize(unsigned index, unsigned *width, unsigned *height) const
{
    if (traits_.readSizes != nullptr) {
        *width = traits_.readSizes[index].width;
        *height = traits_.readSizes[index].height;
        return;
    }
    *width = static_cast<unsigned>(traits_.resolutions[index].width);
    *height = static_cast<unsigned>(traits_.resolutions[index].height);
}

void FamilyDriver::StopCamera()
{
    if (traits_.ops.stopCamera != nullptr) {
        traits_.ops.stopCamera(*this);
        return;
    }
    usb_.SetDeviceState(wire::kStateStopped);
    SleepMs(kStopSettleMs);
    if (traits_.ops.standby != nullptr)
        traits_.ops.standby(*this);
    SleepMs(kStandbySettleMs);
    usb_.CloseDevice();
}

bool FamilyDriver::SetSpeed(uint16_t speed, bool force)
{
    speed = std::min(speed, traits_.maxSpeed);
    if (!force && speed == speed_)
        return true;
    speed_ = speed;
    if (traits_.windowOnReadThread) {
        // The line length of the new speed goes with the window, on the read thread. The speed
        // is stored before the flag is raised, so the read thread that takes the flag sees it.
        usb_.MarkRoiChanged();
        return true;
    }
    WriteSensorClock(speed);
    // The rows of an exposure depend on the clock. Outside the clock's group: the exposure
    // notifier calls the host.
    holder_.UpdateExposure(true);
    return true;
}

HRESULT FamilyDriver::SetHZ(int hz)
{
    if (traits_.ops.setLightFrequency == nullptr)
        return E_NOTIMPL;
    if (static_cast<unsigned>(hz) > 2)
        return E_INVALIDARG;
    const bool changed = holder_.Engine().Call(ImgEngine_put_HZ, ImgEngine16_put_HZ, static_cast<uint32_t>(hz)) != 0;
    // A new mode moves the exposure onto the light period; the engine reference is dropped first.
    if (changed)
        holder_.UpdateExposure(false);
    traits_.ops.setLightFrequency(*this, hz);
    return S_OK;
}

void FamilyDriver::WriteSensorClock(uint16_t speed)
{
    CEzusbBase::RequestGroup group(usb_, traits_.orderedSensorGroups);
    traits_.ops.setSensorClock(*this, speed);
}

void FamilyDriver::WriteExposure(uint32_t us, uint16_t speed)
{
    // The rows are worked out inside the group too: they follow the line length the group
    // before wrote, and may write another.
    CEzusbBase::RequestGroup group(usb_, traits_.orderedSensorGroups);
    if (traits_.ops.writeExposure != nullptr) {
        traits_.ops.writeExposure(*this, us, speed);
        return;
    }
    const uint32_t rows = traits_.ops.exposureToRows(*this, us, speed);
    SensorWrite(traits_.integrationRegister, static_cast<uint16_t>(rows));
}

void FamilyDriver::SwitchResolution(unsigned index, bool still)
{
    if (static_cast<int>(index) == resolutionIndex_ || index >= traits_.resolutionCount)
        return;
    if (streamEnding_ != nullptr && streamEnding_->load()) {
        // No frame is read any more: what the getters answer follows the index, the board is
        // stopped next and programmed whole by the next open.
        previousResolution_ = resolutionIndex_.load();
        resolutionIndex_ = static_cast<int>(index);
        return;
    }
    SleepMs(kSwitchSettleMs);
    previousResolution_ = resolutionIndex_.load();
    resolutionIndex_ = static_cast<int>(index);
    if (traits_.ops.switchResolution != nullptr) {
        traits_.ops.switchResolution(*this, still);
        return;
    }
    if (traits_.ops.setLineLength != nullptr)
        traits_.ops.setLineLength(*this);
    ProgramSwitchSpeed(still);
    traits_.ops.programWindow(*this);
    SleepMs(kWindowSettleMs);
    if (traits_.ops.finishSwitch != nullptr)
        traits_.ops.finishSwitch(*this);
}

void FamilyDriver::ProgramSwitchSpeed(bool still, uint32_t pauseMs)
{
    if (!still) {
        SetSpeed(speed_, true);
        return;
    }
    // A still is read at speed 0; the stored speed stays for the return to the preview.
    WriteSensorClock(0);
    SleepMs(pauseMs);
    uint32_t us = 0;
    bool haveTime = false;
    haveTime = holder_.Engine().Call(ImgEngine_get_ExpoTime, ImgEngine16_get_ExpoTime, &us) != 0;
    if (haveTime)
        WriteExposure(us, 0);
}

void FamilyDriver::SetMode(int mode)
{
    // A model without bin/skip modes reads every resolution one way (a parameter group may
    // still carry a mode).
    if (!hasBinSkip_ || (mode == 0) == (mode_ == 0))
        return;
    mode_ = mode;
    if (resolutionIndex_ != 0)
        reprogram_ = true;
}

void FamilyDriver::OnFrame()
{
    if (!reprogram_.exchange(false))
        return;
    const int resolution = holder_.openResolution();
    if (resolution != 0)
        SelectDefectTable(resolution);
    if (traits_.windowOnReadThread) {
        // This frame's window step programs the new mode and writes the exposure.
        usb_.MarkRoiChanged();
        return;
    }
    if (traits_.ops.reprogramMode != nullptr)
        traits_.ops.reprogramMode(*this);
    holder_.UpdateExposure(true);
}

int FamilyDriver::ReadFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                            const std::atomic<uint8_t> &readEnable, uint32_t frameBytes)
{
    if (frameBytes == 0)
        frameBytes = traits_.ops.frameBytes != nullptr ? traits_.ops.frameBytes(*this, width, height) : width * height;
    const FrameGeometry geometry =
        FrameGeometry::ForFrameBytes(frameBytes,
                                     traits_.ops.transferLength != nullptr ? traits_.ops.transferLength(width)
                                     : traits_.transferBytes != 0          ? traits_.transferBytes
                                                                           : width * traits_.linesPerTransfer,
                                     usb_.FrameDeadline(traits_.videoDeadlineMs), traits_.frameTrailerBytes);
    const int result = usb_.ReadFrame(data, capacity, geometry, &readEnable);
    if (result > 0 && traits_.ops.finishFrame != nullptr)
        traits_.ops.finishFrame(*this, data, frameBytes);
    return result;
}

int FamilyDriver::GrabFrame(uint8_t *data, size_t capacity, unsigned width, unsigned height,
                            const std::atomic<uint8_t> &readEnable, bool single)
{
    const int result = ReadFrame(data, capacity, width, height, readEnable);
    // After a resolution switch the first frame may have begun under the old window.
    const bool drops = traits_.ops.dropsFrameAfterSwitch != nullptr ? traits_.ops.dropsFrameAfterSwitch(*this)
                                                                    : traits_.dropsFrameAfterSwitch;
    if (single || !drops || result <= 0)
        return result;
    return ReadFrame(data, capacity, width, height, readEnable);
}

int FamilyDriver::GrabWindow(uint8_t *data, size_t capacity, unsigned width, unsigned height, const RECT *window,
                             const std::atomic<uint8_t> &readEnable, bool single)
{
    if (traits_.ops.applyRoi == nullptr || window == nullptr)
        return GrabFrame(data, capacity, width, height, readEnable, single);
    const int64_t columns = int64_t{window->right} - window->left, rows = int64_t{window->bottom} - window->top;
    // A window the sensor cannot have been programmed for is refused, never read as its low bits.
    if (columns <= 0 || rows <= 0 || columns > width || rows > height)
        return FrameReadError;
    // The transfer length follows the resolution's width, not the window's; two-byte samples
    // make the window's bytes twice its pixels.
    const int64_t bytes = columns * rows * (HighBitDepth() ? 2 : 1);
    return ReadFrame(data, capacity, width, height, readEnable, static_cast<uint32_t>(bytes));
}

void FamilyDriver::RecoverFromError(int code)
{
    if (!traits_.recovers || code != kHardwareEventCode || usb_.Handle() == nullptr)
        return;
    SleepMs(kRecoverSettleMs);
    if (!traits_.ops.initSensor(*this))
        return;
    SetSpeed(speed_, true);
    uint16_t gain = 0;
    bool haveGain = false;
    haveGain = holder_.Engine().Call(ImgEngine_get_ExpoAGain, ImgEngine16_get_ExpoAGain, &gain) != 0;
    if (haveGain)
        holder_.UpdateGain(gain, true);
}

HolderDefaults SensorDefaults(const uint16_t gainRange[3], const uint32_t expoRange[3], unsigned width,
                              unsigned height)
{
    HolderDefaults defaults;
    std::copy(gainRange, gainRange + 3, defaults.gainRange);
    std::copy(expoRange, expoRange + 3, defaults.expoRange);
    defaults.width = width;
    defaults.height = height;
    return defaults;
}

void StartBoardStreaming(FamilyDriver &driver)
{
    driver.SetDeviceState(wire::kStateStreaming);
}

void CloseBoard(FamilyDriver &driver)
{
    driver.SetDeviceState(wire::kStateStopped);
    driver.usb().CloseDevice();
}

void AsCycledBoard(ModelTraits &traits)
{
    traits.recovers = false;
}

void WriteAll(FamilyDriver &driver, const RegisterWrite *writes, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        driver.SensorWrite(writes[i].reg, writes[i].value);
}

bool FamilyDriver::TakeRoiChange(RECT *current, RECT *aligned, bool force)
{
    if (!usb_.TakeRoiChange(current, aligned, force))
        return false;
    const RECT window = traits_.ops.alignRoi != nullptr ? traits_.ops.alignRoi(*this, *current) : usb_.AlignRoi(current);
    usb_.StoreAlignedRoi(window);
    *aligned = window;
    // The sensor crops: the frames that follow are the window's.
    if (traits_.ops.applyRoi != nullptr && usb_.IsOpen()) {
        appliedRoi_ = window;
        traits_.ops.applyRoi(*this, window);
    }
    return true;
}

}  // namespace kestrio::drivers
