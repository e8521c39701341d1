#include "base/wait_graph.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <type_traits>

namespace kestrio {

namespace {

// Nesting is shallow (a Close holds a wait while its Stop waits again; a stream thread inside a
// callback of a notification of another camera...): a few entries are kept in place. Deeper
// memberships (a setter's event callback calling the setter again, eight deep) go to the heap,
// so that every membership is known by its object.
constexpr unsigned kInlineMembers = 16;
// A thread's waits nest as its calls do; a wait past them is refused (BeginWait).
constexpr unsigned kMaxWaits = 16;

struct Entry {
    const void *object;
    uint8_t kind;  // a WaitRole for a membership, a WaitDepth for a wait
};

// A thread's entries. Plain data: nothing to destroy when a thread ends, which it does only with
// every scope closed (and so with the heap's memberships freed). Registering a thread-local
// destructor takes the loader's lock, which a host's dlopen or dlclose holds while a plug-in's
// constructor or destructor calls the library. Listed while it holds an entry.
struct ThreadNode {
    ThreadNode *previous;
    ThreadNode *next;
    bool listed;
    unsigned members;
    unsigned waits;
    // Memberships that could not be recorded (no memory for them): this thread then counts as a
    // member of every object, which refuses more waits rather than miss a cycle.
    unsigned unrecorded;
    Entry member[kInlineMembers];
    Entry *moreMembers;  // members past the inline ones, on the heap
    unsigned moreCapacity;
    Entry wait[kMaxWaits];
    // A search's own marks (under the graph lock): it allocates nothing, so that a wait is never
    // refused for want of memory.
    ThreadNode *searchNext;
    uint64_t searchMark;
};
static_assert(std::is_trivially_destructible_v<ThreadNode>, "a thread's node needs no destruction");

thread_local ThreadNode tNode{};

// Never destroyed: threads may still leave the graph while static destructors run.
std::mutex graphLock;
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock must outlive static destructors");
ThreadNode *listHead = nullptr;
uint64_t lastSearch = 0;

Entry &MemberAt(ThreadNode &node, unsigned i)
{
    return i < kInlineMembers ? node.member[i] : node.moreMembers[i - kInlineMembers];
}

const Entry &MemberAt(const ThreadNode &node, unsigned i)
{
    return i < kInlineMembers ? node.member[i] : node.moreMembers[i - kInlineMembers];
}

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

// Records a membership; false where there was no memory for it. Under the graph lock.
bool AddMember(ThreadNode &node, Entry entry)
{
    const unsigned extra = node.members + 1 > kInlineMembers ? node.members + 1 - kInlineMembers : 0;
    if (extra > node.moreCapacity) {
        const unsigned capacity = node.moreCapacity == 0 ? kInlineMembers : 2 * node.moreCapacity;
        auto *grown = static_cast<Entry *>(std::realloc(node.moreMembers, capacity * sizeof(Entry)));
        if (grown == nullptr)
            return false;
        node.moreMembers = grown;
        node.moreCapacity = capacity;
    }
    MemberAt(node, node.members++) = entry;
    return true;
}

// Removes the latest membership of `object` in `role`. Under the graph lock.
bool RemoveMember(ThreadNode &node, const void *object, WaitRole role)
{
    for (unsigned i = node.members; i-- > 0;) {
        const Entry &m = MemberAt(node, i);
        if (m.object != object || m.kind != uint8_t(role))
            continue;
        for (unsigned j = i; j + 1 < node.members; j++)
            MemberAt(node, j) = MemberAt(node, j + 1);
        node.members--;
        if (node.members <= kInlineMembers && node.moreMembers != nullptr) {
            std::free(node.moreMembers);
            node.moreMembers = nullptr;
            node.moreCapacity = 0;
        }
        return true;
    }
    return false;
}

// Removes the latest wait for `object`.
void RemoveWait(ThreadNode &node, const void *object)
{
    for (unsigned i = node.waits; i-- > 0;) {
        if (node.wait[i].object == object) {
            for (unsigned j = i; j + 1 < node.waits; j++)
                node.wait[j] = node.wait[j + 1];
            node.waits--;
            return;
        }
    }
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

// Whether a wait for `object` at `depth` waits for `node`: it is a member of the object in a role
// the depth covers. A plain question about the node's memberships, whoever asks.
bool MembershipWaitedFor(const ThreadNode &node, const void *object, WaitDepth depth)
{
    if (node.unrecorded != 0)
        return true;
    for (unsigned i = 0; i < node.members; i++) {
        const Entry &m = MemberAt(node, i);
        if (m.object == object && DepthWaitsFor(depth, WaitRole(m.kind)))
            return true;
    }
    return false;
}

// Whether `self`, waiting for `object`, would wait for itself through other threads: whether it
// is among the threads that the object's other members wait for, followed through their own
// waits. Leaves the caller's own membership out: a lock it holds it takes again, its own callback
// and call it is inside of are not waited out. Under the graph lock.
bool OthersWaitForCaller(ThreadNode *self, const void *object, WaitDepth depth)
{
    // Only a member of some object is waited for by anyone: a thread that is none can close no
    // cycle (the thread that finishes a close is such a one; its waits are never refused).
    if (self->members == 0 && self->unrecorded == 0)
        return false;
    const uint64_t search = ++lastSearch;
    ThreadNode *toFollow = nullptr;  // threads found, whose own waits are followed next
    // Finds the threads that `waiter`'s `wait` waits for: true where the caller is one of them.
    const auto find = [&](const ThreadNode *waiter, const Entry &wait) {
        for (ThreadNode *t = listHead; t != nullptr; t = t->next) {
            // A waiter's own membership is its own calls.
            if (t == waiter || !MembershipWaitedFor(*t, wait.object, WaitDepth(wait.kind)))
                continue;
            if (t == self)
                return true;
            if (t->searchMark == search)
                continue;
            t->searchMark = search;
            t->searchNext = toFollow;
            toFollow = t;
        }
        return false;
    };
    if (find(self, {object, uint8_t(depth)}))
        return true;
    while (toFollow != nullptr) {
        const ThreadNode *t = toFollow;
        toFollow = t->searchNext;
        for (unsigned i = 0; i < t->waits; i++)
            if (find(t, t->wait[i]))
                return true;
    }
    return false;
}

// Whether `node` belongs to `object` in any role.
bool IsMember(const ThreadNode &node, const void *object)
{
    if (node.unrecorded != 0)
        return true;
    for (unsigned i = 0; i < node.members; i++)
        if (MemberAt(node, i).object == object)
            return true;
    return false;
}

// Whether `self`, waiting for `object` at `depth`, would wait for itself, its own membership
// counted for a close: a close frees the object, and so waits out the caller's own callback or
// call too. What BeginWait refuses. Under the graph lock.
bool WaitsForCallerCountingOwnCall(ThreadNode *self, const void *object, WaitDepth depth)
{
    if (self->waits == kMaxWaits)
        return true;  // a wait that cannot be recorded could close a cycle unseen
    if (depth == WaitDepth::Calls && IsMember(*self, object))
        return true;
    return OthersWaitForCaller(self, object, depth);
}

}  // namespace

void JoinWaitGraph(const void *object, WaitRole role)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    if (!AddMember(node, {object, uint8_t(role)}))
        node.unrecorded++;
    Relist(node);
}

void LeaveWaitGraph(const void *object, WaitRole role)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    if (!RemoveMember(node, object, role) && node.unrecorded > 0)
        node.unrecorded--;
    Relist(node);
}

bool BeginWait(const void *object, WaitDepth depth)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    if (WaitsForCallerCountingOwnCall(&node, object, depth))
        return false;
    node.wait[node.waits++] = {object, uint8_t(depth)};
    Relist(node);
    return true;
}

bool WaitWouldBeRefused(const void *object, WaitDepth depth)
{
    std::lock_guard<std::mutex> lock(graphLock);
    return WaitsForCallerCountingOwnCall(&tNode, object, depth);
}

void EndWait(const void *object)
{
    std::lock_guard<std::mutex> lock(graphLock);
    ThreadNode &node = tNode;
    RemoveWait(node, object);
    Relist(node);
}

}  // namespace kestrio
