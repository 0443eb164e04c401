/*
 * Supplies the default services behind the editor: paths the user has chosen, opening folders on
 * the desktop, and simple substitutes for the preset library and the recorder. A chosen path is
 * granted once under a purpose and used up when it is confirmed. The library keeps preferences in
 * memory for the whole process and refuses operations on preset files, leaving an error text for
 * LastError. MakeDefaultEditorServices puts one of each into the bundle.
 */
#include "plugin/editor_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

// POSIX leaves it to the program to declare this variable; posix_spawnp below passes it on so that
// xdg-open inherits the environment.
extern char** environ;

void ChosenPaths::Grant(FilePurpose purpose, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    granted_.emplace(purpose, path);
}

bool ChosenPaths::ConfirmChosenPath(FilePurpose purpose, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only grants for the same purpose are searched, so a path granted for one purpose cannot be
    // confirmed for another.
    const auto [first, last] = granted_.equal_range(purpose);
    for (auto it = first; it != last; ++it) {
        // The strings must match exactly: "/a/b" and "/a/./b" count as different paths. Erasing
        // the match means that a second confirmation needs a new grant.
        if (it->second == path) {
            granted_.erase(it);
            return true;
        }
    }
    return false;
}

bool XdgOpenShell::OpenFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // An absolute path can never be read as an option of xdg-open.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
        return false;
    }
    const std::string arg = folder.string();
    char program[] = "xdg-open";
    // The path is a single argument and no shell parses it, so spaces and quotes arrive unchanged.
    // The const_cast is there because the argv type wants char*.
    char* argv[] = {program, const_cast<char*>(arg.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open returns as soon as it has handed the folder on; reap it without blocking the UI.
    try {
        std::thread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    } catch (const std::system_error&) {
        // If no thread can be started, the wait happens here and may block briefly; without it the
        // child would remain a zombie. Its exit status is ignored, so true means that xdg-open was
        // started, not that a folder appeared.
        int status = 0;
        waitpid(child, &status, 0);
    }
    return true;
}

namespace {

// Preferences shared by every instance of the process until the preset settings file is available.
class ProcessPreferencesLibrary final : public PresetLibraryPort {
public:
    std::string LastError() const override { return lastError_; }
    std::vector<std::string> ListPresetNames() override { return Fail(std::vector<std::string>{}); }
    bool GetHoldKey() override { return false; }
    bool SetHoldKey(bool) override { return Fail(false); }
    bool ToggleFavorite(std::string_view) override { return Fail(false); }
    std::vector<PresetListRow> BuildPresetRows(const std::vector<PresetListRow>& factoryRows, bool) override {
        lastError_.clear();
        // The factory rows go back unchanged, with no user presets added, and this counts as a
        // success, so the old error is cleared.
        return factoryRows;
    }
    bool ReadPreset(std::string_view, std::string&) override { return Fail(false); }
    bool SavePresetAs(std::string_view, std::string_view, std::string&, bool) override { return Fail(false); }
    bool DeletePreset(std::string_view) override { return Fail(false); }
    bool ImportPresetFile(const std::filesystem::path&, std::string&, bool) override { return Fail(false); }
    bool OverwritePreset(const std::filesystem::path&, std::string_view) override { return Fail(false); }
    std::array<std::vector<int>, 4> GetCustomScales() override { return {}; }
    bool SetCustomScale(int, const std::vector<int>&) override { return Fail(false); }
    double GetPreference(std::string_view name, double fallback) override {
        // The lock and the map are shared by every instance, so it is held for the whole lookup. A
        // name that was never set gives the fallback and leaves lastError_ alone.
        std::lock_guard<std::mutex> guard(Lock());
        const auto it = Values().find(std::string(name));
        return it != Values().end() ? it->second : fallback;
    }
    bool SetPreference(std::string_view name, double value) override {
        std::lock_guard<std::mutex> guard(Lock());
        Values()[std::string(name)] = value;
        lastError_.clear();
        return true;
    }
    int FactoryPresetCount() override { return 0; }
    FactoryPresetValues GetFactoryPreset(int) override { return {}; }

private:
    // Records the error and hands back the given value, so a refused call can do both in one
    // return statement.
    template <typename T> T Fail(T value) {
        lastError_ = kLibraryUnavailable;
        return value;
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::map<std::string, double>& Values() {
        static std::map<std::string, double> values;
        return values;
    }
    std::string lastError_;
};

// Refuses to start or export and always gives the same reason, so callers can use the recorder
// port without testing for null.
class MissingRecorder final : public RecorderPort {
public:
    bool Start() override { return false; }
    void Stop(const std::string&) override {}
    bool ExportTake(const std::filesystem::path&, bool) override { return false; }
    RecorderStatus GetStatus() override { return {}; }
    std::string LastError() override { return kRecorderUnavailable; }
};

} // namespace

EditorServices MakeDefaultEditorServices() {
    EditorServices services;
    services.library = std::make_unique<ProcessPreferencesLibrary>();
    services.recorder = std::make_unique<MissingRecorder>();
    services.dialogs = std::make_unique<ChosenPaths>();
    services.shell = std::make_unique<XdgOpenShell>();
    return services;
}
