// Holds a library thread at its first step: the thread that names itself with the armed name
// (every stream thread does so as it starts) waits there until the gate is released. The test
// binary's own pthread_setname_np stands before the C library's.
#pragma once

namespace kestrio::test {

class ThreadStartGate {
public:
    // Armed for the next thread to take `name`; released, and so open, when the scope ends.
    explicit ThreadStartGate(const char *name);
    ~ThreadStartGate();
    ThreadStartGate(const ThreadStartGate &) = delete;
    ThreadStartGate &operator=(const ThreadStartGate &) = delete;

    // Whether a thread came to the gate within the tests' bound.
    bool WaitUntilHeld();
    // Lets the held thread, and any later one, through.
    void Release();
};

}  // namespace kestrio::test
