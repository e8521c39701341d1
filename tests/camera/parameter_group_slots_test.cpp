// Parameter groups through the camera's IKestrioPgt interface: what saving captures, listing,
// updating, importing, and what applying a group does to the engine, the driver and the
// stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_camera.h"
#include "test_host.h"

namespace kestrio {
namespace parameter_group_slots_test {

using test::OpenTestCamera;
using test::TestCamera;
using test::TestCameraPtr;
using test::TestModel;
using test::WaitFor;

// The interface's own answers: kChanged after the list changes, kEmptyName when saving with an
// empty name, and kDuplicateName when saving a name already in the list.
constexpr HRESULT kChanged = -1, kEmptyName = -2, kDuplicateName = -3;

template <class Camera>
IKestrioPgt *Pgt(Camera &camera)
{
    void *part = nullptr;
    // Reaches the group interface through the handle, as a host would. The test fails if the query
    // does not answer S_OK.
    EXPECT_EQ(CameraFromHandle(HandleFromCamera(&camera))->QueryInterface(IID_IKestrioPgt, &part), S_OK);
    return static_cast<IKestrioPgt *>(part);
}

int32_t SettingsInt(const ParameterGroupV4T &group, size_t offset)
{
    int32_t value;
    // memcpy reads the field from the raw settings bytes without an unaligned or type-punned
    // access.
    std::memcpy(&value, group.settings + offset, sizeof value);
    return value;
}

// A group built from the camera's current engine settings, changed by edit.
template <class Camera>
ParameterGroupV4T GroupFrom(Camera &camera, const char *name,
                            const std::function<void(ImgEngineSettings &)> &edit = {})
{
    ImgEngineSettings settings{};
    EXPECT_NE(ImgEngine_get_ParameterSnapshot(camera.settings().Engine().get(), &settings), 0);
    if (edit)
        edit(settings);
    ParameterGroupV4T group;
    // Zeroing first leaves every byte the builder does not set at zero, including the name's tail
    // and the fields a test sets later.
    std::memset(&group, 0, sizeof group);
    // Copying at most one byte less than the field keeps the name terminated by the zeroed last
    // byte.
    std::strncpy(group.name, name, sizeof group.name - 1);
    // The snapshot is copied byte for byte, so SettingsInt can read its fields back at the
    // settings_offset positions.
    std::memcpy(group.settings, &settings, sizeof settings);
    group.speed = static_cast<uint8_t>(camera.fake().Speed());
    // Only whether the device mode is non-zero is kept. The save test below sets mode 5 and reads
    // back 1.
    group.mode = camera.fake().Mode() != 0 ? 1 : 0;
    group.lightFrequency = static_cast<uint8_t>(settings.hz);
    return group;
}

TEST(ParameterGroupSlots, SaveAnswersByNameAndEngine)
{
    const ModelRecord noEngine = test::TestModelWithoutEngine();
    TestCameraPtr bare(OpenTestCamera(noEngine));
    // Without an engine, saving is refused and the list stays empty.
    EXPECT_EQ(Pgt(*bare)->SaveParameterGroup("day"), E_UNEXPECTED);
    EXPECT_EQ(Pgt(*bare)->get_ParameterGroupNumber(), 0);

    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    IKestrioPgt *pgt = Pgt(*camera);
    struct Step {
        const char *name;
        HRESULT result;
        int count;
    } steps[] = {
        {nullptr, E_POINTER, 0}, {"", kEmptyName, 0},     {"day", kChanged, 1},
        {"day", kDuplicateName, 1}, {"night", kChanged, 2},
    };
    // All steps share one camera, so the count carries over. Null and empty names add nothing, the
    // second "day" is a duplicate, and "night" makes two groups.
    for (const Step &s : steps) {
        EXPECT_EQ(pgt->SaveParameterGroup(s.name), s.result) << (s.name ? s.name : "null");
        EXPECT_EQ(pgt->get_ParameterGroupNumber(), s.count) << (s.name ? s.name : "null");
    }
}

TEST(ParameterGroupSlots, ListingCopiesGroupsAndAnEmptyKey)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    IKestrioPgt *pgt = Pgt(*camera);
    ASSERT_EQ(pgt->SaveParameterGroup("day"), kChanged);

    char key[32];
    // The key buffer is filled with 'x' first, so a key left unwritten could not pass as an empty
    // string.
    std::memset(key, 'x', sizeof key);
    EXPECT_EQ(pgt->get_ParameterGroupKey(nullptr), E_POINTER);
    ASSERT_EQ(pgt->get_ParameterGroupKey(key), S_OK);
    EXPECT_STREQ(key, "");

    ParameterGroupV4T group;
    EXPECT_EQ(pgt->get_ParameterGroup(0, nullptr), E_POINTER);
    ASSERT_EQ(pgt->get_ParameterGroup(0, &group), S_OK);
    EXPECT_STREQ(group.name, "day");
    // The 0xA5 pattern shows that a slot past the list is zeroed in full, not left as it was.
    std::memset(&group, 0xA5, sizeof group);
    ASSERT_EQ(pgt->get_ParameterGroup(1, &group), S_OK);
    const ParameterGroupV4T zero{};
    EXPECT_EQ(std::memcmp(&group, &zero, sizeof group), 0);
}

TEST(ParameterGroupSlots, SaveAndUpdateCaptureTheCurrentSettings)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    IKestrioPgt *pgt = Pgt(*camera);
    ImgEngineCtx *engine = camera->settings().Engine().get();
    // Every value a group captures is moved off its default before saving, so each field check
    // proves where it was captured from.
    ASSERT_NE(ImgEngine_put_ContrastGamma(engine, 10, 150), 0);
    ImgEngine_put_HZ(engine, 2);
    ASSERT_EQ(ImgEngine_get_HZ(engine), 2u);
    camera->fake().speed = 2;
    camera->fake().mode = 5;
    camera->settings().setCoolerTarget(-450);
    camera->settings().setTriggerExpoTime(7777);
    camera->settings().setVideoExpoTime(8888);
    ASSERT_EQ(pgt->SaveParameterGroup("day"), kChanged);

    ParameterGroupV4T group;
    ASSERT_EQ(pgt->get_ParameterGroup(0, &group), S_OK);
    EXPECT_EQ(SettingsInt(group, settings_offset::kGamma), 150);
    EXPECT_EQ(SettingsInt(group, settings_offset::kContrast), 10);
    EXPECT_EQ(group.speed, 2);
    EXPECT_EQ(group.mode, 1);
    EXPECT_EQ(group.lightFrequency, 2);
    // The cooler target -450 set above is saved as -300. The fan speed and cooler state are saved
    // as 0.
    EXPECT_EQ(group.coolerTarget, -300);
    EXPECT_EQ(group.triggerExpoTime, 7777u);
    EXPECT_EQ(group.videoExpoTime, 8888u);
    EXPECT_EQ(group.fanSpeed, 0);
    EXPECT_EQ(group.coolerState, 0);

    // Update past the list changes nothing; within it, the settings change and the name stays.
    ASSERT_NE(ImgEngine_put_ContrastGamma(engine, 10, 60), 0);
    camera->fake().speed = 0;
    // Index 1 is past the one-group list. The answer is still kChanged and no group is added.
    EXPECT_EQ(pgt->UpdateParameterGroup(1), kChanged);
    EXPECT_EQ(pgt->get_ParameterGroupNumber(), 1);
    EXPECT_EQ(pgt->UpdateParameterGroup(0), kChanged);
    ASSERT_EQ(pgt->get_ParameterGroup(0, &group), S_OK);
    EXPECT_STREQ(group.name, "day");
    EXPECT_EQ(SettingsInt(group, settings_offset::kGamma), 60);
    EXPECT_EQ(group.speed, 0);
}

TEST(ParameterGroupSlots, ImportReplacesTheListWithSafeRecords)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    IKestrioPgt *pgt = Pgt(*camera);
    std::vector<ParameterGroupV4T> five;
    for (int i = 0; i < 5; i++)
        five.push_back(GroupFrom(*camera, ("g" + std::to_string(i)).c_str()));
    ASSERT_EQ(pgt->ImportParameterGroups(five.data(), 5), kChanged);
    ASSERT_EQ(pgt->get_ParameterGroupNumber(), 5);

    // A null array with a non-zero count is refused, and the five groups stay.
    EXPECT_EQ(pgt->ImportParameterGroups(nullptr, 2), E_POINTER);
    EXPECT_EQ(pgt->get_ParameterGroupNumber(), 5);

    std::vector<ParameterGroupV4T> three(five.begin(), five.begin() + 3);
    // This record's name fills the field with no terminator, and its speed 200 is above the
    // model's range. Both are corrected as the record is stored.
    std::memset(three[2].name, 'n', sizeof three[2].name);  // unterminated
    three[2].speed = 200;
    ASSERT_EQ(pgt->ImportParameterGroups(three.data(), 3), kChanged);
    ASSERT_EQ(pgt->get_ParameterGroupNumber(), 3);
    ParameterGroupV4T group;
    ASSERT_EQ(pgt->get_ParameterGroup(2, &group), S_OK);
    // The stored name is cut one byte short of the field to make room for its terminator.
    EXPECT_EQ(std::strlen(group.name), sizeof group.name - 1);
    EXPECT_EQ(group.speed, 3);  // the model's highest

    // A null array with count zero is taken and empties the list.
    ASSERT_EQ(pgt->ImportParameterGroups(nullptr, 0), kChanged);
    EXPECT_EQ(pgt->get_ParameterGroupNumber(), 0);
}

TEST(ParameterGroupSlots, ApplyingClampsAndReachesEngineAndDriver)
{
    const ModelRecord model = TestModel();
    TestCameraPtr camera(OpenTestCamera(model));
    IKestrioPgt *pgt = Pgt(*camera);
    // The group's values are pushed out of range. Target 5 reads back 16, gamma 500 reads back
    // 180, contrast -300 reads back -100, and hue 20 passes as given.
    ParameterGroupV4T group = GroupFrom(*camera, "clamped", [](ImgEngineSettings &s) {
        s.autoExpoTarget = 5;
        s.gamma = 500;
        s.contrast = -300;
        s.hue = 20;
        s.hz = 0;  // the record's own byte is what applies
    });
    group.lightFrequency = 0x81;
    group.speed = 1;
    group.mode = 0;
    group.triggerExpoTime = 123456;
    group.videoExpoTime = 234567;
    ASSERT_EQ(pgt->ImportParameterGroups(&group, 1), kChanged);
    ImgEngineCtx *engine = camera->settings().Engine().get();
    // The engine frequency is set to 2 after the import, so reading 1 after the apply shows that
    // the group's lightFrequency byte was applied.
    ImgEngine_put_HZ(engine, 2);
    ASSERT_EQ(ImgEngine_get_HZ(engine), 2u);
    // The call log is cleared so that only the apply's writes are checked.
    camera->fake().ClearCalls();

    ASSERT_EQ(pgt->ApplyParameterGroup(0), S_OK);
    uint8_t target = 0;
    int contrast = 0, gamma = 0, hsb[3] = {};
    ASSERT_NE(ImgEngine_get_AutoExpoTarget(engine, &target), 0);
    ASSERT_NE(ImgEngine_get_ContrastGamma(engine, &contrast, &gamma), 0);
    ASSERT_NE(ImgEngine_get_HueSaturationBrightness(engine, hsb), 0);
    EXPECT_EQ(target, 16);
    EXPECT_EQ(gamma, 180);
    EXPECT_EQ(contrast, -100);
    EXPECT_EQ(hsb[0], 20);
    EXPECT_EQ(ImgEngine_get_HZ(engine), 1u);

    const std::vector<std::string> calls = camera->fake().Calls();
    EXPECT_TRUE(test::AnyStartsWith(calls, "ApplyExposure "));
    EXPECT_TRUE(test::AnyStartsWith(calls, "SetGain "));
    EXPECT_TRUE(test::AnyStartsWith(calls, "SetSpeed 1"));
    EXPECT_EQ(camera->fake().Speed(), 1);
    EXPECT_EQ(camera->fake().Mode(), 0);
    EXPECT_EQ(camera->settings().triggerExpoTime(), 123456u);
    EXPECT_EQ(camera->settings().videoExpoTime(), 234567u);
    // The stored group is as imported; only what was applied was clamped.
    ParameterGroupV4T stored;
    ASSERT_EQ(pgt->get_ParameterGroup(0, &stored), S_OK);
    EXPECT_EQ(SettingsInt(stored, settings_offset::kGamma), 500);
}

TEST(ParameterGroupSlots, ApplyingClampsExposureAndGainToTheModelsRanges)
{
    // The test model: exposure 100..2,000,000 us, gain 100..300 %.
    struct Case {
        const char *what;
        uint32_t expoTime;
        uint16_t gain;
        uint16_t gainWritten;
    } cases[] = {
        {"zeroed group", 0, 0, 100},
        {"below the ranges", 99, 99, 100},
        {"above the ranges", 0xFFFFFFFFu, 0xFFFF, 300},
        {"within the ranges", 150000, 200, 200},
    };
    for (const Case &c : cases) {
        const ModelRecord model = TestModel();
        TestCameraPtr camera(OpenTestCamera(model));
        // Each case uses a fresh camera. Auto exposure is off in the group, which carries its own
        // time and gain.
        ParameterGroupV4T group = GroupFrom(*camera, "imported", [&](ImgEngineSettings &s) {
            s.autoExpoOn = 0;
            s.expoTime = c.expoTime;
            s.gain = c.gain;
        });
        ASSERT_EQ(Pgt(*camera)->ImportParameterGroups(&group, 1), kChanged) << c.what;
        camera->fake().ClearCalls();
        ASSERT_EQ(Pgt(*camera)->ApplyParameterGroup(0), S_OK) << c.what;
        std::vector<uint32_t> exposures;
        std::vector<std::string> gains;
        for (const std::string &call : camera->fake().Calls()) {
            if (call.rfind("ApplyExposure ", 0) == 0)
                exposures.push_back(static_cast<uint32_t>(std::stoul(call.substr(14))));
            if (call.rfind("SetGain ", 0) == 0)
                gains.push_back(call);
        }
        // Exactly one gain write is expected, held to 100 below the range and 300 above it. There
        // may be several exposure writes, and each must be within 100..2,000,000.
        EXPECT_EQ(gains, std::vector<std::string>{"SetGain " + std::to_string(c.gainWritten)}) << c.what;
        ASSERT_FALSE(exposures.empty()) << c.what;
        for (uint32_t us : exposures) {
            EXPECT_GE(us, 100u) << c.what;
            EXPECT_LE(us, 2000000u) << c.what;
        }
    }
}

TEST(ParameterGroupSlots, ApplyingNothingIsNoFailure)
{
    const ModelRecord model = TestModel();
    const ModelRecord noEngine = test::TestModelWithoutEngine();
    struct Case {
        const char *what;
        const ModelRecord *model;
        const char *name;
        unsigned index;
    } cases[] = {
        {"past the list", &model, "day", 1},
        {"unnamed group", &model, "", 0},
        {"no engine", &noEngine, "day", 0},
    };
    // Applying an index past the list, an unnamed group, or any group without an engine answers
    // S_OK but writes nothing. The call log stays empty, and the speed still reads 3, not the
    // group's 1.
    for (const Case &c : cases) {
        TestCameraPtr camera(OpenTestCamera(*c.model));
        ParameterGroupV4T group{};
        std::strcpy(group.name, c.name);
        group.speed = 1;
        ASSERT_EQ(Pgt(*camera)->ImportParameterGroups(&group, 1), kChanged) << c.what;
        EXPECT_EQ(Pgt(*camera)->ApplyParameterGroup(c.index), S_OK) << c.what;
        EXPECT_TRUE(camera->fake().Calls().empty()) << c.what;
        EXPECT_EQ(camera->fake().Speed(), 3) << c.what;
    }
}

TEST(ParameterGroupSlots, FanAndCoolerBytesApplyOnModelsThatHaveThem)
{
    struct Case {
        uint32_t flags;
        HRESULT deviceAnswer;
        std::vector<std::string> writes;
        HRESULT result;
    } cases[] = {
        {ModelFlagSensorCmos, S_OK, {}, S_OK},
        {ModelFlagSensorCmos | ModelFlagFan, S_OK, {"PutFanSpeed 7"}, S_OK},
        {ModelFlagSensorCmos | ModelFlagCooler, S_OK, {"PutTecEnable 1"}, S_OK},
        {ModelFlagSensorCmos | ModelFlagFan | ModelFlagCooler, S_OK, {"PutFanSpeed 7", "PutTecEnable 1"}, S_OK},
        // A write the device refused is reported, after the rest was applied.
        {ModelFlagSensorCmos | ModelFlagFan | ModelFlagCooler, E_FAIL, {"PutFanSpeed 7", "PutTecEnable 1"}, E_FAIL},
    };
    // Fan and cooler bytes are written only on models with that flag. A refused write turns the
    // result into E_FAIL, but the group's speed 2 is applied in every case.
    for (const Case &c : cases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        ParameterGroupV4T group = GroupFrom(*camera, "cooled");
        group.fanSpeed = 7;
        group.coolerState = 1;
        group.speed = 2;
        ASSERT_EQ(Pgt(*camera)->ImportParameterGroups(&group, 1), kChanged);
        camera->fake().coolingResult = c.deviceAnswer;
        camera->fake().ClearCalls();
        EXPECT_EQ(Pgt(*camera)->ApplyParameterGroup(0), c.result) << c.flags;
        std::vector<std::string> writes;
        for (const std::string &call : camera->fake().Calls())
            if (call.rfind("PutFanSpeed", 0) == 0 || call.rfind("PutTecEnable", 0) == 0)
                writes.push_back(call);
        EXPECT_EQ(writes, c.writes) << c.flags;
        EXPECT_EQ(camera->fake().Speed(), 2) << c.flags;
    }
}

TEST(ParameterGroupSlots, ApplyingAnotherSpeedRestartsAStreamingCcdOnly)
{
    struct Case {
        uint32_t flags;
        bool restarts;
    } cases[] = {{ModelFlagCcdProgressive, true}, {ModelFlagCcdInterlaced, true}, {ModelFlagSensorCmos, false}};
    for (const Case &c : cases) {
        const ModelRecord model = TestModel(c.flags);
        TestCameraPtr camera(OpenTestCamera(model));
        HKestrio h = HandleFromCamera(camera.get());
        // Only the CCD models make the fake need a restart for a speed change. A stop counted
        // during the apply is what shows the restart.
        camera->fake().speedNeedsRestart = (c.flags & ModelFlagSensorCmos) == 0;
        ParameterGroupV4T group = GroupFrom(*camera, "slow");
        group.speed = 1;
        ASSERT_EQ(Pgt(*camera)->ImportParameterGroups(&group, 1), kChanged);

        test::FrameCounter host;
        ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &host), S_OK);
        ASSERT_TRUE(WaitFor([&] { return host.frames.load() > 0; }));
        const int stopsBefore = camera->fake().stops.load();

        EXPECT_EQ(Pgt(*camera)->ApplyParameterGroup(0), S_OK) << c.flags;
        EXPECT_EQ(camera->fake().Speed(), 1) << c.flags;
        EXPECT_EQ(camera->fake().stops.load() > stopsBefore, c.restarts) << c.flags;
        const int after = host.frames.load();
        // New frames after the apply show that the stream runs again, whether or not it was
        // restarted.
        EXPECT_TRUE(WaitFor([&] { return host.frames.load() > after; })) << c.flags;  // streaming again
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
    }
}

// A group that changes the output depth of a running camera with a 12-bit output goes in with
// the stream's threads ended and restarts it: the group's speed is written before the read
// thread re-programs the depth at its first frame, and the context swaps there. A group of the
// same depth changes no depth and restarts nothing.
TEST(ParameterGroupSlots, ApplyingAnotherBitDepthWhileStreamingRestartsAfterTheSpeed)
{
    const ModelRecord model = TestModel(ModelFlagSensorCmos | ModelFlagBitDepth12);
    struct Case {
        const char *what;
        bool groupHighBitDepth, startHighBitDepth;
        uint8_t speed;
        bool restarts;
    } const cases[] = {
        {"to 12 bits with another speed", true, false, 2, true},
        {"to 8 bits with another speed", false, true, 1, true},
        {"the same depth", true, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::CameraPtr<test::TestDepthCamera> camera = test::OpenCameraOf<test::TestDepthCamera>(model);
        ASSERT_NE(camera, nullptr);
        HKestrio h = HandleFromCamera(camera.get());
        ParameterGroupV4T group = GroupFrom(*camera, "depth", [&](ImgEngineSettings &s) {
            // Only the high bit depth bit of the snapshot's options is changed. The other bits
            // keep the camera's values.
            s.options = c.groupHighBitDepth ? (s.options | kestrio::OptionHighBitDepth)
                                            : (s.options & ~kestrio::OptionHighBitDepth);
        });
        group.speed = c.speed;
        ASSERT_EQ(Pgt(*camera)->ImportParameterGroups(&group, 1), kChanged);
        // The camera's depth is set apart from the group. This way each case starts from the other
        // depth or from the same one.
        ASSERT_EQ(camera->put_HighBitDepth(c.startHighBitDepth ? 1 : 0), S_OK);

        test::FrameCounter host;
        ASSERT_EQ(Kestrio_StartPushMode(h, test::FrameCounter::OnData, &host), S_OK);
        ASSERT_TRUE(WaitFor([&] { return host.frames.load() > 0; }));
        ASSERT_EQ(camera->settings().HighBitDepthContext(), c.startHighBitDepth);
        // Stream starts are counted from here, so only a restart made by the apply can raise the
        // count.
        const int startsBefore = camera->fake().streamStarts.load();
        camera->fake().ClearCalls();

        EXPECT_EQ(Pgt(*camera)->ApplyParameterGroup(0), S_OK);
        EXPECT_EQ(camera->fake().Speed(), c.speed);
        // The context swap is waited for, not checked at once, because the read thread makes it at
        // its first frame after the restart.
        EXPECT_TRUE(WaitFor([&] { return camera->settings().HighBitDepthContext() == c.groupHighBitDepth; }));
        const int after = host.frames.load();
        EXPECT_TRUE(WaitFor([&] { return host.frames.load() > after; }));  // streaming again
        EXPECT_EQ(camera->fake().streamStarts.load() > startsBefore, c.restarts);
        EXPECT_EQ(Kestrio_Stop(h), S_OK);
        const std::vector<std::string> calls = camera->fake().Calls();
        // The call log is read after the stop. When the case restarts, the speed write must come
        // before the depth write; when the depth stays, no depth write may appear at all.
        const auto speedAt = std::find(calls.begin(), calls.end(), "SetSpeed " + std::to_string(c.speed));
        const auto depthAt = std::find(calls.begin(), calls.end(),
                                       std::string("PutHighBitDepth ") + (c.groupHighBitDepth ? "1" : "0"));
        ASSERT_NE(speedAt, calls.end());
        if (c.restarts) {
            ASSERT_NE(depthAt, calls.end());
            EXPECT_LT(speedAt - calls.begin(), depthAt - calls.begin());
        } else {
            EXPECT_EQ(depthAt, calls.end());
        }
        int on = -1;
        // The camera's depth setting reads back as the group's, in every case.
        ASSERT_EQ(camera->get_HighBitDepth(&on), S_OK);
        EXPECT_EQ(on, c.groupHighBitDepth ? 1 : 0);
    }
}

}  // namespace parameter_group_slots_test
}  // namespace kestrio
