/*
 * Drives the engine through its C functions and checks the sung voice both in the sound and in the
 * bridge's own state. A change of body or text builds new voices on the calling thread and leaves
 * them in pending, from where engine_process moves them into voices. An old voice that still
 * sounds fades out as retiring and then waits in discard, a silent one goes straight to discard,
 * and the next rebuild frees it. Notes, from the caller or the clock, take voice slots, and a
 * slot's control holds its phrase and countdowns.
 */
#include "engine/voice_bridge.h"

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "tests/engine/engine_ptr.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"
#include "velodrae.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
// A block lasts 256 / 48000 s = 5.33 ms, the unit behind the block counts below: 40 blocks are 213
// ms.
constexpr int kBlock = 256;

EnginePtr MakeEngine(double rate = kRate) {
    return EnginePtr(engine_create(rate, kBlock));
}

// An engine whose notes sing: the vocal exciter drives RES A and the direct path is off, so the
// output comes through the resonators only.
EnginePtr SingingEngine() {
    EnginePtr e = MakeEngine();
    engine_set_vocal_synth(e.get(), true);
    engine_set_vocal_mix(e.get(), 1.0f, 0.0f);
    engine_set_texture_mix(e.get(), 0.0f);
    return e;
}

struct Render {
    std::vector<float> out;      // left output
    std::vector<float> voiceSum; // the voice mix of every sub-block
};

// The vectors made here allocate, so the test that counts allocations calls engine_process itself.
void Play(Engine* e, int blocks, Render* into = nullptr) {
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < blocks; ++b) {
        engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        if (into != nullptr) {
            into->out.insert(into->out.end(), l.begin(), l.end());
            const float* v = e->voiceSum.data();
            // A block in which no voice step ran adds nothing, so voiceSum can end up shorter than
            // out. A test that needs both in step compares their sizes first.
            into->voiceSum.insert(into->voiceSum.end(), v, v + (e->voiceStepRan ? kBlock : 0));
        }
    }
}

float Rms(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += double(x[i]) * double(x[i]);
    }
    return n > 0 ? float(std::sqrt(sum / double(n))) : 0.0f;
}

} // namespace

TEST(VoiceBridge, PhraseChoiceFollowsVocalize) {
    struct Case {
        float vocalize;
        int minPhrases; // of 256 seeds
        int maxPhrases;
        int rowsBelow;
    };
    // A row below 0 means no phrase. 0.005 must behave like 0, 0.3 sings a phrase for some seeds
    // and from the first 6 rows only, and 1 sings one for every seed out of 16 rows.
    for (const Case c :
         {Case{0.0f, 0, 0, 0}, Case{0.005f, 0, 0, 0}, Case{0.3f, 60, 180, 6}, Case{1.0f, 256, 256, 16}}) {
        int phrases = 0;
        for (std::uint32_t seed = 0; seed < 256; ++seed) {
            const int row = ChooseBuiltinPhrase(c.vocalize, seed);
            EXPECT_EQ(row, ChooseBuiltinPhrase(c.vocalize, seed));
            if (row >= 0) {
                ++phrases;
                EXPECT_LT(row, c.rowsBelow) << c.vocalize;
            }
        }
        EXPECT_GE(phrases, c.minPhrases) << c.vocalize;
        EXPECT_LE(phrases, c.maxPhrases) << c.vocalize;
    }
}

TEST(VoiceBridge, NotesFoldIntoTheSungRange) {
    // Folding moves by whole octaves: note 100 is 2637.02 Hz and comes down one, note 20 is 25.96
    // Hz and goes up two, since one would give 51.9 Hz, under the lower limit of 54.
    EXPECT_NEAR(SungPitchHz(100.0f), 1318.51, 0.01);
    EXPECT_NEAR(SungPitchHz(20.0f), 103.83, 0.01);
    EXPECT_NEAR(SungPitchHz(69.0f), 440.0, 1e-9);
    EXPECT_GE(SungPitchHz(-1000.0f), 54.0);
    EXPECT_LE(SungPitchHz(1000.0f), 1340.0);
}

TEST(VoiceBridge, PrepareBuildsVoicesOnlyAtVoiceRates) {
    EnginePtr e = MakeEngine();
    for (const auto& v : e->voices) {
        EXPECT_NE(v.load(), nullptr);
    }
    engine_prepare(e.get(), 22050.0, 512);
    for (const auto& v : e->voices) {
        EXPECT_EQ(v.load(), nullptr);
    }
    EXPECT_FALSE(engine_voice_available(e.get()));
    // Setters do not build voices below 32 kHz either, and the render stays silent without them.
    engine_set_vocal_body(e.get(), 1.0f, 0.0f);
    EXPECT_EQ(e->voiceBridge.handles[0].pending.load(), nullptr);
    engine_set_vocal_synth(e.get(), true);
    engine_note_on(e.get(), 60.0f, 100);
    Play(e.get(), 4);
    EXPECT_FALSE(e->voiceStepRan);
    engine_prepare(e.get(), 48000.0, 512);
    EXPECT_TRUE(engine_voice_available(e.get()));
}

// The lyric's phrases belong to the voices: a prepare that builds none reports none, and a text set
// while there are no voices reports none either.
TEST(VoiceBridge, PrepareWithoutVoicesReportsNoUserPhrases) {
    EnginePtr e = MakeEngine();
    engine_set_voice_text(e.get(), "la la la");
    ASSERT_GT(engine_user_phrase_count(e.get()), 0);
    ASSERT_NE(engine_user_phrase_id(e.get(), 0), kNoUserPhrase);
    engine_prepare(e.get(), 22050.0, 512);
    EXPECT_EQ(engine_user_phrase_count(e.get()), 0);
    EXPECT_EQ(engine_user_phrase_id(e.get(), 0), kNoUserPhrase);
    engine_set_voice_text(e.get(), "da da");
    EXPECT_EQ(engine_user_phrase_count(e.get()), 0);
    // The text outlives the voices: this prepare makes phrases again though no text is set after
    // it.
    engine_prepare(e.get(), 48000.0, 512);
    EXPECT_GT(engine_user_phrase_count(e.get()), 0);
    EXPECT_NE(engine_user_phrase_id(e.get(), 0), kNoUserPhrase);
}

TEST(VoiceBridge, SecondRebuildReplacesVoicesNeverTakenOver) {
    EnginePtr e = MakeEngine();
    VoiceEngine* prepared = e->voices[0].load();
    engine_set_vocal_body(e.get(), 0.5f, 0.0f);
    VoiceEngine* first = e->voiceBridge.handles[0].pending.load();
    ASSERT_NE(first, nullptr);
    engine_set_vocal_body(e.get(), 0.5f, 0.0f); // the same body: nothing is rebuilt
    EXPECT_EQ(e->voiceBridge.handles[0].pending.load(), first);
    // No block has run since the first rebuild, so its voices are still pending and give way to
    // these without ever sounding.
    engine_set_vocal_body(e.get(), 0.0f, 1.0f);
    VoiceEngine* second = e->voiceBridge.handles[0].pending.load();
    EXPECT_NE(second, first);

    // One block is enough for the takeover, as no note sounds and there is nothing to fade.
    Play(e.get(), 1);
    EXPECT_EQ(e->voices[0].load(), second);
    EXPECT_NEAR(e->voiceBridge.naturalPitch, 260.0f, 1e-3f); // the child voice
    // The silent old voice waits for the UI thread, which frees it at the next rebuild.
    EXPECT_EQ(e->voiceBridge.handles[0].discard.load(), prepared);
    engine_set_voice_text(e.get(), "la la");
    EXPECT_EQ(e->voiceBridge.handles[0].discard.load(), nullptr);
}

TEST(VoiceBridge, VocalExciterSingsThroughTheResonators) {
    EnginePtr e = SingingEngine();
    engine_note_on(e.get(), 57.0f, 110); // 220 Hz
    Render r;
    Play(e.get(), 120, &r);
    // Equal sizes show that the voice step ran in all 120 blocks; the second half of them, 0.32 s,
    // is taken as the steady part.
    ASSERT_EQ(r.voiceSum.size(), r.out.size());
    for (float x : r.out) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), 1.0f);
    }
    const std::size_t steady = r.voiceSum.size() / 2;
    EXPECT_GT(Rms(r.voiceSum.data() + steady, steady), 1e-3f);
    EXPECT_GT(Rms(r.out.data() + steady, steady), 1e-4f);
    EXPECT_NEAR(qvtest::PeakFrequency(r.voiceSum.data() + steady, steady, kRate, 150.0, 300.0), 220.0, 4.0);

    // Without the vocal exciter the same note strikes RES A directly and no voice runs.
    EnginePtr plain = MakeEngine();
    engine_note_on(plain.get(), 57.0f, 110);
    Play(plain.get(), 4);
    EXPECT_FALSE(plain->voiceStepRan);
}

TEST(VoiceBridge, ReleasedNoteSingsOnBrieflyThenStops) {
    EnginePtr e = SingingEngine();
    engine_note_on(e.get(), 60.0f, 100);
    Play(e.get(), 40);
    engine_note_off(e.get(), 60.0f);
    Render r;
    // 225 blocks, exactly 1.2 s. Only the last 0.2 s must be silent, and there exactly zero, so
    // the voice has up to 1 s after the note-off to end.
    Play(e.get(), int(kRate * 1.2) / kBlock, &r);
    const std::size_t tail = std::size_t(kRate * 0.2);
    EXPECT_EQ(Rms(r.voiceSum.data() + r.voiceSum.size() - tail, tail), 0.0f);

    // It stays stopped however long it idles: a countdown that has run for about 12 hours at 48 kHz
    // does not wrap round into singing again.
    for (VoiceSlotControl& c : e->voiceBridge.control) {
        // 100 counts above the smallest int: the first block of 256 samples would take a countdown
        // that went on falling past it.
        c.singCountdown = std::numeric_limits<int>::min() + 100;
    }
    Play(e.get(), 4);
    for (const VoiceSlotControl& c : e->voiceBridge.control) {
        EXPECT_LE(c.singCountdown, 0);
    }
}

TEST(VoiceBridge, VocalizeZeroSingsTheSustainedVowelOnly) {
    for (float vocalize : {0.0f, 1.0f}) {
        EnginePtr e = SingingEngine();
        engine_set_vocal_vocalize(e.get(), vocalize);
        engine_note_on(e.get(), 60.0f, 100);
        Play(e.get(), 4);
        if (vocalize == 0.0f) {
            // -1 stands for no phrase, which leaves the sustained vowel; 0 to 15 are the built-in
            // rows.
            EXPECT_EQ(e->voiceBridge.control[0].currentPhrase, -1);
        } else {
            EXPECT_GE(e->voiceBridge.control[0].currentPhrase, 0);
            EXPECT_LT(e->voiceBridge.control[0].currentPhrase, 16);
        }
    }
}

TEST(VoiceBridge, PolyphonyRotatesNotesOverTheSlots) {
    struct Case {
        int polyphony;
        int slotsWithGate;
    };
    // Four notes are held at once, so with two voices they take turns on two slots and the later
    // notes replace the earlier ones.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{4, 4}}) {
        EnginePtr e = SingingEngine();
        engine_set_resonator_polyphony(e.get(), c.polyphony);
        for (float note : {60.0f, 64.0f, 67.0f, 71.0f}) {
            engine_note_on(e.get(), note, 100);
        }
        Play(e.get(), 20);
        int gated = 0;
        for (const VoiceNoteSlot& slot : e->voiceBridge.notes) {
            gated += slot.gate.load(std::memory_order_relaxed) ? 1 : 0;
        }
        EXPECT_EQ(gated, c.slotsWithGate) << c.polyphony;
        float telemetry[EngineTelemetry::kWords];
        ASSERT_TRUE(e->ReadTelemetry(telemetry));
        EXPECT_EQ(telemetry[0], 1.0f);
        EXPECT_EQ(telemetry[1], float(c.slotsWithGate)) << c.polyphony; // voices rendered
    }
}

TEST(VoiceBridge, HeldNoteKeepsSoundingAcrossARebuild) {
    EnginePtr e = SingingEngine();
    engine_set_vocal_mix(e.get(), 0.0f, 1.0f);
    engine_note_on(e.get(), 55.0f, 100);
    Play(e.get(), 60);
    VoiceEngine* before = e->voices[0].load();
    engine_set_vocal_body(e.get(), 1.0f, 0.0f);
    Render r;
    bool retired = false;
    // Block by block, because retiring points to the old voice only while its fade lasts: 2400
    // samples, under ten blocks.
    for (int b = 0; b < 60; ++b) {
        Play(e.get(), 1, &r);
        retired = retired || e->voiceBridge.handles[0].retiring == before;
    }
    EXPECT_TRUE(retired);
    EXPECT_NE(e->voices[0].load(), before);
    EXPECT_EQ(e->voiceBridge.handles[0].retiring, nullptr); // the 50 ms fade is over
    EXPECT_EQ(e->voiceBridge.handles[0].discard.load(), before);
    // No block of the swap falls silent.
    for (std::size_t b = 0; b + kBlock <= r.voiceSum.size(); b += kBlock) {
        EXPECT_GT(Rms(r.voiceSum.data() + b, kBlock), 1e-3f) << b / kBlock;
    }
}

TEST(VoiceBridge, SwapsFinishWhileTheVocalExciterIsOff) {
    EnginePtr e = SingingEngine();
    engine_set_resonator_polyphony(e.get(), 4);
    engine_note_on(e.get(), 60.0f, 100);
    Play(e.get(), 40);
    engine_set_vocal_synth(e.get(), false); // slot 0 was still singing
    for (float body : {0.4f, 0.8f}) {
        engine_set_vocal_body(e.get(), body, 0.0f);
        VoiceEngine* built[kVoiceSlots];
        for (int i = 0; i < kVoiceSlots; ++i) {
            built[i] = e->voiceBridge.handles[std::size_t(i)].pending.load();
        }
        // Four blocks are 21 ms, less than the 50 ms fade, so with the exciter off an old voice
        // has to leave retiring without running a full fade.
        Play(e.get(), 4);
        for (int i = 0; i < kVoiceSlots; ++i) {
            EXPECT_EQ(e->voices[std::size_t(i)].load(), built[i]) << body << " slot " << i;
            EXPECT_EQ(e->voiceBridge.handles[std::size_t(i)].retiring, nullptr);
        }
    }
}

TEST(VoiceBridge, VoicesSwapInWhileAudioRunsWithoutAllocating) {
    EnginePtr e = SingingEngine();
    engine_set_resonator_polyphony(e.get(), 4);
    engine_set_vocal_vocalize(e.get(), 0.7f);
    // Kept for comparison only: the rebuilds may free these voices, so they must not be read
    // through.
    VoiceEngine* initial[kVoiceSlots];
    for (int i = 0; i < kVoiceSlots; ++i) {
        initial[i] = e->voices[std::size_t(i)].load();
    }
    std::atomic<bool> done{false};
    // This thread plays the UI and rebuilds the voices, which may allocate, while the test's own
    // thread plays the audio.
    std::thread ui([&] {
        const float bodies[][2] = {{0.3f, 0.0f}, {0.6f, 0.2f}, {0.0f, 0.5f}, {1.0f, 0.0f}};
        for (const auto& body : bodies) {
            engine_set_vocal_body(e.get(), body[0], body[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done.store(true);
    });
    std::vector<float> l(kBlock), r(kBlock);
    std::uint64_t allocations = 0;
    int block = 0;
    while (!done.load() || block < 200) {
        if (block % 12 == 0) {
            engine_note_on(e.get(), 60.0f + float(block % 5), 90);
        } else if (block % 12 == 6) {
            // Ends the note begun six blocks before: block 12 starts note 62, and block 18 works
            // out 60 + 12 % 5 = 62 again.
            engine_note_off(e.get(), 60.0f + float((block - 6) % 5));
        }
        qvtest::AllocationCounter counter;
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        allocations += counter.Count();
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_TRUE(std::isfinite(l[std::size_t(i)]));
        }
        ++block;
    }
    ui.join();
    Play(e.get(), 100); // let the last swaps finish their fades
    EXPECT_EQ(allocations, 0u);
    for (int i = 0; i < kVoiceSlots; ++i) {
        EXPECT_NE(e->voices[std::size_t(i)].load(), initial[i]) << i;
    }
}

TEST(VoiceBridge, ClockNotesStartTheirSyllableBeforeTheStep) {
    EnginePtr e = SingingEngine();
    engine_set_vocal_vocalize(e.get(), 1.0f);
    engine_set_auto_rate_seconds(e.get(), 0.5f);
    engine_set_auto_rest_probability(e.get(), 0.0f);
    engine_reseed_auto(e.get(), 77);
    engine_set_auto_enabled(e.get(), true);
    // The shortest lead, 65 ms, spans about 12 blocks, so the limit at the end asks for 10 a step.
    int early = 0; // sub-blocks in which a syllable sings ahead of its clock note
    for (int b = 0; b < int(kRate * 3.0) / kBlock; ++b) {
        Play(e.get(), 1);
        const VoiceSlotControl& c = e->voiceBridge.control[0];
        // The phrase is still pending because its note has not come, yet it has started: that is
        // the lead.
        early += c.pendingPhrase >= 0 && c.started ? 1 : 0;
    }
    // Leads of 65..110 ms at 5.3 ms a sub-block, for each of the five steps after the first.
    EXPECT_GE(early, 5 * 10);
    EXPECT_GT(e->clock.playedNotes.load(), 4);
}

// Every one of the 16 built-in syllables, when a clock step chooses it, starts its lead time before
// the step: the start countdown and the 80 ms deadline are set together, so their distance is the
// row's lead (legato or not) plus 80 ms.
TEST(VoiceBridge, EveryBuiltinSyllableStartsItsLeadBeforeTheStep) {
    EnginePtr e = SingingEngine();
    engine_set_vocal_vocalize(e.get(), 1.0f); // every step sings a syllable, any of the 16 rows
    engine_set_auto_rate_seconds(e.get(), 0.2f);
    engine_set_auto_rest_probability(e.get(), 0.0f);
    engine_set_auto_turing_lock(e.get(), 0.0f); // a new pitch, so a new row, every step
    engine_reseed_auto(e.get(), 77);
    engine_set_auto_enabled(e.get(), true);
    const VoiceEngine* voice = e->voices[0].load();
    ASSERT_NE(voice, nullptr);
    const int deadline = int(kRate * 0.08);
    std::set<int> rows;
    int steps = 0;
    std::uint64_t seenStep = e->voiceBridge.anticipatedStep;
    for (int b = 0; b < int(kRate * 40.0) / kBlock && rows.size() < 16; ++b) {
        Play(e.get(), 1);
        // A step is examined once, in the block where the bridge first looks ahead to it.
        if (e->voiceBridge.anticipatedStep == seenStep) {
            continue;
        }
        seenStep = e->voiceBridge.anticipatedStep;
        const VoiceSlotControl& c = e->voiceBridge.control[0];
        if (c.pendingPhrase < 0) {
            continue;
        }
        ASSERT_LT(c.pendingPhrase, 16);
        const auto row = std::uint32_t(c.pendingPhrase);
        // However far both counts have run down, their difference stands. A lead of 65 ms is 3120
        // samples: deadline minus startCountdown is then 6960, and 3840 of that is the 80 ms.
        const int lead = c.deadline - c.startCountdown - deadline;
        // Cut to whole samples; the comparison below is exact, so this has to match the engine's
        // own rounding.
        const int detached = int(double(voice_phrase_lead_ms(voice, row)) * kRate / 1000.0);
        const int legato = int(double(voice_phrase_lead_ms_legato(voice, row)) * kRate / 1000.0);
        EXPECT_GT(detached, 0) << "row " << row;
        EXPECT_TRUE(lead == detached || lead == legato) << "row " << row << " lead " << lead;
        rows.insert(c.pendingPhrase);
        ++steps;
    }
    // Rows were checked to lie in 0 to 15, so 16 different ones are all of them.
    EXPECT_EQ(rows.size(), 16u) << steps << " steps";
}

TEST(VoiceBridge, TelemetryFollowsTheSingingVoice) {
    EnginePtr e = SingingEngine();
    float words[EngineTelemetry::kWords];
    // There is no snapshot until a block has run, and the read says so by returning false.
    EXPECT_FALSE(e->ReadTelemetry(words));
    engine_note_on(e.get(), 60.0f, 100);
    Play(e.get(), 40);
    ASSERT_TRUE(e->ReadTelemetry(words));
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[9], 1.0f);  // sustaining a held note
    EXPECT_EQ(words[12], 1.0f); // one note-on on the reported slot
    EXPECT_GT(words[2], 0.0f);  // the tract's section count
    engine_set_vocal_synth(e.get(), false);
    Play(e.get(), 2);
    ASSERT_TRUE(e->ReadTelemetry(words));
    EXPECT_EQ(words[0], 0.0f);
    EXPECT_GT(words[2], 0.0f); // the last snapshot stays
}

// Passes if the calls return; there is nothing to compare.
TEST(VoiceBridge, NullEngineIsIgnored) {
    engine_rebuild_voices(nullptr);
    engine_free_voices(nullptr);
    engine_publish_voice_telemetry(nullptr, true, 1, 0);
}
