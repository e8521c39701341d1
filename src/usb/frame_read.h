// The one frame-read loop of the library: four bulk transfers kept in flight on the camera's
// image endpoint until one frame has arrived. Models differ only in the values they give it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kestrio {

class CEzusbBase;

constexpr unsigned kTransferCount = 4;
constexpr uint32_t kNoDeadline = 0xFFFFFFFF;

// Results of a frame read.
constexpr int FrameReadComplete = 1;
constexpr int FrameReadTimeout = 0;
// The read was refused as given (a frame larger than its destination, a transfer longer than
// the device class's buffers): a driver fault, logged, never an overrun.
constexpr int FrameReadError = -1;
constexpr int FrameReadDeviceGone = -3;

// How one frame travels: chunkCount transfers, each transferLength bytes long except the last,
// which is lastChunkLength (0: the frame ends with a zero-length transfer).
struct FrameGeometry {
    uint32_t chunkCount;
    uint32_t transferLength;
    uint32_t lastChunkLength;
    uint32_t deadlineMs = kNoDeadline;  // whole-frame deadline; kNoDeadline in trigger mode
    int restartLimit = 1;               // restarts after a chunk of unexpected length
    // Bytes the frame fills in the destination when the chunk copy places them itself (skipping
    // bytes that belong to no row); 0: the chunks' bytes, copied as they come.
    uint64_t placedBytes = 0;

    // A frame of frameBytes bytes followed by trailingBytes more (a status trailer some
    // boards append) in transfers of transferLength bytes: the camera ends it with a shorter
    // transfer, zero-length when the total is a multiple of the transfer length.
    static FrameGeometry ForFrameBytes(uint32_t frameBytes, uint32_t transferLength, uint32_t deadlineMs,
                                       uint32_t trailingBytes = 0)
    {
        const uint32_t total = frameBytes + trailingBytes;
        if (transferLength == 0)
            return {0, 0, 0, deadlineMs, 1};  // refused by the read
        return {total / transferLength + 1, transferLength, total % transferLength, deadlineMs, 1};
    }
};

// The state of one frame read, on the reader's stack. libusb may run the completions on
// whichever thread pumps the context's events (a vendor request on the host's thread does), so
// everything the completions touch is guarded by `lock`.
//
// The public part is what a chunk-copy hook (CEzusbBase::CopyTransferChunk) works with: the
// read's destination and its capacity, the chunk bookkeeping, each transfer's completed bytes
// and the caller's per-read copy state. The rest belongs to the loop.
class FrameReadState {
public:
    uint8_t *destination;
    size_t destinationBytes;  // capacity of destination: no hook writes past it
    uint32_t chunksCopied;
    uint32_t chunkCount;
    uint32_t transferLength;
    uint32_t lastChunkLength;
    int actualLengths[kTransferCount];
    void *copyState;  // the caller's, for this read only; interlaced models keep their cursor here

    // The bytes transfer i brought, actualLengths[i] of them.
    const uint8_t *Chunk(unsigned transfer) const { return chunks_[transfer]; }

private:
    friend class FrameReader;

    const uint8_t *chunks_[kTransferCount];
    CEzusbBase *device;
    const std::atomic<uint8_t> *readEnable;
    int result;
    bool done;
    bool error;
    bool draining;  // the loop has ended: completions only come home
    bool bytesCame;  // some transfer brought bytes, taken or not
    bool inFlight[kTransferCount];
    uint32_t transfersSubmitted;
    uint32_t transferTimeout;
    int restartCount;
    int restartLimit;
    uint32_t resubmitLength;
    std::mutex lock;
};

}  // namespace kestrio
