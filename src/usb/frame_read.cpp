#include "usb/frame_read.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/sync_event.h"
#include "usb/ezusb_base.h"

namespace kestrio {

namespace {

constexpr const char kFrameCallbackLine[] =
    "kestrio: frame callback, status = %d, actual_length = %d, nReading = %u, nReaded = %u\n";

constexpr const char kFrameTooLargeLine[] = "kestrio: frame read refused, frame of %llu bytes > destination %llu\n";
constexpr const char kTransferTooLongLine[] = "kestrio: frame read refused, transfer length %u > buffer %u\n";

// Events are pumped in slices of this length, so a dropped read-enable flag or a passed deadline
// is seen within one slice.
constexpr long kPumpSliceUs = 50000;
constexpr uint32_t kHaltPauseMs = 10;

struct TransferContext {
    FrameReadState *state;
    unsigned index;
};

void PumpSlice(libusb_context *context)
{
    timeval slice{0, kPumpSliceUs};
    libusb_handle_events_timeout_completed(context, &slice, nullptr);
}

}  // namespace

// The loop and its completion callback; a friend of the device object for its handle and ring.
class FrameReader {
public:
    static int Read(CEzusbBase &device, uint8_t *destination, size_t capacity, const FrameGeometry &geometry,
                    const std::atomic<uint8_t> *readEnable, void *copyState);

private:
    static void LIBUSB_CALL OnTransferComplete(libusb_transfer *transfer);
    // Fills and submits transfer i; the caller holds the state's lock.
    static int Submit(FrameReadState &s, unsigned i, uint32_t length);
    static unsigned CountInFlight(const FrameReadState &s)
    {
        return static_cast<unsigned>(std::count(std::begin(s.inFlight), std::end(s.inFlight), true));
    }
};

int FrameReader::Submit(FrameReadState &s, unsigned i, uint32_t length)
{
    CEzusbBase &device = *s.device;
    libusb_transfer *transfer = device.ring_.slots[i];
    libusb_fill_bulk_transfer(transfer, device.handle_, device.ring_.endpoint,
                              device.ring_.buffers + size_t{i} * device.ring_.bufferLength, static_cast<int>(length),
                              &FrameReader::OnTransferComplete, transfer->user_data, s.transferTimeout);
    return libusb_submit_transfer(transfer);
}

int FrameReader::Read(CEzusbBase &device, uint8_t *destination, size_t capacity, const FrameGeometry &geometry,
                      const std::atomic<uint8_t> *readEnable, void *copyState)
{
    // A transfer longer than its buffer would let the controller write past it: a driver
    // fault, refused in every build.
    if (geometry.transferLength > device.ring_.bufferLength) {
        WriteLog(kTransferTooLongLine, geometry.transferLength, device.ring_.bufferLength);
        return FrameReadError;
    }
    if (geometry.transferLength == 0 || geometry.chunkCount == 0 || !device.handle_ || !destination || !readEnable)
        return FrameReadTimeout;
    // A byte count wrong for the destination (a driver's size for another resolution) would
    // overrun the frame node.
    const uint64_t frameBytes =
        geometry.placedBytes != 0 ? geometry.placedBytes
                                  : uint64_t{geometry.chunkCount - 1} * geometry.transferLength + geometry.lastChunkLength;
    if (frameBytes > capacity) {
        WriteLog(kFrameTooLargeLine, static_cast<unsigned long long>(frameBytes),
                 static_cast<unsigned long long>(capacity));
        return FrameReadError;
    }
    for (unsigned i = 0; i < kTransferCount; i++)
        if (!device.ring_.slots[i])
            return FrameReadTimeout;
    // A read asked for with the flag already down takes nothing: transfers submitted only to be
    // cancelled would take, and drop, whatever the camera sends meanwhile (a triggered frame).
    if (!readEnable->load())
        return FrameReadTimeout;

    const uint32_t start = MonotonicMs();
    FrameReadState s;
    s.device = &device;
    s.destination = destination;
    s.destinationBytes = capacity;
    for (unsigned i = 0; i < kTransferCount; i++)
        s.chunks_[i] = device.ring_.buffers + size_t{i} * device.ring_.bufferLength;
    s.chunksCopied = 0;
    s.chunkCount = geometry.chunkCount;
    s.transferLength = geometry.transferLength;
    s.lastChunkLength = geometry.lastChunkLength;
    std::fill(std::begin(s.actualLengths), std::end(s.actualLengths), 0);
    s.readEnable = readEnable;
    s.result = FrameReadComplete;
    s.done = false;
    s.error = false;
    s.draining = false;
    s.bytesCame = false;
    std::fill(std::begin(s.inFlight), std::end(s.inFlight), false);
    s.transfersSubmitted = 0;
    s.transferTimeout = RealTimeoutMs(geometry.deadlineMs);  // libusb counts real time
    s.restartCount = 0;
    s.restartLimit = geometry.restartLimit;
    s.resubmitLength = geometry.transferLength;
    s.copyState = copyState;

    TransferContext contexts[kTransferCount];
    for (unsigned i = 0; i < kTransferCount; i++) {
        contexts[i] = {&s, i};
        device.ring_.slots[i]->user_data = &contexts[i];
    }

    {
        // Transfers beyond the frame's chunk count would take the start of the next frame.
        std::lock_guard<std::mutex> lock(s.lock);
        const unsigned first = std::min<uint32_t>(kTransferCount, s.chunkCount);
        for (unsigned i = 0; i < first; i++) {
            const int status = Submit(s, i, s.transferLength);
            if (status != 0) {
                if (status == LIBUSB_ERROR_NO_DEVICE) {
                    s.result = FrameReadDeviceGone;
                } else {
                    s.error = true;
                    if (s.result > 0)
                        s.result = FrameReadTimeout;
                }
                break;
            }
            s.transfersSubmitted++;
            s.inFlight[i] = true;
        }
    }

    while (readEnable->load()) {
        PumpSlice(device.context_);
        {
            std::lock_guard<std::mutex> lock(s.lock);
            if (s.result <= 0 || s.done)
                break;
        }
        if (geometry.deadlineMs != kNoDeadline && MonotonicMs() - start >= geometry.deadlineMs)
            break;
    }

    // From here on completions only come home: nothing is copied or resubmitted.
    libusb_transfer *cancel[kTransferCount] = {};
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.draining = true;
        for (unsigned i = 0; i < kTransferCount; i++)
            if (s.inFlight[i])
                cancel[i] = device.ring_.slots[i];
    }
    for (libusb_transfer *transfer : cancel)
        if (transfer)
            libusb_cancel_transfer(transfer);
    // Whatever a cancel answered, the read returns only when every transfer is home, so no
    // completion ever runs on a state that is gone.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.lock);
            if (CountInFlight(s) == 0)
                break;
        }
        PumpSlice(device.context_);
    }

    int result;
    bool error;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        // Only a whole frame counts: a deadline, a dropped read-enable flag or a failure leaves
        // 0, and a device that went away stays -3.
        if (s.result > 0 && s.chunksCopied < s.chunkCount)
            s.result = FrameReadTimeout;
        result = s.result;
        error = s.error;
        device.lastReadBytesCame_ = s.bytesCame;
    }
    if (error) {
        if (result < 0)
            return result;
        SleepMs(kHaltPauseMs);
        libusb_clear_halt(device.handle_, device.ring_.endpoint);
        SleepMs(kHaltPauseMs);
    }
    return result;
}

void LIBUSB_CALL FrameReader::OnTransferComplete(libusb_transfer *transfer)
{
    const auto *context = static_cast<const TransferContext *>(transfer->user_data);
    FrameReadState &s = *context->state;
    const unsigned i = context->index;
    std::lock_guard<std::mutex> lock(s.lock);

    WriteLog(kFrameCallbackLine, static_cast<int>(transfer->status), transfer->actual_length, s.transfersSubmitted,
             s.chunksCopied);
    s.inFlight[i] = false;
    if (transfer->actual_length > 0)
        s.bytesCame = true;

    bool resubmit = false;
    if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) {
        s.result = FrameReadDeviceGone;
    } else {
        if (transfer->status == LIBUSB_TRANSFER_STALL)
            s.error = true;
        // A finished frame, an ended read or a dropped read-enable flag takes nothing more.
        if (s.result > 0 && !s.done && !s.draining && s.readEnable->load()) {
            s.actualLengths[i] = transfer->actual_length;
            if (s.device->CopyTransferChunk(s, i)) {
                if (s.chunksCopied == s.chunkCount)
                    s.done = true;
                else
                    resubmit = s.transfersSubmitted < s.chunkCount;
            } else if (s.restartCount >= s.restartLimit) {
                s.result = FrameReadTimeout;
            } else {
                // A boundary in the wrong place: what is still in flight, and this transfer
                // once resubmitted, fill the frame again from its first byte.
                s.restartCount++;
                s.chunksCopied = 0;
                s.transfersSubmitted = CountInFlight(s);
                resubmit = s.transfersSubmitted < s.chunkCount;
            }
        }
    }

    if (resubmit) {
        const int status = Submit(s, i, s.resubmitLength);
        if (status == 0) {
            s.transfersSubmitted++;
            s.inFlight[i] = true;
            return;
        }
        if (status == LIBUSB_ERROR_NO_DEVICE) {
            s.result = FrameReadDeviceGone;
        } else {
            s.error = true;
            if (s.result > 0)
                s.result = FrameReadTimeout;
        }
    }
    if (CountInFlight(s) == 0)
        s.done = true;
}

int CEzusbBase::ReadFrame(uint8_t *destination, size_t capacity, const FrameGeometry &geometry,
                          const std::atomic<uint8_t> *readEnable, void *copyState)
{
    return FrameReader::Read(*this, destination, capacity, geometry, readEnable, copyState);
}

bool CEzusbBase::CopyTransferChunk(FrameReadState &s, unsigned transfer) const
{
    const uint32_t expected = s.chunksCopied + 1 == s.chunkCount ? s.lastChunkLength : s.transferLength;
    if (s.actualLengths[transfer] < 0 || static_cast<uint32_t>(s.actualLengths[transfer]) != expected)
        return false;
    const size_t offset = size_t{s.chunksCopied} * s.transferLength;
    if (offset + expected > s.destinationBytes)
        return false;
    std::memcpy(s.destination + offset, s.Chunk(transfer), expected);
    s.chunksCopied++;
    return true;
}

}  // namespace kestrio
