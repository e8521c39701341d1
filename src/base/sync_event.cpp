/*
 * Builds the auto-reset event on a pthread mutex and condition variable. A set raises the flag and
 * signals, and a wait sleeps until the flag is up, then lowers it before returning, so one wait
 * consumes every earlier set.
 */
#include "base/sync_event.h"

#include <new>

namespace kestrio {

SyncEvent *SyncEvent::Create(bool initial)
{
    // A failed allocation yields null instead of throwing.
    return new (std::nothrow) SyncEvent(initial);
}

SyncEvent::SyncEvent(bool initial) : signalled_(initial)
{
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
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
    // The loop rechecks the flag after spurious wakeups and after the wakeups of
    // ClearAndWakeSyncEvent.
    while (!event->signalled_)
        pthread_cond_wait(&event->condition_, &event->mutex_);
    // Lowering the flag is the auto reset: the next wait blocks until a later set.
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

}  // namespace kestrio
