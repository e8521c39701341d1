// The library keeps its own mapping while a camera is open. A host that unloads the library
// (dlclose) with a camera still open would otherwise unmap the code that the camera's threads run
// (its stream threads, its engine's worker, a callback that closes it). glibc decides whether
// dlclose unmaps a library before it runs the library's destructors, so nothing the unload does
// can keep it; what it honours is a destructor of a thread-local object still due on a live
// thread. So while a camera is open a thread of the library lives with one due: dlclose then
// leaves the library mapped and its destructors unrun, and the cameras' threads run on until the
// process ends, as they do at exit(). The thread ends, and is joined, at the last camera's
// Kestrio_Close, so that a dlclose after it unloads: closes still finishing then are the
// unload's to wait for.
#pragma once

namespace kestrio {

// A camera was opened; a host's Kestrio_Close of one is about to begin.
void HoldMappingForCamera();
void ReleaseMappingForCamera();

}  // namespace kestrio
