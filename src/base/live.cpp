#include "base/live.h"

#include <pthread.h>

#include <atomic>

namespace kestrio {

namespace {

// Read by the fork's child handler, which takes no lock: another thread may have held any lock
// at the fork.
std::atomic<unsigned> liveCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the count is read without a lock");
// Written by the child handler only, while the child has a single thread; kept by its own
// children, whose parent then has the library's state of a process they are not.
bool forkedWhileLive = false;

void JudgeForkedChild()
{
    if (liveCount.load() != 0)
        forkedWhileLive = true;
}

}  // namespace

void BeginLive()
{
    liveCount.fetch_add(1);
}

void EndLive()
{
    liveCount.fetch_sub(1);
}

void WatchForks()
{
    // No prepare handler, and so no lock taken around the fork: with nothing live no other thread
    // is inside the library's code (every call that reaches its shared state is counted), and a
    // child forked with something live calls nothing of it. A lock taken there would make every
    // fork of the host wait for the library's threads.
    (void)pthread_atfork(nullptr, nullptr, JudgeForkedChild);
}

bool ForkedWhileLive()
{
    return forkedWhileLive;
}

}  // namespace kestrio
