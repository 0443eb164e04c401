/*
 * Checks the modulation system from its lookup tables up to its effect on the running engine. The
 * first tests call the target, rhythm, hash and slot value functions directly, with no engine. The
 * fixture tests publish slot settings through engine_set_mod_slot, run blocks so that the audio
 * side picks them up, and then compare the modulated settings with the base the user set. Time
 * there is counted in blocks of 10 ms, which decides the half cycle an LFO is in when a value is
 * read.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/mod_targets.h"
#include "engine/modulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

TEST(ModTargets, KeysAndRanges) {
    EXPECT_EQ(mod_target_for_key("droneDetune", 0), -1);
    // The second argument picks one of several targets that share a key. Index 2 is the last one
    // for headPan, and whatever has no target gives -1.
    EXPECT_EQ(mod_target_for_key("headPan", 2), 49);
    EXPECT_EQ(mod_target_for_key("headPan", 3), -1);
    EXPECT_EQ(mod_target_for_key("reverbMix", 0), 7);
    EXPECT_EQ(mod_target_for_key("friction", 0), 21);
    EXPECT_EQ(mod_target_for_key("excitationCutoffHz", 0), 16);
    EXPECT_EQ(mod_target_for_key(nullptr, 0), -1);
    EXPECT_EQ(mod_target_for_key("noSuchKey", 0), -1);
    EXPECT_STREQ(mod_targets()[6].label, "TONE");
    EXPECT_STREQ(mod_targets()[51].group, "HEADS");
    // Values in a target's own units are mapped onto 0..1: 0 is the middle of target 6's range,
    // and 7 is clamped to the top of target 0's. An unknown target hands the value back as it
    // came.
    EXPECT_FLOAT_EQ(NormalizeModTargetValue(6, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(NormalizeModTargetValue(34, 200.0f), 1.0f);
    EXPECT_FLOAT_EQ(NormalizeModTargetValue(99, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(NormalizeModTargetValue(0, 7.0f), 1.0f);
}

TEST(ModTargets, EuclideanPatterns) {
    const auto on = [](int hits, int steps, int rotation) {
        std::vector<int> steps_on;
        // Zero steps still examines one position, matching the case below where five hits in no
        // steps give a single step that is on.
        for (int p = 0; p < std::max(1, steps); ++p) {
            if (euclid_step_on(hits, steps, rotation, p)) {
                steps_on.push_back(p);
            }
        }
        return steps_on;
    };
    EXPECT_EQ(on(3, 8, 0), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(on(3, 8, 1), (std::vector<int>{1, 4, 7}));
    // Rotation wraps around the pattern length, so -7 over 8 steps is the same as 1.
    EXPECT_EQ(on(3, 8, -7), (std::vector<int>{1, 4, 7}));
    EXPECT_TRUE(on(0, 8, 0).empty());
    EXPECT_EQ(on(5, 0, 0), (std::vector<int>{0}));
    // A position is not wrapped: 8 is past the end and stays off although step 0 is on.
    EXPECT_FALSE(euclid_step_on(3, 8, 0, 8));
}

TEST(Modulation, PhaseHashMatchesItsRecipe) {
    std::uint32_t u = 12345u;
    u ^= u >> 13;
    u *= 0x4BF19F61u;
    u ^= u >> 16;
    // Dividing by 2^32 puts the hash in 0..1, and the rest stretches it to -1..1.
    EXPECT_FLOAT_EQ(ModPhaseHash(0), float(2.0 * double(u) / 4294967296.0 - 1.0));
    EXPECT_NE(ModPhaseHash(1), ModPhaseHash(2));
}

// Phases beyond what an integer holds (a huge rate, a host position far out) still give a value in
// range; the stepped random and the Euclidean step repeat with their periods.
TEST(Modulation, HugePhasesStayInRange) {
    ModSlotSettings random;
    random.type = 1;
    random.shape = 5; // stepped random
    ModSlotSettings euclid;
    euclid.type = 2;
    euclid.euHits = 3;
    euclid.euSteps = 8;
    euclid.euMorph = 0.5f;
    for (const ModSlotSettings& s : {random, euclid}) {
        for (const double p :
             {1e20, -1e20, 1e300, -1.7e308, double(INFINITY), -double(INFINITY), double(NAN)}) {
            // A fresh state for each phase, so that one extreme value cannot affect the next.
            ModulationState::Slot state;
            const float out = ModSlotValue(s, state, p);
            // Written as two comparisons joined by "and" so that NaN, for which both are false,
            // fails as well.
            EXPECT_TRUE(out >= 0.0f && out <= 1.0f) << s.type << " at " << p;
            EXPECT_TRUE(state.lastPhase >= 0.0 && state.lastPhase < 1.0) << s.type << " at " << p;
        }
        ModulationState::Slot a, b;
        // 2^32 is a multiple of the 8 steps and the sum is exact in a double, so both phases fall
        // halfway through the same step.
        EXPECT_EQ(ModSlotValue(s, a, 5.5), ModSlotValue(s, b, 5.5 + 4294967296.0)) << s.type;
    }
}

namespace {
// Owns an engine whose block of 480 frames lasts 10 ms, so Run(n) advances time by n times 10 ms.
// The destructor frees the engine even when an ASSERT leaves a test early.
struct ModFixture : ::testing::Test {
    Engine* engine = engine_create(48000.0, 480);
    std::vector<float> l = std::vector<float>(480), r = std::vector<float>(480);
    ~ModFixture() override { engine_destroy(engine); }
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            engine_process(engine, nullptr, nullptr, nullptr, l.data(), r.data(), 480);
        }
    }
};
} // namespace

TEST_F(ModFixture, SlotsAreSanitisedWhenPublished) {
    ModSlotSettings s;
    s.type = 1;
    // More routes than the four entries the arrays hold. Target 60 does not exist and the route to
    // 5 has a NaN depth, so both are dropped and the remaining two close up to the front, with the
    // depth of 2 cut to 1.
    s.routeCount = 6;
    s.routeTarget = {3, 60, 5, 7};
    s.routeDepth = {0.5f, 0.5f, NAN, 2.0f};
    s.euSteps = 0;
    s.euHits = 9;
    s.rateHz = INFINITY;
    engine_set_mod_slot(engine, 0, &s);
    const auto& slot = engine->modulation.slots[0];
    // A slot keeps two copies of its settings, and the active index tells which one is published.
    const ModSlotSettings& stored = slot.halves[std::size_t(slot.active.load())];
    EXPECT_EQ(stored.routeCount, 2);
    EXPECT_EQ(stored.routeTarget[0], 3);
    EXPECT_EQ(stored.routeTarget[1], 7);
    EXPECT_FLOAT_EQ(stored.routeDepth[1], 1.0f);
    EXPECT_EQ(stored.euSteps, 1);
    // Hits are limited by the corrected step count, so 9 hits over what has become one step leave
    // 1.
    EXPECT_EQ(stored.euHits, 1);
    EXPECT_EQ(stored.rateHz, 0.0f);
    engine_set_mod_slot(engine, 8, &s); // out of range: ignored
    engine_set_mod_slot(engine, 0, nullptr);
}

TEST_F(ModFixture, SquareLfoMovesItsTargetAroundTheBaseAndReleasesIt) {
    engine_set_reverb_mix(engine, 0.8f);
    ModSlotSettings s;
    s.type = 1;
    s.shape = 3; // square
    s.rateHz = 1.0f;
    s.routeCount = 1;
    s.routeTarget = {7, -1, -1, -1};
    s.routeDepth = {0.5f, 0, 0, 0};
    engine_set_mod_slot(engine, 0, &s);
    Run(10);                                           // first half cycle
    EXPECT_FLOAT_EQ(engine->reverbSettings.mix, 1.0f); // 0.8 + 0.5 clamped
    EXPECT_FLOAT_EQ(engine->modulation.base[7], 0.8f); // the base is what the user set
    // Now 600 ms into a cycle of one second. The low half adds nothing, so the mix returns to the
    // base.
    Run(50);                                           // second half cycle: unipolar low is 0
    EXPECT_FLOAT_EQ(engine->reverbSettings.mix, 0.8f);
    std::uint8_t flags[52] = {};
    engine_get_mod_target_flags(engine, flags, 52);
    EXPECT_EQ(flags[7], 1);

    // Without routes the target goes back to the user, and a new setting must arrive unmodified
    // within one block.
    s.routeCount = 0;
    engine_set_mod_slot(engine, 0, &s);
    engine_set_reverb_mix(engine, 0.4f);
    Run(1);
    EXPECT_FLOAT_EQ(engine->reverbSettings.mix, 0.4f);
    engine_get_mod_target_flags(engine, flags, 52);
    EXPECT_EQ(flags[7], 0);
}

// The excitation cutoff moves RES A's cutoff and the resonance both parts' resonance; a cutoff or
// resonance left automatic stays automatic while it is modulated.
TEST_F(ModFixture, ExcitationFilterTargetsReachTheParts) {
    engine_set_excitation_cutoff_hz(engine, 1000.0f);
    engine_set_excitation_resonance(engine, 0.2f);
    ModSlotSettings s;
    s.type = 1;
    s.shape = 3; // square: high for the first half cycle
    s.rateHz = 1.0f;
    s.routeCount = 2;
    s.routeTarget = {16, 17, -1, -1};
    s.routeDepth = {0.2f, 0.5f, 0, 0};
    engine_set_mod_slot(engine, 0, &s);
    Run(10);
    // Depth acts on a logarithmic scale from 20 Hz to 21000 Hz (20 times 1050). 1000 Hz sits at
    // about 0.562, and adding 0.2 multiplies the frequency by 1050^0.2, giving about 4020 Hz.
    const float base = std::log(1000.0f / 20.0f) / std::log(1050.0f);
    EXPECT_NEAR(engine->resA.CutoffTarget(), 20.0f * std::pow(1050.0f, base + 0.2f), 1.0f);
    EXPECT_NEAR(engine->resB.CutoffTarget(), 1000.0f, 1e-3f);
    EXPECT_NEAR(engine->resA.ResonanceTarget(), 0.7f, 1e-6f);
    EXPECT_NEAR(engine->resB.ResonanceTarget(), 0.7f, 1e-6f);
    // The audio thread leaves the setters' stored values alone.
    EXPECT_EQ(engine->exciter.cutoffHz, 1000.0f);
    EXPECT_EQ(engine->exciter.resonance, 0.2f);

    // The slot stays active and, at 200 ms, is still in its high half. The -1 must therefore
    // survive a modulation that is really being applied.
    engine_set_excitation_cutoff_hz(engine, -1.0f);
    engine_set_excitation_resonance(engine, -1.0f);
    Run(10);
    EXPECT_EQ(engine->resA.CutoffTarget(), -1.0f);
    EXPECT_EQ(engine->resA.ResonanceTarget(), -1.0f);
    EXPECT_EQ(engine->resB.ResonanceTarget(), -1.0f);
}

TEST_F(ModFixture, ShapesRenderForTheEditor) {
    float out[5] = {};
    // The five points include both ends of the phase range, so the third lies at phase 0.5, where
    // the saw crosses zero.
    mod_shape_render(2, 0.5f, 0.0, 1.0, out, 5); // saw
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    mod_shape_render(0, 2.0f, 0.25, 0.25, out, 1); // sine peak, amount clamped to 1
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // A null output must be tolerated even with a count above zero.
    mod_shape_render(0, 1.0f, 0.0, 1.0, nullptr, 5);
}

// All eight slots at full depth, LFOs and Euclidean rhythms alternating, sweep every target (two
// passes of 32 routes) over its whole range while a chord plays; the movement drifts then move
// their own targets. Every value stays within 0..1 and the output stays finite and bounded.
TEST_F(ModFixture, FullDepthSweepsOfEveryTargetKeepTheOutputFiniteAndBounded) {
    constexpr int kRoutes = ModulationState::kSlots * 4;
    for (const float note : {48.0f, 55.0f, 60.0f, 64.0f}) {
        engine_note_on(engine, note, 110.0f);
    }
    // Records the lowest and highest value each target reached. An ASSERT in here leaves only the
    // lambda, so the test itself carries on after a failure.
    const auto sweep = [&](int blocks, std::array<float, kModTargetCount>& low,
                           std::array<float, kModTargetCount>& high) {
        // Both starting values lie outside 0..1, so the first reading replaces them.
        low.fill(2.0f);
        high.fill(-1.0f);
        float values[kModTargetCount];
        for (int b = 0; b < blocks; ++b) {
            Run(1);
            for (int i = 0; i < 480; ++i) {
                ASSERT_TRUE(std::isfinite(l[std::size_t(i)]) && std::isfinite(r[std::size_t(i)])) << b;
                ASSERT_LE(std::max(std::fabs(l[std::size_t(i)]), std::fabs(r[std::size_t(i)])), 1.0f) << b;
            }
            engine_get_mod_target_values(engine, values, kModTargetCount);
            for (int t = 0; t < kModTargetCount; ++t) {
                ASSERT_TRUE(values[t] >= 0.0f && values[t] <= 1.0f) << "target " << t;
                low[std::size_t(t)] = std::min(low[std::size_t(t)], values[t]);
                high[std::size_t(t)] = std::max(high[std::size_t(t)], values[t]);
            }
        }
    };
    std::array<float, kModTargetCount> low{}, high{};
    for (int first = 0; first < kModTargetCount; first += kRoutes) {
        for (int slot = 0; slot < ModulationState::kSlots; ++slot) {
            ModSlotSettings s;
            s.type = slot % 2 == 0 ? 1 : 2;
            s.shape = 3; // square: both ends of the range
            s.bipolar = true;
            s.rateHz = 4.0f + float(slot);
            s.euHits = 3;
            s.euSteps = 8;
            for (int k = 0; k < 4; ++k) {
                // In the second pass first is 32, so slot 2 carries targets 40 to 43. Slot 7 would
                // begin at 60, past the list, and is published without routes, which clears those
                // of the first pass.
                const int target = first + slot * 4 + k;
                if (target < kModTargetCount) {
                    s.routeTarget[std::size_t(s.routeCount)] = target;
                    s.routeDepth[std::size_t(s.routeCount)] = 1.0f;
                    ++s.routeCount;
                }
            }
            engine_set_mod_slot(engine, slot, &s);
        }
        sweep(200, low, high); // 2 s
        for (int t = first; t < std::min(first + kRoutes, kModTargetCount); ++t) {
            // Exact equality holds because a full swing of either sign, added to a base within
            // 0..1, is clamped at the ends.
            EXPECT_EQ(low[std::size_t(t)], 0.0f) << "target " << t;
            EXPECT_EQ(high[std::size_t(t)], 1.0f) << "target " << t;
        }
    }

    // Default settings carry no routes, which leaves the movement as the only thing that can shift
    // a target.
    ModSlotSettings off;
    for (int slot = 0; slot < ModulationState::kSlots; ++slot) {
        engine_set_mod_slot(engine, slot, &off);
    }
    engine_set_movement(engine, true, 1.0f);
    sweep(200, low, high);
    for (const int t : {1, 4, 5, 13, 14}) { // the drifting targets
        EXPECT_LT(low[std::size_t(t)], high[std::size_t(t)]) << "target " << t;
    }
    EXPECT_EQ(low[7], high[7]); // reverb mix does not drift
}
