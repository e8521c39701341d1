/*
 * Gate state lives in namespace-level globals shared by every gate: the constructor arms a name,
 * each thread naming itself passes through Pass, and a match sets held and blocks until Release
 * clears the name, while WaitUntilHeld lets the test see that moment.
 */
#include "thread_start_gate.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "test_host.h"

namespace kestrio::test {
namespace thread_start_gate {

std::mutex lock;
std::condition_variable changed;
std::string armedName;  // empty: open
// Set by the thread stopped at the gate; reset on each arming.
bool held = false;

void Pass(const char *name)
{
    std::unique_lock<std::mutex> guard(lock);
    if (armedName.empty() || name == nullptr || armedName != name)
        return;
    held = true;
    changed.notify_all();
    // Waits for the name to be cleared, not for held, so one Release frees this thread and every
    // later one.
    changed.wait(guard, [] { return armedName.empty(); });
}

}  // namespace thread_start_gate

ThreadStartGate::ThreadStartGate(const char *name)
{
    std::lock_guard<std::mutex> guard(thread_start_gate::lock);
    thread_start_gate::armedName = name;
    thread_start_gate::held = false;
}

ThreadStartGate::~ThreadStartGate()
{
    Release();
}

bool ThreadStartGate::WaitUntilHeld()
{
    std::unique_lock<std::mutex> guard(thread_start_gate::lock);
    return thread_start_gate::changed.wait_for(guard, kWaitBound, [] { return thread_start_gate::held; });
}

void ThreadStartGate::Release()
{
    std::lock_guard<std::mutex> guard(thread_start_gate::lock);
    thread_start_gate::armedName.clear();
    thread_start_gate::changed.notify_all();
}

}  // namespace kestrio::test

extern "C" int pthread_setname_np(pthread_t thread, const char *name)
{
    kestrio::test::thread_start_gate::Pass(name);
    using SetName = int (*)(pthread_t, const char *);
    // Looked up once: the next definition in search order does the actual naming after the gate
    // opens.
    static const auto next = reinterpret_cast<SetName>(dlsym(RTLD_NEXT, "pthread_setname_np"));
    return next(thread, name);
}
