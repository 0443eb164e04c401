#pragma once

#include <cstddef>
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

// Counts the heap allocations of at least minBytes made on the constructing thread while it lives.
class LargeAllocationCounter {
public:
    explicit LargeAllocationCounter(std::size_t minBytes);
    ~LargeAllocationCounter();
    LargeAllocationCounter(const LargeAllocationCounter&) = delete;
    LargeAllocationCounter& operator=(const LargeAllocationCounter&) = delete;

    std::uint64_t Count() const;

private:
    std::size_t previous_;
    std::uint64_t start_;
};

// While it lives, every allocation of at least minBytes on the constructing thread throws
// std::bad_alloc, and every anonymous mapping of that size fails, as a host under a memory limit
// would see it.
class LargeAllocationFailure {
public:
    explicit LargeAllocationFailure(std::size_t minBytes);
    ~LargeAllocationFailure();
    LargeAllocationFailure(const LargeAllocationFailure&) = delete;
    LargeAllocationFailure& operator=(const LargeAllocationFailure&) = delete;

    // Allocations refused so far.
    std::uint64_t Refused() const;

private:
    std::size_t previous_;
};

} // namespace qvtest
