/*
 * Checks a camera parameter-group list against fixed expectations: the key built from a store
 * path, saving, updating and importing 264-byte group records, clamping a group before it is
 * applied, and packing groups into a tagged, keyed, CRC-checked blob and reading it back, older
 * record sizes included. Helpers build an engine settings snapshot and a capture whose settings
 * pointer names that snapshot, so edits to the snapshot reach what the list saves. Most tests are
 * tables of cases run in a loop under SCOPED_TRACE, each on a fresh list built from a store path
 * and a white-balance mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera/parameter_group.h"
#include "engine/engine_types.h"

namespace kestrio {
namespace parameter_group_test {

// The group's view of the settings block must match the engine's.
static_assert(sizeof(ImgEngineSettings) == kEngineSettingsBytes);
// The settings_offset constants locate fields inside a group's raw settings bytes, so each must
// equal the engine struct's real offset or clamping would touch the wrong bytes.
static_assert(offsetof(ImgEngineSettings, autoExpoTarget) == settings_offset::kAutoExpoTarget);
static_assert(offsetof(ImgEngineSettings, hue) == settings_offset::kHue);
static_assert(offsetof(ImgEngineSettings, saturation) == settings_offset::kSaturation);
static_assert(offsetof(ImgEngineSettings, brightness) == settings_offset::kBrightness);
static_assert(offsetof(ImgEngineSettings, contrast) == settings_offset::kContrast);
static_assert(offsetof(ImgEngineSettings, gamma) == settings_offset::kGamma);
static_assert(offsetof(ImgEngineSettings, temp) == settings_offset::kTemp);
static_assert(offsetof(ImgEngineSettings, tint) == settings_offset::kTint);
static_assert(offsetof(ImgEngineSettings, levelLow) == settings_offset::kLevelLow);
static_assert(offsetof(ImgEngineSettings, levelHigh) == settings_offset::kLevelHigh);
static_assert(offsetof(ImgEngineSettings, vignetOn) == settings_offset::kVignetEnable);
static_assert(offsetof(ImgEngineSettings, vignetAmount) == settings_offset::kVignetAmount);
static_assert(offsetof(ImgEngineSettings, vignetMidPoint) == settings_offset::kVignetMidPoint);
static_assert(offsetof(ImgEngineSettings, hz) == settings_offset::kLightFrequency);

// The first field is the highest speed index the model allows and the second picks
// temperature/tint white balance; false means the temp and tint fields hold packed RGB gains.
constexpr ParameterGroupLimits kTempTint{3, true};
constexpr ParameterGroupLimits kRgbGain{3, false};

// Bit by bit, as ITU-T V.42 describes it: the test's own reference, not the table of the code.
uint32_t ReferenceCrc32(const uint8_t *data, size_t size)
{
    // Starts from all ones and inverts at the end, so an empty input gives 0, as the
    // Crc32(nullptr, 0) check expects.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

uint32_t Le32(const uint8_t *p)
{
    // Reads four bytes little-endian; the top byte is widened to uint32_t before the 24-bit shift
    // so a byte at or above 0x80 is not shifted into the sign bit of int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// An engine settings snapshot as the engine would hand it over.
ImgEngineSettings Settings()
{
    // Every value lies inside the ranges applying clamps to, so "values within pass" can compare
    // the applied block byte for byte with this snapshot; a midpoint of 0.125 is also what import
    // puts in place of a non-finite midpoint.
    ImgEngineSettings s{};
    s.autoExpoTarget = 120;
    s.expoTime = 150000;
    s.hue = 10;
    s.saturation = 128;
    s.brightness = -5;
    s.contrast = 20;
    s.gamma = 100;
    s.temp = 6503;
    s.tint = 1000;
    for (int i = 0; i < 4; i++)
        s.levelLow[i] = 0, s.levelHigh[i] = 255;
    s.vignetAmount = 0.0;
    s.vignetMidPoint = 0.125;
    s.hz = 1;
    return s;
}

// The capture's settings pointer names this object's own member, so changing settings after
// construction changes what a save reads; copying or moving a Capture would leave the pointer
// naming the source object.
struct Capture {
    Capture() : settings(Settings())
    {
        capture.settings = reinterpret_cast<const uint8_t *>(&settings);
        capture.speed = 2;
        capture.mode = 1;
        capture.coolerTarget = -100;
        capture.triggerExpoTime = 5000000;
        capture.videoExpoTime = 150000;
    }
    ImgEngineSettings settings;
    ParameterGroupCapture capture;
};

// Reads the raw settings bytes of a record back into the engine struct so tests can check single
// fields.
ImgEngineSettings SettingsOf(const ParameterGroupV4T &group)
{
    ImgEngineSettings s;
    std::memcpy(&s, group.settings, sizeof s);
    return s;
}

ParameterGroupV4T Named(const char *name, const ImgEngineSettings &settings = Settings())
{
    ParameterGroupV4T group{};
    // Copying at most size - 1 characters into the value-initialised record leaves the last name
    // byte zero, so the name is always terminated.
    std::strncpy(group.name, name, sizeof group.name - 1);
    std::memcpy(group.settings, &settings, sizeof settings);
    return group;
}

std::vector<std::string> Names(const ParameterGroup &list)
{
    std::vector<std::string> names;
    // Each name is read up to its NUL, so the list's records must hold terminated names.
    for (const auto &group : list.groups())
        names.emplace_back(group.name);
    return names;
}

TEST(ParameterGroupCrc, StandardCheckValues)
{
    const std::string check = "123456789";
    // Both strings have well-known CRC-32 results, which pins the polynomial, the reflection and
    // the final inversion.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(check.data()), check.size()), 0xCBF43926u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t *>(fox.data()), fox.size()), 0x414FA339u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    // A thousand bytes built from i * 7 + (i >> 3) cover every byte value across several table
    // lookups, and the result is compared with the bitwise reference.
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), ReferenceCrc32(bytes.data(), bytes.size()));
}

TEST(ParameterGroup, KeyFromStorePath)
{
    struct Case {
        const char *storePath;
        uint8_t whiteBalanceMode;
        const char *key;
    };
    // The key is the text after the last backslash, with "@WBRGB" added when the white-balance
    // mode is 0, cut to 31 characters plus NUL; a null path or one with no backslash gives an
    // empty key. For example, the 26 letters plus "@WBRGB" make 32 characters, so the last G is
    // lost.
    const Case kCases[] = {
        {nullptr, 1, ""},
        {nullptr, 0, ""},
        {"root\\Kelvast01", 1, "Kelvast01"},
        {"root\\Kelvast01", 0, "Kelvast01@WBRGB"},
        {"a\\b\\Model", 1, "Model"},
        {"no separator", 0, ""},
        {"root\\", 0, "@WBRGB"},
        {"root\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"root\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ@WBRG"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.storePath ? c.storePath : "(null)");
        ParameterGroup list(c.storePath, c.whiteBalanceMode);
        char key[32];
        // Filling the buffer with 'x' first shows that the key is terminated by the call, not by
        // leftover zeros.
        std::memset(key, 'x', sizeof key);
        ASSERT_EQ(list.get_ParameterGroupKey(key), S_OK);
        EXPECT_STREQ(key, c.key);
        // The list hands back the very pointer it was given, null included.
        EXPECT_EQ(list.storePath(), c.storePath);
    }
    ParameterGroup list(nullptr, 1);
    // A null output buffer is refused with E_POINTER.
    EXPECT_EQ(list.get_ParameterGroupKey(nullptr), E_POINTER);
}

TEST(ParameterGroup, SaveResults)
{
    Capture c;
    // A copy of the capture with no engine settings, which a save refuses.
    ParameterGroupCapture noEngine = c.capture;
    noEngine.settings = nullptr;
    const std::string longName(200, 'L');
    const std::string cutName(127, 'L');
    const std::string otherLongName = cutName + "different";
    struct Step {
        const char *name;
        const ParameterGroupCapture *capture;
        HRESULT result;
        std::vector<std::string> names;  // the list afterwards
    };
    // Steps run in order on one list: -1 means saved, -2 an empty name, -3 a name already kept,
    // E_POINTER a null name and E_UNEXPECTED a missing settings block; only -1 adds a record.
    // Names longer than 127 characters are cut, and comparison is case-sensitive, so "First" is
    // new beside "first".
    const Step kSteps[] = {
        {"first", &noEngine, E_UNEXPECTED, {}},
        {"", &c.capture, -2, {}},
        {nullptr, &c.capture, E_POINTER, {}},
        {"first", &c.capture, -1, {"first"}},
        {"first", &c.capture, -3, {"first"}},
        {"second", &c.capture, -1, {"first", "second"}},
        {longName.c_str(), &c.capture, -1, {"first", "second", cutName}},
        // Names are compared as kept: another name that is cut to the same 127 characters.
        {otherLongName.c_str(), &c.capture, -3, {"first", "second", cutName}},
        {"First", &c.capture, -1, {"first", "second", cutName, "First"}},
    };
    ParameterGroup list(nullptr, 1);
    for (const auto &s : kSteps) {
        SCOPED_TRACE(s.name ? std::string(s.name).substr(0, 20) : "(null)");
        EXPECT_EQ(list.SaveParameterGroup(s.name, *s.capture), s.result);
        EXPECT_EQ(Names(list), s.names);
        EXPECT_EQ(list.get_ParameterGroupNumber(), s.names.size());
    }
}

TEST(ParameterGroup, SavedRecordFields)
{
    struct Case {
        int speed, mode;
        int32_t coolerTarget;
        uint32_t hz;
        uint8_t speedByte, modeByte;
        int32_t storedTarget;
    };
    // Each row gives the capture inputs and the record bytes they should become: speed 0x1FF
    // arrives as 0xFF, any non-zero mode as 1, light frequency 0x102 as its low byte 2, and the
    // cooler target is held within -300 to 300, so -450 is stored as -300.
    const Case kCases[] = {
        {2, 1, -100, 1, 2, 1, -100},  {0x1FF, 0, -450, 0, 0xFF, 0, -300}, {3, 5, 450, 2, 3, 1, 300},
        {1, -1, 300, 0x102, 1, 1, 300}, {0, 0, -300, 0, 0, 0, -300},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << "speed " << k.speed << " cooler " << k.coolerTarget);
        Capture c;
        // Written through the capture's settings pointer, so the saved block and byte 246 both see
        // this frequency.
        c.settings.hz = k.hz;
        c.capture.speed = k.speed;
        c.capture.mode = k.mode;
        c.capture.coolerTarget = k.coolerTarget;
        c.capture.fanSpeed = 3;
        c.capture.coolerState = 1;
        ParameterGroup list(nullptr, 1);
        ASSERT_EQ(list.SaveParameterGroup("g", c.capture), -1);
        ParameterGroupV4T group;
        ASSERT_EQ(list.get_ParameterGroup(0, &group), S_OK);
        const auto *bytes = reinterpret_cast<const uint8_t *>(&group);
        EXPECT_STREQ(group.name, "g");
        // Record layout: name in bytes 0 to 127, the 116-byte settings block from 128, then single
        // bytes for speed, mode, light frequency, fan speed and cooler state at 244 to 248, three
        // zero bytes, and little-endian words for cooler target, trigger exposure and video
        // exposure at 252, 256 and 260.
        EXPECT_EQ(std::memcmp(bytes + 128, &c.settings, 116), 0);
        EXPECT_EQ(bytes[244], k.speedByte);
        EXPECT_EQ(bytes[245], k.modeByte);
        EXPECT_EQ(bytes[246], k.hz & 0xFF);
        EXPECT_EQ(bytes[247], 3);
        EXPECT_EQ(bytes[248], 1);
        EXPECT_EQ(bytes[249] | bytes[250] | bytes[251], 0);
        EXPECT_EQ(static_cast<int32_t>(Le32(bytes + 252)), k.storedTarget);
        EXPECT_EQ(Le32(bytes + 256), 5000000u);
        EXPECT_EQ(Le32(bytes + 260), 150000u);
        // The name "g" with its NUL takes bytes 0 and 1; every byte after that must be zero, so no
        // stale data leaks into a saved name.
        for (int i = 2; i < 128; i++)
            ASSERT_EQ(bytes[i], 0) << "name byte " << i;
    }
}

TEST(ParameterGroup, GetPastTheListWritesZeros)
{
    Capture c;
    ParameterGroup list(nullptr, 1);
    ASSERT_EQ(list.SaveParameterGroup("g", c.capture), -1);
    ParameterGroupV4T group;
    // Filling with 0xCC shows that an index past the end still writes a whole zero record and
    // reports S_OK.
    std::memset(&group, 0xCC, sizeof group);
    EXPECT_EQ(list.get_ParameterGroup(1, &group), S_OK);
    const ParameterGroupV4T zero{};
    EXPECT_EQ(std::memcmp(&group, &zero, sizeof group), 0);
    EXPECT_EQ(list.get_ParameterGroup(0, nullptr), E_POINTER);
}

TEST(ParameterGroup, UpdateKeepsTheNameAndReplacesTheRest)
{
    Capture c;
    ParameterGroup list(nullptr, 1);
    ASSERT_EQ(list.SaveParameterGroup("a", c.capture), -1);
    ASSERT_EQ(list.SaveParameterGroup("b", c.capture), -1);

    Capture changed;
    changed.settings.gamma = 150;
    changed.capture.speed = 0;
    // Updating record 1 keeps its name "b" and takes everything else from the new capture, leaving
    // record 0 alone.
    EXPECT_EQ(list.UpdateParameterGroup(1, changed.capture), -1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SettingsOf(list.groups()[1]).gamma, 150);
    EXPECT_EQ(list.groups()[1].speed, 0);
    EXPECT_EQ(SettingsOf(list.groups()[0]).gamma, 100);

    // Past the list: nothing changes, the answer is the same.
    EXPECT_EQ(list.UpdateParameterGroup(2, changed.capture), -1);
    EXPECT_EQ(list.get_ParameterGroupNumber(), 2u);

    // Without an engine the settings part is zero.
    changed.capture.settings = nullptr;
    // With no engine block the settings bytes are zeroed, and the light-frequency byte, which
    // comes from the block, becomes 0, while capture fields such as the video exposure are still
    // stored.
    EXPECT_EQ(list.UpdateParameterGroup(0, changed.capture), -1);
    const ParameterGroupV4T &updated = list.groups()[0];
    EXPECT_STREQ(updated.name, "a");
    for (size_t i = 0; i < kEngineSettingsBytes; i++)
        ASSERT_EQ(updated.settings[i], 0) << i;
    EXPECT_EQ(updated.lightFrequency, 0);
    EXPECT_EQ(updated.videoExpoTime, 150000u);
}

TEST(ParameterGroup, ImportReplacesTheList)
{
    Capture c;
    ParameterGroup list(nullptr, 1);
    for (const char *name : {"1", "2", "3", "4", "5"})
        ASSERT_EQ(list.SaveParameterGroup(name, c.capture), -1);

    // Importing drops the five saved records and keeps exactly the three given, settings bytes
    // included.
    const ParameterGroupV4T three[] = {Named("x"), Named("y"), Named("z")};
    EXPECT_EQ(list.ImportParameterGroups(three, 3, kTempTint), -1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(std::memcmp(list.groups()[1].settings, three[1].settings, kEngineSettingsBytes), 0);

    // Null with a count is refused and changes nothing; null with none empties the list.
    EXPECT_EQ(list.ImportParameterGroups(nullptr, 2, kTempTint), E_POINTER);
    EXPECT_EQ(list.get_ParameterGroupNumber(), 3u);
    EXPECT_EQ(list.ImportParameterGroups(three, 0, kTempTint), -1);
    EXPECT_EQ(list.get_ParameterGroupNumber(), 0u);
    ASSERT_EQ(list.ImportParameterGroups(three, 3, kTempTint), -1);
    EXPECT_EQ(list.ImportParameterGroups(nullptr, 0, kTempTint), -1);
    EXPECT_EQ(list.get_ParameterGroupNumber(), 0u);
}

TEST(ParameterGroup, ImportTerminatesNamesAndCapsTheCount)
{
    // Ten more records than the cap, each name filled to all 128 bytes with no NUL.
    std::vector<ParameterGroupV4T> many(ParameterGroup::kMaxImportedGroups + 10);
    for (auto &group : many)
        std::memset(group.name, 'N', sizeof group.name);  // no NUL anywhere
    ParameterGroup list(nullptr, 1);
    EXPECT_EQ(list.ImportParameterGroups(many.data(), static_cast<unsigned>(many.size()), kTempTint), -1);
    // Only the first kMaxImportedGroups records are kept, and byte 127 of each name is forced to
    // NUL, leaving 127 characters.
    EXPECT_EQ(list.get_ParameterGroupNumber(), ParameterGroup::kMaxImportedGroups);
    EXPECT_EQ(std::string(list.groups().back().name), std::string(127, 'N'));
}

// Field by field: what an imported record holds afterwards.
TEST(ParameterGroup, ImportClampsWhatCouldHurt)
{
    struct Case {
        const char *name;
        ParameterGroupLimits limits;
        void (*edit)(ParameterGroupV4T &, ImgEngineSettings &);
        void (*check)(const ParameterGroupV4T &, const ImgEngineSettings &);
    };
    // Import clamps only what is listed here: speed to the model's highest index, or to 0 when
    // that is -1; the block's hz to 0 to 2, with values read as negative going to 0; the low seven
    // bits of the light-frequency byte to 2 while its top bit stays, so 0x85 becomes 0x82; and in
    // temperature/tint mode temp to at most 15000 and tint to at least 200.
    const Case kCases[] = {
        {"speed above the model's", kTempTint, [](ParameterGroupV4T &g, ImgEngineSettings &) { g.speed = 7; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.speed, 3); }},
        {"speed within", kTempTint, [](ParameterGroupV4T &g, ImgEngineSettings &) { g.speed = 2; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.speed, 2); }},
        {"model without speeds", {-1, true}, [](ParameterGroupV4T &g, ImgEngineSettings &) { g.speed = 1; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.speed, 0); }},
        {"light frequency in the block", kTempTint, [](ParameterGroupV4T &, ImgEngineSettings &s) { s.hz = 7; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) { EXPECT_EQ(s.hz, 2u); }},
        {"negative light frequency", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) { s.hz = 0xFFFFFFFF; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) { EXPECT_EQ(s.hz, 0u); }},
        {"light-frequency byte", kTempTint, [](ParameterGroupV4T &g, ImgEngineSettings &) { g.lightFrequency = 0x85; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.lightFrequency, 0x82); }},
        {"light-frequency byte with its flag", kTempTint,
         [](ParameterGroupV4T &g, ImgEngineSettings &) { g.lightFrequency = 0x81; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.lightFrequency, 0x81); }},
        {"level ranges", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) {
             // A channel whose low is not below its high is reset to 0 and 255, so equal levels of
             // 50 are reset too, while 10 to 20 and 0 to 1 stay.
             const uint8_t low[4] = {200, 10, 50, 0}, high[4] = {100, 20, 50, 1};
             std::memcpy(s.levelLow, low, 4);
             std::memcpy(s.levelHigh, high, 4);
         },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             const uint8_t low[4] = {0, 10, 0, 0}, high[4] = {255, 20, 255, 1};
             EXPECT_EQ(std::memcmp(s.levelLow, low, 4), 0);
             EXPECT_EQ(std::memcmp(s.levelHigh, high, 4), 0);
         }},
        {"temperature and tint in temperature/tint mode", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) { s.temp = 20000, s.tint = 100; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.temp, 15000);
             EXPECT_EQ(s.tint, 200);
         }},
        {"packed gains in RGB-gain mode", kRgbGain,
         [](ParameterGroupV4T &, ImgEngineSettings &s) { s.temp = 200 * 65536 + 128, s.tint = 60; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.temp, 13107328);
             EXPECT_EQ(s.tint, 60);
         }},
        {"vignetting numbers that are not numbers", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) {
             // A non-finite vignetting amount becomes 0.0 and a non-finite midpoint 0.125.
             s.vignetAmount = std::numeric_limits<double>::quiet_NaN();
             s.vignetMidPoint = std::numeric_limits<double>::infinity();
         },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(double{s.vignetAmount}, 0.0);
             EXPECT_EQ(double{s.vignetMidPoint}, 0.125);
         }},
        {"values the engine clamps itself stay", kTempTint,
         [](ParameterGroupV4T &g, ImgEngineSettings &s) {
             // Gamma, auto-exposure target, vignetting amount and cooler target are not touched by
             // import; they are clamped only when a group is applied.
             s.gamma = 500, s.autoExpoTarget = 5, s.vignetAmount = 500.0;
             g.coolerTarget = -450;
         },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &s) {
             EXPECT_EQ(s.gamma, 500);
             EXPECT_EQ(s.autoExpoTarget, 5);
             EXPECT_EQ(double{s.vignetAmount}, 500.0);
             EXPECT_EQ(g.coolerTarget, -450);
         }},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        ImgEngineSettings settings = Settings();
        ParameterGroupV4T group = Named("g");
        k.edit(group, settings);
        std::memcpy(group.settings, &settings, sizeof settings);
        // The list's white-balance mode follows the limits, 1 for temperature/tint and 0 for RGB
        // gains.
        ParameterGroup list(nullptr, k.limits.tempTintMode ? 1 : 0);
        ASSERT_EQ(list.ImportParameterGroups(&group, 1, k.limits), -1);
        ASSERT_EQ(list.get_ParameterGroupNumber(), 1u);
        // The edited snapshot is copied into the record only after the edit, so edits made to the
        // settings reach the imported bytes.
        k.check(list.groups()[0], SettingsOf(list.groups()[0]));
    }
}

TEST(ParameterGroup, GroupToApplyIsClampedForTheEngine)
{
    struct Case {
        const char *name;
        ParameterGroupLimits limits;
        void (*edit)(ParameterGroupV4T &, ImgEngineSettings &);
        void (*check)(const ParameterGroupV4T &, const ImgEngineSettings &);
    };
    // Applying clamps auto-exposure target to 16 to 235, gamma to 20 to 180, hue to -180 to 180,
    // saturation to 0 to 255, brightness to -64 to 64, contrast to -100 to 100, and in
    // temperature/tint mode temp to 2000 to 15000 and tint to 200 to 2500.
    const Case kCases[] = {
        {"target and gamma", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) { s.autoExpoTarget = 5, s.gamma = 500; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.autoExpoTarget, 16);
             EXPECT_EQ(s.gamma, 180);
         }},
        {"upper ends", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) {
             s.autoExpoTarget = 250, s.gamma = 10, s.hue = 200, s.saturation = 300, s.brightness = 65;
             s.contrast = 101, s.temp = 16000, s.tint = 2600;
         },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.autoExpoTarget, 235);
             EXPECT_EQ(s.gamma, 20);
             EXPECT_EQ(s.hue, 180);
             EXPECT_EQ(s.saturation, 255);
             EXPECT_EQ(s.brightness, 64);
             EXPECT_EQ(s.contrast, 100);
             EXPECT_EQ(s.temp, 15000);
             EXPECT_EQ(s.tint, 2500);
         }},
        {"lower ends", kTempTint,
         [](ParameterGroupV4T &, ImgEngineSettings &s) {
             s.hue = -181, s.saturation = -1, s.brightness = -65, s.contrast = -101, s.temp = 1999, s.tint = 199;
         },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.hue, -180);
             EXPECT_EQ(s.saturation, 0);
             EXPECT_EQ(s.brightness, -64);
             EXPECT_EQ(s.contrast, -100);
             EXPECT_EQ(s.temp, 2000);
             EXPECT_EQ(s.tint, 200);
         }},
        {"values within pass", kTempTint, [](ParameterGroupV4T &, ImgEngineSettings &) {},
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             const ImgEngineSettings expected = Settings();
             EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
         }},
        {"packed gains in RGB-gain mode", kRgbGain,
         [](ParameterGroupV4T &, ImgEngineSettings &s) { s.temp = 13107328, s.tint = 60; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) {
             EXPECT_EQ(s.temp, 13107328);
             EXPECT_EQ(s.tint, 60);
         }},
        {"light frequency from byte 246", kTempTint,
         [](ParameterGroupV4T &g, ImgEngineSettings &s) { g.lightFrequency = 0x81, s.hz = 0; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) { EXPECT_EQ(s.hz, 1u); }},
        {"byte 246 beyond the modes", kTempTint,
         [](ParameterGroupV4T &g, ImgEngineSettings &s) { g.lightFrequency = 0x7F, s.hz = 0; },
         [](const ParameterGroupV4T &, const ImgEngineSettings &s) { EXPECT_EQ(s.hz, 2u); }},
        {"speed", {1, true}, [](ParameterGroupV4T &g, ImgEngineSettings &) { g.speed = 3; },
         [](const ParameterGroupV4T &g, const ImgEngineSettings &) { EXPECT_EQ(g.speed, 1); }},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        // Placed by an import whose limits leave alone what applying clamps.
        ImgEngineSettings settings = Settings();
        ParameterGroupV4T group = Named("g");
        // Byte 246 drives hz when applying, so it starts equal to the block's hz and an unedited
        // group comes out unchanged.
        group.lightFrequency = static_cast<uint8_t>(settings.hz);
        k.edit(group, settings);
        std::memcpy(group.settings, &settings, sizeof settings);
        ParameterGroup list(nullptr, 1);
        // Speed limit 255 and RGB-gain mode leave speed, temp and tint as edited, so only the
        // apply step's clamping is measured.
        ASSERT_EQ(list.ImportParameterGroups(&group, 1, {255, false}), -1);
        ParameterGroupV4T applied;
        ASSERT_TRUE(list.ParameterGroupToApply(0, k.limits, &applied));
        k.check(applied, SettingsOf(applied));
        EXPECT_STREQ(applied.name, "g");
    }
}

TEST(ParameterGroup, NothingToApply)
{
    // The second record has an empty name.
    const ParameterGroupV4T groups[] = {Named("a"), Named("")};
    ParameterGroup list(nullptr, 1);
    ASSERT_EQ(list.ImportParameterGroups(groups, 2, kTempTint), -1);
    ParameterGroupV4T applied;
    EXPECT_TRUE(list.ParameterGroupToApply(0, kTempTint, &applied));
    // A record with no name, an index past the end and a null output each give false.
    EXPECT_FALSE(list.ParameterGroupToApply(1, kTempTint, &applied));  // no name
    EXPECT_FALSE(list.ParameterGroupToApply(2, kTempTint, &applied));
    EXPECT_FALSE(list.ParameterGroupToApply(0, kTempTint, nullptr));
}

TEST(ParameterGroupBlob, SizesTagKeyAndCrc)
{
    char key[32] = {};
    std::strcpy(key, "Kelvast01@WBRGB");
    struct Case {
        size_t groups, size;
    };
    // A blob is a 16-byte tag, the 32-byte key, 264 bytes per record and a 4-byte CRC, so 0, 1 and
    // 2 records give 52, 316 and 580 bytes.
    const Case kCases[] = {{0, 52}, {1, 316}, {2, 580}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.groups);
        std::vector<ParameterGroupV4T> groups;
        for (size_t i = 0; i < c.groups; i++)
            groups.push_back(Named(("g" + std::to_string(i)).c_str()));
        const auto blob = BuildParameterGroupBlob(key, groups);
        ASSERT_EQ(blob.size(), c.size);
        EXPECT_EQ(std::memcmp(blob.data(), ParameterGroupsTag4, 16), 0);
        EXPECT_EQ(std::memcmp(blob.data() + 16, key, 32), 0);
        for (size_t i = 0; i < c.groups; i++)
            EXPECT_EQ(std::memcmp(blob.data() + 48 + 264 * i, &groups[i], 264), 0);
        // The CRC is stored little-endian and covers every byte before it, tag and key included.
        EXPECT_EQ(Le32(blob.data() + c.size - 4), ReferenceCrc32(blob.data(), c.size - 4));
    }
}

// The reader tells formats apart by tag alone, so no two of the four may match.
TEST(ParameterGroupBlob, TagsAreDistinct)
{
    const uint8_t *tags[] = {ParameterGroupsTag1, ParameterGroupsTag2, ParameterGroupsTag3, ParameterGroupsTag4};
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            EXPECT_NE(std::memcmp(tags[a], tags[b], 16), 0) << a << " " << b;
}

TEST(ParameterGroupBlob, ReadChecksInOrder)
{
    char key[32] = "Model";
    char otherKey[32] = "Model";
    // The key is compared over all 32 bytes, not just up to its NUL.
    otherKey[31] = 'x';  // differs only in the last of the 32 bytes
    const std::vector<ParameterGroupV4T> groups = {Named("a"), Named("b")};
    const auto good = BuildParameterGroupBlob(key, groups);
    // Rewrites the trailing CRC after an edit, so a case fails on the edited part and not on the
    // checksum.
    auto withCrc = [](std::vector<uint8_t> blob) {
        const uint32_t crc = ReferenceCrc32(blob.data(), blob.size() - 4);
        for (int i = 0; i < 4; i++)
            blob[blob.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
        return blob;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> blob;
        const char *key;
        int result;
    };
    // Byte 15 is the last tag byte; byte 20 lies in the key; byte 100 lies in the first record, so
    // only the CRC then disagrees.
    auto badTag = good;
    badTag[15] = '9';
    auto badTagAndKey = badTag;
    badTagAndKey[20] ^= 1;
    auto badCrc = good;
    badCrc[100] ^= 1;
    auto ragged = good;
    // One extra byte after the key leaves a record area that is not a whole number of records,
    // though the CRC is recomputed and matches.
    ragged.insert(ragged.begin() + 48, 0);
    // -5 means a short blob, an unknown tag, a ragged size or a CRC mismatch, -6 a different key
    // and 0 success. The paired cases fix the order: a bad tag is reported before a wrong key, and
    // a wrong key before a bad CRC.
    const Case kCases[] = {
        {"valid", good, key, 0},
        {"51 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 51), key, -5},
        {"unknown tag", withCrc(badTag), key, -5},
        {"unknown tag before the key", withCrc(badTagAndKey), otherKey, -5},
        {"other key", good, otherKey, -6},
        {"other key before the CRC", badCrc, otherKey, -6},
        {"ragged size", withCrc(ragged), key, -5},
        {"CRC mismatch", badCrc, key, -5},
        {"CRC of the last byte", [&] {
             auto blob = good;
             // Flipping the top bit of the stored CRC shows that all 32 bits are compared.
             blob.back() ^= 0x80;
             return blob;
         }(), key, -5},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The output starts with one record so the test can see that a failed read leaves it
        // untouched and a good one replaces it.
        std::vector<ParameterGroupV4T> read = {Named("untouched")};
        EXPECT_EQ(ReadParameterGroupBlob(c.blob.data(), c.blob.size(), c.key, &read), c.result);
        if (c.result == 0) {
            ASSERT_EQ(read.size(), 2u);
            EXPECT_EQ(std::memcmp(read.data(), groups.data(), 2 * sizeof(ParameterGroupV4T)), 0);
        } else {
            ASSERT_EQ(read.size(), 1u);
            EXPECT_STREQ(read[0].name, "untouched");
        }
    }
    // Null data with size zero is short, so it gives -5 before the null output is ever reached.
    EXPECT_EQ(ReadParameterGroupBlob(nullptr, 0, key, nullptr), -5);
}

// Older formats carry over the name, the first 108 settings bytes and speed, mode and light
// frequency; everything else starts at zero.
TEST(ParameterGroupBlob, OlderRecordsAreConverted)
{
    struct Case {
        const uint8_t *tag;
        size_t recordBytes, tripleOffset;
    };
    // Each older format has its own record size and offset for the speed, mode and light-frequency
    // bytes.
    const Case kCases[] = {
        {ParameterGroupsTag1, 240, 236}, {ParameterGroupsTag2, 248, 244}, {ParameterGroupsTag3, 256, 244}};
    char key[32] = "Model";
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.recordBytes);
        // The 0xEE filler fills every byte not set below, so any of it in the converted record
        // would break the comparison with a zeroed record.
        std::vector<uint8_t> blob(52 + c.recordBytes, 0xEE);  // filler everywhere not set below
        std::memcpy(blob.data(), c.tag, 16);
        std::memcpy(blob.data() + 16, key, 32);
        uint8_t *record = blob.data() + 48;
        std::memset(record, 0, 128);
        std::strcpy(reinterpret_cast<char *>(record), "old");
        for (int i = 0; i < 108; i++)
            record[128 + i] = static_cast<uint8_t>(i);
        record[c.tripleOffset] = 2;
        record[c.tripleOffset + 1] = 1;
        record[c.tripleOffset + 2] = 0x81;
        // The CRC is computed over the finished blob, tag and key included, just as the current
        // format's is.
        const uint32_t crc = ReferenceCrc32(blob.data(), blob.size() - 4);
        for (int i = 0; i < 4; i++)
            blob[blob.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));

        std::vector<ParameterGroupV4T> read;
        ASSERT_EQ(ReadParameterGroupBlob(blob.data(), blob.size(), key, &read), 0);
        ASSERT_EQ(read.size(), 1u);
        ParameterGroupV4T expected{};
        std::strcpy(expected.name, "old");
        for (int i = 0; i < 108; i++)
            expected.settings[i] = static_cast<uint8_t>(i);
        expected.speed = 2;
        expected.mode = 1;
        expected.lightFrequency = 0x81;
        EXPECT_EQ(std::memcmp(&read[0], &expected, sizeof expected), 0);
    }
}

TEST(ParameterGroupBlob, SavedListRoundTrips)
{
    Capture c;
    // Mode 0 gives the key "Model@WBRGB", which the blob carries and the read must match.
    ParameterGroup list("root\\Model", 0);
    ASSERT_EQ(list.SaveParameterGroup("day", c.capture), -1);
    // The second save reads gamma 80 through the capture's pointer, so the two records differ in
    // their settings.
    c.settings.gamma = 80;
    ASSERT_EQ(list.SaveParameterGroup("night", c.capture), -1);
    const auto blob = BuildParameterGroupBlob(list.key(), list.groups());
    // Two 264-byte records plus the 52-byte frame.
    ASSERT_EQ(blob.size(), 580u);
    std::vector<ParameterGroupV4T> read;
    ASSERT_EQ(ReadParameterGroupBlob(blob.data(), blob.size(), list.key(), &read), 0);
    ASSERT_EQ(read.size(), 2u);
    // The records read back are byte for byte the ones the list holds.
    EXPECT_EQ(std::memcmp(read.data(), list.groups().data(), 2 * sizeof(ParameterGroupV4T)), 0);
    EXPECT_EQ(SettingsOf(read[1]).gamma, 80);
}

}  // namespace parameter_group_test
}  // namespace kestrio
