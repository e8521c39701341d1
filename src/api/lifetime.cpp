// What the library does when it is loaded and unloaded.
#include "api/hotplug.h"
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
    }
    ~LibraryLifetime()
    {
        // A Close still finishing runs the library's code on a thread of its own; from here on
        // none starts, so that none is left that nothing joins.
        ReleaseCloses();
        StopHotPlug();
    }
};

const LibraryLifetime libraryLifetime;

}  // namespace

}  // namespace kestrio
