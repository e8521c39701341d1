// Who waits for whom across the library's objects (each camera's stream, the hot-plug
// notification). Host callbacks run on the library's threads and may call back in: a Stop, a
// Close, a restart or the end of notification from inside a callback waits for threads that may
// themselves be waiting, through another object, for that very callback to return. A thread
// about to wait for an object therefore asks first; where the wait would close a cycle it is
// refused, and the call answers so instead of hanging. Exactly the call that would close the
// cycle is refused: the first of two crossing calls goes through.
#pragma once

#include <cstdint>

namespace kestrio {

// How a thread belongs to an object, that is, which waits for the object wait for it.
enum class WaitRole : uint8_t {
    Thread,  // one of the object's own threads: joined when the object stops or restarts
    Caller,  // a host thread inside one of the object's event callbacks, which its stop waits out
    Holder,  // holds a lock that the object's stop and restarts hold while they join its threads
    Call,    // a host thread inside a call on the object, which its close waits out
};

// What a wait waits for, each depth for the members of the one before and more: the object's
// lock holders (a start, a trigger); its threads too (a restart, which joins them but waits out
// no callback); its callers too (a stop, which waits out the event callbacks); its calls too (a
// close, which frees what they run on, and so waits for the caller's own membership as well).
enum class WaitDepth : uint8_t { Locks, Threads, Callers, Calls };

// The calling thread belongs to `object` in `role`. Calls pair on the same thread.
void JoinWaitGraph(const void *object, WaitRole role);
void LeaveWaitGraph(const void *object, WaitRole role);

// The calling thread is about to wait for `object`: false when one of the threads it would wait
// for waits, directly or through other objects' threads, for the caller (nothing is recorded
// then); true otherwise, and the wait stands until EndWait on the same thread. The caller's own
// membership is not waited for (a lock it holds it takes again, its own callback and call it are
// inside of are not waited out), but by a close: a wait at the Calls depth of a thread that runs
// the object's code further up its stack, in any role, is refused. So is a wait past the
// thread's capacity for waits, which could close a cycle unseen. A thread that belongs to no
// object is waited for by no one, and its waits are never refused.
bool BeginWait(const void *object, WaitDepth depth);
void EndWait(const void *object);

// Whether BeginWait(object, depth) would be refused now, by the same rules, with nothing
// recorded.
bool WaitWouldBeRefused(const void *object, WaitDepth depth);

// Membership for a scope.
class WaitMembership {
public:
    WaitMembership(const void *object, WaitRole role) : object_(object), role_(role) { JoinWaitGraph(object, role); }
    ~WaitMembership() { LeaveWaitGraph(object_, role_); }
    WaitMembership(const WaitMembership &) = delete;
    WaitMembership &operator=(const WaitMembership &) = delete;

private:
    const void *object_;
    WaitRole role_;
};

// A wait for a scope; when refused it records nothing and the caller must not wait.
class WaitIntent {
public:
    WaitIntent() = default;
    WaitIntent(const void *object, WaitDepth depth)
        : object_(BeginWait(object, depth) ? object : nullptr), refused_(object_ == nullptr)
    {
    }
    WaitIntent(WaitIntent &&other) noexcept : object_(other.object_), refused_(other.refused_)
    {
        other.object_ = nullptr;
    }
    WaitIntent &operator=(const WaitIntent &) = delete;
    ~WaitIntent()
    {
        if (object_ != nullptr)
            EndWait(object_);
    }
    bool refused() const { return refused_; }

private:
    const void *object_ = nullptr;
    bool refused_ = false;
};

}  // namespace kestrio
