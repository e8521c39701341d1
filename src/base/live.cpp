#include "base/live.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kestrio {

namespace {

// Read by the fork's child handler, which takes no lock: another thread may have held any lock
// at the fork.
std::atomic<unsigned> liveCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the count is read without a lock");

// The process last judged and whether it was made while something was live, in one word, so that
// no thread finds the process judged before its mark is there: the pid (at most 2^22 on Linux)
// above, the mark in the lowest bit. A process of another pid was made by a fork that no handler
// judged (_Fork(), a clone(), or a fork() where the handler could not be registered). The mark is
// kept by a marked process's own children, to which the count it inherited says nothing.
std::atomic<uint32_t> judgment{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the judgment is made without a lock");
constexpr uint32_t kMarked = 1;

uint32_t Judgment(pid_t pid, bool marked)
{
    return static_cast<uint32_t>(pid) << 1 | (marked ? kMarked : 0);
}

bool IsOf(uint32_t word, pid_t pid)
{
    return word >> 1 == static_cast<uint32_t>(pid);
}

// The fork's child, while it has a single thread.
void JudgeForkedChild()
{
    const uint32_t inherited = judgment.load();
    judgment = Judgment(getpid(), (inherited & kMarked) != 0 || liveCount.load() != 0);
}

// This process's judgment, made now where no handler made it. Its memory is its parent's at the
// fork, the count included, until the process counts something of its own: the count is read
// before any of its threads counts, and of two threads that judge at once only the first to
// record the judgment makes it; the other uses it.
uint32_t JudgeThisProcess()
{
    const pid_t self = getpid();
    uint32_t last = judgment.load();
    if (IsOf(last, self))
        return last;
    const uint32_t made = Judgment(self, (last & kMarked) != 0 || liveCount.load() != 0);
    if (judgment.compare_exchange_strong(last, made))
        return made;
    return last;
}

}  // namespace

void BeginLive()
{
    JudgeThisProcess();
    liveCount.fetch_add(1);
}

void EndLive()
{
    liveCount.fetch_sub(1);
}

void WatchForks()
{
    judgment = Judgment(getpid(), false);
    // No prepare handler taking the library's locks (the closing registry's, notification's, the
    // wait graph's; the log has only its stream's, which the C library resets in the child):
    // with nothing live no thread but the forking one is inside the library's code, every call
    // that takes them being counted for its whole length, and the forking one is in none of it;
    // a child forked with something live calls nothing of the library. Taken there, they would
    // only make every fork of the host wait for the library's threads. Where the handler cannot
    // be registered, a fork()'s child is judged by its pid as any other.
    (void)pthread_atfork(nullptr, nullptr, JudgeForkedChild);
}

bool ForkedWhileLive()
{
    return (JudgeThisProcess() & kMarked) != 0;
}

}  // namespace kestrio
