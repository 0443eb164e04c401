#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Records the audio thread leaves for the Signal Bench; each has one writer and one reader, and an
// entry is written before the index that publishes it.

struct MidiMonitorEntry {
    std::uint64_t runId = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t other = 0; // 1 unless a channel note on, note off or controller 123
    double time = 0.0;
};

struct BenchBlockEntry {
    std::uint64_t runId = 0;
    float durationMicros = 0.0f;
    std::int32_t frames = 0;
    double sampleRate = 0.0;
};

template <typename Entry, int Size> struct DiagnosticRing {
    std::array<Entry, Size> entries{};
    std::atomic<std::uint64_t> writeIndex{0};
    std::atomic<std::uint64_t> readIndex{0};

    // Audio thread; false when the reader has fallen a whole ring behind.
    bool Append(const Entry& entry) {
        const std::uint64_t w = writeIndex.load(std::memory_order_relaxed);
        if (w - readIndex.load(std::memory_order_acquire) >= std::uint64_t(Size)) {
            return false;
        }
        entries[std::size_t(w % Size)] = entry;
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }
};

using MidiMonitorRing = DiagnosticRing<MidiMonitorEntry, 256>;
using BenchBlockLog = DiagnosticRing<BenchBlockEntry, 1024>;

struct BenchCounters {
    std::atomic<std::uint64_t> runId{0}; // 0: no bench run
    std::atomic<std::uint64_t> blockCount{0};
    std::atomic<std::uint64_t> overrunCount{0};
    std::atomic<std::uint64_t> midiMonitorOverflow{0};
    std::atomic<std::uint8_t> midiReceived{0}; // host MIDI arrived since the bench started
    // Written by the audio thread and the reset, read by the editor: relaxed, each value on its own.
    std::atomic<double> sampleRate{0.0};
    std::atomic<std::int32_t> blockSize{0};
    std::atomic<std::uint8_t> transportRunning{0};
};
