#include "camera/closing.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/wait_graph.h"
#include "camera/streaming_camera.h"

namespace kestrio {

namespace {

constexpr char kCloseThreadName[] = "kx-close";
constexpr char kNoCloseThreadLine[] = "kestrio: Close left unfinished, no thread to finish it\n";
constexpr char kUnloadWaitsForCallerLine[] = "kestrio: unload with a Close waiting for the caller\n";
constexpr char kLeftAtUnloadLine[] = "kestrio: Close during the unload left unfinished, as a camera left open\n";

struct Closing {
    uint64_t id;
    const void *waitObject;  // the camera's, in the wait graph; never dereferenced
    uint16_t bus;
    uint16_t address;
    bool finished = false;
    std::thread thread;
};

struct Registry {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Closing> closing;
    uint64_t lastId = 0;
    bool unloading = false;  // no close gets a thread of its own any more
};

// Made at first use and never destroyed, as the log: the threads of cameras that the host left
// open may still call the library, and so count their calls here, while the process ends. Not on
// the heap: a library unloaded with every camera closed leaves nothing behind.
Registry &State()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *const made = new (storage) Registry;
    return *made;
}

// Joins the threads of the closes that have finished; under the lock. Each has nothing left to
// do but return.
void ReapFinished(Registry &r)
{
    for (auto it = r.closing.begin(); it != r.closing.end();) {
        if (!it->finished) {
            ++it;
            continue;
        }
        if (it->thread.joinable())
            it->thread.join();
        it = r.closing.erase(it);
    }
}

bool Unfinished(Registry &r, uint64_t id)
{
    for (const Closing &c : r.closing)
        if (c.id == id)
            return !c.finished;
    return false;
}

// Waits for the close `id` unless the caller stands in its way: it runs the closing camera's code
// further up its stack (one of its stream threads, a callback of it, a call on it), which the close
// waits out, or one of those waits, through other objects, for the caller. Under the lock, which it
// may release meanwhile; false where it did not wait.
bool WaitFor(Registry &r, std::unique_lock<std::mutex> &lock, uint64_t id, const void *waitObject)
{
    lock.unlock();
    // The close waits for the camera's calls, and so for a caller that runs its code.
    const WaitIntent wait(waitObject, WaitDepth::Calls);
    lock.lock();
    if (wait.refused())
        return false;
    r.changed.wait(lock, [&] { return !Unfinished(r, id); });
    return true;
}

void FinishOnItsThread(StreamingCamera *camera, uint64_t id)
{
    pthread_setname_np(pthread_self(), kCloseThreadName);
    camera->FinishClose();
    Registry &r = State();
    {
        std::lock_guard<std::mutex> lock(r.lock);
        for (Closing &c : r.closing)
            if (c.id == id)
                c.finished = true;
    }
    r.changed.notify_all();
}

}  // namespace

void BeginCameraCall(unsigned &calls)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    calls++;
}

void EndCameraCall(unsigned &calls)
{
    Registry &r = State();
    {
        std::lock_guard<std::mutex> lock(r.lock);
        calls--;
    }
    // The camera may be gone from here on: only the registry is touched.
    r.changed.notify_all();
}

void WaitCameraCallsEnded(const unsigned &calls)
{
    Registry &r = State();
    std::unique_lock<std::mutex> lock(r.lock);
    r.changed.wait(lock, [&] { return calls == 0; });
}

void FinishCloseLater(StreamingCamera *camera, uint16_t bus, uint16_t address)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    ReapFinished(r);
    // Nothing would join a thread started now: the camera stays silenced and open, as one the
    // host left open, and ends with the process.
    if (r.unloading) {
        WriteLog(kLeftAtUnloadLine);
        return;
    }
    r.closing.push_back({++r.lastId, &camera->stream(), bus, address, false, std::thread()});
    Closing &entry = r.closing.back();
    try {
        entry.thread = std::thread(FinishOnItsThread, camera, entry.id);
    } catch (const std::system_error &) {
        // The camera stays silenced and open: nothing of it reaches the host any more.
        WriteLog(kNoCloseThreadLine);
        r.closing.pop_back();
    }
}

bool WaitForCloses(uint16_t bus, uint16_t address)
{
    Registry &r = State();
    std::unique_lock<std::mutex> lock(r.lock);
    ReapFinished(r);
    for (;;) {
        const Closing *pending = nullptr;
        for (const Closing &c : r.closing)
            if (!c.finished && c.bus == bus && c.address == address)
                pending = &c;
        if (pending == nullptr)
            return true;
        const uint64_t id = pending->id;
        if (!WaitFor(r, lock, id, pending->waitObject) && Unfinished(r, id))
            return false;
    }
}

void WaitForAllCloses()
{
    Registry &r = State();
    std::unique_lock<std::mutex> lock(r.lock);
    std::vector<uint64_t> skipped;
    for (;;) {
        ReapFinished(r);
        const Closing *pending = nullptr;
        for (const Closing &c : r.closing)
            if (std::find(skipped.begin(), skipped.end(), c.id) == skipped.end())
                pending = &c;
        if (pending == nullptr)
            return;
        const uint64_t id = pending->id;
        if (!WaitFor(r, lock, id, pending->waitObject) && Unfinished(r, id)) {
            WriteLog(kUnloadWaitsForCallerLine);
            skipped.push_back(id);
        }
    }
}

void ReleaseCloses()
{
    {
        Registry &r = State();
        std::lock_guard<std::mutex> lock(r.lock);
        r.unloading = true;
    }
    WaitForAllCloses();
}

}  // namespace kestrio
