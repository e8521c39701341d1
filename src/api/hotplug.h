// Library-wide hot-plug notification: one libusb registration and one thread pumping its events.
#pragma once

#include "drivers/registry.h"

namespace kestrio {

// Quiet time after the last relevant change before the host is told.
constexpr uint32_t kHotPlugDebounceMs = 500;
constexpr const char *kHotPlugThreadName = "kx-hotplug";
// The same thread past its last callback, only ending: a registration may start the next one
// meanwhile.
constexpr const char *kHotPlugEndingThreadName = "kx-hotplug-end";
// A start that could have no thread (no memory or no thread to be had) logs this line.
constexpr const char *kNoHotPlugThreadLine = "kestrio: HotPlug got no thread, notification stays off until the next HotPlug\n";

// Starts notification with fn (null stops it); a second start while one runs changes nothing. A
// start that gets no thread leaves notification off and nothing registered: the next one tries
// again.
void HotPlug(const ModelTable &table, HotPlugCallback fn, void *ctx);
void StopHotPlug();

}  // namespace kestrio
