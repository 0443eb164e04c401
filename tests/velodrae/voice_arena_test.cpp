#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/voice_arena.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

using velodrae::ArenaVector;
using velodrae::VoiceArena;

TEST(VoiceArena, HandsOutAlignedDisjointBlocksAndTakesBackOnlyTheLatest) {
    VoiceArena arena;
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
    };
    const Case cases[] = {{1, 1}, {24, 8}, {100, 64}, {3, 16}, {300 << 10, 64}, {8, 8}};
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> blocks;
    for (const Case c : cases) {
        const auto at = reinterpret_cast<std::uintptr_t>(arena.Allocate(c.bytes, c.alignment));
        EXPECT_EQ(at % c.alignment, 0u) << c.bytes;
        EXPECT_EQ(at % alignof(std::max_align_t), 0u) << c.bytes;
        for (const auto& [from, to] : blocks) {
            EXPECT_TRUE(at >= to || at + c.bytes <= from) << c.bytes;
        }
        std::memset(reinterpret_cast<void*>(at), 0x5a, c.bytes); // mapped and writable
        blocks.emplace_back(at, at + c.bytes);
    }
    EXPECT_EQ(arena.Blocks(), std::size(cases));
    EXPECT_GE(arena.MappedBytes(), std::size_t(300) << 10); // a block past a chunk got room of its own

    // A temporary given back right away is handed out again; an older block is not.
    void* a = arena.Allocate(64, 16);
    void* b = arena.Allocate(64, 16);
    arena.Deallocate(a, 64);
    void* c = arena.Allocate(64, 16);
    EXPECT_NE(c, a);
    arena.Deallocate(c, 64);
    EXPECT_EQ(arena.Allocate(64, 16), c);
    EXPECT_EQ(arena.Blocks(), std::size(cases) + 3);
    (void)b;
}

TEST(VoiceArena, ContainersTakeTheArenaOfWhereTheyAreMadeAndCopiesElsewhereTheHeap) {
    VoiceArena arena;
    VoiceArena inner;
    ArenaVector<double> made;
    {
        const VoiceArena::Scope scope(arena);
        made.reserve(100); // made outside: stays with the heap
        ArenaVector<double> kept(50, 1.5);
        EXPECT_EQ(kept.get_allocator().Arena(), &arena);
        {
            const VoiceArena::Scope nested(inner);
            EXPECT_EQ(ArenaVector<int>().get_allocator().Arena(), &inner);
        }
        EXPECT_EQ(VoiceArena::Current(), &arena);

        ArenaVector<double> moved(std::move(kept));
        EXPECT_EQ(moved.get_allocator().Arena(), &arena);
        made = std::move(moved); // a move takes the storage with its arena along
        EXPECT_EQ(made.get_allocator().Arena(), &arena);
    }
    EXPECT_EQ(VoiceArena::Current(), nullptr);
    const ArenaVector<double> copy = made;
    EXPECT_EQ(copy.get_allocator().Arena(), nullptr);
    EXPECT_EQ(copy, made);
    ArenaVector<double> assigned;
    assigned = made; // a copy assignment keeps the target's own storage
    EXPECT_EQ(assigned.get_allocator().Arena(), nullptr);
    EXPECT_EQ(assigned.size(), 50u);
    made = ArenaVector<double>(); // released before the arena goes
}

#if defined(__SANITIZE_ADDRESS__)
// The gaps between blocks keep AddressSanitizer's check of reads past a block's end.
TEST(VoiceArenaDeathTest, AReadPastABlockIsCaught) {
    VoiceArena arena;
    auto* block = static_cast<volatile char*>(arena.Allocate(24, 8));
    (void)arena.Allocate(24, 8);
    EXPECT_DEATH((void)block[24], "use-after-poison");
}
#endif

// A voice keeps its reserved working storage in its arena: what it leaves on the heap is a small
// part of it, so a freed voice leaves few holes among a host's blocks.
TEST(VoiceArena, AVoiceKeepsItsWorkingStorageOffTheHeap) {
    voice_free(voice_new(48000.0, 0.0, 0.0, "la la")); // the shared tables are made once
    const std::size_t before = mallinfo2().uordblks;
    VoiceEngine* v = voice_new(48000.0, 0.3, 0.1, "sing a little song");
    ASSERT_NE(v, nullptr);
    const std::size_t heap = mallinfo2().uordblks - before;
    EXPECT_GT(v->arena->Blocks(), 200u);
    EXPECT_LT(heap * 4, v->arena->UsedBytes()) << heap;
    voice_free(v);
}

} // namespace
