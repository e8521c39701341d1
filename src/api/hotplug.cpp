#include "api/hotplug.h"

#include <atomic>
#include <libusb.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <type_traits>

#include "base/forced_unwind.h"
#include "base/live.h"
#include "base/log.h"
#include "base/sync_event.h"
#include "base/wait_graph.h"
#include "drivers/registry.h"

namespace kestrio {

namespace {

// One registration with its context and thread. When the host stops notification from inside
// its own callback, the thread cannot be joined from itself: it then releases its session on
// its way out instead. So it does when the thread is inside the host's callback waiting for the
// stopping thread (the callback stops a camera whose callback stops notification).
struct HotPlugSession {
    // First: live until its context is ended.
    const LiveScope live;
    libusb_context *context = nullptr;
    libusb_hotplug_callback_handle handle = -1;
    HotPlugCallback callback = nullptr;
    void *callbackContext = nullptr;
    const ModelTable *table = nullptr;
    std::atomic<bool> run{false};
    // Under threadLock: the stopping thread left the session to the thread, counted the thread as
    // ending, and the thread has passed the point where it looks.
    bool releaseOnExit = false;
    bool endingCounted = false;
    bool exiting = false;
    std::mutex threadLock;  // orders the thread's creation before a stop from inside it
    std::thread thread;

    ~HotPlugSession()
    {
        if (context) {
            if (handle != -1)
                libusb_hotplug_deregister_callback(context, handle);
            libusb_exit(context);
        }
    }
};

// Trivially destructible state only: it outlives every static destructor that may stop it.
std::atomic<HotPlugSession *> session{nullptr};
std::atomic<int> pending{0};
std::atomic<uint32_t> lastChangeMs{0};
// Threads of stopped sessions that have not ended yet, a detached one included. With no session
// registered and none of these, no hot-plug thread runs. Each is live until it has ended: a child
// forked before would wait for it for ever.
std::atomic<int> endingThreads{0};

void ThreadEnding()
{
    BeginLive();
    endingThreads++;
}

void ThreadEnded()
{
    endingThreads--;
    EndLive();
}

// What a stop of notification waits for, in the library's wait graph: the hot-plug threads.
const char hotPlugThreads = 0;
// The session whose thread this is (the host's callback runs there).
thread_local HotPlugSession *tOwnSession = nullptr;

// Orders registrations and stops from every thread; constant-initialised and never destroyed
// (a static destructor may still stop notification).
std::mutex hotPlugLock;
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock must outlive static destructors");

std::mutex &HotPlugLock()
{
    return hotPlugLock;
}

// Takes the lock; on a hot-plug thread whose session is being stopped by another thread
// (which holds the lock while it joins this one) gives up instead: false.
bool LockHotPlug(std::unique_lock<std::mutex> &lock)
{
    if (tOwnSession == nullptr) {
        lock.lock();
        return true;
    }
    while (!lock.try_lock()) {
        if (!tOwnSession->run)
            return false;
        SleepMs(1);
    }
    return true;
}

// Another stopped session's thread has not ended (this thread, inside its own session's
// callback, ends after it).
bool OtherThreadsEnding()
{
    const bool selfEnding = tOwnSession != nullptr && !tOwnSession->run;
    return endingThreads.load() > (selfEnding ? 1 : 0);
}

// Waits until every earlier hot-plug thread has ended (one that stopped itself from inside
// the host's callback ends once the callback returns), unless one of them waits for the caller:
// it ends once the caller's callback has returned, and delivers nothing more meanwhile. False
// when it did not wait for that reason.
bool WaitThreadsEnded()
{
    const WaitIntent wait(&hotPlugThreads, WaitDepth::Threads);
    if (wait.refused())
        return false;
    while (OtherThreadsEnding())
        SleepMs(1);
    return true;
}

int LIBUSB_CALL OnHotPlugEvent(libusb_context *, libusb_device *device, libusb_hotplug_event, void *user)
{
    auto *table = static_cast<const ModelTable *>(user);
    libusb_device_descriptor descriptor{};
    if (!device || libusb_get_device_descriptor(device, &descriptor) != 0)
        return 0;
    // Arrivals and departures alike; other vendors' devices with a registered product ID count.
    if (table->FindByProductId(descriptor.idProduct)) {
        lastChangeMs = MonotonicMs();
        pending = 1;
    }
    return 0;  // keep the registration
}

// The hot-plug thread's last steps, also where the host's callback ended the thread
// (pthread_exit): a stop that counted the thread as ending waits for it to say it has, and a
// session left to the thread is released by it.
struct HotPlugThreadEnd {
    HotPlugSession *self;

    ~HotPlugThreadEnd()
    {
        pthread_setname_np(pthread_self(), kHotPlugEndingThreadName);
        bool release, counted;
        {
            std::lock_guard<std::mutex> lock(self->threadLock);
            release = self->releaseOnExit;
            counted = self->endingCounted;
            self->exiting = true;
        }
        if (release)
            delete self;
        // A stop that comes later finds the thread past its end, and joins it without counting.
        if (counted)
            ThreadEnded();
    }
};

KESTRIO_RETHROWS_FORCED_UNWIND void HotPlugThread(HotPlugSession *self)
{
    pthread_setname_np(pthread_self(), kHotPlugThreadName);
    tOwnSession = self;
    const HotPlugThreadEnd end{self};
    const WaitMembership member(&hotPlugThreads, WaitRole::Thread);
    while (self->run) {
        timeval slice{0, 50000};
        libusb_handle_events_timeout(self->context, &slice);
        int expected = 1;
        // A stopped session delivers nothing more, also when nobody waits for its thread.
        if (self->run && MonotonicMs() - lastChangeMs >= kHotPlugDebounceMs &&
            pending.compare_exchange_strong(expected, 0) && self->callback) {
            try {
                self->callback(self->callbackContext);
            } catch (const abi::__forced_unwind &) {
                // A callback that ended its thread (pthread_exit): the thread unwinds to its end.
                throw;
            } catch (...) {
                // A host callback that throws ends neither notification nor the process.
            }
        }
    }
}

}  // namespace

void StopHotPlug()
{
    // Decided before anything stops: whether this thread may wait for the hot-plug thread, which
    // may be inside the host's callback waiting for a camera whose callback is this call.
    const WaitIntent wait(&hotPlugThreads, WaitDepth::Threads);
    HotPlugSession *stopping;
    std::thread thread;
    {
        // Held only briefly, never while waiting for a thread: a registration from inside a
        // callback must not wait for a stop that waits for that callback.
        std::unique_lock<std::mutex> lock(HotPlugLock(), std::defer_lock);
        if (!LockHotPlug(lock))
            return;  // another thread is stopping this very session
        stopping = session.exchange(nullptr);
        pending = 0;
        if (stopping) {
            stopping->run = false;
            std::lock_guard<std::mutex> threadLock(stopping->threadLock);
            if (stopping->thread.joinable() && !stopping->exiting) {
                ThreadEnding();
                stopping->endingCounted = true;
            }
            const bool own = stopping->thread.get_id() == std::this_thread::get_id();
            if ((own || wait.refused()) && !stopping->exiting && stopping->thread.joinable()) {
                // The thread ends after the callback it is in returns, and releases the session.
                stopping->releaseOnExit = true;
                stopping->thread.detach();
                return;
            }
            thread = std::move(stopping->thread);
        }
    }
    if (!stopping) {
        WaitThreadsEnded();
        return;
    }
    // Joined also when the wait was refused but the thread is past its callback: it ends at once.
    if (thread.joinable())
        thread.join();
    delete stopping;
    // A thread stopped from inside its own callback may still be returning from it.
    WaitThreadsEnded();
}

void HotPlug(const ModelTable &table, HotPlugCallback fn, void *ctx)
{
    if (!fn) {
        StopHotPlug();
        return;
    }
    // At most one hot-plug thread exists at a time: an earlier one still ending goes first,
    // unless it waits for the caller (then it delivers nothing more and ends on its own). Threads
    // start only under the lock, so none is left once the lock is had after they ended.
    std::unique_lock<std::mutex> lock(HotPlugLock(), std::defer_lock);
    for (bool mayWait = true;;) {
        if (!LockHotPlug(lock))
            return;
        if (session)
            return;  // the first registration stays in force
        if (!mayWait || !OtherThreadsEnding())
            break;
        lock.unlock();
        mayWait = WaitThreadsEnded();
    }

    auto *started = new HotPlugSession;
    if (libusb_init(&started->context) != 0 || !started->context) {
        started->context = nullptr;
        delete started;
        return;
    }
    session = started;
    started->callback = fn;
    started->callbackContext = ctx;
    started->table = &table;
    // Without a registration notification stays off, but the session stays until the host
    // stops it, so a later start is still ignored as for a working one.
    if (libusb_hotplug_register_callback(started->context,
                                         LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                                         LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, OnHotPlugEvent, const_cast<ModelTable *>(&table),
                                         &started->handle) != LIBUSB_SUCCESS) {
        started->handle = -1;
        return;
    }
    started->run = true;
    {
        std::lock_guard<std::mutex> threadLock(started->threadLock);
        try {
            started->thread = std::thread(HotPlugThread, started);
            return;
        } catch (...) {
            // No thread, or no memory for one.
            started->run = false;
        }
    }
    // Nothing would deliver: notification stays off, and nothing stays registered that would keep
    // the next start from trying again.
    session = nullptr;
    delete started;
    WriteLog("%s", kNoHotPlugThreadLine);
}

}  // namespace kestrio
