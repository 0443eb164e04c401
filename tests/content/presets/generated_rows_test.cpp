/*
 * Checks the generated preset rows and the curated table against fixed expectations. The row tests
 * each build the list afresh with BuildGeneratedPresetRows and then address it by index or through
 * Find, so they share no state. One test pins order and ids, one pins heats and subtitles, and one
 * loads the patches to see that they are already in normal form. The last test bypasses the rows
 * and parses the JSON texts of the curated table itself. Because the expected values are literals,
 * a change to a preset, to its place in the list or to the patch format shows up here.
 */
#include "content/patch.h"
#include "content/presets/curated_presets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <set>

namespace {

// Gives the first row with this name, or nullptr. An empty group matches whatever group the row
// has, so for a starter such as "Kalimba" the plain call stops at its "Getting Started" copy and
// the original is reached by naming its group. The pointer goes into the caller's vector and is
// valid as long as that vector is unchanged.
const PresetRow* Find(const std::vector<PresetRow>& rows, const std::string& name,
                      const std::string& group = "") {
    for (const PresetRow& row : rows) {
        if (row.name == name && (group.empty() || row.group == group)) {
            return &row;
        }
    }
    return nullptr;
}

// The expected layout is 0-5 instruments, 6-9 baselines, 10-15 "Getting Started" copies and 16-54
// curated rows. The fixed indices below depend on these boundaries, so a row added to one block
// moves all the later ones.
TEST(GeneratedRows, OrderKindsAndIds) {
    const std::vector<PresetRow> rows = BuildGeneratedPresetRows();
    // ASSERT ends the test on a wrong count, which keeps the indexing below inside the vector.
    ASSERT_EQ(rows.size(), 55u);
    const char* ids[] = {"i:0", "i:1", "i:2", "i:4", "i:5", "i:3"};
    const char* names[] = {"Modal", "Sympathetic", "String", "Symp Quantized", "String + Reverb", "FM"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[std::size_t(i)].id, ids[i]);
        EXPECT_EQ(rows[std::size_t(i)].name, names[i]);
        EXPECT_EQ(rows[std::size_t(i)].kind, "instrument");
        EXPECT_EQ(rows[std::size_t(i)].group, "INSTRUMENT");
        EXPECT_EQ(rows[std::size_t(i)].subtitle, "Changes resonator model only");
        // The number after "i:" is the model, not the position: row 3 is "i:4" and must select
        // model 4, while "i:3" comes last at row 5.
        EXPECT_EQ(rows[std::size_t(i)].resonatorModel, std::stoi(std::string(ids[i]).substr(2)));
        EXPECT_TRUE(rows[std::size_t(i)].patchJson.empty());
        // -1 lies below every heat expected in the next test, where the lowest is 0.0 for "Bare
        // Strum", so a row without a patch can't be mistaken for a calm one.
        EXPECT_EQ(rows[std::size_t(i)].heat, -1.0f);
    }
    for (int i = 6; i < 10; ++i) {
        EXPECT_EQ(rows[std::size_t(i)].kind, "baseline");
        EXPECT_EQ(rows[std::size_t(i)].id, "b:" + rows[std::size_t(i)].name);
    }
    const char* starters[] = {"Modal Bells", "Sympathetic String", "Velvet Voice",
                              "Kalimba",     "Chime Halo",         "Cathedral"};
    for (int i = 0; i < 6; ++i) {
        const PresetRow& copy = rows[std::size_t(10 + i)];
        EXPECT_EQ(copy.group, "Getting Started");
        EXPECT_EQ(copy.name, starters[i]);
        const PresetRow* original = nullptr;
        // The search starts at 16, past the copies, since from 10 on it would find the copy itself
        // and the comparisons would prove nothing. It stops at the first match.
        for (std::size_t j = 16; j < rows.size() && original == nullptr; ++j) {
            original = rows[j].name == copy.name ? &rows[j] : nullptr;
        }
        ASSERT_NE(original, nullptr);
        // A copy shares the id of its original, so ids are not unique in the list. Code that looks
        // a row up by id, favorites included, has to expect two hits for a starter.
        EXPECT_EQ(copy.id, original->id);
        EXPECT_EQ(copy.patchJson, original->patchJson);
        EXPECT_EQ(copy.subtitle, original->subtitle);
        EXPECT_EQ(copy.heat, original->heat);
    }
    EXPECT_EQ(rows[10].id, "c:Modal Bells");
    for (std::size_t i = 16; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, "curated");
        EXPECT_NE(rows[i].group, "Getting Started");
    }
    EXPECT_EQ(rows.back().name, "Runaway Chorus");
    // The sum gives index 49 and the next line index 50, both counted from the start of the
    // curated block at 16.
    EXPECT_EQ(rows[16 + 14 + 19].name, "Bare Strum");
    EXPECT_EQ(rows[16 + 14 + 20].name, "Glass Bells");
}

TEST(GeneratedRows, HeatsAndSubtitles) {
    // 43 names, which is the 55 rows less the 6 instruments and the 6 copies. A copy has the heat
    // of its original, so it doesn't matter which of the two Find returns.
    const std::map<std::string, double> heats = {{"Bloom Zero (Dry Resonator)", 0.25},
                                                 {"Gentle Cloud", 0.35},
                                                 {"Full Bloom", 0.67},
                                                 {"Frozen Glass", 0.41},
                                                 {"Sympathetic String", 0.359},
                                                 {"Plucked String", 0.359},
                                                 {"Harmonic String", 0.359},
                                                 {"Nylon", 0.125},
                                                 {"Sitar Sympathy", 0.055},
                                                 {"Cathedral Strings", 0.2},
                                                 {"Marimba", 0.15},
                                                 {"Kalimba", 0.1375},
                                                 {"Modal Bells", 0.4335},
                                                 {"Night Bells", 0.102},
                                                 {"Velvet Voice", 0.1875},
                                                 {"Chapel Organ", 0.225},
                                                 {"FM Mad", 0.5495},
                                                 {"Choir Veil", 0.2125},
                                                 {"Stretch Goals", 0.4858},
                                                 {"Stretch Chorus", 0.4152},
                                                 {"Distortion Stretch", 0.1173},
                                                 {"Stretch and Scrape", 0.5844},
                                                 {"Shimmer Saw", 0.3134},
                                                 {"Lofi Octave Down", 0.4492},
                                                 {"Ensemble Chorus Pad", 0.3621},
                                                 {"Ensemble Down an Octave", 0.3241},
                                                 {"Ensemble Tremolo", 0.3555},
                                                 {"Organ Field", 0.3555},
                                                 {"Frozen Choir", 0.4152},
                                                 {"Haunted Home", 0.4558},
                                                 {"Looping Strings", 0.335},
                                                 {"Auto-wah Minor Delay", 0.4271},
                                                 {"FM Train", 0.4823},
                                                 {"Exploring", 0.493},
                                                 {"Dorian Grey Gardens", 0.4365},
                                                 {"Grain Cloud Wash", 0.4902},
                                                 {"Granular Autumn", 0.4823},
                                                 {"Bare Strum", 0.0},
                                                 {"Glass Bells", 0.1345},
                                                 {"Chime Halo", 0.1345},
                                                 {"Slow Bloom", 0.5075},
                                                 {"Cathedral", 0.74},
                                                 {"Runaway Chorus", 0.93}};
    const std::vector<PresetRow> rows = BuildGeneratedPresetRows();
    for (const auto& [name, heat] : heats) {
        const PresetRow* row = Find(rows, name);
        ASSERT_NE(row, nullptr) << name;
        // The heat is a float, so a value such as 0.4335 is off by more than 1e-9 once widened to
        // double. Rounding to four decimals first removes that error: about 4335.0 becomes 4335
        // and then 0.4335. The tolerance is left to cover the double arithmetic alone.
        EXPECT_NEAR(std::round(double(row->heat) * 1e4) / 1e4, heat, 1e-9) << name;
    }
    // The escaped bytes C2 B7 are the UTF-8 middle dot that separates the parts of a subtitle.
    EXPECT_EQ(Find(rows, "Bloom Zero (Dry Resonator)")->subtitle,
              "Bloom 0% \xC2\xB7 Particles 0% \xC2\xB7 Buf 6.0s");
    EXPECT_EQ(Find(rows, "Gentle Cloud")->subtitle, "Bloom 25% \xC2\xB7 Particles 60% \xC2\xB7 Buf 6.0s");
    EXPECT_EQ(Find(rows, "Full Bloom")->subtitle, "Bloom 70% \xC2\xB7 Particles 80% \xC2\xB7 Buf 6.0s");
    // With buffer sync on, the last part gives beats instead of seconds.
    EXPECT_EQ(Find(rows, "Frozen Glass")->subtitle,
              "Bloom 40% \xC2\xB7 Particles 75% \xC2\xB7 Buf sync 8 beat");
    EXPECT_EQ(Find(rows, "Nylon")->subtitle, "Plucked nylon, close and dry");
    // The group is needed here, since the plain lookup would return the copy at row 13.
    EXPECT_EQ(Find(rows, "Kalimba", "Bells & Mallets")->group, "Bells & Mallets");
    EXPECT_EQ(Find(rows, "Bare Strum")->group, "Calm \xE2\x86\x94 Chaos");
}

TEST(GeneratedRows, PatchesComeOutCompleteAndKeepTheirKeys) {
    const std::vector<PresetRow> rows = BuildGeneratedPresetRows();
    for (const PresetRow& row : rows) {
        if (row.kind == "instrument") {
            continue;
        }
        Patch patch;
        ASSERT_TRUE(patch.LoadJsonText(row.patchJson)) << row.name;
        // Loading and writing back must reproduce the text byte for byte. A field missing from the
        // row, or written in another order or number format, would break the equality.
        EXPECT_EQ(patch.ToJsonText(), row.patchJson) << row.name << " is normalised";
    }
    // Parses the patch of the first row with that name. For starters such as "Chime Halo" this is
    // the copy, which the first test has shown to hold the same text as the original.
    const auto doc = [&](const char* name) { return nlohmann::json::parse(Find(rows, name)->patchJson); };
    // The three strings differ only in the model.
    nlohmann::json a = doc("Sympathetic String"), b = doc("Plucked String"), c = doc("Harmonic String");
    EXPECT_EQ(a["resonatorModel"], 1);
    EXPECT_EQ(b["resonatorModel"], 2);
    EXPECT_EQ(c["resonatorModel"], 4);
    EXPECT_EQ(a["resonatorDamping"], 0.7);
    EXPECT_EQ(a["bloom"], 0.46);
    a.erase("resonatorModel");
    b.erase("resonatorModel");
    c.erase("resonatorModel");
    // With the model erased, whole-object equality covers all remaining members, including ones
    // added later.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(doc("Night Bells")["scaleID"], 20);
    EXPECT_EQ(doc("Nylon")["rootNote"], 52);
    EXPECT_EQ(doc("Glass Bells")["resonatorModel"], 0);
    EXPECT_EQ(doc("Chime Halo")["resonatorModel"], 1);
    EXPECT_EQ(doc("Frozen Glass")["bufferSync"], true);
}

TEST(GeneratedRows, CuratedTableTexts) {
    const CuratedPreset* table = CuratedPresets();
    std::set<std::string> keys;
    for (int i = 0; i < kCuratedPresetCount; ++i) {
        const nlohmann::json text = nlohmann::json::parse(table[i].patchJson);
        // dump() writes compact JSON with sorted keys, so equality requires the table text to have
        // exactly that form, without spaces and with its numbers in the library's own notation.
        EXPECT_EQ(text.dump(), table[i].patchJson);
        EXPECT_EQ(text.size(), 82u) << table[i].name;
        EXPECT_FALSE(text.contains("voiceWidth"));
        EXPECT_TRUE(text.contains("stretchHeadsLocked"));
        EXPECT_EQ(text["cloudPositionJitter"], 0.2);
        EXPECT_GE(text["tempoBpm"].get<double>(), 90.0);
        EXPECT_LE(text["tempoBpm"].get<double>(), 130.0);
        EXPECT_EQ(text["presetVersion"], 13);
        EXPECT_EQ(text["modSlots"].size(), 8u);
        // Both sides are bools, so this checks two things: entries 0 to 7 use mode 2, and no later
        // entry does.
        EXPECT_EQ(text["cloudEngineMode"].get<int>() == 2, i < 8) << table[i].name;
    }
    const auto text = [&](int i) { return nlohmann::json::parse(table[i].patchJson); };
    EXPECT_EQ(std::string(table[0].name), "Stretch Goals");
    EXPECT_EQ(text(0)["stretchHeadsLocked"], false);
    EXPECT_EQ(text(0)["tempoBpm"], 103.0);
    EXPECT_EQ(text(5)["bufferLengthSeconds"], 1.8079122);
    EXPECT_EQ(text(5)["exciterSlotAKind"], 10);
    EXPECT_EQ(text(11)["cloudTapeMode"], 3);
    EXPECT_EQ(text(13)["modSlots"][0]["routes"][0]["targetRaw"], 16);
    EXPECT_EQ(text(15)["modSlots"][2]["routes"][0]["targetRaw"], 29);
    EXPECT_EQ(text(15)["modSlots"][3]["type"], 0);
}

} // namespace
