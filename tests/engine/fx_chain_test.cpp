/*
 * Renders the whole engine block by block and checks its effects both from the output samples and
 * from internal state such as the delay length and the resting flags. Each test creates its own
 * engines, sets parameters and then calls engine_process; the state is read after at least one
 * block has run. The last test renders two engines in lockstep, so that equal positions in their
 * recordings are equal moments, and MaxStep measures clicks in them.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "tests/engine/engine_ptr.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

TEST(FxChain, SyncedDelayFollowsTheEngineTempo) {
    EnginePtr e(engine_create(48000.0, 512));
    engine_set_delay_mix(e.get(), 0.5f);
    engine_set_delay_sync(e.get(), true);
    engine_set_delay_time(e.get(), 0.5f);
    engine_set_tempo(e.get(), 120.0f);
    std::vector<float> l(512), r(512);
    engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 512);
    // At 120 bpm a beat is 24000 samples, so 32000 is 4/3 of a beat. The first block must already
    // land on it, with no glide from a starting length.
    EXPECT_NEAR(e->delay.CurrentDelaySamples(), 32000.0, 0.01); // 666.67 ms

    // One block is enough for the crossfade, since 512 frames last 10.67 ms. Half the tempo
    // doubles the length: 4/3 of a 48000-sample beat is 64000.
    engine_set_delay_time_change(e.get(), 1);
    engine_set_tempo(e.get(), 60.0f);
    engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 512);
    EXPECT_NEAR(e->delay.CurrentDelaySamples(), 64000.0, 0.01); // crossfaded within 10 ms
}

TEST(FxChain, SilenceAfterALoudBurstStaysFiniteWithoutAllocating) {
    // Every effect at its most demanding, a second of loud noise, then a minute of silence, run
    // without flush-to-zero: the stages must keep their own state out of the denormal range.
    constexpr int kBlock = 512;
    constexpr int kRate = 48000;
    EnginePtr e(engine_create(double(kRate), kBlock));
    Engine* engine = e.get();
    engine_set_delay_mix(engine, 0.5f);
    engine_set_delay_feedback(engine, 1.25f);
    engine_set_delay_tone(engine, -0.5f);
    engine_set_delay_ping_pong(engine, true);
    engine_set_reverb_mix(engine, 1.0f);
    engine_set_reverb_size(engine, 1.0f);
    engine_set_tame_multiband(engine, true);
    engine_set_tame_spectral(engine, true);

    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    std::vector<float> burst(kBlock), l(kBlock), r(kBlock);
    std::uint64_t allocations = 0;
    int subnormals = 0;
    // Integer division gives 5718 blocks. The first 93 are loud, just under a second, and the
    // other 5625 are exactly 60 s of silence.
    for (int block = 0; block < 61 * kRate / kBlock; ++block) {
        const bool loud = block < kRate / kBlock;
        if (loud) {
            for (float& x : burst) {
                x = noise(random);
            }
        }
        {
            // The inner scope keeps everything but the processing call out of the count, so the
            // noise generator and the assertions cannot add to it.
            qvtest::AllocationCounter counter;
            engine_process(engine, loud ? burst.data() : nullptr, loud ? burst.data() : nullptr,
                           loud ? burst.data() : nullptr, l.data(), r.data(), kBlock);
            allocations += counter.Count();
        }
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_TRUE(std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)])) << block;
            ASSERT_LE(std::fabs(l[std::size_t(i)]), 1.0f);
            // Counted over the whole run instead of asserted per sample, so a failure shows how
            // many samples were affected.
            subnormals += std::fpclassify(l[std::size_t(i)]) == FP_SUBNORMAL;
            subnormals += std::fpclassify(r[std::size_t(i)]) == FP_SUBNORMAL;
        }
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(subnormals, 0);
}

namespace {
// Largest jump between neighbouring samples, the measure of a click. The start is raised to 1
// because each step looks back one sample, and the end is cut to the vector's size; an empty range
// gives 0.
float MaxStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, x.size()); ++i) {
        m = std::max(m, std::fabs(x[i] - x[i - 1]));
    }
    return m;
}
} // namespace

TEST(FxChain, UnheardStagesRestAndComeBackWithoutAClick) {
    // Engine a lets the cloud, the bloom detector and the reverb rest while texture mix, bloom and reverb
    // mix are 0; engine b has its cloud telemetry on, which keeps the cloud and its players awake.
    constexpr int kBlock = 64;
    EnginePtr a(engine_create(48000.0, kBlock));
    EnginePtr b(engine_create(48000.0, kBlock));
    engine_set_cloud_telemetry(b.get(), true);
    std::vector<float> outA, outB;
    std::vector<float> l(kBlock), r(kBlock);
    // Sets the same mixes on both engines before every block and appends only the left channel to
    // each recording. 750 blocks of 64 frames make one second.
    auto run = [&](int blocks, float mix) {
        for (int i = 0; i < blocks; ++i) {
            for (Engine* e : {a.get(), b.get()}) {
                engine_set_texture_mix(e, mix);
                engine_set_bloom(e, 0.5f * mix);
                engine_set_reverb_mix(e, 0.5f * mix);
                engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
                (e == a.get() ? outA : outB).insert((e == a.get() ? outA : outB).end(), l.begin(), l.end());
            }
        }
    };
    for (int note = 0; note < 4; ++note) {
        engine_note_on(a.get(), 48.0f + 5.0f * float(note), 100);
        engine_note_on(b.get(), 48.0f + 5.0f * float(note), 100);
        run(750, 0.0f); // a second each
    }
    EXPECT_TRUE(a->cloud.PlayersResting());
    EXPECT_TRUE(a->bloomDetectorResting);
    EXPECT_TRUE(a->reverb.Resting());
    EXPECT_FALSE(b->cloud.PlayersResting());
    const float dryStep = MaxStep(outA, outA.size() - 12000, outA.size()); // past the attack

    // Host automation raises the mixes over 20 ms while the note rings on.
    const std::size_t wakeAt = outA.size();
    for (int step = 1; step <= 15; ++step) {
        run(1, float(step) / 15.0f);
    }
    run(750, 1.0f);
    EXPECT_FALSE(a->cloud.PlayersResting());
    EXPECT_FALSE(a->bloomDetectorResting);
    EXPECT_FALSE(a->reverb.Resting());
    // The window opens one block before the mixes start to rise and runs 100 ms past that point,
    // well beyond the 20 ms ramp.
    const float wakeA = MaxStep(outA, wakeAt - 64, wakeAt + 4800);
    const float wakeB = MaxStep(outB, wakeAt - 64, wakeAt + 4800);
    const float playingA = MaxStep(outA, outA.size() - 24000, outA.size());
    // Music has steps of its own, so the limit is relative: 1.5 times the largest step among the
    // engine that never rested, the dry note and the settled wet sound.
    EXPECT_LE(wakeA, 1.5f * std::max({wakeB, dryStep, playingA}));
    for (float x : outA) {
        ASSERT_TRUE(std::isfinite(x));
    }
}
