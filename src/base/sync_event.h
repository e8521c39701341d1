// The auto-reset event the streaming and engine threads hand work over with; the sleeps of the
// threads and drivers are the library clock's.
#pragma once

#include <cstdint>
#include <memory>
#include <pthread.h>

#include "base/clock.h"

namespace kestrio {

// One waiting thread, no time limit on a wait; a set before the wait is not lost, and several
// sets before one wait count as one.
class SyncEvent {
public:
    // Null when the event cannot be had; every operation below accepts null and then does
    // nothing (a wait returns at once).
    static SyncEvent *Create(bool initial);
    ~SyncEvent();
    SyncEvent(const SyncEvent &) = delete;
    SyncEvent &operator=(const SyncEvent &) = delete;

private:
    explicit SyncEvent(bool initial);

    friend void SetSyncEvent(SyncEvent *event);
    friend void WaitSyncEvent(SyncEvent *event);
    friend void ClearAndWakeSyncEvent(SyncEvent *event);

    pthread_mutex_t mutex_;
    pthread_cond_t condition_;  // on the monotonic clock, should timed waits ever be added
    bool signalled_;
};

void SetSyncEvent(SyncEvent *event);
void WaitSyncEvent(SyncEvent *event);
// Clears the event and wakes its waiter, which finds it clear and waits on.
void ClearAndWakeSyncEvent(SyncEvent *event);
void DestroySyncEvent(SyncEvent *event);

// An event with one owner, destroyed with it.
struct SyncEventDestroyer {
    void operator()(SyncEvent *event) const { DestroySyncEvent(event); }
};
using OwnedSyncEvent = std::unique_ptr<SyncEvent, SyncEventDestroyer>;

}  // namespace kestrio
