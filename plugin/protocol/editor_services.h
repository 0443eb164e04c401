#pragma once

#include "bridge/file_purpose.h"
#include "bridge/output_tap_ring.h"
#include "content/presets/factory_presets.h"
#include "content/presets/preset_row.h"
#include "content/recorder/take_recorder.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The services behind the editor messages, each behind a small interface so the plug-in can be
// driven headless and the content code can arrive on its own: the preset library with its preset
// settings, the take recorder, the file dialog layer and the desktop shell. UI thread.

// The per-user preset library and preset settings. Every failing call leaves LastError().
class PresetLibraryPort {
public:
    virtual ~PresetLibraryPort() = default;
    virtual std::string LastError() const = 0;
    virtual std::vector<std::string> ListPresetNames() = 0;
    virtual bool GetHoldKey() = 0;
    virtual bool SetHoldKey(bool on) = 0;
    virtual bool ToggleFavorite(std::string_view id) = 0;
    virtual std::vector<PresetRow> BuildPresetRows(const std::vector<PresetRow>& factoryRows,
                                                   bool withoutCuratedRows) = 0;
    virtual bool ReadPreset(std::string_view name, std::string& patchJson) = 0;
    virtual bool SavePresetAs(std::string_view name, std::string_view patchJson, std::string& savedName,
                              bool overwrite) = 0;
    virtual bool DeletePreset(std::string_view name) = 0;
    virtual bool ImportPresetFile(const std::filesystem::path& source, std::string& savedName,
                                  bool overwrite) = 0;
    virtual bool OverwritePreset(const std::filesystem::path& path, std::string_view patchJson) = 0;
    virtual std::array<std::vector<int>, 4> GetCustomScales() = 0;
    virtual bool SetCustomScale(int slot, const std::vector<int>& intervals) = 0;
    virtual double GetPreference(std::string_view name, double fallback) = 0;
    virtual bool SetPreference(std::string_view name, double value) = 0;
    // What a setter had to tell the user besides success (a damaged settings file set aside).
    virtual std::string TakeNotice() { return {}; }
    virtual int FactoryPresetCount() = 0;
    virtual const FactoryPreset& GetFactoryPreset(int index) = 0;
};

// The take recorder bound to the plug-in's capture ring.
class RecorderPort {
public:
    virtual ~RecorderPort() = default;
    virtual bool Start() = 0;
    virtual void Stop(const std::string& error) = 0;
    virtual bool ExportTake(const std::filesystem::path& path, bool overwrite) = 0;
    virtual TakeRecorderStatus GetStatus() = 0;
    virtual std::string LastError() = 0;
    // The host changed the sample rate: a take in progress ends before the ring is reconfigured.
    virtual void OnHostReset() {}
};

// Message payloads are outside input, so a path in one is honoured only when the file dialog layer
// handed exactly that path to the user for that purpose. The editor's file dialogs grant each path
// the user chose; a message uses a granted path once.
class FileDialogLayer {
public:
    virtual ~FileDialogLayer() = default;
    virtual void Grant(FilePurpose purpose, const std::string& path) = 0;
    virtual bool ConfirmChosenPath(FilePurpose purpose, const std::string& path) = 0;
};

// The dialog layer's record of the paths its dialogs returned.
class ChosenPaths final : public FileDialogLayer {
public:
    void Grant(FilePurpose purpose, const std::string& path) override;
    bool ConfirmChosenPath(FilePurpose purpose, const std::string& path) override;

private:
    std::mutex lock_;
    std::multimap<FilePurpose, std::string> granted_;
};

// Opens a folder in the desktop's file manager.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
};

// xdg-open started directly (no shell) with the folder as its only argument.
class XdgOpenShell final : public ShellOpener {
public:
    bool OpenFolder(const std::filesystem::path& folder) override;
};

struct EditorServices {
    std::unique_ptr<PresetLibraryPort> library;
    std::unique_ptr<RecorderPort> recorder;
    std::unique_ptr<FileDialogLayer> dialogs;
    std::unique_ptr<ShellOpener> shell;
};

// The services of a plug-in instance: the user's preset library, a take recorder on the plug-in's
// capture ring, the dialog layer's chosen paths and xdg-open.
EditorServices MakeContentEditorServices(CaptureTapRing& captureRing);
