#include "camera/closing.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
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
};

// Made at first use and kept while the library is loaded, through every static destructor but
// the unload's own, which frees it once no close is left (a library that is loaded and unloaded
// again must not leave one behind).
std::atomic<Registry *> registry{nullptr};

Registry &State()
{
    Registry *existing = registry.load();
    if (existing != nullptr)
        return *existing;
    auto *made = new Registry;
    if (registry.compare_exchange_strong(existing, made))
        return *made;
    delete made;
    return *existing;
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

// Waits for the close `id` unless that would wait for the caller; under the lock, which it may
// release meanwhile.
void WaitFor(Registry &r, std::unique_lock<std::mutex> &lock, uint64_t id, const void *waitObject)
{
    lock.unlock();
    const WaitIntent wait(waitObject, WaitDepth::Calls);
    lock.lock();
    if (wait.refused())
        return;
    r.changed.wait(lock, [&] { return !Unfinished(r, id); });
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

void WaitForCloses(uint16_t bus, uint16_t address)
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
            return;
        const uint64_t id = pending->id;
        const void *waitObject = pending->waitObject;
        WaitFor(r, lock, id, waitObject);
        if (Unfinished(r, id))
            return;  // it waits for the caller: the open goes ahead and finds the device as it is
    }
}

void WaitForAllCloses()
{
    if (registry.load() == nullptr)
        return;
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
        WaitFor(r, lock, id, pending->waitObject);
        if (Unfinished(r, id)) {
            WriteLog(kUnloadWaitsForCallerLine);
            skipped.push_back(id);
        }
    }
}

void ReleaseCloses()
{
    WaitForAllCloses();
    Registry *r = registry.load();
    if (r == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(r->lock);
        ReapFinished(*r);
        // A close that waits for the caller still needs it.
        if (!r->closing.empty())
            return;
    }
    registry = nullptr;
    delete r;
}

}  // namespace kestrio
