/*
 * Pins the built-in presets: 20 with the edition flag off and 27 with it on. The expected rows are
 * spelled out here, so a change to a preset has to be made in both places. Where a preset carries
 * a patch text, that text is parsed, loaded into a Patch and compared with the numbers stored
 * beside it, because the two must describe the same settings. The flag is global to the process,
 * so tests that need it on hold a scope object that switches it off again at the end.
 */
#include "content/patch.h"
#include "content/presets/factory_presets.h"
#include "content/presets/edition_flag.h"
#include "engine/param_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace {

// Sets the process-wide edition flag for one test.
struct EffectEditionScope {
    explicit EffectEditionScope(bool on) { SetEffectEditionFlag(on); }
    // Runs even when an ASSERT leaves the test early, so a failure does not carry the flag into
    // later tests. It sets false and not the earlier value, so these scopes can't be nested.
    ~EffectEditionScope() { SetEffectEditionFlag(false); }
};

// Returns the index used for FactoryPreset::values, or -1 for an unknown key, which ExpectValues
// turns into a failure.
int Param(const char* key) {
    for (int i = 0; i < kParamCount; ++i) {
        if (std::strcmp(param_spec(i)->key, key) == 0) {
            return i;
        }
    }
    return -1;
}

// Every value equals the parameter default except the listed ones.
void ExpectValues(const FactoryPreset& row, const std::map<std::string, float>& differing) {
    // Checks the keys first: the loop below walks the parameters, so a misspelt key in the map
    // would never be looked up and its expectation would silently vanish.
    for (const auto& [key, value] : differing) {
        ASSERT_GE(Param(key.c_str()), 0) << key;
    }
    for (int i = 0; i < kParamCount; ++i) {
        const auto it = differing.find(param_spec(i)->key);
        // Parameters that aren't listed are held to their default, so a preset that gains an extra
        // change fails as well.
        const float expected = it != differing.end() ? it->second : float(param_spec(i)->defaultValue);
        EXPECT_NEAR(row.values[i], expected, 2e-6f) << row.name << " " << param_spec(i)->key;
    }
}

TEST(FactoryPresets, InstrumentHalf) {
    // GetFactoryPreset picks its table by the global flag. With the flag left on, everything below
    // would be compared with the wrong presets, so the test stops here.
    ASSERT_FALSE(IsEffectEdition());
    EXPECT_EQ(FactoryPresetCount(), 20);
    const char* names[] = {
        "Sympathetic String", "Plucked String", "Harmonic String", "Nylon",       "Sitar Sympathy",
        "Cathedral Strings",  "Marimba",        "Kalimba",         "Modal Bells", "Night Bells",
        "Velvet Voice",       "Chapel Organ",   "FM Mad",          "Choir Veil",  "Bare Strum",
        "Glass Bells",        "Chime Halo",     "Slow Bloom",      "Cathedral",   "Runaway Chorus"};
    // These fields have the same value throughout this half: no patch text, no dry input, and a
    // head mask of -1.
    for (int i = 0; i < 20; ++i) {
        const FactoryPreset& row = GetFactoryPreset(i);
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_EQ(row.patchJson, nullptr);
        EXPECT_EQ(row.inputDryLevel, 0.0f);
        EXPECT_EQ(row.exciterMode, 0);
        EXPECT_EQ(row.headEnabledMask, -1);
        EXPECT_FLOAT_EQ(row.headPan[1], -0.6f);
    }
    EXPECT_EQ(GetFactoryPreset(3).rootNote, 52);
    EXPECT_EQ(GetFactoryPreset(3).scaleID, 2);
    EXPECT_EQ(GetFactoryPreset(9).scaleID, 20);
    // Preset 3 uses model 2 and preset 14 below uses model 1. Each list has to name whatever
    // differs from the parameter defaults.
    ExpectValues(GetFactoryPreset(3), {{"resonatorModel", 2},
                                       {"resonatorBrightness", 0.4f},
                                       {"resonatorPosition", 0.42f},
                                       {"resonatorPolyphony", 4},
                                       {"bloom", 0.25f},
                                       {"cloudSize", 0.5f},
                                       {"cloudDensity", 0.6f},
                                       {"reverbMix", 0.18f},
                                       {"textureMix", 0.2f}});
    ExpectValues(GetFactoryPreset(14), {{"resonatorModel", 1},
                                        {"resonatorBrightness", 0.48f},
                                        {"resonatorDamping", 0.55f},
                                        {"resonatorPolyphony", 4},
                                        {"bloom", 0.0f},
                                        {"cloudSize", 0.5f},
                                        {"cloudDensity", 0.6f},
                                        {"reverbMix", 0.1f}});
}

TEST(FactoryPresets, OutOfRangeIsOneInvalidRecord) {
    // Callers get a reference in every case, so a bad index needs a real record to refer to. The
    // address comparisons below show that it is one shared object and not a copy per call.
    const FactoryPreset& invalid = GetFactoryPreset(-1);
    EXPECT_STREQ(invalid.name, "(invalid factory preset)");
    EXPECT_EQ(invalid.rootNote, 60);
    EXPECT_EQ(invalid.scaleID, 4);
    // 20 is the first index past this half. It must not run on into the other half, whose first
    // preset has the name in the remark.
    EXPECT_EQ(&GetFactoryPreset(20), &invalid); // never "Eighth Note Echo"
    EXPECT_EQ(&GetFactoryPreset(1 << 30), &invalid);
    ExpectValues(invalid, {});
    // With the flag on, 27 is the first bad index, and it yields the same record as before. The
    // reference taken earlier has to survive the switch.
    EffectEditionScope effect(true);
    EXPECT_EQ(&GetFactoryPreset(27), &invalid);
}

TEST(FactoryPresets, EffectHalf) {
    EffectEditionScope effect(true);
    ASSERT_EQ(FactoryPresetCount(), 27);
    // Modes: 0 grains, 1 loop, 2 stretch; mask bit i is head i+1, -1 leaves the switches alone.
    const struct {
        const char* name;
        int rootNote, scaleID, cloudEngineMode;
        bool freeze;
        float headPosition[3], headPitch[3], headPan[3];
        float bufferSyncBeats;
        int headEnabledMask;
        bool hasText;
    } rows[] = {
        // clang-format off
        {"Eighth Note Echo", 48, 5, 1, false, {0.125f, 0.25f, 0.375f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 4, 5, true},
        {"Sixteenth Ricochet", 48, 5, 1, false, {1, 0.09f, 0.12f}, {0, 0, 0}, {-0.6f, -0.6f, 0.6f}, 4, 5, true},
        {"Half Bar Wash", 48, 5, 1, false, {0.5f, 0.6f, 0.7f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 8, 1, true},
        {"Whole Bar Drift", 48, 5, 1, false, {0.85f, 0.9f, 0.95f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 8, 1, true},
        {"Frozen Choir", 48, 5, 0, true, {0.4f, 0.5f, 0.6f}, {12, 7, 12}, {0, -0.6f, 0.6f}, 8, 7, true},
        {"Frozen Drone", 48, 5, 1, true, {0.4f, 0.5f, 0.6f}, {-12, -12, -24}, {0, -0.6f, 0.6f}, 8, 7, true},
        {"Locked Loop Bloom", 48, 5, 1, true, {0.4f, 0.5f, 0.6f}, {0, 7, 12}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Grain Cloud Wash", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Sparse Grain Drift", 48, 5, 0, false, {0.284f, 1.0f / 3, 2.0f / 3}, {12, 0, 0}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Dense Texture Smear", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Metallic Grain Shimmer", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 12, 19}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Dark Grain Haze", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Wide Stereo Scatter", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {-1, 0, 1}, 0, 7, true},
        {"Glass Bell Bed", 60, 1, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Octave Down Wash", 36, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {-12, -12, -12}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Fifth Up Shimmer", 55, 1, 0, false, {0, 1.0f / 3, 2.0f / 3}, {7, 7, 7}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Octave Stack", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {0, 12, -12}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Minor Second Chorus", 48, 5, 0, false, {0, 1.0f / 3, 2.0f / 3}, {-1, 0, 1}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Slow Stretch Pad", 48, 5, 2, false, {0.3f, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 1, true},
        {"Frozen Stretch Hold", 48, 5, 2, true, {0.5f, 1.0f / 3, 2.0f / 3}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, -1, false},
        {"Glacier", 48, 5, 2, false, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 1, true},
        {"Octave Under Stretch", 48, 5, 2, false, {0.5f, 0.5f, 0.5f}, {0, -12, 0}, {0.3f, -0.3f, 0}, 0, 3, true},
        {"Shimmer Stretch", 48, 5, 2, false, {0.5f, 0.5f, 0.5f}, {0, 12, 19}, {0, -0.6f, 0.6f}, 0, 7, true},
        {"Reverse Swell", 48, 5, 2, false, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, 1, true},
        {"Polymeter Loops", 48, 5, 1, true, {0.2f, 0.5f, 0.8f}, {0, 0, 0}, {-0.8f, 0, 0.8f}, 0, 7, true},
        {"Half-Time Tape", 48, 5, 1, true, {0.5f, 0.5f, 0.5f}, {-12, 0, 0}, {0, -0.6f, 0.6f}, 0, 1, true},
        {"Stutter Hold", 48, 5, 1, true, {0.3f, 0.6f, 0.9f}, {0, 12, 0}, {-0.5f, 0.5f, 0}, 0, 3, true},
        // clang-format on
    };
    // The loop below runs to a literal 27, so a row added or lost has to stop the build instead of
    // being skipped or read past the end.
    static_assert(std::size(rows) == 27);
    int withText = 0;
    for (int i = 0; i < 27; ++i) {
        const FactoryPreset& row = GetFactoryPreset(i);
        const auto& want = rows[i];
        EXPECT_STREQ(row.name, want.name) << i;
        EXPECT_EQ(row.rootNote, want.rootNote) << want.name;
        EXPECT_EQ(row.scaleID, want.scaleID) << want.name;
        EXPECT_EQ(row.cloudEngineMode, want.cloudEngineMode) << want.name;
        EXPECT_EQ(row.freeze, want.freeze) << want.name;
        for (int h = 0; h < 3; ++h) {
            // Positions and pans are fractions and get a tolerance; pitches are whole semitones,
            // which float holds exactly, so they are compared for equality.
            EXPECT_NEAR(row.headPosition[h], want.headPosition[h], 1e-6f) << want.name << " head " << h;
            EXPECT_EQ(row.headPitch[h], want.headPitch[h]) << want.name << " head " << h;
            EXPECT_NEAR(row.headPan[h], want.headPan[h], 1e-6f) << want.name << " head " << h;
        }
        EXPECT_EQ(row.bufferSyncBeats, want.bufferSyncBeats) << want.name;
        EXPECT_EQ(row.headEnabledMask, want.headEnabledMask) << want.name;
        EXPECT_EQ(row.patchJson != nullptr, want.hasText) << want.name;
        EXPECT_EQ(row.inputDryLevel, 1.0f);
        EXPECT_EQ(row.inputCloudLevel, 1.0f);
        EXPECT_EQ(row.exciterMode, 6);
        // Only preset 13, "Glass Bell Bed", sends input at 0.35.
        EXPECT_EQ(row.inputSendLevel, i == 13 ? 0.35f : 0.0f);
        // Checks the presets that ExpectValues doesn't list one by one. The small margin allows
        // for limits rounded on the way to float.
        for (int p = 0; p < kParamCount; ++p) {
            EXPECT_GE(row.values[p], float(param_spec(p)->min) - 1e-6f) << row.name;
            EXPECT_LE(row.values[p], float(param_spec(p)->max) + 1e-6f) << row.name;
        }
        // Without a text there is nothing to take head switches from, so the mask has to be -1,
        // and the checks further down don't apply.
        if (row.patchJson == nullptr) {
            EXPECT_EQ(row.headEnabledMask, -1) << row.name;
            continue;
        }
        ++withText;
        const std::string text = row.patchJson;
        const nlohmann::json doc = nlohmann::json::parse(text);
        // nlohmann keeps object members sorted, so writing the parsed text out again gives the
        // same bytes only if it was stored sorted, without spaces and with numbers in the form the
        // library prints.
        EXPECT_EQ(doc.dump(), text) << "compact with sorted keys";
        // The texts hold fewer members than the 97 of the patch template; loading fills in the
        // rest. The one extra member in mode 2 is stretchHeadsLocked, checked below.
        EXPECT_EQ(doc.size(), row.cloudEngineMode == 2 ? 83u : 82u) << row.name;
        EXPECT_EQ(doc["presetVersion"], 13);
        EXPECT_EQ(doc["modSlots"].size(), 8u);
        EXPECT_EQ(doc["cloudEngineMode"], row.cloudEngineMode);
        EXPECT_EQ(doc["rootNote"], row.rootNote);
        for (int h = 0; h < 3; ++h) {
            EXPECT_NEAR(doc["headPosition"][h].get<double>(), row.headPosition[h], 1e-6) << row.name;
            // Head h + 1 is bit h. For mask 5 the shifts give 1, 0, 1, so the text must hold true,
            // false, true.
            EXPECT_EQ(doc["headEnabled"][h].get<bool>(), ((row.headEnabledMask >> h) & 1) != 0) << row.name;
        }
        // A coarse band that catches a text cut short or grown by accident. Editing a preset may
        // require moving it.
        EXPECT_GE(text.size(), 2600u);
        EXPECT_LE(text.size(), 3100u);
        EXPECT_EQ(doc.contains("stretchHeadsLocked"), row.cloudEngineMode == 2) << row.name;
        // The values mirror the text.
        Patch patch;
        // An ASSERT inside the loop ends the whole test, so presets after a text that fails to
        // load are not checked in that run.
        ASSERT_TRUE(patch.LoadJsonText(text));
        for (int p = 0; p < kParamCount; ++p) {
            const double v = patch.GetParamNormalized(p);
            // v == v is false only for NaN, so parameters for which the patch gives no number are
            // skipped. The comparison is made in float because the stored values are floats.
            if (v == v) {
                EXPECT_NEAR(row.values[p], float(v), 1e-6f) << row.name << " " << param_spec(p)->key;
            }
        }
    }
    // Seven of the 27 rows have no text. The total guards against the text checks above being
    // skipped unnoticed.
    EXPECT_EQ(withText, 20);

    // The head positions repeat those in rows[0]: 0.125, 0.25 and 0.375 appear both in
    // headPosition and as parameters. Changing one means changing the other.
    ExpectValues(GetFactoryPreset(0), {{"resonatorModel", 2},
                                       {"resonatorBrightness", 0.818508f},
                                       {"resonatorDamping", 0.4f},
                                       {"resonatorPolyphony", 4},
                                       {"bloom", 0},
                                       {"cloudSize", 0.4f},
                                       {"cloudDensity", 0.5f},
                                       {"reverbMix", 0.15f},
                                       {"textureMix", 0.85f},
                                       {"head1Position", 0.125f},
                                       {"head2Position", 0.25f},
                                       {"head3Position", 0.375f},
                                       {"voiceWidth", 0.662477f}});
    // Preset 6 has no text, and here the two places differ: its headPitch is {0, 7, 12}, yet no
    // head pitch is listed, so those parameters must stay at their defaults. For such presets the
    // head settings live in the head arrays alone.
    ExpectValues(GetFactoryPreset(6), {{"resonatorModel", 1},
                                       {"resonatorBrightness", 0.48f},
                                       {"resonatorDamping", 0.65f},
                                       {"resonatorPolyphony", 4},
                                       {"bloom", 0.5f},
                                       {"cloudSize", 0.5f},
                                       {"cloudDensity", 0.5f},
                                       {"reverbMix", 0.27f},
                                       {"reverbSize", 0.7f},
                                       {"textureMix", 0.85f}});
    ExpectValues(GetFactoryPreset(13), {{"resonatorModel", 0},
                                        {"resonatorBrightness", 0.55f},
                                        {"resonatorDamping", 0.45f},
                                        {"resonatorPolyphony", 4},
                                        {"bloom", 0},
                                        {"cloudTexture", 0.4f},
                                        {"cloudSize", 0.5f},
                                        {"cloudDensity", 0.35f},
                                        {"cloudSpread", 0.5f},
                                        {"reverbMix", 0.24f},
                                        {"textureMix", 0.55f},
                                        {"cloudTone", 0.55f}});
    // This preset has a text, so its head settings do reach the parameters: positions 0.3, 0.6 and
    // 0.9, pitch 12 on head 2, pans -0.5, 0.5 and 0. A pan of 0 on head 3 has to be listed because
    // the default there is 0.6, while the zero pitches match theirs and are left out.
    ExpectValues(GetFactoryPreset(26), {{"resonatorModel", 1},
                                        {"resonatorStructure", 0.314262f},
                                        {"resonatorBrightness", 0.4f},
                                        {"resonatorDamping", 0.6f},
                                        {"resonatorPolyphony", 4},
                                        {"bloom", 0},
                                        {"cloudSize", 0.4f},
                                        {"cloudDensity", 0.5f},
                                        {"reverbMix", 0.15f},
                                        {"reverbSize", 0.8f},
                                        {"textureMix", 0.85f},
                                        {"cloudTone", 0.55f},
                                        {"head1Position", 0.3f},
                                        {"head1Pan", -0.5f},
                                        {"head1LoopLength", 0.25f},
                                        {"head2Pitch", 12},
                                        {"head2Position", 0.6f},
                                        {"head2Pan", 0.5f},
                                        {"head2LoopLength", 0.25f},
                                        {"head3Position", 0.9f},
                                        {"head3Pan", 0},
                                        {"voiceWidth", 0.767062f}});

    // Spot checks inside modSlots, where the parameter comparisons above don't reach. Both presets
    // used here must keep their text, since patchJson is parsed without a null check.
    const nlohmann::json stutter = nlohmann::json::parse(GetFactoryPreset(26).patchJson);
    EXPECT_EQ(stutter["modSlots"][1]["routes"][0]["targetRaw"], 42);
    EXPECT_EQ(stutter["modSlots"][0]["shape"], 5);
    const nlohmann::json haze = nlohmann::json::parse(GetFactoryPreset(11).patchJson);
    EXPECT_EQ(haze["modSlots"][0]["type"], 0);
    EXPECT_EQ(haze["modSlots"][0]["routes"][0]["targetRaw"], 36);
}

} // namespace
