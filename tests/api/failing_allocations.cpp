/*
 * Replaces the global operator new and delete with malloc and free behind a per-thread switch.
 * NoMemoryForThis decides whether each allocation fails: always while a NoMemory scope is live on
 * the thread, on a starvable thread while the shared starving flag is on, or at the counted k-th
 * allocation while a FailingAllocation scope is live. The throwing forms throw std::bad_alloc and
 * the nothrow forms return null.
 */
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrio::test::failing_allocations {

thread_local bool tNoMemory = false;
thread_local bool tStarvable = false;
std::atomic<bool> starving{false};
thread_local bool tCounting = false;
thread_local unsigned long tAllocations = 0;  // counted on this thread since the count began
thread_local unsigned long tFailAt = 0;       // the counted allocation that fails

// Allocations refused by the first two checks return before the increment, so they are not counted
// toward tFailAt.
bool NoMemoryForThis()
{
    if (tNoMemory || (tStarvable && starving.load()))
        return true;
    // With k = 3, the third counted allocation fails and the fourth and later ones pass, because
    // the count has already gone beyond tFailAt.
    return tCounting && ++tAllocations == tFailAt;
}

void *Allocate(std::size_t size)
{
    if (NoMemoryForThis())
        throw std::bad_alloc();
    // A zero-size request asks for one byte, so new still returns a non-null pointer.
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void *AllocateOrNull(std::size_t size) noexcept
{
    return NoMemoryForThis() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

}  // namespace kestrio::test::failing_allocations

namespace kestrio::test {

NoMemory::NoMemory()
{
    failing_allocations::tNoMemory = true;
}

NoMemory::~NoMemory()
{
    failing_allocations::tNoMemory = false;
}

void MarkThreadStarvable()
{
    failing_allocations::tStarvable = true;
}

void SetStarving(bool on)
{
    failing_allocations::starving = on;
}

FailingAllocation::FailingAllocation(unsigned long k)
{
    failing_allocations::tAllocations = 0;
    failing_allocations::tFailAt = k;
    failing_allocations::tCounting = true;
}

FailingAllocation::~FailingAllocation()
{
    failing_allocations::tCounting = false;
}

bool FailingAllocation::Failed() const
{
    // With k = 3, five counted allocations give true and two give false.
    return failing_allocations::tAllocations >= failing_allocations::tFailAt;
}

}  // namespace kestrio::test

void *operator new(std::size_t size)
{
    return kestrio::test::failing_allocations::Allocate(size);
}
void *operator new[](std::size_t size)
{
    return kestrio::test::failing_allocations::Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return kestrio::test::failing_allocations::AllocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return kestrio::test::failing_allocations::AllocateOrNull(size);
}
// Every form frees with free, matching the malloc in Allocate.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
