// The second group of 1360 x 1024 CCD cameras through the exported functions, beyond what the
// CCD models' row table walks: the no-frame limit that each model's frame deadline makes, the
// colour options where a model has colour constants (Yvarin03 although mono), the cooler byte
// and the other camera bytes of a saved group, and a speed accepted on a device opened by a
// serial-number query that takes effect at the next Start.
#include <gtest/gtest.h>

#include <vector>

#include "camera/streaming_camera.h"
#include "camera_fixture.h"
#include "ccd_models.h"
#include "engine/engine.h"

namespace kestrio::test {
namespace ccd_1360_second_camera_test {

constexpr uint32_t kMono = ModelFlagCcdProgressive | ModelFlagMono;
constexpr uint32_t kMonoCooled = kMono | ModelFlagCooledSensor;

struct Model {
    const char *name;
    sim::CcdCamera (*make)();
    uint32_t flags;
    uint32_t defaultExposure;
    bool coolerByte;
};

const Model kModels[] = {
    {"Yvarin03", sim::MakeYvarin03Camera, kMonoCooled, 12000, true},
    {"Zorvell02", sim::MakeZorvell02Camera, kMono, 110000, false},
    {"Zorvell03", [] { return sim::MakeZorvell03Camera(1); }, kMono, 110000, false},
    {"Zorvell04", sim::MakeZorvell04Camera, ModelFlagCcdProgressive, 110000, false},
    {"Zorvell05", [] { return sim::MakeZorvell05Camera(0); }, ModelFlagCcdProgressive, 110000, false},
    {"Yvarin05", [] { return sim::MakeYvarin05Camera(1); }, kMonoCooled, 110000, true},
};

class Ccd1360SecondCamera : public SimCameraTest {
protected:
    CameraHandle Open(const Model &model)
    {
        board_ = model.make();
        return OpenPresented(board_.controller, model.name, model.flags);
    }
    static IKestrioPgt &Groups(HKestrio h)
    {
        void *out = nullptr;
        EXPECT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioPgt, &out), S_OK);
        return *static_cast<IKestrioPgt *>(out);
    }
    sim::CcdCamera board_;
};

const Model &ModelNamed(const char *name)
{
    for (const Model &m : kModels)
        if (std::string(m.name) == name)
            return m;
    throw std::logic_error(name);
}

// A camera that sends nothing: each read gives up at the frame deadline (64 s, 244 s on
// Yvarin03) and the stream ends with the no-frame error once a read that started after the
// limit (twice the longest exposure and 2 s: 122 s, 482 s) returns empty: the third, not the
// second, which ends after the limit but started before it.
TEST_F(Ccd1360SecondCamera, SilenceEndsTheStreamAtTheThirdEmptyRead)
{
    const struct {
        const char *model;
        uint64_t thirdReadEndsMs;
    } kCases[] = {{"Zorvell02", 192000}, {"Yvarin03", 732000}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.model);
        ClockSpeedScope fast(5000);
        CameraHandle camera = Open(ModelNamed(c.model));
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        camera_->holdAfter(0);
        Recorder host;
        StopStreamOnExit stop{h};
        const uint64_t startedAt = ClockNowMs();
        ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, &Recorder::OnEvent, &host), S_OK);
        EXPECT_TRUE(host.WaitUntil([&] { return host.CountLocked(EventError) > 0; }));
        EXPECT_GE(ClockNowMs() - startedAt, c.thirdReadEndsMs);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        EXPECT_EQ(host.Count(EventImage), 0u);
    }
}

// Options 13 and 14 start on and answer S_OK on every model. On the colour models option 14
// switches the pre-gains (337, 221, 311, or unity) at once: a uniform grey raw frame comes out
// with red and blue above green, then grey. Yvarin03's grey engine takes its matrix and
// pre-gains but its image stays grey either way, as a mono model's does.
TEST_F(Ccd1360SecondCamera, ColourOptionsFollowTheModelsConstants)
{
    for (const Model &model : kModels) {
        SCOPED_TRACE(model.name);
        CameraHandle camera = Open(model);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        for (const int option : {OptionColorMatrixEnable, OptionWhiteBalancePreGain}) {
            int flag = -1;
            ASSERT_EQ(Kestrio_get_Option(h, option, &flag), S_OK);
            EXPECT_EQ(flag, 1);
            EXPECT_EQ(Kestrio_put_Option(h, option, 0), S_OK);
            ASSERT_EQ(Kestrio_get_Option(h, option, &flag), S_OK);
            EXPECT_EQ(flag, 0);
            EXPECT_EQ(Kestrio_put_Option(h, option, 1), S_OK);
        }
        auto *object = dynamic_cast<StreamingCamera *>(CameraFromHandle(h));
        ASSERT_NE(object, nullptr);
        const auto uniform = [&] {
            std::vector<uint8_t> raw(size_t{1360} * 1024, 100);
            std::vector<uint8_t> rgb(size_t{1360} * 3 * 1024 + 64);
            PLHlper::EngineRef engine = object->settings().Engine();
            if (!engine)
                return std::vector<int>{};
            if ((model.flags & ModelFlagMono) != 0)
                ImgEngine_ProcessMono(engine.get(), raw.data(), rgb.data(), nullptr);
            else
                ImgEngine_ProcessRaw(engine.get(), raw.data(), rgb.data(), nullptr);
            const size_t middle = (size_t{512} * 1360 + 680) * 3;
            return std::vector<int>{rgb[middle], rgb[middle + 1], rgb[middle + 2]};
        };
        const std::vector<int> on = uniform();
        ASSERT_EQ(on.size(), 3u);
        ASSERT_EQ(Kestrio_put_Option(h, OptionWhiteBalancePreGain, 0), S_OK);
        const std::vector<int> off = uniform();
        ASSERT_EQ(off.size(), 3u);
        EXPECT_NEAR(off[0], off[1], 1);
        EXPECT_NEAR(off[2], off[1], 1);
        if ((model.flags & ModelFlagMono) != 0) {
            EXPECT_EQ(on, off);
        } else {
            EXPECT_GT(on[0], on[1] + 10);
            EXPECT_GT(on[2], on[1] + 10);
        }
    }
}

// A group saved right after open: speed 1, mode 0 (also after put_Mode(1), which is refused),
// the cooler byte 1 on the cooled-sensor models and 0 on the others, the cooler target -100,
// the trigger mode's 5 s and the model's default exposure as the video mode's.
TEST_F(Ccd1360SecondCamera, ASavedGroupCarriesTheModelsCameraBytes)
{
    for (const Model &model : kModels) {
        SCOPED_TRACE(model.name);
        CameraHandle camera = Open(model);
        HKestrio h = camera.get();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Kestrio_put_Mode(h, 1), E_NOTIMPL);
        IKestrioPgt &groups = Groups(h);
        groups.SaveParameterGroup("saved");
        ASSERT_EQ(groups.get_ParameterGroupNumber(), 1);
        ParameterGroupV4T group;
        ASSERT_EQ(groups.get_ParameterGroup(0, &group), S_OK);
        const auto *bytes = reinterpret_cast<const uint8_t *>(&group);
        EXPECT_EQ(bytes[244], 1);
        EXPECT_EQ(bytes[245], 0);
        EXPECT_EQ(bytes[247], 0);
        EXPECT_EQ(bytes[248], model.coolerByte ? 1 : 0);
        EXPECT_EQ(group.coolerTarget, -100);
        EXPECT_EQ(group.triggerExpoTime, 5000000u);
        EXPECT_EQ(group.videoExpoTime, model.defaultExposure);
    }
}

// A serial-number query leaves the device open; a speed asked for then is answered S_OK and
// taken at the next Start: the table's speed entries at speed 0 (48 := 1, 55 := 34 in the long
// form), and a second exposure period at 14.3 MHz.
TEST_F(Ccd1360SecondCamera, ASpeedAcceptedOnAnOpenDeviceTakesEffectAtTheStart)
{
    CameraHandle camera = Open(ModelNamed("Zorvell03"));
    HKestrio h = camera.get();
    ASSERT_NE(h, nullptr);
    char serial[32] = {};
    ASSERT_EQ(Kestrio_get_SerialNumber(h, serial), S_OK);
    ASSERT_EQ(Kestrio_put_Speed(h, 0), S_OK);
    unsigned short speed = 9;
    ASSERT_EQ(Kestrio_get_Speed(h, &speed), S_OK);
    EXPECT_EQ(speed, 0);
    Recorder events;
    StopStreamOnExit stop{h};
    ASSERT_EQ(Kestrio_StartPullModeWithCallback(h, Recorder::OnEvent, &events), S_OK);
    ASSERT_TRUE(events.WaitUntil([&] { return events.CountLocked(EventImage) >= 1; }));
    ASSERT_EQ(Kestrio_Stop(h), S_OK);
    const std::vector<sim::TgWrite> writes = board_.timingGenerator->writes();
    std::vector<uint32_t> register48, register55;
    size_t tableEnd = 0;
    for (size_t i = 0; i < writes.size(); i++) {
        EXPECT_TRUE(writes[i].longForm);
        if (writes[i].reg == 48)
            register48.push_back(writes[i].value);
        if (writes[i].reg == 55)
            register55.push_back(writes[i].value);
        if (writes[i].reg == 21)
            tableEnd = i + 1;
    }
    EXPECT_EQ(register48, std::vector<uint32_t>{1});
    EXPECT_EQ(register55, std::vector<uint32_t>{34});
    // Right after the table, 110,000 us at 14.3182 MHz: no whole period of 132,208 us, 876 lines
    // (177 left). Automatic exposure may write others later.
    ASSERT_GE(writes.size(), tableEnd + 2);
    EXPECT_EQ(writes[tableEnd].reg, 99);
    EXPECT_EQ(writes[tableEnd].value, 4096u);
    EXPECT_EQ(writes[tableEnd + 1].reg, 100);
    EXPECT_EQ(writes[tableEnd + 1].value, 177u << 12);
}

}  // namespace ccd_1360_second_camera_test
}  // namespace kestrio::test
