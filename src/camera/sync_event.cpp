/*
 * An auto-reset event built on a pthread mutex and condition variable, plus a millisecond sleep
 * and a monotonic millisecond clock. SetSyncEvent raises the flag and wakes one waiter.
 * WaitSyncEvent blocks until the flag is up and then lowers it, so each set releases at most one
 * wait. Every event function except DestroySyncEvent ignores a null event, which is what Create
 * returns when allocation fails.
 */
#include "camera/sync_event.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace kestrio {

SyncEvent *SyncEvent::Create(bool initial)
{
    // With nothrow new, a failed allocation returns null instead of throwing.
    return new (std::nothrow) SyncEvent(initial);
}

SyncEvent::SyncEvent(bool initial) : signalled_(initial)
{
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Timed waits on this condition are measured against the monotonic clock, so wall-clock
    // changes do not affect them.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

SyncEvent::~SyncEvent()
{
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

void SetSyncEvent(SyncEvent *event)
{
    if (!event)
        return;
    pthread_mutex_lock(&event->mutex_);
    event->signalled_ = true;
    pthread_cond_signal(&event->condition_);
    pthread_mutex_unlock(&event->mutex_);
}

void WaitSyncEvent(SyncEvent *event)
{
    if (!event)
        return;
    pthread_mutex_lock(&event->mutex_);
    // The loop absorbs spurious wakeups and wakeups from ClearAndWakeSyncEvent, which leave the
    // flag down.
    while (!event->signalled_)
        pthread_cond_wait(&event->condition_, &event->mutex_);
    // The wait consumes the signal, so the next wait blocks until another set.
    event->signalled_ = false;
    pthread_mutex_unlock(&event->mutex_);
}

void ClearAndWakeSyncEvent(SyncEvent *event)
{
    if (!event)
        return;
    pthread_mutex_lock(&event->mutex_);
    event->signalled_ = false;
    pthread_cond_signal(&event->condition_);
    pthread_mutex_unlock(&event->mutex_);
}

void DestroySyncEvent(SyncEvent *event)
{
    delete event;
}

void SleepMs(uint32_t ms)
{
    // For example, 2500 ms becomes 2 s and 500,000,000 ns.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // On EINTR nanosleep stores the unslept time in remaining, so the retry sleeps only the rest;
    // any other error ends the sleep.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

uint32_t MonotonicMs()
{
    timespec now;
    // A difference of two readings, such as MonotonicMs() - start, stays right across a wrap as
    // long as the interval is under 2^32 ms.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Unsigned arithmetic throughout: the count wraps instead of overflowing.
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

}  // namespace kestrio
