// What of the library is live: its cameras, their closes, notification and the threads it leaves
// ending, and the calls that reach the library's shared state or a USB session of their own with
// none of those (an Enum, an Open, a HotPlug). A forked child has none of its parent's threads:
// where nothing was live at the fork, it inherits nothing of the library that needs them and may
// use the library afresh; otherwise it has threads to join, closes to wait for and USB sessions
// whose event threads are not in it, and must leave the library alone. A fork() is judged by its
// child handler; a child that no handler judged (_Fork(), a clone()) is judged by the count it
// inherited, at its first counted call or at its exit, whichever comes first.
#pragma once

namespace kestrio {

// Counted up before a live thing is made and down once it is gone, so that whatever the count
// reads at a fork, nothing counted was half made or half gone in the child. BeginLive judges a
// process that no fork handler judged before it counts.
void BeginLive();
void EndLive();

// Live for the length of a scope.
class LiveScope {
public:
    LiveScope() { BeginLive(); }
    ~LiveScope() { EndLive(); }
    LiveScope(const LiveScope &) = delete;
    LiveScope &operator=(const LiveScope &) = delete;
};

// Takes the loading process as judged, and judges each later fork()'s child by what was live at
// the fork. Called once, at load.
void WatchForks();

// Whether this process was made while something of the library was live, or descends from one
// that was: the library's threads, closes and notification are then its parent's, not its own.
// Judges a process that no fork handler judged.
bool ForkedWhileLive();

}  // namespace kestrio
