/*
 * Runs a render loop on a second thread while the test thread polls the same engine, so that
 * overlapping access shows up as a bad value, a wrong count or a sanitizer report. The first test
 * works straight on the engine functions; the second goes through the plug-in, its MIDI input and
 * the diagnostics snapshot, and also changes modulation from the polling side. An atomic flag ends
 * each render loop, and the thread is joined before the engine or plug-in it refers to goes away.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/modulation.h"
#include "engine/sources/cloud_telemetry.h"
#include "framework/midi_message.h"
#include "plugin/editor/diagnostics_fill.h"
#include "plugin/editor/editor_host.h"
#include "telemetry/diagnostics_snapshot.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// The editor reads the engine while the audio thread renders: every getter and reader answers with
// finite values of the right shape at any moment.
TEST(EngineReaders, AnswerConsistentlyWhileAudioRenders) {
    Engine* e = engine_create(48000.0, 256);
    engine_set_cloud_telemetry(e, true);
    engine_set_texture_mix(e, 0.6f);
    engine_set_auto_enabled(e, true);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        int block = 0;
        while (!stop.load()) {
            // A note starts every 16 blocks, or 4096 frames, about 85 ms at 48 kHz. As block is
            // then a multiple of 16, block % 24 gives 0, 16, 8 and starts again, so the pitches
            // are 48, 64 and 56.
            if (block % 16 == 0) {
                engine_note_on(e, 48.0f + float(block % 24), 100);
            }
            engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), 256);
            ++block;
        }
    });

    std::vector<float> history(2 * 2048);
    std::vector<CloudGrainRecord> grains(64);
    std::vector<CloudLoopRecord> loops(8);
    std::vector<VoiceSlotRecord> slots(4);
    std::vector<float> telemetry(336);
    const auto finite = [](float x) { return std::isfinite(x); };
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(finite(engine_get_clock_bpm(e)));
        ASSERT_TRUE(finite(engine_get_bloom_level(e)));
        ASSERT_TRUE(finite(engine_get_cloud_length_seconds(e)));
        ASSERT_TRUE(finite(engine_get_cloud_write_position(e)));
        ASSERT_GE(engine_get_cloud_mode(e), 0);
        for (int h = 0; h < 3; ++h) {
            ASSERT_TRUE(finite(engine_get_head_phase(e, h)));
            ASSERT_TRUE(finite(engine_get_head_rate(e, h)));
            ASSERT_TRUE(finite(engine_get_head_anchor(e, h)));
        }
        // A reader returns a count of points, not floats: n = 2048 means 4096 values to check,
        // which fills history exactly, and n = 0 skips the inner loop.
        for (auto reader : {engine_read_spectrum, engine_read_stage_0, engine_read_stage_1, engine_read_stage_2,
                            engine_read_stage_4, engine_read_scope_a, engine_read_scope_b}) {
            const int n = reader(e, history.data(), 2048);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 2048);
            for (int i = 0; i < 2 * n; ++i) {
                ASSERT_TRUE(finite(history[std::size_t(i)]));
            }
        }
        ASSERT_LE(engine_read_grains(e, grains.data(), int(grains.size())), int(grains.size()));
        ASSERT_LE(engine_read_loops(e, loops.data(), int(loops.size())), int(loops.size()));
        ASSERT_LE(engine_read_cloud_waveform(e, history.data(), 512), 512);
        ASSERT_LE(engine_get_voice_slots(e, slots.data(), 4), 4);
        engine_read_telemetry(e, telemetry.data(), 336);
        (void)engine_get_clock_counter(e);
        (void)engine_get_clock_state_word(e);
    }
    // Order matters: the flag ends the loop, join waits out the block in progress, and the engine
    // that block was using goes last.
    stop.store(true);
    audio.join();
    engine_destroy(e);
}

// The Signal Bench and the editor's readouts read the processor every frame while the host's audio
// thread plays notes through it, with a modulation slot and the movement drifts running and the UI
// thread changing them: under ThreadSanitizer a value read across threads without an atomic fails.
TEST(EngineReaders, TheSignalBenchAndTheReadoutsReadWhileNotesPlay) {
    constexpr int kBlock = 512;
    PluginPtr q = MakePlugin(Edition::Instrument, 48000.0, kBlock);
    ASSERT_NE(q, nullptr);
    q->OnReset();
    Engine* e = q->GetEngine();
    ModSlotSettings lfo;
    lfo.type = 1;
    lfo.shape = 4;
    lfo.rateHz = 7.0f;
    lfo.bipolar = true;
    lfo.routeCount = 2;
    lfo.routeTarget = {0, 7, -1, -1};
    lfo.routeDepth = {0.5f, 0.3f, 0.0f, 0.0f};
    engine_set_mod_slot(e, 0, &lfo);
    engine_set_movement(e, true, 0.5f);
    SetBenchActive(q.get(), true);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<double> l(kBlock), r(kBlock);
        double* outs[2] = {l.data(), r.data()};
        double* ins[2] = {nullptr, nullptr};
        for (int b = 0; !stop.load(); ++b) {
            // b / 8 holds still for eight blocks, so the note off at b % 8 == 5 names the note
            // begun five blocks earlier: b = 16 starts note 50 and b = 21 ends it.
            const int note = 48 + (b / 8) % 24;
            if (b % 8 == 0) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOn(b % 64, 0, note, 100));
            } else if (b % 8 == 5) {
                q->ProcessMidiMsg(qvf::MidiMessage::NoteOff(0, 0, note));
            }
            q->ProcessBlock(ins, outs, kBlock);
            blocks.fetch_add(1);
        }
    });

    auto snapshot = std::make_unique<DiagnosticsSnapshot>();
    const auto finite = [](double x) { return std::isfinite(x); };
    double now = 1.0;
    // Both counts must reach 100: a fast poller keeps going until the audio thread has done 100
    // blocks, and a slow one still makes 100 rounds.
    for (int round = 0; round < 100 || blocks.load() < 100; ++round) {
        now += 1.0 / 60.0;
        // Time is passed in rather than read from a clock, and the flag is false on every third
        // round so that both of its values are exercised.
        ASSERT_TRUE(FillDiagnosticsSnapshotAt(q.get(), snapshot.get(), round % 3 != 0, now));
        const DiagnosticsSnapshot& s = *snapshot;
        ASSERT_EQ(s.blockFrames, std::uint32_t(kBlock));
        ASSERT_EQ(s.sampleRate, 48000.0);
        for (int i = 0; i < kBenchModSlots; ++i) {
            // The phase range is half open, so a phase of exactly 1 must have wrapped to 0. A NaN
            // fails these comparisons too, so no separate finite check is needed.
            ASSERT_TRUE(s.modSlots[i].phase >= 0.0f && s.modSlots[i].phase < 1.0f) << s.modSlots[i].phase;
            ASSERT_TRUE(s.modSlots[i].value >= -1.0f && s.modSlots[i].value <= 1.0f) << s.modSlots[i].value;
        }
        for (int k = 0; k < kBenchModTargets; ++k) {
            ASSERT_TRUE(s.modTargets[k].value >= 0.0f && s.modTargets[k].value <= 1.0f);
        }
        ASSERT_TRUE(finite(s.clockBpm) && finite(s.bloomFeedback) && finite(s.cloudWritePosition));
        for (int which = -16; which < 8; ++which) {
            ASSERT_TRUE(finite(q->GetEngineReadout(which, which == -3 ? round % 192 : round % 3)));
        }
        ASSERT_LE(q->GetActiveNotes().count, 4);
        (void)q->GetVoiceSyllableDisplay();
        for (const char* name : {"__clockBpm", "__clockBufferSeconds", "__clockSampleRate", "__inputLevel",
                                 "__autoEnabled", "__voiceAvailable", "__hosted", "__freeze", "__reverbHold",
                                 "__tuningActive", "__autoMode", "__visualSkin"}) {
            ASSERT_TRUE(finite(q->GetValueByName(name, -1))) << name;
        }
        // The UI thread moves what the audio thread reads.
        lfo.rateHz = 3.0f + float(round % 5);
        engine_set_mod_slot(e, 0, &lfo);
        engine_set_movement(e, round % 10 != 0, 0.5f);
        // Target 7 is also the second route of slot 0, so its base moves between 0.0 and 0.9 while
        // the LFO is working on it.
        engine_notify_mod_base(e, 7, float(round % 10) / 10.0f);
    }
    stop.store(true);
    audio.join();
    SetBenchActive(q.get(), false);
}
