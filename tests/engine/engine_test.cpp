/*
 * Drives the engine through its C functions and reads the engine struct directly where a test
 * needs internal state. Each engine is created, used and destroyed within one test, or within one
 * pass of the rate loop, so nothing carries over between cases. The checks cover size limits, long
 * host blocks, output bounds and null arguments. The motor test needs no engine and runs a Motor
 * on buffers of ones, so the output is the gain itself.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/sub_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Engine, PrepareClampsTheBlockSize) {
    Engine* e = engine_create(44100.0, 512);
    ASSERT_NE(e, nullptr);
    struct Case {
        int requested;
        int kept;
    };
    // The kept size stays within 1 to 4096: 8192 becomes 4096, 0 and -5 become 1, and 333 passes
    // unchanged.
    for (const Case c : {Case{8192, 4096}, Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{4096, 4096}, Case{333, 333}}) {
        engine_prepare(e, 44100.0, c.requested);
        EXPECT_EQ(engine_get_block_size(e), c.kept) << c.requested;
        EXPECT_EQ(e->mixL.size(), std::size_t(c.kept));
    }
    engine_destroy(e);
}

TEST(Engine, LongHostBlocksSplitIntoSubBlocks) {
    std::vector<int> sizes;
    ForEachSubBlock(10000, 4096, [&](int, int n) { sizes.push_back(n); });
    EXPECT_EQ(sizes, (std::vector<int>{4096, 4096, 1808}));

    Engine* e = engine_create(48000.0, 4096);
    std::vector<float> l(10000, 1.0f), r(10000, 1.0f);
    engine_process(e, nullptr, nullptr, nullptr, l.data(), r.data(), 10000);
    EXPECT_EQ(e->samplesProcessed, 10000u);
    engine_destroy(e);
}

TEST(Engine, DelayLinesHoldEightSecondsAndMore) {
    Engine* e = engine_create(96000.0, 512);
    // 8.3 s at 96000 Hz is 796800 samples, and the line holds 4 more.
    EXPECT_EQ(e->delay.LineLength(), 796804);
    engine_destroy(e);
}

TEST(Engine, RendersFiniteBoundedOutputAtCommonRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Engine* e = engine_create(rate, 512);
        engine_set_bloom(e, 1.0f);
        engine_set_texture_mix(e, 0.5f);
        engine_note_on(e, 60.0f, 100.0f);
        std::vector<float> exciter(512), l(512), r(512);
        for (int block = 0; block < 200; ++block) {
            for (int i = 0; i < 512; ++i) {
                // The phase runs on across blocks through block * 512 + i, and the peak of 3 is
                // well above the output limit of 1 checked below.
                exciter[std::size_t(i)] = std::sin(float(block * 512 + i) * 0.05f) * 3.0f;
            }
            // Only odd blocks get the exciter, so the input appears or vanishes at every block
            // boundary.
            engine_process(e, block % 2 ? exciter.data() : nullptr, nullptr, nullptr, l.data(), r.data(), 512);
            for (int i = 0; i < 512; ++i) {
                ASSERT_TRUE(std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)])) << rate;
                ASSERT_LE(std::fabs(l[std::size_t(i)]), 1.0f);
                ASSERT_LE(std::fabs(r[std::size_t(i)]), 1.0f);
            }
        }
        engine_destroy(e);
    }
}

TEST(Engine, NullEngineAndNullOutputsDoNothing) {
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    engine_destroy(nullptr);
    engine_prepare(nullptr, 48000.0, 512);
    engine_process(nullptr, nullptr, nullptr, nullptr, l.data(), r.data(), 64);
    engine_note_on(nullptr, 60.0f, 100.0f);
    engine_set_tempo(nullptr, 120.0f);
    EXPECT_EQ(engine_get_block_size(nullptr), 0);
    EXPECT_FALSE(engine_voice_available(nullptr));

    Engine* e = engine_create(48000.0, 64);
    // One null output is enough to stop the call: the sample counter stays at 0 and the left
    // buffer keeps its 0.5.
    engine_process(e, nullptr, nullptr, nullptr, l.data(), nullptr, 64);
    EXPECT_EQ(e->samplesProcessed, 0u);
    EXPECT_EQ(l[0], 0.5f);
    engine_destroy(e);
}

TEST(Engine, WidthZeroMakesTheMixMono) {
    Engine* e = engine_create(48000.0, 256);
    e->drone.widthTarget = 0.0f;
    // The state is zeroed with the target because the comparison starts at sample 0.
    e->drone.widthState = 0.0f;
    engine_set_texture_mix(e, 0.0f);
    std::vector<float> exciter(256), l(256), r(256);
    for (int i = 0; i < 256; ++i) {
        exciter[std::size_t(i)] = 0.3f * std::sin(float(i));
    }
    engine_process(e, exciter.data(), nullptr, nullptr, l.data(), r.data(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_FLOAT_EQ(l[std::size_t(i)], r[std::size_t(i)]);
    }
    engine_destroy(e);
}

TEST(Engine, MotorDipsTheLevelAndFadesOut) {
    Motor motor;
    motor.Prepare(48000.0f);
    motor.rateHz = 9.0f;
    motor.depth = 1.0f;
    std::vector<float> l(48000 * 2, 1.0f), r(48000 * 2, 1.0f);
    motor.Process(l.data(), r.data(), int(l.size()));
    float lowest = 1.0f;
    // The first second is skipped; the second one holds nine full cycles at 9 Hz. The expected
    // -7.5 dB is a gain of about 0.42.
    for (std::size_t i = 48000; i < l.size(); ++i) {
        lowest = std::min(lowest, l[i]);
    }
    EXPECT_NEAR(20.0f * std::log10(lowest), -7.5f, 0.3f);
    EXPECT_LE(motor.BrightnessDip(), 0.25f);

    // The same motor carries on from its running state, and two seconds leave half a second after
    // the fade.
    motor.rateHz = 0.0f;
    std::vector<float> tail(48000 * 2, 1.0f), tailR(48000 * 2, 1.0f);
    motor.Process(tail.data(), tailR.data(), int(tail.size()));
    EXPECT_FLOAT_EQ(tail.back(), 1.0f); // stopped after the 1.5 s fade
    EXPECT_EQ(motor.BrightnessDip(), 0.0f);
}
