/*
 * Moves the clock design computation off the audio side onto a polling thread.
 * PublishDesignSnapshot writes context and settings into atomic slots under a sequence number that
 * is odd during a write and even afterwards. RunDesignWorker copies a completed snapshot, rebuilds
 * both structures, computes the design and publishes the context it used. Start and Stop control
 * the thread's lifetime.
 */
#include "plugin/quorvel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kContextValues = DesignSnapshot::kValueCount - kClockSettingsWords;

std::array<double, DesignSnapshot::kValueCount> SnapshotValues(const ClockContext& c,
                                                               const ClockSettings& s) {
    // The order of these slots is a contract with RunDesignWorker, which reads them back by index;
    // the settings words follow from kContextValues on.
    std::array<double, DesignSnapshot::kValueCount> values = {
        c.synced ? 1.0 : 0.0, double(c.mode), c.bpm, c.bufferSeconds, c.sampleRate, double(c.cloudPosition)};
    const auto words = ClockSettingsWords(s);
    std::copy(words.begin(), words.end(), values.begin() + kContextValues);
    return values;
}

// NaN against anything counts as a change.
bool Same(double a, double b) {
    return a == b;
}

} // namespace

// Must have a single caller at a time, because the sequence is read and then stored without a
// compare-and-swap. Returns the sequence of the snapshot now in place, unchanged when no value
// differs.
std::int32_t Quorvel::PublishDesignSnapshot(const ClockContext& context, const ClockSettings& settings) {
    const auto values = SnapshotValues(context, settings);
    std::int32_t sequence = worker_.sequence.load(std::memory_order_relaxed);
    // Zero means nothing has been published yet, so the first call writes whatever the slots hold.
    bool changed = sequence == 0;
    for (int i = 0; i < DesignSnapshot::kValueCount && !changed; ++i) {
        changed =
            !Same(worker_.snapshot[std::size_t(i)].load(std::memory_order_relaxed), values[std::size_t(i)]);
    }
    if (!changed) {
        return sequence;
    }
    // Going from 4, the sequence reads 5 while the slots change and 6 once they are complete.
    worker_.sequence.store(sequence + 1, std::memory_order_seq_cst);
    for (int i = 0; i < DesignSnapshot::kValueCount; ++i) {
        worker_.snapshot[std::size_t(i)].store(values[std::size_t(i)], std::memory_order_relaxed);
    }
    worker_.sequence.store(sequence + 2, std::memory_order_seq_cst);
    return sequence + 2;
}

void Quorvel::StartDesignWorker() {
    // An earlier thread must be joined first: assigning to a joinable std::thread terminates the
    // program. The stop flag is cleared only after that join.
    StopDesignWorker();
    worker_.stop.store(false);
    worker_.thread = std::thread(&Quorvel::RunDesignWorker, this); // throws std::system_error on failure
}

void Quorvel::StopDesignWorker() {
    worker_.stop.store(true);
    // Harmless before a start or after an earlier stop, when the thread is not joinable; the id
    // test keeps the worker from joining itself.
    if (worker_.thread.joinable() && worker_.thread.get_id() != std::this_thread::get_id()) {
        worker_.thread.join();
    }
}

void Quorvel::RunDesignWorker() {
    using Clock = std::chrono::steady_clock;
    while (!worker_.stop.load(std::memory_order_acquire)) {
        const auto started = Clock::now();
        const std::int32_t s = worker_.sequence.load(std::memory_order_seq_cst);
        if (s != 0 && (s & 1) == 0 && s != worker_.lastSequence.load(std::memory_order_relaxed)) {
            std::array<double, DesignSnapshot::kValueCount> v{};
            for (int i = 0; i < DesignSnapshot::kValueCount; ++i) {
                v[std::size_t(i)] = worker_.snapshot[std::size_t(i)].load(std::memory_order_relaxed);
            }
            // If the number moved during the copy, the values are dropped and lastSequence stays
            // as it was, so the next pass tries again.
            if (worker_.sequence.load(std::memory_order_seq_cst) == s) {
                ClockContext context;
                context.synced = std::isnan(v[0]) || v[0] != 0.0;
                context.mode = std::isfinite(v[1]) ? std::int32_t(v[1]) : 0;
                context.bpm = v[2];
                context.bufferSeconds = v[3];
                context.sampleRate = v[4];
                context.cloudPosition = float(v[5]);
                std::array<float, kClockSettingsWords> words{};
                std::transform(v.begin() + kContextValues, v.end(), words.begin(),
                               [](double x) { return float(x); });
                const ClockSettings settings = ClockSettingsFromWords(words);

                // The audio side reads the published context only while busy is clear.
                worker_.busy.exchange(true, std::memory_order_seq_cst);
                // A reader that got in before busy was set finishes first; later ones see busy and
                // leave without reading.
                while (worker_.audioSide.load(std::memory_order_seq_cst) != 0) {
                    std::this_thread::yield();
                }
                ComputeClockDesign(worker_.engine, context, settings);
                worker_.publishedContext = context;
                worker_.publishedSettings = settings;
                // Stored before busy is cleared, so an audio side that sees busy clear also finds
                // the sequence belonging to this context.
                worker_.lastSequence.store(s, std::memory_order_release);
                worker_.busy.store(false, std::memory_order_seq_cst);
            }
        }
        // The interval counts from the start of the pass, so computing time is part of the
        // millisecond.
        std::this_thread::sleep_until(started + std::chrono::milliseconds(1));
    }
}
