#include "tests/support/allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t tAllocations = 0;
thread_local int tActiveCounters = 0;
thread_local std::size_t tFailFromBytes = 0; // 0: no failures
thread_local std::uint64_t tRefused = 0;

void* CountedAlloc(std::size_t size, std::size_t alignment) {
    if (tActiveCounters > 0) {
        ++tAllocations;
    }
    if (tFailFromBytes > 0 && size >= tFailFromBytes) {
        ++tRefused;
        throw std::bad_alloc();
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
} // namespace

namespace qvtest {
AllocationCounter::AllocationCounter() : start_(tAllocations) { ++tActiveCounters; }
AllocationCounter::~AllocationCounter() { --tActiveCounters; }
std::uint64_t AllocationCounter::Count() const { return tAllocations - start_; }

LargeAllocationFailure::LargeAllocationFailure(std::size_t minBytes) : previous_(tFailFromBytes) {
    tFailFromBytes = minBytes;
}
LargeAllocationFailure::~LargeAllocationFailure() { tFailFromBytes = previous_; }
std::uint64_t LargeAllocationFailure::Refused() const { return tRefused; }
} // namespace qvtest

void* operator new(std::size_t size) { return CountedAlloc(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return CountedAlloc(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t al) { return CountedAlloc(size, std::size_t(al)); }
void* operator new[](std::size_t size, std::align_val_t al) { return CountedAlloc(size, std::size_t(al)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, alignof(std::max_align_t));
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size, std::size_t(al));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
