/*
 * Replaces the global operator new and delete, and outside ThreadSanitizer mmap as well, so that
 * tests can count a thread's allocations or make large ones fail. The forms of new all go through
 * CountedAlloc, which consults thread-local counters and limits. The guard objects only switch
 * these on and off: each takes a starting value or saves the previous limit when made and undoes
 * its change when destroyed.
 */
#include "tests/support/allocation_counter.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Being thread-local, these need no locks, and work on other threads neither shows in a count nor
// meets a limit.
thread_local std::uint64_t tAllocations = 0;
// A number and not a flag, so that an inner counter's end does not stop an outer one.
thread_local int tActiveCounters = 0;
thread_local std::size_t tFailFromBytes = 0; // 0: no failures
thread_local std::uint64_t tRefused = 0;
thread_local std::size_t tCountFromBytes = 0; // 0: no large-allocation counter
thread_local std::uint64_t tLargeAllocations = 0;

// Counting comes before the refusal, so a refused allocation is counted as well.
void* CountedAlloc(std::size_t size, std::size_t alignment) {
    if (tActiveCounters > 0) {
        ++tAllocations;
    }
    if (tCountFromBytes > 0 && size >= tCountFromBytes) {
        ++tLargeAllocations;
    }
    if (tFailFromBytes > 0 && size >= tFailFromBytes) {
        ++tRefused;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for a failure below, while operator new must
    // return a valid pointer.
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100
        // bytes at alignment 64 become 128.
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
} // namespace

namespace qvtest {
// The total is never reset. The counter remembers where it stood, so nested counters can share it.
AllocationCounter::AllocationCounter() : start_(tAllocations) { ++tActiveCounters; }
AllocationCounter::~AllocationCounter() { --tActiveCounters; }
std::uint64_t AllocationCounter::Count() const { return tAllocations - start_; }

LargeAllocationCounter::LargeAllocationCounter(std::size_t minBytes)
    : previous_(tCountFromBytes), start_(tLargeAllocations) {
    // An inner limit replaces the outer one until it ends, so these guards must be destroyed in
    // reverse order, as scopes do.
    tCountFromBytes = minBytes;
}
LargeAllocationCounter::~LargeAllocationCounter() {
    tCountFromBytes = previous_;
}
std::uint64_t LargeAllocationCounter::Count() const {
    return tLargeAllocations - start_;
}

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
    // This form is noexcept, so a bad_alloc that left it would end the program. It becomes a null
    // return instead.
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
// Memory from malloc and from aligned_alloc is released by free alike, so the forms of delete need
// neither size nor alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Large buffers live in mappings of their own: under a failure limit an anonymous mapping of the
// refused size fails as the heap's allocation does (the bundles bind to this definition too). Others
// go straight to the system call: a lookup of the next definition could run before a sanitizer's
// runtime is ready. Not under ThreadSanitizer, which must see every mapping through its own
// interceptor.
#if !defined(__SANITIZE_THREAD__)
extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    // File mappings pass whatever their size; only anonymous ones stand in for heap memory.
    if (tFailFromBytes > 0 && (flags & MAP_ANONYMOUS) != 0 && length >= tFailFromBytes) {
        ++tRefused;
        errno = ENOMEM;
        return MAP_FAILED;
    }
    // On failure syscall sets errno and returns -1, which is the value of MAP_FAILED, so callers
    // see an ordinary mmap error.
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
#endif
