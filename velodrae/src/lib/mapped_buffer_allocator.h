#pragma once

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velodrae {

// The package's allocator for its few large buffers (the segment stores, over a megabyte each): from
// 64 KB up a buffer gets a mapping of its own, which goes back to the system when the voice is
// freed, where the heap would keep it. Smaller ones stay on the heap. The package depends on nothing
// else of the program, so it holds this itself. Syscalls: where voices are built and freed.
template <class T> class MappedBufferAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kMinMappedBytes = std::size_t(64) << 10;

    MappedBufferAllocator() = default;
    template <class U> MappedBufferAllocator(const MappedBufferAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / 2 / sizeof(T)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = n * sizeof(T);
#if defined(__linux__)
        if (bytes >= kMinMappedBytes) {
            void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED) {
                throw std::bad_alloc();
            }
            return static_cast<T*>(at);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
#if defined(__linux__)
        if (bytes >= kMinMappedBytes) {
            munmap(p, bytes);
            return;
        }
#endif
        ::operator delete(p);
    }
    template <class U> bool operator==(const MappedBufferAllocator<U>&) const {
        return true;
    }
};

} // namespace velodrae
