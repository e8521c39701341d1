// The library-level exports. The camera exports, which forward to the camera object, are in
// camera_exports.cpp.
#include "kestrio.h"

#include "api/enumeration.h"
#include "api/hotplug.h"
#include "base/forced_unwind.h"
#include "base/live.h"
#include "drivers/registry.h"

#include <cstddef>

using namespace kestrio;

// The records the host sees keep the family's original 32-bit layout; on 64-bit only the
// pointers grow.
#if defined(__i386__)
static_assert(sizeof(ModelRecord) == 148, "model record layout");
static_assert(sizeof(KestrioEnumRecord) == 132, "enumeration record layout");
static_assert(offsetof(KestrioEnumRecord, model) == 128, "enumeration record layout");
static_assert(sizeof(ModelTableRow) == 20, "model table row layout");
#endif
static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header layout");
static_assert(sizeof(RECT) == 16, "rectangle layout");
static_assert(offsetof(ModelRecord, flags) == sizeof(void *), "model record layout");
static_assert(offsetof(ModelRecord, resolution) == sizeof(void *) + 16, "model record layout");

namespace {
// Four numbers, the last the build date.
constexpr const char *kVersion = "0.1.0.20261213";
}  // namespace

extern "C" {

KESTRIO_API const char *Kestrio_Version(void)
{
    return kVersion;
}

// No exception crosses the C boundary: a failure to allocate answers as no camera, no handle.
// Forced unwinding (a thread ended with pthread_exit) goes through, as in the camera exports.
// These calls are live while they run: they hold a USB session of their own, and an Open or a
// HotPlug takes the library's shared locks, with no camera or notification to count.
KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND unsigned Kestrio_Enum(KestrioEnumRecord records[KESTRIO_MAX])
{
    const LiveScope live;
    try {
        return EnumerateCameras(LibraryModelTable(), records);
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return 0;
    }
}

KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND HKestrio Kestrio_Open(const char *id)
{
    const LiveScope live;
    try {
        return OpenCamera(LibraryModelTable(), id);
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND HKestrio Kestrio_OpenByIndex(unsigned index)
{
    const LiveScope live;
    try {
        return OpenByIndex(LibraryModelTable(), index);
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

// Without memory for notification it stays off, as without a hot-plug context.
KESTRIO_API KESTRIO_RETHROWS_FORCED_UNWIND void Kestrio_HotPlug(HotPlugCallback fn, void *ctx)
{
    const LiveScope live;
    try {
        HotPlug(LibraryModelTable(), fn, ctx);
    } catch (const abi::__forced_unwind &) {
        throw;
    } catch (...) {
    }
}

}  // extern "C"
