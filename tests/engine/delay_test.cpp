#include "engine/delay.h"
#include "engine/engine.h"
#include "engine/engine_api.h"

#include "tests/support/spectrum.h"

#include "tests/support/bit_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Knob position of a free time in ms (the free law is 5 ms × 546^knob).
float FreeKnob(double ms) {
    return float(std::log(ms / 5.0) / std::log(546.0));
}

struct DelayRig {
    Delay delay;
    DelaySettings settings;
    float tempo = 120.0f;

    DelayRig() {
        delay.Prepare(kRate);
        settings.mix = 1.0f;
        settings.feedback = 0.0f;
    }

    // Renders in engine-sized sub-blocks, taking the settings over before each as the engine does.
    void Run(std::vector<float>& left, std::vector<float>& right, int start = 0, int end = -1) {
        end = end < 0 ? int(left.size()) : end;
        for (int offset = start; offset < end; offset += kBlock) {
            const int n = std::min(kBlock, end - offset);
            delay.TakeOver(settings, tempo);
            if (delay.Active()) {
                delay.Process(left.data() + offset, right.data() + offset, n);
            }
        }
    }
};

float MaxStep(const std::vector<float>& x, int from, int to) {
    float step = 0.0f;
    for (int i = std::max(1, from); i < to; ++i) {
        step = std::max(step, std::fabs(x[std::size_t(i)] - x[std::size_t(i - 1)]));
    }
    return step;
}

} // namespace

TEST(Delay, TimeFollowsTheKnobAndTheTempo) {
    struct Case {
        bool sync;
        float knob;
        float tempo;
        double ms;
    };
    const Case cases[] = {
        {true, 0.5f, 120.0f, 666.6667}, // index 8: 4/3 beat
        {true, 1.0f, 120.0f, 8000.0},   // 16 beats
        {true, 1.0f, 60.0f, 8000.0},    // 16000 ms clamped to the longest time
        {true, 0.5f, 5.0f, 4000.0},     // tempo below 20 BPM taken as 20
        {true, 0.0f, 120.0f, 31.25},    // 1/64
        {false, 0.0f, 120.0f, 5.0},     {false, 1.0f, 120.0f, 2730.0},
        {false, 0.5f, 120.0f, 116.833}, {false, 2.0f, 120.0f, 2730.0}, // knob clamped
    };
    for (const Case& c : cases) {
        DelayRig rig;
        rig.settings.sync = c.sync;
        rig.settings.timeKnob = c.knob;
        rig.tempo = c.tempo;
        rig.delay.TakeOver(rig.settings, rig.tempo);
        EXPECT_NEAR(rig.delay.CurrentDelaySamples() / kRate * 1000.0, c.ms, 0.01)
            << c.sync << " " << c.knob << " " << c.tempo;
    }
    EXPECT_STREQ(Delay::DivisionLabel(8), "1/4D");
    EXPECT_STREQ(Delay::DivisionLabel(15), "4/1");
}

TEST(Delay, RepeatsLandOnTheDelayTimeWithSaturatedFeedback) {
    DelayRig rig;
    rig.settings.sync = true;
    rig.settings.timeKnob = 7.0f / 15.0f; // 1/4 at 120 BPM: 500 ms
    rig.settings.feedback = 0.5f;
    std::vector<float> l(80000, 0.0f), r(80000, 0.0f);
    l[0] = 1.0f;
    r[0] = 0.5f;
    rig.Run(l, r);
    EXPECT_NEAR(l[0], 0.0f, 1e-6f); // mix 1: wet only
    EXPECT_FLOAT_EQ(l[24000], 1.0f);
    EXPECT_FLOAT_EQ(r[24000], 0.5f);
    EXPECT_NEAR(l[48000], std::tanh(0.5f), 1e-6f);
    EXPECT_NEAR(r[48000], std::tanh(0.25f), 1e-6f);
    EXPECT_NEAR(l[23999], 0.0f, 1e-6f);

    // Mix 0.5: dry and wet both at cos(pi / 4).
    DelayRig half;
    half.settings.mix = 0.5f;
    half.settings.sync = true;
    half.settings.timeKnob = 7.0f / 15.0f;
    std::vector<float> hl(30000, 0.0f), hr(30000, 0.0f);
    hl[0] = 1.0f;
    half.Run(hl, hr);
    EXPECT_NEAR(hl[0], 0.70710678f, 1e-6f);
    EXPECT_NEAR(hl[24000], 0.70710678f, 1e-6f);
}

// While the mix moves, every sample takes the equal-power gains of its own point on the ramp: the
// library's cosine for the dry signal and its sine for the wet one, bit for bit.
TEST(Delay, AMovingMixTakesTheCosineAndSineOfEachSample) {
    DelayRig rig;
    rig.settings.timeKnob = FreeKnob(5.0); // 240 samples
    // A line of ones on the left and zeros on the right, then dry only on the right.
    std::vector<float> l(256, 1.0f), r(256, 0.0f);
    rig.Run(l, r);
    constexpr int kRamp = 64;
    constexpr float kTo = 0.3f;
    std::vector<float> wet(kRamp, 0.0f), dry(kRamp, 1.0f);
    rig.settings.mix = kTo;
    rig.delay.TakeOver(rig.settings, rig.tempo);
    rig.delay.Process(wet.data(), dry.data(), kRamp);
    // Through pointers, so the compiler cannot join the two into one call.
    float (*volatile cosine)(float) = ::cosf;
    float (*volatile sine)(float) = ::sinf;
    const float step = (kTo - 1.0f) / float(kRamp);
    for (int i = 0; i < kRamp; ++i) {
        const float angle = (1.0f + step * float(i + 1)) * float(std::numbers::pi) * 0.5f;
        EXPECT_EQ(dry[std::size_t(i)], cosine(angle)) << i;
        EXPECT_EQ(wet[std::size_t(i)], sine(angle)) << i;
    }
}

TEST(Delay, PingPongAlternatesTheSides) {
    DelayRig rig;
    rig.settings.sync = true;
    rig.settings.timeKnob = 7.0f / 15.0f;
    rig.settings.feedback = 1.0f;
    rig.settings.pingPong = true;
    std::vector<float> l(80000, 0.0f), r(80000, 0.0f);
    l[0] = 1.0f;
    rig.Run(l, r);
    EXPECT_FLOAT_EQ(l[24000], 0.5f); // the mono sum enters on the left
    EXPECT_NEAR(r[24000], 0.0f, 1e-7f);
    EXPECT_NEAR(l[48000], 0.0f, 1e-7f);
    EXPECT_NEAR(r[48000], std::tanh(0.5f), 1e-6f);
    EXPECT_NEAR(l[72000], std::tanh(std::tanh(0.5f)), 1e-6f);
    EXPECT_NEAR(r[72000], 0.0f, 1e-7f);
}

TEST(Delay, ToneFiltersTheFeedbackNotTheFirstRepeat) {
    constexpr int kBurst = 4096;
    constexpr int kDelay = 24000;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> burst(kBurst);
    for (float& x : burst) {
        x = noise(random);
    }
    struct Case {
        float tone;
        double loHz, hiHz; // band the filter should remove from the second repeat
        double keepLoHz, keepHiHz;
    };
    for (const Case c :
         {Case{-1.0f, 4000.0, 16000.0, 50.0, 300.0}, Case{1.0f, 40.0, 300.0, 6000.0, 16000.0}}) {
        DelayRig rig;
        rig.settings.sync = true;
        rig.settings.timeKnob = 7.0f / 15.0f;
        rig.settings.feedback = 1.0f;
        rig.settings.tone = c.tone;
        std::vector<float> l(3 * kDelay, 0.0f), r(3 * kDelay, 0.0f);
        std::copy(burst.begin(), burst.end(), l.begin());
        rig.Run(l, r);
        for (int i = 0; i < kBurst; ++i) {
            ASSERT_FLOAT_EQ(l[std::size_t(kDelay + i)], burst[std::size_t(i)])
                << "first repeat is unfiltered";
        }
        const float* first = l.data() + kDelay;
        const float* second = l.data() + 2 * kDelay;
        const double cutRatio = qvtest::BandEnergy(second, kBurst, kRate, c.loHz, c.hiHz) /
                                qvtest::BandEnergy(first, kBurst, kRate, c.loHz, c.hiHz);
        const double keepRatio = qvtest::BandEnergy(second, kBurst, kRate, c.keepLoHz, c.keepHiHz) /
                                 qvtest::BandEnergy(first, kBurst, kRate, c.keepLoHz, c.keepHiHz);
        EXPECT_LT(10.0 * std::log10(cutRatio), -10.0) << c.tone;
        EXPECT_GT(10.0 * std::log10(keepRatio), -3.0) << c.tone;
    }
}

TEST(Delay, TimeChangesNeitherClickNorJump) {
    // A sine through the delay; the time jumps from 100 ms to 500 ms. A bare jump of the tap would
    // step by up to twice the amplitude.
    constexpr float kAmplitude = 0.5f;
    constexpr double kHz = 440.0;
    constexpr int kChange = 14400;
    constexpr int kTotal = 72000;
    const float ownStep = float(2.0 * std::numbers::pi * kHz / kRate) * kAmplitude;
    struct Case {
        int mode;
        float maxStepRatio; // largest step after the change over the sine's own
    };
    for (const Case c : {Case{1, 1.6f}, Case{0, 12.0f}}) {
        DelayRig rig;
        rig.settings.timeChangeMode = c.mode;
        rig.settings.timeKnob = FreeKnob(100.0);
        std::vector<float> l(kTotal), r(kTotal);
        for (int i = 0; i < kTotal; ++i) {
            l[std::size_t(i)] = r[std::size_t(i)] =
                kAmplitude * float(std::sin(2.0 * std::numbers::pi * kHz * i / kRate));
        }
        rig.Run(l, r, 0, kChange);
        EXPECT_NEAR(rig.delay.CurrentDelaySamples(), 4800.0, 0.5);
        rig.settings.timeKnob = FreeKnob(500.0);
        rig.Run(l, r, kChange, kTotal);
        EXPECT_LT(MaxStep(l, kChange - 1, kTotal), c.maxStepRatio * ownStep) << c.mode;
        EXPECT_NEAR(rig.delay.CurrentDelaySamples(), 24000.0, 1.0) << c.mode;
        EXPECT_FALSE(rig.delay.Crossfading());
    }
}

TEST(Delay, CrossfadeTakesTenMillisecondsAndSwitchingModeEndsIt) {
    DelayRig rig;
    rig.settings.timeChangeMode = 1;
    rig.settings.timeKnob = FreeKnob(100.0);
    std::vector<float> l(2048, 0.1f), r(2048, 0.1f);
    rig.Run(l, r, 0, 256);
    rig.settings.timeKnob = FreeKnob(500.0);
    rig.Run(l, r, 256, 512);
    EXPECT_TRUE(rig.delay.Crossfading());
    rig.Run(l, r, 512, 768); // 480 samples after the change the crossfade is over
    EXPECT_FALSE(rig.delay.Crossfading());
    EXPECT_NEAR(rig.delay.CurrentDelaySamples(), 24000.0, 1.0);

    rig.settings.timeKnob = FreeKnob(200.0);
    rig.Run(l, r, 768, 1024);
    EXPECT_TRUE(rig.delay.Crossfading());
    rig.settings.timeChangeMode = 0;
    rig.Run(l, r, 1024, 1280);
    EXPECT_FALSE(rig.delay.Crossfading()); // glide now moves the tap instead
    EXPECT_LT(rig.delay.CurrentDelaySamples(), 24000.0);
}

// The time-change setter clears both time ramps even when it keeps the mode: a running crossfade
// collapses onto the tap it mostly plays and the new time starts its ramp from there.
TEST(Delay, TheTimeChangeSetterClearsBothRamps) {
    struct Case {
        const char* name;
        int modeBefore;
        int samplesIntoTheRamp;
        int modeAfter;
        double tapAfterClearing; // in samples; the ramp ran from 100 ms to 500 ms
        bool crossfadingAfter;
    };
    const Case cases[] = {
        {"early crossfade restarts from the old tap", 1, 100, 1, 4800.0, true},
        {"late crossfade settles on the new tap", 1, 300, 1, 24000.0, false},
        {"crossfade turned glide keeps the tap it mostly plays", 1, 100, 0, 4800.0, false},
        {"glide goes on from where it is", 0, 2000, 0, -1.0, false},
    };
    for (const Case& c : cases) {
        DelayRig rig;
        rig.settings.timeChangeMode = c.modeBefore;
        rig.settings.timeKnob = FreeKnob(100.0);
        std::vector<float> l(4096, 0.1f), r(4096, 0.1f);
        rig.Run(l, r, 0, 256);
        rig.settings.timeKnob = FreeKnob(500.0);
        rig.delay.TakeOver(rig.settings, rig.tempo);
        rig.delay.Process(l.data(), r.data(), c.samplesIntoTheRamp);
        const double tapBefore = rig.delay.CurrentDelaySamples();

        rig.settings.timeChangeMode = c.modeAfter;
        rig.settings.timeRampResets.fetch_add(1);
        rig.delay.TakeOver(rig.settings, rig.tempo);
        const double expected = c.tapAfterClearing < 0.0 ? tapBefore : c.tapAfterClearing;
        EXPECT_NEAR(rig.delay.CurrentDelaySamples(), expected, 1.0) << c.name;
        EXPECT_EQ(rig.delay.Crossfading(), c.crossfadingAfter) << c.name;
        if (c.crossfadingAfter) { // the restarted crossfade takes its full 480 samples
            rig.delay.Process(l.data(), r.data(), 470);
            EXPECT_TRUE(rig.delay.Crossfading()) << c.name;
            rig.delay.Process(l.data(), r.data(), 20);
            EXPECT_FALSE(rig.delay.Crossfading()) << c.name;
        }
    }

    Engine* e = engine_create(48000.0, 256);
    const std::uint32_t before = e->delaySettings.timeRampResets.load();
    engine_set_delay_time_change(e, 1);
    EXPECT_EQ(e->delaySettings.timeRampResets.load(), before + 1);
    engine_set_delay_time_change(e, 2); // not a mode: nothing changes
    EXPECT_EQ(e->delaySettings.timeRampResets.load(), before + 1);
    engine_destroy(e);
}

TEST(Delay, RunawayAndNonFiniteSettingsStayBounded) {
    DelayRig rig;
    rig.settings.feedback = 5.0f; // clamped to 1.25; the tanh bounds the loop
    rig.settings.timeKnob = 0.0f;
    std::vector<float> l(48000 * 4, 0.0f), r(48000 * 4, 0.0f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 48000; ++i) {
        l[std::size_t(i)] = noise(random);
        r[std::size_t(i)] = noise(random);
    }
    rig.Run(l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
        ASSERT_LE(std::fabs(l[i]), 2.0f);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    DelaySettings broken;
    broken.mix = nan;
    broken.feedback = nan;
    broken.tone = nan;
    broken.timeKnob = nan;
    Delay delay;
    delay.Prepare(kRate);
    delay.TakeOver(broken, nan);
    EXPECT_FALSE(delay.Active());
    broken.mix = 1.0f;
    broken.sync = true;
    delay.TakeOver(broken, nan);
    std::vector<float> x(512, 0.25f), y(512, 0.25f);
    delay.Process(x.data(), y.data(), 512);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
}

TEST(Delay, ABrokenInputSampleDoesNotCirculate) {
    DelayRig rig;
    rig.settings.mix = 0.5f;
    rig.settings.feedback = 1.0f;
    rig.settings.tone = -0.5f;
    rig.settings.timeKnob = FreeKnob(10.0);
    std::vector<float> l(48000, 0.1f), r(48000, 0.1f);
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[200] = std::numeric_limits<float>::infinity();
    rig.Run(l, r);
    for (std::size_t i = 201; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    }
    EXPECT_GT(std::fabs(l.back()), 0.05f); // the delay still sounds
}

// A block's feedback saturation runs in lanes at the block's end when every tap reads behind the block's
// writes. The output has the bits of the feedback saturated sample by sample, through saturating
// feedback, ping-pong, tone, glides and crossfades, odd blocks, and times shorter than a block.
TEST(Delay, BlocksRenderTheBitsOfOneSampleAtATime) {
    struct Case {
        const char* name;
        double rate;
        double firstMs;
        double secondMs;
        int mode;
        bool pingPong;
        float tone;
        int block;
    };
    const Case cases[] = {
        {"crossfade", 48000.0, 120.0, 30.0, 1, false, 0.0f, 100},
        {"glide, ping-pong", 48000.0, 80.0, 6.0, 0, true, 0.0f, 256},
        {"tone low, odd blocks", 48000.0, 50.0, 300.0, 1, false, -0.6f, 37},
        {"tone high, ping-pong", 44100.0, 5.0, 40.0, 1, true, 0.7f, 64},
        {"shorter than a block", 8000.0, 5.0, 7.0, 0, false, 0.0f, 256},
    };
    for (const Case& c : cases) {
        std::vector<float> outputs[2][2];
        for (int single = 0; single < 2; ++single) {
            Delay::ForceSampleBySample(single == 1);
            Delay delay;
            delay.Prepare(c.rate);
            DelaySettings settings;
            settings.mix = 0.7f;
            settings.feedback = 1.2f;
            settings.pingPong = c.pingPong;
            settings.tone = c.tone;
            settings.timeChangeMode = c.mode;
            settings.timeKnob = FreeKnob(c.firstMs);
            const int frames = int(c.rate * 0.4);
            std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
            std::minstd_rand random(7);
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            for (int i = 0; i < frames; ++i) {
                const bool burst = i % 3000 < 400;
                l[std::size_t(i)] = burst ? noise(random) : 0.0f;
                r[std::size_t(i)] = burst ? 0.8f * std::sin(0.02f * float(i)) : 0.0f;
            }
            for (int offset = 0; offset < frames; offset += c.block) {
                const int n = std::min(c.block, frames - offset);
                if (offset >= frames / 2) {
                    settings.timeKnob = FreeKnob(c.secondMs);
                }
                delay.TakeOver(settings, 120.0f);
                delay.Process(l.data() + offset, r.data() + offset, n);
            }
            outputs[single][0] = l;
            outputs[single][1] = r;
        }
        Delay::ForceSampleBySample(false);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(DifferingSamples(outputs[0][ch], outputs[1][ch]), 0) << c.name << " channel " << ch;
        }
    }
}
