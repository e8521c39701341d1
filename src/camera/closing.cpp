// The closes under way, one entry each from the close's first step until its camera is freed.
//
// What a close stands on: the thread that finishes it (the caller's, for a close made at once, the
// close's own thread, or a thread that waits for it) waits for nothing but the camera's own
// members in the wait graph: its stream threads, the host threads inside its event callback, the
// threads inside calls on it. A wait in the graph on the camera's address is therefore a wait for
// the close, and a thread that waits for a close records it so: a cycle through it is refused as
// any other is, and a thread that the close waits for never waits for it. Before the camera is
// freed the entry stops naming that address, and the camera is freed only once no waiter's graph
// wait names it: a new camera may be made at the same address, and its callers must not be taken
// for the old one's. From then on the close waits for nothing.
//
// The life of one entry, made with its camera (CloseEntry) so that a close takes nothing from the
// heap:
//   begun         BeginClose moves it into the registry; Open, the starts and the on-demand opens
//                 of its device wait for it from here on;
//   cleared       FreeClosedCamera clears its wait object ...
//   unnamed       ... and waits until no waiter's graph wait names the camera;
//   freed         the camera is deleted;
//   finished      marked so: the waiters for the device go on;
//   reaped        a close made at once, or by a waiter, leaves the registry then; one finished on
//                 its own thread leaves once that thread is joined (ReapFinished).
// A close that no thread finishes (none could be had, memory included; the end of the process
// under way, when nothing would join one; or its thread's stop refused) stays under way, its camera
// silenced and, but during the unload, its stream ended at once: the stream threads leave their
// loops and end by themselves once out of the callback in the way, so that a closed camera reads
// and processes nothing while it waits. The first thread that waits for the close and stands in the way of nothing of the
// camera finishes it on its own stack, as its own thread would have (joining those threads, freeing
// the camera, releasing the device), once the callbacks and calls in its way have returned. So a
// close is never reported finished while a callback of its camera runs.
#include "camera/closing.h"

#include <pthread.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "base/live.h"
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
constexpr char kFinishedByWaiterLine[] =
    "kestrio: Close finished by a thread that waited for it, once the callbacks and calls in its way returned\n";
constexpr char kNoCloseThreadLine[] = "kestrio: Close has no thread to finish it, left to the next thread that waits for it\n";
constexpr char kStopRefusedLine[] = "kestrio: Close's stop refused, left to the next thread that waits for it\n";
constexpr char kLeftAtUnloadLine[] = "kestrio: Close during the unload, left to the next thread that waits for it\n";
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
    // The camera, where no thread is finishing its close: the next thread that waits for the
    // close and stands in the way of nothing of it takes it over.
    StreamingCamera *unowned = nullptr;
    // Passed over by the current WaitForAllCloses: it waits for the caller.
    bool passedOver = false;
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
        EndLive();
    }
}

bool Unfinished(Registry &r, uint64_t id)
{
    const Closing *c = Find(r, id);
    return c != nullptr && !c->finished;
}

// Leaves the close `id` to the next thread that waits for it; under the lock. Its camera's stream
// ends meanwhile, but during the unload: nothing of a closed camera reads or processes while no
// thread finishes it. The end of the process leaves a camera it does not finish streaming, as one
// still open, rather than with ended threads that nothing joins.
void LeaveToWaiters(Registry &r, uint64_t id, StreamingCamera *camera, const char *line)
{
    if (!r.unloading)
        camera->HaltStream();
    WriteLog("%s", line);
    Find(r, id)->unowned = camera;
    r.changed.notify_all();
}

// The rest of a close on a thread in nobody's way: false where its stop was refused (or threw),
// which would leave the camera's threads running.
bool StopClosedCamera(StreamingCamera *camera)
{
    try {
        return camera->FinishClose();
    } catch (...) {
        return false;
    }
}

void FreeCamera(StreamingCamera *camera, uint64_t close, const char *line);

// Waits for the close `id` unless the caller stands in its way: it runs the closing camera's code
// further up its stack (one of its stream threads, a callback of it, a call on it), which the close
// waits out, or one of those waits, through other objects, for the caller. A close that no thread
// finishes the caller then finishes itself. Under the lock, which it releases meanwhile; false
// where it did not wait.
bool WaitFor(Registry &r, std::unique_lock<std::mutex> &lock, uint64_t id)
{
    Closing *c = Find(r, id);
    if (c != nullptr && c->waitObject != nullptr) {
        const void *camera = c->waitObject;
        c->graphWaiters++;
        lock.unlock();
        bool refused;
        StreamingCamera *taken = nullptr;  // the camera whose close this thread finishes
        bool stopped = false;
        {
            // The close waits for the camera's members, and so for a caller that is one of them.
            // Held while this thread stops a camera it took over: it waits for the same threads.
            const WaitIntent wait(camera, WaitDepth::Calls);
            refused = wait.refused();
            lock.lock();
            if (!refused) {
                r.changed.wait(lock, [&] {
                    const Closing *e = Find(r, id);
                    return e == nullptr || e->waitObject == nullptr || e->unowned != nullptr;
                });
                Closing *e = Find(r, id);
                if (e != nullptr && e->waitObject != nullptr) {
                    taken = e->unowned;
                    e->unowned = nullptr;
                }
            }
            lock.unlock();
            if (taken != nullptr)
                stopped = StopClosedCamera(taken);
        }
        // Out of the graph: the camera may be freed now.
        lock.lock();
        if (Closing *e = Find(r, id))
            e->graphWaiters--;
        r.changed.notify_all();
        if (taken != nullptr && !stopped) {
            LeaveToWaiters(r, id, taken, kStopRefusedLine);
            return false;
        }
        if (taken != nullptr) {
            lock.unlock();
            FreeCamera(taken, id, kFinishedByWaiterLine);
            lock.lock();
        }
        if (refused)
            return false;
    }
    // The close waits for nothing any more.
    r.changed.wait(lock, [&] { return !Unfinished(r, id); });
    return true;
}

void FinishOnItsThread(StreamingCamera *camera, uint64_t id)
{
    pthread_setname_np(pthread_self(), kCloseThreadName);
    if (StopClosedCamera(camera)) {
        FreeCamera(camera, id, kFinishedLaterLine);
        return;
    }
    // The entry stays, and this thread is joined once a waiter has finished the close.
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    LeaveToWaiters(r, id, camera, kStopRefusedLine);
}

// The close's last step (FreeClosedCamera); `line` what to log, if anything.
void FreeCamera(StreamingCamera *camera, uint64_t close, const char *line)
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
        if (line != nullptr)
            WriteLog("%s", line);
        // A close without a thread ends here. The reaper joins the others' threads.
        if (!c->thread.joinable()) {
            r.closing.remove_if([&](const Closing &e) { return e.id == close; });
            EndLive();
        }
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
    // Live from here until the entry leaves the registry: a forked child would find in it a close
    // to wait for, or a thread to join, that are not its own.
    BeginLive();
    r.closing.splice(r.closing.end(), entry.entry_);
    return c.id;
}

void FreeClosedCamera(StreamingCamera *camera, uint64_t close)
{
    FreeCamera(camera, close, nullptr);
}

void FinishCloseLater(StreamingCamera *camera, uint64_t close)
{
    Registry &r = State();
    std::lock_guard<std::mutex> lock(r.lock);
    // Nothing would join a thread started during the unload.
    if (r.unloading) {
        LeaveToWaiters(r, close, camera, kLeftAtUnloadLine);
        return;
    }
    try {
        Find(r, close)->thread = std::thread(FinishOnItsThread, camera, close);
    } catch (...) {
        // No thread, or no memory for one.
        LeaveToWaiters(r, close, camera, kNoCloseThreadLine);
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
    // Allocates nothing: it runs at the end of the process too.
    for (Closing &c : r.closing)
        c.passedOver = false;
    for (;;) {
        ReapFinished(r);
        const Closing *pending = nullptr;
        for (const Closing &c : r.closing)
            if (!c.passedOver)
                pending = &c;
        if (pending == nullptr)
            return;
        const uint64_t id = pending->id;
        if (!WaitFor(r, lock, id) && Unfinished(r, id)) {
            WriteLog(kUnloadWaitsForCallerLine);
            Find(r, id)->passedOver = true;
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
