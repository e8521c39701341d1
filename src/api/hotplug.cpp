#include "api/hotplug.h"

#include <atomic>
#include <libusb.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <type_traits>

#include "drivers/registry.h"
#include "base/sync_event.h"

namespace kestrio {

namespace {

// One registration with its context and thread. When the host stops notification from inside
// its own callback, the thread cannot be joined from itself: it then releases its session on
// its way out instead.
struct HotPlugSession {
    libusb_context *context = nullptr;
    libusb_hotplug_callback_handle handle = -1;
    HotPlugCallback callback = nullptr;
    void *callbackContext = nullptr;
    const ModelTable *table = nullptr;
    std::atomic<bool> run{false};
    std::atomic<bool> releaseOnExit{false};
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
// Hot-plug threads that have not ended yet, a detached one included.
std::atomic<int> liveThreads{0};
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

// Waits until every earlier hot-plug thread has ended (one that stopped itself from inside
// the host's callback ends once the callback returns).
void WaitThreadsEnded()
{
    while (liveThreads.load() > (tOwnSession != nullptr ? 1 : 0))
        SleepMs(1);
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

void HotPlugThread(HotPlugSession *self)
{
    pthread_setname_np(pthread_self(), kHotPlugThreadName);
    tOwnSession = self;
    while (self->run) {
        timeval slice{0, 50000};
        libusb_handle_events_timeout(self->context, &slice);
        int expected = 1;
        if (MonotonicMs() - lastChangeMs >= kHotPlugDebounceMs &&
            pending.compare_exchange_strong(expected, 0) && self->callback)
            self->callback(self->callbackContext);
    }
    const bool release = self->releaseOnExit;
    if (release)
        delete self;
    liveThreads--;
}

}  // namespace

void StopHotPlug()
{
    std::unique_lock<std::mutex> lock(HotPlugLock(), std::defer_lock);
    if (!LockHotPlug(lock))
        return;  // another thread is stopping this very session
    HotPlugSession *stopping = session.exchange(nullptr);
    pending = 0;
    if (!stopping) {
        WaitThreadsEnded();
        return;
    }
    stopping->run = false;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(stopping->threadLock);
        if (stopping->thread.get_id() == std::this_thread::get_id()) {
            // Called from the host's callback: the thread ends after it returns.
            stopping->releaseOnExit = true;
            stopping->thread.detach();
            return;
        }
        thread = std::move(stopping->thread);
    }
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
    std::unique_lock<std::mutex> lock(HotPlugLock(), std::defer_lock);
    if (!LockHotPlug(lock))
        return;
    if (session)
        return;  // the first registration stays in force
    // At most one hot-plug thread exists at a time.
    WaitThreadsEnded();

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
    std::lock_guard<std::mutex> threadLock(started->threadLock);
    liveThreads++;
    try {
        started->thread = std::thread(HotPlugThread, started);
    } catch (const std::system_error &) {
        liveThreads--;
        started->run = false;
    }
}

}  // namespace kestrio
