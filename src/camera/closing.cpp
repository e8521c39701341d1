// The closes under way, one entry each from the close's first step until its camera is freed.
//
// What a close stands on: the thread that finishes it (the caller's, for a close made at once, or
// the close's own thread) waits for nothing but the camera's own members in the wait graph: its
// stream threads, the host threads inside its event callback, the threads inside calls on it.
// A wait in the graph on the camera's address is therefore a wait for the close, and a thread
// that waits for a close records it so: a cycle through it is refused as any other is, and a
// thread that the close waits for never waits for it. Before the camera is freed the entry stops
// naming that address, and the camera is freed only once no waiter's graph wait names it: a new
// camera may be made at the same address, and its callers must not be taken for the old one's.
// From then on the close waits for nothing.
//
// The life of one entry, made with its camera (CloseEntry) so that a close takes nothing from the
// heap:
//   begun         BeginClose moves it into the registry; Open, the starts and the on-demand opens
//                 of its device wait for it from here on;
//   cleared       FreeClosedCamera clears its wait object ...
//   unnamed       ... and waits until no waiter's graph wait names the camera;
//   freed         the camera is deleted;
//   finished      marked so: the waiters for the device go on;
//   reaped        a close made at once leaves the registry then; one finished on its own thread
//                 leaves once that thread is joined (ReapFinished).
// Or abandoned: no thread for it, the unload under way, or its thread's stop refused; the camera
// stays silenced and open, as one the host left open, and the entry ends (on the close's own
// thread it is marked finished and reaped, as that thread must still be joined).
#include "camera/closing.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/wait_graph.h"
#include "camera/streaming_camera.h"

namespace kestrio {

namespace {

constexpr char kCloseThreadName[] = "kx-close";
// What became of a close that could not finish at once, one line each (one that did logs nothing,
// as a Stop does not).
constexpr char kFinishedLaterLine[] =
    "kestrio: Close finished on its own thread, once the callbacks and calls in its way returned\n";
constexpr char kNoCloseThreadLine[] = "kestrio: Close left unfinished, no thread to finish it\n";
constexpr char kStopRefusedLine[] = "kestrio: Close left unfinished, its stop refused on its own thread\n";
constexpr char kLeftAtUnloadLine[] = "kestrio: Close during the unload left unfinished, as a camera left open\n";
// The unload's own line.
constexpr char kUnloadWaitsForCallerLine[] = "kestrio: unload with a Close waiting for the caller\n";

}  // namespace

struct Closing {
    uint64_t id = 0;
    // The camera's object in the wait graph (never dereferenced); null once the camera is about
    // to be freed.
    const void *waitObject = nullptr;
    uint16_t bus = 0;
    uint16_t address = 0;
    unsigned graphWaiters = 0;  // threads whose wait in the graph names waitObject
    bool finished = false;
    std::thread thread;  // a close finishing on a thread of its own
};

namespace {

struct Registry {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Closing> closing;
    uint64_t lastId = 0;
    bool unloading = false;  // no close gets a thread of its own any more
};

// The threads of cameras that the host left open may still call the library, and so count their
// calls here, while the process ends.
Registry &State()
{
    static NeverDestroyed<Registry> registry;
    return registry.get();
}

Closing *Find(Registry &r, uint64_t id)
{
    for (Closing &c : r.closing)
        if (c.id == id)
            return &c;
    return nullptr;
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
    const Closing *c = Find(r, id);
    return c != nullptr && !c->finished;
}

// Waits for the close `id` unless the caller stands in its way: it runs the closing camera's code
// further up its stack (one of its stream threads, a callback of it, a call on it), which the close
// waits out, or one of those waits, through other objects, for the caller. Under the lock, which it
// releases meanwhile; false where it did not wait.
bool WaitFor(Registry &r, std::unique_lock<std::mutex> &lock, uint64_t id)
{
    Closing *c = Find(r, id);
    if (c != nullptr && c->waitObject != nullptr) {
        const void *camera = c->waitObject;
        c->graphWaiters++;
        lock.unlock();
        bool refused;
        {
            // The close waits for the camera's members, and so for a caller that is one of them.
            const WaitIntent wait(camera, WaitDepth::Calls);
            refused = wait.refused();
            lock.lock();
            if (!refused) {
                r.changed.wait(lock, [&] {
                    const Closing *e = Find(r, id);
                    return e == nullptr || e->waitObject == nullptr;
                });
            }
            lock.unlock();
        }
        // Out of the graph: the camera may be freed now.
        lock.lock();
        if (Closing *e = Find(r, id))
            e->graphWaiters--;
        r.changed.notify_all();
        if (refused)
            return false;
    }
    // The close waits for nothing any more.
    r.changed.wait(lock, [&] { return !Unfinished(r, id); });
    return true;
}

// Ends the close `id` whose camera stays silenced and open; under the lock.
void Abandon(Registry &r, uint64_t id, const char *line)
{
    WriteLog("%s", line);
    r.closing.remove_if([&](const Closing &c) { return c.id == id; });
    r.changed.notify_all();
}

// Ends the close `id` on its own thread, its camera left silenced and open: the entry stays until
// the thread is joined.
void AbandonOnItsThread(uint64_t id, const char *line)
{
    Registry &r = State();
    {
        std::lock_guard<std::mutex> lock(r.lock);
        WriteLog("%s", line);
        Closing *c = Find(r, id);
        c->waitObject = nullptr;
        c->finished = true;
    }
    r.changed.notify_all();
}

void FinishOnItsThread(StreamingCamera *camera, uint64_t id)
{
    pthread_setname_np(pthread_self(), kCloseThreadName);
    bool stopped = false;
    try {
        stopped = camera->FinishClose();
    } catch (...) {
        // As a refused stop: the camera may still be running.
    }
    if (stopped)
        FreeClosedCamera(camera, id);
    else
        AbandonOnItsThread(id, kStopRefusedLine);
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

CloseEntry::CloseEntry() : entry_(1) {}

CloseEntry::~CloseEntry() = default;

uint64_t BeginClose(StreamingCamera *camera, CloseEntry &entry, uint16_t bus, uint16_t address)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    if (entry.entry_.empty())
        return 0;
    ReapFinished(r);
    Closing &c = entry.entry_.front();
    c.id = ++r.lastId;
    c.waitObject = &camera->stream();
    c.bus = bus;
    c.address = address;
    r.closing.splice(r.closing.end(), entry.entry_);
    return c.id;
}

void FreeClosedCamera(StreamingCamera *camera, uint64_t close)
{
    Registry &r = State();
    {
        std::unique_lock<std::mutex> lock(r.lock);
        Closing *c = Find(r, close);
        c->waitObject = nullptr;
        r.changed.notify_all();
        r.changed.wait(lock, [&] { return c->graphWaiters == 0; });
    }
    delete camera;
    {
        std::lock_guard<std::mutex> lock(r.lock);
        Closing *c = Find(r, close);
        c->finished = true;
        // A close made at once has no thread to join: it ends here. The reaper joins the others.
        if (c->thread.joinable())
            WriteLog(kFinishedLaterLine);
        else
            r.closing.remove_if([&](const Closing &e) { return e.id == close; });
    }
    r.changed.notify_all();
}

void FinishCloseLater(StreamingCamera *camera, uint64_t close)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    // Nothing would join a thread started now: the camera stays silenced and open, as one the
    // host left open, and ends with the process.
    if (r.unloading) {
        Abandon(r, close, kLeftAtUnloadLine);
        return;
    }
    Closing *c = Find(r, close);
    try {
        c->thread = std::thread(FinishOnItsThread, camera, close);
    } catch (...) {
        // No thread, or no memory for one: the camera stays silenced and open, and nothing of it
        // reaches the host any more. The entry must end here, or every later wait for the device
        // would wait for ever.
        Abandon(r, close, kNoCloseThreadLine);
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
        if (!WaitFor(r, lock, id) && Unfinished(r, id))
            return false;
    }
}

bool CloseUnderWay(uint16_t bus, uint16_t address)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    for (const Closing &c : r.closing)
        if (!c.finished && c.bus == bus && c.address == address)
            return true;
    return false;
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
        if (!WaitFor(r, lock, id) && Unfinished(r, id)) {
            WriteLog(kUnloadWaitsForCallerLine);
            skipped.push_back(id);
        }
    }
}

void RefuseCloseThreads()
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    r.unloading = true;
}

}  // namespace kestrio
