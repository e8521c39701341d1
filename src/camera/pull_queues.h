// The images of pull mode: a pool of buffers made at Start, the queue of preview images the
// process thread has made for the host, and the queue of stills, with the size queries' holds on
// them. Every image's block carries its own link, so that no queue ever allocates: the process
// thread queues an image, gives a buffer back or drops a still without asking for memory, and
// the one allocation it makes (a still's copy) only drops that still when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrio.h"

namespace kestrio {

// The head of an image's block; its bytes follow, as aligned as the block itself.
struct PulledImage {
    PulledImage *next = nullptr;
    // The stream a pool buffer was made for: one pulled while Stop freed the pool (and a Start
    // perhaps made another, of another size) is freed when it comes back, not pooled.
    uint64_t generation = 0;
    // Which image this is, unique over the camera's life (a buffer is reused; this is not).
    uint64_t serial = 0;
    unsigned width = 0;
    unsigned height = 0;
    // The sample width it was made at (1 two bytes); a pull hands it out at the one in force.
    uint8_t highBitDepth = 0;
    bool pooled = false;  // a pool buffer, else a still's own copy

    inline uint8_t *bytes();
    inline const uint8_t *bytes() const;
};

// The head's share of a block, a multiple of 16 bytes.
constexpr size_t kPulledImageHead = (sizeof(PulledImage) + 15) / 16 * 16;

uint8_t *PulledImage::bytes()
{
    return reinterpret_cast<uint8_t *>(this) + kPulledImageHead;
}

const uint8_t *PulledImage::bytes() const
{
    return reinterpret_cast<const uint8_t *>(this) + kPulledImageHead;
}

// A first-in first-out list of images linked through their blocks.
class ImageList {
public:
    bool empty() const { return head_ == nullptr; }
    PulledImage *front() const { return head_; }
    void push_back(PulledImage *image);
    PulledImage *pop_front();
    // Unlinks `image`, which is on the list.
    void remove(PulledImage *image);

private:
    PulledImage *head_ = nullptr;
    PulledImage *tail_ = nullptr;
};

// A size query's hold on a queued image: the thread that asked, and the image it named.
struct PullHold {
    std::thread::id thread;
    uint64_t serial;
};

class PullQueues {
public:
    // count zeroed blocks of size bytes, freed with std::free; null without memory.
    using Allocator = void *(*)(size_t count, size_t size);
    enum Queue { Images, Stills };

    // A pool buffer lent to the process thread: back to the pool when it goes, unless queued.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept : queues_(other.queues_), image_(other.image_) { other.image_ = nullptr; }
        Lease &operator=(Lease &&other) noexcept
        {
            if (this != &other) {
                reset();
                queues_ = other.queues_;
                image_ = other.image_;
                other.image_ = nullptr;
            }
            return *this;
        }
        ~Lease();
        explicit operator bool() const { return image_ != nullptr; }
        // Gives the buffer back now.
        void reset() noexcept;
        uint8_t *data() { return image_->bytes(); }

    private:
        friend class PullQueues;
        Lease(PullQueues *queues, PulledImage *image) : queues_(queues), image_(image) {}
        PullQueues *queues_ = nullptr;
        PulledImage *image_ = nullptr;
    };

    explicit PullQueues(Allocator allocate = nullptr);
    ~PullQueues();
    PullQueues(const PullQueues &) = delete;
    PullQueues &operator=(const PullQueues &) = delete;

    // A new stream's pool: up to `count` buffers of `bytes`; how many there was memory for.
    unsigned MakePool(size_t bytes, unsigned count);
    // The stream's threads have ended (Stop, a restart): the queued images go back to the pool,
    // the queued stills are dropped.
    void ThreadsEnded();
    // Stop: every buffer is freed; one a pull holds now is freed when it comes back.
    void FreeAll();
    // The queued images go back to the pool.
    void Flush();

    // --- The process thread ---
    // A free pool buffer for an image of `bytes`, or an empty lease where none is free or the
    // image would not fit. With none free and every queued image held by a size query, the
    // oldest of them goes back to the pool first: queries that are never followed by a pull
    // (threads that asked and went) must not stall the stream. Its hold stays, so that its
    // thread's next pull finds the image gone and writes nothing.
    Lease TakeFree(size_t bytes);
    void QueueImage(Lease &&lease, unsigned width, unsigned height, uint8_t highBitDepth);
    // Queues a copy of a still's `bytes`; false, queuing nothing, without memory for it.
    bool QueueStill(const uint8_t *image, size_t bytes, unsigned width, unsigned height, uint8_t highBitDepth);

    // --- Host threads ---
    // Names the image the calling thread's next pull of `queue` copies, and gives its size:
    // E_FAIL where there is none. dropOld: only the newest image no query holds is kept.
    HRESULT Query(Queue queue, bool dropOld, unsigned *width, unsigned *height);
    // Takes the image the calling thread's pull copies: the one its size query named (null where
    // that has gone: the host's buffer fits that one only), else the oldest no query holds (null
    // where there is none). Hand it back with Release once copied.
    PulledImage *Take(Queue queue, bool dropOld);
    void Release(PulledImage *image);

private:
    ImageList &QueueOf(Queue queue) { return queue == Images ? readyImages_ : stills_; }
    std::vector<PullHold> &HoldsOf(Queue queue) { return queue == Images ? imageHolds_ : stillHolds_; }
    bool IsHeld(Queue queue, uint64_t serial);
    PulledImage *FirstUnheld(Queue queue);
    void DropOld(Queue queue);
    // An image out of the queues: a pool buffer of this stream back to the pool, any other freed.
    // Under the lock.
    void Discard(PulledImage *image);
    static void FreeList(ImageList &list);

    const Allocator allocate_;
    std::mutex lock_;
    uint64_t generation_ = 0;
    size_t poolBytes_ = 0;
    uint64_t lastSerial_ = 0;
    ImageList freePool_;
    ImageList readyImages_;
    ImageList stills_;
    // The host sizes its buffer by a size query: the image it named is the one the same thread's
    // next pull copies, never another (perhaps larger) one, and no other thread's pull takes it.
    // A hold whose image has gone stays until that thread's next pull, which then fails rather
    // than copy an image of another size.
    std::vector<PullHold> imageHolds_;
    std::vector<PullHold> stillHolds_;
};

}  // namespace kestrio
