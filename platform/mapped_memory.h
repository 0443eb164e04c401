#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large buffers in mappings of their own. Once malloc has seen a large block freed it serves later
// ones of that size from its heap and keeps their pages after release, so a host that adds and
// removes instances would grow by each instance's buffers; a mapping goes back to the system when it
// is released. Mapping and release are syscalls: control threads only, never the audio thread.
namespace mapped_memory {

// Buffers from this size up get a mapping; smaller ones stay with the heap.
inline constexpr std::size_t kOwnMappingBytes = std::size_t(64) << 10;
inline constexpr std::size_t kPage = std::size_t(4) << 10;
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The size a block of `bytes` occupies when mapped at `alignment` (a power of two, at least a page).
inline std::size_t MappedSize(std::size_t bytes, std::size_t alignment = kPage) {
    return (bytes + alignment - 1) & ~(alignment - 1);
}

// Zeroed memory of at least `bytes` starting at a multiple of `alignment`; `hugePages` asks for it to
// be backed by transparent huge pages (a hint). Throws std::bad_alloc.
inline void* Map(std::size_t bytes, std::size_t alignment = kPage, bool hugePages = false) {
    if (bytes == 0 || bytes > (std::size_t(-1) >> 1) - alignment) {
        throw std::bad_alloc();
    }
    const std::size_t size = MappedSize(bytes, alignment);
#if defined(__linux__)
    // Mapped with one alignment to spare when it is above a page, then trimmed on both sides.
    const std::size_t spare = alignment > kPage ? alignment : 0;
    void* at = mmap(nullptr, size + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    if (aligned > start) {
        munmap(at, aligned - start);
    }
    const std::size_t tail = start + size + spare - (aligned + size);
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    if (hugePages) {
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    }
    return reinterpret_cast<void*>(aligned);
#else
    (void)hugePages;
    void* p = ::operator new(size, std::align_val_t(alignment));
    return std::memset(p, 0, size);
#endif
}

// Releases what Map returned for the same `bytes` and `alignment`.
inline void Unmap(void* p, std::size_t bytes, std::size_t alignment = kPage) noexcept {
    if (p == nullptr) {
        return;
    }
#if defined(__linux__)
    munmap(p, MappedSize(bytes, alignment));
#else
    (void)bytes;
    ::operator delete(p, std::align_val_t(alignment));
#endif
}

} // namespace mapped_memory

// A standard allocator that maps buffers of kOwnMappingBytes or more and leaves smaller ones to the heap.
template <class T> class MappedAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "over-aligned element types are not handled");

public:
    using value_type = T;

    MappedAllocator() = default;
    template <class U> MappedAllocator(const MappedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / 2 / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= mapped_memory::kOwnMappingBytes) {
            return static_cast<T*>(mapped_memory::Map(bytes));
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= mapped_memory::kOwnMappingBytes) {
            mapped_memory::Unmap(p, bytes);
        } else {
            ::operator delete(p);
        }
    }
    template <class U> bool operator==(const MappedAllocator<U>&) const { return true; }
};

// For buffers the audio thread reads at scattered points (the cloud's tape): huge pages, so reads
// spread over megabytes do not miss the TLB at nearly every one.
template <class T> class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <class U> HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n == 0) {
            return nullptr;
        }
        if (n > std::size_t(-1) / 2 / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(mapped_memory::Map(n * sizeof(T), mapped_memory::kHugePage, true));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        mapped_memory::Unmap(p, n * sizeof(T), mapped_memory::kHugePage);
    }
    template <class U> bool operator==(const HugePageAllocator<U>&) const { return true; }
};

// Gives a class operator new and delete that map its objects when they are large (an instance that
// holds big rings inline). Any base's virtual destructor passes the most derived size to delete.
struct MappedObject {
    static void* operator new(std::size_t bytes) { return Allocate(bytes, alignof(std::max_align_t)); }
    static void* operator new(std::size_t bytes, std::align_val_t al) {
        return Allocate(bytes, std::size_t(al));
    }
    static void operator delete(void* p, std::size_t bytes) noexcept {
        Release(p, bytes, alignof(std::max_align_t));
    }
    static void operator delete(void* p, std::size_t bytes, std::align_val_t al) noexcept {
        Release(p, bytes, std::size_t(al));
    }

private:
    static void* Allocate(std::size_t bytes, std::size_t alignment) {
        if (bytes >= mapped_memory::kOwnMappingBytes && alignment <= mapped_memory::kPage) {
            return mapped_memory::Map(bytes);
        }
        return ::operator new(bytes, std::align_val_t(alignment));
    }
    static void Release(void* p, std::size_t bytes, std::size_t alignment) noexcept {
        if (bytes >= mapped_memory::kOwnMappingBytes && alignment <= mapped_memory::kPage) {
            mapped_memory::Unmap(p, bytes);
        } else {
            ::operator delete(p, std::align_val_t(alignment));
        }
    }
};
