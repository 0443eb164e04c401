#include "lib/voice_arena.h"

#include <algorithm>

#include "lib/mapped_buffer_allocator.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace velodrae {

namespace {

// Room for a voice's outlines and lists in a few mappings.
constexpr std::size_t kChunkBytes = std::size_t(256) << 10;
constexpr std::size_t kPage = std::size_t(4) << 10;
constexpr std::size_t kMinAlignment = alignof(std::max_align_t);

thread_local VoiceArena* tCurrent = nullptr;

// Under AddressSanitizer a gap follows each block and only handed-out blocks are addressable, so a
// read past the end of one is still caught, as on the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kGap = 32;
void Poison(std::uintptr_t at, std::size_t bytes) {
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(at), bytes);
}
void Unpoison(std::uintptr_t at, std::size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(at), bytes);
}
#else
constexpr std::size_t kGap = 0;
void Poison(std::uintptr_t, std::size_t) {}
void Unpoison(std::uintptr_t, std::size_t) {}
#endif

// Chunks are past the mapping threshold, so each gets a mapping of its own.
static_assert(kChunkBytes >= MappedBufferAllocator<std::byte>::kMinMappedBytes);

void* MapChunk(std::size_t bytes) {
    return MappedBufferAllocator<std::byte>().allocate(bytes);
}

void UnmapChunk(void* p, std::size_t bytes) noexcept {
    MappedBufferAllocator<std::byte>().deallocate(static_cast<std::byte*>(p), bytes);
}

std::uintptr_t AlignUp(std::uintptr_t at, std::size_t alignment) {
    return (at + alignment - 1) & ~std::uintptr_t(alignment - 1);
}

} // namespace

VoiceArena::~VoiceArena() {
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        const std::size_t size = chunks_->size;
        Unpoison(reinterpret_cast<std::uintptr_t>(chunks_), size);
        UnmapChunk(chunks_, size);
        chunks_ = next;
    }
}

void* VoiceArena::Allocate(std::size_t bytes, std::size_t alignment) {
    alignment = std::max(alignment, kMinAlignment);
    if (bytes == 0) {
        bytes = 1;
    }
    std::uintptr_t at = AlignUp(cursor_, alignment);
    if (cursor_ == 0 || at + bytes + kGap > end_ || at + bytes < at) {
        if (bytes > (std::size_t(-1) >> 2) || alignment > kPage) {
            throw std::bad_alloc();
        }
        const std::size_t size = std::max(kChunkBytes, AlignUp(sizeof(Chunk) + alignment + bytes + kGap, kPage));
        auto* chunk = static_cast<Chunk*>(MapChunk(size));
        chunk->next = chunks_;
        chunk->size = size;
        chunks_ = chunk;
        mapped_ += size;
        const auto base = reinterpret_cast<std::uintptr_t>(chunk);
        Poison(base + sizeof(Chunk), size - sizeof(Chunk));
        at = AlignUp(base + sizeof(Chunk), alignment);
        end_ = base + size;
    }
    Unpoison(at, bytes);
    cursor_ = at + bytes + kGap;
    last_ = at;
    ++blocks_;
    used_ += bytes;
    return reinterpret_cast<void*>(at);
}

void VoiceArena::Deallocate(void* p, std::size_t bytes) noexcept {
    // A block given back right after it was made (a temporary) is taken again.
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    if (at == 0) {
        return;
    }
    Poison(at, bytes);
    if (at == last_ && at + bytes + kGap == cursor_) {
        cursor_ = at;
        last_ = 0;
        --blocks_;
        used_ -= bytes;
    }
}

VoiceArena* VoiceArena::Current() {
    return tCurrent;
}

VoiceArena::Scope::Scope(VoiceArena& arena) : previous_(tCurrent) {
    tCurrent = &arena;
}

VoiceArena::Scope::~Scope() {
    tCurrent = previous_;
}

} // namespace velodrae
