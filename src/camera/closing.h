// Closes that finish after Kestrio_Close has returned. A Close asked for where it cannot finish
// at once (on one of the camera's stream threads, inside one of its callbacks or calls further up
// the caller's stack, or where waiting for the camera would wait for the caller) silences the
// camera and returns; a thread of its own then stops and frees the camera as soon as what stood
// in the way has returned. An Open or a start of the same device waits for that first, unless the
// caller is what the close waits for.
#pragma once

#include <cstdint>

namespace kestrio {

class StreamingCamera;

// A camera's calls in progress, counted under one lock for every camera, so that a close may free
// the camera as soon as the count it waits for is zero: the last call touches nothing of the
// camera after its count.
void BeginCameraCall(unsigned &calls);
void EndCameraCall(unsigned &calls);
void WaitCameraCallsEnded(const unsigned &calls);

// Finishes the close of `camera` (already silenced) on a thread of its own. The camera was opened
// at that bus and address.
void FinishCloseLater(StreamingCamera *camera, uint16_t bus, uint16_t address);

// Returns true once no close of a camera at that bus and address is under way; false at once
// where waiting for one would wait for the caller: it runs that camera's code further up its
// stack (a stream thread of it, a callback of it on any thread, a call on it), or what it waits
// for waits for the caller.
bool WaitForCloses(uint16_t bus, uint16_t address);

// Returns once every close under way has finished and its thread has ended, but for those that
// wait for the caller.
void WaitForAllCloses();

// As the library is unloaded: from here on a close that cannot finish at once gets no thread
// (none would be joined) and its camera stays silenced and open, as one the host left open; then
// WaitForAllCloses. What the closes keep is never freed: the threads of cameras still open may
// call the library until the process has ended.
void ReleaseCloses();

}  // namespace kestrio
