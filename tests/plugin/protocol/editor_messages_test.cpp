/*
 * Drives the plugin through the messages its editor sends: a name and a text payload go to
 * HandleEditorMessage, and the tests check the returned bool, the error text left in the message
 * state, and the effect on the patch, the engine or the rig's library, dialogs, recorder and
 * shell. The error text belongs to the latest message, so it has to be read before the next one is
 * sent. Messages that name a file need a dialog grant first, made for the same purpose and used up
 * by the message that succeeds with it. Sound changes show in the patch at once, while the
 * ribbon's pitch is read from the engine after a processed block.
 */
#include "engine/engine.h"
#include "engine/param_table.h"
#include "plugin/protocol/message_state.h"
#include "plugin/protocol/status_topics.h"
#include "tests/plugin/editor_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace {

// A scratch folder for files the messages read.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // The process id keeps two test programs running at the same time out of each other's
        // folder. Within one process the name is the same each time, so two TempFolder objects
        // must not be alive together: the first to go would delete the other's files.
        path = std::filesystem::temp_directory_path() / ("qv-messages-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    // Removal uses the overload that fills an error code. The throwing one could let an exception
    // leave the destructor, and that ends the program.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is handed out. Binary mode keeps the bytes as given, which matters for
    // the tests that write "\r\n" themselves.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const auto file = path / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
};

// A valid Scala file: a comment line, a title, the note count 5, then five pitches. Numbers with a
// point are cents and 2/1 is a ratio, the octave at 1200 cents, so the steps are all 240 cents
// wide.
constexpr const char* kScala = "! test.scl\nFive steps\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n";

} // namespace

TEST(EditorMessages, TableOfMessagesPayloadsAndResults) {
    EditorRig rig;
    Quorvel& q = rig.q();
    struct Case {
        const char* name;
        std::string payload;
        bool ok;
        const char* error; // expected error text, or null for "no check"
    };
    // The rows run in order on one rig, so state carries over from row to row and the checks after
    // the loop see what the last accepted messages left. Moving or adding a row can change those
    // checks. An empty error beside false means the message is refused without a text, as for an
    // unknown name or a number out of range; "stof" and "stoi" are the texts of the exceptions the
    // standard library's number parsing throws.
    const Case cases[] = {
        {"no.such.message", "", false, ""},
        {"ribbonPitch", "200", true, ""},
        {"ribbonPitch", "-3", true, ""},
        {"ribbonPitch", "high", false, "stof"},
        {"visualStrum", "{}", true, ""},
        {"visualStrum", R"({"intensity": 2})", true, ""},
        {"visualStrum", R"({"intensity": "loud"})", false, nullptr},
        {"visualStrum", "not json", false, nullptr},
        {"visualRelease", "", true, ""},
        {"auto.reseed", "", true, ""},
        {"exciterA", "8", false, ""},
        {"exciterA", "9", false, ""},
        {"exciterA", "-1", false, ""},
        {"exciterA", "x", false, "stoi"},
        {"exciterA", "3", true, ""},
        {"exciterB", "1", false, ""},
        {"exciterB", "2", false, ""},
        {"exciterB", "10", false, ""},
        {"exciterB", "0", true, ""},
        {"exciterB", "4", true, ""},
        {"breathe", R"({"enabled": true, "depth": 0.4})", true, ""},
        {"breathe", R"({"enabled": 1, "depth": 0.4})", false, ""},
        {"breathe", R"({"enabled": true})", false, ""},
        {"voice.words", R"({"text": "hello there", "passage": 3})", true, ""},
        {"voice.words", R"({"passage": 3})", false, ""},
        {"waveform.position", R"({"head": 5, "position": 0.5})", false, ""},
        {"waveform.position", R"({"head": 0.5, "position": 0.5})", false, ""},
        {"tuningBank", "no-such-bank", false, "Unknown tuning bank"},
        {"tuningBank", "12tet.scl", true, ""},
        {"tuningStandard", "", true, ""},
        {"customScale.edit", R"({"slot": 4, "intervals": [0, 700]})", false, ""},
        {"customScale.edit", R"({"slot": 1, "intervals": [0, 7.5]})", false, ""},
        {"customScale.select", R"({"slot": "1"})", false, ""},
        {"preset.load", "f:99", false, "Preset is no longer available"},
        {"preset.save", "../outside", false, "Invalid preset name"},
        {"preset.save", "a/b", false, "Invalid preset name"},
        {"preset.save", "..", false, "Invalid preset name"},
        {"preset.delete", "u:..\\x", false, "Invalid preset name"},
        {"preset.import", "/tmp/not-chosen.json", false, "File was not chosen in the file dialog"},
        {"preset.export", "/tmp/not-chosen.json", false, "File was not chosen in the file dialog"},
        {"recording.export", R"({"path": "/tmp/take.wav"})", false, "File was not chosen in the file dialog"},
        {"recording.export", R"({"overwrite": true})", false, nullptr},
        {"tuningImport", "/tmp/not-chosen.scl", false, "File was not chosen in the file dialog"},
        {"recording.start", "", true, ""},
        {"recording.stop", "", true, ""},
        {"preset.hold", "true", true, ""},
        {"preset.favorite", "f:1", true, ""},
        {"preset.refresh", "", true, ""},
        {"recording.reveal", "", false, ""},
        {"ribbonPitch", std::string((1 << 20) + 1, '1'), false, "Message payload is too large"},
    };
    // The counter is compared as a difference, so calls made while the rig was being built do not
    // matter.
    const int libraryCallsBefore = rig.library->calls;
    for (const Case& c : cases) {
        // The payload is cut to 60 characters because the last row's is over a million characters
        // long and would flood a failure report.
        SCOPED_TRACE(std::string(c.name) + " " + c.payload.substr(0, 60));
        EXPECT_EQ(q.HandleEditorMessage(c.name, c.payload), c.ok);
        const std::string& error = q.GetMessageState().error;
        // A null still demands that some text was set; just its wording is left open, since it
        // comes from the JSON parser or from reading a value of the wrong kind. An empty string in
        // the table is stricter: it demands that no text was set.
        if (c.error == nullptr) {
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(rig.library->calls, libraryCallsBefore + 1); // only "preset.refresh" reached the library
    // Left by the "preset.hold" row with payload "true".
    EXPECT_TRUE(rig.library->holdKey);
    EXPECT_EQ(rig.library->favorites, std::vector<std::string>{"f:1"});
    // Slot B took "0" and then "4", and the later one stands. For this payload the stored kind
    // equals the number sent.
    EXPECT_DOUBLE_EQ(q.GetValueByName("exciterSlotBKind", -1), 4);
    // The editor's number is not the stored kind here: payload "3" for slot A ends up as kind 7,
    // so the message goes through a mapping.
    EXPECT_DOUBLE_EQ(q.GetValueByName("exciterSlotAKind", -1), 7);
    // Both values come from the first "breathe" row. The two after it, one with a number where a
    // bool belongs and one without a depth, were refused and must not have switched the movement
    // off or changed its depth.
    EXPECT_DOUBLE_EQ(q.GetHiddenValue("__movementDepth"), 0.4);
    EXPECT_DOUBLE_EQ(q.GetHiddenValue("__movementEnabled"), 1);
    // The row that sent a passage without any text was refused, so the earlier words are still
    // here.
    EXPECT_EQ(q.GetMessageState().voiceText, "hello there");
    EXPECT_EQ(q.GetMessageState().passage, 3);
    // "tuningStandard" ran after the bank "12tet.scl" was chosen and clears the bank's name again.
    EXPECT_EQ(q.GetPatchStringByName("tuningBankName"), "");
}

TEST(EditorMessages, ASettingsFileSetAsideIsToldAsTheStatus) {
    EditorRig rig;
    Quorvel& q = rig.q();
    // The library leaves a notice for the next message to pick up. It travels in the error text
    // although the message itself succeeds, so a filled error does not by itself mean failure; the
    // bool decides that.
    rig.library->notice = "Preset preferences were damaged: kept as preset-settings.damaged-1.json";
    EXPECT_TRUE(q.HandleEditorMessage("preset.favorite", "f:2"));
    EXPECT_EQ(q.GetMessageState().error, "Preset preferences were damaged: kept as preset-settings.damaged-1.json");
    EXPECT_TRUE(q.HandleEditorMessage("preset.favorite", "f:3"));
    // The notice is told once: the next successful message leaves the text empty.
    EXPECT_EQ(q.GetMessageState().error, "");
}

TEST(EditorMessages, RibbonPitchIsClampedIntoTheNoteRange) {
    EditorRig rig;
    rig.q().OnReset();
    std::vector<double> left(256), right(256);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    // Both out-of-range pitches are accepted and then limited: 200 becomes note 127 and -3 becomes
    // note 0. A block is processed after each message before the engine's note is read.
    ASSERT_TRUE(rig.q().HandleEditorMessage("ribbonPitch", "200"));
    rig.q().ProcessBlock(ins, outs, 256);
    EXPECT_FLOAT_EQ(rig.q().GetEngine()->resA.Note(), 127.0f);
    ASSERT_TRUE(rig.q().HandleEditorMessage("ribbonPitch", "-3"));
    rig.q().ProcessBlock(ins, outs, 256);
    EXPECT_FLOAT_EQ(rig.q().GetEngine()->resA.Note(), 0.0f);
}

TEST(EditorMessages, TheVoiceExciterNeedsTheSungVoice) {
    EditorRig rig;
    // Whether the sung voice is there depends on where the test runs, so the expected result is
    // asked for first. Without it the message must be refused; with it, number 10 selects exciter
    // mode 6 and turns "vocalSynth" on.
    const bool voice = rig.q().GetValueByName("__voiceAvailable", -1) == 1.0;
    EXPECT_EQ(rig.q().HandleEditorMessage("exciterA", "10"), voice);
    if (voice) {
        EXPECT_DOUBLE_EQ(rig.q().GetValueByName("exciterMode", -1), 6);
        EXPECT_DOUBLE_EQ(rig.q().CopyPatch().GetNumber("vocalSynth"), 1);
    }
}

TEST(EditorMessages, ExciterResetBringsTheExciterKeysBack) {
    EditorRig rig;
    // One value is changed by name and one by message, so the reset is shown to undo both kinds of
    // change.
    ASSERT_TRUE(rig.q().SetValueByName("exciterMix", 0.9, -1));
    ASSERT_TRUE(rig.q().HandleEditorMessage("exciterB", "5"));
    ASSERT_TRUE(rig.q().HandleEditorMessage("exciter.reset", ""));
    // The expected values are read from a freshly made Patch, not written as numbers, so this test
    // keeps working when a default changes.
    const Patch defaults;
    EXPECT_DOUBLE_EQ(rig.q().CopyPatch().GetNumber("exciterMix"), defaults.GetNumber("exciterMix"));
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("exciterSlotBKind", -1), defaults.GetNumber("exciterSlotBKind"));
    EXPECT_DOUBLE_EQ(rig.q().CopyPatch().GetNumber("excitationMode"), 0);
}

TEST(EditorMessages, PresetStepWalksTheFactoryPresets) {
    EditorRig rig;
    // No preset is current yet, and a step back from there lands on the last of the three factory
    // presets, f:2.
    ASSERT_TRUE(rig.q().HandleEditorMessage("preset.step", "-1"));
    EXPECT_EQ(rig.q().GetMessageState().currentID, "f:2");
    EXPECT_EQ(rig.q().GetCurrentPresetName(), "Factory 2");
    // The walk is a ring: forward from the last preset f:2 comes to f:0, and back from f:0 comes
    // to f:2 again.
    ASSERT_TRUE(rig.q().HandleEditorMessage("preset.step", "+1"));
    EXPECT_EQ(rig.q().GetMessageState().currentID, "f:0");
    ASSERT_TRUE(rig.q().HandleEditorMessage("preset.step", "-1"));
    EXPECT_EQ(rig.q().GetMessageState().currentID, "f:2");

    // A new rig is needed because the first one already has a current preset. From no preset, the
    // payload "next" counts as a step forward and lands on the first one.
    EditorRig fresh;
    ASSERT_TRUE(fresh.q().HandleEditorMessage("preset.step", "next"));
    EXPECT_EQ(fresh.q().GetMessageState().currentID, "f:0");

    // With no factory presets there is nothing to step to. The message has to fail with a text
    // rather than divide or index by a count of zero.
    EditorRig none(Edition::Instrument, 0);
    EXPECT_FALSE(none.q().HandleEditorMessage("preset.step", "-1"));
    EXPECT_EQ(none.q().GetMessageState().error, "Preset is no longer available");
}

TEST(EditorMessages, UserPresetsSaveLoadAndDelete) {
    EditorRig rig;
    Quorvel& q = rig.q();
    ASSERT_TRUE(q.SetValueByName("resonatorModel", 7, -1));
    ASSERT_TRUE(q.HandleEditorMessage("preset.save", "Bells"));
    EXPECT_EQ(q.GetMessageState().currentID, "u:Bells");
    EXPECT_EQ(q.GetCurrentPresetName(), "Bells");
    // Moves the model away from the saved 7, so the load below has something to bring back.
    ASSERT_TRUE(q.SetValueByName("resonatorModel", 2, -1));
    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "u:Bells"));
    EXPECT_DOUBLE_EQ(q.GetParam(param::kResonatorModel)->Value(), 7);
    EXPECT_EQ(q.GetMessageState().currentID, "u:Bells");

    // Puts broken text straight into the library's store, since a save would write valid JSON. The
    // failed load must leave the sound as it was, so the model still reads 7.
    rig.library->presets["Broken"] = "{not json";
    EXPECT_FALSE(q.HandleEditorMessage("preset.load", "u:Broken"));
    EXPECT_EQ(q.GetMessageState().error, "Invalid preset JSON");
    EXPECT_DOUBLE_EQ(q.GetParam(param::kResonatorModel)->Value(), 7);

    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "i:3"));
    EXPECT_DOUBLE_EQ(q.GetParam(param::kResonatorModel)->Value(), 3);
    EXPECT_EQ(q.GetMessageState().currentID, "i:3");

    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "u:Bells"));
    ASSERT_TRUE(q.HandleEditorMessage("preset.delete", "u:Bells"));
    // Deleting the preset that is current also clears the current id, so the editor does not go on
    // showing a preset that is gone.
    EXPECT_EQ(q.GetMessageState().currentID, "");
    EXPECT_FALSE(q.HandleEditorMessage("preset.delete", "Bells"));
    EXPECT_EQ(q.GetMessageState().error, "Preset not found");
}

TEST(EditorMessages, PresetLoadKeepsTheRunningTempoAndOnRequestTheTuning) {
    EditorRig rig;
    Quorvel& q = rig.q();
    // The running sound has root note 62 and the default tempo 120. The preset below differs in
    // both, with 50 and 90, so each check tells which side won.
    ASSERT_TRUE(q.SetValueByName("rootNote", 62, -1));
    Patch preset;
    preset.SetNumber("rootNote", 50);
    preset.SetNumber("tempoBpm", 90);
    rig.library->presets["Other"] = preset.ToJsonText();
    // With the hold on, the load keeps the running root note 62. The preset's tempo of 90 is not
    // taken over either, and the patch stays at 120.
    rig.library->holdKey = true;
    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "u:Other"));
    EXPECT_DOUBLE_EQ(q.CopyPatch().GetNumber("rootNote"), 62);
    EXPECT_DOUBLE_EQ(q.CopyPatch().GetNumber("tempoBpm"), 120);
    // With the hold off, the same preset does bring its root note 50.
    rig.library->holdKey = false;
    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "u:Other"));
    EXPECT_DOUBLE_EQ(q.CopyPatch().GetNumber("rootNote"), 50);
}

TEST(EditorMessages, CustomScalesEditTheCurrentScaleToo) {
    EditorRig rig;
    Quorvel& q = rig.q();
    // The scale in slot 2 is not the current one yet, so this edit is checked in the library
    // alone.
    ASSERT_TRUE(q.HandleEditorMessage("customScale.edit", R"({"slot": 2, "intervals": [0, 300, 700]})"));
    EXPECT_EQ(rig.library->scales[2], (std::vector<int>{0, 300, 700}));
    // Custom slots follow on from scale id 23: slot 0 is 23 and slot 2 is 25. With 25 current, the
    // next edit of slot 2 must also reach the intervals held in the patch, or the sound would keep
    // the old scale.
    ASSERT_TRUE(q.SetValueByName("scaleID", 25, -1));
    ASSERT_TRUE(q.HandleEditorMessage("customScale.edit", R"({"slot": 2, "intervals": [0, 200, 500, 900]})"));
    // The copy is kept in a local because FindValue hands out a pointer, which must not outlive
    // the patch it was asked of.
    const Patch patch = q.CopyPatch();
    const nlohmann::json* intervals = patch.FindValue("customScaleIntervals");
    ASSERT_NE(intervals, nullptr);
    EXPECT_EQ(intervals->dump(), "[0,200,500,900]");

    ASSERT_TRUE(q.HandleEditorMessage("customScale.select", R"({"slot": 0})"));
    EXPECT_DOUBLE_EQ(q.GetValueByName("scaleID", -1), 23);
    EXPECT_FALSE(q.HandleEditorMessage("customScale.edit", R"({"slot": 1, "intervals": [0]})"));
    EXPECT_EQ(q.GetMessageState().error, "A scale needs at least two pitch classes");
}

TEST(EditorMessages, ScalaImportsComeOnlyFromTheDialogAndAreChecked) {
    EditorRig rig;
    Quorvel& q = rig.q();
    TempFolder folder;
    // The colon in the file name is on purpose: the tuning name stored below is "five", the part
    // before it.
    const std::string good = folder.Write("five:steps.scl", kScala);
    const std::string bad = folder.Write("bad.scl", "! bad\nno count here\n");
    // 1048577 bytes is one more than 1 MiB. It is reported as a file that cannot be read, not as a
    // wrong tuning, and so is the missing file.
    const std::string big = folder.Write("big.scl", std::string(1048577, '!'));
    const std::string missing = (folder.path / "missing.scl").string();
    // The 200 notes rise evenly from 6.0 to 1200.0 cents and the count line agrees with them, so
    // nothing but their number can be the reason for the refusal.
    std::string manyNotes = "! too many\ntoo many\n200\n";
    for (int i = 1; i <= 200; ++i) {
        manyNotes += std::to_string(i * 6) + ".0\n";
    }
    const std::string tooMany = folder.Write("many.scl", manyNotes);
    // A ratio of 0/1 has no pitch, as its logarithm does not exist.
    const std::string zeroRatio = folder.Write("zero.scl", "! zero\nzero\n2\n0/1\n2/1\n");
    // Each path is granted up front, so the refusals below come from the file's content or size
    // and not from the dialog check.
    for (const std::string& path : {good, bad, big, missing, tooMany, zeroRatio}) {
        rig.dialogs->Grant(FilePurpose::ScalaImport, path);
    }
    for (const std::string& refused : {tooMany, zeroRatio}) {
        EXPECT_FALSE(q.HandleEditorMessage("tuningImport", refused)) << refused;
        EXPECT_EQ(q.GetMessageState().error, "Invalid Scala tuning");
    }
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", big));
    EXPECT_EQ(q.GetMessageState().error, "Cannot read Scala file");
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", missing));
    EXPECT_EQ(q.GetMessageState().error, "Cannot read Scala file");
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", bad));
    EXPECT_EQ(q.GetMessageState().error, "Invalid Scala tuning");
    ASSERT_TRUE(q.HandleEditorMessage("tuningImport", good));
    EXPECT_EQ(q.GetPatchStringByName("tuningCustomSclName"), "five");
    EXPECT_EQ(q.GetPatchStringByName("tuningCustomSclText"), kScala);
    // A granted path serves one import.
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", good));
    EXPECT_EQ(q.GetMessageState().error, "File was not chosen in the file dialog");
}

// A tuning is part of the sound: one whose text would push the saved state past what a state load
// reads is refused, so a saved project never comes back without its patch.
TEST(EditorMessages, AScalaFileTooLargeForTheSavedStateIsRefused) {
    EditorRig rig;
    Quorvel& q = rig.q();
    TempFolder folder;
    // The repeated line "!\t\r\n" takes 4 bytes in the file but 7 characters once JSON escapes the
    // tab and the line end. About 700000 bytes therefore grow to some 1.2 million characters: the
    // file itself is under 1 MiB, yet its saved form is well over it.
    std::string big = "! big.scl\r\nbig\r\n 5\r\n";
    while (big.size() < 700000) {
        big += "!\t\r\n"; // short lines whose line ends and tabs the state text escapes
    }
    big += " 240.0\r\n 480.0\r\n 720.0\r\n 960.0\r\n 2/1\r\n";
    const std::string path = folder.Write("big.scl", big);
    rig.dialogs->Grant(FilePurpose::ScalaImport, path);
    // Taken before the import, to show that a refused tuning changes nothing in the state.
    const std::string before = q.GetStateJsonText();
    EXPECT_FALSE(q.HandleEditorMessage("tuningImport", path));
    EXPECT_EQ(q.GetMessageState().error, "Cannot read Scala file");
    EXPECT_TRUE(q.GetStateJsonText() == before); // (texts too long to print)

    // What is saved comes back whole, also a large tuning that fits.
    std::string large = "! large.scl\nlarge\n 5\n";
    // Here a 41-byte line grows by one character when escaped, so the saved text stays close to
    // 400000 characters.
    while (large.size() < 400000) {
        large += "! a long comment line of a scale archive\n";
    }
    large += " 240.0\n 480.0\n 720.0\n 960.0\n 2/1\n";
    const std::string largePath = folder.Write("large.scl", large);
    // The first path is refused and the second is accepted. The import's result is not checked in
    // the loop, because the state must survive saving and loading in either case.
    for (const std::string& imported : {path, largePath}) {
        // Granted again on each pass, since a grant serves one import.
        rig.dialogs->Grant(FilePurpose::ScalaImport, imported);
        q.HandleEditorMessage("tuningImport", imported);
        qvf::ByteChunk chunk;
        ASSERT_TRUE(q.SerializeState(chunk));
        // A second plugin that never saw the import takes the state, so nothing can match merely
        // because it was already there. The returned position must equal the chunk's size, which
        // shows that the state was read to its end.
        EditorRig other;
        ASSERT_EQ(other.q().UnserializeState(chunk, 0), chunk.Size());
        EXPECT_TRUE(other.q().GetStateJsonText() == q.GetStateJsonText()) << imported;
    }
    EXPECT_TRUE(q.GetPatchStringByName("tuningCustomSclText") == large);
}

TEST(EditorMessages, ChosenPathsReachTheLibraryAndTheRecorder) {
    EditorRig rig;
    Quorvel& q = rig.q();
    rig.dialogs->Grant(FilePurpose::PresetExport, "/home/u/out.json");
    rig.dialogs->Grant(FilePurpose::TakeExport, "/home/u/take.wav");
    // A grant is tied to its purpose. The refused import does not use it up either, as the export
    // on the next line still succeeds with it.
    EXPECT_FALSE(q.HandleEditorMessage("preset.import", "/home/u/out.json")); // granted for export only
    ASSERT_TRUE(q.HandleEditorMessage("preset.export", "/home/u/out.json"));
    EXPECT_EQ(rig.library->exported, "/home/u/out.json");
    ASSERT_TRUE(
        q.HandleEditorMessage("recording.export", R"({"path": "/home/u/take.wav", "overwrite": true})"));
    EXPECT_EQ(rig.recorder->exportedTo, "/home/u/take.wav");
}

TEST(EditorMessages, RevealOpensTheTakeFolderAndNeverAShell) {
    EditorRig rig;
    // The shell is given the folder that holds the take, not the take's own path.
    rig.recorder->status.path = "/home/u/Recordings/take-1.wav";
    ASSERT_TRUE(rig.q().HandleEditorMessage("recording.reveal", ""));
    ASSERT_EQ(rig.shell->opened.size(), 1u);
    EXPECT_EQ(rig.shell->opened[0], "/home/u/Recordings");

    // A take directly under the root gives "/" and not an empty text. An empty path stays empty,
    // which leaves nothing to open.
    EXPECT_EQ(TakeFolderOf("/take.wav"), "/");
    EXPECT_EQ(TakeFolderOf(""), "");
    // This is the real shell class, not the rig's recording one. The three names must be refused,
    // so the test opens no window: one is relative, one does not exist, and one begins with a dash
    // and could be read as an option by a command.
    XdgOpenShell shell;
    EXPECT_FALSE(shell.OpenFolder("relative/folder"));
    EXPECT_FALSE(shell.OpenFolder("/no/such/folder/anywhere"));
    EXPECT_FALSE(shell.OpenFolder("-not-an-option"));
}

TEST(EditorMessages, ModulationCommandsReachTheEngineSlots) {
    EditorRig rig;
    // The text is taken within the same statement because the pointer leads into a temporary patch
    // copy; the string outlives it.
    const std::string before = rig.q().CopyPatch().FindValue("modSlots", 1)->dump();
    ASSERT_TRUE(rig.q().HandleEditorMessage("mod.toggle", R"({"slot": 1})"));
    EXPECT_NE(rig.q().CopyPatch().FindValue("modSlots", 1)->dump(), before);
    // One accepted command gives one dirty notification.
    EXPECT_EQ(rig.notifier.dirty, 1);
    EXPECT_FALSE(rig.q().HandleEditorMessage("mod.toggle", "{"));
    EXPECT_FALSE(rig.q().HandleEditorMessage("mod.toggle", R"({"slot": 9})"));
}

TEST(EditorMessages, SafePresetNames) {
    // Spaces, dots inside a name and UTF-8 letters are allowed.
    for (const char* ok : {"Bells", "Lo Fi 2", "Ünïcode", "a.b"}) {
        EXPECT_TRUE(IsSafePresetName(ok)) << ok;
    }
    // Refused are the empty name, the two folder names made of dots, both kinds of path separator
    // and control characters such as a tab. Preset names must not lead out of the preset folder.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "tab\there"}) {
        EXPECT_FALSE(IsSafePresetName(bad)) << bad;
    }
}

TEST(EditorMessages, ChosenPathsServeOnceAndAgeOut) {
    ChosenPaths paths;
    paths.Grant(FilePurpose::PresetImport, "/a.json");
    // Asking for the wrong purpose fails but leaves the grant in place, so the next line succeeds;
    // that success spends it, and the same question then fails.
    EXPECT_FALSE(paths.ConfirmChosenPath(FilePurpose::PresetExport, "/a.json"));
    EXPECT_TRUE(paths.ConfirmChosenPath(FilePurpose::PresetImport, "/a.json"));
    EXPECT_FALSE(paths.ConfirmChosenPath(FilePurpose::PresetImport, "/a.json"));
    // Seventeen grants, s0 to s16, are more than the list keeps: the oldest drops out while the
    // newest is still there. A path granted long ago can thus be refused although it was never
    // used.
    for (int i = 0; i < 17; ++i) {
        paths.Grant(FilePurpose::ScalaImport, "/s" + std::to_string(i));
    }
    EXPECT_FALSE(paths.ConfirmChosenPath(FilePurpose::ScalaImport, "/s0"));
    EXPECT_TRUE(paths.ConfirmChosenPath(FilePurpose::ScalaImport, "/s16"));
}
