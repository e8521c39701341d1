/*
 * Tests the exported C functions of the camera API by calling each one against test cameras whose
 * operations record their arguments, return preset results or throw on request. ForwardingCases
 * and OtherHandleCases pair every handle-taking export with a lambda that calls it and, for
 * forwarding exports, the arguments the operation of the same name must record; Expected turns one
 * case into the full call list the camera should hold. Every pointer argument targets one Outputs
 * object filled with a byte pattern, so any write is caught. A text scan of the public header
 * keeps the tables complete. Later tests check QueryInterface order, the interface parts it
 * returns, its failures and the fixed reference count.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/camera_exports.h"
#include "camera/interfaces.h"
#include "recording_camera.h"

namespace kestrio::test {
namespace camera_exports_test {

// Pairs a printable name with the address of an interface identifier, so IidName and the tests can
// report which identifier they mean.
struct NamedIid {
    const char *name;
    // Held as a pointer so that the distinctness test can tell two entries apart by address before
    // it compares their values.
    const IID *iid;
};
// Every identifier QueryInterface knows, in the order it compares them.
const NamedIid kIids[] = {
    {"IKestrioStillImage", &IID_IKestrioStillImage},
    {"IKestrio", &IID_IKestrio},
    {"IKestrioSerialNumber", &IID_IKestrioSerialNumber},
    {"IKestrioInternal", &IID_IKestrioInternal},
    {"IKestrioProcessFlag", &IID_IKestrioProcessFlag},
    {"IKestrioInternalInternal", &IID_IKestrioInternalInternal},
    {"IKestrioPgt", &IID_IKestrioPgt},
    {"IDfc", &IID_IDfc},
    {"IKestrioVersion", &IID_IKestrioVersion},
    {"IKestrioST4", &IID_IKestrioST4},
    {"IUnknown", &IID_IUnknown},
};

// An identifier the tests expect QueryInterface to reject with E_NOINTERFACE.
constexpr IID kUnknownIid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

}  // namespace camera_exports_test

// Searches kIids linearly by value and returns the first match, so the result depends on the
// distinctness test holding; used for readable SCOPED_TRACE output and by the order test.
std::string IidName(const IID &iid)
{
    for (const camera_exports_test::NamedIid &named : camera_exports_test::kIids) {
        if (*named.iid == iid)
            return named.name;
    }
    // Fallback text for an identifier outside kIids, so a failing check still prints something.
    return "unknown IID";
}

namespace camera_exports_test {

// Host callbacks handed over by address; never called.
void OnHistogram(const float *, const float *, const float *, const float *, void *) {}
// Each callback has its own signature and address, so a recorded argument shows which callback was
// handed over.
void OnExpo(void *) {}
void OnWbGain(const int *, void *) {}
void OnTempTint(int, int, void *) {}
void OnChrome(void *) {}
void OnData(const void *, const BITMAPINFOHEADER *, int, void *) {}
void OnEvent(unsigned, void *) {}

// kShortA and kShortC are above 32767, so any narrowing through signed short on the way would
// change the recorded value. kShortB is 2, the flashing LED state: put_LEDState(h, 60001, 2,
// 60003) still forwards unchanged, because 60003 is above the 500 minimum that state 2 enforces.
const unsigned short kShortA = 60001, kShortB = 2, kShortC = 60003;
// Negative, so a sign lost on the way to the camera would show up in the recorded arguments.
const short kTemperature = -301;

// Everything an export can be handed to write into; filled with a pattern so that a write shows.
struct Outputs {
    // Separate elements are handed to different parameters of one export, so swapped outputs
    // record different addresses.
    int ints[4];
    unsigned uints[4];
    unsigned short ushorts[8];
    short shorts[1];
    float floats[2];
    RECT rect;
    char text[32];
    unsigned char bytes[16];
    unsigned char context[1];  // its address is the host's context

    // The memset covers padding bytes too, which is what lets untouched compare the whole object
    // with memcmp.
    Outputs() { std::memset(this, 0xA5, sizeof *this); }
    // Builds a fresh patterned object and compares every byte; true only if nothing wrote into any
    // member, padding included.
    bool untouched() const
    {
        Outputs pattern;
        return std::memcmp(this, &pattern, sizeof *this) == 0;
    }
};

// One export under test: its name, a call that takes the handle so the same case can run with
// nullptr, RecordingCamera or BareCamera, and what the camera should see.
struct ExportCase {
    const char *exportName;
    // Returns the export's HRESULT; Kestrio_Close is not in the tables and is checked on its own.
    std::function<HRESULT(HKestrio)> call;
    std::vector<std::string> args;  // as the operation of the same name receives them
    const IID *through = nullptr;   // the secondary interface it is reached through
};

// Drops the "Kestrio_" prefix to get the operation name the camera records, e.g.
// "Kestrio_put_Size" gives "put_Size". A name shorter than eight characters would make substr
// throw std::out_of_range.
std::string OperationOf(const char *exportName)
{
    return std::string(exportName).substr(std::strlen("Kestrio_"));
}

// The exports that hand their arguments on unchanged (with arguments their own checks pass).
std::vector<ExportCase> ForwardingCases(Outputs &o)
{
    // Every lambda captures o by reference, so the cases are valid only while that Outputs object
    // lives; each test builds its own before calling. Negative ints, unsigned values with the top
    // bit set and 0xFFFFFFFFu make any signed or unsigned conversion between export and operation
    // visible in the recorded arguments. The cases with a third member reach their operation
    // through a secondary interface.
    return {
        {"Kestrio_PullImage",
         [&](HKestrio h) { return Kestrio_PullImage(h, o.bytes, -7, &o.uints[0], &o.uints[1]); },
         Args(o.bytes, -7, &o.uints[0], &o.uints[1])},
        {"Kestrio_PullStillImage",
         [&](HKestrio h) { return Kestrio_PullStillImage(h, o.bytes, 32, &o.uints[0], &o.uints[1]); },
         Args(o.bytes, 32, &o.uints[0], &o.uints[1])},
        {"Kestrio_Pause", [&](HKestrio h) { return Kestrio_Pause(h, -7); }, Args(-7)},
        {"Kestrio_Snap",
         [&](HKestrio h) { return Kestrio_Snap(h, 0x80000001u); },
         Args(0x80000001u)},
        {"Kestrio_Trigger", [&](HKestrio h) { return Kestrio_Trigger(h, kShortA); }, Args(kShortA)},
        {"Kestrio_Flush", [&](HKestrio h) { return Kestrio_Flush(h); }, Args()},
        {"Kestrio_put_RealTime", [&](HKestrio h) { return Kestrio_put_RealTime(h, -7); }, Args(-7)},
        {"Kestrio_get_RealTime",
         [&](HKestrio h) { return Kestrio_get_RealTime(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Size", [&](HKestrio h) { return Kestrio_put_Size(h, -7, 11); }, Args(-7, 11)},
        {"Kestrio_get_Size",
         [&](HKestrio h) { return Kestrio_get_Size(h, &o.ints[0], &o.ints[1]); },
         Args(&o.ints[0], &o.ints[1])},
        {"Kestrio_put_eSize",
         [&](HKestrio h) { return Kestrio_put_eSize(h, 0x80000001u); },
         Args(0x80000001u)},
        {"Kestrio_get_eSize",
         [&](HKestrio h) { return Kestrio_get_eSize(h, &o.uints[0]); },
         Args(&o.uints[0])},
        {"Kestrio_get_ResolutionNumber",
         [&](HKestrio h) { return Kestrio_get_ResolutionNumber(h); },
         Args()},
        {"Kestrio_get_Resolution",
         [&](HKestrio h) { return Kestrio_get_Resolution(h, 0x80000001u, &o.ints[0], &o.ints[1]); },
         Args(0x80000001u, &o.ints[0], &o.ints[1])},
        {"Kestrio_get_ResolutionRatio",
         [&](HKestrio h) { return Kestrio_get_ResolutionRatio(h, 0x80000001u, &o.ints[0], &o.ints[1]); },
         Args(0x80000001u, &o.ints[0], &o.ints[1])},
        {"Kestrio_get_PixelSize",
         [&](HKestrio h) { return Kestrio_get_PixelSize(h, 0x80000001u, &o.floats[0], &o.floats[1]); },
         Args(0x80000001u, &o.floats[0], &o.floats[1])},
        {"Kestrio_get_Field", [&](HKestrio h) { return Kestrio_get_Field(h); }, Args()},
        {"Kestrio_put_Roi",
         [&](HKestrio h) { return Kestrio_put_Roi(h, 0x80000001u, 5u, 0xFFFFFFFFu, 17u); },
         Args(0x80000001u, 5u, 0xFFFFFFFFu, 17u)},
        {"Kestrio_get_Roi",
         [&](HKestrio h) { return Kestrio_get_Roi(h, &o.uints[0], &o.uints[1], &o.uints[2], &o.uints[3]); },
         Args(&o.uints[0], &o.uints[1], &o.uints[2], &o.uints[3])},
        {"Kestrio_put_RoiMode",
         [&](HKestrio h) { return Kestrio_put_RoiMode(h, -7, 11, -13); },
         Args(-7, 11, -13)},
        {"Kestrio_get_RoiMode",
         [&](HKestrio h) { return Kestrio_get_RoiMode(h, &o.ints[0], &o.ints[1], &o.ints[2]); },
         Args(&o.ints[0], &o.ints[1], &o.ints[2])},
        {"Kestrio_put_Mode", [&](HKestrio h) { return Kestrio_put_Mode(h, -7); }, Args(-7)},
        {"Kestrio_get_Mode",
         [&](HKestrio h) { return Kestrio_get_Mode(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Speed",
         [&](HKestrio h) { return Kestrio_put_Speed(h, kShortA); },
         Args(kShortA)},
        {"Kestrio_get_Speed",
         [&](HKestrio h) { return Kestrio_get_Speed(h, &o.ushorts[0]); },
         Args(&o.ushorts[0])},
        {"Kestrio_get_MaxSpeed", [&](HKestrio h) { return Kestrio_get_MaxSpeed(h); }, Args()},
        {"Kestrio_get_MaxBitDepth", [&](HKestrio h) { return Kestrio_get_MaxBitDepth(h); }, Args()},
        {"Kestrio_get_MonoMode", [&](HKestrio h) { return Kestrio_get_MonoMode(h); }, Args()},
        {"Kestrio_get_RawFormat",
         [&](HKestrio h) { return Kestrio_get_RawFormat(h, &o.uints[0], &o.uints[1]); },
         Args(&o.uints[0], &o.uints[1])},
        {"Kestrio_get_AutoExpoEnable",
         [&](HKestrio h) { return Kestrio_get_AutoExpoEnable(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_AutoExpoEnable",
         [&](HKestrio h) { return Kestrio_put_AutoExpoEnable(h, -7); },
         Args(-7)},
        {"Kestrio_get_AutoExpoTarget",
         [&](HKestrio h) { return Kestrio_get_AutoExpoTarget(h, &o.ushorts[0]); },
         Args(&o.ushorts[0])},
        {"Kestrio_put_AutoExpoTarget",
         [&](HKestrio h) { return Kestrio_put_AutoExpoTarget(h, kShortA); },
         Args(kShortA)},
        {"Kestrio_get_ExpoTime",
         [&](HKestrio h) { return Kestrio_get_ExpoTime(h, &o.uints[0]); },
         Args(&o.uints[0])},
        {"Kestrio_put_ExpoTime",
         [&](HKestrio h) { return Kestrio_put_ExpoTime(h, 0x80000001u); },
         Args(0x80000001u)},
        {"Kestrio_get_ExpTimeRange",
         [&](HKestrio h) { return Kestrio_get_ExpTimeRange(h, &o.uints[0], &o.uints[1], &o.uints[2]); },
         Args(&o.uints[0], &o.uints[1], &o.uints[2])},
        {"Kestrio_get_ExpoAGain",
         [&](HKestrio h) { return Kestrio_get_ExpoAGain(h, &o.ushorts[0]); },
         Args(&o.ushorts[0])},
        {"Kestrio_put_ExpoAGain",
         [&](HKestrio h) { return Kestrio_put_ExpoAGain(h, kShortA); },
         Args(kShortA)},
        {"Kestrio_get_ExpoAGainRange",
         [&](HKestrio h) { return Kestrio_get_ExpoAGainRange(h, &o.ushorts[0], &o.ushorts[1], &o.ushorts[2]); },
         Args(&o.ushorts[0], &o.ushorts[1], &o.ushorts[2])},
        {"Kestrio_put_MaxAutoExpoTimeAGain",
         [&](HKestrio h) { return Kestrio_put_MaxAutoExpoTimeAGain(h, 0x80000001u, kShortA); },
         Args(0x80000001u, kShortA)},
        {"Kestrio_put_ExpoCallback",
         [&](HKestrio h) { return Kestrio_put_ExpoCallback(h, OnExpo, &o.context); },
         Args(OnExpo, &o.context)},
        {"Kestrio_put_AEAuxRect",
         [&](HKestrio h) { return Kestrio_put_AEAuxRect(h, &o.rect); },
         Args(&o.rect)},
        {"Kestrio_get_AEAuxRect",
         [&](HKestrio h) { return Kestrio_get_AEAuxRect(h, &o.rect); },
         Args(&o.rect)},
        {"Kestrio_put_HZ", [&](HKestrio h) { return Kestrio_put_HZ(h, -7); }, Args(-7)},
        {"Kestrio_get_HZ",
         [&](HKestrio h) { return Kestrio_get_HZ(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_TempTint",
         [&](HKestrio h) { return Kestrio_put_TempTint(h, -7, 11); },
         Args(-7, 11)},
        {"Kestrio_get_TempTint",
         [&](HKestrio h) { return Kestrio_get_TempTint(h, &o.ints[0], &o.ints[1]); },
         Args(&o.ints[0], &o.ints[1])},
        {"Kestrio_AwbOnePush",
         [&](HKestrio h) { return Kestrio_AwbOnePush(h, OnTempTint, &o.context); },
         Args(OnTempTint, &o.context)},
        {"Kestrio_AwbInit",
         [&](HKestrio h) { return Kestrio_AwbInit(h, OnWbGain, &o.context); },
         Args(OnWbGain, &o.context)},
        {"Kestrio_put_WhiteBalanceGain",
         [&](HKestrio h) { return Kestrio_put_WhiteBalanceGain(h, o.ints); },
         Args(o.ints)},
        {"Kestrio_get_WhiteBalanceGain",
         [&](HKestrio h) { return Kestrio_get_WhiteBalanceGain(h, o.ints); },
         Args(o.ints)},
        {"Kestrio_put_AWBAuxRect",
         [&](HKestrio h) { return Kestrio_put_AWBAuxRect(h, &o.rect); },
         Args(&o.rect)},
        {"Kestrio_get_AWBAuxRect",
         [&](HKestrio h) { return Kestrio_get_AWBAuxRect(h, &o.rect); },
         Args(&o.rect)},
        {"Kestrio_put_Hue", [&](HKestrio h) { return Kestrio_put_Hue(h, -7); }, Args(-7)},
        {"Kestrio_get_Hue",
         [&](HKestrio h) { return Kestrio_get_Hue(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Saturation",
         [&](HKestrio h) { return Kestrio_put_Saturation(h, -7); },
         Args(-7)},
        {"Kestrio_get_Saturation",
         [&](HKestrio h) { return Kestrio_get_Saturation(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Brightness",
         [&](HKestrio h) { return Kestrio_put_Brightness(h, -7); },
         Args(-7)},
        {"Kestrio_get_Brightness",
         [&](HKestrio h) { return Kestrio_get_Brightness(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_get_Contrast",
         [&](HKestrio h) { return Kestrio_get_Contrast(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Contrast", [&](HKestrio h) { return Kestrio_put_Contrast(h, -7); }, Args(-7)},
        {"Kestrio_get_Gamma",
         [&](HKestrio h) { return Kestrio_get_Gamma(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Gamma", [&](HKestrio h) { return Kestrio_put_Gamma(h, -7); }, Args(-7)},
        {"Kestrio_get_Chrome",
         [&](HKestrio h) { return Kestrio_get_Chrome(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_Chrome", [&](HKestrio h) { return Kestrio_put_Chrome(h, -7); }, Args(-7)},
        {"Kestrio_put_ChromeCallback",
         [&](HKestrio h) { return Kestrio_put_ChromeCallback(h, OnChrome, &o.context); },
         Args(OnChrome, &o.context)},
        {"Kestrio_get_VFlip",
         [&](HKestrio h) { return Kestrio_get_VFlip(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_VFlip", [&](HKestrio h) { return Kestrio_put_VFlip(h, -7); }, Args(-7)},
        {"Kestrio_get_HFlip",
         [&](HKestrio h) { return Kestrio_get_HFlip(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_HFlip", [&](HKestrio h) { return Kestrio_put_HFlip(h, -7); }, Args(-7)},
        {"Kestrio_put_Negative", [&](HKestrio h) { return Kestrio_put_Negative(h, -7); }, Args(-7)},
        {"Kestrio_get_Negative",
         [&](HKestrio h) { return Kestrio_get_Negative(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_LevelRange",
         [&](HKestrio h) { return Kestrio_put_LevelRange(h, &o.ushorts[0], &o.ushorts[4]); },
         Args(&o.ushorts[0], &o.ushorts[4])},
        {"Kestrio_get_LevelRange",
         [&](HKestrio h) { return Kestrio_get_LevelRange(h, &o.ushorts[0], &o.ushorts[4]); },
         Args(&o.ushorts[0], &o.ushorts[4])},
        {"Kestrio_LevelRangeAuto", [&](HKestrio h) { return Kestrio_LevelRangeAuto(h); }, Args()},
        {"Kestrio_GetHistogram",
         [&](HKestrio h) { return Kestrio_GetHistogram(h, OnHistogram, &o.context); },
         Args(OnHistogram, &o.context)},
        {"Kestrio_put_VignetEnable",
         [&](HKestrio h) { return Kestrio_put_VignetEnable(h, -7); },
         Args(-7)},
        {"Kestrio_get_VignetEnable",
         [&](HKestrio h) { return Kestrio_get_VignetEnable(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_VignetAmountInt",
         [&](HKestrio h) { return Kestrio_put_VignetAmountInt(h, -7); },
         Args(-7)},
        {"Kestrio_get_VignetAmountInt",
         [&](HKestrio h) { return Kestrio_get_VignetAmountInt(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_put_VignetMidPointInt",
         [&](HKestrio h) { return Kestrio_put_VignetMidPointInt(h, -7); },
         Args(-7)},
        {"Kestrio_get_VignetMidPointInt",
         [&](HKestrio h) { return Kestrio_get_VignetMidPointInt(h, &o.ints[0]); },
         Args(&o.ints[0])},
        {"Kestrio_read_EEPROM",
         [&](HKestrio h) { return Kestrio_read_EEPROM(h, 0x80000001u, o.bytes, 5u); },
         Args(0x80000001u, o.bytes, 5u)},
        {"Kestrio_write_EEPROM",
         [&](HKestrio h) { return Kestrio_write_EEPROM(h, 0x80000001u, o.bytes, 5u); },
         Args(0x80000001u, o.bytes, 5u)},
        {"Kestrio_read_UART",
         [&](HKestrio h) { return Kestrio_read_UART(h, o.bytes, 0x80000001u); },
         Args(o.bytes, 0x80000001u)},
        {"Kestrio_write_UART",
         [&](HKestrio h) { return Kestrio_write_UART(h, o.bytes, 0x80000001u); },
         Args(o.bytes, 0x80000001u)},
        {"Kestrio_put_LEDState",
         [&](HKestrio h) { return Kestrio_put_LEDState(h, kShortA, kShortB, kShortC); },
         Args(kShortA, kShortB, kShortC)},
        {"Kestrio_ST4PlusGuide",
         [&](HKestrio h) { return Kestrio_ST4PlusGuide(h, 0x80000001u, 5u); },
         Args(0x80000001u, 5u)},
        {"Kestrio_get_Temperature",
         [&](HKestrio h) { return Kestrio_get_Temperature(h, &o.shorts[0]); },
         Args(&o.shorts[0])},
        {"Kestrio_put_Temperature",
         [&](HKestrio h) { return Kestrio_put_Temperature(h, kTemperature); },
         Args(kTemperature)},
        {"Kestrio_get_FanMaxSpeed", [&](HKestrio h) { return Kestrio_get_FanMaxSpeed(h); }, Args()},
        {"Kestrio_put_Option",
         [&](HKestrio h) { return Kestrio_put_Option(h, 0x80000001u, 5u); },
         Args(0x80000001u, 5u)},
        {"Kestrio_get_Option",
         [&](HKestrio h) { return Kestrio_get_Option(h, 0x80000001u, &o.ints[0]); },
         Args(0x80000001u, &o.ints[0])},
        {"Kestrio_get_StillResolutionNumber",
         [&](HKestrio h) { return Kestrio_get_StillResolutionNumber(h); },
         Args(), &IID_IKestrioStillImage},
        {"Kestrio_get_StillResolution",
         [&](HKestrio h) { return Kestrio_get_StillResolution(h, 0x80000001u, &o.ints[0], &o.ints[1]); },
         Args(0x80000001u, &o.ints[0], &o.ints[1]), &IID_IKestrioStillImage},
        {"Kestrio_get_SerialNumber",
         [&](HKestrio h) { return Kestrio_get_SerialNumber(h, o.text); },
         Args(o.text), &IID_IKestrioSerialNumber},
        {"Kestrio_get_FwVersion",
         [&](HKestrio h) { return Kestrio_get_FwVersion(h, o.text); },
         Args(o.text), &IID_IKestrioVersion},
        {"Kestrio_get_HwVersion",
         [&](HKestrio h) { return Kestrio_get_HwVersion(h, o.text); },
         Args(o.text), &IID_IKestrioVersion},
        {"Kestrio_get_ProductionDate",
         [&](HKestrio h) { return Kestrio_get_ProductionDate(h, o.text); },
         Args(o.text), &IID_IKestrioVersion},
    };
}

// The exports that change something on the way; arguments as any host might pass them.
std::vector<ExportCase> OtherHandleCases(Outputs &o)
{
    // args stay empty because these exports change what reaches the camera; they are only used
    // where the result, untouched outputs or the last recorded operation is checked, never with
    // Expected. Their forwarding is checked by the dedicated Start, Stop and guide-state tests.
    return {
        {"Kestrio_StartPushMode", [&](HKestrio h) { return Kestrio_StartPushMode(h, OnData, &o.context); }, {}},
        {"Kestrio_StartPullModeWithCallback",
         [&](HKestrio h) { return Kestrio_StartPullModeWithCallback(h, OnEvent, &o.context); },
         {}},
        {"Kestrio_Stop", [&](HKestrio h) { return Kestrio_Stop(h); }, {}},
        {"Kestrio_ST4PlusGuideState", [&](HKestrio h) { return Kestrio_ST4PlusGuideState(h); }, {}},
    };
}

// Builds the call list a forwarding export must leave: for a secondary export first QueryInterface
// with its identifier, then the operation itself. For Kestrio_get_FwVersion that is
// QueryInterface(IID_IKestrioVersion) followed by get_FwVersion(o.text). No Release is listed, so
// a recorded Release fails the comparison.
std::vector<Call> Expected(const ExportCase &c)
{
    std::vector<Call> calls;
    if (c.through != nullptr)
        calls.push_back(Call{"QueryInterface", Args(*c.through)});
    calls.push_back(Call{OperationOf(c.exportName), c.args});
    return calls;
}

// With a null handle every export must answer E_INVALIDARG before writing anything. One Outputs
// object serves all cases, so a write by any export fails its own check and every later one.
TEST(CameraExports, NullHandleIsInvalidAndTouchesNothing)
{
    Outputs o;
    std::vector<ExportCase> cases = ForwardingCases(o);
    // Copying the cases is fine: they hold only a reference to o, which outlives the loop.
    for (ExportCase &c : OtherHandleCases(o))
        cases.push_back(c);
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.exportName);
        EXPECT_EQ(c.call(nullptr), E_INVALIDARG);
        EXPECT_TRUE(o.untouched());
    }
    // Kestrio_Close returns no result, so only the untouched outputs show that a null handle did
    // nothing.
    Kestrio_Close(nullptr);
    EXPECT_TRUE(o.untouched());
}

// The cast to unsigned char is needed because std::isalnum is undefined for negative char values
// other than EOF.
bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The names of the header's exports whose first parameter is a handle: "KESTRIO_API", then up to
// the first parenthesis (no semicolon between) a name "Kestrio_..." and "(HKestrio".
std::set<std::string> HandleExports(const std::string &header)
{
    // For "KESTRIO_API HRESULT Kestrio_Pause(HKestrio h, int p);" the first '(' follows the name,
    // walking back over spaces and name characters yields "Kestrio_Pause", the first non-blank
    // after '(' is "HKestrio" followed by a space, so the name is kept.
    std::set<std::string> names;
    // Searching again from at + 1 guarantees progress, and every occurrence of the marker gets its
    // own chance.
    for (size_t at = header.find("KESTRIO_API"); at != std::string::npos; at = header.find("KESTRIO_API", at + 1)) {
        const size_t open = header.find_first_of(";(", at);
        // A semicolon before any parenthesis means the marker is not followed by a function
        // declaration, so it is skipped.
        if (open == std::string::npos || header[open] != '(')
            continue;
        size_t end = open;
        // Steps back over whitespace so "Kestrio_Foo (" is read the same as "Kestrio_Foo(".
        while (end > at && std::isspace(static_cast<unsigned char>(header[end - 1])))
            end--;
        size_t begin = end;
        while (begin > at && IsNameChar(header[begin - 1]))
            begin--;
        const std::string name = header.substr(begin, end - begin);
        const size_t parameter = header.find_first_not_of(" \t\r\n", open + 1);
        const std::string handle = "HKestrio";
        // Rejects names without the "Kestrio_" prefix, functions with no parameter text, and
        // longer type names such as "HKestrioX". If "HKestrio" ends the string, operator[] at
        // size() yields the null character, which is not a name character.
        if (name.compare(0, 8, "Kestrio_") == 0 && parameter != std::string::npos &&
            header.compare(parameter, handle.size(), handle) == 0 &&
            !IsNameChar(header[parameter + handle.size()]))
            names.insert(name);
    }
    return names;
}

// Every handle-taking export of the public header is in one of the tables above.
TEST(CameraExports, TablesCoverEveryHandleExport)
{
    // ASSERT stops the test when the header cannot be opened, instead of comparing the tables
    // against an empty set.
    std::ifstream header(KESTRIO_PUBLIC_HEADER);
    ASSERT_TRUE(header.good());
    std::stringstream text;
    text << header.rdbuf();
    const std::set<std::string> declared = HandleExports(text.str());

    Outputs o;
    // Kestrio_Close appears in neither table, so it is added by hand.
    std::set<std::string> tested{"Kestrio_Close"};
    for (const ExportCase &c : ForwardingCases(o))
        tested.insert(c.exportName);
    for (const ExportCase &c : OtherHandleCases(o))
        tested.insert(c.exportName);
    // Set equality fails both for a declared export missing from the tables and for a table entry
    // the header no longer declares.
    EXPECT_EQ(tested, declared);
}

TEST(CameraExports, ForwardToTheOperationOfTheSameName)
{
    // A success value no export could make up, and a failure.
    const int32_t kResults[] = {0x103, static_cast<int32_t>(E_UNEXPECTED)};
    // A fresh Outputs object per result value keeps one run's failures from hiding the other's.
    for (int32_t result : kResults) {
        Outputs o;
        for (const ExportCase &c : ForwardingCases(o)) {
            SCOPED_TRACE(c.exportName);
            // A new camera per case, so its call list holds only this export's calls.
            RecordingCamera camera;
            // Results are keyed by operation name; the export must return exactly this value, so
            // 0x103 may not be turned into S_OK.
            camera.results[OperationOf(c.exportName)] = result;
            EXPECT_EQ(c.call(camera.handle()), result);
            // For secondary exports this also requires the QueryInterface to come first and
            // nothing to follow the operation.
            EXPECT_EQ(camera.calls, Expected(c));
            EXPECT_TRUE(o.untouched());
        }
    }
}

// Each operation is made to throw, and the export must turn that into E_FAIL instead of letting
// the exception cross the C boundary.
TEST(CameraExports, ExceptionsEndAtTheBoundary)
{
    Outputs o;
    std::vector<ExportCase> cases = ForwardingCases(o);
    for (ExportCase &c : OtherHandleCases(o))
        cases.push_back(c);
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.exportName);
        RecordingCamera camera;
        std::string op = OperationOf(c.exportName);
        // rfind with position 0 is a starts-with test; both start exports reach the camera's
        // single "Start" operation, as the StartPushMode and StartPullMode tests show.
        if (op.rfind("Start", 0) == 0)
            op = "Start";
        camera.throwing.insert(op);
        EXPECT_EQ(c.call(camera.handle()), E_FAIL);
        // The last recorded operation must be the one that threw, so the export stopped right
        // there; for secondary exports the QueryInterface precedes it.
        ASSERT_FALSE(camera.calls.empty());
        EXPECT_EQ(camera.calls.back().op, op);
    }
    RecordingCamera camera;
    // Close answers nothing, so the test passes only if the exception stays inside and Close was
    // reached once.
    camera.throwing.insert("Close");
    Kestrio_Close(camera.handle());
    EXPECT_EQ(camera.calls, (std::vector<Call>{{"Close", {}}}));
}

TEST(CameraExports, CloseClosesTheCamera)
{
    RecordingCamera camera;
    Kestrio_Close(camera.handle());
    // Close takes no arguments and is the only operation called.
    EXPECT_EQ(camera.calls, (std::vector<Call>{{"Close", {}}}));
    // Outside any call of its own: it may free the camera.
    EXPECT_EQ(camera.openCallsAt, std::vector<int>{0});
}

// Every export reaches the camera inside one call, ended whatever the operation did, so that a
// Close from a callback the call raises frees the camera only once the call has returned.
TEST(CameraExports, EveryOperationRunsInsideOneCall)
{
    // Runs every case once normally and once with its operation throwing, because the call must be
    // ended on both paths.
    for (const bool throwing : {false, true}) {
        Outputs o;
        std::vector<ExportCase> cases = ForwardingCases(o);
        for (ExportCase &c : OtherHandleCases(o))
            cases.push_back(c);
        for (const ExportCase &c : cases) {
            SCOPED_TRACE(std::string(c.exportName) + (throwing ? " throwing" : ""));
            RecordingCamera camera;
            if (throwing) {
                std::string op = OperationOf(c.exportName);
                camera.throwing.insert(op.rfind("Start", 0) == 0 ? "Start" : op);
            }
            // The result is ignored; only the bracketing of the camera's calls is checked.
            c.call(camera.handle());
            // Each recorded call must have seen exactly one open call, and the count must be back
            // to zero after the export returns, also after a throw.
            EXPECT_EQ(camera.openCallsAt, std::vector<int>(camera.calls.size(), 1));
            EXPECT_EQ(camera.openCalls, 0);
        }
    }
}

// The camera's Stop result is mapped: S_OK, S_FALSE and E_FAIL all become S_OK, while E_UNEXPECTED
// is passed on unchanged.
TEST(CameraExports, StopAnswersOkUnlessTheStopWasRefused)
{
    const struct {
        int32_t stop, exported;
    } cases[] = {{S_OK, S_OK}, {S_FALSE, S_OK}, {E_FAIL, S_OK}, {E_UNEXPECTED, E_UNEXPECTED}};
    for (const auto &c : cases) {
        RecordingCamera camera;
        camera.results["Stop"] = c.stop;
        EXPECT_EQ(Kestrio_Stop(camera.handle()), c.exported) << c.stop;
        EXPECT_EQ(camera.calls, (std::vector<Call>{{"Stop", {}}}));
    }
}

TEST(CameraExports, StartPushMode)
{
    Outputs o;
    RecordingCamera camera;
    // A null data callback is refused at the export, before any call reaches the camera.
    EXPECT_EQ(Kestrio_StartPushMode(camera.handle(), nullptr, &o.context), E_INVALIDARG);
    EXPECT_TRUE(camera.calls.empty());

    // A failing Start result must come back unchanged from the export.
    camera.results["Start"] = E_UNEXPECTED;
    EXPECT_EQ(Kestrio_StartPushMode(camera.handle(), OnData, &o.context), E_UNEXPECTED);
    // Data callback and its context only; not paused.
    std::vector<Call> expected{{"Start", Args(OnData, nullptr, nullptr, &o.context, nullptr, nullptr, 0)}};
    EXPECT_EQ(camera.calls, expected);
}

// A null event callback is replaced by NullEventCallback, so the camera always gets something it
// can call; the callback goes in the fifth Start argument and its context in the sixth.
TEST(CameraExports, StartPullMode)
{
    struct Case {
        EventCallback given;
        EventCallback passed;
    };
    const Case kCases[] = {{OnEvent, OnEvent}, {nullptr, NullEventCallback}};
    for (const Case &c : kCases) {
        Outputs o;
        RecordingCamera camera;
        // An arbitrary success value, so the export is seen to return Start's result rather than a
        // fixed one.
        camera.results["Start"] = 0x55;
        EXPECT_EQ(Kestrio_StartPullModeWithCallback(camera.handle(), c.given, &o.context), 0x55);
        std::vector<Call> expected{{"Start", Args(nullptr, nullptr, nullptr, nullptr, c.passed, &o.context, 0)}};
        EXPECT_EQ(camera.calls, expected);
    }
    NullEventCallback(EventImage, nullptr);  // announces to nobody, whatever it is given
}

// A null buffer makes the pull a size query, which needs both size pointers whatever the bit
// count. With a buffer, the still pull accepts 8, 24, 32 and 48 bits and refuses 16, 0, -24 and
// 64, while the plain pull forwards any bit count; size pointers may then be null. For example
// still, buf, 16 bits gives E_INVALIDARG with no call recorded.
TEST(CameraExports, PullArgumentChecks)
{
    Outputs o;
    void *buf = o.bytes;
    unsigned *w = &o.uints[0], *h = &o.uints[1];
    struct Case {
        bool still;
        void *buf;
        int bits;
        unsigned *width;
        unsigned *height;
        bool forwarded;  // else E_INVALIDARG at the export
    };
    const Case kCases[] = {
        // Size queries need both size pointers; the bit count is not looked at.
        {false, nullptr, 24, w, nullptr, false},
        {false, nullptr, 24, nullptr, h, false},
        {false, nullptr, 24, nullptr, nullptr, false},
        {false, nullptr, 24, w, h, true},
        {false, nullptr, 16, w, h, true},
        // PullImage leaves the bit count to the camera.
        {false, buf, 16, w, h, true},
        {false, buf, 48, w, h, true},
        {false, buf, 8, nullptr, nullptr, true},
        {true, nullptr, 24, w, nullptr, false},
        {true, nullptr, 24, nullptr, h, false},
        {true, nullptr, 16, w, h, true},
        {true, buf, 8, w, h, true},
        {true, buf, 24, w, h, true},
        {true, buf, 32, nullptr, nullptr, true},
        // 48 bits are the camera's to refuse: it takes them with 48-bit output on.
        {true, buf, 48, w, h, true},
        {true, buf, 16, w, h, false},
        {true, buf, 0, w, h, false},
        {true, buf, -24, w, h, false},
        {true, buf, 64, w, h, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << (c.still ? "still" : "image") << " buf " << c.buf << " bits " << c.bits
                                        << " width " << c.width << " height " << c.height);
        RecordingCamera camera;
        const char *op = c.still ? "PullStillImage" : "PullImage";
        // A preset failure makes a forwarded call distinguishable from a refused one by its result
        // as well as by the call list.
        camera.results[op] = E_FAIL;
        HRESULT hr = c.still ? Kestrio_PullStillImage(camera.handle(), c.buf, c.bits, c.width, c.height)
                             : Kestrio_PullImage(camera.handle(), c.buf, c.bits, c.width, c.height);
        if (c.forwarded) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(camera.calls, (std::vector<Call>{{op, Args(c.buf, c.bits, c.width, c.height)}}));
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_TRUE(camera.calls.empty());
        }
        // Neither a refused nor a forwarded pull may write to the buffer or the size outputs.
        EXPECT_TRUE(o.untouched());
    }
}

// Only state 2 has its period raised to at least 500: (2, 499) sends 500, (2, 501) sends 501.
// Other states pass the period through; 0x102 is included because its low byte is 2, so the state
// check must use the whole value.
TEST(CameraExports, FlashingLedPeriodIsAtLeast500)
{
    struct Case {
        unsigned short state, period, sent;
    };
    const Case kCases[] = {
        {2, 100, 500}, {2, 0, 500}, {2, 499, 500}, {2, 500, 500}, {2, 501, 501},
        {1, 100, 100}, {0, 0, 0},   {3, 100, 100}, {0x102, 100, 100},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " period " << c.period);
        RecordingCamera camera;
        camera.results["put_LEDState"] = E_UNEXPECTED;
        // The first argument 7 must pass through untouched alongside the adjusted period.
        EXPECT_EQ(Kestrio_put_LEDState(camera.handle(), 7, c.state, c.period), E_UNEXPECTED);
        std::vector<Call> expected{{"put_LEDState", Args<unsigned short>(7, c.state, c.sent)}};
        EXPECT_EQ(camera.calls, expected);
    }
}

// The camera's answer is read as a running flag: 0 becomes S_FALSE and any nonzero value, 1 or 7,
// becomes S_OK.
TEST(CameraExports, GuideStateIsInverted)
{
    struct Case {
        int running;
        HRESULT answer;
    };
    const Case kCases[] = {{0, S_FALSE}, {1, S_OK}, {7, S_OK}};
    for (const Case &c : kCases) {
        RecordingCamera camera;
        camera.results["ST4PlusGuideState"] = c.running;
        EXPECT_EQ(Kestrio_ST4PlusGuideState(camera.handle()), c.answer) << c.running;
        EXPECT_EQ(camera.calls, (std::vector<Call>{{"ST4PlusGuideState", {}}}));
    }
}

// On an object without the secondary interfaces, QueryInterface fails and the export must answer
// E_NOTIMPL. The operation's result is set to S_OK, so reaching it would also show in the returned
// value.
TEST(CameraExports, SecondaryExportsWithoutTheInterfaceAreNotImplemented)
{
    Outputs o;
    for (const ExportCase &c : ForwardingCases(o)) {
        if (c.through == nullptr)
            continue;
        SCOPED_TRACE(c.exportName);
        BareCamera camera;
        camera.results[OperationOf(c.exportName)] = S_OK;
        EXPECT_EQ(c.call(camera.handle()), E_NOTIMPL);
        // Asked once and nothing else: no operation, no Release.
        EXPECT_EQ(camera.calls, (std::vector<Call>{{"QueryInterface", Args(*c.through)}}));
        EXPECT_TRUE(o.untouched());
    }
}

// Comparing pointers first skips an entry against itself, so only different entries must differ in
// value; then InterfaceId must map each interface type to its identifier constant.
TEST(CameraInterfaces, IdentifiersAreDistinct)
{
    for (const NamedIid &a : kIids) {
        for (const NamedIid &b : kIids) {
            if (a.iid != b.iid) {
                EXPECT_NE(*a.iid, *b.iid) << a.name << " " << b.name;
            }
        }
    }
    EXPECT_EQ(InterfaceId<IKestrioStillImage>(), IID_IKestrioStillImage);
    EXPECT_EQ(InterfaceId<IKestrioVersion>(), IID_IKestrioVersion);
}

// kQueryInterfaceOrder must list the identifiers in kIids order; names are compared so a mismatch
// prints readably. The size is asserted first so the loop stays inside both arrays.
TEST(CameraInterfaces, QueryInterfaceComparesInTheStatedOrder)
{
    ASSERT_EQ(std::size(kQueryInterfaceOrder), std::size(kIids));
    for (size_t i = 0; i < std::size(kIids); i++)
        EXPECT_EQ(IidName(*kQueryInterfaceOrder[i].iid), kIids[i].name) << i;
}

// The handle is the address of the IKestrio part of the camera, and CameraFromHandle maps it back
// to the implementation base; a null handle maps to null.
TEST(CameraInterfaces, HandleIsTheMainInterface)
{
    RecordingCamera camera;
    HKestrio h = camera.handle();
    EXPECT_EQ(static_cast<void *>(h), static_cast<void *>(static_cast<IKestrio *>(&camera)));
    EXPECT_EQ(CameraFromHandle(h), static_cast<KestrioImplBase *>(&camera));
    EXPECT_EQ(CameraFromHandle(nullptr), nullptr);
}

// Each identifier must yield the matching base subobject of the same camera; IKestrio and IUnknown
// both give the handle itself.
TEST(CameraInterfaces, QueryInterfaceGivesEachPart)
{
    RecordingCamera camera;
    HKestrio h = camera.handle();
    struct Case {
        const IID *iid;
        void *part;
    };
    const Case kCases[] = {
        {&IID_IKestrioStillImage, static_cast<IKestrioStillImage *>(&camera)},
        {&IID_IKestrio, h},
        {&IID_IKestrioSerialNumber, static_cast<IKestrioSerialNumber *>(&camera)},
        {&IID_IKestrioInternal, static_cast<IKestrioInternal *>(&camera)},
        {&IID_IKestrioProcessFlag, static_cast<IKestrioProcessFlag *>(&camera)},
        {&IID_IKestrioInternalInternal, static_cast<IKestrioInternalInternal *>(&camera)},
        {&IID_IKestrioPgt, static_cast<IKestrioPgt *>(&camera)},
        {&IID_IDfc, static_cast<IDfc *>(&camera)},
        {&IID_IKestrioVersion, static_cast<IKestrioVersion *>(&camera)},
        {&IID_IKestrioST4, static_cast<IKestrioST4 *>(&camera)},
        {&IID_IUnknown, h},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(IidName(*c.iid));
        void *out = nullptr;
        EXPECT_EQ(CameraFromHandle(h)->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.part);
        // Any other part must be a different address from the handle, so a main pointer merely
        // cast to the asked type fails.
        if (c.part != static_cast<void *>(h)) {
            EXPECT_NE(out, static_cast<void *>(h));
        }
    }

    // The still-image part leads to the object's own operation.
    void *out = nullptr;
    ASSERT_EQ(CameraFromHandle(h)->QueryInterface(IID_IKestrioStillImage, &out), S_OK);
    camera.results["get_StillResolutionNumber"] = 2;
    camera.calls.clear();
    EXPECT_EQ(static_cast<IKestrioStillImage *>(out)->get_StillResolutionNumber(), 2);
    EXPECT_EQ(camera.calls, (std::vector<Call>{{"get_StillResolutionNumber", {}}}));
}

TEST(CameraInterfaces, QueryInterfaceFailures)
{
    RecordingCamera camera;
    IKestrio *main = CameraFromHandle(camera.handle());
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(main->QueryInterface(IID_IKestrio, nullptr), E_POINTER);

    // Preset to a non-null value so that clearing it on failure is visible.
    void *out = &camera;
    EXPECT_EQ(main->QueryInterface(kUnknownIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // An object without the secondary interfaces has only the main one to give.
    BareCamera bare;
    for (const NamedIid &named : kIids) {
        SCOPED_TRACE(named.name);
        // Preset so the test sees the output set to null on refusal and to the handle on success.
        void *part = &bare;
        bool main = *named.iid == IID_IKestrio || *named.iid == IID_IUnknown;
        EXPECT_EQ(CameraFromHandle(bare.handle())->QueryInterface(*named.iid, &part), main ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(part, main ? static_cast<void *>(bare.handle()) : nullptr);
    }
}

// AddRef and Release on every part the camera hands out always return 2, so releasing never frees
// the object.
TEST(CameraInterfaces, ReferenceCountIsFixedAtTwo)
{
    RecordingCamera camera;
    IUnknown *parts[] = {
        CameraFromHandle(camera.handle()),     static_cast<IKestrioStillImage *>(&camera),
        static_cast<IKestrioSerialNumber *>(&camera), static_cast<IKestrioInternal *>(&camera),
        static_cast<IKestrioProcessFlag *>(&camera),  static_cast<IKestrioPgt *>(&camera),
        static_cast<IKestrioInternalInternal *>(&camera), static_cast<IDfc *>(&camera),
        static_cast<IKestrioVersion *>(&camera),      static_cast<IKestrioST4 *>(&camera),
    };
    for (IUnknown *part : parts) {
        EXPECT_EQ(part->AddRef(), 2u);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(part->Release(), 2u);
    }
    // Still usable after any number of releases.
    camera.results["get_MaxSpeed"] = 3;
    // After five releases per part the handle still reaches the camera's operation.
    EXPECT_EQ(Kestrio_get_MaxSpeed(camera.handle()), 3);
}

}  // namespace camera_exports_test
}  // namespace kestrio::test
