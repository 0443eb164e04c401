#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace velodrae {

// The working storage a voice reserves once when it is built (outlines, section lists, network
// arrays): thousands of small blocks that live as long as the voice. On the heap they end up
// scattered between a host's own blocks, which then keep the pages when the voice goes; here they
// sit together in mappings of their own that go back to the system with the voice. Blocks are
// handed out in order and not reused (only the latest can be given back), so only storage that is
// reserved once belongs here. Build and free voices off the audio thread.
class VoiceArena {
public:
    VoiceArena() = default;
    ~VoiceArena();
    VoiceArena(const VoiceArena&) = delete;
    VoiceArena& operator=(const VoiceArena&) = delete;

    void* Allocate(std::size_t bytes, std::size_t alignment);
    void Deallocate(void* p, std::size_t bytes) noexcept;

    // Bytes mapped, and blocks and bytes handed out, so far.
    std::size_t MappedBytes() const { return mapped_; }
    std::size_t Blocks() const { return blocks_; }
    std::size_t UsedBytes() const { return used_; }

    // The arena that storage made on this thread goes to while the scope lasts (none outside one).
    static VoiceArena* Current();
    class Scope {
    public:
        explicit Scope(VoiceArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        VoiceArena* previous_;
    };

private:
    struct Chunk {
        Chunk* next;
        std::size_t size;
    };
    Chunk* chunks_ = nullptr;
    std::uintptr_t cursor_ = 0;
    std::uintptr_t end_ = 0;
    std::uintptr_t last_ = 0; // the latest block, which alone can be given back
    std::size_t mapped_ = 0;
    std::size_t blocks_ = 0;
    std::size_t used_ = 0;
};

// A standard allocator taking the arena current where the container is made (the heap without
// one). A copy made elsewhere takes that place's arena, so nothing outlives its arena through a
// copy; a move keeps the storage where it is.
template <class T> class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ArenaAllocator() noexcept : arena_(VoiceArena::Current()) {}
    template <class U> ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.Arena()) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / 2 / sizeof(T)) {
            throw std::bad_alloc();
        }
        if (arena_ != nullptr) {
            return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
        }
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        } else {
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (arena_ != nullptr) {
            arena_->Deallocate(p, n * sizeof(T));
        } else if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(p, std::align_val_t(alignof(T)));
        } else {
            ::operator delete(p);
        }
    }
    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

    VoiceArena* Arena() const { return arena_; }
    template <class U> bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == other.Arena();
    }

private:
    VoiceArena* arena_;
};

template <class T> using ArenaVector = std::vector<T, ArenaAllocator<T>>;

} // namespace velodrae
