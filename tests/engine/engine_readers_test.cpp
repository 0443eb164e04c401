/*
 * Keeps an engine busy on two threads to show that its getters can be polled while its settings
 * are being changed. One thread plays the host: before each block it flips settings by block
 * parity, steps the cloud mode, and renders. The test's own thread reads the getters and accepts
 * just the values that could have been set, or a finite number where the value moves with the
 * audio. A count of finished blocks decides how long the polling lasts, and the renderer is
 * stopped and joined before the engine goes away.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// A host automates the clock, the cloud's heads and the freeze switches from its audio thread while the
// editor polls the getters: each answers with a value the setters could have given, never a torn one.
TEST(EngineReaders, SettingsAutomatedOnTheAudioThreadReadCleanly) {
    Engine* e = engine_create(48000.0, 256);
    engine_set_cloud_sync_enabled(e, true);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        for (int block = 0; !stop.load(); ++block) {
            // Parity picks the value, so neighbouring blocks always differ and a poll has a change
            // to collide with on each block.
            const bool odd = (block & 1) != 0;
            engine_set_tempo(e, odd ? 90.0f : 140.0f);
            engine_set_cloud_freeze(e, odd);
            engine_set_reverb_freeze(e, !odd);
            engine_set_stretch_heads_locked(e, odd);
            // Runs through 0, 1, 2, 3 and round again, the same range the poll accepts.
            engine_set_cloud_engine_mode(e, block % 4);
            engine_set_cloud_head_sync_time(e, odd ? 0.5f : 0.25f);
            for (int h = 0; h < 3; ++h) {
                engine_set_head_enabled(e, h, odd);
                engine_set_head_sync(e, h, !odd);
                engine_set_head_speed(e, h, odd ? 50.0f : -25.0f);
                engine_set_head_div_beats(e, h, odd ? 1.0f : 2.0f);
                engine_set_head_loop_length(e, h, odd ? 0.25f : 0.75f);
                engine_set_head_position(e, h, odd ? 0.1f : 0.9f);
            }
            // Multiples of 8 taken modulo 24 are 0, 8 and 16, so the notes are 48, 56 and 64.
            if (block % 8 == 0) {
                engine_note_on(e, 48.0f + float(block % 24), 100);
            }
            engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), 256);
            rendered.store(block + 1);
        }
    });

    // Poll until the audio thread has gone through every setting both ways many times.
    for (int round = 0; round < 2000 || rendered.load() < 200; ++round) {
        const float bpm = engine_get_clock_bpm(e);
        // 120 is accepted because a poll may come before the audio thread's first tempo; the 0 in
        // the sync time check below is there for the same reason.
        ASSERT_TRUE(bpm == 90.0f || bpm == 140.0f || bpm == 120.0f) << bpm;
        const float sync = engine_get_cloud_head_sync_time(e);
        ASSERT_TRUE(sync == 0.0f || sync == 0.5f || sync == 0.25f) << sync;
        const int mode = engine_get_cloud_mode(e);
        ASSERT_TRUE(mode >= 0 && mode <= 3) << mode;
        (void)engine_get_cloud_freeze(e);
        (void)engine_get_reverb_freeze(e);
        (void)engine_get_auto_enabled(e);
        (void)engine_get_clock_step_word(e);
        ASSERT_GE(engine_event_overflow_count(e), 0);
        ASSERT_GE(engine_user_phrase_count(e), 0);
        (void)engine_user_phrase_id(e, 0);
        ASSERT_TRUE(std::isfinite(engine_cloud_buffer_seconds(e, round % 4)));
        for (int h = 0; h < 3; ++h) {
            (void)engine_get_head_enabled(e, h);
            const float loop = engine_get_head_loop_length(e, h);
            ASSERT_TRUE(loop >= -1.0f && loop <= 1.0f) << loop;
            ASSERT_TRUE(std::isfinite(engine_get_head_div(e, h)));
            ASSERT_TRUE(std::isfinite(engine_get_head_anchor(e, h)));
            ASSERT_TRUE(std::isfinite(engine_get_head_rate(e, h)));
            ASSERT_TRUE(std::isfinite(engine_get_head_phase(e, h)));
        }
    }
    stop.store(true);
    // The audio thread uses the engine until it leaves its loop, so the join has to come before
    // the destroy.
    audio.join();
    engine_destroy(e);
}
