/*
 * Tests the clock that plays notes by itself, at two levels. The direct tests step a ParticleClock
 * through ClockFixture, whose sink records notes and events stamped with the sample counter at the
 * start of the block. The engine tests go through the C API, process audio blocks and drain
 * display events, or read the clock's fields to check clamping. Random draws are seeded wherever a
 * test depends on the exact sequence, and Play renders whole takes so that two runs can be
 * compared note by note and sample by sample.
 */
#include "engine/particle_clock.h"

#include "engine/display_event_ring.h"
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/sources/shared_noise.h"
#include "tests/engine/engine_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Records what the clock plays, with the sample counter at which it happened.
class RecordingSink final : public ClockNoteSink {
public:
    struct Entry {
        char what; // '+' note on, '-' note off
        float pitch;
        int velocity;
        std::uint64_t at;
    };
    // Presses and releases share one list in call order, so a test can find a note's release by
    // looking at the next entry.
    std::vector<Entry> notes;
    std::vector<ClockNoteEvent> events;
    // Set by ClockFixture::Run before each block, so everything played within one block carries
    // the same time.
    std::uint64_t now = 0;
    // Incremented before use, so ids start at 1 and 0 is free to mean that no note is open.
    std::uint32_t serial = 0;

    void StartNote(float pitch, int velocity, int) override { notes.push_back({'+', pitch, velocity, now}); }
    void StopNote(float pitch) override { notes.push_back({'-', pitch, 0, now}); }
    std::uint32_t NextNoteId() override { return ++serial; }
    void Report(const ClockNoteEvent& event) override { events.push_back(event); }
};

struct ClockFixture {
    ParticleClock clock;
    RecordingSink sink;
    std::vector<float> pool{60.0f, 62.0f, 64.0f, 65.0f, 67.0f, 69.0f, 71.0f, 72.0f};

    // A fixed seed, a rising pattern and no velocity jitter keep runs repeatable; storing kPlaying
    // sets the clock going without a separate start call.
    ClockFixture() {
        clock.Seed(1);
        clock.autoPlay.pattern = auto_pattern::kUp;
        clock.autoPlay.velocityJitter = 0;
        clock.runState.store(ParticleClock::kPlaying);
    }
    void Run(int blocks, int frames = kBlock) {
        for (int i = 0; i < blocks; ++i) {
            // Must be read before Step, which advances the counter; recorded times are thus block
            // starts, exact only to one block.
            sink.now = clock.SampleCounter();
            clock.Step(frames, kRate, {pool.data(), int(pool.size())}, sink);
        }
    }
    int Count(char what) const {
        int n = 0;
        for (const auto& e : sink.notes) {
            n += e.what == what ? 1 : 0;
        }
        return n;
    }
};

EnginePtr MakeEngine(double rate = kRate, int block = kBlock) {
    return EnginePtr(engine_create(rate, block));
}

} // namespace

TEST(ParticleClock, FreeStepsFollowTheRateAndHoldForTheGate) {
    ClockFixture f;
    f.clock.autoPlay.rateSeconds = 0.25; // 12000 samples
    f.clock.autoPlay.gate = 0.5f;
    // 188 blocks make 48128 samples, which hold the steps at 12000, 24000, 36000 and 48000. A note
    // at sample 0 would make five.
    f.Run(int(kRate) / kBlock + 1); // just over one second
    ASSERT_EQ(f.Count('+'), 4);
    // Stopping one entry early skips a last note that is still held when the run ends.
    for (std::size_t i = 0; i + 1 < f.sink.notes.size(); ++i) {
        if (f.sink.notes[i].what == '+') {
            const auto& off = f.sink.notes[i + 1];
            ASSERT_EQ(off.what, '-');
            // 6000 samples of gate, released at the first block boundary after it.
            EXPECT_GE(off.at - f.sink.notes[i].at, 6000u);
            EXPECT_LT(off.at - f.sink.notes[i].at, 6000u + kBlock);
        }
    }
}

TEST(ParticleClock, ShortGatesHoldAtLeastFiftyMilliseconds) {
    // The gate alone would give 12.5 ms and 5 ms, both under the 50 ms floor, which is 2400
    // samples.
    for (double interval : {0.25, 0.1}) {
        ClockFixture f;
        f.clock.autoPlay.rateSeconds = interval;
        f.clock.autoPlay.gate = 0.05f;
        // 16640 samples leave room for a step at 12000 and its release 2400 later. The short
        // blocks tighten the upper bound on the hold to 64 samples.
        f.Run(260, 64);
        ASSERT_GE(f.Count('+'), 1) << interval;
        ASSERT_GE(f.Count('-'), 1) << interval;
        const std::uint64_t held = f.sink.notes[1].at - f.sink.notes[0].at;
        EXPECT_GE(held, 2400u) << interval;
        EXPECT_LT(held, 2400u + 64u) << interval;
    }
}

TEST(ParticleClock, NinthOverlappingNoteReleasesTheSlotDueFirst) {
    ClockFixture f;
    f.clock.autoPlay.rateSeconds = 0.01; // a step every 480 samples
    f.clock.autoPlay.gate = 1.0f;        // each note held 0.05 s = 2400 samples: five overlap
    f.Run(1, 480 * 9);                   // nine steps in one block: all at the same sample counter
    // The first eight take the eight slots; the ninth frees the slot due first (the lowest index
    // among equals), whose note is the first one played.
    ASSERT_EQ(f.Count('+'), 9);
    // The block's 4320 samples outlast the 2400-sample hold, yet only the displaced note is
    // released, because holds do not end in the middle of a block.
    ASSERT_EQ(f.Count('-'), 1);
    // The release must come before the ninth press, so that the slot is free when the new note
    // takes it.
    EXPECT_EQ(f.sink.notes[8].what, '-');
    EXPECT_EQ(f.sink.notes[8].pitch, f.sink.notes[0].pitch);
    EXPECT_EQ(f.sink.notes[9].what, '+');
}

TEST(ParticleClock, ReleaseEventsCarryThePressIds) {
    ClockFixture f;
    f.clock.autoPlay.rateSeconds = 0.05;
    f.Run(100);
    ASSERT_GT(f.sink.events.size(), 10u);
    // One cell for each MIDI key, holding the id of its open press, or 0 when the key is up.
    std::vector<std::uint32_t> open(128, 0);
    for (const ClockNoteEvent& e : f.sink.events) {
        const int key = int(e.pitch);
        if (e.kind == 0) {
            // A second press of a key before its release would overwrite the id that the release
            // has to match.
            EXPECT_EQ(open[std::size_t(key)], 0u);
            EXPECT_GE(e.velocity, 1);
            open[std::size_t(key)] = e.id;
        } else {
            EXPECT_EQ(e.id, open[std::size_t(key)]);
            EXPECT_EQ(e.velocity, 0);
            open[std::size_t(key)] = 0;
        }
    }
}

TEST(ParticleClock, StopReleasesHeldNotesAndAcknowledges) {
    ClockFixture f;
    f.clock.autoPlay.rateSeconds = 0.05;
    f.clock.autoPlay.gate = 1.0f;
    // 2560 samples, just enough for the first step at 2400, whose note is still held when the stop
    // is requested.
    f.Run(10);
    const int played = f.Count('+');
    ASSERT_GT(played, 0);
    // A stop is a request: the next Step releases the held notes and then sets kStopped itself.
    f.clock.runState.store(ParticleClock::kStopRequested);
    f.Run(1);
    EXPECT_EQ(f.Count('+'), f.Count('-'));
    EXPECT_EQ(f.clock.runState.load(), ParticleClock::kStopped);
    // 12800 samples would hold five more steps if the clock were still running.
    f.Run(50);
    EXPECT_EQ(f.Count('+'), played);
    for (int s = 0; s < ParticleClock::kHoldSlots; ++s) {
        EXPECT_FALSE(f.clock.HoldSlotActive(s));
    }
}

TEST(ParticleClock, HostGridPlaysOnEveryDivision) {
    ClockFixture f;
    f.clock.autoSync = true;
    f.clock.autoDivisionBeats = 0.5f; // eighth notes: 0.25 s at 120 BPM
    f.clock.tempoBpm = 120.0f;
    // At 120 BPM there are 2 beats a second, so a block covers 256 / 48000 * 2 = 0.0107 beats.
    const double beatsPerBlock = double(kBlock) / kRate * 2.0;
    std::vector<double> onsets;
    double ppq = 10.0;
    // 400 blocks cover about 4.27 beats, from 10.0 to 14.27, which hold the eight points from 10.5
    // to 14.0.
    for (int b = 0; b < 400; ++b) {
        f.clock.hostPpq.store(ppq);
        // The flag marks the position as new, so it is set again for every block, after the
        // position itself.
        f.clock.hostPpqFresh.store(true);
        const std::size_t before = f.sink.notes.size();
        f.Run(1);
        for (std::size_t i = before; i < f.sink.notes.size(); ++i) {
            if (f.sink.notes[i].what == '+') {
                onsets.push_back(ppq);
            }
        }
        ppq += beatsPerBlock;
    }
    // The first block only records the position; then one note a grid point, in the block that
    // holds it.
    ASSERT_GE(onsets.size(), 8u);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // The count starts at 10.5 although 10.0 is on the grid too, because the first block plays
        // no grid note.
        const double point = 10.5 + 0.5 * double(i);
        // The small allowance absorbs rounding from adding beatsPerBlock hundreds of times.
        EXPECT_LE(onsets[i], point + 1e-9) << i;
        EXPECT_GT(onsets[i] + beatsPerBlock, point) << i;
    }
}

TEST(ParticleClock, HostPositionFarFromZeroCannotHang) {
    // At 2^50 quarter notes a 1/64 division is below the spacing of doubles: m + d rounds back to m.
    ClockFixture f;
    f.clock.autoSync = true;
    f.clock.autoDivisionBeats = 1.0f / 64.0f;
    f.clock.tempoBpm = 300.0f;
    // This is 2^50, where neighbouring doubles are 0.25 apart: adding 1.0 still moves the
    // position, while adding 1/64 does not.
    const double far = 1125899906842624.0;
    f.clock.hostPpq.store(far);
    f.clock.hostPpqFresh.store(true);
    f.Run(1, 4096); // only records the position (and steps freely)
    const int before = f.Count('+');
    f.clock.hostPpq.store(far + 1.0);
    f.clock.hostPpqFresh.store(true);
    f.Run(1, 4096);
    // One beat holds 64 such divisions, but the clock must give up after one note when the next
    // grid point cannot advance.
    EXPECT_EQ(f.Count('+') - before, 1);
}

TEST(ParticleClock, NewEngineIsSilentUntilEnabled) {
    auto e = MakeEngine();
    engine_set_auto_rate_seconds(e.get(), 0.05f);
    std::vector<float> l(kBlock), r(kBlock);
    DisplayEvent events[64];
    // 25600 samples span ten intervals of 2400, so a clock that ran without being enabled would
    // show up here.
    for (int b = 0; b < 100; ++b) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        ASSERT_EQ(engine_drain_events(e.get(), events, 64), 0);
    }
    // A fixed seed: the player's probability draws may rest on any step.
    engine_reseed_auto(e.get(), 3);
    engine_set_auto_enabled(e.get(), true);
    int presses = 0;
    // 51200 samples hold about 21 steps; asking for more than 5 presses leaves room for rests.
    for (int b = 0; b < 200; ++b) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        const int n = engine_drain_events(e.get(), events, 64);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(events[i].source, display_event::kParticleClock);
            presses += events[i].kind == display_event::kPress ? 1 : 0;
        }
    }
    EXPECT_GT(presses, 5);
}

namespace {

struct Take {
    std::vector<DisplayEvent> events;
    std::vector<float> audio;
};

// Renders 300 blocks, about 1.6 seconds, on a new engine and returns every drained event with the
// audio. The seed is used only when reseed is true.
Take Play(bool reseed, std::uint64_t seed, bool sing = false) {
    // This noise lives outside the engine, so without the reset a second take would continue where
    // the first left off and its audio would differ.
    shared_noise::Reseed();
    auto e = MakeEngine();
    engine_set_cloud_seed_deterministic(e.get(), true);
    const float pool[] = {57.0f, 60.0f, 62.0f, 64.0f, 67.0f, 69.0f, 72.0f};
    engine_set_auto_notes(e.get(), pool, 7);
    engine_set_auto_rate_seconds(e.get(), 0.06f);
    engine_set_auto_turing_lock(e.get(), 0.4f);
    if (sing) {
        engine_set_vocal_synth(e.get(), true);
        engine_set_vocal_mix(e.get(), 0.7f, 0.3f);
        engine_set_vocal_vocalize(e.get(), 0.8f);
    }
    // Done before the clock is enabled, so that the first step already draws from the given seed.
    if (reseed) {
        engine_reseed_auto(e.get(), seed);
    }
    engine_set_auto_enabled(e.get(), true);
    Take take;
    std::vector<float> l(kBlock), r(kBlock);
    DisplayEvent events[64];
    for (int b = 0; b < 300; ++b) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        const int n = engine_drain_events(e.get(), events, 64);
        take.events.insert(take.events.end(), events, events + n);
        // Each block is stored as all of its left samples, then all of its right; comparing takes
        // needs only the same layout in both.
        take.audio.insert(take.audio.end(), l.begin(), l.end());
        take.audio.insert(take.audio.end(), r.begin(), r.end());
    }
    return take;
}

// Two takes match when they have the same number of events and agree in pitch, velocity, kind and
// note id, in order. Audio is compared separately.
bool SameNotes(const Take& a, const Take& b) {
    if (a.events.size() != b.events.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        if (a.events[i].pitch != b.events[i].pitch || a.events[i].velocity != b.events[i].velocity ||
            a.events[i].kind != b.events[i].kind || a.events[i].noteId != b.events[i].noteId) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ParticleClock, EnginesDifferUntilReseededAlike) {
    EXPECT_FALSE(SameNotes(Play(false, 0), Play(false, 0))); // seeded by the system random device

    const Take a = Play(true, 0x5EEDull);
    const Take b = Play(true, 0x5EEDull);
    ASSERT_GT(a.events.size(), 20u);
    EXPECT_TRUE(SameNotes(a, b));
    ASSERT_EQ(a.audio.size(), b.audio.size());
    EXPECT_EQ(a.audio, b.audio);
    float peak = 0.0f;
    for (float x : a.audio) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
    }
    // Without this, two silent takes would pass as equal.
    EXPECT_GT(peak, 1e-3f);
    EXPECT_FALSE(SameNotes(a, Play(true, 0x5EEEull)));

    // The sung voices the clock drives repeat as exactly.
    const Take sungA = Play(true, 0x5EEDull, true);
    const Take sungB = Play(true, 0x5EEDull, true);
    // Singing may change the sound but not the notes: the clock's draws must come out the same
    // with the voices on.
    EXPECT_TRUE(SameNotes(sungA, a));
    EXPECT_EQ(sungA.audio, sungB.audio);
    EXPECT_NE(sungA.audio, a.audio);
}

TEST(ParticleClock, FullSideListCountsOverflowButTheNoteSounds) {
    auto e = MakeEngine();
    engine_set_auto_rate_seconds(e.get(), 0.01f);
    engine_set_auto_gate(e.get(), 0.05f);
    engine_reseed_auto(e.get(), 9);
    engine_set_auto_enabled(e.get(), true);
    std::vector<float> l(kBlock), r(kBlock);
    const std::int32_t before = e->clock.playedNotes.load();
    // Never drained: 64 events fill the side list, the rest overflow.
    for (int b = 0; b < 200; ++b) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
    }
    const std::int32_t played = e->clock.playedNotes.load() - before;
    // At one step every 480 samples, 51200 samples give up to 106 notes. More than 64 played means
    // that notes kept sounding after the list was full.
    EXPECT_GT(played, 64);
    EXPECT_EQ(e->sideEvents.count, display_event::kSideListCapacity);
    EXPECT_GT(e->eventOverflow.load(), 0);
}

TEST(ParticleClock, SettersClampAsTheControlsExpect) {
    auto e = MakeEngine();
    engine_set_auto_division(e.get(), 0.0f);
    EXPECT_FLOAT_EQ(e->clock.autoDivisionBeats, 1.0f / 64.0f);
    engine_set_auto_rate_seconds(e.get(), 0.001f);
    // The limit is a float widened to double, which is not the same number as the double 0.01.
    EXPECT_DOUBLE_EQ(e->clock.autoPlay.rateSeconds, double(0.01f));
    engine_set_auto_gate(e.get(), 0.0f);
    EXPECT_FLOAT_EQ(e->clock.autoPlay.gate, 0.05f);
    engine_set_auto_velocity(e.get(), 1, 100);
    EXPECT_EQ(e->clock.autoPlay.velocity, 1);
    EXPECT_EQ(e->clock.autoPlay.velocityJitter, 64);
    engine_set_auto_octaves(e.get(), 12);
    EXPECT_EQ(e->clock.autoPlay.octaves, 8);
    engine_set_auto_turing_length(e.get(), 0);
    EXPECT_EQ(e->clock.autoPlay.turingLength, 1);

    // Applying a whole settings struct limits its fields too: 40 steps become 16, a range of 3
    // becomes 1, a probability of -1 becomes 0, and a NaN gate lock becomes 0.
    AutoPlaySettings s;
    s.turingLength = 40;
    s.turingGateLock = std::numeric_limits<float>::quiet_NaN();
    s.turingRange = 3.0f;
    s.probability = -1.0f;
    engine_apply_auto_settings(e.get(), s);
    EXPECT_EQ(e->clock.autoPlay.turingLength, 16);
    EXPECT_EQ(e->clock.autoPlay.turingGateLock, 0.0f);
    EXPECT_EQ(e->clock.autoPlay.turingRange, 1.0f);
    EXPECT_EQ(e->clock.autoPlay.probability, 0.0f);

    // Nothing to compare here: the calls pass if they return without touching the null engine.
    engine_reseed_auto(nullptr, 1);
    engine_set_auto_gate(nullptr, 1.0f);
}
