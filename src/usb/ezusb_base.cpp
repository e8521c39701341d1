/*
 * Implements the shared USB side of the camera templates: it finds the camera by the bus, address
 * and IDs parsed from its identifier, opens it and claims interface 0. It then allocates the four
 * transfers in storage the derived template supplies, runs one of several board open sequences,
 * and wraps every vendor control request the boards use. handleLock_ guards the handle and context
 * and makes control requests go one at a time, lifeLock_ orders OpenDevice against CloseDevice,
 * and roiLock_ guards the region of interest shared by setters and the read thread. OpenDevice
 * must succeed before requests reach the camera, and CloseDevice runs from CEzusb's destructor
 * before this base's destructor. Many register writes XOR their fields with a mask derived from a
 * per-object random value, the same value sent with the self-check.
 */
#include "usb/ezusb_base.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "usb/identifier.h"
#include "base/log.h"
#include "base/sync_event.h"
#include "usb/device_ids.h"

namespace kestrio {

namespace {

constexpr const char kRequestErrorLine[] = "kestrio: %s error\n";
constexpr const char kControlErrorLine[] = "kestrio: control error, ret = %d, line = %d\n";
// Logged when the device found at the identifier's bus and address carries other vendor and
// product IDs.
constexpr const char kOtherDeviceLine[] =
    "kestrio: device at bus %u, address %u is %04x:%04x, not the identifier's %04x:%04x\n";

// The fixed line number of each wrapper's control-error log line.
constexpr int kLineSensorWrite = 943;
constexpr int kLineSensorRead = 976;
constexpr int kLineFpgaWrite = 1376;
constexpr int kLineResMode = 1446;
constexpr int kLineSonySpi = 1705;
constexpr int kLineDmaClear = 1738;
constexpr int kLineAd9928 = 1800;
constexpr int kLineReadFpga32 = 1833;
constexpr int kLineSonyWrite = 751;
constexpr int kLineSonyMode = 718;
constexpr int kLineSonyBitDepth = 685;
constexpr int kLineSonyI2cWrite = 847;
constexpr int kLineSonyI2cRead = 813;
constexpr int kLineSonyFpgaWrite = 613;
constexpr int kLineBoardIdFirst = 649;
constexpr int kLineBoardIdSecond = 656;
// Pause between the two board-id reads in SonyBoardIdRead.
constexpr uint32_t kBoardIdPauseMs = 1;

// The self-check gives up once more than 1000 ms have passed, retries every 200 ms, and waits 10
// ms after an acknowledged reply.
constexpr uint32_t kSelfCheckBudgetMs = 1000;
constexpr uint32_t kSelfCheckRetryMs = 200;
constexpr uint32_t kSelfCheckSettleMs = 10;
// Pause taken before the self-check in the PauseThenSelfCheck open sequence.
constexpr uint32_t kOpenPauseMs = 50;
// Version replies are read into 16 bytes, the size of the caller's output array.
constexpr uint32_t kVersionBytes = 16;

void LogControlError(int result, int line)
{
    WriteLog(kControlErrorLine, result, line);
}

// A private generator: the host's rand() sequence is neither reseeded nor consumed.
uint16_t DrawRandomValue(const void *object)
{
    // The seed mixes wall-clock seconds, both 32-bit halves of the steady-clock count and the low
    // bits of the object address, so two objects made in the same second still get different
    // seeds.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::seed_seq seed{static_cast<uint32_t>(std::time(nullptr)), static_cast<uint32_t>(ticks),
                       static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32),
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object))};
    std::mt19937 generator(seed);
    // Only the low 16 bits of the first draw are kept, the width of a control request's value
    // field.
    return static_cast<uint16_t>(generator() & 0xFFFF);
}

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A libusb open or claim that failed: the camera left the bus, or it is there and refused.
OpenResult FailureOf(int status)
{
    return status == LIBUSB_ERROR_NO_DEVICE ? OpenResult::Gone : OpenResult::Failed;
}

}  // namespace

void LogRequestError(const char *name)
{
    WriteLog(kRequestErrorLine, name);
}

// A positive status is not a libusb error and falls to E_FAIL along with every other unlisted
// code; for example LIBUSB_ERROR_TIMEOUT gives E_FAIL.
HRESULT UsbErrorToHresult(int status)
{
    if (status == 0)
        return S_OK;
    switch (status) {
    case LIBUSB_ERROR_INVALID_PARAM:
        return E_INVALIDARG;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return E_NOTIMPL;
    default:
        return E_FAIL;
    }
}

// randomValue_ is drawn once here and kept for the object's life. ring_ points into
// TransferStorage, which CEzusb lists first among its bases, so the slots exist before this
// constructor runs.
CEzusbBase::CEzusbBase(const ModelRecord *model, const char *identifier, TransferRing ring)
    : model_(model), randomValue_(DrawRandomValue(this)), ring_(ring)
{
    std::memset(identifier_, 0, sizeof identifier_);
    // A longer identifier is cut to the field, which always stays terminated.
    if (identifier)
        std::strncpy(identifier_, identifier, sizeof identifier_ - 1);
}

// CloseUsb takes no lock of its own, so the destructor holds handleLock_ around it.
CEzusbBase::~CEzusbBase()
{
    // CEzusb's destructor has closed the device and freed the transfers.
    std::lock_guard<std::recursive_mutex> lock(handleLock_);
    CloseUsb();
}

// Defaults for boards that lack a feature: setters and getters report E_NOTIMPL or do nothing,
// ApplyTriggerMode reports success and GetField reports 1.
void CEzusbBase::RecoverFromError(int) {}
HRESULT CEzusbBase::GetTemperature(short *) { return E_NOTIMPL; }
HRESULT CEzusbBase::PutTemperature(short) { return E_NOTIMPL; }
HRESULT CEzusbBase::PutFanSpeed(uint16_t) { return E_NOTIMPL; }
HRESULT CEzusbBase::PutTecEnable(int) { return E_NOTIMPL; }
HRESULT CEzusbBase::PutTecTarget(int) { return E_NOTIMPL; }
void CEzusbBase::OnStreamStarted() {}
void CEzusbBase::PutHighBitDepth(int) {}
RECT CEzusbBase::AlignRoi(const RECT *) { return RECT{0, 0, 0, 0}; }
void CEzusbBase::ApplyRoi(RECT *) {}
void CEzusbBase::OnRoiChanged() {}
HRESULT CEzusbBase::HardwareTrigger(uint16_t) { return E_NOTIMPL; }
HRESULT CEzusbBase::ApplyTriggerMode() { return S_OK; }
int CEzusbBase::GetField() { return 1; }
bool CEzusbBase::SpeedNeedsRestart() { return false; }
// altTiming_ is atomic, so any thread may read it without a lock.
bool CEzusbBase::IsAltTiming() { return altTiming_.load() != 0; }

// A missing model record counts as USB2 and not as USB3, so exactly one of these two holds for any
// object.
bool CEzusbBase::IsUsb2Model() const
{
    return !model_ || !(model_->flags & ModelFlagUsb3);
}

bool CEzusbBase::IsUsb3Model() const
{
    return model_ && (model_->flags & ModelFlagUsb3);
}

// Returns Ready with handle_ open and interface 0 claimed, Gone when no matching camera is at the
// identifier's place, and Failed for any other error; every path that is not Ready leaves context
// and handle released.
OpenResult CEzusbBase::OpenUsb()
{
    std::lock_guard<std::recursive_mutex> lock(handleLock_);
    // A second call would lose the context and handle it holds: only CloseUsb ends them.
    if (context_ || handle_)
        return OpenResult::Failed;
    if (libusb_init(&context_) != 0) {
        // Cleared first so CloseUsb does not pass libusb_exit a context that init did not finish.
        context_ = nullptr;
        CloseUsb();
        return OpenResult::Failed;
    }
    // An identifier that names no place names no camera there.
    DeviceIdentifier id;
    if (!ParseIdentifier(identifier_, &id)) {
        CloseUsb();
        return OpenResult::Gone;
    }

    // Gone unless the list holds the camera at its place.
    OpenResult result = OpenResult::Gone;
    libusb_device **list = nullptr;
    // A negative count is a libusb error: the loop body never runs and the list is never freed.
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0)
        result = OpenResult::Failed;
    for (ssize_t i = 0; i < count; i++) {
        libusb_device *device = list[i];
        // Only the entry at the identifier's bus and address is examined; the loop breaks after it
        // whatever happens.
        if (libusb_get_bus_number(device) != id.bus || libusb_get_device_address(device) != id.address)
            continue;
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != 0) {
            handle_ = nullptr;
            result = OpenResult::Failed;
            break;
        }
        // Bus and address are reused after a re-plug: another camera there must not be driven
        // with this model's registers. Its IDs are compared before it is opened.
        if (descriptor.idVendor != id.vendorId || descriptor.idProduct != id.productId) {
            // result stays Gone here: the camera this object names is no longer at that place.
            WriteLog(kOtherDeviceLine, unsigned{id.bus}, unsigned{id.address}, unsigned{descriptor.idVendor},
                     unsigned{descriptor.idProduct}, unsigned{id.vendorId}, unsigned{id.productId});
            handle_ = nullptr;
            break;
        }
        // On success the handle is kept even though the device list is freed below, since an open
        // handle holds its own reference to the device.
        const int opened = libusb_open(device, &handle_);
        if (opened == 0) {
            productId_ = descriptor.idProduct;
            usbVersion_ = descriptor.bcdUSB;
            // A camera whose interface another handle holds is streaming for someone else.
            const int claimed = libusb_claim_interface(handle_, 0);
            if (claimed != 0) {
                libusb_close(handle_);
                handle_ = nullptr;
                // A claim refused because the device vanished becomes Gone; any other refusal,
                // such as a busy interface, becomes Failed.
                result = FailureOf(claimed);
            }
        } else {
            handle_ = nullptr;
            result = FailureOf(opened);
        }
        break;
    }
    // Freeing with 1 drops the list's reference to each device.
    if (count >= 0)
        libusb_free_device_list(list, 1);

    if (handle_)
        return OpenResult::Ready;
    CloseUsb();
    return result;
}

// Takes no lock itself; every caller in this file holds handleLock_. usbVersion_ is reset so a
// closed object reports no bus version.
void CEzusbBase::CloseUsb()
{
    if (handle_) {
        // Released before the close, so another handle may claim the camera at once.
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
    }
    if (context_) {
        libusb_exit(context_);
        context_ = nullptr;
    }
    usbVersion_ = 0;
}

// Null slots are skipped, so this is safe to call after a partial allocation or twice in a row.
void CEzusbBase::FreeTransfers()
{
    for (unsigned i = 0; i < kTransferCount; i++) {
        if (ring_.slots[i]) {
            libusb_free_transfer(ring_.slots[i]);
            ring_.slots[i] = nullptr;
        }
    }
}

// Opening an already-open device is a no-op that reports Ready. lifeLock_ is held throughout, so a
// concurrent CloseDevice runs wholly before or after.
OpenResult CEzusbBase::OpenDevice(OpenSequence sequence)
{
    std::lock_guard<std::mutex> life(lifeLock_);
    if (opened_.load())
        return OpenResult::Ready;
    // The board takes its open sequence whole: another thread's request waits until it is over.
    std::lock_guard<std::recursive_mutex> whole(handleLock_);
    const OpenResult usb = OpenUsb();
    if (usb != OpenResult::Ready)
        return usb;

    bool passed = true;
    for (unsigned i = 0; i < kTransferCount && passed; i++) {
        // Zero isochronous packets: the slots are used for bulk transfers on the image endpoint.
        ring_.slots[i] = libusb_alloc_transfer(0);
        // The loop stops at the first failed allocation; slots already filled are freed on the
        // failure path below.
        passed = ring_.slots[i] != nullptr;
    }
    if (passed) {
        // Each board picks its order of self-check and state changes; within a sequence && stops
        // at the first step that fails.
        switch (sequence) {
        case OpenSequence::PauseThenSelfCheck:
            SleepMs(kOpenPauseMs);
            passed = bSelfCheck();
            break;
        case OpenSequence::SelfCheckThenIdleCycle:
            // Idle, stopped, then idle again, each only if the step before it was sent.
            passed = bSelfCheck() && SetDeviceState(wire::kStateIdle) && SetDeviceState(wire::kStateStopped) &&
                     SetDeviceState(wire::kStateIdle);
            break;
        case OpenSequence::SelfCheckOnly:
            passed = bSelfCheck();
            break;
        case OpenSequence::SelfCheckThenStop:
            passed = bSelfCheck() && SetDeviceState(wire::kStateStopped);
            break;
        }
    }
    // A failed open holds nothing: the next attempt starts from a closed device.
    if (!passed) {
        FreeTransfers();
        // Recursive mutex: handleLock_ is already held from above, so taking it again does not
        // block.
        std::lock_guard<std::recursive_mutex> lock(handleLock_);
        CloseUsb();
        return OpenResult::Failed;
    }
    // Set last, so opened_ is true only after every step of the sequence passed.
    opened_.store(true);
    return OpenResult::Ready;
}

// Safe on a device that never opened: the early steps do nothing without a handle or allocated
// slots.
void CEzusbBase::CloseDevice()
{
    std::lock_guard<std::mutex> life(lifeLock_);
    // Cleared first, so the object never reports itself open while its transfers are being freed.
    opened_.store(false);
    // The ping goes out while the handle is still open; its reply is ignored.
    PingDevice();
    FreeTransfers();
    // Waits for a request another thread has in flight on the handle.
    std::lock_guard<std::recursive_mutex> lock(handleLock_);
    CloseUsb();
}

// The pointer is a snapshot: once the lock is released another thread may close it.
libusb_device_handle *CEzusbBase::Handle() const
{
    std::lock_guard<std::recursive_mutex> lock(handleLock_);
    return handle_;
}

// The self-check sends randomValue_ as its value and succeeds only when the first reply byte is
// the acknowledge code.
bool CEzusbBase::bSelfCheck()
{
    const uint32_t start = MonotonicMs();
    for (;;) {
        // An unsigned difference, so a wrap of the millisecond counter still gives the elapsed
        // time. Replies that come back at once give attempts at about 0, 200, 400, 600, 800 and
        // 1000 ms before giving up.
        if (MonotonicMs() - start > kSelfCheckBudgetMs) {
            LogRequestError("bSelfCheck");
            return false;
        }
        uint8_t reply[2] = {};
        const int result = Control(wire::kRequestIn, wire::kSelfCheck, randomValue_, 0, reply, sizeof reply);
        // A reply with at least one byte is needed; a failed transfer returns a negative code and
        // is simply retried.
        if (result > 0 && reply[0] == wire::kAck) {
            SleepMs(kSelfCheckSettleMs);
            return true;
        }
        SleepMs(kSelfCheckRetryMs);
    }
}

// Returns false and leaves the pending flag untouched when the rectangle equals the last request,
// so resending the same ROI triggers no change. roi must not be null.
bool CEzusbBase::put_DeviceRoi(const RECT *roi)
{
    std::lock_guard<std::recursive_mutex> lock(roiLock_);
    if (SameRect(*roi, requestedRoi_))
        return false;
    requestedRoi_ = *roi;
    roiChanged_ = true;
    return true;
}

RECT CEzusbBase::get_DeviceRoi()
{
    std::lock_guard<std::recursive_mutex> lock(roiLock_);
    return requestedRoi_;
}

// On a pending change, or when force is set, the request becomes current and true is returned;
// aligned is then left unwritten for the caller to fill. Otherwise both outputs get the last
// values and false is returned.
bool CEzusbBase::TakeRoiChange(RECT *current, RECT *aligned, bool force)
{
    {
        std::lock_guard<std::recursive_mutex> lock(roiLock_);
        if (force || roiChanged_) {
            currentRoi_ = requestedRoi_;
            roiChanged_ = false;
            *current = currentRoi_;
            return true;
        }
    }
    // Only the read thread writes these two.
    *current = currentRoi_;
    *aligned = alignedRoi_;
    return false;
}

// Clears all three rectangles and any pending change, so the next TakeRoiChange without force
// returns false.
void CEzusbBase::ResetRoi()
{
    std::lock_guard<std::recursive_mutex> lock(roiLock_);
    roiChanged_ = false;
    requestedRoi_ = currentRoi_ = alignedRoi_ = RECT{0, 0, 0, 0};
}

bool CEzusbBase::RoiChangePending()
{
    std::lock_guard<std::recursive_mutex> lock(roiLock_);
    return roiChanged_;
}

void CEzusbBase::MarkRoiChanged()
{
    std::lock_guard<std::recursive_mutex> lock(roiLock_);
    roiChanged_ = true;
}

// Returns the number of bytes moved, or a negative libusb error code.
int CEzusbBase::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                        uint16_t length)
{
    // Held through the transfer: the handle and its context cannot be destroyed under it, and
    // the device's requests (a setter's, the read thread's) go one at a time.
    std::lock_guard<std::recursive_mutex> lock(handleLock_);
    // A closed device reports LIBUSB_ERROR_NO_DEVICE, so callers treat it like any failed
    // transfer.
    if (!handle_)
        return LIBUSB_ERROR_NO_DEVICE;
    return libusb_control_transfer(handle_, requestType, request, value, index, data, length,
                                   RealTimeoutMs(wire::kControlTimeoutMs));
}

int CEzusbBase::VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t *data, uint16_t length)
{
    // libusb takes a mutable buffer for both directions; an OUT stage only reads it.
    return Control(wire::kRequestOut, request, value, index, const_cast<uint8_t *>(data), length);
}

// Reads a one-byte IN reply; the byte is zeroed first so a transfer that moves nothing does not
// leave a stale acknowledge.
int CEzusbBase::AckRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t *reply)
{
    *reply = 0;
    return Control(wire::kRequestIn, request, value, index, reply, 1);
}

// Any non-negative result counts as sent; the request has no data stage.
bool CEzusbBase::SetDeviceState(uint8_t state)
{
    if (!HasHandle())
        return false;
    return Control(wire::kRequestOut, wire::kSetDeviceState, state, wire::kDeviceStateIndex, nullptr, 0) >= 0;
}

// Best effort: the reply and result are ignored.
void CEzusbBase::PingDevice()
{
    if (!HasHandle())
        return;
    uint8_t reply[2];
    Control(wire::kRequestIn, wire::kPing, 0, 0, reply, sizeof reply);
}

// Returns 0 both on failure and for a real zero status byte.
uint8_t CEzusbBase::ReadStatusByte()
{
    if (!HasHandle())
        return 0;
    uint8_t reply = 0;
    return Control(wire::kRequestIn, wire::kReadStatusByte, 0, 0, &reply, 1) > 0 ? reply : 0;
}

bool CEzusbBase::QueryDeviceFlag()
{
    if (!HasHandle())
        return false;
    uint8_t reply = 0;
    // True only for a non-zero byte that actually arrived.
    return Control(wire::kRequestIn, wire::kDeviceFlag, 0, 0, &reply, 1) > 0 && reply != 0;
}

// Returns E_POINTER for a null output, E_FAIL for no handle or an empty or failed reply, and
// otherwise S_OK with a terminated string.
HRESULT CEzusbBase::ReadVersion(uint8_t request, char out[16])
{
    if (!out)
        return E_POINTER;
    if (!HasHandle())
        return E_FAIL;
    uint8_t reply[kVersionBytes] = {};
    const int result = Control(wire::kRequestIn, request, 0, 0, reply, sizeof reply);
    if (result <= 0)
        return E_FAIL;
    // The host gets a C string: a full 16-byte reply keeps its first 15 characters.
    const size_t length = std::min<size_t>(static_cast<size_t>(result), kVersionBytes - 1);
    std::memcpy(out, reply, length);
    out[length] = '\0';
    return S_OK;
}

HRESULT CEzusbBase::ReadFwVersion(char out[16])
{
    return ReadVersion(wire::kFwVersion, out);
}

HRESULT CEzusbBase::ReadHwVersion(char out[16])
{
    return ReadVersion(wire::kHwVersion, out);
}

// The byte offset travels in the request's value field, so one read reaches no further than offset
// 0xFFFF. Without a handle it returns 0.
int CEzusbBase::bBlockRead(uint8_t *buffer, uint16_t length, uint16_t offset)
{
    if (!HasHandle())
        return 0;
    return Control(wire::kRequestIn, wire::kBlockRead, offset, 0, buffer, length);
}

// Returns the byte count on success or a negative HRESULT otherwise, so callers tell them apart by
// sign.
int CEzusbBase::DataStage(uint8_t requestType, uint8_t request, uint32_t address, uint8_t *buffer,
                          uint32_t length)
{
    if (!HasHandle())
        return E_INVALIDARG;
    // Address and length go into the 16-bit value and length fields and cannot be cut to fit.
    if (address > 0xFFFF || length > 0xFFFF)
        return E_INVALIDARG;
    // A null buffer is accepted only for a zero-length transfer.
    if (!buffer && length)
        return E_POINTER;
    const int result = Control(requestType, request, static_cast<uint16_t>(address), 0, buffer,
                               static_cast<uint16_t>(length));
    return result >= 0 ? result : UsbErrorToHresult(result);
}

int CEzusbBase::ReadUart(uint8_t *buffer, uint32_t length)
{
    return DataStage(wire::kRequestIn, wire::kUartRead, 0, buffer, length);
}

int CEzusbBase::WriteUart(const uint8_t *buffer, uint32_t length)
{
    // libusb takes one buffer pointer for both directions; an OUT stage only reads it.
    return DataStage(wire::kRequestOut, wire::kUartWrite, 0, const_cast<uint8_t *>(buffer), length);
}

int CEzusbBase::WriteEeprom(uint32_t address, const uint8_t *buffer, uint32_t length)
{
    return DataStage(wire::kRequestOut, wire::kEepromWrite, address, const_cast<uint8_t *>(buffer), length);
}

int CEzusbBase::ReadEeprom(uint32_t address, uint8_t *buffer, uint32_t length)
{
    return DataStage(wire::kRequestIn, wire::kEepromRead, address, buffer, length);
}

// Returns 1 on success, E_UNEXPECTED without a handle, and otherwise the HRESULT for the libusb
// error.
int CEzusbBase::SetLedState(uint16_t index, uint16_t state, uint16_t period)
{
    // A refused or lost request is reported: the host would otherwise believe the LED changed.
    if (!HasHandle())
        return E_UNEXPECTED;
    // index fills the high byte of the index field and state the low byte: index 2 with state 1
    // gives 0x0201. period goes in the value field.
    const int result =
        Control(wire::kRequestOut, wire::kLedState, period, static_cast<uint16_t>(index * 256u + state), nullptr, 0);
    return result >= 0 ? 1 : UsbErrorToHresult(result);
}

bool CEzusbBase::GetSt4State()
{
    if (!HasHandle())
        return false;
    uint8_t reply = 0;
    // A reply of zero bytes counts as sent but leaves reply at 0, which reads as false.
    return Control(wire::kRequestIn, wire::kSt4State, 0, 0, &reply, 1) >= 0 && reply != 0;
}

// The duration is split into units of kSt4UnitMs: the quotient goes in the value field and the
// remainder in the index field. direction is added to the base guide request code.
HRESULT CEzusbBase::St4Guide(uint8_t direction, uint32_t durationMs)
{
    // Checked before the handle so an out-of-range duration is refused even on a closed device; a
    // quotient above 0xFFFF would not fit the value field.
    if (durationMs / wire::kSt4UnitMs > 0xFFFF)
        return E_INVALIDARG;
    if (!HasHandle())
        return E_UNEXPECTED;
    const int result = Control(wire::kRequestOut, static_cast<uint8_t>(wire::kSt4Guide + direction),
                               static_cast<uint16_t>(durationMs / wire::kSt4UnitMs),
                               static_cast<uint16_t>(durationMs % wire::kSt4UnitMs), nullptr, 0);
    return result >= 0 ? S_OK : E_FAIL;
}

// The speed code goes in the index field; the result is ignored.
void CEzusbBase::SetBoardSpeed(uint16_t code)
{
    if (HasHandle())
        Control(wire::kRequestOut, wire::kBoardSpeed, 0, code, nullptr, 0);
}

// A logLine of 0 suppresses the error log; a failure is never reported to the caller.
void CEzusbBase::VendorCommand25h(int logLine)
{
    if (!HasHandle())
        return;
    const int result = Control(wire::kRequestOut, wire::kVendorCommand25, 0, 0, nullptr, 0);
    if (result < 0 && logLine != 0)
        LogControlError(result, logLine);
}

void CEzusbBase::VendorCommand0Eh()
{
    if (HasHandle())
        Control(wire::kRequestOut, wire::kVendorCommand0E, 0, 0, nullptr, 0);
}

// Value and register are XORed with the same mask derived from randomValue_. Success needs both a
// transfer that moved a byte and the acknowledge code in it.
bool CEzusbBase::SensorWriteWith(uint8_t request, uint16_t reg, uint16_t value)
{
    if (!HasHandle())
        return false;
    const uint16_t mask = wire::WireMask(randomValue_);
    uint8_t reply;
    const int result = AckRequest(request, value ^ mask, reg ^ mask, &reply);
    // Zero means the device sent no reply byte, which is treated as a failure just like a negative
    // error.
    if (result <= 0) {
        LogControlError(result, kLineSensorWrite);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX2WriteSensor");
        return false;
    }
    return true;
}

// The register is ORed with the Sony selector before masking, so a Sony register and a plain
// sensor register share one request code.
bool CEzusbBase::SonyWrite(uint16_t reg, uint16_t value)
{
    const uint16_t mask = wire::WireMask(randomValue_);
    if (!HasHandle())
        return false;
    uint8_t reply;
    const int result =
        AckRequest(wire::kSensorWrite, value ^ mask, static_cast<uint16_t>(reg | wire::kSonyRegisterSelector) ^ mask,
                   &reply);
    if (result <= 0) {
        LogControlError(result, kLineSonyWrite);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX2WriteSony");
        return false;
    }
    return true;
}

// The mode goes out under the sensor-write request with a fixed mode selector in the index;
// failures are only logged.
void CEzusbBase::SonyModeWrite(uint16_t mode)
{
    const uint16_t mask = wire::WireMask(randomValue_);
    if (!HasHandle())
        return;
    uint8_t reply;
    const int result = AckRequest(wire::kSensorWrite, mode ^ mask, wire::kSonyModeSelector ^ mask, &reply);
    if (result <= 0)
        LogControlError(result, kLineSonyMode);
    else if (reply != wire::kAck)
        LogRequestError("bFX2WriteSonyMode");
}

// Like SonyModeWrite, with the bit-depth selector in the index.
void CEzusbBase::SonyBitDepthWrite(uint16_t depth)
{
    const uint16_t mask = wire::WireMask(randomValue_);
    if (!HasHandle())
        return;
    uint8_t reply;
    const int result = AckRequest(wire::kSensorWrite, depth ^ mask, wire::kSonyBitDepthSelector ^ mask, &reply);
    if (result <= 0)
        LogControlError(result, kLineSonyBitDepth);
    else if (reply != wire::kAck)
        LogRequestError("bFX2WriteSonyBitdepth");
}

bool CEzusbBase::SonyFpgaWrite(uint16_t reg, uint16_t value)
{
    // The masked value and index fields both come from the wire helper; the request itself is the
    // sensor write.
    const wire::MaskedFields fields = wire::SonyFpgaFields(reg, value, randomValue_);
    if (!HasHandle())
        return false;
    uint8_t reply;
    const int result = AckRequest(wire::kSensorWrite, fields.value, fields.index, &reply);
    if (result <= 0) {
        LogControlError(result, kLineSonyFpgaWrite);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX2WriteSonyFPGA");
        return false;
    }
    return true;
}

bool CEzusbBase::SonyBoardIdRead(uint16_t *word)
{
    if (!HasHandle())
        return false;
    const uint16_t mask = wire::WireMask(randomValue_);
    uint8_t reply[2] = {};
    // The mask goes in the value field and its complement in the index; a reply shorter than two
    // bytes fails.
    int result = Control(wire::kRequestIn, wire::kSensorRead, mask, static_cast<uint16_t>(~mask), reply, sizeof reply);
    if (result < static_cast<int>(sizeof reply)) {
        LogControlError(result, kLineBoardIdFirst);
        return false;
    }
    SleepMs(kBoardIdPauseMs);
    // Cleared so the second reply cannot be confused with the first.
    reply[0] = reply[1] = 0;
    result = Control(wire::kRequestIn, wire::kSensorRead, mask, static_cast<uint16_t>(~mask), reply, sizeof reply);
    if (result < static_cast<int>(sizeof reply)) {
        LogControlError(result, kLineBoardIdSecond);
        return false;
    }
    *word = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return true;
}

bool CEzusbBase::SonyI2cWrite(uint16_t reg, uint16_t value)
{
    const uint16_t mask = wire::WireMask(randomValue_);
    if (!HasHandle())
        return false;
    uint8_t reply;
    const int result = AckRequest(wire::kSonyI2cWrite, value ^ mask, reg ^ mask, &reply);
    if (result <= 0) {
        LogControlError(result, kLineSonyI2cWrite);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX3WriteSonyI2C");
        return false;
    }
    return true;
}

bool CEzusbBase::SonyI2cRead(uint16_t reg, uint16_t *value)
{
    if (!HasHandle())
        return false;
    uint8_t reply[2] = {};
    // The register goes unmasked in the index field.
    const int result = Control(wire::kRequestIn, wire::kSonyI2cRead, 0, reg, reply, sizeof reply);
    if (result < 2) {
        LogControlError(result, kLineSonyI2cRead);
        return false;
    }
    *value = reply[0];
    if (reply[1] != wire::kAck)
        LogRequestError("bFX3ReadSonyI2C");
    return true;
}

// request comes from the subclass so boards that move the read code use the same path. At least
// two of the three reply bytes are needed.
bool CEzusbBase::SensorReadWith(uint8_t request, uint16_t reg, uint16_t *value)
{
    if (!HasHandle())
        return false;
    uint8_t reply[3] = {};
    const int result = Control(wire::kRequestIn, request, 0, reg, reply, sizeof reply);
    if (result <= 1) {
        LogControlError(result, kLineSensorRead);
        return false;
    }
    *value = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return true;
}

// Sends register and value unmasked; every failure, including a missing handle, is logged only as
// a request error.
bool CEzusbBase::bFX2WriteFPGA(uint16_t reg, uint16_t value)
{
    uint8_t reply;
    if (HasHandle() && AckRequest(wire::kFpgaWrite, value, reg, &reply) > 0 && reply == wire::kAck)
        return true;
    LogRequestError("bFX2WriteFPGA");
    return false;
}

// Masked with the FPGA mask, not the sensor mask; transfer errors and a wrong acknowledge are
// logged separately.
bool CEzusbBase::bFX2WriteFpga(uint16_t reg, uint16_t value)
{
    if (!HasHandle())
        return false;
    const uint16_t mask = wire::FpgaMask(randomValue_);
    uint8_t reply;
    const int result = AckRequest(wire::kFpgaWrite, value ^ mask, reg ^ mask, &reply);
    if (result <= 0) {
        LogControlError(result, kLineFpgaWrite);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX2WriteFpga");
        return false;
    }
    return true;
}

// Same masked fields as bFX2WriteFpga, but every failure is logged only as a request error.
bool CEzusbBase::bFX2WriteFPGAObscure(uint16_t reg, uint16_t value)
{
    const uint16_t mask = wire::FpgaMask(randomValue_);
    uint8_t reply;
    if (HasHandle() && AckRequest(wire::kFpgaWrite, value ^ mask, reg ^ mask, &reply) > 0 && reply == wire::kAck)
        return true;
    LogRequestError("bFX2WriteFPGAObscure");
    return false;
}

// All four reply bytes are needed; the value is big-endian, so 0x01 0x02 0x03 0x04 gives
// 0x01020304.
bool CEzusbBase::ReadFpga32(uint16_t reg, uint32_t *value)
{
    if (!HasHandle())
        return false;
    uint8_t reply[4] = {};
    const int result = Control(wire::kRequestIn, wire::kReadFpga32, 0, reg, reply, sizeof reply);
    if (result <= 3) {
        LogControlError(result, kLineReadFpga32);
        return false;
    }
    *value = static_cast<uint32_t>(reply[0]) << 24 | static_cast<uint32_t>(reply[1]) << 16 |
             static_cast<uint32_t>(reply[2]) << 8 | reply[3];
    return true;
}

bool CEzusbBase::bFX3WriteAD9928(uint16_t reg, uint32_t value)
{
    // The two halves are one write: no other request of any thread comes between them.
    std::lock_guard<std::recursive_mutex> pair(handleLock_);
    if (!HasHandle())
        return false;
    const uint16_t mask = wire::Ad9928Mask(randomValue_);
    uint8_t reply;
    // The 32-bit value is split across two requests: 0x00012345 sends 0x0001 with the high
    // request, then 0x2345 with the low one, both with the same masked register.
    int result = AckRequest(wire::kAd9928High, static_cast<uint16_t>(value >> 16) ^ mask, reg ^ mask, &reply);
    if (result <= 0)
        return false;
    if (reply != wire::kAck) {
        LogRequestError("bFX3WriteAD9928");
        return false;
    }
    // The low half only after the high half was taken: the register latches on the low half.
    result = AckRequest(wire::kAd9928Low, static_cast<uint16_t>(value & 0xFFFF) ^ mask, reg ^ mask, &reply);
    if (result <= 0) {
        LogControlError(result, kLineAd9928);
        return false;
    }
    if (reply != wire::kAck) {
        LogRequestError("bFX3WriteAD9928");
        return false;
    }
    return true;
}

// A transfer error is logged twice, as a control error and as a request error; a missing handle
// only as a request error.
bool CEzusbBase::bFX3DMAClear()
{
    if (HasHandle()) {
        uint8_t reply;
        const int result = AckRequest(wire::kDmaClear, 0, 0, &reply);
        if (result > 0 && reply == wire::kAck)
            return true;
        LogControlError(result, kLineDmaClear);
    }
    LogRequestError("bFX3DMAClear");
    return false;
}

bool CEzusbBase::bFX3WriteSonySPI(uint16_t reg, uint16_t value)
{
    if (HasHandle()) {
        const wire::MaskedFields fields = wire::SonySpiFields(reg, value, randomValue_);
        uint8_t reply;
        const int result = AckRequest(wire::kSpiWrite, fields.value, fields.index, &reply);
        if (result > 0 && reply == wire::kAck)
            return true;
        LogControlError(result, kLineSonySpi);
    }
    LogRequestError("bFX3WriteSonySPI");
    return false;
}

bool CEzusbBase::bFX3WritePanasSPI(uint16_t reg, uint16_t value)
{
    // The two pages are one write: no other request of any thread comes between them, or the
    // board would pair a page with another write.
    std::lock_guard<std::recursive_mutex> pair(handleLock_);
    if (!HasHandle())
        return false;
    // The register's low byte goes with the low page and its high byte with the high page: 0x1234
    // sends the low page with 0x34, then the high page with 0x12, each with the same value.
    const uint16_t pages[2] = {static_cast<uint16_t>(wire::kSpiLowPage | (reg & 0xFF)),
                               static_cast<uint16_t>(wire::kSpiHighPage | reg >> 8)};
    for (uint16_t page : pages) {
        const uint16_t mask = wire::WireMask(randomValue_);
        uint8_t reply;
        // A failed transfer stops before the second page and is not logged.
        if (AckRequest(wire::kSpiWrite, value ^ mask, page ^ mask, &reply) <= 0)
            return false;
        if (reply != wire::kAck) {
            LogRequestError("bFX3WritePanasSPI");
            return false;
        }
    }
    return true;
}

// Register and value are sent unmasked.
bool CEzusbBase::bFX2WriteResMode(uint16_t reg, uint16_t value)
{
    if (HasHandle()) {
        uint8_t reply;
        const int result = AckRequest(wire::kResMode, value, reg, &reply);
        if (result > 0 && reply == wire::kAck)
            return true;
        LogControlError(result, kLineResMode);
    }
    LogRequestError("bFX2WriteResMode");
    return false;
}

// values[0] through values[8] go to FPGA registers 7 through 15. All nine writes are attempted,
// and the return value is the result of the ninth.
bool CEzusbBase::WriteFpgaBlock(const int16_t values[9])
{
    bool result = false;
    for (uint16_t i = 0; i < 9; i++)
        result = bFX2WriteFpga(static_cast<uint16_t>(7 + i), static_cast<uint16_t>(values[i]));
    return result;
}

namespace {

// A switch the board did not take keeps its last value.
bool WriteLutSwitch(CEzusbBase &device, std::atomic<uint8_t> &switches, uint16_t reg, uint8_t bit, int on)
{
    // The cached bit changes only after the FPGA acknowledged the write, so the cache follows what
    // the board actually took.
    if (!device.bFX2WriteFpga(reg, on ? 1 : 0))
        return false;
    if (on)
        switches.fetch_or(bit);
    else
        switches.fetch_and(static_cast<uint8_t>(~bit));
    return true;
}

}  // namespace

// Register 2 is tracked in bit 0x01 and register 3 in bit 0x02 of boardLutSwitches_.
bool CEzusbBase::WriteFpgaReg2(int on) { return WriteLutSwitch(*this, boardLutSwitches_, 2, 0x01, on); }
bool CEzusbBase::WriteFpgaReg3(int on) { return WriteLutSwitch(*this, boardLutSwitches_, 3, 0x02, on); }
// true reads the register-3 bit, false the register-2 bit.
bool CEzusbBase::BoardLutSwitch(bool outputLut) const { return (boardLutSwitches_ & (outputLut ? 0x02 : 0x01)) != 0; }
bool CEzusbBase::WriteFpgaReg4(uint16_t value) { return bFX2WriteFpga(4, value); }
bool CEzusbBase::WriteFpgaReg5(uint16_t value) { return bFX2WriteFpga(5, value); }
bool CEzusbBase::WriteFpgaReg6(int on) { return bFX2WriteFpga(6, on ? 1 : 0); }

// Returns the block's byte count, or 0 on any failure, with the buffer zeroed. buffer must hold
// kDataBlockCapacity bytes.
int CEzusbBase::ReadDeviceBlock(uint8_t *buffer)
{
    std::memset(buffer, 0, wire::kDataBlockCapacity);
    if (bBlockRead(buffer, 4, 0) != 4)
        return 0;
    // A little-endian 32-bit length header: bytes 0x10 0x00 0x00 0x00 give 16.
    const uint32_t length = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                            static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
    // A zero or oversized length means there is no usable block.
    if (length == 0 || length > wire::kDataBlockCapacity)
        return 0;
    // The trailer is read along with the block but never past capacity. The header is read again
    // at offset 0 as part of the block.
    const uint32_t total = std::min(length + wire::kDataBlockTrailer, wire::kDataBlockCapacity);
    // Read in pieces of at most kDataBlockPiece bytes at increasing offsets; a total of two and a
    // half pieces takes three reads.
    for (uint32_t offset = 0; offset < total;) {
        const uint32_t piece = std::min(total - offset, wire::kDataBlockPiece);
        // A piece that comes back short would leave zeros in the middle of the block.
        if (bBlockRead(buffer + offset, static_cast<uint16_t>(piece), static_cast<uint16_t>(offset)) !=
            static_cast<int>(piece))
            return 0;
        offset += piece;
    }
    // The count includes the trailer bytes.
    return static_cast<int>(total);
}

}  // namespace kestrio
