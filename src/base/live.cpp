#include "base/live.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace kestrio {

namespace {

// Read by the fork's child handler, which takes no lock: another thread may have held any lock
// at the fork.
std::atomic<unsigned> liveCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the count is read without a lock");
// Written by the child handler only, while the child has a single thread; kept by the child's own
// children, to which the count it inherited says nothing.
bool forkedWhileLive = false;
// Where the handler could not be registered (no memory at load), no child is judged: one whose pid
// is not the loading process's leaves the library alone, as it must where something was live.
bool unwatched = false;
pid_t loadedBy = 0;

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
    // No prepare handler taking the library's locks (the closing registry's, notification's, the
    // wait graph's; the log has only its stream's, which the C library resets in the child):
    // with nothing live no thread but the forking one is inside the library's code, every call
    // that takes them being counted for its whole length, and the forking one is in none of it;
    // a child forked with something live calls nothing of the library. Taken there, they would
    // only make every fork of the host wait for the library's threads.
    if (pthread_atfork(nullptr, nullptr, JudgeForkedChild) != 0) {
        unwatched = true;
        loadedBy = getpid();
    }
}

bool ForkedWhileLive()
{
    return forkedWhileLive || (unwatched && getpid() != loadedBy);
}

}  // namespace kestrio
