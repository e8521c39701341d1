// Every close of a camera, from its first step until the camera is freed. A Close finishes at
// once where it can; where it cannot (on one of the camera's stream threads, inside one of its
// callbacks or calls further up the caller's stack, or where waiting for the camera would wait
// for the caller) it silences the camera and returns, and a thread of its own stops and frees the
// camera as soon as what stood in the way has returned; without one, the first thread that waits
// for the close does so. An Open, a start or an on-demand open of the same device waits for any
// kind of close, unless the caller is what the close waits for.
#pragma once

#include <cstdint>
#include <list>

namespace kestrio {

class StreamingCamera;
struct Closing;
class CloseEntry;

// A camera's calls in progress, counted under one lock for every camera, so that a close may free
// the camera as soon as the count it waits for is zero: the last call touches nothing of the
// camera after its count.
void BeginCameraCall(unsigned &calls);
void EndCameraCall(unsigned &calls);
void WaitCameraCallsEnded(const unsigned &calls);

// The first step of a close of `camera` (already silenced), opened at that bus and address: the
// close is under way from here until FreeClosedCamera or FinishCloseLater has ended it. Its id;
// 0 where a close of the camera has begun already (two of its callbacks closing it at once).
// Takes nothing from the heap: its entry is the camera's own.
uint64_t BeginClose(StreamingCamera *camera, CloseEntry &entry, uint16_t bus, uint16_t address);

// The registry's entry for the close of one camera, made with the camera, so that a Close never
// fails for want of memory once it has silenced the camera: it always takes effect.
class CloseEntry {
public:
    CloseEntry();
    ~CloseEntry();
    CloseEntry(const CloseEntry &) = delete;
    CloseEntry &operator=(const CloseEntry &) = delete;

private:
    friend uint64_t BeginClose(StreamingCamera *camera, CloseEntry &entry, uint16_t bus, uint16_t address);
    // One element until the close begins, which moves it into the registry.
    std::list<Closing> entry_;
};

// The close's last step, once the camera is stopped and no call of it runs: frees it and tells
// the threads waiting for the close.
void FreeClosedCamera(StreamingCamera *camera, uint64_t close);

// Finishes the close on a thread of its own: StreamingCamera::FinishClose, then FreeClosedCamera.
// From the unload on, or without a thread (for any reason, memory included), or where that
// thread's stop is refused, the close stays under way, its camera silenced and (but from the
// unload on) its stream ended (StreamingCamera::HaltStream), and the next thread that waits for
// it (WaitForCloses, WaitForAllCloses) and stands in the way of nothing finishes it.
void FinishCloseLater(StreamingCamera *camera, uint64_t close);

// Returns true once no close of a camera at that bus and address is under way, finishing on the
// caller's stack any that no thread finishes; false at once where waiting for one would wait for
// the caller: it runs that camera's code further up its stack (a stream thread of it, a callback
// of it on any thread, a call on it), or what it waits for waits for the caller.
bool WaitForCloses(uint16_t bus, uint16_t address);

// Whether a close of a camera at that bus and address is under way.
bool CloseUnderWay(uint16_t bus, uint16_t address);

// Returns once every close under way has finished and its thread has ended, but for those that
// wait for the caller; finishes those that no thread finishes. Allocates nothing.
void WaitForAllCloses();

// As the library is unloaded, at the end of the process: from here on a close that cannot finish
// at once gets no thread (none would be joined); the unload's WaitForAllCloses, or any later
// waiter, finishes it. What the closes keep is never freed: the threads of cameras still open may
// call the library until the process has ended.
void RefuseCloseThreads();

}  // namespace kestrio
