/*
 * Adapts the preset library and the take recorder to the port interfaces the editor uses. Most
 * calls forward directly; the rest copy between the content code's structures and the editor's, so
 * neither side needs the other's types. MakeContentEditorServices places both adapters in an
 * otherwise default set of services.
 */
#include "plugin/editor_services.h"

#include "content/presets/factory_presets.h"
#include "content/presets/preset_library.h"
#include "content/recorder/take_recorder.h"

// The editor services over the content code: the user's preset library and the take recorder on
// the plug-in's capture ring.

namespace {

// Copies field by field; resonatorModel becomes modelIndex on the editor side. A field added to
// both row types must be added here and in FromListRow, or it is lost on the way through
// BuildPresetRows.
PresetListRow ToListRow(const PresetRow& row) {
    PresetListRow out;
    out.id = row.id;
    out.kind = row.kind;
    out.name = row.name;
    out.subtitle = row.subtitle;
    out.group = row.group;
    out.patchJson = row.patchJson;
    out.factoryIndex = row.factoryIndex;
    out.modelIndex = row.resonatorModel;
    out.favorite = row.favorite;
    out.heat = row.heat;
    return out;
}

// The inverse of ToListRow, used for the factory rows the editor hands in.
PresetRow FromListRow(const PresetListRow& row) {
    PresetRow out;
    out.id = row.id;
    out.kind = row.kind;
    out.name = row.name;
    out.subtitle = row.subtitle;
    out.group = row.group;
    out.patchJson = row.patchJson;
    out.factoryIndex = row.factoryIndex;
    out.resonatorModel = row.modelIndex;
    out.favorite = row.favorite;
    out.heat = row.heat;
    return out;
}

// Owns one PresetLibrary opened on the default preset folder. Results and error texts come from
// that library unchanged, so LastError reports whatever it last recorded.
class UserPresetLibrary final : public PresetLibraryPort {
public:
    UserPresetLibrary() : library_(DefaultPresetFolder()) {}

    std::string LastError() const override { return library_.LastError(); }
    std::vector<std::string> ListPresetNames() override { return library_.ListPresetNames(); }
    bool GetHoldKey() override { return library_.GetHoldKey(); }
    bool SetHoldKey(bool on) override { return library_.SetHoldKey(on); }
    bool ToggleFavorite(std::string_view id) override { return library_.ToggleFavorite(id); }
    // Converts the editor's factory rows to library rows, lets the library build the full list,
    // and converts the result back. Row order is kept in both conversions, so the order the editor
    // sees is the library's.
    std::vector<PresetListRow> BuildPresetRows(const std::vector<PresetListRow>& factoryRows,
                                               bool withoutCuratedRows) override {
        std::vector<PresetRow> given;
        given.reserve(factoryRows.size());
        for (const PresetListRow& row : factoryRows) {
            given.push_back(FromListRow(row));
        }
        std::vector<PresetListRow> rows;
        for (const PresetRow& row : library_.BuildPresetRows(given, withoutCuratedRows)) {
            rows.push_back(ToListRow(row));
        }
        return rows;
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
    // The leading :: selects the global function; without it the name would find this member and
    // call itself without end.
    int FactoryPresetCount() override { return ::FactoryPresetCount(); }
    // Flattens a factory record into a value the editor can keep, with its C strings copied into
    // the result. The index is passed on as given, so callers stay below FactoryPresetCount().
    FactoryPresetValues GetFactoryPreset(int index) override {
        const FactoryPreset& record = ::GetFactoryPreset(index);
        FactoryPresetValues out;
        // A null name becomes an empty string, since building a std::string from a null pointer is
        // undefined; patchJson gets the same treatment below.
        out.name = record.name != nullptr ? record.name : "";
        // Bounded by both the record's parameter count and the size of the target array, so a
        // difference between them cannot run past either; surplus target entries keep their
        // initial value.
        for (int i = 0; i < kFactoryParamCount && i < int(out.values.size()); ++i) {
            out.values[std::size_t(i)] = record.values[i];
        }
        out.rootNote = record.rootNote;
        out.scaleID = record.scaleID;
        out.patchJson = record.patchJson != nullptr ? record.patchJson : "";
        out.inputDryLevel = record.inputDryLevel;
        out.inputSendLevel = record.inputSendLevel;
        out.inputCloudLevel = record.inputCloudLevel;
        out.exciterMode = record.exciterMode;
        out.cloudEngineMode = record.cloudEngineMode;
        out.freeze = record.freeze;
        for (std::size_t h = 0; h < 3; ++h) {
            out.headPosition[h] = record.headPosition[h];
            out.headPitch[h] = record.headPitch[h];
            out.headPan[h] = record.headPan[h];
        }
        out.bufferSyncBeats = record.bufferSyncBeats;
        out.headEnabledMask = record.headEnabledMask;
        return out;
    }

private:
    PresetLibrary library_;
};

// Wraps a TakeRecorder that writes to the recordings folder. The capture ring is passed in by
// reference and belongs to the caller.
class CaptureTakeRecorder final : public RecorderPort {
public:
    explicit CaptureTakeRecorder(CaptureTapRing& ring) : recorder_(ring, RecordingsFolderPath()) {}

    bool Start() override { return recorder_.Start(); }
    void Stop(const std::string& error) override { recorder_.Stop(error); }
    bool ExportTake(const std::filesystem::path& path, bool overwrite) override {
        return recorder_.ExportTake(path, overwrite);
    }
    RecorderStatus GetStatus() override {
        // One call supplies all fields, so the state, the counters and the error come from the
        // same status result.
        const TakeRecorderStatus s = recorder_.GetStatus();
        RecorderStatus out;
        out.state = s.state;
        out.frames = s.framesWritten;
        out.droppedFrames = s.droppedFrames;
        out.sampleRate = s.sampleRate;
        out.error = s.error;
        out.path = s.path;
        return out;
    }
    // Reads the error from the status, so it agrees with the error field GetStatus would give at
    // that moment.
    std::string LastError() override { return recorder_.GetStatus().error; }
    void OnHostReset() override { recorder_.OnHostReset(); }

private:
    TakeRecorder recorder_;
};

} // namespace

EditorServices MakeContentEditorServices(CaptureTapRing& captureRing) {
    // Starting from the defaults leaves every service other than these two as it was. Each call
    // creates a new library and a new recorder, owned by the returned object.
    EditorServices services = MakeDefaultEditorServices();
    services.library = std::make_unique<UserPresetLibrary>();
    services.recorder = std::make_unique<CaptureTakeRecorder>(captureRing);
    return services;
}
