// What the library does when it is loaded, and when it is unloaded at the end of the process.
#include <unistd.h>

#include "api/hotplug.h"
#include "base/log.h"
#include "camera/closing.h"
#include "drivers/registry.h"
#include "engine/yuv_tables.h"

namespace kestrio {

namespace {

// Load and unload of the library: no USB traffic and no thread at load.
struct LibraryLifetime {
    LibraryLifetime() : loadedBy(getpid())
    {
        BuildYuvTables();
        RegisterModels(LibraryModelTable());
        OpenLogFile(kLogFileName);
    }
    // Runs once, at the end of the process: the library is never unloaded before (a dlclose
    // unloads nothing). The threads of cameras still open run on meanwhile and after it.
    ~LibraryLifetime()
    {
        // A forked child has none of the threads, closes or notification of the process that
        // loaded the library: there is nothing to end, and its exit() must not wait for them.
        if (getpid() != loadedBy)
            return;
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

    const pid_t loadedBy;
};

const LibraryLifetime libraryLifetime;

}  // namespace

}  // namespace kestrio
