/*
 * Drives the cloud through the engine's public calls, as a host would, and checks what reaches it
 * and what comes back. Settings are made first and take effect while engine_process renders
 * 512-frame blocks, so the tests render between a change and its check. Each test creates its own
 * engine and destroys it at the end.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "tests/engine/sources/cloud_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cloudtest;

// The engine hands its stored cloud settings to the cloud every block: each mode set through the control
// surface reaches the cloud, plays the host input back, and the block render allocates nothing.
TEST(CloudInEngine, EveryModeSetThroughTheEngineRendersWithoutAllocating) {
    Engine* e = engine_create(48000.0, 512);
    ASSERT_NE(e, nullptr);
    engine_set_texture_mix(e, 1.0f);
    engine_set_cloud_loop_seconds(e, 1.0f);
    engine_set_cloud_telemetry(e, true);
    // This one buffer is fed again for every block. 440 Hz makes about 4.69 cycles in 512 samples,
    // so the input has a step at the block joins. That is enough here, since the test checks level
    // and finiteness, not pitch.
    const std::vector<float> sine = Sine(440.0, 512);
    std::vector<float> l(512), r(512);
    for (int mode = 0; mode < 4; ++mode) {
        for (int tape : {0, 3}) {
            engine_set_cloud_engine_mode(e, mode);
            engine_set_cloud_tape_mode(e, tape);
            // One block runs after the switch and before the counter exists, so the count covers
            // steady rendering only.
            engine_process(e, nullptr, sine.data(), sine.data(), l.data(), r.data(), 512);
            qvtest::AllocationCounter counter;
            float peak = 0.0f;
            bool finite = true;
            // 200 blocks are 102,400 frames, about 2.1 seconds, or two passes of the one-second
            // loop. Freeze is on for the last 49 blocks, 151 to 199.
            for (int block = 0; block < 200; ++block) {
                engine_set_cloud_freeze(e, block > 150);
                engine_process(e, nullptr, sine.data(), sine.data(), l.data(), r.data(), 512);
                for (int i = 0; i < 512; ++i) {
                    // Results are gathered in plain variables and checked after the loop, which
                    // keeps test assertions out of the stretch where allocations are counted.
                    finite &= std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)]);
                    peak = std::max(peak, std::fabs(l[std::size_t(i)]));
                }
            }
            // Freeze is engine state and would otherwise carry over into the next mode.
            engine_set_cloud_freeze(e, false);
            EXPECT_EQ(counter.Count(), 0u) << CloudPlaybackLabel(mode) << " tape " << tape;
            EXPECT_EQ(e->cloud.PlaybackMode(), mode);
            EXPECT_EQ(e->cloud.TapeMode(), tape);
            EXPECT_TRUE(finite);
            EXPECT_GT(peak, 0.05f) << CloudPlaybackLabel(mode) << " tape " << tape;
        }
    }
    engine_destroy(e);
}

TEST(CloudInEngine, CloudPitchIsHeadOnesPitch) {
    Engine* e = engine_create(48000.0, 512);
    engine_set_head_pitch(e, 0, 3.0f);
    // Both calls write the same field, so the later one wins whichever way round they come.
    engine_set_cloud_pitch(e, -5.0f);
    EXPECT_EQ(e->cloudSettings.heads[0].pitch, -5.0f);
    engine_set_head_pitch(e, 0, 7.0f);
    EXPECT_EQ(e->cloudSettings.heads[0].pitch, 7.0f);
    engine_destroy(e);
}

// The stretch heads' splice events reach the editor through the engine's reader while telemetry is on;
// once the engine plays another mode the reader drops what is pending.
TEST(CloudInEngine, SpliceEventsAreReadThroughTheEngine) {
    Engine* e = engine_create(48000.0, 512);
    ASSERT_NE(e, nullptr);
    engine_set_cloud_loop_seconds(e, 1.0f);
    engine_set_cloud_engine_mode(e, kCloudStretch);
    const std::vector<float> sine = Sine(440.0, 512);
    std::vector<float> l(512), r(512);
    auto render = [&](int blocks) {
        for (int block = 0; block < blocks; ++block) {
            engine_process(e, nullptr, sine.data(), sine.data(), l.data(), r.data(), 512);
        }
    };
    CloudSpliceEvent events[64];
    // 100 blocks are 51,200 frames, slightly more than the one-second loop.
    render(100);
    EXPECT_EQ(engine_read_cloud_events(e, events, 64), 0) << "telemetry off";

    engine_set_cloud_telemetry(e, true);
    render(100);
    const int n = engine_read_cloud_events(e, events, 64);
    EXPECT_GT(n, 3);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(events[i].position, 0.0f);
        EXPECT_LE(events[i].position, 1.0f);
        EXPECT_EQ(events[i].head, 0) << "only head 1 plays by default";
    }
    // Room for zero events and a null engine both return 0 instead of failing.
    EXPECT_EQ(engine_read_cloud_events(e, events, 0), 0);
    EXPECT_EQ(engine_read_cloud_events(nullptr, events, 64), 0);

    // These events are left unread on purpose, so that something is pending when the mode changes.
    // The same 20 blocks are enough to produce events at the end of the test.
    render(20);
    engine_set_cloud_engine_mode(e, kCloudGrains);
    // The engine has to render in the new mode before the read, because the reader goes by the
    // mode being played.
    render(4);
    EXPECT_EQ(engine_read_cloud_events(e, events, 64), 0) << "pending events dropped outside STRETCH";
    engine_set_cloud_engine_mode(e, kCloudStretch);
    render(20);
    EXPECT_GT(engine_read_cloud_events(e, events, 64), 0) << "back in STRETCH the events flow again";
    engine_destroy(e);
}
