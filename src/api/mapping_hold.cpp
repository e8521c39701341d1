#include "api/mapping_hold.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/never_destroyed.h"

namespace kestrio {

namespace {

constexpr char kKeeperThreadName[] = "kx-keep";
constexpr char kNoKeeperLine[] = "kestrio: no thread to keep the library mapped while cameras are open\n";

struct Hold {
    std::mutex lock;
    std::condition_variable released;
    unsigned cameras = 0;
    uint64_t generation = 0;  // advanced as the last camera closes: the keeper of an older one ends
    std::thread keeper;
};

// The keeper thread waits on it until the process ends where a camera stays open.
Hold &State()
{
    static NeverDestroyed<Hold> hold;
    return hold.get();
}

// Its destructor is due on the keeper thread from its first use until the thread ends, after
// everything else the thread runs of the library.
struct DueDestructor {
    bool used = false;
    ~DueDestructor() { used = false; }
};
thread_local DueDestructor tDue;

void Keep(uint64_t generation)
{
    pthread_setname_np(pthread_self(), kKeeperThreadName);
    tDue.used = true;
    Hold &h = State();
    std::unique_lock<std::mutex> lock(h.lock);
    h.released.wait(lock, [&] { return h.generation != generation; });
}

}  // namespace

void HoldMappingForCamera()
{
    Hold &h = State();
    std::lock_guard<std::mutex> lock(h.lock);
    if (h.cameras++ > 0)
        return;
    try {
        h.keeper = std::thread(Keep, h.generation);
    } catch (const std::system_error &) {
        // The camera works all the same; only an unload with it open would unmap its threads.
        WriteLog(kNoKeeperLine);
    }
}

void ReleaseMappingForCamera()
{
    Hold &h = State();
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(h.lock);
        if (h.cameras == 0 || --h.cameras > 0)
            return;
        h.generation++;
        ending = std::move(h.keeper);
    }
    h.released.notify_all();
    // Waits for nothing but the keeper's return: safe from any callback.
    if (ending.joinable())
        ending.join();
}

}  // namespace kestrio
