/*
 * Calls the engine's setters and then checks what they left in the settings structs, in the
 * resonator parts resA and resB and in the modulation base array, or renders blocks and checks the
 * sound. A table covers setters of one value, where each row gives an input, the value to be
 * stored and the normalised value to be reported. The other tests cover hostile input, stepped and
 * mode values, snapping, and settings that depend on each other. Each test makes its own engines,
 * but calls within a test build on one another, so their order is part of what is expected.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "tests/engine/engine_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Expected normalised values lie between 0 and 1, so -7 can't be mistaken for one that a setter
// reported.
constexpr float kUntouched = -7.0f; // base value planted to see whether a setter notified

// The rate matters to the tests that count samples: 2 seconds are 2 * 48000. The blocks rendered
// below are 256 frames, the size given here.
EnginePtr MakeEngine() {
    return EnginePtr(engine_create(48000.0, 256));
}

// The stored and the normalised value are clamped separately. A head pitch of 30 is stored as 30
// but reported as 1, because the reported range ends at 24: 12 gives (12 + 24) / 48 = 0.75.
struct Row {
    float input;
    float stored;
    float normalised; // kUntouched: the setter must not notify
};

// Ties a setter to a place where its effect can be read. Both sides are std::function so that a
// lambda can fix the head index or reach into a nested struct, while plain setters go in
// unwrapped.
struct SetterCase {
    const char* name;
    std::function<void(Engine*, float)> set;
    std::function<float(const Engine*)> stored;
    // Index into modulation.base where the setter reports its normalised value. With -1 the array
    // is neither planted nor checked, and the third number of the rows is a filler.
    int target; // -1: not modulatable
    // Rows run in order on one engine, so a row may expect the value that an earlier row left.
    std::vector<Row> rows;
};

// Setters don't share one policy for bad input, so the rows spell it out. NaN after a friction of
// 5 keeps the clamped 1 and reports nothing. NaN for the reverb mix stores 0.3 and reports it,
// whatever was there before. NaN or infinity turns the motor rate to 0. Negative infinity clamps
// the hardness to 0, while the delay mix ignores infinity and keeps 0.4.
TEST(EngineSetters, ClampAndReportTheirNormalisedBase) {
    // The cutoff is reported on a logarithmic scale from 20 to 21000 Hz, a ratio of 1050. 1000 Hz
    // is 50 times the bottom, so it becomes ln 50 / ln 1050, about 0.562.
    const float ln1050 = std::log(1050.0f);
    // Bipolar ranges are reported shifted and scaled: a detune of 6 in -12 to 12 gives 18 / 24 =
    // 0.75, and a head speed of -100 in -200 to 200 gives 100 / 400 = 0.25. Moving a row can break
    // the NaN rows after it, since they repeat the value stored just before.
    const std::vector<SetterCase> cases = {
        {"resonator level",
         engine_set_resonator_level,
         [](const Engine* e) { return e->resA.Level(); },
         -1,
         {{0.5f, 0.5f, 0}, {-1.0f, 0.0f, 0}, {2.0f, 1.0f, 0}, {kNaN, 1.0f, 0}, {kInf, 1.0f, 0}}},
        {"friction",
         engine_set_friction,
         [](const Engine* e) { return e->exciter.friction; },
         21,
         {{0.3f, 0.3f, 0.3f}, {-1.0f, 0.0f, 0.0f}, {5.0f, 1.0f, 1.0f}, {kNaN, 1.0f, kUntouched}}},
        {"hardness",
         engine_set_impact_hardness,
         [](const Engine* e) { return e->exciter.impactHardness; },
         22,
         {{0.7f, 0.7f, 0.7f}, {-kInf, 0.0f, 0.0f}}},
        {"slot B friction",
         engine_set_exciter_slot_b_friction,
         [](const Engine* e) { return e->exciter.slotBFriction; },
         23,
         {{1.5f, 1.0f, 1.0f}}},
        {"slot B hardness",
         engine_set_exciter_slot_b_hardness,
         [](const Engine* e) { return e->exciter.slotBHardness; },
         24,
         {{0.25f, 0.25f, 0.25f}}},
        {"exciter mix",
         engine_set_exciter_mix,
         [](const Engine* e) { return e->resA.ExciterMix(); },
         20,
         {{0.4f, 0.4f, 0.4f}, {3.0f, 1.0f, 1.0f}, {kNaN, 1.0f, kUntouched}}},
        {"exciter attack",
         engine_set_exciter_attack,
         [](const Engine* e) { return e->exciter.attackSeconds; },
         26,
         {{0.002f, 0.002f, std::log(2.0f) / std::log(4000.0f)},
          {9.0f, 9.0f, 1.0f},
          {kNaN, 9.0f, kUntouched}}},
        {"exciter delay",
         engine_set_exciter_delay,
         [](const Engine* e) { return e->resA.ExciterDelay(); },
         25,
         {{0.0f, 0.0f, 0.0f}, {5.0f, 2.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}}},
        {"exciter spread",
         engine_set_exciter_spread,
         [](const Engine* e) { return e->resB.ExciterSpread(); },
         30,
         {{0.5f, 0.5f, 1.0f}}},
        {"exciter sustain",
         engine_set_exciter_sustain,
         [](const Engine* e) { return e->resA.ExciterEnvelope().sustain; },
         28,
         {{0.6f, 0.6f, 0.6f}, {2.0f, 1.0f, 1.0f}}},
        {"excitation cutoff",
         engine_set_excitation_cutoff_hz,
         [](const Engine* e) { return e->exciter.cutoffHz; },
         16,
         {{1000.0f, 1000.0f, std::log(50.0f) / ln1050},
          {5.0f, 20.0f, 0.0f},
          {1e6f, 21000.0f, 1.0f},
          {-1.0f, -1.0f, kUntouched},
          {kNaN, -1.0f, kUntouched}}},
        {"excitation resonance",
         engine_set_excitation_resonance,
         [](const Engine* e) { return e->resA.ResonanceTarget(); },
         17,
         {{0.5f, 0.5f, 0.5f}, {4.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, kUntouched}}},
        {"drone detune",
         engine_set_drone_detune,
         [](const Engine* e) { return e->resB.DroneDetune(); },
         14,
         {{6.0f, 6.0f, 0.75f}, {-20.0f, -12.0f, 0.0f}, {20.0f, 12.0f, 1.0f}, {kNaN, 12.0f, kUntouched}}},
        {"drone level",
         engine_set_drone_level,
         [](const Engine* e) { return e->drone.droneLevel; },
         13,
         {{0.2f, 0.2f, 0.2f}, {-1.0f, 0.0f, 0.0f}}},
        {"cloud texture",
         engine_set_cloud_texture,
         [](const Engine* e) { return e->cloudSettings.texture; },
         4,
         {{0.5f, 0.5f, 0.5f}, {1.5f, 1.0f, 1.0f}, {kNaN, 1.0f, kUntouched}}},
        {"cloud spread",
         engine_set_cloud_spread,
         [](const Engine* e) { return e->cloudSettings.spread; },
         5,
         {{-0.5f, 0.0f, 0.0f}}},
        {"cloud tone",
         engine_set_cloud_tone,
         [](const Engine* e) { return e->cloudSettings.tone; },
         6,
         {{0.5f, 0.5f, 0.75f}, {-3.0f, -1.0f, 0.0f}, {3.0f, 1.0f, 1.0f}}},
        {"cloud jitter",
         engine_set_cloud_position_jitter,
         [](const Engine* e) { return e->cloudSettings.positionJitter; },
         15,
         {{0.9f, 0.9f, 0.9f}}},
        {"cloud size",
         engine_set_cloud_size,
         [](const Engine* e) { return e->cloudSettings.size; },
         31,
         {{0.3f, 0.3f, 0.3f}, {1.2f, 1.0f, 1.0f}}},
        {"cloud density",
         engine_set_cloud_density,
         [](const Engine* e) { return e->cloudSettings.density; },
         32,
         {{-0.2f, 0.0f, 0.0f}}},
        {"cloud position",
         engine_set_cloud_position,
         [](const Engine* e) { return e->cloudSettings.position; },
         33,
         {{0.6f, 0.6f, 0.6f}}},
        {"cloud feedback",
         engine_set_cloud_feedback,
         [](const Engine* e) { return e->cloudSettings.feedback; },
         -1,
         {{1.0f, 0.98f, 0}, {-1.0f, 0.0f, 0}, {kNaN, 0.0f, 0}}},
        {"cloud pitch",
         engine_set_cloud_pitch,
         [](const Engine* e) { return e->cloudSettings.pitch; },
         -1,
         {{60.0f, 48.0f, 0}, {-60.0f, -48.0f, 0}}},
        {"cloud loop seconds",
         engine_set_cloud_loop_seconds,
         [](const Engine* e) { return e->cloudSettings.loopSeconds; },
         -1,
         {{0.01f, 0.04f, 0}, {20.0f, 16.0f, 0}}},
        {"cloud loop beats",
         engine_set_cloud_loop_beats,
         [](const Engine* e) { return e->cloudSettings.loopBeats; },
         -1,
         {{-2.0f, 2.0f, 0}, {0.0f, 1.0f / 16.0f, 0}, {100.0f, 64.0f, 0}}},
        {"head 2 speed",
         [](Engine* e, float x) { engine_set_head_speed(e, 1, x); },
         [](const Engine* e) { return e->cloudSettings.heads[1].speed; },
         40,
         {{300.0f, 200.0f, 1.0f}, {-100.0f, -100.0f, 0.25f}}},
        {"head 1 pitch",
         [](Engine* e, float x) { engine_set_head_pitch(e, 0, x); },
         [](const Engine* e) { return e->cloudSettings.heads[0].pitch; },
         35,
         {{12.0f, 12.0f, 0.75f}, {30.0f, 30.0f, 1.0f}, {60.0f, 48.0f, 1.0f}}},
        {"head 3 pan",
         [](Engine* e, float x) { engine_set_head_pan(e, 2, x); },
         [](const Engine* e) { return e->cloudSettings.heads[2].pan; },
         49,
         {{0.5f, 0.5f, 0.75f}, {-2.0f, -1.0f, 0.0f}}},
        {"head 1 position",
         [](Engine* e, float x) { engine_set_head_position(e, 0, x); },
         [](const Engine* e) { return e->cloudSettings.heads[0].position; },
         36,
         {{0.25f, 0.25f, 0.25f}}},
        {"head 1 loop length",
         [](Engine* e, float x) { engine_set_head_loop_length(e, 0, x); },
         [](const Engine* e) { return e->cloudSettings.heads[0].loopLength; },
         38,
         {{-0.5f, -0.5f, kUntouched}, {0.5f, 0.5f, 0.5f}, {3.0f, 1.0f, 1.0f}, {-3.0f, -1.0f, kUntouched}}},
        {"delay mix",
         engine_set_delay_mix,
         [](const Engine* e) { return e->delaySettings.mix; },
         11,
         {{0.4f, 0.4f, 0.4f}, {kNaN, 0.4f, kUntouched}, {kInf, 0.4f, kUntouched}}},
        {"delay tone",
         engine_set_delay_tone,
         [](const Engine* e) { return e->delaySettings.tone; },
         12,
         {{-0.5f, -0.5f, 0.25f}}},
        {"reverb mix",
         engine_set_reverb_mix,
         [](const Engine* e) { return e->reverbSettings.mix; },
         7,
         {{0.6f, 0.6f, 0.6f}, {kNaN, 0.3f, 0.3f}, {2.0f, 1.0f, 1.0f}}},
        {"reverb size",
         engine_set_reverb_size,
         [](const Engine* e) { return e->reverbSettings.size; },
         8,
         {{kNaN, 0.5f, 0.5f}}},
        {"texture mix",
         engine_set_texture_mix,
         [](const Engine* e) { return e->textureMix; },
         10,
         {{0.2f, 0.2f, 0.2f}, {kNaN, 0.2f, kUntouched}}},
        {"source level",
         engine_set_source_level,
         [](const Engine* e) { return e->sourceLevel; },
         -1,
         {{-1.0f, 0.0f, 0}, {kNaN, 0.0f, 0}}},
        {"motor rate",
         engine_set_motor_rate,
         [](const Engine* e) { return e->motor.rateHz; },
         -1,
         {{12.0f, 9.0f, 0}, {kNaN, 0.0f, 0}, {5.0f, 5.0f, 0}, {kInf, 0.0f, 0}}},
        {"tempo",
         engine_set_tempo,
         [](const Engine* e) { return e->cloudSettings.tempoBpm; },
         -1,
         {{10.0f, 20.0f, 0}, {500.0f, 300.0f, 0}, {kNaN, 300.0f, 0}}},
        {"structure",
         engine_set_resonator_structure,
         [](const Engine* e) { return e->resA.StructureTarget(); },
         0,
         {{0.4f, 0.4f, 0.4f}, {2.0f, 0.9995f, 1.0f}, {kNaN, 0.9995f, kUntouched}}},
        {"damping",
         engine_set_resonator_damping,
         [](const Engine* e) { return e->resA.DampingTarget(); },
         2,
         {{0.7f, 0.7f, 0.7f}, {-1.0f, 0.0f, 0.0f}}},
        {"position",
         engine_set_resonator_position,
         [](const Engine* e) { return e->resB.PositionTarget(); },
         3,
         {{0.1f, 0.1f, 0.1f}}},
        {"brightness",
         engine_set_resonator_brightness,
         [](const Engine* e) { return e->resB.BrightnessTarget(); },
         1,
         {{0.8f, 0.8f, 0.8f}}},
    };

    for (const SetterCase& c : cases) {
        // A new engine for each case keeps one setter's values out of the next case; the rows of a
        // case share it on purpose.
        EnginePtr e = MakeEngine();
        for (const Row& row : c.rows) {
            if (c.target >= 0) {
                // Planted again before each row. Otherwise the value reported by the row before
                // would still be there, and a setter that stayed silent could pass.
                e->modulation.base[std::size_t(c.target)] = kUntouched;
            }
            c.set(e.get(), row.input);
            const float stored = c.stored(e.get());
            // Checked apart from the expected value so that a NaN that got through is reported as
            // such.
            EXPECT_TRUE(std::isfinite(stored)) << c.name << " input " << row.input;
            EXPECT_NEAR(stored, row.stored, 1e-5f) << c.name << " input " << row.input;
            if (c.target >= 0) {
                EXPECT_NEAR(e->modulation.base[std::size_t(c.target)], row.normalised, 1e-5f)
                    << c.name << " input " << row.input;
            }
        }
        c.set(nullptr, 0.5f); // a null engine is ignored
    }
}

// Hostile values (NaN, infinities, huge numbers) through every one-value setter, one after the other
// while a chord plays through every stage: none reaches the DSP state, so the output stays finite and
// within the output stage's bound, and the instrument still sounds afterwards.
TEST(EngineSetters, HostileValuesThroughEverySetterNeverReachTheOutput) {
    using Setter = void (*)(Engine*, float);
    using HeadSetter = void (*)(Engine*, int, float);
    // A failure message gives the position in this list, counted from 0: setter 12 is
    // engine_set_exciter_attack. The list is kept by hand, so a new setter of one value is tested
    // here only once it is added.
    const Setter setters[] = {
        engine_set_resonator_structure,
        engine_set_resonator_brightness,
        engine_set_resonator_damping,
        engine_set_resonator_position,
        engine_set_resonator_level,
        engine_set_structure_envelope,
        engine_set_friction,
        engine_set_impact_hardness,
        engine_set_exciter_slot_b_friction,
        engine_set_exciter_slot_b_hardness,
        engine_set_exciter_mix,
        engine_set_exciter_delay,
        engine_set_exciter_attack,
        engine_set_exciter_decay,
        engine_set_exciter_sustain,
        engine_set_exciter_release,
        engine_set_exciter_spread,
        engine_set_excitation_cutoff_hz,
        engine_set_excitation_resonance,
        engine_set_excitation_mode,
        engine_set_excitation_key_track,
        engine_set_drone_detune,
        engine_set_drone_level,
        engine_set_cloud_texture,
        engine_set_cloud_spread,
        engine_set_cloud_tone,
        engine_set_cloud_position_jitter,
        engine_set_cloud_size,
        engine_set_cloud_density,
        engine_set_cloud_position,
        engine_set_cloud_feedback,
        engine_set_cloud_pitch,
        engine_set_cloud_loop_seconds,
        engine_set_cloud_loop_beats,
        engine_set_cloud_head_sync_time,
        engine_set_delay_mix,
        engine_set_delay_feedback,
        engine_set_delay_time,
        engine_set_delay_tone,
        engine_set_reverb_mix,
        engine_set_reverb_size,
        engine_set_reverb_damping,
        engine_set_reverb_shimmer,
        engine_set_reverb_predelay_ms,
        engine_set_bloom,
        engine_set_texture_mix,
        engine_set_source_level,
        engine_set_voice_width,
        engine_set_motor_rate,
        engine_set_motor_depth,
        engine_set_vocal_dynamics,
        engine_set_vocal_glide,
        engine_set_vocal_vocalize,
        engine_set_tempo,
        engine_set_auto_division,
        engine_set_auto_rate_seconds,
        engine_set_auto_turing_lock,
        engine_set_auto_turing_gate_lock,
        engine_set_auto_turing_range,
        engine_set_auto_rest_probability,
        engine_set_auto_probability,
        engine_set_auto_gate,
        engine_set_ribbon_pitch,
    };
    // These need a head index as well, so they have their own function type and their own loop.
    const HeadSetter headSetters[] = {
        engine_set_head_speed,       engine_set_head_pitch, engine_set_head_position,  engine_set_head_pan,
        engine_set_head_loop_length, engine_set_head_div,   engine_set_head_div_beats,
    };
    // One engine lives through the whole test, so what a hostile value leaves behind is still
    // there when later setters are tried.
    EnginePtr e = MakeEngine();
    // The vocal synth and the three mixes are turned up first so that damage inside those stages
    // can reach the output, where the test looks for it.
    engine_set_vocal_synth(e.get(), true);
    engine_set_texture_mix(e.get(), 0.5f);
    engine_set_reverb_mix(e.get(), 0.5f);
    engine_set_delay_mix(e.get(), 0.3f);
    // Notes are held from the start, so the first hostile values already meet voices that are
    // sounding.
    for (const float note : {48.0f, 55.0f, 60.0f, 64.0f}) {
        engine_note_on(e.get(), note, 110.0f);
    }
    std::vector<float> l(256), r(256);
    // Renders blocks and returns the largest magnitude of both channels, or -1 as soon as a sample
    // leaves the range -1 to 1. A real peak can't be negative, so callers test for at least 0.
    const auto play = [&](int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 256);
            for (std::size_t i = 0; i < l.size(); ++i) {
                // Written as a negated "within bounds" because a comparison with NaN is false: NaN
                // fails the inner test and is caught, where "greater than 1" would let it pass.
                if (!(std::fabs(l[i]) <= 1.0f && std::fabs(r[i]) <= 1.0f)) {
                    return -1.0f;
                }
                peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
            }
        }
        return peak;
    };
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
    for (std::size_t s = 0; s < std::size(setters); ++s) {
        // A block is rendered after each single value, so a failure names the value that caused it
        // instead of the last of the five.
        for (const float x : hostile) {
            setters[s](e.get(), x);
            ASSERT_GE(play(1), 0.0f) << "setter " << s << " value " << x;
        }
    }
    for (std::size_t s = 0; s < std::size(headSetters); ++s) {
        // Seven setters, three heads and five values make 105 blocks.
        for (int head = 0; head < 3; ++head) {
            for (const float x : hostile) {
                headSetters[s](e.get(), head, x);
                ASSERT_GE(play(1), 0.0f) << "head setter " << s << " head " << head << " value " << x;
            }
        }
    }
    // Brings every one-value setter back to a usable setting. The last hostile value was a huge
    // negative number, which leaves the source level at 0, and the check for sound below would
    // then fail.
    for (const Setter set : setters) {
        set(e.get(), 0.5f);
    }
    engine_set_texture_mix(e.get(), 0.5f);
    engine_note_on(e.get(), 62.0f, 110.0f);
    // 200 blocks of 256 frames are about 1.07 seconds. If the bound is broken on the way, play
    // returns -1 and this fails as well.
    EXPECT_GT(play(200), 0.01f);
}

// The cutoff travels as one 64-bit word: the low half holds the value and the high half says
// whether the cutoff is automatic. Both are loaded together, so a reader can't pair a new flag
// with an old value.
TEST(EngineSetters, CutoffWordCarriesTheAutomaticFlag) {
    EnginePtr e = MakeEngine();
    engine_set_excitation_cutoff_hz(e.get(), 1000.0f);
    const std::uint64_t explicitWord = e->exciter.cutoffWord.load();
    EXPECT_EQ(explicitWord >> 32, 0u);

    // Going automatic must not report a knob position, so the planted value has to survive the
    // next call.
    e->modulation.base[16] = kUntouched;
    engine_set_excitation_cutoff_hz(e.get(), -1.0f);
    const std::uint64_t automaticWord = e->exciter.cutoffWord.load();
    EXPECT_EQ(automaticWord >> 32, 1u);
    EXPECT_EQ(automaticWord & 0xFFFFFFFFull, explicitWord & 0xFFFFFFFFull); // value kept
    EXPECT_EQ(e->modulation.base[16], kUntouched);
    // The parts see automatic as a target of -1, although the word still carries the last explicit
    // value.
    EXPECT_EQ(e->resA.CutoffTarget(), -1.0f);
    EXPECT_EQ(e->resB.CutoffTarget(), -1.0f);

    // Asking for the same 1000 Hz again must still clear the flag and report the position, so the
    // setter can't skip it as unchanged.
    engine_set_excitation_cutoff_hz(e.get(), 1000.0f);
    EXPECT_EQ(e->exciter.cutoffWord.load() >> 32, 0u);
    EXPECT_NEAR(e->modulation.base[16], std::log(50.0f) / std::log(1050.0f), 1e-6f);
}

// Settings with a fixed set of choices treat bad input in different ways: some clamp it, some
// replace it and some ignore the call. Each pair of calls below pins down one of these.
TEST(EngineSetters, SteppedAndModeSetters) {
    EnginePtr e = MakeEngine();
    // 3 is not a polyphony on offer and comes out as 1, while 9 comes out as 4 in both parts.
    engine_set_resonator_polyphony(e.get(), 3);
    EXPECT_EQ(e->resonator.polyphony, 1);
    engine_set_resonator_polyphony(e.get(), 9);
    EXPECT_EQ(e->resA.Polyphony(), 4);
    EXPECT_EQ(e->resB.Polyphony(), 4);

    // 7 gives 9 Hz, which is also the top of the continuous rate setter; 1 gives 2.5 Hz.
    engine_set_motor_speed(e.get(), 7);
    EXPECT_EQ(e->motor.rateHz, 9.0f);
    engine_set_motor_speed(e.get(), 1);
    EXPECT_EQ(e->motor.rateHz, 2.5f);

    // One setter serves two effects: it picks the delay's mode and decides whether the cloud
    // crossfades its jumps. An unknown mode must leave both alone, or they would disagree.
    engine_set_delay_time_change(e.get(), 1);
    EXPECT_TRUE(e->cloudSettings.crossfadeJumps);
    engine_set_delay_time_change(e.get(), 2); // ignored
    EXPECT_EQ(e->delaySettings.timeChangeMode, 1);
    EXPECT_TRUE(e->cloudSettings.crossfadeJumps);

    // The mode is clamped to 9, but a slot kind is not: 2 leaves slot A at 0 while the larger 10
    // is stored as it is.
    engine_set_exciter_mode(e.get(), 12);
    EXPECT_EQ(e->exciter.mode, 9);
    engine_set_exciter_slot_a_kind(e.get(), 2);
    EXPECT_EQ(e->exciter.slotAKind, 0);
    engine_set_exciter_slot_a_kind(e.get(), 10);
    EXPECT_EQ(e->exciter.slotAKind, 10);
    // Exciter 0 for the strum reaches part B as mode 1.
    engine_set_strum_exciter(e.get(), 0);
    EXPECT_EQ(e->resB.ExciterMode(), 1);
    engine_set_parallel_mode(e.get(), 7);
    EXPECT_EQ(e->drone.parallelMode, 0);

    engine_set_cloud_engine_mode(e.get(), 2);
    // 5 must be dropped and not clamped; the record below still has to show 2.
    engine_set_cloud_engine_mode(e.get(), 5); // ignored
    engine_set_cloud_tape_mode(e.get(), 3);
    // The cloud's modes sit in records, and an atomic index names the active one. The index is
    // read after the last mode setter, since an earlier reading could name a record that is no
    // longer active.
    const CloudModeRecord& record =
        e->cloudSettings.modeRecords[std::size_t(e->cloudSettings.activeModeRecord.load())];
    EXPECT_EQ(record.engineMode, 2);
    EXPECT_EQ(record.tapeMode, 3);
    // Tape mode 3 asks for six seconds, 288000 samples at this rate.
    EXPECT_EQ(record.targetLengthSamples, 6 * 48000);

    // Synced loop length follows the tempo: 4 beats at 120 BPM are 2 seconds.
    engine_set_cloud_sync_enabled(e.get(), true);
    engine_set_tempo(e.get(), 120.0f);
    EXPECT_EQ(e->cloudSettings.targetLengthSamples, 2 * 48000);
    // A sixteenth of a beat at 300 BPM lasts 60 / 300 / 16 = 0.0125 seconds, or 600 samples, which
    // is short enough to reach the lower limit.
    engine_set_cloud_loop_beats(e.get(), 1.0f / 16.0f);
    engine_set_tempo(e.get(), 300.0f);
    EXPECT_EQ(e->cloudSettings.targetLengthSamples, 2048); // never below 2048 samples
    // The tempo setter feeds the clock as well as the cloud, so the two stay in step.
    EXPECT_EQ(e->clock.tempoBpm, 300.0f);

    // The request to resync is checked after unlocking, so the heads have to be locked first for
    // there to be a lock to release.
    engine_set_stretch_heads_locked(e.get(), true);
    engine_set_stretch_heads_locked(e.get(), false);
    EXPECT_TRUE(e->cloudSettings.headsResyncRequest.load());
    // The starting count is read and not assumed. Enabling twice may raise it by one only: the
    // second call finds telemetry already on.
    const int generation = e->cloudSettings.telemetryGeneration.load();
    engine_set_cloud_telemetry(e.get(), true);
    engine_set_cloud_telemetry(e.get(), true);
    EXPECT_EQ(e->cloudSettings.telemetryGeneration.load(), generation + 1);
}

// A snapped knob has two results: the setting takes the value of the nearest point, while the
// modulation base keeps the raw knob position, so the knob itself doesn't jump.
TEST(EngineSetters, SnappedKnobsStoreThePointValueAndNotifyTheKnob) {
    EnginePtr e = MakeEngine();
    // Points are knob positions and values are what is stored there. They differ on purpose, so a
    // setter that stored the point itself would fail.
    const float points[] = {0.25f, 0.5f};
    const float values[] = {0.2f, 0.6f};
    engine_set_snap_points(e.get(), snap_slot::kCloudSize, points, values, 2);
    // 0.3 is 0.05 from the first point and 0.2 from the second, so 0.2 is stored.
    engine_set_cloud_size(e.get(), 0.3f);
    EXPECT_FLOAT_EQ(e->cloudSettings.size, 0.2f);
    EXPECT_FLOAT_EQ(e->modulation.base[31], 0.3f);

    // Head division: nothing stored until its table has points.
    const float before = e->cloudSettings.heads[1].div;
    // The position is still reported, so the knob moves even though the division stays as it was.
    engine_set_head_div(e.get(), 1, 0.9f);
    EXPECT_EQ(e->cloudSettings.heads[1].div, before);
    EXPECT_FLOAT_EQ(e->modulation.base[45], 0.9f);
    // Each head has its own snap slot, reached by adding the head index to the first one. 0.9 lies
    // beyond the last point and takes its value, 0.6.
    engine_set_snap_points(e.get(), snap_slot::kHeadDivision + 1, points, values, 2);
    engine_set_head_div(e.get(), 1, 0.9f);
    EXPECT_FLOAT_EQ(e->cloudSettings.heads[1].div, 0.6f);

    // Negative loop lengths pass unsnapped.
    engine_set_snap_points(e.get(), snap_slot::kHeadLoopLength, points, values, 2);
    engine_set_head_loop_length(e.get(), 0, -0.5f);
    EXPECT_FLOAT_EQ(e->cloudSettings.heads[0].loopLength, -0.5f);
    // 0.45 is closer to 0.5 than to 0.25, so 0.6 is stored. This shows that the table is in use
    // and that only the sign kept -0.5 out of it.
    engine_set_head_loop_length(e.get(), 0, 0.45f);
    EXPECT_FLOAT_EQ(e->cloudSettings.heads[0].loopLength, 0.6f);

    // Out-of-range heads store and notify nothing.
    e->modulation.base[51] = kUntouched;
    // Heads are numbered from 0 to 2, so 3 is the first index outside the range.
    engine_set_head_pan(e.get(), 3, 0.5f);
    engine_set_head_div(e.get(), 3, 0.5f);
    EXPECT_EQ(e->modulation.base[51], kUntouched);
}

// Some of what the parts receive is worked out from several settings together. Each step changes
// one setting and checks that the results depending on it follow, including on the way back.
TEST(EngineSetters, ResonatorGlueFollowsModelChordAndDroneMode) {
    EnginePtr e = MakeEngine();
    // The quantized model walks its chords with the structure knob.
    engine_set_resonator_model(e.get(), 4);
    engine_set_resonator_structure(e.get(), 0.5f);
    EXPECT_EQ(e->resA.Chord(), 5);
    // The structure knob isn't touched again, so the chord has to be worked out anew from the 0.5
    // it already holds. Halfway through chords 0 to 16 is 8.
    engine_set_chord_table(e.get(), 1);
    EXPECT_EQ(e->resA.ChordTableKind(), 1);
    EXPECT_EQ(e->resA.Chord(), 8); // 17 chords
    // Off the quantized model the chord comes from its own setter, and the parts are back on table
    // kind 0 although kind 1 was chosen above.
    engine_set_resonator_model(e.get(), 0);
    engine_set_resonator_chord(e.get(), 3);
    EXPECT_EQ(e->resA.ChordTableKind(), 0);
    EXPECT_EQ(e->resB.Chord(), 3);

    // Parallel mode 3 makes RES B a sympathetic part with damping 0.9.
    engine_set_resonator_damping(e.get(), 0.2f);
    engine_set_parallel_mode(e.get(), 3);
    EXPECT_EQ(e->drone.resBModel, 1);
    EXPECT_FLOAT_EQ(e->drone.dampingTarget, 0.9f);
    // The 0.9 was only laid over the knob's damping. Leaving the mode brings back the 0.2 set
    // before it, so the knob's own value must be kept meanwhile.
    engine_set_parallel_mode(e.get(), 0);
    EXPECT_EQ(e->drone.resBModel, 0);
    EXPECT_FLOAT_EQ(e->drone.dampingTarget, 0.2f);

    // Exciter mode 8 on a modal model puts slot A of every voice on "S&H" and silences the part's own
    // exciter.
    engine_set_exciter_mode(e.get(), 8);
    // The first argument is the voice and the second the slot, 0 for A and 1 for B. Voice 2 stands
    // for the rest.
    EXPECT_EQ(e->resA.SlotKind(2, 0), 4);
    EXPECT_EQ(e->resA.SlotKind(2, 1), 0); // slot B stays off unless its own kind differs
    EXPECT_EQ(e->resA.ExciterMode(), 8);
    EXPECT_FALSE(e->resA.InternalExciter());
    // With its own exciter silenced the part gets a friction of 0, whatever the friction setting
    // holds.
    EXPECT_EQ(e->resA.Friction(), 0.0f);
    // On a synth model the same mode counts as mode 0.
    engine_set_resonator_model(e.get(), 7);
    EXPECT_EQ(e->resA.ExciterMode(), 0);
    EXPECT_TRUE(e->resA.InternalExciter());
    // Slot kind 3 with hardness 0.9 gives a slot gain of 0.4.
    engine_set_resonator_model(e.get(), 0);
    engine_set_exciter_mode(e.get(), 1);
    engine_set_exciter_slot_a_kind(e.get(), 3);
    // The hardness comes after the slot kind, so the gain of a slot already in use has to follow
    // the change.
    engine_set_impact_hardness(e.get(), 0.9f);
    EXPECT_NEAR(e->resA.Slot(0).parameter, 0.4f, 1e-6f);
}

TEST(EngineSetters, VocalBodyAndTextStoreOnlyChanges) {
    EnginePtr e = MakeEngine();
    // Both values are clamped on their own: 0.3 passes and 2 becomes 1.
    engine_set_vocal_body(e.get(), 0.3f, 2.0f);
    EXPECT_FLOAT_EQ(e->vocal.femaleness, 0.3f);
    EXPECT_FLOAT_EQ(e->vocal.childness, 1.0f);
    // The two values are taken as a pair. NaN in the first also rejects the valid 0.5 in the
    // second, so the 1 from the call before remains.
    engine_set_vocal_body(e.get(), kNaN, 0.5f);
    EXPECT_FLOAT_EQ(e->vocal.childness, 1.0f);
    // A null text is accepted and leaves the stored text empty.
    engine_set_voice_text(e.get(), nullptr);
    EXPECT_EQ(e->vocal.text, "");
}

// The basic path from a note to the output, with no hostile or odd settings in the way.
TEST(EngineSetters, ANoteRingsThroughTheEngine) {
    EnginePtr e = MakeEngine();
    engine_set_resonator_model(e.get(), 0);
    engine_set_exciter_mode(e.get(), 0);
    // Texture and bloom are set to 0 so that they add nothing to the level measured below.
    engine_set_texture_mix(e.get(), 0.0f);
    engine_set_bloom(e.get(), 0.0f);
    engine_note_on(e.get(), 60.0f, 100.0f);
    std::vector<float> l(256), r(256);
    float peak = 0.0f;
    // 40 blocks of 256 frames are 10240 samples, about 0.21 seconds, in which the note has to be
    // heard.
    for (int block = 0; block < 40; ++block) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 256);
        for (std::size_t i = 0; i < l.size(); ++i) {
            // Has to come before the peak is updated: std::max(peak, NaN) returns peak, so a NaN
            // would vanish without a trace.
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
            peak = std::max(peak, std::fabs(l[i]));
        }
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(peak, 1.0f);
}

} // namespace
