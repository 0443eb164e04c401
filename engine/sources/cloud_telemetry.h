#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// What the cloud plays, reported to the editor side: grains, loop-head positions and stretch splices.
// The audio thread writes without blocking; one UI-thread reader copies.

struct CloudGrainRecord {
    float start;      // start / tape length
    float progress;   // envelope phase / 2
    float triangle;   // triangle of the progress
    float pan;        // -1..1
    float pitchRatio; // increment / 65536
    float size;       // size / tape length
    float head;       // 0, 1 or 2
};
static_assert(sizeof(CloudGrainRecord) == 28);

struct CloudLoopRecord {
    float position; // 0..1
    float velocity; // position change per second
    float one;
    std::int32_t head;
};
static_assert(sizeof(CloudLoopRecord) == 16);

struct CloudSpliceEvent {
    std::uint32_t time; // frames since the ring was last found empty
    float position;     // 0..1
    float windowSize;   // window size / 4096, 0..1
    std::int32_t head;
};
static_assert(sizeof(CloudSpliceEvent) == 16);

// Three slots and an exchange word whose bit 0x100 flags a fresh slot: each side always owns one whole
// slot, so the reader never sees a half-written one.
template <class Slot> class TripleBuffer {
public:
    static constexpr std::int32_t kFresh = 0x100;

    // Audio thread.
    Slot& WriteSlot() { return slots_[std::size_t(writer_)]; }
    void Publish() { writer_ = exchange_.exchange(writer_ | kFresh, std::memory_order_acq_rel) & 0xFF; }

    // UI thread (one reader): the freshest whole slot.
    const Slot& Acquire() {
        if ((exchange_.load(std::memory_order_acquire) & kFresh) != 0) {
            reader_ = exchange_.exchange(reader_, std::memory_order_acq_rel) & 0xFF;
        }
        return slots_[std::size_t(reader_)];
    }

private:
    std::array<Slot, 3> slots_{};
    std::int32_t writer_ = 0;
    std::int32_t reader_ = 1;
    std::atomic<std::int32_t> exchange_{2};
};

struct CloudGrainSlot {
    static constexpr int kCapacity = 96;
    std::array<CloudGrainRecord, kCapacity> records{};
    std::int32_t count = 0;
};

struct CloudLoopSlot {
    std::array<CloudLoopRecord, 3> records{};
    std::int32_t count = 0;
    std::int32_t generation = 0;
};

class CloudTelemetry {
public:
    static constexpr int kSpliceCapacity = 64;

    // UI thread: the capture switch. A rising edge asks for a fresh start and raises the generation, so
    // records captured before it are not returned.
    void SetCapture(bool on);
    bool CaptureOn() const { return on_.load(std::memory_order_relaxed); }
    std::int32_t Generation() const { return generation_.load(std::memory_order_acquire); }
    // Any thread (prepare): raises the generation.
    void NextGeneration() { generation_.fetch_add(1, std::memory_order_acq_rel); }
    // Audio thread: whether a capture reset was asked for since the last call.
    bool TakeReset() { return reset_.exchange(0, std::memory_order_acq_rel) != 0; }

    TripleBuffer<CloudGrainSlot> grains;
    TripleBuffer<CloudLoopSlot> loops;

    // Audio thread: splice events of the stretch heads.
    bool SpliceRingEmpty() const;
    bool PushSplice(const CloudSpliceEvent& event); // false when 64 are pending
    void PublishSplices() { writeCount_.store(pendingWrite_, std::memory_order_release); }

    // UI thread readers; each returns the number of records copied.
    int ReadGrains(CloudGrainRecord* out, int n);
    int ReadLoops(CloudLoopRecord* out, int n);
    // Copies splice events of the current generation while playback is STRETCH; otherwise drops them.
    int ReadSplices(CloudSpliceEvent* out, int n, bool stretch);

    // Audio-thread bookkeeping of the splice ring.
    std::uint64_t spliceClock = 0;
    bool spliceStarted = false;
    std::array<std::int32_t, 3> lastSource{};
    std::array<float, 3> previousLoopPosition{};

private:
    std::atomic<bool> on_{false};
    std::atomic<std::uint8_t> reset_{0};
    std::atomic<std::int32_t> generation_{0};

    std::array<CloudSpliceEvent, kSpliceCapacity> splices_{};
    std::array<std::int32_t, kSpliceCapacity> spliceGenerations_{};
    std::int32_t pendingWrite_ = 0; // audio thread's copy of the write count
    std::atomic<std::int32_t> writeCount_{0};
    std::atomic<std::int32_t> readCount_{0};
};
