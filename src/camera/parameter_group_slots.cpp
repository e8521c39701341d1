// IKestrioPgt: named snapshots of the image settings, kept by the settings holder.
#include "camera/streaming_camera.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrio {

namespace {

constexpr uint32_t kCcdFlags = ModelFlagCcdProgressive | ModelFlagCcdInterlaced;

// What the holder captures, plus the fan and cooler state of models that have them (their
// slots are the models' own).
ParameterGroupCapture CaptureGroup(StreamingCamera &camera, uint8_t *settingsBuffer)
{
    ParameterGroupCapture capture = camera.settings().Capture(settingsBuffer);
    if ((camera.model()->flags & ModelFlagFan) != 0) {
        unsigned short speed = 0;
        if (camera.get_FanSpeed(&speed) >= 0)
            capture.fanSpeed = static_cast<uint8_t>(std::min<unsigned short>(speed, UINT8_MAX));
    }
    if ((camera.model()->flags & ModelFlagCooler) != 0) {
        int on = 0;
        if (camera.get_CoolerEnable(&on) >= 0)
            capture.coolerState = on != 0 ? 1 : 0;
    }
    return capture;
}

}  // namespace

int StreamingCamera::get_ParameterGroupNumber()
{
    return static_cast<int>(settings().get_ParameterGroupNumber());
}

HRESULT StreamingCamera::get_ParameterGroupKey(char *key)
{
    return settings().get_ParameterGroupKey(key);
}

HRESULT StreamingCamera::get_ParameterGroup(unsigned index, ParameterGroupV4T *group)
{
    return settings().get_ParameterGroup(index, group);
}

HRESULT StreamingCamera::SaveParameterGroup(const char *name)
{
    uint8_t snapshot[kEngineSettingsBytes];
    return settings().SaveParameterGroup(name, CaptureGroup(*this, snapshot));
}

HRESULT StreamingCamera::UpdateParameterGroup(unsigned index)
{
    uint8_t snapshot[kEngineSettingsBytes];
    return settings().UpdateParameterGroup(index, CaptureGroup(*this, snapshot));
}

HRESULT StreamingCamera::ImportParameterGroups(const ParameterGroupV4T *groups, unsigned count)
{
    return settings().ImportParameterGroups(groups, count, {tables_.maxSpeed, settings().tempTintMode()});
}

// Whether group `index` asks for another output depth than the one in force.
bool StreamingCamera::GroupChangesBitDepth(unsigned index)
{
    if (settings().highBitDepth() == 0)
        return false;
    ParameterGroupV4T group;
    if (settings().get_ParameterGroup(index, &group) != S_OK || group.name[0] == '\0')
        return false;
    ImgEngineSettings block;
    std::memcpy(&block, group.settings, kEngineSettingsBytes);
    return ((block.options & kestrio::OptionHighBitDepth) != 0) != settings().HighBitDepthRequested();
}

HRESULT StreamingCamera::ApplyParameterGroup(unsigned index)
{
    return ApplyGroup(index, 0);
}

HRESULT StreamingCamera::CooledApplyParameterGroup(unsigned index)
{
    // A group that does not exist is the caller's error, not an empty success.
    if (index >= settings().get_ParameterGroupNumber())
        return E_INVALIDARG;
    return ApplyGroup(index, kFanLevels);
}

HRESULT StreamingCamera::SwitchedApplyParameterGroup(unsigned index)
{
    if (index >= settings().get_ParameterGroupNumber())
        return E_INVALIDARG;
    return ApplyGroup(index, kSwitchedFanLevels);
}

HRESULT StreamingCamera::CheckedApplyParameterGroup(unsigned index)
{
    if (index >= settings().get_ParameterGroupNumber())
        return E_INVALIDARG;
    return ApplyGroup(index, 0);
}

HRESULT StreamingCamera::ApplyGroup(unsigned index, unsigned short fanLevels)
{
    // A group that changes the output depth of a running camera goes in with the stream's
    // threads ended: the read thread re-programs the sensor for a new depth at the group's
    // speed, which this thread would otherwise be writing at the same time. The stream then
    // restarts without reopening and the read thread swaps the context at its first frame.
    const auto hold = stream_.HoldForRestart();
    if (hold.refused())
        return E_UNEXPECTED;
    const bool depthRestart = started() && GroupChangesBitDepth(index);
    if (depthRestart) {
        const HRESULT stopped = stream_.StopStream();
        if (stopped != S_OK)
            return stopped;
    }
    HRESULT result = ApplyGroupAndDevice(index, fanLevels);
    if (depthRestart) {
        // A device that refused part of the group is in no known state to stream from.
        if (result < 0)
            stream_.FailRestart();
        else
            result = stream_.RestartStream(false);
    }
    return result;
}

HRESULT StreamingCamera::ApplyGroupAndDevice(unsigned index, unsigned short fanLevels)
{
    const uint16_t speedBefore = device().Speed();
    ParameterGroupV4T applied;
    if (!settings().ApplyGroup(index, tables_.maxSpeed, &applied))
        return S_OK;

    // Nothing applied is no failure, but a write the device refused is.
    HRESULT result = S_OK;
    const auto note = [&result](HRESULT hr) {
        if (hr < 0 && result >= 0)
            result = hr;
    };
    if (fanLevels != 0) {
        // The fan, cooler and target through the rules of their own slots: stored for the next
        // start, the fan never off under a running cooler; the cooler's state again is no error.
        if ((model_->flags & ModelFlagFan) != 0) {
            // A group holds what a host gave it: a level above the top runs the fan at its top,
            // and a group's cooler never runs without the fan (nor is it cycled off and on for
            // a group that leaves it running). A fan that is only on or off runs for any level.
            unsigned short fan = std::min<unsigned short>(applied.fanSpeed, fanLevels);
            if (fan == 0 && applied.coolerState != 0)
                fan = fanLevels;
            std::lock_guard<std::mutex> lock(settings().coolingLock());
            note(SetFanSpeedLocked(fan, fanLevels));
        }
        if ((model_->flags & ModelFlagCooler) != 0) {
            const HRESULT hr = CooledPutCoolerEnable(applied.coolerState != 0 ? 1 : 0);
            if (hr != E_NOTIMPL)
                note(hr);
            note(CooledPutCoolerTarget(std::clamp<int32_t>(applied.coolerTarget, -kCoolerTargetLimit,
                                                           kCoolerTargetLimit)));
        }
    } else {
        if ((model_->flags & ModelFlagFan) != 0)
            note(device().PutFanSpeed(applied.fanSpeed));
        if ((model_->flags & ModelFlagCooler) != 0)
            note(device().PutTecEnable(applied.coolerState));
    }
    // A CCD's readout clock changes only with the stream restarted.
    const uint16_t speed = device().Speed();
    if (speed != speedBefore && (model_->flags & kCcdFlags) != 0)
        note(SetSpeedWithRestart(speed, true));
    return result;
}

}  // namespace kestrio
