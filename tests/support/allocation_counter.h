#pragma once

#include <cstdint>

namespace qvtest {

// Counts heap allocations made on the constructing thread while the counter lives.
// The global operator new is replaced in allocation_counter.cpp, so any test executable that uses
// this header sees every allocation, including those of the standard library.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::uint64_t Count() const;

private:
    std::uint64_t start_ = 0;
};

} // namespace qvtest
