/*
 * Sends the editor's text messages to real plug-in instances and checks the result in parameters,
 * status JSON and files. Both tests point the user config and data folders at a temporary
 * directory before they make a plug-in, so that presets and preferences already on the machine
 * stay out of the results.
 */
#include "content/presets/factory_presets.h"
#include "plugin/protocol/message_state.h"
#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

// The plug-in's own services over the real preset library and take recorder, in a private folder.

namespace {

struct PrivateUserFolders {
    std::filesystem::path root;
    PrivateUserFolders() {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() / ("qv-content-services-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "data");
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    ~PrivateUserFolders() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, since a throw from a
        // destructor would end the process.
        std::filesystem::remove_all(root, ignored);
    }
};

} // namespace

TEST(ContentServices, UserPresetsAndPreferencesGoThroughTheLibrary) {
    const PrivateUserFolders folders;
    PluginPtr q = MakePlugin();
    ASSERT_TRUE(q->SetValueByName("resonatorModel", 6, -1));
    ASSERT_TRUE(q->HandleEditorMessage("preset.save", "Bells")) << q->GetMessageState().error;
    EXPECT_TRUE(std::filesystem::exists(folders.root / "config/Hollowmere/Quorvel/Presets/Bells.json"));
    // Moving the model from 6 to 1 makes the load provable: without it, the value would be 6
    // either way.
    ASSERT_TRUE(q->SetValueByName("resonatorModel", 1, -1));
    ASSERT_TRUE(q->HandleEditorMessage("preset.load", "u:Bells")) << q->GetMessageState().error;
    EXPECT_DOUBLE_EQ(q->GetParam(0)->Value(), 6);
    const auto status = nlohmann::json::parse(q->BuildEditorStatus("presets"));
    EXPECT_EQ(status["currentID"], "u:Bells");
    EXPECT_FALSE(status["rows"].empty());

    // One step back from the user preset leads to the last factory preset, whose zero-based index
    // is the count minus one.
    ASSERT_TRUE(q->HandleEditorMessage("preset.step", "-1")) << q->GetMessageState().error;
    EXPECT_EQ(q->GetMessageState().currentID, "f:" + std::to_string(FactoryPresetCount() - 1));

    ASSERT_TRUE(q->SetHiddenValue("__visualSkin", 12));
    // The first instance is still alive here, so the preference has to be shared when it is set,
    // not when its owner is destroyed.
    PluginPtr other = MakePlugin();
    EXPECT_DOUBLE_EQ(other->GetHiddenValue("__visualSkin"), 12);
}

TEST(ContentServices, ATakeRecordsTheOutputAndEndsWhenTheEditorCloses) {
    const PrivateUserFolders folders;
    PluginPtr q = MakePlugin();
    q->OnReset();
    int window = 0;
    q->OpenWindow(&window);
    ASSERT_TRUE(q->HandleEditorMessage("recording.start", "")) << q->GetMessageState().error;
    std::vector<double> left(512), right(512);
    double* outs[2] = {left.data(), right.data()};
    double* ins[2] = {nullptr, nullptr};
    for (int block = 0; block < 20; ++block) {
        q->ProcessBlock(ins, outs, 512);
    }
    EXPECT_EQ(nlohmann::json::parse(q->BuildEditorStatus("recording.status"))["state"], "recording");
    // No stop message is sent: closing the window ends the take, and the next status must already
    // say complete.
    q->CloseWindow();
    const auto status = nlohmann::json::parse(q->BuildEditorStatus("recording.status"));
    EXPECT_EQ(status["state"], "complete");
    EXPECT_GT(status["frames"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(std::filesystem::path(status["path"].get<std::string>()).extension(), ".wav");
}
