// A camera model for the camera object's tests, built on the real template with the fake
// device: two preview resolutions (16 x 8 and 8 x 4 at ratio 2/1), two still resolutions,
// speeds 0..3, light frequency supported. Flags and the white-balance mode come from the model
// record and the open call as for a real model; a record whose first resolution is 0 x 0 gives
// a camera without an engine context.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
        // As a sensor open does: the engine is made for the resolution being opened.
        rebuildEngineOnOpen = true;
    }

private:
    static HolderDefaults Defaults(const ModelRecord *model)
    {
        HolderDefaults defaults = FakeDefaults(model->resolution[0].width, model->resolution[0].height);
        defaults.colorMatrix[0] = 1.5;  // a row summing to 1.5, normalised when the flag is on
        defaults.colorMatrix[1] = -0.25;
        defaults.colorMatrix[2] = 0.25;
        defaults.colour = (model->flags & ModelFlagMono) == 0;
        // A model with a 12-bit output has the high-bit-depth build's second context.
        defaults.highBitDepth = (model->flags & ModelFlagBitDepth12) != 0 ? 12 : 0;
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
    static constexpr uint32_t kExpoRange[3] = {100, 2000000, 150000};
    static constexpr uint16_t kGainRange[3] = {100, 300, 100};

    using KestrioImpl::KestrioImpl;

    TestDevice &fake() { return static_cast<TestDevice &>(device()); }
};

// The same camera with frame nodes for two-byte samples: a model with a 12-bit output
// (ModelFlagBitDepth12) that streams at its high bit depth.
class TestDepthCamera : public KestrioImpl<TestDepthCamera, TestDevice, CameraBufferT<kTestWidth * kTestHeight * 2>,
                                           TestSize, 2, 2, 3, true> {
public:
    static constexpr char kClassName[] = "TestDepthCamera";
    static constexpr float kPixelSize = TestCamera::kPixelSize;
    static constexpr const int *kMaxFrameRates = TestCamera::kMaxFrameRates;
    static constexpr const double *kColorMatrix = TestCamera::kColorMatrix;
    static constexpr const uint32_t *kExpoRange = TestCamera::kExpoRange;
    static constexpr const uint16_t *kGainRange = TestCamera::kGainRange;

    using KestrioImpl::KestrioImpl;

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

// The same model with resolution 0 of 0 x 0: a camera without an engine context.
inline ModelRecord TestModelWithoutEngine(uint32_t flags = ModelFlagSensorCmos)
{
    ModelRecord model = TestModel(flags);
    model.resolution[0] = {0, 0};
    return model;
}

// Closes through the interface, as the host's Kestrio_Close does.
struct CloseCamera {
    template <class Camera>
    void operator()(Camera *camera) const
    {
        if (camera != nullptr)
            camera->Close();
    }
};
template <class Camera>
using CameraPtr = std::unique_ptr<Camera, CloseCamera>;
using TestCameraPtr = CameraPtr<TestCamera>;

// Opens a camera of the model as the registry's open does; white-balance mode 1 is
// temperature/tint, 0 RGB gains.
template <class Camera>
CameraPtr<Camera> OpenCameraOf(const ModelRecord &model, int whiteBalanceMode = 1, const char *storeRoot = nullptr)
{
    HKestrio handle = OpenCameraObject<Camera>("test", storeRoot, whiteBalanceMode, &model);
    return CameraPtr<Camera>(static_cast<Camera *>(CameraFromHandle(handle)));
}

inline TestCamera *OpenTestCamera(const ModelRecord &model, int whiteBalanceMode = 1,
                                  const char *storeRoot = nullptr)
{
    return OpenCameraOf<TestCamera>(model, whiteBalanceMode, storeRoot).release();
}

// Keeps an argument out of template deduction: the getter alone says what T is.
template <class T>
struct Given {
    using type = T;
};

// One slot call on an opened camera, for tables of cases: through the handle or the object.
using SlotCall = std::function<HRESULT(HKestrio, TestCamera &)>;

// An export called with the camera's handle and the given arguments.
template <class... Params, class... Args>
SlotCall Export(HRESULT (*exported)(HKestrio, Params...), Args... args)
{
    return [=](HKestrio h, TestCamera &) { return exported(h, args...); };
}

// A getter export given a value to write into.
template <class T>
SlotCall ExportInto(HRESULT (*get)(HKestrio, T *))
{
    return [=](HKestrio h, TestCamera &) {
        T value{};
        return get(h, &value);
    };
}

// A getter export given a value that starts at initial and must read expected afterwards.
template <class T>
SlotCall ExportWrites(HRESULT (*get)(HKestrio, T *), typename Given<T>::type initial, typename Given<T>::type expected)
{
    return [=](HKestrio h, TestCamera &) {
        T value = initial;
        const HRESULT hr = get(h, &value);
        EXPECT_EQ(value, expected);
        return hr;
    };
}

// A method of the camera object called with the given arguments.
template <class Object, class... Params, class... Args>
SlotCall Method(HRESULT (Object::*method)(Params...), Args... args)
{
    return [=](HKestrio, TestCamera &camera) { return (camera.*method)(args...); };
}

template <class Object, class T>
SlotCall MethodWrites(HRESULT (Object::*get)(T *), typename Given<T>::type initial,
                      typename Given<T>::type expected)
{
    return [=](HKestrio, TestCamera &camera) {
        T value = initial;
        const HRESULT hr = (camera.*get)(&value);
        EXPECT_EQ(value, expected);
        return hr;
    };
}

}  // namespace kestrio::test
