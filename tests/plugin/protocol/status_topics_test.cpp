/*
 * Asks the plugin for its status topics, the texts the editor polls, and checks them against state
 * set up in the rig's recorder and library or by editor messages. Small topics are compared byte
 * for byte, so key order, number format and spacing are part of what is tested. Larger ones are
 * parsed and checked by key. Most topics are JSON, but "tuning.error" is plain text.
 */
#include "plugin/protocol/message_state.h"
#include "tests/plugin/editor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

TEST(StatusTopics, RecordingStatusIsCompactWithSortedKeys) {
    EditorRig rig;
    // State 2 is reported as "complete" and state 3, further down, as "failed". The seconds are
    // derived: 96000 frames at 48000 a second make 2.0.
    rig.recorder->status.state = 2;
    rig.recorder->status.framesWritten = 96000;
    rig.recorder->status.sampleRate = 48000.0;
    rig.recorder->status.path = "/home/u/Recordings/take-1.wav";
    EXPECT_EQ(rig.q().BuildEditorStatus("recording.status"),
              R"({"droppedFrames":0,"error":"","frames":96000,"path":"/home/u/Recordings/take-1.wav",)"
              R"("sampleRate":48000.0,"seconds":2.0,"state":"complete"})");

    // Clears the path and the sample rate as well. With a rate of 0 the seconds must come out as
    // 0.0, not as a division by zero.
    rig.recorder->status = {};
    rig.recorder->status.state = 3;
    rig.recorder->status.framesWritten = 10;
    // A lone E9 byte is not valid UTF-8, and the JSON library throws on such text by default. It
    // has to be converted first and arrives as the two bytes C3 A9.
    rig.recorder->status.error = "disk \xE9"; // Latin-1 text from the file system
    EXPECT_EQ(
        rig.q().BuildEditorStatus("recording.status"),
        "{\"droppedFrames\":0,\"error\":\"disk \xC3\xA9\",\"frames\":10,\"path\":\"\",\"sampleRate\":0.0,"
        "\"seconds\":0.0,\"state\":\"failed\"}");
}

TEST(StatusTopics, SmallTopicsByteForByte) {
    EditorRig rig;
    Quorvel& q = rig.q();
    EXPECT_EQ(q.BuildEditorStatus("voice.words"), R"({"passage":-1,"syllables":0,"text":""})");
    EXPECT_EQ(q.BuildEditorStatus("breathe"), R"({"depth":0.25,"enabled":false})");
    // One empty list for each of the four custom slots.
    EXPECT_EQ(q.BuildEditorStatus("customScales"), "[[],[],[],[]]");
    EXPECT_EQ(q.BuildEditorStatus("tuning.error"), "");
    // An unknown topic and a null name both get an empty object, so the editor can parse the
    // answer in either case.
    EXPECT_EQ(q.BuildEditorStatus("no.such.topic"), "{}");
    EXPECT_EQ(q.BuildEditorStatus(nullptr), "{}");

    ASSERT_TRUE(q.HandleEditorMessage("voice.words", R"({"text":"la la","passage":2})"));
    // The syllable count is worked out from the text: "la la" has 2.
    EXPECT_EQ(q.BuildEditorStatus("voice.words"), R"({"passage":2,"syllables":2,"text":"la la"})");
    EXPECT_FALSE(q.HandleEditorMessage("tuningBank", "nope"));
    EXPECT_EQ(q.BuildEditorStatus("tuning.error"), "Unknown tuning bank");
    // The tuning panel shows tuning errors only: a failed preset or recording message leaves it alone.
    EXPECT_FALSE(q.HandleEditorMessage("preset.load", "u:no such preset"));
    EXPECT_FALSE(q.HandleEditorMessage("recording.export", "not json"));
    EXPECT_EQ(q.BuildEditorStatus("tuning.error"), "Unknown tuning bank");
    // A tuning message that succeeds clears the tuning error.
    EXPECT_TRUE(q.HandleEditorMessage("tuningStandard", ""));
    EXPECT_EQ(q.BuildEditorStatus("tuning.error"), "");

    const auto context = nlohmann::json::parse(q.BuildEditorStatus("tuning.pitchContext"));
    EXPECT_EQ(context["degreesPerPeriod"], 12);
    EXPECT_TRUE(context["ladder"].is_array());

    const auto banks = nlohmann::json::parse(q.BuildEditorStatus("tuningBanks"));
    ASSERT_EQ(banks.size(), 4u);
    // rfind with position 0 matches at the very start and nowhere else, so this asks that
    // "category" is the first key.
    EXPECT_EQ(banks[0].dump().rfind(R"({"category":)", 0), 0u);
    EXPECT_TRUE(banks[0].contains("id"));
    EXPECT_TRUE(banks[0].contains("name"));
}

TEST(StatusTopics, PresetTopicsShareDirtyCurrentIdAndError) {
    EditorRig rig;
    Quorvel& q = rig.q();
    ASSERT_TRUE(q.HandleEditorMessage("preset.load", "f:1"));
    const auto presets = nlohmann::json::parse(q.BuildEditorStatus("presets"));
    const auto status = nlohmann::json::parse(q.BuildEditorStatus("presetStatus"));
    // Two names for the same topic.
    EXPECT_EQ(q.BuildEditorStatus("presets.status"), q.BuildEditorStatus("presetStatus"));
    // The short status leaves the rows empty but has the same keys as the full list, so both can
    // be read by the same code.
    EXPECT_TRUE(status["rows"].empty());
    EXPECT_FALSE(presets["rows"].empty());
    for (const char* key : {"currentID", "dirty", "error", "holdKey", "name"}) {
        EXPECT_EQ(presets[key], status[key]) << key;
    }
    EXPECT_EQ(status["currentID"], "f:1");
    EXPECT_EQ(status["name"], "Factory 1");
    EXPECT_EQ(status["dirty"], false);
    const auto row = presets["rows"][0];
    EXPECT_EQ(row.dump().rfind(R"({"favorite":)", 0), 0u);
    for (const char* key : {"group", "heat", "id", "index", "kind", "name", "subtitle"}) {
        EXPECT_TRUE(row.contains(key)) << key;
    }

    // The load of f:1 set the state that later changes are compared with; one changed value is
    // enough to make the preset dirty.
    ASSERT_TRUE(q.SetValueByName("resonatorModel", 9, -1));
    EXPECT_EQ(nlohmann::json::parse(q.BuildEditorStatus("presetStatus"))["dirty"], true);
}

TEST(StatusTopics, TheDirtyBaselineIsTakenOnFirstUse) {
    EditorRig rig;
    // No preset was loaded before this request, so there is no earlier state to compare with, and
    // the answer must be clean.
    EXPECT_EQ(nlohmann::json::parse(rig.q().BuildEditorStatus("presetStatus"))["dirty"], false);
    rig.q().PublishStateToEditor();
    EXPECT_EQ(nlohmann::json::parse(rig.q().BuildEditorStatus("presetStatus"))["currentID"], "");
}

TEST(StatusTopics, EffectFactoryRowsShowTheirCloudModeAndInputAndLoadTheirRouting) {
    EditorRig rig(Edition::Effect, 2);
    // A reference into the library, so the edits below change the preset with id f:1 itself. They
    // have to be made before the rows are built.
    FactoryPreset& record = rig.library->factory[1];
    record.cloudEngineMode = 1;
    record.inputDryLevel = 0.75f;
    record.inputSendLevel = 0.25f;
    record.inputCloudLevel = 0.5f;
    record.values[7] = 1.0f;
    record.headPosition[0] = 0.25f;
    // One bit for each head, the lowest for head 0: binary 101 switches heads 0 and 2 on and
    // leaves head 1 off.
    record.headEnabledMask = 0b101;
    // The rows are kept in a local of their own because the parsed document is a temporary, and
    // the iterator found below has to stay valid.
    const auto rows = nlohmann::json::parse(rig.q().BuildEditorStatus("presets"))["rows"];
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r["id"] == "f:1"; });
    ASSERT_NE(row, rows.end());
    // Cloud mode 1 shows as LOOP, and the dry level 0.75 shows as 75%. The bytes C2 B7 are a
    // middle dot in UTF-8.
    EXPECT_EQ((*row)["subtitle"], "LOOP \xC2\xB7 Input 75%");
    EXPECT_FLOAT_EQ((*row)["heat"].get<float>(), 0.4f);

    ASSERT_TRUE(rig.q().HandleEditorMessage("preset.load", "f:1")) << rig.q().GetMessageState().error;
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("inputDryLevel", -1), 0.75);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("inputSendLevel", -1), 0.25);
    EXPECT_DOUBLE_EQ(rig.q().GetValueByName("inputCloudLevel", -1), 0.5);
    const Patch patch = rig.q().CopyPatch();
    EXPECT_DOUBLE_EQ(patch.GetNumber("cloudEngineMode"), 1);
    // Head positions are turned round on loading: the record's 0.25 becomes 1 - 0.25 = 0.75 in the
    // patch.
    EXPECT_NEAR(patch.GetNumber("headPosition", 0), 0.75, 1e-6);
    EXPECT_DOUBLE_EQ(patch.GetNumber("headEnabled", 1), 0);
    EXPECT_DOUBLE_EQ(patch.GetNumber("headEnabled", 2), 1);
}
