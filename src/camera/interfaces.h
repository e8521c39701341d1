// The camera object's interfaces: the main interface `IKestrio` behind the host's handle, the
// stream and service operations of `KestrioImplBase`, the secondary interfaces that
// QueryInterface hands out, and the notification sub-object `KestrioImplCallback`.
//
// The operations are declared in the order of the object's table of operations. Operations that
// answer with a number rather than a result code return `int`, so that a failure code (a null
// handle at the boundary, E_NOTIMPL from a model gate) still reads as a negative number.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kestrio.h"

#include "camera/parameter_group.h"

namespace kestrio {

// A 16-byte interface identifier.
struct GUID {
    // The four fields give the usual interface-identifier layout: one 32-bit part, two 16-bit
    // parts and eight single bytes, 16 bytes in all with no padding between them.
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
using IID = GUID;

// Compares field by field, so it can run in constant expressions. Two identifiers are equal only
// when all 16 bytes match.
constexpr bool operator==(const GUID &a, const GUID &b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    // The eight trailing bytes are checked one at a time, and the first byte that differs ends the
    // comparison with false.
    for (int i = 0; i < 8; i++) {
        if (a.data4[i] != b.data4[i])
            return false;
    }
    return true;
}
// Defined through operator== so that the two operators can never disagree.
constexpr bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}

// The standard identifier of IUnknown; the others are this library's own.
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// These values are what QueryCameraInterface matches a requested identifier against. A caller must
// pass exactly these 16 bytes to get the matching part.
inline constexpr IID IID_IKestrio{0xA8A2742D, 0xF607, 0x4B1B, {0x98, 0xE6, 0x5C, 0x27, 0xDA, 0xCA, 0x46, 0x7D}};
inline constexpr IID IID_IKestrioStillImage{0x29664404, 0xE443, 0x4352, {0xA0, 0xF8, 0x4A, 0x07, 0x04, 0x74, 0xCE, 0x5E}};
inline constexpr IID IID_IKestrioSerialNumber{0xEBAA747A, 0x74A8, 0x4F29, {0x84, 0x61, 0x8D, 0xC0, 0x56, 0x81, 0xCD, 0x31}};
inline constexpr IID IID_IKestrioInternal{0x2BE04A79, 0x8A1B, 0x45C2, {0xBD, 0x20, 0x24, 0x71, 0xF8, 0x0A, 0xA1, 0xCA}};
inline constexpr IID IID_IKestrioProcessFlag{0xD4117414, 0xFD4D, 0x433B, {0xA5, 0x4B, 0xE9, 0xB1, 0x6F, 0x95, 0xBF, 0xB5}};
inline constexpr IID IID_IKestrioPgt{0x7A4932EC, 0x449E, 0x40B5, {0xBD, 0x1A, 0x26, 0x26, 0xD7, 0x91, 0x94, 0x44}};
inline constexpr IID IID_IKestrioInternalInternal{0x0A9D50B7, 0xCAE9, 0x4571, {0xB4, 0x21, 0xE2, 0x51, 0x4D, 0x1D, 0xA9, 0x9C}};
inline constexpr IID IID_IDfc{0x6E437EF9, 0xE7CE, 0x4272, {0xA9, 0xF3, 0x95, 0x1D, 0x4F, 0x09, 0x1A, 0xDE}};
inline constexpr IID IID_IKestrioVersion{0x1252271C, 0x2A37, 0x44C2, {0x8B, 0x0E, 0x90, 0xA2, 0xF4, 0x6D, 0x80, 0x8C}};
inline constexpr IID IID_IKestrioST4{0xD14B9CBC, 0x5423, 0x4DAB, {0xBD, 0x8B, 0xB8, 0x71, 0x82, 0x86, 0xF4, 0x18}};

// What AddRef and Release always answer: the object lives until Close, never by count.
constexpr uint32_t kFixedReferenceCount = 2;

// The interfaces are never deleted through: the object is destroyed by its Close, as its own
// class.
class IUnknown {
public:
    // The three members come first in every interface, so each interface's table starts with these
    // slots. A pointer to any part can therefore be called as an IUnknown.
    virtual HRESULT QueryInterface(const IID &iid, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // The destructor is protected and non-virtual. Deleting through an interface pointer does not
    // compile outside derived classes, and the interface's table gets no destructor slot, so it
    // holds only the listed operations.
    ~IUnknown() = default;
};

// The table follows declaration order. Inserting, removing or reordering a member shifts every
// slot after it, so code built against the old layout would reach the wrong operation.
class IKestrio : public IUnknown {
public:
    // Size takes a width and height pair. eSize takes an index, the same kind of index that
    // get_Resolution and get_ResolutionRatio accept.
    virtual HRESULT put_Size(int width, int height) = 0;
    virtual HRESULT get_Size(int *width, int *height) = 0;
    virtual HRESULT put_eSize(unsigned index) = 0;
    virtual HRESULT get_eSize(unsigned *index) = 0;
    virtual HRESULT LevelRangeAuto() = 0;
    virtual HRESULT GetHistogram(HistogramCallback fn, void *ctx) = 0;
    virtual HRESULT put_ExpoCallback(ExpoCallback fn, void *ctx) = 0;
    virtual HRESULT get_AutoExpoEnable(int *on) = 0;
    virtual HRESULT put_AutoExpoEnable(int on) = 0;
    virtual HRESULT get_AutoExpoTarget(unsigned short *target) = 0;
    virtual HRESULT put_AutoExpoTarget(unsigned short target) = 0;
    virtual HRESULT AwbInit(WbGainCallback fn, void *ctx) = 0;
    virtual HRESULT put_AuxRect(const RECT *rect) = 0;
    virtual HRESULT get_AuxRect(RECT *rect) = 0;
    virtual HRESULT put_ShowAERect(int on) = 0;
    virtual HRESULT get_ShowAERect(int *on) = 0;
    virtual HRESULT put_VignetEnable(int on) = 0;
    virtual HRESULT get_VignetEnable(int *on) = 0;
    virtual HRESULT put_VignetAmount(double amount) = 0;
    virtual HRESULT get_VignetAmount(double *amount) = 0;
    virtual HRESULT put_VignetMidPoint(double midPoint) = 0;
    virtual HRESULT get_VignetMidPoint(double *midPoint) = 0;
    // Array parameters decay to pointers, so the compiler does not check the size: the caller must
    // supply three ints here and four unsigned shorts for each LevelRange array.
    virtual HRESULT put_WhiteBalanceGain(const int gain[3]) = 0;
    virtual HRESULT get_WhiteBalanceGain(int gain[3]) = 0;
    virtual HRESULT put_Hue(int hue) = 0;
    virtual HRESULT get_Hue(int *hue) = 0;
    virtual HRESULT put_Saturation(int saturation) = 0;
    virtual HRESULT get_Saturation(int *saturation) = 0;
    virtual HRESULT put_Brightness(int brightness) = 0;
    virtual HRESULT get_Brightness(int *brightness) = 0;
    virtual HRESULT get_ExpoTime(unsigned *us) = 0;
    virtual HRESULT put_ExpoTime(unsigned us) = 0;
    virtual HRESULT get_ExpoAGain(unsigned short *percent) = 0;
    virtual HRESULT put_ExpoAGain(unsigned short percent) = 0;
    virtual HRESULT put_LevelRange(const unsigned short low[4], const unsigned short high[4]) = 0;
    virtual HRESULT get_LevelRange(unsigned short low[4], unsigned short high[4]) = 0;
    virtual HRESULT get_Contrast(int *contrast) = 0;
    virtual HRESULT put_Contrast(int contrast) = 0;
    virtual HRESULT get_Gamma(int *gamma) = 0;
    virtual HRESULT put_Gamma(int gamma) = 0;
    virtual HRESULT get_Chrome(int *grey) = 0;
    virtual HRESULT put_Chrome(int grey) = 0;
    virtual HRESULT get_VFlip(int *on) = 0;
    virtual HRESULT put_VFlip(int on) = 0;
    virtual HRESULT get_HFlip(int *on) = 0;
    virtual HRESULT put_HFlip(int on) = 0;
    virtual HRESULT put_Speed(unsigned short speed) = 0;
    virtual HRESULT get_Speed(unsigned short *speed) = 0;
    // Returns int rather than HRESULT, so a negative answer is a failure code, not a speed.
    // Callers must check the sign before using the value.
    virtual int get_MaxSpeed() = 0;
    virtual HRESULT put_HZ(int hz) = 0;
    virtual HRESULT get_HZ(int *hz) = 0;
    virtual HRESULT put_Mode(int mode) = 0;
    virtual HRESULT get_Mode(int *mode) = 0;
    virtual HRESULT put_ChromeCallback(ChromeCallback fn, void *ctx) = 0;
    virtual HRESULT get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs) = 0;
    virtual HRESULT get_ExpoAGainRange(unsigned short *minPercent, unsigned short *maxPercent,
                                       unsigned short *defPercent) = 0;
    // The count is an int for the same reason as get_MaxSpeed. A negative value is a failure code,
    // and only a non-negative one bounds the index passed to get_Resolution.
    virtual int get_ResolutionNumber() = 0;
    virtual HRESULT get_Resolution(unsigned index, int *width, int *height) = 0;
    virtual HRESULT put_TempTint(int temp, int tint) = 0;
    virtual HRESULT get_TempTint(int *temp, int *tint) = 0;
    virtual HRESULT put_VignetAmountInt(int amount) = 0;
    virtual HRESULT get_VignetAmountInt(int *amount) = 0;
    virtual HRESULT put_VignetMidPointInt(int midPoint) = 0;
    virtual HRESULT get_VignetMidPointInt(int *midPoint) = 0;
    virtual HRESULT AwbOnePush(TempTintCallback fn, void *ctx) = 0;
    virtual HRESULT put_AWBAuxRect(const RECT *rect) = 0;
    virtual HRESULT get_AWBAuxRect(RECT *rect) = 0;
    virtual HRESULT put_AEAuxRect(const RECT *rect) = 0;
    virtual HRESULT get_AEAuxRect(RECT *rect) = 0;
    // Takes no output parameter, so whatever it reports is carried in the returned code alone.
    virtual HRESULT get_MonoMode() = 0;
    virtual HRESULT put_MaxAutoExpoTimeAGain(unsigned maxTimeUs, unsigned short maxAGain) = 0;
    virtual HRESULT get_EffectiveExpoTime(unsigned *us) = 0;
    // Same int convention: a negative value is a failure code, not a bit depth.
    virtual int get_MaxBitDepth() = 0;
    virtual HRESULT get_HighBitDepth(int *on) = 0;
    virtual HRESULT put_HighBitDepth(int on) = 0;
    virtual HRESULT get_Temperature(short *temp) = 0;
    virtual HRESULT put_Temperature(short temp) = 0;
    virtual HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) = 0;
    virtual HRESULT get_Roi(unsigned *x, unsigned *y, unsigned *width, unsigned *height) = 0;
    virtual HRESULT get_FanSpeed(unsigned short *speed) = 0;
    virtual HRESULT put_FanSpeed(unsigned short speed) = 0;
    virtual HRESULT get_CoolerEnable(int *on) = 0;
    virtual HRESULT put_CoolerEnable(int on) = 0;
    virtual HRESULT get_ResolutionRatio(unsigned index, int *num, int *den) = 0;
    virtual HRESULT get_CoolerTarget(int *target) = 0;
    virtual HRESULT put_CoolerTarget(int target) = 0;
    // Same int convention as the other numeric getters; check for a negative result first.
    virtual int get_Field() = 0;
    virtual HRESULT get_PixelSize(unsigned index, float *x, float *y) = 0;
    // Same int convention: a negative result is a failure code rather than a fan speed.
    virtual int get_FanMaxSpeed() = 0;

protected:
    // Protected for the same reason as in IUnknown: an IKestrio pointer cannot be deleted, and the
    // table gains no destructor slot here.
    ~IKestrio() = default;
};

// The stream and service operations; every camera object is one of these.
class KestrioImplBase : public IKestrio {
public:
    // The two data callbacks and the buffer provider share ctx, while the event callback receives
    // its own eventCtx. The two contexts may differ.
    virtual HRESULT Start(DataCallback data, DataCallbackEx dataEx, BufferProviderCallback provider,
                          void *ctx, EventCallback event, void *eventCtx, int startPaused) = 0;
    virtual HRESULT Snap(unsigned index) = 0;
    virtual HRESULT Trigger(unsigned short count) = 0;
    virtual HRESULT Pause(int pause) = 0;
    virtual HRESULT Flush() = 0;
    // The width and height outputs are pointers filled by the call. The caller supplies buf, which
    // must be large enough for the frame at the given bits.
    virtual HRESULT PullImage(void *buf, int bits, unsigned *width, unsigned *height) = 0;
    virtual HRESULT PullStillImage(void *buf, int bits, unsigned *width, unsigned *height) = 0;
    virtual HRESULT put_RealTime(int on) = 0;
    virtual HRESULT get_RealTime(int *on) = 0;
    virtual HRESULT put_MinimalProcessing(int on) = 0;
    virtual HRESULT get_MinimalProcessing(int *on) = 0;
    virtual HRESULT put_RoiMode(int mode, int xOffset, int yOffset) = 0;
    virtual HRESULT get_RoiMode(int *mode, int *xOffset, int *yOffset) = 0;
    virtual HRESULT put_Negative(int on) = 0;
    virtual HRESULT get_Negative(int *on) = 0;
    virtual HRESULT put_LEDState(unsigned short index, unsigned short state, unsigned short period) = 0;
    virtual HRESULT put_Option(unsigned option, unsigned value) = 0;
    virtual HRESULT get_Option(unsigned option, int *value) = 0;
    // The caller owns buf, which must hold at least len bytes. The EEPROM calls also take a device
    // address.
    virtual HRESULT read_EEPROM(unsigned address, unsigned char *buf, unsigned len) = 0;
    virtual HRESULT write_EEPROM(unsigned address, const unsigned char *buf, unsigned len) = 0;
    virtual HRESULT read_UART(unsigned char *buf, unsigned len) = 0;
    virtual HRESULT write_UART(const unsigned char *buf, unsigned len) = 0;
    virtual HRESULT get_RawFormat(unsigned *fourcc, unsigned *bitDepth) = 0;
    virtual HRESULT get_ColorMatrix(double matrix[9]) = 0;
    // Returns void, so no failure can be reported. The three ints are always the caller's to
    // supply.
    virtual void get_ColorOffset(int offset[3]) = 0;
    virtual HRESULT put_RawCallback(RawCallback fn, void *ctx) = 0;
    // Also void, unlike the other callback setters, so the caller gets no result code for it.
    virtual void put_FullHistogramCallback(FullHistogramCallback fn, void *ctx) = 0;
    virtual HRESULT ST4PlusGuide(unsigned direction, unsigned durationMs) = 0;
    // 1 while a guide pulse runs, else 0.
    virtual int ST4PlusGuideState() = 0;
    // Stop is declared before Close and the call pair, and the slot order must stay as written.
    virtual HRESULT Stop() = 0;
    // Stops the stream and destroys the object, at once or, where the caller runs the object's
    // code further up or waiting would wait for the caller, as soon as that has returned.
    virtual void Close() = 0;
    // An export's call on the object begins and ends (a call from a callback counts again): the
    // object is freed only once every call has returned.
    virtual void BeginCall() = 0;
    // Every BeginCall must be matched by exactly one EndCall. Otherwise the count of calls in
    // progress never returns to zero and the object is never freed.
    virtual void EndCall() = 0;

    // The destructor pair follows Close in the object's table.
    virtual ~KestrioImplBase() = default;
};

// Derives from IUnknown on its own, not from IKestrio. An object that implements both has a
// separate table for each, so the pointer QueryInterface returns for this part is a different
// address from the handle.
class IKestrioStillImage : public IUnknown {
public:
    virtual HRESULT put_StillSize(int width, int height) = 0;
    virtual HRESULT get_StillSize(int *width, int *height) = 0;
    virtual HRESULT put_eStillSize(unsigned index) = 0;
    virtual HRESULT get_eStillSize(unsigned *index) = 0;
    virtual int get_StillResolutionNumber() = 0;
    virtual HRESULT get_StillResolution(unsigned index, int *width, int *height) = 0;

protected:
    ~IKestrioStillImage() = default;
};

class IKestrioSerialNumber : public IUnknown {
public:
    // The caller must supply at least 32 bytes; the decayed array parameter carries no size check.
    virtual HRESULT get_SerialNumber(char sn[32]) = 0;
    // Reserved slot: it keeps the table layout even though it takes no arguments.
    virtual HRESULT SerialNumberReserved1() = 0;

protected:
    ~IKestrioSerialNumber() = default;
};

class IKestrioInternal : public IUnknown {
public:
    // Returns int, so a negative value is a failure code rather than a count or rate.
    virtual int get_StreamError() = 0;
    virtual int get_MaxFrameRate() = 0;
    // The index is the same preview resolution index that get_Resolution uses. A negative answer
    // is a failure code.
    virtual int get_ResolutionMaxFrameRate(unsigned index) = 0;
    virtual HRESULT GetHistogramWithMode(HistogramCallback fn, void *ctx, int mode) = 0;
    virtual HRESULT put_ModeExpoTime(int triggerMode, unsigned us) = 0;
    virtual HRESULT get_ModeExpoTime(int triggerMode, unsigned *us) = 0;

protected:
    ~IKestrioInternal() = default;
};

class IKestrioProcessFlag : public IUnknown {
public:
    virtual HRESULT put_ProcessFlag(int flags) = 0;
    virtual HRESULT get_ProcessFlag(int *flags) = 0;

protected:
    ~IKestrioProcessFlag() = default;
};

class IKestrioPgt : public IUnknown {
public:
    // int again: a negative answer is a failure code, and a non-negative one bounds the index for
    // get_ParameterGroup, ApplyParameterGroup and UpdateParameterGroup.
    virtual int get_ParameterGroupNumber() = 0;
    // Takes a bare char pointer with no length, so the caller must know how large the key buffer
    // needs to be.
    virtual HRESULT get_ParameterGroupKey(char *key) = 0;
    virtual HRESULT get_ParameterGroup(unsigned index, ParameterGroupV4T *group) = 0;
    virtual HRESULT SaveParameterGroup(const char *name) = 0;
    virtual HRESULT ApplyParameterGroup(unsigned index) = 0;
    virtual HRESULT UpdateParameterGroup(unsigned index) = 0;
    // Takes count entries read from groups. The caller owns the array, which must hold at least
    // count entries.
    virtual HRESULT ImportParameterGroups(const ParameterGroupV4T *groups, unsigned count) = 0;

protected:
    ~IKestrioPgt() = default;
};

class IKestrioInternalInternal : public IUnknown {
public:
    virtual HRESULT put_HwEventCallback(HwEventCallback fn, void *ctx) = 0;
    virtual HRESULT SetEventFlag(int code) = 0;
    virtual HRESULT ClearEventFlag(int code) = 0;
    virtual HRESULT RecoverDevice(int code) = 0;
    // Returns a pointer to a constant record through the output parameter; the caller does not
    // receive a copy.
    virtual HRESULT get_ModelRecord(const ModelRecord **record) = 0;

protected:
    ~IKestrioInternalInternal() = default;
};

// Called by the settings holder and the image engine; QueryInterface does not hand it out.
class KestrioImplCallback {
public:
    // The class has no IUnknown base, so it has no QueryInterface slot. Its table starts directly
    // with these four notifications.
    virtual HRESULT NotifyExpoChanged() = 0;
    virtual HRESULT NotifyTempTintChanged(int temp, int tint) = 0;
    virtual HRESULT NotifyWhiteBalanceGainChanged(const int gain[3]) = 0;
    virtual HRESULT NotifyChromeChanged() = 0;

protected:
    // The protected destructor means nothing can delete the object through this sub-object's
    // pointer.
    ~KestrioImplCallback() = default;
};

// Derives from IUnknown directly, so it can be handed out only through QueryInterface on objects
// that implement it.
class IDfc : public IUnknown {
public:
    virtual HRESULT get_DfcEnable() = 0;
    virtual HRESULT get_DfcDarkFrameReady() = 0;
    virtual HRESULT CaptureDfcDarkFrame(unsigned frames, DfcCallback fn, void *ctx) = 0;
    virtual HRESULT put_DfcEnable(int on) = 0;
    // The buffer is not const, and its expected size depends on width and height. The caller owns
    // it.
    virtual HRESULT ImportDfcDarkFrame(unsigned char *rgb, int width, int height) = 0;
    // Outputs are written through pointers to pointers. The caller passes the addresses of its own
    // variables.
    virtual HRESULT ExportDfcDarkFrame(unsigned char **rgb, int *width, int *height) = 0;
    virtual HRESULT DfcSetSize(int width, int height) = 0;
    // The two reserved slots hold the table layout and must stay in place.
    virtual HRESULT DfcReserved1() = 0;
    virtual HRESULT DfcReserved2() = 0;

protected:
    ~IDfc() = default;
};

class IKestrioVersion : public IUnknown {
public:
    // The caller must supply at least 16 bytes for each version buffer and 10 for the date.
    virtual HRESULT get_FwVersion(char version[16]) = 0;
    virtual HRESULT get_HwVersion(char version[16]) = 0;
    virtual HRESULT get_ProductionDate(char date[10]) = 0;

protected:
    ~IKestrioVersion() = default;
};

class IKestrioST4 : public IUnknown {
public:
    // IKestrioST4's guide pair gives the opposite state sense to ST4PlusGuideState, so code that
    // serves both must invert one of the two answers.
    virtual HRESULT ST4Guide(unsigned direction, unsigned durationMs) = 0;
    // 1 when no guide pulse runs, 0 while one does.
    virtual HRESULT ST4GuideState() = 0;

protected:
    ~IKestrioST4() = default;
};

// The identifier QueryInterface knows each interface by.
template <class Interface>
constexpr const IID &InterfaceId();
// The primary template is only declared. Asking for the identifier of an interface with no
// specialization here fails to build. KestrioImplCallback has none.
template <> constexpr const IID &InterfaceId<IKestrio>() { return IID_IKestrio; }
template <> constexpr const IID &InterfaceId<IKestrioStillImage>() { return IID_IKestrioStillImage; }
template <> constexpr const IID &InterfaceId<IKestrioSerialNumber>() { return IID_IKestrioSerialNumber; }
template <> constexpr const IID &InterfaceId<IKestrioInternal>() { return IID_IKestrioInternal; }
template <> constexpr const IID &InterfaceId<IKestrioProcessFlag>() { return IID_IKestrioProcessFlag; }
template <> constexpr const IID &InterfaceId<IKestrioPgt>() { return IID_IKestrioPgt; }
template <> constexpr const IID &InterfaceId<IKestrioInternalInternal>() { return IID_IKestrioInternalInternal; }
template <> constexpr const IID &InterfaceId<IDfc>() { return IID_IDfc; }
template <> constexpr const IID &InterfaceId<IKestrioVersion>() { return IID_IKestrioVersion; }
template <> constexpr const IID &InterfaceId<IKestrioST4>() { return IID_IKestrioST4; }

// The parts of one camera object that QueryInterface can hand out; null for an interface the
// object does not implement.
struct CameraParts {
    // PartsOf always fills camera. Each other field is null unless the object's class derives from
    // that interface.
    IKestrio *camera = nullptr;
    IKestrioStillImage *stillImage = nullptr;
    IKestrioSerialNumber *serialNumber = nullptr;
    IKestrioInternal *internal = nullptr;
    IKestrioProcessFlag *processFlag = nullptr;
    IKestrioInternalInternal *internalInternal = nullptr;
    IKestrioPgt *pgt = nullptr;
    IDfc *dfc = nullptr;
    IKestrioVersion *version = nullptr;
    IKestrioST4 *st4 = nullptr;
};

namespace detail {
// Chosen at compile time. When Interface is a base, static_cast shifts the pointer to that base's
// sub-object; otherwise the result is null, with no runtime test.
template <class Interface, class Object>
Interface *PartOf(Object *object)
{
    if constexpr (std::is_base_of_v<Interface, Object>)
        return static_cast<Interface *>(object);
    else
        return nullptr;
}
}  // namespace detail

// The parts of a camera object of class Object (its own, most derived class).
template <class Object>
CameraParts PartsOf(Object *object)
{
    // Rejects at compile time any class that is not a camera object, before any pointer is
    // converted.
    static_assert(std::is_base_of_v<KestrioImplBase, Object>, "a camera object is a KestrioImplBase");
    CameraParts parts;
    // Converts through KestrioImplBase first, so the IKestrio part is the same one
    // HandleFromCamera uses. The IUnknown answer then equals the host's handle.
    parts.camera = static_cast<IKestrio *>(static_cast<KestrioImplBase *>(object));
    // Passes the most derived pointer so each static_cast can find its base; a base pointer would
    // hide the interfaces of its derived class.
    parts.stillImage = detail::PartOf<IKestrioStillImage>(object);
    parts.serialNumber = detail::PartOf<IKestrioSerialNumber>(object);
    parts.internal = detail::PartOf<IKestrioInternal>(object);
    parts.processFlag = detail::PartOf<IKestrioProcessFlag>(object);
    parts.internalInternal = detail::PartOf<IKestrioInternalInternal>(object);
    parts.pgt = detail::PartOf<IKestrioPgt>(object);
    parts.dfc = detail::PartOf<IDfc>(object);
    parts.version = detail::PartOf<IKestrioVersion>(object);
    parts.st4 = detail::PartOf<IKestrioST4>(object);
    // Holds only pointers into the object. The parts are valid only until Close destroys the
    // object.
    return parts;
}

// The identifiers in the order QueryInterface compares them; the first match wins.
struct InterfaceEntry {
    // Points at one of the identifier constants above. The function picks the matching pointer out
    // of the parts.
    const IID *iid;
    void *(*part)(const CameraParts &parts);
};
// There are eleven entries. A request for IID_IUnknown fails ten comparisons before matching the
// last entry, and then yields the IKestrio part, the same address as the handle.
inline constexpr InterfaceEntry kQueryInterfaceOrder[] = {
    {&IID_IKestrioStillImage, [](const CameraParts &p) -> void * { return p.stillImage; }},
    {&IID_IKestrio, [](const CameraParts &p) -> void * { return p.camera; }},
    {&IID_IKestrioSerialNumber, [](const CameraParts &p) -> void * { return p.serialNumber; }},
    {&IID_IKestrioInternal, [](const CameraParts &p) -> void * { return p.internal; }},
    {&IID_IKestrioProcessFlag, [](const CameraParts &p) -> void * { return p.processFlag; }},
    {&IID_IKestrioInternalInternal, [](const CameraParts &p) -> void * { return p.internalInternal; }},
    {&IID_IKestrioPgt, [](const CameraParts &p) -> void * { return p.pgt; }},
    {&IID_IDfc, [](const CameraParts &p) -> void * { return p.dfc; }},
    {&IID_IKestrioVersion, [](const CameraParts &p) -> void * { return p.version; }},
    {&IID_IKestrioST4, [](const CameraParts &p) -> void * { return p.st4; }},
    {&IID_IUnknown, [](const CameraParts &p) -> void * { return p.camera; }},
};

// A camera object's QueryInterface: stores the part for iid without taking a reference.
// A part the object lacks answers like an unknown identifier.
inline HRESULT QueryCameraInterface(const CameraParts &parts, const IID &iid, void **out)
{
    // A null out is rejected before anything is written.
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Walks the table in its order and stops at the first entry whose identifier matches.
    for (const InterfaceEntry &entry : kQueryInterfaceOrder) {
        // Compares the full 16 bytes through operator==.
        if (*entry.iid == iid) {
            *out = entry.part(parts);
            // A matching identifier whose part is null ends the search with E_NOINTERFACE. Later
            // entries are not tried, and *out stays null.
            return *out != nullptr ? S_OK : E_NOINTERFACE;
        }
    }
    // When no identifier matches, *out was already set to null above.
    return E_NOINTERFACE;
}

// The host's handle is the address of the object's IKestrio part. These two are the only
// places that convert between the two; every object behind a handle is a KestrioImplBase.
inline KestrioImplBase *CameraFromHandle(HKestrio handle)
{
    // The handle is reinterpreted as an IKestrio pointer and then cast down, which may shift the
    // address. A null handle stays null through both casts. Any other handle must have come from
    // HandleFromCamera.
    return static_cast<KestrioImplBase *>(reinterpret_cast<IKestrio *>(handle));
}
inline HKestrio HandleFromCamera(KestrioImplBase *camera)
{
    // The upcast to IKestrio comes first, so the handle is the IKestrio part's address.
    // CameraFromHandle undoes exactly these steps.
    return reinterpret_cast<HKestrio>(static_cast<IKestrio *>(camera));
}

}  // namespace kestrio
