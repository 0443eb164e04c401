/*
 * Checks how a Patch becomes engine calls, and how host parameters and waveform clicks are turned
 * into patch values. A fake Engine logs calls as text with their arguments, so tests can compare
 * names, order and converted numbers. A push covers either the whole patch or one key, and some
 * keys pull related setters along. The log grows until it is cleared, so tests that reuse an
 * engine clear it between pushes. Cloud size and head positions have no setter in the expected
 * sequence; they travel in the clock snapshot, which the fake keeps.
 */
#include "content/patch.h"
#include "content/patch_params.h"
#include "tests/content/fake_engine.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

Patch WithJson(const std::string& text) {
    Patch patch;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(patch.LoadJsonText(text));
    return patch;
}

std::vector<std::string> Repeat(const std::string& name, int n) {
    return std::vector<std::string>(std::size_t(n), name);
}

void Append(std::vector<std::string>& out, const std::vector<std::string>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The one call of a key push, as logged.
std::string PushOne(const Patch& patch, const char* key, const char* prefix, int index = -1) {
    // A fresh engine keeps earlier calls out of the log. When no call matches, the result is an
    // empty string, so the caller's comparison fails with a message instead of reading front() of
    // an empty vector.
    Engine engine;
    EXPECT_TRUE(patch.ApplyKeyToEngine(&engine, key, index, 120.0)) << key;
    const std::vector<std::string> calls = engine.Calls(prefix);
    return calls.empty() ? std::string() : calls.front();
}

} // namespace

TEST(PatchToEngine, ApplyToEngineCallsTheSettersInOrder) {
    // The full sequence for a default patch. It is compared as one list, so a setter that is
    // moved, dropped or called once too often fails the test. Arguments play no part here; later
    // tests cover them.
    std::vector<std::string> expected = {"engine_set_resonator_model"};
    Append(expected, {"engine_set_resonator_structure",
                      "engine_set_resonator_brightness",
                      "engine_set_excitation_cutoff_hz",
                      "engine_set_excitation_resonance",
                      "engine_set_excitation_mode",
                      "engine_set_excitation_key_track",
                      "engine_set_resonator_damping",
                      "engine_set_resonator_position",
                      "engine_set_resonator_level",
                      "engine_set_friction",
                      "engine_set_impact_hardness",
                      "engine_set_structure_envelope",
                      "engine_set_exciter_delay",
                      "engine_set_exciter_attack",
                      "engine_set_exciter_decay",
                      "engine_set_exciter_sustain",
                      "engine_set_exciter_release",
                      "engine_set_exciter_spread",
                      "engine_set_exciter_mix",
                      "engine_set_exciter_slot_b_friction",
                      "engine_set_exciter_slot_b_hardness",
                      "engine_set_motor_depth",
                      "engine_set_bloom",
                      "engine_set_drone_level",
                      "engine_set_drone_detune",
                      "engine_set_voice_width",
                      "engine_set_texture_mix",
                      "engine_set_cloud_pitch",
                      "engine_set_cloud_texture",
                      "engine_set_cloud_spread",
                      "engine_set_cloud_feedback",
                      "engine_set_cloud_tone",
                      "engine_set_cloud_position_jitter",
                      "engine_set_reverb_mix",
                      "engine_set_reverb_size",
                      "engine_set_reverb_damping",
                      "engine_set_reverb_shimmer",
                      "engine_set_reverb_predelay_ms",
                      "engine_set_delay_mix",
                      "engine_set_delay_feedback",
                      "engine_set_delay_time",
                      "engine_set_delay_tone"});
    // The exciter mode closes this group and is set again in the next one, after the vocal
    // settings. Both calls are expected, so neither can be merged away without changing this list.
    Append(expected,
           {"engine_set_resonator_polyphony", "engine_set_resonator_chord", "engine_set_chord_table",
            "engine_set_exciter_slot_a_kind", "engine_set_exciter_slot_b_kind", "engine_set_parallel_mode",
            "engine_set_internal_exciter", "engine_set_stretch_heads_locked",
            "engine_set_cloud_seed_deterministic", "engine_set_delay_sync", "engine_set_delay_ping_pong",
            "engine_set_exciter_mode"});
    // The default patch goes through the motor speed setter. A patch with a numeric motorRateHz
    // uses engine_set_motor_rate instead, as a case further down shows.
    Append(expected,
           {"engine_set_vocal_mix", "engine_set_vocal_expression", "engine_set_vocal_body",
            "engine_set_vocal_glide", "engine_set_vocal_dynamics", "engine_set_vocal_vocalize",
            "engine_set_exciter_mode", "engine_mark_exciter_loaded", "engine_set_vocal_synth",
            "engine_set_motor_speed", "engine_set_cloud_tape_mode", "engine_set_cloud_engine_mode"});
    // Each setter runs through the three heads before the next setter starts: enabled three times,
    // then speed three times, and so on, not head by head.
    for (const char* head : {"engine_set_head_enabled", "engine_set_head_speed", "engine_set_head_pitch",
                             "engine_set_head_pan"}) {
        Append(expected, Repeat(head, 3));
    }
    // The clock design is computed before it is applied, and both come before the pitches and
    // notes.
    Append(expected, {"ComputeClockDesign", "ApplyClockSyncToEngine", "engine_set_ribbon_pitch",
                      "engine_set_tuning_pitches", "engine_set_auto_notes", "engine_set_drone_notes"});
    // Modulation slots go last, with one call for each of the eight even though they are off by
    // default.
    Append(expected, Repeat("engine_set_mod_slot", 8));

    Engine engine;
    ASSERT_TRUE(Patch().ApplyToEngine(&engine, 120.0));
    EXPECT_EQ(engine.Names(), expected);
    // Without an engine the push reports failure and does nothing else that a caller could rely
    // on.
    EXPECT_FALSE(Patch().ApplyToEngine(nullptr, 120.0));

    // With the plug-in driving the clock itself, nothing of the clock is pushed.
    Patch own;
    own.SetDirectClockApply(false);
    Engine quiet;
    own.ApplyToEngine(&quiet, 120.0);
    EXPECT_TRUE(quiet.Calls("ComputeClockDesign").empty());
    Engine tempo;
    // The key is known and handled, so the push succeeds although nothing is logged: true doesn't
    // prove that a call was made.
    EXPECT_TRUE(own.ApplyKeyToEngine(&tempo, "tempoBpm", -1, 120.0));
    EXPECT_TRUE(tempo.log.empty());
}

TEST(PatchToEngine, ValuesReachTheEngineConverted) {
    const Patch p =
        WithJson(R"({"cloudTone": 0.5, "delayTone": 1.0, "delayFeedback": 0.8, "vocalBody": 0.75})");
    // The tones are stored as 0 to 1 but sent around a centre: 0.5 arrives as 0 and 1.0 as 1,
    // which fits 2v - 1. A stored feedback of 0.8 already reaches the engine as 1.
    EXPECT_EQ(PushOne(p, "cloudTone", "engine_set_cloud_tone"), "engine_set_cloud_tone 0");
    EXPECT_EQ(PushOne(p, "delayTone", "engine_set_delay_tone"), "engine_set_delay_tone 1");
    EXPECT_EQ(PushOne(p, "delayFeedback", "engine_set_delay_feedback"), "engine_set_delay_feedback 1");
    // One key can carry two numbers: 0.75 is sent as the pair 1 and 0.5.
    EXPECT_EQ(PushOne(p, "vocalBody", "engine_set_vocal_body"), "engine_set_vocal_body 1 0.5");
    // The expression setter takes three values, so pushing vibrato alone sends its neighbours too.
    // The odd digits come from narrowing to float: 0.2 as a float prints as 0.200000003 with nine
    // significant digits.
    EXPECT_EQ(PushOne(p, "vocalVibrato", "engine_set_vocal_expression"),
              "engine_set_vocal_expression 0.200000003 0.5 0.300000012");

    struct Case {
        const char* json;
        const char* key;
        const char* call;
    };
    // Resonator models run from 0 to 11, and both -1 and 12 fall back to 0, not to the nearest
    // end. An exciter mode of 12 falls back to 1. For the motor, a numeric motorRateHz wins over
    // motorSpeed even when it is 0.0; only null lets the speed of 3 through. Mode 6 is sent
    // whether vocalSynth is on or off.
    const Case cases[] = {
        {R"({"resonatorModel": 12})", "resonatorModel", "engine_set_resonator_model 0"},
        {R"({"resonatorModel": -1})", "resonatorModel", "engine_set_resonator_model 0"},
        {R"({"resonatorModel": 11})", "resonatorModel", "engine_set_resonator_model 11"},
        {R"({"exciterMode": 12})", "exciterMode", "engine_set_exciter_mode 1"},
        {R"({"exciterMode": 6, "vocalSynth": true})", "exciterMode", "engine_set_exciter_mode 6"},
        {R"({"exciterMode": 6, "vocalSynth": false})", "exciterMode", "engine_set_exciter_mode 6"},
        {R"({"exciterMode": 6, "vocalSynth": true})", "vocalSynth", "engine_set_vocal_synth 1"},
        {R"({"exciterMode": 6, "vocalSynth": false})", "vocalSynth", "engine_set_vocal_synth 0"},
        {R"({"motorRateHz": null, "motorSpeed": 3})", "motorSpeed", "engine_set_motor_speed 3"},
        {R"({"motorRateHz": 0.0, "motorSpeed": 3})", "motorSpeed", "engine_set_motor_rate 0"},
        {R"({"cloudEngineMode": 7})", "cloudEngineMode", "engine_set_cloud_engine_mode 0"},
        {R"({"cloudTapeMode": 2})", "cloudTapeMode", "engine_set_cloud_tape_mode 2"},
        {R"({"parallelMode": 3})", "parallelMode", "engine_set_parallel_mode 3"},
        {R"({"delaySync": true})", "delaySync", "engine_set_delay_sync 1"},
    };
    for (const Case& c : cases) {
        const std::string call = c.call;
        // The setter name up to the first space serves as the log filter. If the patch picked
        // another setter, such as speed in place of rate, nothing would match and the comparison
        // would fail.
        EXPECT_EQ(PushOne(WithJson(c.json), c.key, call.substr(0, call.find(' ')).c_str()), call) << c.json;
    }

    // Mode 6 depends on the engine having a voice. Without one the same patch must fall back to
    // mode 1.
    Engine noVoice;
    noVoice.voiceAvailable = false;
    WithJson(R"({"exciterMode": 6, "vocalSynth": true})").ApplyKeyToEngine(&noVoice, "exciterMode", -1, 0);
    EXPECT_EQ(noVoice.Calls("engine_set_exciter_mode").front(), "engine_set_exciter_mode 1");
}

TEST(PatchToEngine, KeyPushesAndTheirFailures) {
    const Patch p;
    Engine engine;
    // There are three heads, so index 3 is refused, while -1 pushes them all. The list below holds
    // just three calls, which also shows that the refused push logged nothing.
    EXPECT_FALSE(p.ApplyKeyToEngine(&engine, "headPan", 3, 0));
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "headPan", -1, 0));
    EXPECT_EQ(engine.Calls("engine_set_head_pan"),
              (std::vector<std::string>{"engine_set_head_pan 0 0", "engine_set_head_pan 1 -0.600000024",
                                        "engine_set_head_pan 2 0.600000024"}));
    engine.log.clear();
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "/modSlots/2", -1, 0));
    EXPECT_EQ(engine.log, (std::vector<std::string>{"engine_set_mod_slot 2"}));
    engine.log.clear();
    // A path to one member still pushes its whole slot, because the engine takes a slot in a
    // single call.
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "/modSlots/5/rateHz", -1, 0));
    EXPECT_EQ(engine.log, (std::vector<std::string>{"engine_set_mod_slot 5"}));
    // The slot number in a path must be all digits and in range: 2x has a tail, 8 is one past the
    // last slot, and the long number overflows an integer. The plain names fail because no push is
    // tied to them.
    for (const char* key :
         {"/modSlots/8", "/modSlots/x", "/modSlots/", "/modSlots/2x", "/modSlots/99999999999999999999",
          "inputSendLevel", "vocalUnknown", "noSuchKey", ""}) {
        EXPECT_FALSE(p.ApplyKeyToEngine(&engine, key, -1, 0)) << key;
    }
    EXPECT_FALSE(p.ApplyKeyToEngine(&engine, nullptr, -1, 0));
    EXPECT_FALSE(p.ApplyKeyToEngine(&engine, "modSlots", 8, 0));
    EXPECT_FALSE(p.ApplyKeyToEngine(nullptr, "bloom", -1, 0));
    engine.log.clear();
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "modSlots", -1, 0));
    EXPECT_EQ(engine.log.size(), 8u);
    engine.log.clear();
    // A key can be valid and still have nothing to send, so success comes with an empty log.
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "presetVersion", -1, 0));
    EXPECT_TRUE(engine.log.empty());

    // Keys enter the pitch chain at different points. The reference pitch starts at the ribbon,
    // the scale starts one step later at the tuning pitches, and the clock key runs the clock
    // first and then skips the ribbon.
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "tuningRefA4", -1, 0));
    EXPECT_EQ(engine.Names().front(), "engine_set_ribbon_pitch");
    engine.log.clear();
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "scaleID", -1, 0));
    EXPECT_EQ(engine.Names().front(), "engine_set_tuning_pitches");
    engine.log.clear();
    EXPECT_TRUE(p.ApplyKeyToEngine(&engine, "particlesClock", -1, 0));
    EXPECT_EQ(engine.Names(), (std::vector<std::string>{"ComputeClockDesign", "ApplyClockSyncToEngine",
                                                        "engine_set_tuning_pitches", "engine_set_auto_notes",
                                                        "engine_set_drone_notes"}));
}

TEST(PatchToEngine, ModSlotsReachTheEngine) {
    Patch p;
    // The slot is written as JSON and checked as the engine received it, so storage, reading and
    // pushing are covered in one pass. The depth is compared as a float because the settings hold
    // it in that width.
    ASSERT_TRUE(
        p.SetJson("/modSlots/1", R"({"type": 2, "euSteps": 5, "routes": [{"targetRaw": 7, "depth": 0.3}]})"));
    Engine engine;
    ASSERT_TRUE(p.ApplyKeyToEngine(&engine, "modSlots", 1, 0));
    EXPECT_EQ(engine.modSlots[1].type, 2);
    EXPECT_EQ(engine.modSlots[1].euSteps, 5);
    EXPECT_EQ(engine.modSlots[1].routeCount, 1);
    EXPECT_EQ(engine.modSlots[1].routeTarget[0], 7);
    EXPECT_FLOAT_EQ(engine.modSlots[1].routeDepth[0], 0.3f);
}

TEST(PatchToEngine, ClockSettingsAndHeadValues) {
    const Patch p = WithJson(R"({"particlesClock": 1, "tempoBpm": 90.0, "headSync": [true, false, true],
        "cloudSize": 0.4, "headSyncBeats": [4.0, 0.0, -0.25]})");
    // Clock settings are all floats: the switches in headSync become 1 or 0, and the buffer
    // length, absent from the JSON, shows its default of 6 seconds.
    const ClockSettings s = p.GetClockSettings();
    EXPECT_EQ(s.particlesClock, 1.0f);
    EXPECT_EQ(s.tempoBpm, 90.0f);
    EXPECT_EQ(s.bufferLengthSeconds, 6.0f);
    EXPECT_EQ(s.headSync[0], 1.0f);
    EXPECT_EQ(s.headSync[1], 0.0f);
    Engine engine;
    // The tempo argument is 0.0, so the design must use the patch's own tempoBpm, seen as 90 in
    // the first log entry.
    p.ApplyClockKeys(&engine, 0.0);
    EXPECT_EQ(engine.lastClockSnapshot.cloudSize, 0.4f);
    // A negative division must arrive with its sign, since the sign carries meaning separate from
    // the length.
    EXPECT_EQ(engine.lastClockSnapshot.divisionRatio[2], -0.25f);
    EXPECT_EQ(engine.lastClockSnapshot.headPosition[1], float(0.3333333333333333));
    EXPECT_EQ(engine.log.front(), "ComputeClockDesign 90");
}

TEST(PatchToEngine, HostParametersMapToPatchKeys) {
    // Only the first 38 places are listed; the language fills the rest with null. Within the list,
    // null marks a host index without a patch key, as at 18 to 20.
    const char* expected[kHostParamCount] = {"resonatorModel",
                                             "resonatorStructure",
                                             "resonatorBrightness",
                                             "resonatorDamping",
                                             "resonatorPosition",
                                             "resonatorPolyphony",
                                             "resonatorChord",
                                             "bloom",
                                             "cloudTexture",
                                             "cloudSize",
                                             "cloudDensity",
                                             "cloudSpread",
                                             "reverbMix",
                                             "reverbSize",
                                             "reverbDamping",
                                             "reverbPredelayMs",
                                             "textureMix",
                                             "cloudTone",
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             "delayMix",
                                             "delayFeedback",
                                             "delayTime",
                                             "delaySync",
                                             "delayPingPong",
                                             "delayTone",
                                             "exciterDelay",
                                             "exciterAttack",
                                             "exciterDecay",
                                             "exciterSustain",
                                             "exciterRelease",
                                             "exciterSpread",
                                             "exciterMix",
                                             "friction",
                                             "impactHardness",
                                             "exciterSlotBFriction",
                                             "exciterSlotBHardness"};
    // Indices 38 to 55 are three heads with six values each: 49 is 11 places in, which gives head
    // 11 / 6 = 1 and value 11 % 6 = 5, headSyncBeats. The voice table then starts at 56, and its
    // nulls cover 57 to 63.
    const char* heads[6] = {"headSpeedPercent", "headPitch",      "headPosition",
                            "headPan",          "headLoopLength", "headSyncBeats"};
    const char* voice[15] = {"voiceWidth",    nullptr,
                             nullptr,         nullptr,
                             nullptr,         nullptr,
                             nullptr,         nullptr,
                             "vocalTension",  "vocalVibrato",
                             "vocalGlide",    "vocalDynamics",
                             "vocalVocalize", "vocalToResonator",
                             "vocalDirect"};
    const Patch patch;
    int mapped = 0;
    for (int i = 0; i < kHostParamCount; ++i) {
        // 7 is no valid head, so the check below proves that the function writes -1 itself, even
        // for an index without a key.
        int head = 7;
        const char* key = PatchKeyForParam(i, &head);
        const char* want = i < 38 ? expected[i] : (i < 56 ? heads[(i - 38) % 6] : voice[i - 56]);
        EXPECT_EQ(head, i >= 38 && i < 56 ? (i - 38) / 6 : -1) << i;
        if (want == nullptr) {
            EXPECT_EQ(key, nullptr) << i;
            // NaN is how a missing mapping is reported on reading, so callers must test for it
            // before using the value.
            EXPECT_TRUE(std::isnan(patch.GetParamNormalized(i))) << i;
            continue;
        }
        ASSERT_NE(key, nullptr) << i;
        EXPECT_STREQ(key, want) << i;
        EXPECT_NE(patch.FindValue(key, head), nullptr) << i;
        EXPECT_FALSE(std::isnan(patch.GetParamNormalized(i))) << i;
        ++mapped;
    }
    // Three unmapped indices in the first table and seven in the voice table make the ten.
    EXPECT_EQ(mapped, 71 - 10);
    // 71 is one past the last index. The head output is optional, so null may be passed for it.
    EXPECT_EQ(PatchKeyForParam(71, nullptr), nullptr);
    EXPECT_EQ(PatchKeyForParam(-1, nullptr), nullptr);
}

TEST(PatchToEngine, HostValueConversions) {
    struct Case {
        int index;
        double host;
        const char* key;
        int head;
        double stored;
        double back;
    };
    // Each row gives the host value, the stored value and what reads back. Attack has a floor of
    // 0.001 that still reads as 0. Head sync has 0.5 as its centre, stored as 0, with steps of
    // 1/18 on both sides: 0.56 is 1.08 steps up, snaps to the first step and stores 64 beats,
    // while the far ends store 0.25 and -0.25. The model takes whole numbers, not 0 to 1, and
    // rounds halves up, so 2.5 gives 3.
    const Case cases[] = {
        {28, 0.0, "exciterAttack", -1, 0.001, 0.0}, {27, 0.0, "exciterDelay", -1, 0.0, 0.0},
        {29, 1.0, "exciterDecay", -1, 8.0, 1.0},    {32, -1.0, "exciterSpread", -1, 0.0, 0.0},
        {43, 0.5, "headSyncBeats", 0, 0.0, 0.5},    {49, 0.56, "headSyncBeats", 1, 64.0, 0.5 + 1.0 / 18},
        {55, 1.0, "headSyncBeats", 2, 0.25, 1.0},   {43, 0.0, "headSyncBeats", 0, -0.25, 0.0},
        {0, 2.5, "resonatorModel", -1, 3.0, 3.0},   {0, 3.5, "resonatorModel", -1, 4.0, 4.0},
        {24, 0.7, "delaySync", -1, 1.0, 1.0},       {41, -0.3, "headPan", 0, -0.3, -0.3},
    };
    for (const Case& c : cases) {
        // A new patch for each row, so no earlier value can hide a write that went to the wrong
        // key.
        Patch p;
        ASSERT_TRUE(p.SetParamNormalized(c.index, c.host)) << c.index;
        EXPECT_NEAR(p.GetNumber(c.key, c.head), c.stored, 1e-9) << c.index;
        EXPECT_NEAR(p.GetParamNormalized(c.index), c.back, 1e-6) << c.index;
    }
    Patch p;
    // The first three indices have no patch key. NaN is refused, and so is 5e9 for the model,
    // which is too large for a 32-bit integer.
    EXPECT_FALSE(p.SetParamNormalized(18, 0.5));
    EXPECT_FALSE(p.SetParamNormalized(57, 0.5));
    EXPECT_FALSE(p.SetParamNormalized(63, 0.5));
    EXPECT_FALSE(p.SetParamNormalized(1, NAN));
    EXPECT_FALSE(p.SetParamNormalized(0, 5e9));
    EXPECT_DOUBLE_EQ(ExciterTimeMax(27), 2.0);
    EXPECT_DOUBLE_EQ(ExciterTimeMax(32), 0.5);
    // Index 30, the sustain, isn't one of the special cases and gets the general limit of 8.
    EXPECT_DOUBLE_EQ(ExciterTimeMax(30), 8.0);
}

TEST(PatchToEngine, WaveformClicks) {
    Engine engine;
    engine.headAnchor[1] = 0.2f;
    engine.headPhase[1] = 0.1f;
    const Patch free;
    // The click wraps, so 1.25 counts as 0.25. The head position runs backwards from it: 1 - (0.2
    // + 0.25 - 0.1) = 0.65. The tolerance is 1e-6 because anchor and phase are floats in the
    // engine.
    EXPECT_NEAR(free.WaveformPositionToHeadPosition(&engine, 1, 1.25, 120.0), 1.0 - (0.2 + 0.25 - 0.1), 1e-6);
    // No engine, a head past the third and a NaN click all give NaN instead of a position.
    EXPECT_TRUE(std::isnan(free.WaveformPositionToHeadPosition(nullptr, 0, 0.5, 120.0)));
    EXPECT_TRUE(std::isnan(free.WaveformPositionToHeadPosition(&engine, 3, 0.5, 120.0)));
    EXPECT_TRUE(std::isnan(free.WaveformPositionToHeadPosition(&engine, 0, NAN, 120.0)));

    // Synced mode 1: 8 beats at 120 BPM give a 4 s buffer, 2 s of it usable at 32 Hz (64 samples kept
    // back); with cloud position 7/15 the division is one beat, 0.5 s, a quarter of the usable length.
    Patch synced = WithJson(R"({"particlesClock": 1, "cloudEngineMode": 1, "bufferSyncBeats": 8.0,
        "presetVersion": 13})");
    // Set as a computed number, since 7/15 has no finite decimal form to write in the JSON above.
    ASSERT_TRUE(synced.SetNumber("cloudPosition", 7.0 / 15.0));
    // A very low rate makes the reserved samples matter: 4 s at 32 Hz is 128 samples, and keeping
    // 64 back halves the buffer. At an audio rate the effect would be too small for this test to
    // see.
    synced.SetSampleRate(32.0);
    // With a division of a quarter of the usable length, clicks snap to four head positions, 0,
    // 1/3, 2/3 and 1. The raw click value never comes back: 0.99 gives exactly 1 and 0.1 gives 0.
    const struct {
        double click;
        double head;
    } clicks[] = {{0.5, 1.0 / 3.0}, {0.8, 2.0 / 3.0}, {0.1, 0.0}, {0.99, 1.0}};
    for (const auto& c : clicks) {
        EXPECT_NEAR(synced.WaveformPositionToHeadPosition(&engine, 0, c.click, 120.0), c.head, 1e-9)
            << c.click;
    }
}
