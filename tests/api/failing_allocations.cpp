#include "failing_allocations.h"

#include <cstdlib>
#include <new>

namespace kestrio::test::failing_allocations {

thread_local bool tCounting = false;
thread_local unsigned long tAllocations = 0;
thread_local unsigned long tFailAt = 0;

bool NoMemoryForThis()
{
    return tCounting && ++tAllocations == tFailAt;
}

void *Allocate(std::size_t size)
{
    if (NoMemoryForThis())
        throw std::bad_alloc();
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
