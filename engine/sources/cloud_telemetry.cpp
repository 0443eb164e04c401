/*
 * Hands cloud data from the audio thread to one UI reader. Grain and loop snapshots come from
 * triple buffers, while splice events pass through a ring. PushSplice fills cells the reader
 * cannot see yet, PublishSplices then releases them, and ReadSplices gives the cells back by
 * moving readCount_. Generation stamps let the reader drop loop and splice data from an earlier
 * capture.
 */
#include "engine/sources/cloud_telemetry.h"

#include <algorithm>

void CloudTelemetry::SetCapture(bool on) {
    const bool was = on_.load(std::memory_order_relaxed);
    // Only a rising edge raises the generation; calling with true again leaves records already
    // captured valid.
    if (on && !was) {
        reset_.store(1, std::memory_order_release);
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    on_.store(on, std::memory_order_release);
}

bool CloudTelemetry::SpliceRingEmpty() const {
    return readCount_.load(std::memory_order_acquire) == pendingWrite_;
}

bool CloudTelemetry::PushSplice(const CloudSpliceEvent& event) {
    // Both counts run on and are masked only for indexing, so their difference is the fill. With
    // 70 pushed and 6 read the ring is full; after one more read the event goes to cell 70 & 63 =
    // 6.
    if (pendingWrite_ - readCount_.load(std::memory_order_acquire) >= kSpliceCapacity) {
        return false;
    }
    const std::size_t at = std::size_t(pendingWrite_ & (kSpliceCapacity - 1));
    splices_[at] = event;
    spliceGenerations_[at] = Generation();
    pendingWrite_ += 1;
    return true;
}

int CloudTelemetry::ReadGrains(CloudGrainRecord* out, int n) {
    if (out == nullptr || n <= 0) {
        return 0;
    }
    const CloudGrainSlot& slot = grains.Acquire();
    const int count = std::clamp(std::min(n, slot.count), 0, CloudGrainSlot::kCapacity);
    std::copy(slot.records.begin(), slot.records.begin() + count, out);
    return count;
}

int CloudTelemetry::ReadLoops(CloudLoopRecord* out, int n) {
    if (!CaptureOn() || out == nullptr || n <= 0) {
        return 0;
    }
    const CloudLoopSlot& slot = loops.Acquire();
    if (slot.generation != Generation()) {
        return 0;
    }
    const int count = std::clamp(std::min(n, slot.count), 0, int(slot.records.size()));
    std::copy(slot.records.begin(), slot.records.begin() + count, out);
    return count;
}

int CloudTelemetry::ReadSplices(CloudSpliceEvent* out, int n, bool stretch) {
    if (!CaptureOn() || out == nullptr || n <= 0) {
        return 0;
    }
    const std::int32_t write = writeCount_.load(std::memory_order_acquire);
    if (!stretch) {
        readCount_.store(write, std::memory_order_release);
        return 0;
    }
    const std::int32_t generation = Generation();
    std::int32_t read = readCount_.load(std::memory_order_relaxed);
    int copied = 0;
    while (read != write && copied < n) {
        const std::size_t at = std::size_t(read & (kSpliceCapacity - 1));
        // Stale events are consumed but do not count towards n.
        if (spliceGenerations_[at] == generation) {
            out[copied++] = splices_[at];
        }
        read += 1;
    }
    readCount_.store(read, std::memory_order_release);
    return copied;
}
