#pragma once

#include "engine/auto_play_settings.h"
#include "engine/auto_player.h"
#include "engine/note_table.h"
#include "engine/pitch_list.h"
#include "engine/relaxed.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

// A clock note as the event list reports it: kind 0 press, 1 release.
struct ClockNoteEvent {
    float pitch = 0.0f;
    std::uint32_t id = 0;
    std::uint8_t velocity = 0;
    std::uint8_t kind = 0;
};

// Where the clock's notes go. The engine plays them through its note path and reports them in its
// event side list; tests record them. Audio thread.
class ClockNoteSink {
public:
    // The note-on path, with `phrase` as the sung voices' fixed phrase for this note only.
    virtual void StartNote(float pitch, int velocity, int phrase) = 0;
    virtual void StopNote(float pitch) = 0;
    virtual std::uint32_t NextNoteId() = 0;
    virtual void Report(const ClockNoteEvent& event) = 0;

protected:
    ~ClockNoteSink() = default;
};

// The engine's note scheduler: advances a free-running or host-grid step clock once per sub-block,
// lets the auto-player choose a note at each step, plays it and releases it after its gate time.
// Settings are plain stores from the UI thread; Step runs on the audio thread.
struct ParticleClock {
    static constexpr int kHoldSlots = 8;
    static constexpr int kClockNoteIds = 16;
    enum RunState : int { kPlaying = 0, kStopRequested = 1, kStopped = 2 };

    // Settings (UI thread stores, read once a step).
    AutoPlaySettings autoPlay{};
    Relaxed<float> tempoBpm = 120.0f; // read by the editor
    bool autoSync = false;
    float autoDivisionBeats = 1.5f;
    bool hostPlaying = false;
    // Host position in quarter notes and its fresh flag, taken by the audio thread with an exchange.
    std::atomic<double> hostPpq{0.0};
    std::atomic<bool> hostPpqFresh{false};
    // The UI thread writes 0 or 1; the audio thread moves 1 to 2 with a compare-and-swap.
    std::atomic<int> runState{kStopped};
    std::atomic<std::int32_t> playedNotes{0}; // read by the editor

    // Seeds the random state directly (construction); any thread before the first render.
    void Seed(std::uint64_t state) { player.random.Seed(state); }
    // Any thread: the next step restarts every pattern from this seed.
    void RequestReseed(std::uint64_t seed);

    // Audio thread: one sub-block of `frames` at `sampleRate` (48000 when not positive).
    void Step(int frames, double sampleRate, PitchList::View pool, ClockNoteSink& sink);

    // The Turing step that plays next, for the sung voices' look-ahead. False unless the Turing
    // pattern runs with its register drawn. `serial` counts the steps run so far.
    struct Upcoming {
        int samplesUntil = 0;
        int stepIndex = 0;
        TuringStep step{};
        std::uint64_t serial = 0;
    };
    bool PeekTuring(Upcoming& out) const;

    std::uint32_t StateWord() const { return stateWord_.load(std::memory_order_relaxed); }
    std::uint32_t StepWord() const { return stepWord_.load(std::memory_order_relaxed); }
    std::uint64_t SampleCounter() const { return sampleCounter_; }
    bool HoldSlotActive(int slot) const { return holds_[std::size_t(slot)].active; }

    AutoPlayer player;

private:
    struct HoldSlot {
        bool active = false;
        float note = 0.0f;
        std::uint64_t releaseSample = 0;
    };

    void ReleaseHold(HoldSlot& slot, ClockNoteSink& sink);
    void ReleaseAll(ClockNoteSink& sink);
    double IntervalSeconds() const;
    void HostGridStep(double position, int frames, double rate, PitchList::View pool, ClockNoteSink& sink);
    void AutoStep(double intervalSeconds, double rate, PitchList::View pool, ClockNoteSink& sink);
    void PublishWords();

    std::array<HoldSlot, kHoldSlots> holds_{};
    NoteTable<kClockNoteIds> noteIds_; // pairs each release with the id of its press
    std::atomic<std::uint64_t> reseedValue_{0};
    std::atomic<bool> reseedRequest_{false};
    std::atomic<std::uint32_t> stateWord_{0};
    std::atomic<std::uint32_t> stepWord_{0};

    double accumulator_ = 0.0; // samples since the last step
    double intervalSamples_ = 0.0;
    std::uint64_t sampleCounter_ = 0;
    std::uint64_t stepsRun_ = 0;
    double lastHostPpq_ = std::numeric_limits<double>::quiet_NaN();
    double lastGridPoint_ = 0.0;
    double pendingGridPoint_ = 0.0;
    bool gridPlayed_ = false;
    bool gridPending_ = false;
};
