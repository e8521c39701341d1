// Allocations that fail on a thread while a test asks: every one of them, the k-th one it makes
// from then on, or every one of a thread marked starvable while starving is on (a library thread
// that a callback has reached). The binary replaces every non-aligned form of operator new and
// delete together, so that what one allocates the matching one frees, under a sanitizer's
// allocator too.
#pragma once

namespace kestrio::test {

// No memory to be had on this thread for the scope's length.
class NoMemory {
public:
    NoMemory();
    ~NoMemory();
    NoMemory(const NoMemory &) = delete;
    NoMemory &operator=(const NoMemory &) = delete;
};

// This thread's allocations fail whenever starving is on, from now until the thread ends.
void MarkThreadStarvable();
void SetStarving(bool on);

// Counts this thread's allocations for the length of a scope, the k-th one failing.
class FailingAllocation {
public:
    explicit FailingAllocation(unsigned long k);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;
    // Whether the k-th allocation was asked for, and so failed.
    bool Failed() const;
};

// Runs `call` with the k-th allocation it makes on this thread failing; true where it made k or
// more, so that one failed.
template <class Call>
bool WithAllocationFailing(unsigned long k, Call call)
{
    const FailingAllocation failing(k);
    call();
    return failing.Failed();
}

}  // namespace kestrio::test
