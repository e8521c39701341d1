// A camera model for the camera object's tests, built on the real template with the fake
// device: two preview resolutions (16 x 8 and 8 x 4 at ratio 2/1), two still resolutions,
// speeds 0..3, light frequency supported. Flags and the white-balance mode come from the model
// record and the open call as for a real model; a record whose first resolution is 0 x 0 gives
// a camera without an engine context.
#pragma once

#include <memory>
#include <string>

#include "camera/kestrio_impl.h"
#include "fake_stream_device.h"

namespace kestrio::test {

constexpr unsigned kTestWidth = 16;
constexpr unsigned kTestHeight = 8;

struct TestSize {
    static constexpr ResolutionRow kRows[2] = {{16, 8, 1, 1}, {8, 4, 2, 1}};
};

// The holder keeps the store path's pointer and the template's string is temporary: the copy
// lives in a base so that it exists before the holder is built.
struct KeptStorePath {
    explicit KeptStorePath(const char *storePath) : has(storePath != nullptr), path(has ? storePath : "") {}
    const char *get() const { return has ? path.c_str() : nullptr; }
    bool has;
    std::string path;
};

class TestDevice : private KeptStorePath, public FakeStreamDevice {
public:
    TestDevice(const ModelRecord *model, const char *identifier, const char *storePath, uint8_t whiteBalanceMode,
               uint16_t initialSpeed, int initialMode)
        : KeptStorePath(storePath), FakeStreamDevice(model->resolution[0].width, model->resolution[0].height,
                                                     Defaults(model), whiteBalanceMode, KeptStorePath::get())
    {
        (void)identifier;
        speed = initialSpeed;
        mode = initialMode;
        sizes = {{16, 8}, {8, 4}};
    }

private:
    static HolderDefaults Defaults(const ModelRecord *model)
    {
        HolderDefaults defaults = FakeDefaults(model->resolution[0].width, model->resolution[0].height);
        defaults.colorMatrix[0] = 1.5;  // a row summing to 1.5, normalised when the flag is on
        defaults.colorMatrix[1] = -0.25;
        defaults.colorMatrix[2] = 0.25;
        return defaults;
    }
};

class TestCamera : public KestrioImpl<TestCamera, TestDevice, CameraBufferT<kTestWidth * kTestHeight>, TestSize, 2,
                                      2, 3, true> {
public:
    static constexpr char kClassName[] = "TestCamera";
    static constexpr float kPixelSize = 1.67f;
    static constexpr int kMaxFrameRates[2] = {9, 26};
    static constexpr double kColorMatrix[9] = {1.5, -0.25, 0.25, 0, 1, 0, 0, 0, 1};
    static constexpr int kColorOffset[3] = {0, 0, 0};

    using KestrioImpl::KestrioImpl;

    HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) override
    {
        if (minUs != nullptr)
            *minUs = 100;
        if (maxUs != nullptr)
            *maxUs = 2000000;
        if (defUs != nullptr)
            *defUs = 150000;
        return S_OK;
    }
    HRESULT get_ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent,
                               unsigned short *defPercent) override
    {
        if (minPercent != nullptr)
            *minPercent = 100;
        if (maxPercent != nullptr)
            *maxPercent = 300;
        if (defPercent != nullptr)
            *defPercent = 100;
        return S_OK;
    }

    TestDevice &fake() { return static_cast<TestDevice &>(device()); }
};

inline ModelRecord TestModel(uint32_t flags = ModelFlagSensorCmos)
{
    ModelRecord model{};
    model.name = "Test camera";
    model.flags = flags;
    model.maxSpeed = 3;
    model.previewCount = 2;
    model.stillCount = 2;
    model.resolution[0] = {16, 8};
    model.resolution[1] = {8, 4};
    return model;
}

// Opens a camera of the model as the registry's open does; white-balance mode 1 is
// temperature/tint, 0 RGB gains.
inline TestCamera *OpenTestCamera(const ModelRecord &model, int whiteBalanceMode = 1,
                                  const char *storeRoot = nullptr)
{
    HKestrio handle = OpenCameraObject<TestCamera>("test", storeRoot, whiteBalanceMode, &model);
    return static_cast<TestCamera *>(CameraFromHandle(handle));
}

// Closes through the interface, as the host's Kestrio_Close does.
struct CloseCamera {
    void operator()(TestCamera *camera) const
    {
        if (camera != nullptr)
            camera->Close();
    }
};
using TestCameraPtr = std::unique_ptr<TestCamera, CloseCamera>;

}  // namespace kestrio::test
