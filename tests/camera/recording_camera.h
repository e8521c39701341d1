// A camera object that only records: each operation stores its name and arguments and returns
// the result the test configured for it (S_OK otherwise), or throws when asked to.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "camera/interfaces.h"

namespace kestrio::test {

// An argument as the camera received it: integers and floating-point numbers by value, pointers
// (data and functions alike) by address.
template <class T>
std::string Render(T value)
{
    // Sixty-four bytes is enough for each form below: an "@" and at most sixteen hex digits, a
    // signed or unsigned 64-bit decimal, or the hex form of a double. snprintf truncates anything
    // longer rather than overrunning.
    char text[64];
    // Function pointers count as pointers here too, and nullptr takes this branch. A callback and
    // its context pointer are therefore recorded by identity and never dereferenced. For example,
    // address 0x1f40 renders as "@1f40" (lowercase hex, no leading zeros).
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        std::snprintf(text, sizeof text, "@%" PRIxPTR, reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        // %a prints the exact binary value, so two recordings compare equal only for bit-identical
        // doubles: 0.5 renders as "0x1p-1". A float widens to double without loss first.
        std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
        // Every signed integer type, char and short included, is widened to long long, so -1
        // renders as "-1" whatever its width.
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        // Unsigned types reach here, and so does bool, which is not signed: true renders as "1"
        // and an unsigned short 65535 as "65535".
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    }
    // The buffer is copied into the returned string up to its terminating NUL.
    return text;
}

// Declared before Args so that the expansion there finds the IID overload as well as the template.
std::string IidName(const IID &iid);
// For an IID argument both this and the template match exactly; the non-template wins. An
// interface is therefore recorded by the name IidName gives it, not by bytes.
inline std::string Render(const IID &iid)
{
    return IidName(iid);
}

// The arguments arrive by value, so a pointer argument is rendered as its own address, never as
// what it points to.
template <class... T>
std::vector<std::string> Args(T... values)
{
    // One string per argument, in argument order; an empty pack yields an empty vector, as
    // zero-argument operations record.
    return {Render(values)...};
}

// One recorded operation. Tests build the expected Calls with Args and compare whole vectors,
// which needs the equality below.
struct Call {
    std::string op;
    std::vector<std::string> args;
    // Two calls are equal only when the name and every rendered argument match, in the same order.
    bool operator==(const Call &other) const { return op == other.op && args == other.args; }
};

// Thrown by an operation the test marked as throwing.
struct OperationFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The digit in each macro name is the arity. Each macro expands to an override that passes the
// operation's name, stringified by #Op, and its arguments on to Called<R>.
#define KESTRIO_FAKE_OP0(R, Op) \
    R Op() override { return Called<R>(#Op); }
#define KESTRIO_FAKE_OP1(R, Op, A) \
    R Op(A a) override { return Called<R>(#Op, a); }
#define KESTRIO_FAKE_OP2(R, Op, A, B) \
    R Op(A a, B b) override { return Called<R>(#Op, a, b); }
#define KESTRIO_FAKE_OP3(R, Op, A, B, C) \
    R Op(A a, B b, C c) override { return Called<R>(#Op, a, b, c); }
#define KESTRIO_FAKE_OP4(R, Op, A, B, C, D) \
    R Op(A a, B b, C c, D d) override { return Called<R>(#Op, a, b, c, d); }
// Only Start has seven parameters; its arguments are recorded in declaration order like any other
// operation's.
#define KESTRIO_FAKE_OP7(R, Op, A, B, C, D, E, F, G) \
    R Op(A a, B b, C c, D d, E e, F f, G g) override { return Called<R>(#Op, a, b, c, d, e, f, g); }

// The main interface and the stream and service operations.
class RecordingMain : public KestrioImplBase {
public:
    // Every operation appends here in call order, including QueryInterface, AddRef and Release;
    // BeginCall and EndCall do not.
    std::vector<Call> calls;
    // The stored value is converted with static_cast to the operation's return type, so it also
    // sets what int-returning operations such as get_MaxSpeed answer. Void operations ignore it.
    std::map<std::string, int32_t> results;  // by operation name; S_OK when absent
    // Checked only after the call has been recorded, so a throwing operation still shows in calls.
    std::set<std::string> throwing;          // operations that throw OperationFault
    // Exports' calls in progress (BeginCall less EndCall), and their number at each operation.
    int openCalls = 0;
    // Kept the same length as calls: every push to calls is paired with a push here, so
    // openCallsAt[i] belongs to calls[i].
    std::vector<int> openCallsAt;

    // This only moves the counter. After one BeginCall, a put_Hue records 1 at its index; after
    // the matching EndCall, the next operation records 0.
    void BeginCall() override { openCalls++; }
    void EndCall() override { openCalls--; }

    // Output pointers are recorded by address; no operation writes through them, so anything an
    // operation would return through a pointer stays as the caller left it.
    KESTRIO_FAKE_OP2(HRESULT, put_Size, int, int)
    KESTRIO_FAKE_OP2(HRESULT, get_Size, int *, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_eSize, unsigned)
    KESTRIO_FAKE_OP1(HRESULT, get_eSize, unsigned *)
    KESTRIO_FAKE_OP0(HRESULT, LevelRangeAuto)
    KESTRIO_FAKE_OP2(HRESULT, GetHistogram, HistogramCallback, void *)
    KESTRIO_FAKE_OP2(HRESULT, put_ExpoCallback, ExpoCallback, void *)
    KESTRIO_FAKE_OP1(HRESULT, get_AutoExpoEnable, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_AutoExpoEnable, int)
    KESTRIO_FAKE_OP1(HRESULT, get_AutoExpoTarget, unsigned short *)
    KESTRIO_FAKE_OP1(HRESULT, put_AutoExpoTarget, unsigned short)
    KESTRIO_FAKE_OP2(HRESULT, AwbInit, WbGainCallback, void *)
    KESTRIO_FAKE_OP1(HRESULT, put_AuxRect, const RECT *)
    KESTRIO_FAKE_OP1(HRESULT, get_AuxRect, RECT *)
    KESTRIO_FAKE_OP1(HRESULT, put_ShowAERect, int)
    KESTRIO_FAKE_OP1(HRESULT, get_ShowAERect, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_VignetEnable, int)
    KESTRIO_FAKE_OP1(HRESULT, get_VignetEnable, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_VignetAmount, double)
    KESTRIO_FAKE_OP1(HRESULT, get_VignetAmount, double *)
    KESTRIO_FAKE_OP1(HRESULT, put_VignetMidPoint, double)
    KESTRIO_FAKE_OP1(HRESULT, get_VignetMidPoint, double *)
    KESTRIO_FAKE_OP1(HRESULT, put_WhiteBalanceGain, const int *)
    KESTRIO_FAKE_OP1(HRESULT, get_WhiteBalanceGain, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Hue, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Hue, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Saturation, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Saturation, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Brightness, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Brightness, int *)
    KESTRIO_FAKE_OP1(HRESULT, get_ExpoTime, unsigned *)
    KESTRIO_FAKE_OP1(HRESULT, put_ExpoTime, unsigned)
    KESTRIO_FAKE_OP1(HRESULT, get_ExpoAGain, unsigned short *)
    KESTRIO_FAKE_OP1(HRESULT, put_ExpoAGain, unsigned short)
    KESTRIO_FAKE_OP2(HRESULT, put_LevelRange, const unsigned short *, const unsigned short *)
    KESTRIO_FAKE_OP2(HRESULT, get_LevelRange, unsigned short *, unsigned short *)
    KESTRIO_FAKE_OP1(HRESULT, get_Contrast, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Contrast, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Gamma, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Gamma, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Chrome, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Chrome, int)
    KESTRIO_FAKE_OP1(HRESULT, get_VFlip, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_VFlip, int)
    KESTRIO_FAKE_OP1(HRESULT, get_HFlip, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_HFlip, int)
    KESTRIO_FAKE_OP1(HRESULT, put_Speed, unsigned short)
    KESTRIO_FAKE_OP1(HRESULT, get_Speed, unsigned short *)
    KESTRIO_FAKE_OP0(int, get_MaxSpeed)
    KESTRIO_FAKE_OP1(HRESULT, put_HZ, int)
    KESTRIO_FAKE_OP1(HRESULT, get_HZ, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Mode, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Mode, int *)
    KESTRIO_FAKE_OP2(HRESULT, put_ChromeCallback, ChromeCallback, void *)
    KESTRIO_FAKE_OP3(HRESULT, get_ExpTimeRange, unsigned *, unsigned *, unsigned *)
    KESTRIO_FAKE_OP3(HRESULT, get_ExpoAGainRange, unsigned short *, unsigned short *, unsigned short *)
    KESTRIO_FAKE_OP0(int, get_ResolutionNumber)
    KESTRIO_FAKE_OP3(HRESULT, get_Resolution, unsigned, int *, int *)
    KESTRIO_FAKE_OP2(HRESULT, put_TempTint, int, int)
    KESTRIO_FAKE_OP2(HRESULT, get_TempTint, int *, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_VignetAmountInt, int)
    KESTRIO_FAKE_OP1(HRESULT, get_VignetAmountInt, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_VignetMidPointInt, int)
    KESTRIO_FAKE_OP1(HRESULT, get_VignetMidPointInt, int *)
    KESTRIO_FAKE_OP2(HRESULT, AwbOnePush, TempTintCallback, void *)
    KESTRIO_FAKE_OP1(HRESULT, put_AWBAuxRect, const RECT *)
    KESTRIO_FAKE_OP1(HRESULT, get_AWBAuxRect, RECT *)
    KESTRIO_FAKE_OP1(HRESULT, put_AEAuxRect, const RECT *)
    KESTRIO_FAKE_OP1(HRESULT, get_AEAuxRect, RECT *)
    KESTRIO_FAKE_OP0(HRESULT, get_MonoMode)
    KESTRIO_FAKE_OP2(HRESULT, put_MaxAutoExpoTimeAGain, unsigned, unsigned short)
    KESTRIO_FAKE_OP1(HRESULT, get_EffectiveExpoTime, unsigned *)
    KESTRIO_FAKE_OP0(int, get_MaxBitDepth)
    KESTRIO_FAKE_OP1(HRESULT, get_HighBitDepth, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_HighBitDepth, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Temperature, short *)
    KESTRIO_FAKE_OP1(HRESULT, put_Temperature, short)
    KESTRIO_FAKE_OP4(HRESULT, put_Roi, unsigned, unsigned, unsigned, unsigned)
    KESTRIO_FAKE_OP4(HRESULT, get_Roi, unsigned *, unsigned *, unsigned *, unsigned *)
    KESTRIO_FAKE_OP1(HRESULT, get_FanSpeed, unsigned short *)
    KESTRIO_FAKE_OP1(HRESULT, put_FanSpeed, unsigned short)
    KESTRIO_FAKE_OP1(HRESULT, get_CoolerEnable, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_CoolerEnable, int)
    KESTRIO_FAKE_OP3(HRESULT, get_ResolutionRatio, unsigned, int *, int *)
    KESTRIO_FAKE_OP1(HRESULT, get_CoolerTarget, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_CoolerTarget, int)
    KESTRIO_FAKE_OP0(int, get_Field)
    KESTRIO_FAKE_OP3(HRESULT, get_PixelSize, unsigned, float *, float *)
    KESTRIO_FAKE_OP0(int, get_FanMaxSpeed)
    KESTRIO_FAKE_OP7(HRESULT, Start, DataCallback, DataCallbackEx, BufferProviderCallback, void *, EventCallback, void *, int)
    KESTRIO_FAKE_OP1(HRESULT, Snap, unsigned)
    KESTRIO_FAKE_OP1(HRESULT, Trigger, unsigned short)
    KESTRIO_FAKE_OP1(HRESULT, Pause, int)
    KESTRIO_FAKE_OP0(HRESULT, Flush)
    KESTRIO_FAKE_OP4(HRESULT, PullImage, void *, int, unsigned *, unsigned *)
    KESTRIO_FAKE_OP4(HRESULT, PullStillImage, void *, int, unsigned *, unsigned *)
    KESTRIO_FAKE_OP1(HRESULT, put_RealTime, int)
    KESTRIO_FAKE_OP1(HRESULT, get_RealTime, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_MinimalProcessing, int)
    KESTRIO_FAKE_OP1(HRESULT, get_MinimalProcessing, int *)
    KESTRIO_FAKE_OP3(HRESULT, put_RoiMode, int, int, int)
    KESTRIO_FAKE_OP3(HRESULT, get_RoiMode, int *, int *, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_Negative, int)
    KESTRIO_FAKE_OP1(HRESULT, get_Negative, int *)
    KESTRIO_FAKE_OP3(HRESULT, put_LEDState, unsigned short, unsigned short, unsigned short)
    KESTRIO_FAKE_OP2(HRESULT, put_Option, unsigned, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, get_Option, unsigned, int *)
    KESTRIO_FAKE_OP3(HRESULT, read_EEPROM, unsigned, unsigned char *, unsigned)
    KESTRIO_FAKE_OP3(HRESULT, write_EEPROM, unsigned, const unsigned char *, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, read_UART, unsigned char *, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, write_UART, const unsigned char *, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, get_RawFormat, unsigned *, unsigned *)
    KESTRIO_FAKE_OP1(HRESULT, get_ColorMatrix, double *)
    KESTRIO_FAKE_OP1(void, get_ColorOffset, int *)
    KESTRIO_FAKE_OP2(HRESULT, put_RawCallback, RawCallback, void *)
    KESTRIO_FAKE_OP2(void, put_FullHistogramCallback, FullHistogramCallback, void *)
    KESTRIO_FAKE_OP2(HRESULT, ST4PlusGuide, unsigned, unsigned)
    KESTRIO_FAKE_OP0(int, ST4PlusGuideState)
    KESTRIO_FAKE_OP0(HRESULT, Stop)
    KESTRIO_FAKE_OP0(void, Close)

protected:
    // R is given by each macro and the argument types are deduced, so every overridden signature
    // funnels into this one body.
    template <class R, class... T>
    R Called(const char *op, T... args)
    {
        // Recording happens first, before the throw and the result lookup, so the log reflects
        // every attempt, failed ones included.
        calls.push_back(Call{op, Args(args...)});
        // Snapshot of the counter at this moment, before any throw, keeping the two vectors
        // aligned.
        openCallsAt.push_back(openCalls);
        // op converts to std::string for the set lookup; an operation not listed never throws.
        if (throwing.count(op) != 0)
            throw OperationFault(op);
        // For a void operation nothing is returned, and a results entry for it has no effect.
        if constexpr (!std::is_void_v<R>) {
            auto found = results.find(op);
            // For example, results["get_ResolutionNumber"] = 2 makes that call return 2; with no
            // entry it returns static_cast<int>(S_OK).
            return static_cast<R>(found != results.end() ? found->second : S_OK);
        }
    }

    // QueryInterface is recorded like an operation, but results and throwing are not consulted.
    // The answer comes solely from QueryCameraInterface on the parts passed in.
    HRESULT LookUp(const CameraParts &parts, const IID &iid, void **out)
    {
        // The IID renders through the IID overload, so the log names the interface asked for.
        calls.push_back(Call{"QueryInterface", Args(iid)});
        openCallsAt.push_back(openCalls);
        return QueryCameraInterface(parts, iid, out);
    }
    // AddRef and Release share this. They are recorded with no arguments and always return the
    // same fixed count, so no reference count is actually kept.
    uint32_t Counted(const char *op)
    {
        calls.push_back(Call{op, {}});
        openCallsAt.push_back(openCalls);
        // Being constant, the count never reaches zero, and a Release never ends the object's
        // life.
        return kFixedReferenceCount;
    }
};

// Every interface of a camera object, in the order the real object derives from them.
class RecordingCamera final : public RecordingMain,
                              public IKestrioStillImage,
                              public IKestrioSerialNumber,
                              public IKestrioInternal,
                              public IKestrioProcessFlag,
                              public IKestrioPgt,
                              public IKestrioInternalInternal,
                              public IDfc,
                              public IKestrioVersion,
                              public IKestrioST4 {
public:
    // Passing this as the final type lets HandleFromCamera see the whole object, with all ten
    // bases.
    HKestrio handle() { return HandleFromCamera(this); }

    // One override serves every base that declares QueryInterface. PartsOf is given this object,
    // so the lookup can reach each interface listed above.
    HRESULT QueryInterface(const IID &iid, void **out) override { return LookUp(PartsOf(this), iid, out); }
    // Final overrides for all bases, routed to the shared Counted so the log shows which reference
    // operation ran.
    uint32_t AddRef() override { return Counted("AddRef"); }
    // Same as AddRef: recorded with no arguments, fixed count returned.
    uint32_t Release() override { return Counted("Release"); }

    // IKestrioStillImage
    KESTRIO_FAKE_OP2(HRESULT, put_StillSize, int, int)
    KESTRIO_FAKE_OP2(HRESULT, get_StillSize, int *, int *)
    KESTRIO_FAKE_OP1(HRESULT, put_eStillSize, unsigned)
    KESTRIO_FAKE_OP1(HRESULT, get_eStillSize, unsigned *)
    KESTRIO_FAKE_OP0(int, get_StillResolutionNumber)
    KESTRIO_FAKE_OP3(HRESULT, get_StillResolution, unsigned, int *, int *)
    // IKestrioSerialNumber
    KESTRIO_FAKE_OP1(HRESULT, get_SerialNumber, char *)
    KESTRIO_FAKE_OP0(HRESULT, SerialNumberReserved1)
    // IKestrioInternal
    KESTRIO_FAKE_OP0(int, get_StreamError)
    KESTRIO_FAKE_OP0(int, get_MaxFrameRate)
    KESTRIO_FAKE_OP1(int, get_ResolutionMaxFrameRate, unsigned)
    KESTRIO_FAKE_OP3(HRESULT, GetHistogramWithMode, HistogramCallback, void *, int)
    KESTRIO_FAKE_OP2(HRESULT, put_ModeExpoTime, int, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, get_ModeExpoTime, int, unsigned *)
    // IKestrioProcessFlag
    KESTRIO_FAKE_OP1(HRESULT, put_ProcessFlag, int)
    KESTRIO_FAKE_OP1(HRESULT, get_ProcessFlag, int *)
    // IKestrioPgt
    KESTRIO_FAKE_OP0(int, get_ParameterGroupNumber)
    KESTRIO_FAKE_OP1(HRESULT, get_ParameterGroupKey, char *)
    KESTRIO_FAKE_OP2(HRESULT, get_ParameterGroup, unsigned, ParameterGroupV4T *)
    KESTRIO_FAKE_OP1(HRESULT, SaveParameterGroup, const char *)
    KESTRIO_FAKE_OP1(HRESULT, ApplyParameterGroup, unsigned)
    KESTRIO_FAKE_OP1(HRESULT, UpdateParameterGroup, unsigned)
    KESTRIO_FAKE_OP2(HRESULT, ImportParameterGroups, const ParameterGroupV4T *, unsigned)
    // IKestrioInternalInternal
    KESTRIO_FAKE_OP2(HRESULT, put_HwEventCallback, HwEventCallback, void *)
    KESTRIO_FAKE_OP1(HRESULT, SetEventFlag, int)
    KESTRIO_FAKE_OP1(HRESULT, ClearEventFlag, int)
    KESTRIO_FAKE_OP1(HRESULT, RecoverDevice, int)
    KESTRIO_FAKE_OP1(HRESULT, get_ModelRecord, const ModelRecord * *)
    // IDfc
    KESTRIO_FAKE_OP0(HRESULT, get_DfcEnable)
    KESTRIO_FAKE_OP0(HRESULT, get_DfcDarkFrameReady)
    KESTRIO_FAKE_OP3(HRESULT, CaptureDfcDarkFrame, unsigned, DfcCallback, void *)
    KESTRIO_FAKE_OP1(HRESULT, put_DfcEnable, int)
    KESTRIO_FAKE_OP3(HRESULT, ImportDfcDarkFrame, unsigned char *, int, int)
    KESTRIO_FAKE_OP3(HRESULT, ExportDfcDarkFrame, unsigned char * *, int *, int *)
    KESTRIO_FAKE_OP2(HRESULT, DfcSetSize, int, int)
    KESTRIO_FAKE_OP0(HRESULT, DfcReserved1)
    KESTRIO_FAKE_OP0(HRESULT, DfcReserved2)
    // IKestrioVersion
    KESTRIO_FAKE_OP1(HRESULT, get_FwVersion, char *)
    KESTRIO_FAKE_OP1(HRESULT, get_HwVersion, char *)
    KESTRIO_FAKE_OP1(HRESULT, get_ProductionDate, char *)
    // IKestrioST4
    KESTRIO_FAKE_OP2(HRESULT, ST4Guide, unsigned, unsigned)
    KESTRIO_FAKE_OP0(HRESULT, ST4GuideState)
};

// A camera object with the main interface only.
class BareCamera final : public RecordingMain {
public:
    // Here HandleFromCamera sees an object whose only interface is the main one.
    HKestrio handle() { return HandleFromCamera(this); }

    // Lookups are decided by QueryCameraInterface on this object's parts, which hold only the main
    // interface; each request is still recorded.
    HRESULT QueryInterface(const IID &iid, void **out) override { return LookUp(PartsOf(this), iid, out); }
    uint32_t AddRef() override { return Counted("AddRef"); }
    // Recorded like RecordingCamera's, so logs of both kinds of camera compare the same way.
    uint32_t Release() override { return Counted("Release"); }
};

#undef KESTRIO_FAKE_OP0
#undef KESTRIO_FAKE_OP1
#undef KESTRIO_FAKE_OP2
#undef KESTRIO_FAKE_OP3
#undef KESTRIO_FAKE_OP4
#undef KESTRIO_FAKE_OP7

}  // namespace kestrio::test
