/*
 * Schedules automatic notes, one sub-block at a time. Step takes the host position, serves a stop
 * request, releases notes whose hold has ended, and then runs steps either from the host's beat
 * grid or from a sample accumulator. Each step asks the player for a note, starts it through the
 * sink and keeps it in a hold slot until its release sample. The sample counter that times the
 * holds advances only while the clock plays.
 */
#include "engine/particle_clock.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr double kMinHoldSeconds = 0.05;
// A hold from a huge step interval still converts to a sample count (about 6,000 years at 48 kHz).
constexpr double kMaxHoldSamples = 9.0e15;
// Used in three units: samples against the accumulator, a fraction of a division on the grid, and
// beats at the end of a block.
constexpr double kStepEpsilon = 1e-6;
constexpr double kPendingPointEpsilon = 2e-6;
constexpr std::uint32_t kHashMultiplier = 0x9E3779B1u;

// Press and release must both go through this rounding, or the release would look up another key;
// 60.4 and 59.8 share key 60.
int NoteKey(float pitch) {
    return int(std::clamp(std::lround(pitch), 0l, 127l));
}

} // namespace

// The seed is stored before the flag, and the release order pairs with the exchange in Step, so
// the audio thread sees the seed with the flag. While the clock is stopped, the request stays
// pending.
void ParticleClock::RequestReseed(std::uint64_t seed) {
    reseedValue_.store(seed, std::memory_order_relaxed);
    reseedRequest_.store(true, std::memory_order_release);
}

// Synced, 1.5 beats at 120 BPM give 0.75 seconds.
double ParticleClock::IntervalSeconds() const {
    if (autoSync) {
        return double(autoDivisionBeats) * 60.0 / double(tempoBpm);
    }
    return autoPlay.rateSeconds;
}

void ParticleClock::ReleaseHold(HoldSlot& slot, ClockNoteSink& sink) {
    sink.StopNote(slot.note);
    const std::uint32_t id = ReleaseNoteEntry(noteIds_, NoteKey(slot.note));
    sink.Report({slot.note, id, 0, 1});
    slot.active = false;
}

void ParticleClock::ReleaseAll(ClockNoteSink& sink) {
    for (HoldSlot& slot : holds_) {
        if (slot.active) {
            ReleaseHold(slot, sink);
        }
    }
}

void ParticleClock::PublishWords() {
    stateWord_.store(player.StateWord(), std::memory_order_relaxed);
    stepWord_.store(player.StepWord(), std::memory_order_relaxed);
}

void ParticleClock::Step(int frames, double sampleRate, PitchList::View pool, ClockNoteSink& sink) {
    const double rate = sampleRate > 0.0 ? sampleRate : kDefaultRate;
    const int f = std::max(frames, 0);

    // Take the host position every block, so a clock that starts later compares against a current one.
    const bool fresh = hostPpqFresh.exchange(false, std::memory_order_acq_rel);
    const double position = hostPpq.load(std::memory_order_relaxed);
    bool onGrid = false;
    if (fresh) {
        // The grid needs an earlier position and a change from it. The first position is just
        // recorded, and a repeated one leaves the accumulator in charge.
        if (autoSync && !std::isnan(lastHostPpq_) && position != lastHostPpq_) {
            onGrid = true;
            if (position < lastHostPpq_) {
                gridPlayed_ = false; // the host jumped back: its grid points may play again
            }
        }
        lastHostPpq_ = position;
    }

    const int state = runState.load(std::memory_order_acquire);
    if (state == kStopRequested) {
        ReleaseAll(sink);
        int expected = kStopRequested;
        // The swap succeeds only from kStopRequested, so a restart written by the UI thread in the
        // meantime is not overwritten.
        runState.compare_exchange_strong(expected, kStopped, std::memory_order_acq_rel);
        return;
    }
    if (state != kPlaying) {
        return;
    }

    // Releases fall on block starts: with 64-frame blocks, a hold due at sample 1000 ends at 1024.
    // Running this before the steps frees slots for new notes.
    for (HoldSlot& slot : holds_) {
        if (slot.active && slot.releaseSample <= sampleCounter_) {
            ReleaseHold(slot, sink);
        }
    }
    if (reseedRequest_.exchange(false, std::memory_order_acq_rel)) {
        player.Reseed(reseedValue_.load(std::memory_order_relaxed), pool.count);
    }
    player.FollowTuringLength(std::clamp(autoPlay.turingLength, 1, kTuringSteps));

    const double interval = IntervalSeconds();
    // At least one sample per step, so the loop below shrinks the accumulator on every pass and
    // ends.
    intervalSamples_ = std::max(interval * rate, 1.0);
    if (onGrid) {
        HostGridStep(position, f, rate, pool, sink);
    } else {
        // The remainder carries over: with a 1000-sample interval and 300-frame blocks, the fourth
        // block reaches 1200, steps once and keeps 200.
        accumulator_ += double(f);
        while (accumulator_ >= intervalSamples_ - kStepEpsilon) {
            accumulator_ -= intervalSamples_;
            AutoStep(interval, rate, pool, sink);
        }
    }
    sampleCounter_ += std::uint64_t(f);
    PublishWords();
}

// Plays the multiples of the division that fall inside this block. At 120 BPM and 48 kHz, 480
// frames from beat 1.99 end at 2.01, so a half-beat division plays the point at 2.0 and leaves 240
// samples in the accumulator.
void ParticleClock::HostGridStep(double position, int frames, double rate, PitchList::View pool,
                                 ClockNoteSink& sink) {
    const double d = double(autoDivisionBeats);
    const double tempo = double(tempoBpm);
    const double end = position + double(frames) / rate * tempo / 60.0;
    double m = std::ceil(position / d - kStepEpsilon) * d;
    // Recovers a point that the last block left just before its end, when this block starts
    // slightly past it and the rounding up has already skipped it.
    if (gridPending_ && m > pendingGridPoint_ && position - pendingGridPoint_ < kPendingPointEpsilon) {
        m = pendingGridPoint_;
    }
    // A block can start within rounding distance of a point that was already played; moving on one
    // division avoids a double note.
    if (gridPlayed_ && std::fabs(m - lastGridPoint_) < d * kStepEpsilon) {
        m += d;
    }
    const double interval = d * 60.0 / tempo;
    bool playedNow = false;
    // A host position far from zero can make m + d round back to m; never step more often than
    // once a sample.
    for (int steps = 0; m < end - kStepEpsilon && steps <= frames; ++steps) {
        AutoStep(interval, rate, pool, sink);
        lastGridPoint_ = m;
        gridPlayed_ = true;
        playedNow = true;
        const double next = m + d;
        if (!(next > m)) {
            break;
        }
        m = next;
    }
    gridPending_ = m < end;
    if (gridPending_) {
        pendingGridPoint_ = m;
    }
    const double samplesPerStep = std::max(interval * rate, 1.0);
    if (playedNow) {
        const double sinceGrid = (end - lastGridPoint_) * 60.0 / tempo * rate;
        // Keeps the phase of the grid, so free running can take over when no new host position
        // arrives. The cap leaves at least one sample before the next step.
        accumulator_ = std::min(samplesPerStep - 1.0, sinceGrid);
    } else {
        accumulator_ = std::min(samplesPerStep - 1.0, accumulator_ + double(frames));
    }
}

void ParticleClock::AutoStep(double intervalSeconds, double rate, PitchList::View pool, ClockNoteSink& sink) {
    // Counted before the early returns, so rests and steps with an empty pool also move the serial
    // that PeekTuring reports.
    ++stepsRun_;
    if (pool.count < 1 || pool.data == nullptr) {
        return;
    }
    // The top byte of the wrapped product gives a phrase of 0..255 from the count before this
    // note: 0 gives 0, 1 gives 158.
    const std::uint32_t hash =
        (std::uint32_t(playedNotes.load(std::memory_order_relaxed)) * kHashMultiplier) >> 24;
    AutoNote note;
    if (!player.Choose(autoPlay, pool.count, note)) {
        return;
    }
    const float pitch = pool.data[std::clamp(note.degree, 0, pool.count - 1)];

    // The slot is freed before the new note starts, so a repeated pitch is not cut by the old release.
    HoldSlot* slot = nullptr;
    for (HoldSlot& s : holds_) {
        if (!s.active) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        // With the slots full, the note closest to its release gives way; on a tie the lower slot
        // does.
        slot = &holds_[0];
        for (HoldSlot& s : holds_) {
            if (s.releaseSample < slot->releaseSample) {
                slot = &s;
            }
        }
        ReleaseHold(*slot, sink);
    }

    playedNotes.fetch_add(1, std::memory_order_relaxed);
    sink.StartNote(pitch, note.velocity, int(hash));
    const std::uint32_t id = sink.NextNoteId();
    RecordNoteEntry(noteIds_, NoteKey(pitch), id);
    // The clamp keeps the velocity within the event's byte, where 300 would wrap to 44.
    sink.Report({pitch, id, std::uint8_t(std::clamp(note.velocity, 1, 127)), 0});

    // A gate of 0.5 on a 0.25 s step holds for 0.125 s; a gate of 0.1 is raised to 0.05 s.
    const double holdSeconds = std::max(double(autoPlay.gate) * intervalSeconds, kMinHoldSeconds);
    slot->active = true;
    slot->note = pitch;
    slot->releaseSample = sampleCounter_ + std::uint64_t(std::min(holdSeconds * rate, kMaxHoldSamples));
}

bool ParticleClock::PeekTuring(Upcoming& out) const {
    if (autoPlay.pattern != auto_pattern::kTuring || !player.TuringReady() ||
        runState.load(std::memory_order_relaxed) != kPlaying) {
        return false;
    }
    const int length = std::clamp(autoPlay.turingLength, 1, kTuringSteps);
    out.stepIndex = player.TuringPosition() % length;
    out.step = player.TuringAt(out.stepIndex);
    // With an interval of 12000 samples and 7200 accumulated, the next step is 4800 samples away.
    out.samplesUntil = std::max(0, int(std::ceil(intervalSamples_ - accumulator_)));
    out.serial = stepsRun_;
    return true;
}

// The engine's side: clock notes take the note path shared with host notes, and their events go to
// the side list that the audio thread drains after the block.
namespace {

class EngineClockSink final : public ClockNoteSink {
public:
    explicit EngineClockSink(Engine& engine) : e_(engine) {}

    void StartNote(float pitch, int velocity, int phrase) override {
        e_.voiceBridge.fixedPhrase = phrase;
        e_.NoteOnNow(pitch, velocity);
        // Reset at once, so the phrase doesn't stay set for later host notes.
        e_.voiceBridge.fixedPhrase = -1;
    }
    void StopNote(float pitch) override { e_.NoteOffNow(pitch); }
    std::uint32_t NextNoteId() override { return e_.NextNoteId(); }
    void Report(const ClockNoteEvent& event) override {
        DisplayEvent d;
        d.pitch = event.pitch;
        d.noteId = event.id;
        d.velocity = event.velocity;
        d.source = display_event::kParticleClock;
        d.kind = event.kind == 0 ? display_event::kPress : display_event::kRelease;
        e_.AppendSideListEvent(d);
    }

private:
    Engine& e_;
};

} // namespace

void Engine::StepParticleClock(int frames) {
    EngineClockSink sink(*this);
    // One snapshot serves the whole sub-block, so its steps choose from the same pitches even if
    // the UI thread publishes a new list.
    clock.Step(frames, sampleRate, notePool.Snapshot(), sink);
}
