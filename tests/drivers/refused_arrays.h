// Array allocations that may fail (std::nothrow) fail while a test asks, for one size: how a
// test shows what the library does without the memory it asked for. One replacement of the
// nothrow array operator new serves every test file of the binary.
#pragma once

#include <atomic>
#include <cstddef>

namespace kestrio::test {

extern std::atomic<size_t> gRefusedArrayBytes;
extern std::atomic<unsigned> gRefusedArrays;

// While it lives, every std::nothrow array allocation of `bytes` fails.
class FailArrayAllocations {
public:
    explicit FailArrayAllocations(size_t bytes)
    {
        gRefusedArrays = 0;
        gRefusedArrayBytes = bytes;
    }
    ~FailArrayAllocations() { gRefusedArrayBytes = 0; }
    FailArrayAllocations(const FailArrayAllocations &) = delete;
    FailArrayAllocations &operator=(const FailArrayAllocations &) = delete;
    unsigned Refused() const { return gRefusedArrays.load(); }
};

}  // namespace kestrio::test
