/*
 * Adapts the preset library and the take recorder to the port interfaces through which the
 * editor's message handlers reach them. The adapters own their library or recorder by value and
 * forward calls unchanged, so the rules on names, files and overwriting live in the wrapped
 * classes. MakeContentEditorServices bundles them with the dialog and shell services, and the
 * shared variant wraps that same bundle for joint ownership.
 */
#include "plugin/protocol/editor_services.h"

#include "content/presets/factory_presets.h"
#include "content/presets/preset_library.h"
#include "content/recorder/take_recorder.h"

// The editor services over the content code: the user's preset library and the take recorder on
// the plug-in's capture ring.

namespace {

class UserPresetLibrary final : public PresetLibraryPort {
public:
    UserPresetLibrary() : library_(DefaultPresetFolder()) {}

    // Read after a call has returned false; Quorvel::LibraryResult copies this text into the
    // message state for the editor.
    std::string LastError() const override { return library_.LastError(); }
    // Asked for after a successful call, where an empty string means there is nothing to report.
    std::string TakeNotice() override { return library_.TakeNotice(); }
    std::vector<std::string> ListPresetNames() override { return library_.ListPresetNames(); }
    bool GetHoldKey() override { return library_.GetHoldKey(); }
    bool SetHoldKey(bool on) override { return library_.SetHoldKey(on); }
    bool ToggleFavorite(std::string_view id) override { return library_.ToggleFavorite(id); }
    std::vector<PresetRow> BuildPresetRows(const std::vector<PresetRow>& factoryRows,
                                           bool withoutCuratedRows) override {
        return library_.BuildPresetRows(factoryRows, withoutCuratedRows);
    }
    bool ReadPreset(std::string_view name, std::string& patchJson) override {
        return library_.ReadPreset(name, patchJson);
    }
    bool SavePresetAs(std::string_view name, std::string_view patchJson, std::string& savedName,
                      bool overwrite) override {
        return library_.SavePresetAs(name, patchJson, savedName, overwrite);
    }
    bool DeletePreset(std::string_view name) override { return library_.DeletePreset(name); }
    bool ImportPresetFile(const std::filesystem::path& source, std::string& savedName,
                          bool overwrite) override {
        return library_.ImportPresetFile(source, savedName, overwrite);
    }
    bool OverwritePreset(const std::filesystem::path& path, std::string_view patchJson) override {
        return library_.OverwritePreset(path, patchJson);
    }
    std::array<std::vector<int>, 4> GetCustomScales() override { return library_.GetCustomScales(); }
    bool SetCustomScale(int slot, const std::vector<int>& intervals) override {
        return library_.SetCustomScale(slot, intervals);
    }
    double GetPreference(std::string_view name, double fallback) override {
        return library_.GetPreference(name, fallback);
    }
    bool SetPreference(std::string_view name, double value) override {
        return library_.SetPreference(name, value);
    }
    // The leading :: reaches the free function; without it the name would find this member and
    // call itself without end.
    int FactoryPresetCount() override { return ::FactoryPresetCount(); }
    const FactoryPreset& GetFactoryPreset(int index) override { return ::GetFactoryPreset(index); }

private:
    PresetLibrary library_;
};

class CaptureTakeRecorder final : public RecorderPort {
public:
    // The ring is taken by reference and belongs to the caller, while the folder is looked up
    // once, at construction.
    explicit CaptureTakeRecorder(CaptureTapRing& ring) : recorder_(ring, RecordingsFolderPath()) {}

    bool Start() override { return recorder_.Start(); }
    // The editor's own stop message passes an empty error, so a non-empty text tells a failure
    // from an ordinary stop.
    void Stop(const std::string& error) override { recorder_.Stop(error); }
    bool ExportTake(const std::filesystem::path& path, bool overwrite) override {
        return recorder_.ExportTake(path, overwrite);
    }
    TakeRecorderStatus GetStatus() override { return recorder_.GetStatus(); }
    // The error is part of the recorder's status, so this takes a whole status and keeps one
    // field.
    std::string LastError() override { return recorder_.GetStatus().error; }
    void OnHostReset() override { recorder_.OnHostReset(); }

private:
    TakeRecorder recorder_;
};

} // namespace

// Each call builds a new library and a new recorder, so two bundles share no adapter objects,
// though their recorders may be given the same ring.
EditorServices MakeContentEditorServices(CaptureTapRing& captureRing) {
    EditorServices services;
    services.library = std::make_unique<UserPresetLibrary>();
    services.recorder = std::make_unique<CaptureTakeRecorder>(captureRing);
    services.dialogs = std::make_unique<ChosenPaths>();
    services.shell = std::make_unique<XdgOpenShell>();
    return services;
}

std::shared_ptr<EditorServices> MakeSharedEditorServices(CaptureTapRing& captureRing) {
    return std::make_shared<EditorServices>(MakeContentEditorServices(captureRing));
}
