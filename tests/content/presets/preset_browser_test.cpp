/*
 * Tests how PresetLibrary puts the browser list together: generated rows first, then the factory
 * rows passed in by the caller, then one row for each user preset in the folder. Favorites are
 * read from the settings file and marked on the finished rows, and stale user entries are removed
 * from that file on the way. The fixture gives each test its own temporary user folders, while the
 * edition flag and the lock timeout outlive a test and are put back by the tests that change them.
 * Trouble with a preset or the settings shows in LastError, and the list is still returned.
 */
#include "content/patch.h"
#include "content/presets/factory_presets.h"
#include "content/presets/preset_library.h"
#include "content/presets/preset_settings_lock.h"
#include "content/presets/edition_flag.h"
#include "platform/files/user_folders.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the plug-in's factory-row builder makes of the active half.
std::vector<PresetRow> FactoryRows() {
    // The count depends on the edition flag at the time of the call, so a test that switches
    // editions has to set the flag before calling this.
    std::vector<PresetRow> rows;
    for (int i = 0; i < FactoryPresetCount(); ++i) {
        PresetRow row;
        row.id = "f:" + std::to_string(i);
        row.kind = "factory";
        row.name = GetFactoryPreset(i).name;
        row.group = "FACTORY";
        row.factoryIndex = i;
        rows.push_back(row);
    }
    return rows;
}

// Lists the marked rows in row order. The group is appended because a starter and its original
// share one id, and without it the two would look like a duplicate.
std::vector<std::string> FavoriteIds(const std::vector<PresetRow>& rows) {
    std::vector<std::string> ids;
    for (const PresetRow& row : rows) {
        if (row.favorite) {
            ids.push_back(row.id + "/" + row.group);
        }
    }
    return ids;
}

class PresetBrowserTest : public ::testing::Test {
protected:
    // Must stay above library: members are initialized in order of declaration, and
    // DefaultPresetFolder() has to see the temporary folders already in place.
    qvtest::TempUserFolders folders;
    PresetLibrary library{DefaultPresetFolder()};
    void PutSettings(const std::string& text) {
        // Nothing may have been saved yet, so the parent folder has to be created before the
        // write.
        fs::create_directories(library.SettingsPath().parent_path());
        qvtest::WriteBytes(library.SettingsPath(), text);
    }
};

TEST(PresetSubtitle, Forms) {
    EXPECT_EQ(
        BuildPresetSubtitle(R"({"bloom":0.46,"textureMix":0.2,"bufferSync":false,"bufferLengthSeconds":6})"),
        "Bloom 46% \xC2\xB7 Particles 20% \xC2\xB7 Buf 6.0s");
    // Percentages are cut, not rounded: 0.29 * 100 comes out just under 29 in floating point and
    // shows as 28. The absent textureMix counts as 0.
    EXPECT_EQ(BuildPresetSubtitle(R"({"bloom":0.29,"bufferSync":true,"bufferSyncBeats":4})"),
              "Bloom 28% \xC2\xB7 Particles 0% \xC2\xB7 Buf sync 4 beat");
    EXPECT_EQ(BuildPresetSubtitle(""), "Unreadable preset");
    // Valid JSON, but not an object, so it is treated like broken text.
    EXPECT_EQ(BuildPresetSubtitle("[1]"), "Unreadable preset");
}

TEST_F(PresetBrowserTest, AnEmptyFolderListsGeneratedAndFactoryRows) {
    const auto rows = library.BuildPresetRows(FactoryRows(), false);
    ASSERT_EQ(rows.size(), 55u + 20u);
    EXPECT_EQ(rows[55].id, "f:0");
    EXPECT_EQ(rows.back().id, "f:19");
    EXPECT_EQ(library.LastError(), "");
    EXPECT_TRUE(
        std::none_of(rows.begin(), rows.end(), [](const PresetRow& r) { return r.group == "YOURS"; }));
    // Building the list must not create a settings file.
    EXPECT_FALSE(fs::exists(library.SettingsPath()));

    SetEffectEditionFlag(true);
    const auto effect = library.BuildPresetRows(FactoryRows(), true);
    // Put back before the first check, because a failing ASSERT leaves the test at once and later
    // tests would run in the effect edition.
    SetEffectEditionFlag(false);
    // The effect list has 37 rows. The baselines end at row 9 and row 10 is already "Eighth Note
    // Echo", with no "Getting Started" block between them.
    ASSERT_EQ(effect.size(), 6u + 4u + 27u);
    EXPECT_EQ(effect[9].kind, "baseline");
    EXPECT_EQ(effect[10].name, "Eighth Note Echo");
}

TEST_F(PresetBrowserTest, UserRowsFollowTheFactoryRows) {
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("beta", R"({"bloom":0.5,"textureMix":0.25})", saved, false));
    ASSERT_TRUE(library.SavePresetAs("Alpha", Patch().ToJsonText(), saved, false));
    qvtest::WriteBytes(library.Folder() / "broken.json", "{not json");
    const auto rows = library.BuildPresetRows(FactoryRows(), false);
    // The unreadable file sets the error but still gets its row, with an empty patch.
    EXPECT_EQ(library.LastError(), "Preset contains invalid patch JSON");
    ASSERT_EQ(rows.size(), 75u + 3u);
    EXPECT_EQ(rows[75].id, "u:Alpha");
    EXPECT_EQ(rows[76].id, "u:beta");
    EXPECT_EQ(rows[76].kind, "user");
    EXPECT_EQ(rows[76].group, "YOURS");
    // The saved text had no buffer members, so "Buf 6.0s" comes from a default.
    EXPECT_EQ(rows[76].subtitle, "Bloom 50% \xC2\xB7 Particles 25% \xC2\xB7 Buf 6.0s");
    std::string text;
    library.ReadPreset("beta", text);
    EXPECT_EQ(rows[76].patchJson, text);
    EXPECT_EQ(rows[77].subtitle, "Unreadable preset");
    EXPECT_TRUE(rows[77].patchJson.empty());
}

TEST_F(PresetBrowserTest, RowsOfCaseTwinsShowTheirOwnFiles) {
    // Two names that differ in case alone need a file system that tells them apart. No factory
    // rows are passed, so user rows start at 55.
    fs::create_directories(library.Folder());
    qvtest::WriteBytes(library.Folder() / "Pad.json", R"({"bloom":0.1})");
    qvtest::WriteBytes(library.Folder() / "pad.json", R"({"bloom":0.9})");
    const auto rows = library.BuildPresetRows({}, false);
    ASSERT_EQ(rows.size(), 57u);
    EXPECT_EQ(rows[55].id, "u:Pad");
    EXPECT_EQ(rows[55].subtitle.substr(0, 9), "Bloom 10%");
    EXPECT_EQ(rows[56].id, "u:pad");
    EXPECT_EQ(rows[56].subtitle.substr(0, 9), "Bloom 90%");
}

TEST_F(PresetBrowserTest, FavoritesMarkRowsAndStaleUserEntriesArePruned) {
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("Here", Patch().ToJsonText(), saved, false));
    // One entry of each sort: "u:Old" has no file, 7 is not a string, and "f:25" lies beyond the
    // 20 factory rows of this edition, though within the 27 of the other.
    PutSettings(R"({"favorites":["u:Old","f:3",7,"c:Kalimba","f:25","u:Here","i:3"],"holdKey":true})");
    const auto rows = library.BuildPresetRows(FactoryRows(), false);
    EXPECT_EQ(FavoriteIds(rows),
              (std::vector<std::string>{"i:3/INSTRUMENT", "c:Kalimba/Getting Started",
                                        "c:Kalimba/Bells & Mallets", "f:3/FACTORY", "u:Here/YOURS"}));
    // Only the stale entry caused the rewrite; the number went with it, f:25 stays.
    EXPECT_EQ(qvtest::ReadBytes(library.SettingsPath()),
              R"({"favorites":["f:3","c:Kalimba","f:25","u:Here","i:3"],"holdKey":true})");
}

TEST_F(PresetBrowserTest, WithoutStaleEntriesTheFileIsLeftAlone) {
    // The number alone is no reason to rewrite, so the file must keep its exact bytes.
    const std::string text = R"({"favorites":[1,"f:0"]})";
    PutSettings(text);
    EXPECT_EQ(FavoriteIds(library.BuildPresetRows(FactoryRows(), false)),
              std::vector<std::string>{"f:0/FACTORY"});
    EXPECT_EQ(qvtest::ReadBytes(library.SettingsPath()), text);

    PutSettings("{broken");
    EXPECT_TRUE(FavoriteIds(library.BuildPresetRows(FactoryRows(), false)).empty());
    EXPECT_EQ(library.LastError(), "Preset preferences contain invalid JSON");
    // Broken settings are reported and left as they are, so the user's text is not lost.
    EXPECT_EQ(qvtest::ReadBytes(library.SettingsPath()), "{broken");
}

TEST_F(PresetBrowserTest, AHeldLockGivesRowsWithoutFavorites) {
    PutSettings(R"({"favorites":["f:0"]})");
    // Shortens the wait, since the library is going to run into the lock taken below.
    PresetSettingsLock::SetTimeoutForTesting(100ms);
    InterProcessLock other;
    // The lock name is derived from the folder string. It must match the one the library uses, or
    // both would get their lock and "f:0" would be marked.
    ASSERT_TRUE(other.Acquire(
        UserLockFolder() / (PresetSettingsLockName(library.Folder().string()) + ".lock"), 100ms));
    const auto rows = library.BuildPresetRows(FactoryRows(), false);
    PresetSettingsLock::SetTimeoutForTesting(PresetSettingsLock::kDefaultTimeout);
    EXPECT_EQ(rows.size(), 75u);
    EXPECT_TRUE(FavoriteIds(rows).empty());
    EXPECT_EQ(library.LastError(), "Cannot lock preset preferences for writing");
}

} // namespace
