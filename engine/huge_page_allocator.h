#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// An allocator for large buffers the audio thread reads at scattered points (the cloud's tape): on
// Linux their memory is asked to be backed by transparent huge pages, so reads spread over megabytes
// do not miss the TLB at nearly every one. Allocation and release are syscalls: control thread only.
template <class T> class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n == 0) {
            return nullptr;
        }
        if (n > (std::size_t(-1) - kHugePage) / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = Rounded(n * sizeof(T));
#if defined(__linux__)
        // Mapped with one huge page to spare, then trimmed to a huge-page boundary on both sides.
        const std::size_t mapped = bytes + kHugePage;
        void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto start = reinterpret_cast<std::uintptr_t>(at);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        if (aligned > start) {
            munmap(at, aligned - start);
        }
        const std::size_t tail = start + mapped - (aligned + bytes);
        if (tail > 0) {
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        }
        // A hint: without huge pages the memory works as any other.
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
#else
        return static_cast<T*>(::operator new(bytes, std::align_val_t(kHugePage)));
#endif
    }

    void deallocate(T* p, std::size_t n) {
        if (p == nullptr) {
            return;
        }
#if defined(__linux__)
        munmap(p, Rounded(n * sizeof(T)));
#else
        ::operator delete(p, std::align_val_t(kHugePage));
        (void)n;
#endif
    }

    template <class U> bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static std::size_t Rounded(std::size_t bytes) {
        return (bytes + kHugePage - 1) & ~(kHugePage - 1);
    }
};
