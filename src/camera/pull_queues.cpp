/*
 * Keeps pull-mode images in intrusive linked lists guarded by one mutex: a free pool of blocks
 * from the allocator (std::calloc by default), the queue of ready preview images, and a queue of
 * still copies from std::malloc. The process thread leases a pool buffer with TakeFree and fills
 * it. It then either passes the lease to QueueImage or lets the lease go, which returns the
 * buffer. Host threads call Query to pin an image's serial for their own thread, then Take to
 * unlink that image, and Release once it is copied. A generation counter, bumped by MakePool and
 * FreeAll, lets Discard decide whether a returning buffer rejoins the pool or is freed.
 */
#include "camera/pull_queues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kestrio {

void ImageList::push_back(PulledImage *image)
{
    image->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = image;
    else
        head_ = image;
    tail_ = image;
}

PulledImage *ImageList::pop_front()
{
    PulledImage *image = head_;
    if (image != nullptr)
        remove(image);
    return image;
}

// Walks from the head to find the predecessor, so the image must be on this list. For the head, as
// from pop_front, the loop does not run. Removing the only image leaves both head and tail null.
void ImageList::remove(PulledImage *image)
{
    PulledImage *previous = nullptr;
    for (PulledImage *i = head_; i != image; i = i->next)
        previous = i;
    (previous != nullptr ? previous->next : head_) = image->next;
    if (tail_ == image)
        tail_ = previous;
    image->next = nullptr;
}

PullQueues::Lease::~Lease()
{
    reset();
}

void PullQueues::Lease::reset() noexcept
{
    if (image_ == nullptr)
        return;
    std::lock_guard<std::mutex> lock(queues_->lock_);
    queues_->Discard(image_);
    image_ = nullptr;
}

PullQueues::PullQueues(Allocator allocate) : allocate_(allocate != nullptr ? allocate : std::calloc) {}

PullQueues::~PullQueues()
{
    FreeAll();
}

unsigned PullQueues::MakePool(size_t bytes, unsigned count)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A new generation means any buffer from an earlier pool, still out on a lease or a pull, is
    // freed by Discard when it comes back instead of being pooled at the wrong size.
    generation_++;
    poolBytes_ = bytes;
    unsigned made = 0;
    // Stops at the first failed allocation: with memory for 3 of 5 buffers it returns 3.
    for (; made < count; made++) {
        // Zeroed: a row's padding, which no stage writes, reaches the host as zeros.
        void *block = allocate_(1, kPulledImageHead + bytes);
        if (block == nullptr)
            break;
        auto *image = new (block) PulledImage;
        image->generation = generation_;
        image->pooled = true;
        freePool_.push_back(image);
    }
    return made;
}

void PullQueues::ThreadsEnded()
{
    std::lock_guard<std::mutex> lock(lock_);
    while (PulledImage *image = readyImages_.pop_front())
        freePool_.push_back(image);
    FreeList(stills_);
}

void PullQueues::FreeAll()
{
    std::lock_guard<std::mutex> lock(lock_);
    generation_++;
    // Zero makes every later TakeFree of a nonzero size return an empty lease until MakePool runs.
    poolBytes_ = 0;
    FreeList(freePool_);
    FreeList(readyImages_);
    FreeList(stills_);
}

void PullQueues::Flush()
{
    std::lock_guard<std::mutex> lock(lock_);
    while (PulledImage *image = readyImages_.pop_front())
        freePool_.push_back(image);
}

PullQueues::Lease PullQueues::TakeFree(size_t bytes)
{
    std::lock_guard<std::mutex> lock(lock_);
    // A pool buffer holds a whole image of the preview; a larger one is never written into one.
    if (bytes > poolBytes_)
        return Lease();
    // Nothing unheld in a non-empty queue means every queued image is held, so the oldest is
    // recycled while its hold stays.
    if (freePool_.empty() && !readyImages_.empty() && FirstUnheld(Images) == nullptr)
        freePool_.push_back(readyImages_.pop_front());
    PulledImage *image = freePool_.pop_front();
    return image != nullptr ? Lease(this, image) : Lease();
}

void PullQueues::QueueImage(Lease &&lease, unsigned width, unsigned height, uint8_t highBitDepth)
{
    PulledImage *image = lease.image_;
    // Cleared so the lease's destructor does not discard the buffer that is now queued.
    lease.image_ = nullptr;
    std::lock_guard<std::mutex> lock(lock_);
    image->width = width;
    image->height = height;
    image->highBitDepth = highBitDepth;
    // Pre-increment makes the first serial 1, so 0 never names an image and TakeHold can return it
    // for no hold.
    image->serial = ++lastSerial_;
    readyImages_.push_back(image);
}

bool PullQueues::QueueStill(const uint8_t *bytes, size_t size, unsigned width, unsigned height,
                            uint8_t highBitDepth)
{
    // Allocated and copied before the lock is taken. pooled stays false, so Discard frees this
    // block.
    void *block = std::malloc(kPulledImageHead + size);
    if (block == nullptr)
        return false;
    auto *image = new (block) PulledImage;
    std::memcpy(image->bytes(), bytes, size);
    image->width = width;
    image->height = height;
    image->highBitDepth = highBitDepth;
    std::lock_guard<std::mutex> lock(lock_);
    image->serial = ++lastSerial_;
    stills_.push_back(image);
    return true;
}

bool PullQueues::IsHeld(Queue queue, uint64_t serial)
{
    const std::vector<PullHold> &holds = HoldsOf(queue);
    return std::any_of(holds.begin(), holds.end(), [&](const PullHold &h) { return h.serial == serial; });
}

PulledImage *PullQueues::FirstUnheld(Queue queue)
{
    for (PulledImage *image = QueueOf(queue).front(); image != nullptr; image = image->next)
        if (!IsHeld(queue, image->serial))
            return image;
    return nullptr;
}

// Keeps the newest image no query holds, and every held one: another thread's query sized its
// buffer by that one, which stays for that thread's pull.
void PullQueues::DropOld(Queue queue)
{
    ImageList &list = QueueOf(queue);
    PulledImage *newest = nullptr;
    for (PulledImage *image = list.front(); image != nullptr; image = image->next)
        if (!IsHeld(queue, image->serial))
            newest = image;
    // Example: serials 3 (held), 4, 5, 6 give newest 6; 4 and 5 are discarded and 3 stays. When
    // every image is held, newest is null and the walk removes nothing.
    for (PulledImage *image = list.front(); image != newest;) {
        PulledImage *next = image->next;
        if (!IsHeld(queue, image->serial)) {
            list.remove(image);
            Discard(image);
        }
        image = next;
    }
}

void PullQueues::Discard(PulledImage *image)
{
    if (image->pooled && image->generation == generation_)
        freePool_.push_back(image);
    else
        std::free(image);
}

void PullQueues::FreeList(ImageList &list)
{
    while (PulledImage *image = list.pop_front())
        std::free(image);
}

namespace {

// The thread's hold, taken out of the list; 0 when it has none.
uint64_t TakeHold(std::vector<PullHold> &holds, std::thread::id thread)
{
    const auto it = std::find_if(holds.begin(), holds.end(), [&](const PullHold &h) { return h.thread == thread; });
    if (it == holds.end())
        return 0;
    const uint64_t serial = it->serial;
    holds.erase(it);
    return serial;
}

}  // namespace

HRESULT PullQueues::Query(Queue queue, bool dropOld, unsigned *width, unsigned *height)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<PullHold> &holds = HoldsOf(queue);
    // The thread's earlier hold goes first, so the image it named before is no longer pinned and
    // may be dropped or named again.
    TakeHold(holds, self);
    if (dropOld)
        DropOld(queue);
    const PulledImage *named = FirstUnheld(queue);
    if (named == nullptr)
        return E_FAIL;
    holds.push_back({self, named->serial});
    if (width != nullptr)
        *width = named->width;
    if (height != nullptr)
        *height = named->height;
    return S_OK;
}

PulledImage *PullQueues::Take(Queue queue, bool dropOld)
{
    std::lock_guard<std::mutex> lock(lock_);
    const uint64_t named = TakeHold(HoldsOf(queue), std::this_thread::get_id());
    ImageList &list = QueueOf(queue);
    PulledImage *taken = nullptr;
    if (named == 0) {
        if (dropOld)
            DropOld(queue);
        taken = FirstUnheld(queue);
    } else {
        // A named image that has gone yields null rather than another image.
        taken = list.front();
        while (taken != nullptr && taken->serial != named)
            taken = taken->next;
    }
    if (taken != nullptr)
        list.remove(taken);
    return taken;
}

void PullQueues::Release(PulledImage *image)
{
    std::lock_guard<std::mutex> lock(lock_);
    Discard(image);
}

}  // namespace kestrio
