/*
 * Drives the plug-in's named values through EditorRig, whose fake library and notifier record what
 * reaches the preferences and the host. A name may lead to a transient value, a stored preference,
 * a host parameter, a member of the patch or a status number, and the tests pin which of these
 * answers and how input is clamped or refused. Most tests write by name and then check the place
 * behind the name as well: the preferences map, the parameter, a patch copy, the notifier's counts
 * or a state chunk. Some open a second rig to tell what belongs to one instance from what is
 * shared or saved.
 */
#include "content/patch.h"
#include "content/patch_params.h"
#include "engine/param_table.h"
#include "plugin/protocol/hidden_values.h"
#include "plugin/protocol/message_state.h"
#include "tests/plugin/editor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

TEST(ValuesByName, HiddenSettingsStoreTheirClampedValue) {
    EditorRig rig;
    // Each row gives the number written and the number that must be read back. Whole-number values
    // are rounded and then clamped, so 48.6 becomes 49 and ends at 48, and 1.5 becomes 2. Switches
    // take nonzero as on, so 0.2 reads as 1, while __autoGate keeps its fraction but has a floor
    // of 0.05.
    struct Case {
        const char* name;
        double value;
        double stored;
    };
    const Case cases[] = {
        {"__autoVelocity", 200.4, 127}, {"__autoVelocityJitter", -3, 0}, {"__autoGate", 0.01, 0.05},
        {"__visualSkin", 48.6, 48},     {"__autoMode", 1.5, 2},          {"__autoMode", -0.5, 0},
        {"__autoArpPattern", 9, 7},     {"__movementEnabled", 0.2, 1},   {"__delayTimeChange", 0, 0},
        {"__autoOctaves", 0, 1},        {"__ridgeDensity", 1.4, 1},      {"__autoProbability", 3, 1},
    };
    // The rows share one rig and run in order, so the second __autoMode row must replace the 2
    // left by the first with 0.
    for (const Case& c : cases) {
        EXPECT_TRUE(rig.q().SetHiddenValue(c.name, c.value)) << c.name;
        // Reading back by the general route, with -1 for no slot, shows that it reaches the same
        // store as SetHiddenValue.
        EXPECT_DOUBLE_EQ(rig.q().GetValueByName(c.name, -1), c.stored) << c.name << " " << c.value;
    }
    // Settings go to the preferences, transient names never do.
    EXPECT_DOUBLE_EQ(rig.library->preferences.at("__visualSkin"), 48.0);
    EXPECT_EQ(rig.library->preferences.count("__autoVelocity"), 0u);
}

TEST(ValuesByName, DefaultsAndNamesThatCannotBeSet) {
    EditorRig rig;
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__autoGate"), 0.6);
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__autoVelocity"), 72);
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__movementDepth"), 0.25);
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__ridgeDensity"), 2);
    // An unknown name reads as 0 but is refused by the setter below, so a 0 from the getter is no
    // proof that a name exists.
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__someOtherName"), 0);
    // Status names can be read but not written. A favorite needs a plain index from 0 to 48: 49 is
    // past the end, 07 has a leading zero, and the last two have no digits or a trailing letter.
    for (const char* name : {"__clockBpm", "__hosted", "__tuningDegrees", "__someOtherName",
                             "__skinFavorite49", "__skinFavorite07", "__skinFavorite", "__skinFavorite7x"}) {
        EXPECT_FALSE(rig.q().SetValueByName(name, 1.0, -1)) << name;
    }
    EXPECT_FALSE(rig.q().SetValueByName(nullptr, 1.0, -1));
    // NaN has no order, so clamping cannot bring it into range; it has to be turned away before it
    // is stored.
    EXPECT_FALSE(rig.q().SetValueByName("__visualSkin", std::nan(""), -1));
    EXPECT_TRUE(IsSkinFavoriteName("__skinFavorite0"));
    EXPECT_TRUE(IsSkinFavoriteName("__skinFavorite48"));
    EXPECT_TRUE(rig.q().SetValueByName("__skinFavorite7", 1.0, -1));
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__skinFavorite7", -1), 1.0);
    // A favorite can be stored, yet it does not count as a value that applies settings: the two
    // properties are separate.
    EXPECT_FALSE(HiddenValueAppliesSettings("__skinFavorite7"));
}

TEST(ValuesByName, TransientNamesStartAgainInEveryInstanceWhileSettingsPersist) {
    EditorRig first;
    ASSERT_TRUE(first.q().SetHiddenValue("__autoOctaves", 5));
    ASSERT_TRUE(first.q().SetHiddenValue("__autoMode", 1));
    EditorRig second; // the same user: both read one preset settings file
    // The second library now points into the first one's map. The first rig must outlive the
    // second, which holds here because locals are destroyed in reverse order.
    second.library->prefs = &first.library->preferences;
    // 2 is the default, so the 5 set in the first rig has not leaked, while __autoMode arrives
    // through the shared preferences.
    EXPECT_DOUBLE_EQ(second.q().GetHiddenValue("__autoOctaves"), 2);
    EXPECT_DOUBLE_EQ(second.q().GetHiddenValue("__autoMode"), 1);
    EXPECT_DOUBLE_EQ(first.q().GetHiddenValue("__autoOctaves"), 5);
}

TEST(ValuesByName, AFailedPreferenceWriteReportsTheLibraryErrorAndKeepsTheStore) {
    EditorRig rig;
    ASSERT_TRUE(rig.q().SetHiddenValue("__ribbonMode", 1));
    // The failure is switched on after one good write, so there is a known value, 1, that the
    // refused 2 must not replace.
    rig.library->failPreferences = true;
    EXPECT_FALSE(rig.q().SetHiddenValue("__ribbonMode", 2));
    EXPECT_EQ(rig.q().GetMessageState().error, "Cannot write preset settings");
    EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue("__ribbonMode"), 1);
    EXPECT_TRUE(rig.q().SetHiddenValue("__autoGate", 0.5)); // transient: no preference write
}

TEST(ValuesByName, OutOfRangePreferencesReadAsTheirStoredValue) {
    EditorRig rig;
    struct Case {
        const char* name;
        double preference;
        double read;
    };
    // A hand-edited preferences file may hold any finite number.
    const Case cases[] = {
        {"__visualSkin", 1e300, 48}, {"__autoMode", -7, 0},         {"__autoArpPattern", 3.6, 4},
        {"__autoProbability", 9, 1}, {"__delayTimeChange", 0.5, 1}, {"__movementDepth", -2, 0},
    };
    for (const Case& c : cases) {
        // Writing straight into the map skips the clamp in SetHiddenValue, so the reading side has
        // to round and limit by itself: 3.6 reads as 4 and 1e300 as 48.
        rig.library->preferences[c.name] = c.preference;
    }
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(rig.q().GetHiddenValue(c.name), c.read) << c.name;
    }
    // A strum message must still be handled while these out-of-range preferences are in place.
    EXPECT_TRUE(rig.q().HandleEditorMessage("visualStrum", R"({"intensity":0.5,"position":0.5})"));
}

TEST(ValuesByName, AutoValuesLiveInTheirParameters) {
    EditorRig rig;
    // Gestures are counted from here, so edits made while the rig was set up do not matter.
    const int gestures = rig.notifier.begins;
    ASSERT_TRUE(rig.q().SetHiddenValue("__autoRestProbability", 0.3));
    EXPECT_NEAR(rig.q().GetValueByName("__autoRestProbability", -1), 0.3, 1e-9);
    // The rest probability is stored as its complement: 0.3 written by name leaves the density
    // parameter at 1 - 0.3 = 0.7, and reading by name turns it back.
    EXPECT_NEAR(rig.q().GetParam(param::kAutoTuringDensity)->Value(), 0.7, 1e-9);
    ASSERT_TRUE(rig.q().SetHiddenValue("__autoLoopLock", 4.0));
    EXPECT_DOUBLE_EQ(rig.q().GetParam(param::kAutoTuringLock)->Value(), 1.0);
    // Two writes add two gestures, one each, even though 4.0 was clamped to 1.0 on the way.
    EXPECT_EQ(rig.notifier.begins, gestures + 2);
    // The hidden map holds no copy, so the parameter and the named value cannot drift apart.
    EXPECT_EQ(rig.q().GetMessageState().hidden.count("__autoLoopLock"), 0u);
}

TEST(ValuesByName, PatchKeysMoveTheirHostParametersWithGestures) {
    EditorRig rig;
    ASSERT_TRUE(rig.q().SetValueByName("resonatorModel", 5, -1));
    EXPECT_DOUBLE_EQ(rig.q().GetParam(param::kResonatorModel)->Value(), 5);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("resonatorModel", -1), 5);
    // One write makes one complete gesture and marks the project dirty once; an unmatched begin
    // would leave the host in the middle of an edit.
    EXPECT_EQ(rig.notifier.begins, 1);
    EXPECT_EQ(rig.notifier.performs, 1);
    EXPECT_EQ(rig.notifier.ends, 1);
    EXPECT_EQ(rig.notifier.dirty, 1);
    EXPECT_DOUBLE_EQ(rig.q().CopyPatch().GetNumber("resonatorModel"), 5);

    // A key with no such member, or a string key, is refused and changes nothing.
    EXPECT_FALSE(rig.q().SetValueByName("noSuchKey", 1, -1));
    EXPECT_FALSE(rig.q().SetValueByName("tuningBankName", 1, -1));
    // Still 1 from the accepted write above, so the two refusals did not mark the project as
    // changed.
    EXPECT_EQ(rig.notifier.dirty, 1);
}

TEST(ValuesByName, AParameterKeyWithAnotherSlotReadsTheLivePatch) {
    EditorRig rig;
    const char* key = "headPosition";
    const double live = rig.q().CopyPatch().GetNumber(key, 1);
    ASSERT_TRUE(std::isfinite(live));
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName(key, 1), live);
    // NaN stands for no such value, both for a slot past the end and for an unknown key, so
    // callers can tell it from a real 0.
    EXPECT_TRUE(std::isnan(rig.q().GetValueByName(key, 7)));
    EXPECT_TRUE(std::isnan(rig.q().GetValueByName("noSuchKey", -1)));
}

// Every host parameter read by its key gives what the patch reads once it holds the parameter's
// value: rounded, boolean, integer and time keys alike, over its range.
TEST(ValuesByName, EveryParameterKeyReadsThePatchWithTheParameterValue) {
    EditorRig rig;
    int keys = 0;
    // 0.37 tends to land between the steps of stepped parameters, which brings out rounding; over
    // a range of 2 to 10 it asks for 4.96.
    for (const double share : {0.0, 0.37, 0.5, 1.0}) {
        // The whole table is set before anything is compared, because several parameters can share
        // one key and slot.
        for (int i = 0; i < kHostParamCount; ++i) {
            int head = -1;
            const char* key = PatchKeyForParam(i, &head);
            if (key == nullptr) {
                continue;
            }
            qvf::Param& p = *rig.q().GetParam(i);
            p.Set(p.Min() + share * (p.Max() - p.Min()));
        }
        for (int i = 0; i < kHostParamCount; ++i) {
            int head = -1;
            const char* key = PatchKeyForParam(i, &head);
            if (key == nullptr) {
                continue;
            }
            ++keys;
            Patch expected = rig.q().CopyPatch();
            for (int j = 0; j < kHostParamCount; ++j) {
                int h = -1;
                const char* k = PatchKeyForParam(j, &h);
                if (k != nullptr && std::strcmp(k, key) == 0 && h == head) {
                    // Despite its name, SetParamNormalized is handed the plain Value() here, in
                    // the parameter's own range.
                    expected.SetParamNormalized(j, rig.q().GetParam(j)->Value());
                    break; // the first parameter of the key speaks for it
                }
            }
            const double want = expected.GetNumber(key, head);
            const double got = rig.q().GetValueByName(key, head);
            // NaN is not equal to itself, so two NaN results need their own clause. Numbers must
            // match exactly, with no tolerance.
            EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                << key << "#" << head << " at " << share << ": " << got << " against " << want;
        }
    }
    // Keys are counted once per share, so this asks for more than 60 keyed parameters in each of
    // the four passes and stops the loops from passing by comparing nothing.
    EXPECT_GT(keys, 4 * 60);
}

TEST(ValuesByName, PatchStringsForTuningMarkTheHostTuningState) {
    EditorRig rig;
    ASSERT_TRUE(rig.q().SetPatchStringByName("tuningBankName", "12-TET"));
    EXPECT_EQ(rig.q().GetPatchStringByName("tuningBankName"), "12-TET");
    // Writing the tuning name also raises this flag in the patch, though the caller never set it.
    EXPECT_DOUBLE_EQ(rig.q().CopyPatch().GetNumber("hasHostTuningState"), 1.0);
    EXPECT_FALSE(rig.q().SetPatchStringByName("resonatorModel", "x"));
    EXPECT_FALSE(rig.q().SetPatchStringByName(nullptr, "x"));
    EXPECT_EQ(rig.q().GetPatchStringByName(nullptr), "");
}

// A change that would make the saved state too long to load is refused and leaves the sound alone.
TEST(ValuesByName, PatchChangesPastTheStateLimitAreRefused) {
    EditorRig rig;
    Quorvel& q = rig.q();
    ASSERT_TRUE(q.SetValueByName("tuningRefA4", 432.0, -1));
    // The text alone is two bytes over the limit because of its quotes, before the rest of the
    // state is added.
    const std::string huge = "\"" + std::string(Quorvel::kMaxStateJsonBytes, 'x') + "\"";
    EXPECT_FALSE(q.SetPatchJsonByName("/notes", huge));
    EXPECT_FALSE(q.SetPatchStringByName("tuningBankName", std::string(Quorvel::kMaxStateJsonBytes, 'x')));
    EXPECT_DOUBLE_EQ(q.GetValueByName("tuningRefA4", -1), 432.0);
    EXPECT_EQ(q.GetPatchStringByName("tuningBankName"), "");
    // The small size shows that no part of either refused text stayed in the state.
    EXPECT_LT(q.GetStateJsonText().size(), 10000u);
}

TEST(ValuesByName, StatusValuesAnswerWithoutAnEditor) {
    EditorRig rig;
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__standalone", -1), 0);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__hosted", -1), 0);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__externalAvailable", -1), 0);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__clockBpm", -1), 120);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__clockSampleRate", -1), 48000);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__tuningActive", -1), 0);
    ASSERT_TRUE(rig.q().SetValueByName("__freeze", 1, -1));
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__freeze", -1), 1);
    ASSERT_TRUE(rig.q().SetValueByName("__autoEnabled", 1, -1));
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("__autoEnabled", -1), 1);
    EXPECT_DOUBLE_EQ(rig.q().EffectiveTempo(), 120);

    EditorRig effect(Edition::Effect);
    EXPECT_DOUBLE_EQ(effect.q().GetValueByName("__externalAvailable", -1), 1);
    EXPECT_TRUE(effect.q().SetValueByName("inputDryLevel", 3, -1));
    EXPECT_DOUBLE_EQ(effect.q().GetValueByName("inputDryLevel", -1), 1);
    // The same key with slot 0 is refused, since the level is a single number and takes -1.
    EXPECT_FALSE(effect.q().SetValueByName("inputDryLevel", 0.5, 0));
}

TEST(ValuesByName, AutoOctavesListTheScaleOverThatManyPeriods) {
    EditorRig rig;
    const auto two = rig.q().GetAutoOctaveList();
    ASSERT_TRUE(rig.q().SetHiddenValue("__autoOctaves", 4));
    const auto four = rig.q().GetAutoOctaveList();
    EXPECT_FALSE(two.empty());
    EXPECT_GT(four.size(), two.size());
}

TEST(ValuesByName, AutoPlayerValuesTravelInTheStateChunk) {
    EditorRig rig;
    ASSERT_TRUE(rig.q().SetHiddenValue("__autoGate", 0.3));
    ASSERT_TRUE(rig.q().SetHiddenValue("__autoVelocityJitter", 40));
    qvf::ByteChunk chunk;
    ASSERT_TRUE(rig.q().SerializeState(chunk));

    EditorRig reopened;
    // This rig gets no chunk and reads the default 18, which proves that the 40 below came from
    // the chunk and not from shared storage.
    EXPECT_DOUBLE_EQ(reopened.q().GetHiddenValue("__autoVelocityJitter"), 18);
    EditorRig restored;
    ASSERT_GE(restored.q().UnserializeState(chunk, 0), 0);
    // The fraction may lose a little precision on its way through the chunk, while the whole
    // number 40 has to return exactly.
    EXPECT_NEAR(restored.q().GetHiddenValue("__autoGate"), 0.3, 1e-6);
    EXPECT_DOUBLE_EQ(restored.q().GetHiddenValue("__autoVelocityJitter"), 40);
}
