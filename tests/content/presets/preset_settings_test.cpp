/*
 * Runs a PresetLibrary on a settings file in temporary user folders and compares the raw JSON on
 * disk after each change. A typical test seeds the file with PutSettings, calls a getter or setter
 * of the fixture's library, then checks the stored text together with LastError or TakeNotice. The
 * lock tests hold the library's lock file through a second lock object and shorten a timeout that
 * is static, so they must put the default back for the tests after them. Two wider tests let
 * forked processes write at once and feed in randomly damaged members from a fixed seed.
 */
#include "content/patch.h"
#include "content/presets/preset_library.h"
#include "content/presets/preset_settings.h"
#include "content/presets/preset_settings_lock.h"
#include "platform/files/user_folders.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PresetSettingsTest : public ::testing::Test {
protected:
    // Must stay declared before the library: members are built in this order, and
    // DefaultPresetFolder() has to resolve inside the temporary folders.
    qvtest::TempUserFolders folders;
    PresetLibrary library{DefaultPresetFolder()};

    // Raw bytes, not parsed JSON, so the tests also pin member order and number format.
    std::string Settings() const { return qvtest::ReadBytes(library.SettingsPath()); }
    // Writes past the library and its lock. The parent is made first because a test may seed the
    // file before any setter has run.
    void PutSettings(const std::string& text) {
        fs::create_directories(library.SettingsPath().parent_path());
        qvtest::WriteBytes(library.SettingsPath(), text);
    }
    // The lock another instance would hold.
    fs::path LockFile() const {
        // Named after the preset folder, not the settings file. A test that built another name
        // would hold an unrelated lock, and the writers would get through.
        return UserLockFolder() / (PresetSettingsLockName(library.Folder().string()) + ".lock");
    }
};

TEST_F(PresetSettingsTest, HoldKeyInAnEmptyFolderCreatesExactlyThatMember) {
    // A missing file counts as the default and not as an error, so LastError stays empty.
    EXPECT_FALSE(library.GetHoldKey());
    EXPECT_EQ(library.LastError(), "");
    ASSERT_TRUE(library.SetHoldKey(true)) << library.LastError();
    EXPECT_EQ(library.SettingsPath(), folders.Config() / "Hollowmere" / "Quorvel" / "preset-settings.json");
    // Only the changed member is written; defaults of the others are not filled in.
    EXPECT_EQ(Settings(), R"({"holdKey":true})");
    EXPECT_TRUE(library.GetHoldKey());
    EXPECT_EQ(qvtest::CountNamesWith(library.SettingsPath().parent_path(), ".tmp."), 0);
}

TEST_F(PresetSettingsTest, ADamagedFileIsKeptAsideAndTheNextChangeStartsFromTheDefaults) {
    const fs::path folder = library.SettingsPath().parent_path();
    // Collects contents rather than names, since the names carry a date that changes from run to
    // run.
    const auto damagedCopies = [&] {
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, so it works as a prefix test.
            if (name.rfind("preset-settings.damaged-", 0) == 0 && entry.path().extension() == ".json") {
                texts.push_back(qvtest::ReadBytes(entry.path()));
            }
        }
        // Directory order is unspecified, so the texts are sorted by byte: '[' comes before 'n',
        // and 'n' before '{'.
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    // Readers give the defaults and leave the file as it is.
    PutSettings("not json {");
    EXPECT_FALSE(library.GetHoldKey());
    EXPECT_EQ(library.LastError(), "Preset preferences contain invalid JSON");
    EXPECT_EQ(library.GetCustomScales(), DefaultCustomScales());
    EXPECT_EQ(library.GetPreference("__x", 2.5), 2.5);
    EXPECT_EQ(Settings(), "not json {");
    // No notice yet, because reading set nothing aside.
    EXPECT_EQ(library.TakeNotice(), "");

    // Every setter works again: the damaged text is kept under a dated name, and the user is told.
    ASSERT_TRUE(library.SetHoldKey(true)) << library.LastError();
    EXPECT_EQ(Settings(), R"({"holdKey":true})");
    EXPECT_EQ(damagedCopies(), std::vector<std::string>{"not json {"});
    const std::string notice = library.TakeNotice();
    EXPECT_EQ(notice.rfind("Preset preferences were damaged: kept as preset-settings.damaged-", 0), 0u) << notice;
    // Taking the notice also clears it, so the user is told once per damaged file.
    EXPECT_EQ(library.TakeNotice(), "");
    // The first text is valid JSON but not an object, the second is cut off. Both count as damage,
    // and nothing is salvaged from either.
    for (const std::string bad : {"[1,2]", "{\"favorites\":"}) {
        PutSettings(bad);
        EXPECT_TRUE(library.ToggleFavorite("f:1")) << library.LastError();
        EXPECT_EQ(Settings(), R"({"favorites":["f:1"]})");
        EXPECT_FALSE(library.TakeNotice().empty());
    }
    // Set aside within the same second, each copy gets a name of its own.
    EXPECT_EQ(damagedCopies(), (std::vector<std::string>{"[1,2]", "not json {", "{\"favorites\":"}));
    // The same damaged text twice still gives two copies, which brings the count to 1 + 2 + 2 = 5.
    PutSettings("]");
    EXPECT_TRUE(library.SetPreference("__x", 1.0));
    PutSettings("]");
    EXPECT_TRUE(library.SetCustomScale(0, {0, 5}));
    EXPECT_EQ(damagedCopies().size(), 5u);
}

TEST_F(PresetSettingsTest, FavoritesToggleIntoASortedSet) {
    ASSERT_TRUE(library.ToggleFavorite("f:3"));
    // The second toggle removes the entry but leaves an empty array, not a missing member.
    ASSERT_TRUE(library.ToggleFavorite("f:3"));
    EXPECT_EQ(Settings(), R"({"favorites":[]})");
    ASSERT_TRUE(library.ToggleFavorite("u:b"));
    ASSERT_TRUE(library.ToggleFavorite("f:0"));
    EXPECT_EQ(Settings(), R"({"favorites":["f:0","u:b"]})");
    // A change also tidies its own member: the number 7 goes, the doubled "u:b" becomes one, and
    // the new entry sorts in front. The member "zzz" is not the library's and must come through
    // untouched.
    PutSettings(R"({"favorites":["u:b",7,"u:b"],"zzz":{"kept":1}})");
    ASSERT_TRUE(library.ToggleFavorite("c:Kalimba"));
    EXPECT_EQ(Settings(), R"({"favorites":["c:Kalimba","u:b"],"zzz":{"kept":1}})");
    // A 0xFF byte never occurs in valid UTF-8, which JSON text needs, so the id is refused.
    EXPECT_FALSE(library.ToggleFavorite("u:\xFF"));
}

TEST_F(PresetSettingsTest, CustomScales) {
    // The root 0 is added when absent, values outside 0 to 11 are dropped, and the rest is sorted
    // without duplicates: {5, 3, 3, 40} gives {0, 3, 5}.
    EXPECT_EQ(NormalizeScaleIntervals({7}), (std::vector<int>{0, 7}));
    EXPECT_EQ(NormalizeScaleIntervals({5, 3, 3, 40}), (std::vector<int>{0, 3, 5}));
    // Fewer than two pitch classes is no scale, and an empty result says so. From {12, -1} only
    // the added root would remain.
    EXPECT_TRUE(NormalizeScaleIntervals({0}).empty());
    EXPECT_TRUE(NormalizeScaleIntervals({12, -1}).empty());

    // Each slot falls back by itself: slot 1 holds a floating-point 2.0, slot 2 is not an array
    // and slot 3 is absent, yet slot 0 is still read.
    const auto parsed = ParseCustomScales(ParseSettingsJson(R"({"customScales":[[0,4,7],[2.0,5],"x"]})"));
    EXPECT_EQ(parsed[0], (std::vector<int>{0, 4, 7}));
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(parsed[std::size_t(slot)], DefaultCustomScales()[std::size_t(slot)]);
    }
    EXPECT_EQ(ParseCustomScales(ParseSettingsJson(R"({"customScales":[[12,0]]})"))[0],
              DefaultCustomScales()[0]);
    EXPECT_EQ(ParseCustomScales(ParseSettingsJson(R"({"customScales":[[5,3,3,40]]})"))[0],
              (std::vector<int>{0, 3, 5}));
    // 4294967296 is 2 to the power of 32, too large for a 32-bit int. It must not turn into a
    // pitch class, so the slot keeps its default.
    EXPECT_EQ(ParseCustomScales(ParseSettingsJson(R"({"customScales":[[0,4294967296]]})"))[0],
              DefaultCustomScales()[0]);

    // All four slots are written even though one changed; the other three come from the defaults.
    ASSERT_TRUE(library.SetCustomScale(1, {7}));
    EXPECT_EQ(Settings(), R"({"customScales":[[0,2,4,7,11],[0,7],[0,2,7,9],[0,1,3,7,8]]})");
    EXPECT_EQ(library.GetCustomScales()[1], (std::vector<int>{0, 7}));
    // The first two pairs have a good slot but too few pitch classes, the last two a good scale
    // but a slot outside 0 to 3. Both cases share one message.
    for (const auto& [slot, intervals] :
         std::vector<std::pair<int, std::vector<int>>>{{1, {0}}, {1, {12, -1}}, {4, {0, 7}}, {-1, {0, 7}}}) {
        EXPECT_FALSE(library.SetCustomScale(slot, intervals));
        EXPECT_EQ(library.LastError(), "Custom scale needs a valid slot and at least two pitch classes");
    }
}

TEST_F(PresetSettingsTest, Preferences) {
    // The value is stored as a double, so an integer 1 appears in the file as 1.0.
    ASSERT_TRUE(library.SetPreference("__freeze", 1));
    EXPECT_EQ(Settings(), R"({"preferences":{"__freeze":1.0}})");
    EXPECT_EQ(library.GetPreference("__freeze", 0), 1.0);
    // A "preferences" member of the wrong kind is replaced by a fresh object instead of blocking
    // the change.
    PutSettings(R"({"preferences":5})");
    ASSERT_TRUE(library.SetPreference("__skin", 3));
    EXPECT_EQ(Settings(), R"({"preferences":{"__skin":3.0}})");
    // JSON has no way to write infinity, so the value must be refused before it reaches the file.
    EXPECT_FALSE(library.SetPreference("__x", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(library.LastError(), "Invalid preference value");
    EXPECT_FALSE(library.SetPreference("", 1));
    // Only JSON numbers count. A boolean or a numeric string is not converted, and the caller's
    // fallback comes back.
    PutSettings(R"({"preferences":{"a":true,"b":"1","c":2}})");
    EXPECT_EQ(library.GetPreference("a", 7), 7);
    EXPECT_EQ(library.GetPreference("b", 7), 7);
    EXPECT_EQ(library.GetPreference("c", 7), 2);
}

TEST(PresetSettingsLockName, SpellingsOfOneFolderShareTheLock) {
    // Letter case, doubled slashes, "." and a trailing slash must not matter, or two instances on
    // one folder would take different locks and overwrite each other's changes.
    EXPECT_EQ(PresetSettingsLockName("/home/A/.config/Hollowmere/Quorvel/Presets"),
              PresetSettingsLockName("/home/a/.config//hollowmere/quorvel/./presets/"));
    EXPECT_EQ(PresetSettingsLockName("/x/y/../Presets"), PresetSettingsLockName("/x/Presets"));
    EXPECT_NE(PresetSettingsLockName("/x/Presets"), PresetSettingsLockName("/x/Presets2"));
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(PresetSettingsLockName("rel/Presets"), PresetSettingsLockName(cwd + "/rel/Presets"));
    // FNV-1a over the bytes with the fixed start value.
    std::uint64_t h = 0x14650fb0739d0383ull;
    // FNV-1a takes the XOR before the multiply; the other order gives a different hash. The hash
    // folds case itself, so "/A" must equal the value built here from "/a".
    for (const char c : std::string("/a")) {
        h = (h ^ std::uint8_t(c)) * 0x100000001b3ull;
    }
    EXPECT_EQ(PresetSettingsLockHash("/A"), h);
}

TEST_F(PresetSettingsTest, ALockHeldElsewhereFailsEveryWriterAndChangesNothing) {
    // Each blocked writer below spends the whole timeout, so a short one keeps the test quick.
    PresetSettingsLock::SetTimeoutForTesting(150ms);
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("Doomed", Patch().ToJsonText(), saved, false));
    ASSERT_TRUE(library.SetHoldKey(false));
    const std::string before = Settings();
    InterProcessLock other;
    ASSERT_TRUE(other.Acquire(LockFile(), 100ms));

    EXPECT_FALSE(library.SetHoldKey(true));
    EXPECT_EQ(library.LastError(), "Cannot lock preset preferences for writing");
    EXPECT_FALSE(library.ToggleFavorite("f:1"));
    EXPECT_FALSE(library.SetPreference("__x", 1));
    // DeletePreset needs the lock for the preferences only. A caller must not take false to mean
    // that the preset is still there.
    EXPECT_FALSE(library.DeletePreset("Doomed"));
    EXPECT_EQ(library.LastError(), "Cannot lock preset preferences for writing");
    EXPECT_FALSE(fs::exists(library.Folder() / "Doomed.json")); // the file goes all the same
    EXPECT_EQ(Settings(), before);
    EXPECT_FALSE(library.GetHoldKey()); // readers take no lock
    // A successful read clears the error left by the failed writer before it.
    EXPECT_EQ(library.LastError(), "");
    PresetSettingsLock::SetTimeoutForTesting(PresetSettingsLock::kDefaultTimeout);
}

// The production wait is 5000 ms; the test shortens it and checks that the whole wait is spent.
TEST_F(PresetSettingsTest, TheLockWaitsItsTimeoutBeforeGivingUp) {
    EXPECT_EQ(PresetSettingsLock::kDefaultTimeout, 5000ms);
    // Holds only if earlier tests in this process have put the default back.
    EXPECT_EQ(PresetSettingsLock::Timeout(), PresetSettingsLock::kDefaultTimeout);
    PresetSettingsLock::SetTimeoutForTesting(300ms);
    InterProcessLock other;
    ASSERT_TRUE(other.Acquire(LockFile(), 100ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(library.SetHoldKey(true));
    const auto waited = std::chrono::steady_clock::now() - start;
    PresetSettingsLock::SetTimeoutForTesting(PresetSettingsLock::kDefaultTimeout);
    // 10 ms less than the 300 ms set above, to allow for coarse timers.
    EXPECT_GE(waited, 290ms);
    EXPECT_EQ(library.LastError(), "Cannot lock preset preferences for writing");
}

TEST_F(PresetSettingsTest, TwoProcessesTogglingFavoritesLoseNoUpdate) {
    constexpr int kPerProcess = 40;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        // Each child opens its own library, as a second instance would. The ids run from 0 to 39
        // and from 1000 to 1039, so no toggle undoes another and a lost update shows as fewer than
        // 80 entries.
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        // The child leaves through _exit, which skips the fixture's destructors and keeps it from
        // running on into the parent's part of the test.
        if (children[p] == 0) {
            PresetLibrary mine{DefaultPresetFolder()};
            bool ok = true;
            for (int i = 0; i < kPerProcess; ++i) {
                // The call stands before "&& ok", so the remaining toggles still run after one has
                // failed.
                ok = mine.ToggleFavorite("f:" + std::to_string(p * 1000 + i)) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        // -1 does not decode as a normal exit, so a failed waitpid fails the check too.
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto settings = ParseSettingsJson(Settings());
    ASSERT_TRUE(settings.contains("favorites"));
    EXPECT_EQ(settings["favorites"].size(), std::size_t(2 * kPerProcess));
}

} // namespace

// The settings file is outside input: members of every wrong kind are read as their defaults, and a
// change keeps what it does not own and leaves a file that reads again.
TEST_F(PresetSettingsTest, MutatedSettingsReadAsDefaultsAndSurviveAChange) {
    const nlohmann::json base = nlohmann::json::parse(
        R"({"favorites":["f:1","u:Pad"],"holdKey":true,"customScales":[[0,2,4],[0,3,7],[0,5],[0,1,2]],)"
        R"("preferences":{"__visualSkin":3,"__autoGate":0.5},"unknown":{"kept":[1,2]}})");
    // Holds values at the edge of double, one past the largest 32-bit int, and arrays with mixed
    // contents. The odd string is valid UTF-8, since dump() throws on anything else.
    const std::vector<nlohmann::json> hostile = {
        nullptr, true, 1e308, -1e308, -1, 2147483648.0, 3.5, "x", "\xEF\xBF\xBD",
        nlohmann::json::array(), nlohmann::json::object(), nlohmann::json::array({nullptr, "u:a", 7, {{"k", 1}}}),
        nlohmann::json::array({nlohmann::json::array({1e308, -5, 12, 11}), "x", nullptr})};
    const char* keys[] = {"favorites", "holdKey", "customScales", "preferences", "unknown"};
    // The standard fixes the output of mt19937 for a given seed, so a failing round repeats on the
    // next run.
    std::mt19937 random(97531);
    for (int round = 0; round < 60; ++round) {
        nlohmann::json doc = base;
        // One to three changes per round. A later one may hit a member already replaced, so the
        // kind is checked again each time.
        for (int changes = 1 + int(random() % 3); changes > 0; --changes) {
            nlohmann::json& slot = doc[keys[random() % 5]];
            const nlohmann::json& value = hostile[random() % hostile.size()];
            // Replaces the value under the first key. Keys are kept sorted, so for the original
            // "preferences" that is "__autoGate".
            if (slot.is_object() && !slot.empty() && random() % 2 == 0) {
                slot[slot.begin().key()] = value;
            } else if (slot.is_array() && !slot.empty() && random() % 2 == 0) {
                slot[random() % slot.size()] = value;
            } else {
                slot = value;
            }
        }
        PutSettings(doc.dump());
        // The result does not matter here; the call just must not throw.
        library.GetHoldKey();
        for (const auto& scale : library.GetCustomScales()) {
            ASSERT_GE(scale.size(), 2u);
            ASSERT_TRUE(std::all_of(scale.begin(), scale.end(), [](int v) { return v >= 0 && v <= 11; }));
        }
        ASSERT_TRUE(std::isfinite(library.GetPreference("__visualSkin", 0.0)));
        // The document is still an object whatever its members hold, so either setter has to
        // succeed.
        ASSERT_TRUE(random() % 2 == 0 ? library.ToggleFavorite("u:New") : library.SetCustomScale(1, {0, 4, 7}))
            << library.LastError();
        const nlohmann::json after = nlohmann::json::parse(Settings());
        ASSERT_TRUE(after.is_object());
        // The null fallback lets a missing member compare equal to a null one.
        EXPECT_EQ(after.value("unknown", nlohmann::json()), doc.value("unknown", nlohmann::json())) << doc.dump();
    }
}
