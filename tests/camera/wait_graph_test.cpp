// The wait graph's answer to a thread about to wait for an object: refused exactly where one of
// the threads it would wait for waits, directly or through others, for it. Each case runs its
// steps on its own host threads, in order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/wait_graph.h"
#include "test_host.h"

namespace kestrio {
namespace wait_graph_test {

using test::HostThread;

enum class Op { Join, Leave, Begin, End, Member, Ask };

struct Step {
    int thread;
    Op op;
    int object;
    uint8_t kind = 0;     // a WaitRole for Join and Leave, a WaitDepth for Begin
    bool allowed = true;  // Begin's expected answer, Member's, or whether Ask finds the wait allowed
};

constexpr uint8_t kThread = uint8_t(WaitRole::Thread), kCaller = uint8_t(WaitRole::Caller),
                  kHolder = uint8_t(WaitRole::Holder), kCall = uint8_t(WaitRole::Call);
constexpr uint8_t kLocks = uint8_t(WaitDepth::Locks), kThreads = uint8_t(WaitDepth::Threads),
                  kCallers = uint8_t(WaitDepth::Callers), kCalls = uint8_t(WaitDepth::Calls);
constexpr int kX = 0, kY = 1, kZ = 2, kW = 3;

struct Case {
    const char *name;
    std::vector<Step> steps;
};

// More than a thread keeps in place: its memberships past them, and its waits past its capacity.
constexpr int kDeep = 17;

// The steps of `parts` in turn, each repeated `times` times.
struct Part {
    int times;
    std::vector<Step> steps;
};
std::vector<Step> Steps(std::initializer_list<Part> parts)
{
    std::vector<Step> all;
    for (const Part &part : parts)
        for (int i = 0; i < part.times; i++)
            all.insert(all.end(), part.steps.begin(), part.steps.end());
    return all;
}

// Two paths from the asking thread 0 to thread 2: directly, thread 2 being a member of the object
// asked for, and through thread 1, another member, which waits for thread 2's second object.
// Thread 2 waits on for thread 3, which waits for the caller or for no one. Threads 1 and 2
// join in either order, so that either path may be the one the search takes first.
std::vector<Step> Diamond(bool sharedJoinsFirst, bool closes)
{
    const std::vector<Step> other = {{1, Op::Join, kY, kThread}};
    const std::vector<Step> shared = {{2, Op::Join, kY, kThread}, {2, Op::Join, kZ, kThread}};
    std::vector<Step> steps = Steps({{1, {{0, Op::Join, kX, kThread}}},
                                     {1, sharedJoinsFirst ? shared : other},
                                     {1, sharedJoinsFirst ? other : shared},
                                     {1, {{3, Op::Join, kW, kThread}}}});
    if (closes)
        steps.push_back({3, Op::Begin, kX, kThreads, true});
    steps.insert(steps.end(), {{2, Op::Begin, kW, kThreads, true},
                               {1, Op::Begin, kZ, kThreads, true},
                               {0, Op::Begin, kY, kThreads, !closes}});
    return steps;
}

// A refused wait: thread 0 would wait for threads 1, 2 and 3, and thread 2 waits for it. Its
// search stops there, with whichever of threads 1 and 3 it would follow after thread 2 found but
// not followed; both wait for thread 4. The next search, thread 4's, is misled neither by what
// that one left unfollowed nor by the threads it had already found.
const std::vector<Step> kRefusedBefore = {
    {0, Op::Join, kX, kThread},         {1, Op::Join, kY, kThread},         {2, Op::Join, kY, kThread},
    {3, Op::Join, kY, kThread},         {4, Op::Join, kZ, kThread},         {1, Op::Begin, kZ, kThreads, true},
    {3, Op::Begin, kZ, kThreads, true}, {2, Op::Begin, kX, kThreads, true}, {0, Op::Begin, kY, kThreads, false}};

const Case kCases[] = {
    {"two objects' threads waiting for each other",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kThreads, false}}},
    {"a close of an object whose thread waits for the caller",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kCalls, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kCalls, false}}},
    {"a wait for locks waits for their holders only",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kLocks, true}}},
    {"a lock holder waiting for the caller",
     {{0, Op::Join, kX, kHolder}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kLocks, false}}},
    {"a host thread inside the object's event callback, which a stop waits out",
     {{0, Op::Join, kX, kCaller}, {0, Op::Begin, kY, kCallers, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kCallers, false}}},
    // A restart joins the object's threads and waits out no callback.
    {"a restart and a host thread inside the object's event callback",
     {{0, Op::Join, kX, kCaller}, {0, Op::Join, kX, kCall}, {0, Op::Begin, kY, kCallers, true},
      {1, Op::Join, kY, kThread}, {1, Op::Begin, kX, kThreads, true}}},
    // A stop waits out no call; a close waits for the calls to return.
    {"a host thread inside a call on the object",
     {{0, Op::Join, kX, kCall}, {0, Op::Begin, kY, kCallers, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kCallers, true}, {1, Op::End, kX}, {1, Op::Begin, kX, kCalls, false}}},
    // Its own callback and its own lock are the caller's own: not waited for.
    {"the caller's own membership",
     {{0, Op::Join, kX, kCaller}, {0, Op::Join, kX, kHolder}, {0, Op::Begin, kX, kThreads, true},
      {0, Op::Begin, kX, kLocks, true}}},
    // What a close asks before it frees an object: whether its own thread runs the object's code.
    {"a membership of any role, seen by its own thread only",
     {{0, Op::Member, kX, 0, false}, {0, Op::Join, kX, kCall}, {0, Op::Member, kX, 0, true},
      {1, Op::Member, kX, 0, false}, {0, Op::Leave, kX, kCall}, {0, Op::Join, kX, kThread},
      {0, Op::Member, kX, 0, true}, {0, Op::Member, kY, 0, false}, {0, Op::Leave, kX, kThread},
      {0, Op::Member, kX, 0, false}}},
    {"a cycle through three objects",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kZ, kThreads, true}, {2, Op::Join, kZ, kThread}, {2, Op::Begin, kX, kThreads, false}}},
    {"a chain that does not come back",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {2, Op::Join, kZ, kThread}, {2, Op::Begin, kX, kThreads, true}}},
    {"a wait that ended",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {0, Op::End, kY}, {1, Op::Join, kY, kThread},
      {1, Op::Begin, kX, kThreads, true}}},
    {"a membership that ended",
     {{0, Op::Join, kX, kThread}, {0, Op::Begin, kY, kThreads, true}, {1, Op::Join, kY, kThread},
      {1, Op::Leave, kY, kThread}, {1, Op::Begin, kX, kThreads, true}}},
    // A refused wait leaves nothing behind: the first thread may still wait for the second.
    {"a refused wait records nothing",
     {{0, Op::Join, kX, kThread}, {1, Op::Join, kY, kThread}, {1, Op::Begin, kX, kThreads, true},
      {0, Op::Begin, kY, kThreads, false}, {1, Op::End, kX}, {0, Op::Begin, kY, kThreads, true},
      {1, Op::Begin, kX, kThreads, false}}},
    // Asking whether a wait would be refused answers as Begin would, and records no wait: the
    // second thread's question leaves the first free to wait for it.
    {"a question about a wait records none",
     {{0, Op::Join, kX, kThread}, {1, Op::Join, kY, kThread}, {1, Op::Ask, kX, kThreads, true},
      {0, Op::Begin, kY, kThreads, true}, {1, Op::Ask, kX, kThreads, false}, {1, Op::Begin, kX, kThreads, false}}},
    // A setter's event callback calling the setter again, deeper than a thread keeps in place:
    // a close's wait for another object is not taken for one that waits for the caller.
    {"more memberships than kept in place, none of them the one waited for",
     Steps({{kDeep, {{0, Op::Join, kY, kCall}, {0, Op::Join, kY, kCaller}}},
            {1, {{0, Op::Member, kX, 0, false}, {0, Op::Begin, kX, kCalls, true}}}})},
    // ... and each of them is known by its object, the deepest too.
    {"a membership past those kept in place",
     Steps({{kDeep, {{0, Op::Join, kY, kCall}}},
            {1,
             {{0, Op::Join, kX, kThread}, {0, Op::Member, kX, 0, true}, {0, Op::Begin, kZ, kThreads, true},
              {1, Op::Join, kZ, kThread}, {1, Op::Begin, kX, kThreads, false}}}})},
    // A wait past the thread's capacity is refused, and the question answers so as well.
    {"a question about a wait past the capacity for waits",
     Steps({{kDeep - 1, {{0, Op::Begin, kY, kLocks, true}}}, {1, {{0, Op::Ask, kX, kLocks, false}}},
            {1, {{0, Op::Begin, kX, kLocks, false}}}})},
    // A thread reached twice is followed once, and meeting it again closes no cycle.
    {"two paths to one thread, which waits for the caller; the other path's thread joined first",
     Diamond(false, true)},
    {"two paths to one thread, which waits for the caller; the shared thread joined first", Diamond(true, true)},
    {"two paths to one thread, which waits for no one; the other path's thread joined first",
     Diamond(false, false)},
    {"two paths to one thread, which waits for no one; the shared thread joined first", Diamond(true, false)},
    // Thread 0 has no wait left: thread 4 may wait for it.
    {"an allowed wait right after a refused one",
     Steps({{1, kRefusedBefore}, {1, {{4, Op::Begin, kX, kThreads, true}}}})},
    {"a refused wait right after a refused one",
     Steps({{1, kRefusedBefore}, {1, {{4, Op::Begin, kY, kThreads, false}}}})},
};

TEST(WaitGraph, RefusesExactlyTheWaitThatClosesACycle)
{
    const char objects[4] = {};
    for (const Case &c : kCases) {
        std::vector<std::unique_ptr<HostThread>> threads;
        // What each thread holds, undone at the end of the case.
        std::vector<std::vector<Step>> held;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step &s = c.steps[i];
            while (threads.size() <= size_t(s.thread)) {
                threads.push_back(std::make_unique<HostThread>());
                held.emplace_back();
            }
            const void *object = &objects[s.object];
            threads[s.thread]->Run([&] {
                switch (s.op) {
                case Op::Join:
                    JoinWaitGraph(object, WaitRole(s.kind));
                    held[s.thread].push_back(s);
                    break;
                case Op::Leave:
                    LeaveWaitGraph(object, WaitRole(s.kind));
                    break;
                case Op::Begin: {
                    const bool allowed = BeginWait(object, WaitDepth(s.kind));
                    EXPECT_EQ(allowed, s.allowed) << c.name << ", step " << i;
                    if (allowed)
                        held[s.thread].push_back(s);
                    break;
                }
                case Op::End:
                    EndWait(object);
                    break;
                case Op::Member:
                    // With no other thread in the graph, a close's wait is refused for a member only.
                    EXPECT_EQ(WaitWouldBeRefused(object, WaitDepth::Calls), s.allowed) << c.name << ", step " << i;
                    break;
                case Op::Ask:
                    EXPECT_EQ(!WaitWouldBeRefused(object, WaitDepth(s.kind)), s.allowed) << c.name << ", step " << i;
                    break;
                }
            });
        }
        // Undone on their own threads; what a step already undid is undone again harmlessly.
        for (size_t t = 0; t < threads.size(); t++) {
            threads[t]->Run([&] {
                for (const Step &s : held[t]) {
                    if (s.op == Op::Join)
                        LeaveWaitGraph(&objects[s.object], WaitRole(s.kind));
                    else
                        EndWait(&objects[s.object]);
                }
            });
        }
    }
}

}  // namespace wait_graph_test
}  // namespace kestrio
