/*
 * Replaces the nothrow array operator new: while a test names a size, requests of exactly that
 * size return null and are counted.
 */
#include "refused_arrays.h"

#include <new>

namespace kestrio::test {
std::atomic<size_t> gRefusedArrayBytes{0};
std::atomic<unsigned> gRefusedArrays{0};
}  // namespace kestrio::test

void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept
{
    const size_t refused = kestrio::test::gRefusedArrayBytes.load();
    // Zero means no size is refused.
    if (refused != 0 && bytes == refused) {
        kestrio::test::gRefusedArrays++;
        return nullptr;
    }
    // Other sizes keep nothrow behaviour, turning bad_alloc into null.
    try {
        return ::operator new[](bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
