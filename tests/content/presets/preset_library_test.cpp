/*
 * Tests the file side of PresetLibrary against a real temporary folder: names, listing, reading,
 * saving, export, import and deletion. A preset saved by name has its name sanitized and its JSON
 * normalized before it is written through a temporary file that then takes the target's place,
 * which is why several tests count leftover ".tmp." names. Operations report failure through their
 * result and put the reason in LastError, so the message is checked right after the call that
 * caused it. The tests rely on POSIX features such as symlinks, FIFOs and file-size limits, and on
 * a case-sensitive file system.
 */
#include "content/patch.h"
#include "content/presets/preset_library.h"
#include "tests/platform/files/temp_user_folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The text of an untouched Patch. It is already in normal form, so a file saved from it can be
// compared with it byte for byte.
std::string DefaultText() {
    return Patch().ToJsonText();
}

class PresetLibraryTest : public ::testing::Test {
protected:
    // The order of these three members matters: the temporary folders have to exist before the
    // default folder is asked for, and the library takes that folder.
    qvtest::TempUserFolders folders;
    fs::path folder = DefaultPresetFolder();
    PresetLibrary library{folder};

    // Writes bytes straight into the preset folder, past the library, to create names and contents
    // that saving would not produce.
    void Put(const std::string& fileName, const std::string& bytes) {
        fs::create_directories(folder);
        qvtest::WriteBytes(folder / fileName, bytes);
    }
};

TEST(PresetNames, SanitizeTable) {
    const std::string e = "\xC3\xA9";
    // Spaces around the name and trailing dots are removed and forbidden or control characters
    // become "_", so "  My:Preset?.  " ends as "My_Preset_". Windows device names get a "_" in
    // front, judged by the part before the first dot: "con.x" is affected, "console" is not. The
    // limit is 180 bytes and a character is not split: 179 letters plus the two-byte e make 181,
    // so the whole e is dropped, while 178 plus 2 fits exactly.
    const struct {
        std::string in, out;
    } cases[] = {
        {"  My:Preset?.  ", "My_Preset_"},
        {"...", ""},
        {"   ", ""},
        {"a/b\\c*d\"e<f>g|h\ti", "a_b_c_d_e_f_g_h_i"},
        {"COM1", "_COM1"},
        {"lpt9.take", "_lpt9.take"},
        {"con.x", "_con.x"},
        {"com0", "com0"},
        {"console", "console"},
        {std::string(200, 'a'), std::string(180, 'a')},
        {std::string(179, 'a') + e, std::string(179, 'a')},
        {std::string(178, 'a') + e, std::string(178, 'a') + e},
        {"caf" + e, "caf" + e},
        {"bad\xFF", "bad\xEF\xBF\xBD"}, // never hands ill-formed UTF-8 on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizePresetName(c.in), c.out) << c.in;
    }
}

TEST_F(PresetLibraryTest, SavedNameIsSanitizedAndTheFileHoldsTheNormalizedText) {
    EXPECT_EQ(DefaultPresetFolder(), folders.Config() / "Hollowmere" / "Quorvel" / "Presets");
    // Unsorted, spaced, partial input: the file holds what normalising makes of it.
    const std::string input = R"({ "bloom": 0.7, "resonatorModel": 3 })";
    std::string normalized;
    ASSERT_TRUE(NormalizePatchJsonText(input, normalized));

    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("  My:Preset?.  ", input, saved, false)) << library.LastError();
    EXPECT_EQ(saved, "My_Preset_");
    EXPECT_EQ(qvtest::ReadBytes(folder / "My_Preset_.json"), normalized);
    // Counts leftovers of the temporary file, which must be gone after a successful save too.
    EXPECT_EQ(qvtest::CountNamesWith(folder, ".tmp."), 0);

    std::string read;
    ASSERT_TRUE(library.ReadPreset("My_Preset_", read));
    EXPECT_EQ(read, normalized);
    // Reading does not sanitize for the caller. A name has to be in its final form already, so
    // callers should keep the name that SavePresetAs hands back.
    EXPECT_FALSE(library.ReadPreset("My:Preset?", read));
    EXPECT_EQ(library.LastError(), "Invalid preset name");
}

TEST_F(PresetLibraryTest, NameAndJsonErrors) {
    std::string saved, text;
    // The name consists of dots alone and is empty once sanitized.
    EXPECT_FALSE(library.SavePresetAs("...", DefaultText(), saved, false));
    EXPECT_EQ(library.LastError(), "Enter a preset name");
    // An array is valid JSON but not a patch.
    EXPECT_FALSE(library.SavePresetAs("ok", "[1,2]", saved, false));
    EXPECT_EQ(library.LastError(), "Preset contains invalid patch JSON");
    EXPECT_FALSE(library.ReadPreset("", text));
    EXPECT_EQ(library.LastError(), "Invalid preset name");
    EXPECT_FALSE(library.DeletePreset(""));
    EXPECT_EQ(library.LastError(), "Invalid preset name");
    EXPECT_FALSE(library.ReadPreset("absent", text));
    EXPECT_EQ(library.LastError(), "Preset was not found");

    // An empty path stands for a storage location that couldn't be found. An empty list alone
    // doesn't reveal this, since a missing folder gives one as well. LastError tells the two
    // apart.
    PresetLibrary none{fs::path()};
    EXPECT_TRUE(none.ListPresetNames().empty());
    EXPECT_EQ(none.LastError(), "Preset storage location is unavailable");
    EXPECT_FALSE(none.SavePresetAs("x", DefaultText(), saved, false));
    EXPECT_EQ(none.LastError(), "Preset storage location is unavailable");
}

TEST_F(PresetLibraryTest, ExistingNamesCollideWithoutRegardToCaseAndKeepTheirCase) {
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("Lead", DefaultText(), saved, false));
    EXPECT_FALSE(library.SavePresetAs("lead", DefaultText(), saved, false));
    EXPECT_EQ(library.LastError(), "A preset with that name already exists");
    // With overwriting allowed, "lead" resolves to the existing "Lead.json". The name handed back
    // is the one on disk, so the caller can end up with a different case than it asked for.
    ASSERT_TRUE(library.SavePresetAs("lead", R"({"bloom":0.1})", saved, true));
    EXPECT_EQ(saved, "Lead");
    EXPECT_EQ(library.ListPresetNames(), std::vector<std::string>{"Lead"});
}

TEST_F(PresetLibraryTest, NamesDifferingOnlyInCaseReachTheirOwnFiles) {
    Patch a, b;
    a.SetNumber("bloom", 0.1);
    b.SetNumber("bloom", 0.9);
    Put("Pad.json", a.ToJsonText());
    Put("pad.json", b.ToJsonText());
    EXPECT_EQ(library.ListPresetNames(), (std::vector<std::string>{"Pad", "pad"}));

    // An exact match must win over one that ignores case. If the first match without regard to
    // case were taken, "pad" would read, overwrite or delete "Pad.json".
    std::string text;
    ASSERT_TRUE(library.ReadPreset("pad", text));
    EXPECT_EQ(text, b.ToJsonText());
    ASSERT_TRUE(library.ReadPreset("Pad", text));
    EXPECT_EQ(text, a.ToJsonText());

    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("pad", a.ToJsonText(), saved, true));
    EXPECT_EQ(saved, "pad");
    EXPECT_EQ(qvtest::ReadBytes(folder / "pad.json"), a.ToJsonText());

    ASSERT_TRUE(library.DeletePreset("Pad"));
    // Deleting one twin must leave the other in place.
    EXPECT_FALSE(fs::exists(folder / "Pad.json"));
    EXPECT_TRUE(fs::exists(folder / "pad.json"));
}

TEST_F(PresetLibraryTest, ListingSortsAndSkipsWhatIsNotAPreset) {
    EXPECT_TRUE(library.ListPresetNames().empty()); // folder missing
    // A missing folder counts as empty, not as an error.
    EXPECT_EQ(library.LastError(), "");
    // Of these, "notes.txt" and the temporary name have the wrong extension, while "x.JSON" counts
    // because the extension is compared without regard to case.
    for (const char* name : {"gamma.json", "beta.json", "Beta.json", "alpha.json", "x.JSON", "notes.txt",
                             " lead.json", "Lead.json.tmp.123.4"}) {
        Put(name, DefaultText());
    }
    fs::create_directories(folder / "folder.json");
    fs::create_symlink(folder / "alpha.json", folder / "link.json");
    // A name that is not valid UTF-8 is left out of the list.
    Put("bad\xFF.json", DefaultText());
    // Sorting ignores case first, or "Beta" would come before "alpha". Names equal in that sense
    // fall back to byte order, which puts "Beta" before "beta".
    EXPECT_EQ(library.ListPresetNames(),
              (std::vector<std::string>{" lead", "alpha", "Beta", "beta", "gamma", "x"}));

    std::string text;
    // Listed but not readable: sanitizing would strip the leading space, so the name is not in its
    // final form.
    EXPECT_FALSE(library.ReadPreset(" lead", text));
    EXPECT_EQ(library.LastError(), "Invalid preset name");
    EXPECT_FALSE(library.ReadPreset("link", text)); // symlinks are never presets
    EXPECT_EQ(library.LastError(), "Preset was not found");
    EXPECT_TRUE(library.ReadPreset("x", text));
}

// A link in the preset folder could point at any file of the user: no operation reads, deletes or
// writes through it.
TEST_F(PresetLibraryTest, SymlinksInTheFolderAreNeverFollowed) {
    const fs::path outside = folders.Root() / "outside.json";
    qvtest::WriteBytes(outside, DefaultText());
    fs::create_directories(folder);
    fs::create_symlink(outside, folder / "link.json");

    std::string text, saved;
    EXPECT_FALSE(library.ReadPreset("link", text));
    EXPECT_EQ(library.LastError(), "Preset was not found");
    EXPECT_FALSE(library.DeletePreset("link"));
    EXPECT_EQ(library.LastError(), "Preset was not found");
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    // The link can't be read as a preset, yet it occupies the name, so a save without overwriting
    // must still collide with it.
    EXPECT_FALSE(library.SavePresetAs("link", R"({"bloom":0.9})", saved, false));
    EXPECT_EQ(library.LastError(), "A preset with that name already exists");
    ASSERT_TRUE(library.SavePresetAs("link", R"({"bloom":0.9})", saved, true)) << library.LastError();
    EXPECT_FALSE(fs::is_symlink(folder / "link.json")); // the link itself is replaced
    // The save replaced the folder entry and did not write through the link, so the file it
    // pointed to is unchanged.
    EXPECT_EQ(qvtest::ReadBytes(outside), DefaultText());
    ASSERT_TRUE(library.ReadPreset("link", text));
    EXPECT_NE(text, DefaultText());
    EXPECT_EQ(qvtest::CountNamesWith(folder, ".tmp."), 0);
}

TEST_F(PresetLibraryTest, ReadSizeLimit) {
    const std::string valid = DefaultText();
    // Trailing spaces are valid JSON, so both padded files would parse and size alone decides.
    // "big" is one byte over the limit, "edge" exactly on it.
    Put("big.json", valid + std::string(kMaxPresetFileBytes + 1 - valid.size(), ' '));
    Put("edge.json", valid + std::string(kMaxPresetFileBytes - valid.size(), ' '));
    Put("empty.json", "");
    std::string text;
    EXPECT_FALSE(library.ReadPreset("big", text));
    EXPECT_EQ(library.LastError(), "Preset exceeds 1 MiB");
    EXPECT_TRUE(library.ReadPreset("edge", text)) << library.LastError();
    EXPECT_FALSE(library.ReadPreset("empty", text));
    EXPECT_EQ(library.LastError(), "Preset contains invalid patch JSON");
    EXPECT_FALSE(library.ReadFileText(folder / "missing.json", text));
    // rfind with position 0 tests for a prefix. The rest of the message is left open because it
    // varies with the cause.
    EXPECT_EQ(library.LastError().rfind("Cannot read preset: ", 0), 0u);
}

// A write that fails midway (the file-size limit cuts it short) leaves the old file and no
// temporary file behind.
TEST_F(PresetLibraryTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("Keep", DefaultText(), saved, false));
    const std::string before = qvtest::ReadBytes(folder / "Keep.json");

    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call fails instead and the library can handle that.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone. An unprivileged process can't raise a lowered hard limit again,
    // so touching that one would make the change permanent. The normalized patch must be longer
    // than 1000 bytes for the write to be cut short.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = library.SavePresetAs("Keep", R"({"bloom":0.9})", saved, true);
    // The result and message are kept and checked after the limit is restored. The limit holds for
    // the whole process, so the test's own output could hit it as well.
    const std::string error = library.LastError();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored after the limit, so that no write in between can meet the default handler while the
    // limit is still low.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Preset write did not complete");
    EXPECT_EQ(qvtest::ReadBytes(folder / "Keep.json"), before);
    EXPECT_EQ(qvtest::CountNamesWith(folder, ".tmp."), 0);
}

TEST_F(PresetLibraryTest, FailedCommitKeepsTheTargetAndLeavesNothingBehind) {
    // A file can't be renamed over a directory, so the write itself succeeds and the final step
    // fails. The temporary file exists by then and has to be removed.
    fs::create_directories(folder / "taken");
    EXPECT_FALSE(library.WriteFileAtomic(folder / "taken", DefaultText(), true));
    EXPECT_EQ(library.LastError().rfind("Cannot commit preset (system error ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_EQ(qvtest::CountNamesWith(folder, ".tmp."), 0);
    // Appending "" gives a path that ends in a separator and has no file name.
    EXPECT_FALSE(library.WriteFileAtomic(folder / "", DefaultText(), true));
    EXPECT_EQ(library.LastError(), "Preset storage location is unavailable");
}

TEST_F(PresetLibraryTest, ExportWritesOnlyTheNamedFileAndReplacesOnlyWhenAsked) {
    const fs::path target = folders.Root() / "exports" / "Mine.json";
    // The "exports" folder doesn't exist yet, so the export has to create it.
    ASSERT_TRUE(library.OverwritePreset(target, DefaultText())) << library.LastError();
    EXPECT_EQ(qvtest::ReadBytes(target), DefaultText());
    EXPECT_FALSE(library.OverwritePreset(target, R"({"bloom":0.2})", false));
    EXPECT_EQ(library.LastError(), "A preset with that name already exists");
    EXPECT_EQ(qvtest::ReadBytes(target), DefaultText());
    EXPECT_TRUE(library.OverwritePreset(target, R"({"bloom":0.2})", true));
    EXPECT_NE(qvtest::ReadBytes(target), DefaultText());

    EXPECT_FALSE(library.OverwritePreset("relative.json", DefaultText()));
    // A relative path would depend on the current directory of the process, so the check makes
    // sure nothing was written there.
    EXPECT_FALSE(fs::exists("relative.json"));
    EXPECT_FALSE(library.OverwritePreset(folders.Root() / "exports", DefaultText())); // a folder
    EXPECT_TRUE(fs::is_directory(folders.Root() / "exports"));
    EXPECT_FALSE(library.OverwritePreset(target, "not json"));
    EXPECT_EQ(library.LastError(), "Preset contains invalid patch JSON");
}

TEST_F(PresetLibraryTest, ImportStoresTheNormalizedFileUnderItsSanitizedStem) {
    const fs::path source = folders.Root() / "COM1.json";
    qvtest::WriteBytes(source, R"({"bloom": 0.3})");
    std::string saved;
    ASSERT_TRUE(library.ImportPresetFile(source, saved, false)) << library.LastError();
    // The stem "COM1" is a device name, so the preset is stored under a different name than the
    // source file and the caller learns it from saved.
    EXPECT_EQ(saved, "_COM1");
    std::string normalized;
    NormalizePatchJsonText(R"({"bloom": 0.3})", normalized);
    EXPECT_EQ(qvtest::ReadBytes(folder / "_COM1.json"), normalized);
    // A second import of the same file collides with the first, as a save does.
    EXPECT_FALSE(library.ImportPresetFile(source, saved, false));
    EXPECT_EQ(library.LastError(), "A preset with that name already exists");
    EXPECT_FALSE(library.ImportPresetFile(folders.Root() / "nope.json", saved, false));
    EXPECT_EQ(library.LastError().rfind("Cannot read preset: ", 0), 0u);
    // A FIFO or a device is refused instead of blocking or reading forever.
    const fs::path fifo = folders.Root() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(library.ImportPresetFile(fifo, saved, false));
    EXPECT_FALSE(library.ImportPresetFile("/dev/zero", saved, false));
    EXPECT_EQ(library.LastError().rfind("Cannot read preset: ", 0), 0u);
}

TEST_F(PresetLibraryTest, DeleteRemovesTheFileAndItsFavorite) {
    std::string saved;
    ASSERT_TRUE(library.SavePresetAs("Old", DefaultText(), saved, false));
    ASSERT_TRUE(library.SavePresetAs("Other", DefaultText(), saved, false));
    ASSERT_TRUE(library.ToggleFavorite("u:Old"));
    ASSERT_TRUE(library.ToggleFavorite("f:1"));
    ASSERT_TRUE(library.DeletePreset("Old"));
    EXPECT_FALSE(fs::exists(folder / "Old.json"));
    // The id of the deleted preset is gone and "f:1" stays, so the delete edits the list rather
    // than clearing it.
    EXPECT_EQ(qvtest::ReadBytes(library.SettingsPath()), R"({"favorites":["f:1"]})");

    // Files rely on it: with no "favorites" member a delete writes one holding null.
    qvtest::WriteBytes(library.SettingsPath(), R"({"holdKey":true})");
    ASSERT_TRUE(library.DeletePreset("Other"));
    EXPECT_EQ(qvtest::ReadBytes(library.SettingsPath()), R"({"favorites":null,"holdKey":true})");
    // The file is already gone, so deleting again is an error, not a silent success.
    EXPECT_FALSE(library.DeletePreset("Other"));
    EXPECT_EQ(library.LastError(), "Preset was not found");
}

} // namespace
