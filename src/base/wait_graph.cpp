#include "base/wait_graph.h"

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrio {

namespace {

// Nesting is shallow (a Close holds a wait while its Stop waits again; a stream thread inside a
// callback of a notification of another camera...): a few entries suffice.
constexpr unsigned kMaxEntries = 16;

struct Entry {
    const void *object;
    uint8_t kind;  // a WaitRole for a membership, a WaitDepth for a wait
};

// A thread's entries. Plain data: nothing to destroy when a thread ends, which it does only with
// every scope closed. Listed while it holds an entry.
struct ThreadNode {
    ThreadNode *previous;
    ThreadNode *next;
    bool listed;
    unsigned members;
    unsigned waits;
    unsigned unrecorded;  // memberships past the capacity: less is known of this thread
    Entry member[kMaxEntries];
    Entry wait[kMaxEntries];
};
static_assert(std::is_trivially_destructible_v<ThreadNode>, "a thread's node needs no destruction");

thread_local ThreadNode tNode{};

// Never destroyed: threads may still leave the graph while static destructors run.
std::mutex graphLock;
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock must outlive static destructors");
ThreadNode *listHead = nullptr;

void Relist(ThreadNode &node)
{
    const bool needed = node.members + node.waits + node.unrecorded != 0;
    if (needed == node.listed)
        return;
    if (needed) {
        node.previous = nullptr;
        node.next = listHead;
        if (listHead != nullptr)
            listHead->previous = &node;
        listHead = &node;
    } else {
        if (node.previous != nullptr)
            node.previous->next = node.next;
        else
            listHead = node.next;
        if (node.next != nullptr)
            node.next->previous = node.previous;
        node.previous = node.next = nullptr;
    }
    node.listed = needed;
}

// Removes the latest entry of `object` (and of `kind` when it is not negative).
bool RemoveLatest(Entry *entries, unsigned &count, const void *object, int kind)
{
    for (unsigned i = count; i-- > 0;) {
        if (entries[i].object == object && (kind < 0 || entries[i].kind == kind)) {
            for (unsigned j = i; j + 1 < count; j++)
                entries[j] = entries[j + 1];
            count--;
            return true;
        }
    }
    return false;
}

// Whether a wait of `depth` waits for a member in `role`.
bool DepthWaitsFor(WaitDepth depth, WaitRole role)
{
    switch (role) {
    case WaitRole::Holder:
        return true;
    case WaitRole::Thread:
        return depth != WaitDepth::Locks;
    case WaitRole::Caller:
        return depth == WaitDepth::Callers || depth == WaitDepth::Calls;
    case WaitRole::Call:
        return depth == WaitDepth::Calls;
    }
    return true;
}

bool WaitsFor(const ThreadNode &node, const void *object, WaitDepth depth)
{
    for (unsigned i = 0; i < node.members; i++) {
        const Entry &m = node.member[i];
        if (m.object == object && DepthWaitsFor(depth, WaitRole(m.kind)))
            return true;
    }
    return false;
}

// Whether `self`, waiting for `object`, would wait for itself: whether it is among the threads
// that the object's threads (but `self`'s own membership: its own callbacks and locks) wait for,
// followed through their own waits. Under the graph lock.
bool WouldWaitForItself(ThreadNode *self, const void *object, WaitDepth depth)
{
    struct Pending {
        ThreadNode *waiter;
        Entry wait;
    };
    std::vector<Pending> pending{{self, {object, uint8_t(depth)}}};
    std::vector<ThreadNode *> visited;
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        for (ThreadNode *t = listHead; t != nullptr; t = t->next) {
            // A waiter's own membership is its own calls: a lock it holds is taken again, its
            // own callback is not waited out.
            if (t == next.waiter || !WaitsFor(*t, next.wait.object, WaitDepth(next.wait.kind)))
                continue;
            if (t == self)
                return true;
            bool seen = false;
            for (ThreadNode *v : visited)
                seen = seen || v == t;
            if (seen)
                continue;
            visited.push_back(t);
            for (unsigned i = 0; i < t->waits; i++)
                pending.push_back({t, t->wait[i]});
        }
    }
    return false;
}

// Whether `node` belongs to `object` in any role. Memberships past the capacity are not known by
// object: any of them may be this one.
bool IsMember(const ThreadNode &node, const void *object)
{
    for (unsigned i = 0; i < node.members; i++)
        if (node.member[i].object == object)
            return true;
    return node.unrecorded != 0;
}

// Whether `self`, waiting for `object` at `depth`, would wait for itself. Under the graph lock.
bool WaitsForCaller(ThreadNode *self, const void *object, WaitDepth depth)
{
    // A close frees the object, and so waits out the caller's own callback or call too.
    if (depth == WaitDepth::Calls && IsMember(*self, object))
        return true;
    return WouldWaitForItself(self, object, depth);
}

}  // namespace

void JoinWaitGraph(const void *object, WaitRole role)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    if (node.members < kMaxEntries)
        node.member[node.members++] = {object, uint8_t(role)};
    else
        node.unrecorded++;
    Relist(node);
}

void LeaveWaitGraph(const void *object, WaitRole role)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    if (!RemoveLatest(node.member, node.members, object, int(role)) && node.unrecorded > 0)
        node.unrecorded--;
    Relist(node);
}

bool BeginWait(const void *object, WaitDepth depth)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    // A wait that cannot be recorded could close a cycle unseen: it is refused.
    if (node.waits == kMaxEntries)
        return false;
    try {
        if (WaitsForCaller(&node, object, depth))
            return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    node.wait[node.waits++] = {object, uint8_t(depth)};
    Relist(node);
    return true;
}

bool WouldWaitForCaller(const void *object, WaitDepth depth)
{
    std::lock_guard<std::mutex> lock(graphLock);
    try {
        return WaitsForCaller(&tNode, object, depth);
    } catch (const std::bad_alloc &) {
        return true;
    }
}

void EndWait(const void *object)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    RemoveLatest(node.wait, node.waits, object, -1);
    Relist(node);
}

}  // namespace kestrio
