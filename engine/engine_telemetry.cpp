/*
 * Publishes voice state as a flat array of floats that a reader can copy without a lock. Both
 * publish methods raise the sequence counter to odd, store words, then raise it to even, which
 * works for one writer at a time. Read accepts a copy if the counter was even and unchanged around
 * it.
 */
#include "engine/engine_telemetry.h"

namespace {

// Word offsets in the record; arrays sit end to end, so the last ends at 240 + 96 = 336, which is
// kWords.
enum Word {
    kActive = 0,
    kRendered = 1,
    kCount0 = 2,
    kCount1 = 3,
    kValues = 4,
    kSustaining = 9,
    kPhraseSlot = 10,
    kVowel = 11,
    kNoteOnCount = 12,
    kFirstArray = 16,
    kSecondArray = 80,
    kWaveA = 144,
    kWaveB = 240,
};
// A float holds 24-bit integers exactly, so the count wraps: 16777216 is published as 0.
constexpr std::uint32_t kNoteOnCountMask = 0xFFFFFFu;

void CopyArray(std::atomic<float>* to, const float* from, int n) {
    for (int i = 0; i < n; ++i) {
        // A null source writes zeros, so no values from an earlier record remain.
        to[i].store(from != nullptr ? from[i] : 0.0f, std::memory_order_relaxed);
    }
}

} // namespace

void EngineTelemetry::Publish(int voicesRendered, const VoiceSnapshot& snapshot, const SlotState& slot) {
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    // Keeps the odd count ahead of the word stores: a reader that picks up a new word also sees
    // the counter change.
    std::atomic_thread_fence(std::memory_order_release);
    words_[kActive].store(1.0f, std::memory_order_relaxed);
    words_[kRendered].store(float(voicesRendered), std::memory_order_relaxed);
    words_[kCount0].store(float(snapshot.count0), std::memory_order_relaxed);
    words_[kCount1].store(float(snapshot.count1), std::memory_order_relaxed);
    CopyArray(&words_[kValues], snapshot.values, 5);
    words_[kSustaining].store(slot.sustaining ? 1.0f : 0.0f, std::memory_order_relaxed);
    words_[kPhraseSlot].store(float(slot.phraseSlot), std::memory_order_relaxed);
    words_[kVowel].store(float(slot.vowel), std::memory_order_relaxed);
    words_[kNoteOnCount].store(float(slot.noteOnCount & kNoteOnCountMask), std::memory_order_relaxed);
    CopyArray(&words_[kFirstArray], snapshot.first, kArrayWords);
    CopyArray(&words_[kSecondArray], snapshot.second, kArrayWords);
    CopyArray(&words_[kWaveA], snapshot.waveA, kWaveWords);
    CopyArray(&words_[kWaveB], snapshot.waveB, kWaveWords);
    sequence_.fetch_add(1, std::memory_order_release);
}

void EngineTelemetry::PublishInactive(int voicesRendered) {
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    words_[kActive].store(0.0f, std::memory_order_relaxed);
    words_[kRendered].store(float(voicesRendered), std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_release);
}

bool EngineTelemetry::Read(float* out) const {
    if (out == nullptr) {
        return false;
    }
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const std::int32_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            // A write in progress uses up an attempt without waiting.
            continue;
        }
        for (int i = 0; i < kWords; ++i) {
            out[i] = words_[std::size_t(i)].load(std::memory_order_relaxed);
        }
        // Keeps the word loads before the recheck; if before was 4 and a write began, the counter
        // is now 5 and the copy is retried.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
            return before != 0;
        }
    }
    return false;
}
