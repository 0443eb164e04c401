/*
 * In-memory fakes record what the plug-in asks of its services, and a rig connects them to a real
 * plug-in instance. A test sets a fake's fields beforehand, sends a message to the plug-in, then
 * reads the counters, paths and maps left behind. No fake here touches the disk. Ownership of the
 * four services moves into the plug-in during construction while the rig keeps raw pointers to
 * them; the notifier stays in the rig and is attached last and detached first.
 */
#pragma once

#include "framework/host_notifier.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/quorvel.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Test doubles for the services behind the editor messages, and a plug-in wired to them.

struct FakeLibrary final : PresetLibraryPort {
    std::string lastError;
    std::map<std::string, std::string> presets; // name -> patch JSON
    std::vector<std::string> favorites;
    std::map<std::string, double> preferences;
    // Preference reads and writes go through this pointer, so two libraries can share one map. The
    // library that owns the map must outlive its use here.
    std::map<std::string, double>* prefs = &preferences; // may point at another library's
    std::array<std::vector<int>, 4> scales{};
    std::deque<FactoryPreset> factory;
    // A deque leaves existing strings in place as more are added, so a c_str() pointer taken
    // earlier stays valid; a growing vector could move them.
    std::deque<std::string> factoryNames;
    bool holdKey = false;
    bool failPreferences = false;
    std::string notice; // handed out once by the next TakeNotice
    // Counts listing, reading, saving, deleting, importing and overwriting presets. Preferences,
    // scales, favorites, the hold key and row building leave it alone.
    int calls = 0;

    // Returns false so that a caller can store the text and fail in one expression. The text stays
    // until names are listed or rows are built; other successful calls do not clear it.
    bool Fail(const char* text) {
        lastError = text;
        return false;
    }
    std::string LastError() const override { return lastError; }
    std::string TakeNotice() override { return std::exchange(notice, std::string()); }
    std::vector<std::string> ListPresetNames() override {
        ++calls;
        lastError.clear();
        std::vector<std::string> names;
        for (const auto& [name, json] : presets) {
            names.push_back(name);
        }
        return names;
    }
    bool GetHoldKey() override { return holdKey; }
    bool SetHoldKey(bool on) override {
        holdKey = on;
        return true;
    }
    bool ToggleFavorite(std::string_view id) override {
        // Appends every request, so toggling the same id twice leaves two entries: a log in call
        // order, not a set.
        favorites.emplace_back(id);
        return true;
    }
    // Factory rows come first, then user presets in name order because the map is sorted, then one
    // fixed instrument row. Three factory rows with presets "B" and "A" give six rows, ending u:A,
    // u:B, i:3.
    std::vector<PresetRow> BuildPresetRows(const std::vector<PresetRow>& factoryRows, bool) override {
        lastError.clear();
        std::vector<PresetRow> rows = factoryRows;
        for (const auto& [name, json] : presets) {
            PresetRow row;
            row.id = "u:" + name;
            row.kind = "user";
            row.name = name;
            row.group = "USER";
            row.patchJson = json;
            rows.push_back(row);
        }
        PresetRow instrument;
        instrument.id = "i:3";
        instrument.kind = "instrument";
        instrument.name = "Glass";
        instrument.group = "INSTRUMENTS";
        instrument.resonatorModel = 3;
        rows.push_back(instrument);
        return rows;
    }
    bool ReadPreset(std::string_view name, std::string& patchJson) override {
        ++calls;
        const auto it = presets.find(std::string(name));
        if (it == presets.end()) {
            return Fail("Preset not found");
        }
        patchJson = it->second;
        return true;
    }
    bool SavePresetAs(std::string_view name, std::string_view patchJson, std::string& savedName,
                      bool) override {
        ++calls;
        savedName = std::string(name);
        // An existing preset of the same name is replaced, whatever the last argument says.
        presets[savedName] = std::string(patchJson);
        return true;
    }
    bool DeletePreset(std::string_view name) override {
        ++calls;
        // erase returns 0 or 1 for a map, so Fail runs only when nothing was removed, and its
        // false becomes the result.
        return presets.erase(std::string(name)) == 1 || Fail("Preset not found");
    }
    bool ImportPresetFile(const std::filesystem::path& source, std::string& savedName, bool) override {
        ++calls;
        imported = source;
        // "/tmp/Glass.json" yields "Glass". Only the path is recorded; presets gains no entry.
        savedName = source.stem().string();
        return true;
    }
    bool OverwritePreset(const std::filesystem::path& path, std::string_view) override {
        ++calls;
        exported = path;
        return true;
    }
    std::array<std::vector<int>, 4> GetCustomScales() override { return scales; }
    bool SetCustomScale(int slot, const std::vector<int>& intervals) override {
        if (intervals.size() < 2) {
            return Fail("A scale needs at least two pitch classes");
        }
        // Reached only with two or more intervals, so a rejected scale leaves the slot as it was.
        // The slot must be 0 to 3.
        scales[std::size_t(slot)] = intervals;
        return true;
    }
    double GetPreference(std::string_view name, double fallback) override {
        // find, unlike operator[], does not create an entry when the name is missing.
        const auto it = prefs->find(std::string(name));
        return it != prefs->end() ? it->second : fallback;
    }
    bool SetPreference(std::string_view name, double value) override {
        // Checked before the write, so a simulated failure keeps the old value, and reads go on
        // working.
        if (failPreferences) {
            return Fail("Cannot write preset settings");
        }
        (*prefs)[std::string(name)] = value;
        return true;
    }
    int FactoryPresetCount() override { return int(factory.size()); }
    // at() throws for an index past the end, and for -1 too, which converts to a huge unsigned
    // value.
    const FactoryPreset& GetFactoryPreset(int index) override { return factory.at(std::size_t(index)); }

    std::filesystem::path exported, imported;
};

struct FakeRecorder final : RecorderPort {
    TakeRecorderStatus status;
    bool recording = false;
    int stops = 0;
    std::filesystem::path exportedTo;
    bool Start() override {
        recording = true;
        status.state = 1;
        return true;
    }
    void Stop(const std::string&) override {
        // Counts every call, even with no take running; the state moves to 2 only when a recording
        // was under way.
        ++stops;
        if (recording) {
            recording = false;
            status.state = 2;
        }
    }
    bool ExportTake(const std::filesystem::path& path, bool) override {
        exportedTo = path;
        return true;
    }
    TakeRecorderStatus GetStatus() override { return status; }
    std::string LastError() override { return "Recorder failed"; }
    int hostResets = 0;
    void OnHostReset() override { ++hostResets; }
};

struct FakeShell final : ShellOpener {
    std::vector<std::filesystem::path> opened;
    bool OpenFolder(const std::filesystem::path& folder) override {
        opened.push_back(folder);
        return true;
    }
};

struct CountingNotifier final : qvf::HostNotifier {
    int begins = 0, performs = 0, ends = 0, dirty = 0;
    void BeginEdit(int) override { ++begins; }
    void PerformEdit(int, double) override { ++performs; }
    void EndEdit(int) override { ++ends; }
    void SetDirty() override { ++dirty; }
    void ParametersChanged() override {}
    bool ResizeView(int width, int height) override {
        resizes.push_back({width, height});
        return true;
    }
    std::vector<std::pair<int, int>> resizes; // the physical sizes the host was asked for
};

struct PluginDelete {
    void operator()(Quorvel* q) const { delete q; }
};
using EditorTestPlugin = std::unique_ptr<Quorvel, PluginDelete>;

// A plug-in with fake services; the fakes stay owned by the plug-in and are reachable here.
struct EditorRig {
    EditorTestPlugin plugin;
    // These pointers dangle once the plug-in is destroyed, so read the fakes before resetting it.
    FakeLibrary* library = nullptr;
    FakeRecorder* recorder = nullptr;
    ChosenPaths* dialogs = nullptr;
    FakeShell* shell = nullptr;
    CountingNotifier notifier;

    explicit EditorRig(Edition edition = Edition::Instrument, int factoryPresets = 3) {
        qvf::InstanceInfo info;
        info.api = edition == Edition::Standalone ? qvf::HostApi::Standalone : qvf::HostApi::Headless;
        plugin.reset(CreatePluginInstance(edition, info));
        EditorServices services;
        auto lib = std::make_unique<FakeLibrary>();
        for (int i = 0; i < factoryPresets; ++i) {
            FactoryPreset record;
            record.name = lib->factoryNames.emplace_back("Factory " + std::to_string(i)).c_str();
            for (int p = 0; p < 71; ++p) {
                // Defaults come from the plug-in itself, which must therefore exist before this
                // loop. The presets differ only in name, and the values are narrowed to float, so
                // compare them with a tolerance.
                record.values[p] = float(plugin->GetParam(p)->Default());
            }
            lib->factory.push_back(record);
        }
        // Taken before the move, which leaves the unique_ptr null; the same order applies to the
        // other services below.
        library = lib.get();
        services.library = std::move(lib);
        auto rec = std::make_unique<FakeRecorder>();
        recorder = rec.get();
        services.recorder = std::move(rec);
        auto dlg = std::make_unique<ChosenPaths>();
        dialogs = dlg.get();
        services.dialogs = std::move(dlg);
        auto sh = std::make_unique<FakeShell>();
        shell = sh.get();
        services.shell = std::move(sh);
        plugin->InstallEditorServices(std::move(services));
        // Attached after the services are installed, so nothing done during setup shows in the
        // counters.
        plugin->SetHostNotifier(&notifier);
    }
    ~EditorRig() {
        // Members are destroyed in reverse order, so the notifier goes before the plug-in. Without
        // this the plug-in would be torn down holding a pointer to a dead object. The check allows
        // for a test that has already reset the plug-in.
        if (plugin) {
            plugin->SetHostNotifier(nullptr);
        }
    }
    Quorvel& q() { return *plugin; }
};
