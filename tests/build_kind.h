// The kind of build the tests run in, for the few tests whose time limits or observations depend
// on it.
#pragma once

namespace kestrio::test {

#ifdef __has_feature
#define KESTRIO_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define KESTRIO_TEST_HAS_FEATURE(name) 0
#endif

// GCC names the sanitizers with macros of its own, clang as features.
#if defined(__SANITIZE_THREAD__) || KESTRIO_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || KESTRIO_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A 32-bit build whose tests run under qemu-user.
#ifdef KESTRIO_TEST_EMULATED
inline constexpr bool kEmulated = true;
#else
inline constexpr bool kEmulated = false;
#endif

// The sanitized and emulated builds run the library several times slower, and a process in them
// waits longer for the processor.
inline constexpr bool kSlowerBuild = kThreadSanitizer || kAddressSanitizer || kEmulated;

}  // namespace kestrio::test
