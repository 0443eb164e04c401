#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/sources/cloud_telemetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
    stop.store(true);
    audio.join();
    engine_destroy(e);
}
