// Forced unwinding, of a thread that a host callback ended with pthread_exit, is no exception of
// the library's: a catch-all it passes through must let it go on (a handler for
// abi::__forced_unwind that rethrows, before the catch-all), or the C library aborts the process.
// That handler binds no object, the C++ runtime having none for the unwinding, which
// UndefinedBehaviorSanitizer's null check takes for a null reference: a function that holds one
// is built without that check.
#pragma once

#include <cxxabi.h>

#define KESTRIO_RETHROWS_FORCED_UNWIND __attribute__((no_sanitize("null")))
