// What the library does when it is loaded, and when it is unloaded at the end of the process.
#include "api/hotplug.h"
#include "base/live.h"
#include "base/log.h"
#include "camera/closing.h"
#include "drivers/registry.h"
#include "engine/yuv_tables.h"

namespace kestrio {

namespace {

// Load and unload of the library: no USB traffic and no thread at load.
struct LibraryLifetime {
    LibraryLifetime()
    {
        BuildYuvTables();
        RegisterModels(LibraryModelTable());
        OpenLogFile(kLogFileName);
        WatchForks();
    }
    // Runs once, at the end of the process: the library is never unloaded before (a dlclose
    // unloads nothing). The threads of cameras still open run on meanwhile and after it.
    ~LibraryLifetime()
    {
        // A child made while something of the library was live (by fork(), _Fork() or a clone())
        // has none of the threads, closes or notification behind it: there is nothing of its own
        // to end, and its exit() must not wait for its parent's. A child made with nothing live
        // does its own, as any user.
        if (ForkedWhileLive())
            return;
        // Live as any call: a child forked meanwhile by another thread leaves the library alone.
        const LiveScope live;
        try {
            // A close that cannot finish at once runs on a thread of its own; from here on none
            // gets one, since nothing would join it.
            RefuseCloseThreads();
            // Notification ends before the closes are waited for: its callbacks may close cameras
            // and open them, and the wait must not chase closes that notification keeps beginning
            // meanwhile, nor return while a hot-plug callback still runs the library's code.
            StopHotPlug();
            // The closes under way finish, but those that wait for this thread (exit() from a
            // callback of their camera).
            WaitForAllCloses();
        } catch (...) {
            // The process ends all the same.
        }
    }
};

const LibraryLifetime libraryLifetime;

}  // namespace

}  // namespace kestrio
