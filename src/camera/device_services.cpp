// The camera as a device rather than an image source: identity, versions, EEPROM and UART,
// LED, ST4 guide port, temperature, fan and cooler, stream diagnostics and hardware events.
// These work without Start; the ones that talk to the camera open it on demand, once a close of
// the device under way has finished. They answer E_UNEXPECTED when the handle is closed, the
// caller stands in that close's way or the camera is no longer attached, and E_FAIL when the
// camera is there and its open failed (no memory, a libusb error, its self-check), as a start
// does.
#include <cstring>

#include "camera/streaming_camera.h"

namespace kestrio {

namespace {

// The code the read thread raises for a hardware event; the only one the flag records.
constexpr int kHardwareEventCode = FrameReadHwEvent;
// Directions 0..3 are pulses, 4 stops a running one. The direction is added to the request
// number on the wire, so any other value would send a different vendor request.
constexpr unsigned kSt4Stop = 4;
constexpr size_t kProductionDateDigits = 6;
// Addresses, lengths and pulse units travel in 16-bit fields of the request.
constexpr unsigned kRequestFieldMax = 0xFFFF;
constexpr unsigned kSt4UnitMs = 30;

bool FitsRequest(unsigned address, unsigned length)
{
    return address <= kRequestFieldMax && length <= kRequestFieldMax;
}

}  // namespace

// --- Identity and versions -----------------------------------------------------------------

HRESULT StreamingCamera::get_SerialNumber(char sn[32])
{
    if (sn == nullptr)
        return E_POINTER;
    const HRESULT ready = OpenOnDemand();
    if (ready != S_OK)
        return ready;
    const DeviceData &data = settings().deviceData();
    if (!data.serialValid())
        return E_FAIL;
    std::memcpy(sn, data.serialTrailer(), DeviceData::kSerialBytes);
    sn[DeviceData::kSerialBytes - 1] = '\0';
    return S_OK;
}

HRESULT StreamingCamera::SerialNumberReserved1()
{
    return E_NOTIMPL;
}

HRESULT StreamingCamera::get_FwVersion(char version[16])
{
    if (version == nullptr)
        return E_POINTER;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().ReadFwVersion(version) : ready;
}

HRESULT StreamingCamera::get_HwVersion(char version[16])
{
    if (version == nullptr)
        return E_POINTER;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().ReadHwVersion(version) : ready;
}

HRESULT StreamingCamera::get_ProductionDate(char date[10])
{
    if (date == nullptr)
        return E_POINTER;
    const HRESULT ready = OpenOnDemand();
    if (ready != S_OK)
        return ready;
    if (!settings().deviceData().ProductionDate(date))
        return E_FAIL;
    // The digits end at 6; hosts written for the older form look for the NUL at 8.
    date[kProductionDateDigits] = '\0';
    date[8] = '\0';
    return S_OK;
}

HRESULT StreamingCamera::get_ModelRecord(const ModelRecord **record)
{
    if (record == nullptr)
        return E_POINTER;
    *record = model_;
    return S_OK;
}

// --- EEPROM, UART, LED ---------------------------------------------------------------------

HRESULT StreamingCamera::read_EEPROM(unsigned address, unsigned char *buf, unsigned len)
{
    if (buf == nullptr)
        return E_POINTER;
    if (len == 0 || !FitsRequest(address, len))
        return E_INVALIDARG;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().ReadEeprom(address, buf, len) : ready;
}

HRESULT StreamingCamera::write_EEPROM(unsigned address, const unsigned char *buf, unsigned len)
{
    if (buf == nullptr)
        return E_POINTER;
    if (len == 0 || !FitsRequest(address, len))
        return E_INVALIDARG;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().WriteEeprom(address, buf, len) : ready;
}

HRESULT StreamingCamera::read_UART(unsigned char *buf, unsigned len)
{
    if (buf == nullptr)
        return E_POINTER;
    if (!FitsRequest(0, len))
        return E_INVALIDARG;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().ReadUart(buf, len) : ready;
}

HRESULT StreamingCamera::write_UART(const unsigned char *buf, unsigned len)
{
    if (buf == nullptr)
        return E_POINTER;
    if (!FitsRequest(0, len))
        return E_INVALIDARG;
    const HRESULT ready = OpenOnDemand();
    return ready == S_OK ? device().WriteUart(buf, len) : ready;
}

HRESULT StreamingCamera::put_LEDState(unsigned short index, unsigned short state, unsigned short period)
{
    const HRESULT ready = OpenOnDemand();
    if (ready != S_OK)
        return ready;
    const int result = device().SetLedState(index, state, period);
    // A transfer that failed is the host's to know; a byte count is success.
    return result < 0 ? result : S_OK;
}

// --- ST4 guide port ------------------------------------------------------------------------

HRESULT StreamingCamera::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    if (direction > kSt4Stop)
        return E_INVALIDARG;
    if (direction < kSt4Stop && durationMs == 0)
        return E_INVALIDARG;
    // A pulse too long for the request is refused before the camera is opened for it.
    if (durationMs / kSt4UnitMs > kRequestFieldMax)
        return E_INVALIDARG;
    const HRESULT ready = OpenOnDemand();
    if (ready != S_OK)
        return ready;
    return device().St4Guide(static_cast<uint8_t>(direction), durationMs) >= 0 ? S_OK : E_FAIL;
}

int StreamingCamera::ST4PlusGuideState()
{
    if (OpenOnDemand() != S_OK)
        return 0;
    return device().GetSt4State() ? 1 : 0;
}

HRESULT StreamingCamera::ST4Guide(unsigned direction, unsigned durationMs)
{
    if (direction > kSt4Stop)
        return E_INVALIDARG;
    return device().St4Guide(static_cast<uint8_t>(direction), durationMs);
}

HRESULT StreamingCamera::ST4GuideState()
{
    return device().IsOpen() && device().GetSt4State() ? 0 : 1;
}

// --- Temperature, fan, cooler --------------------------------------------------------------
// The template's behaviour; models with a fan or a cooler override these slots.

HRESULT StreamingCamera::get_Temperature(short *temp)
{
    if ((model_->flags & ModelFlagTemperature) == 0)
        return E_NOTIMPL;
    if (temp == nullptr)
        return E_POINTER;
    return device().GetTemperature(temp);
}

HRESULT StreamingCamera::put_Temperature(short temp)
{
    if ((model_->flags & ModelFlagTemperature) == 0)
        return E_NOTIMPL;
    return device().PutTemperature(temp);
}

HRESULT StreamingCamera::get_FanSpeed(unsigned short *speed)
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    if (speed == nullptr)
        return E_POINTER;
    *speed = 0;
    return S_OK;
}

HRESULT StreamingCamera::put_FanSpeed(unsigned short)
{
    return E_NOTIMPL;
}

int StreamingCamera::get_FanMaxSpeed()
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    return 0;
}

HRESULT StreamingCamera::get_CoolerEnable(int *on)
{
    if ((model_->flags & ModelFlagCooler) == 0)
        return E_NOTIMPL;
    if (on == nullptr)
        return E_POINTER;
    *on = 0;
    return S_OK;
}

HRESULT StreamingCamera::put_CoolerEnable(int)
{
    return E_NOTIMPL;
}

HRESULT StreamingCamera::get_CoolerTarget(int *target)
{
    if ((model_->flags & ModelFlagCooler) == 0)
        return E_NOTIMPL;
    if (target == nullptr)
        return E_POINTER;
    *target = settings().coolerTarget();
    return S_OK;
}

HRESULT StreamingCamera::put_CoolerTarget(int)
{
    return E_NOTIMPL;
}

// --- A fan with levels and a cooler with a target: the slots of the models that have them --

HRESULT StreamingCamera::CooledGetFanSpeed(unsigned short *speed)
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    if (speed == nullptr)
        return E_POINTER;
    *speed = settings().fanSpeed();
    return S_OK;
}

// The stored fan and cooler settings change, with their device writes, under the holder's
// cooling lock, which the device's start and stop sequences take too: neither two setters nor a
// setter and a Start or Stop can leave a cooler running without its fan.
HRESULT StreamingCamera::SetFanSpeedLocked(unsigned short speed, unsigned short levels)
{
    if (speed > levels)
        return E_INVALIDARG;
    settings().setFanSpeed(speed);
    // The cooler never runs without the fan.
    HRESULT cooler = S_OK;
    if (speed == 0 && settings().coolerOn() != 0) {
        settings().setCoolerOn(0);
        cooler = device().PutTecEnable(0);
    }
    const HRESULT fan = device().PutFanSpeed(speed);
    if (fan < 0)
        return fan;
    return cooler < 0 && cooler != E_NOTIMPL ? cooler : fan;
}

HRESULT StreamingCamera::CooledPutFanSpeed(unsigned short speed)
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(settings().coolingLock());
    return SetFanSpeedLocked(speed);
}

HRESULT StreamingCamera::SwitchedPutFanSpeed(unsigned short speed)
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(settings().coolingLock());
    return SetFanSpeedLocked(speed, kSwitchedFanLevels);
}

int StreamingCamera::SwitchedGetFanMaxSpeed()
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    return kSwitchedFanLevels;
}

int StreamingCamera::CooledGetFanMaxSpeed()
{
    if ((model_->flags & ModelFlagFan) == 0)
        return E_NOTIMPL;
    return kFanLevels;
}

HRESULT StreamingCamera::CooledGetCoolerEnable(int *on)
{
    if ((model_->flags & ModelFlagCooler) == 0)
        return E_NOTIMPL;
    if (on == nullptr)
        return E_POINTER;
    *on = settings().coolerOn();
    return S_OK;
}

HRESULT StreamingCamera::CooledPutCoolerEnable(int on)
{
    if ((model_->flags & ModelFlagCooler) == 0)
        return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(settings().coolingLock());
    // The state it already has is refused, not acknowledged.
    if ((on != 0) == (settings().coolerOn() != 0))
        return E_NOTIMPL;
    settings().setCoolerOn(on);
    // The fan goes to its top level before the cooler starts.
    HRESULT fan = S_OK;
    if (on != 0 && settings().fanSpeed() == 0 && (model_->flags & ModelFlagFan) != 0)
        fan = SetFanSpeedLocked(kFanLevels);
    const HRESULT cooler = device().PutTecEnable(on);
    return cooler >= 0 && fan < 0 && fan != E_NOTIMPL ? fan : cooler;
}

HRESULT StreamingCamera::CooledPutCoolerTarget(int target)
{
    if ((model_->flags & ModelFlagCooler) == 0)
        return E_NOTIMPL;
    if (target < -kCoolerTargetLimit || target > kCoolerTargetLimit)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(settings().coolingLock());
    settings().setCoolerTarget(target);
    return device().PutTecTarget(target);
}

// --- Stream diagnostics and hardware events ------------------------------------------------

int StreamingCamera::get_StreamError()
{
    return stream().get_StreamError();
}

int StreamingCamera::get_MaxFrameRate()
{
    return get_ResolutionMaxFrameRate(stream().previewIndex());
}

int StreamingCamera::get_ResolutionMaxFrameRate(unsigned index)
{
    if (tables_.maxFrameRates == nullptr || tables_.previewCount == 0)
        return 0;
    // Past the table the last (smallest) resolution's rate stands for all.
    if (index >= tables_.previewCount) {
        if (tables_.outsideFrameRate != 0)
            return tables_.outsideFrameRate;
        index = tables_.previewCount - 1;
    }
    return tables_.maxFrameRates[index];
}

HRESULT StreamingCamera::put_HwEventCallback(HwEventCallback fn, void *ctx)
{
    return stream().put_HwEventCallback(fn, ctx);
}

HRESULT StreamingCamera::SetEventFlag(int code)
{
    if (code != kHardwareEventCode)
        return E_INVALIDARG;
    device().SetHardwareEventFlag(1);
    return S_OK;
}

HRESULT StreamingCamera::ClearEventFlag(int code)
{
    if (code != kHardwareEventCode)
        return E_INVALIDARG;
    device().SetHardwareEventFlag(0);
    return S_OK;
}

HRESULT StreamingCamera::RecoverDevice(int code)
{
    device().RecoverFromError(code);
    return S_OK;
}

}  // namespace kestrio
