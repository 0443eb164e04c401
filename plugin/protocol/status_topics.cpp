/*
 * Answers the editor's polls: a topic name goes in and a text comes out, put together from the
 * recorder, the engine, the patch, the preset library and the shared message state. Names are
 * compared one after another, the first match returns, and a name that matches none gets the empty
 * object. The preset topics also write: they take the dirty baseline on first use and copy library
 * errors into the message state. The free functions build the factory rows and check paths and
 * names.
 */
#include "plugin/protocol/status_topics.h"

#include "content/tuning/tuning_bank.h"
#include "engine/engine_getters.h"
#include "plugin/protocol/ensure_utf8.h"
#include "plugin/protocol/message_state.h"
#include "plugin/quorvel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

// Status topics: compound state the editor polls by name, as compact JSON whose object keys come
// out in ascending byte order. Any failure answers "{}". UI thread.

namespace {

using nlohmann::json;

const char* RecorderStateName(int state) {
    switch (state) {
    case 1:
        return "recording";
    case 2:
        return "complete";
    case 3:
        return "failed";
    default:
        return "idle";
    }
}

} // namespace

std::vector<PresetRow> BuildFactoryPresetRows(PresetLibraryPort& library, bool effectEdition) {
    constexpr int kBloomParam = 7;
    constexpr float kHeatPerBloom = 0.4f;
    std::vector<PresetRow> rows;
    const int count = library.FactoryPresetCount();
    for (int i = 0; i < count; ++i) {
        const FactoryPreset& record = library.GetFactoryPreset(i);
        PresetRow row;
        // The position in the library is the row's identity: the fourth preset gets the id "f:3"
        // and factoryIndex 3.
        row.id = "f:" + std::to_string(i);
        row.kind = "factory";
        row.name = record.name != nullptr ? record.name : "";
        row.group = "FACTORY";
        row.factoryIndex = i;
        if (effectEdition) {
            const char* mode =
                record.cloudEngineMode == 1 ? "LOOP" : (record.cloudEngineMode == 2 ? "STRETCH" : "GRAINS");
            // The cast drops the fraction: a level of 0.5 reads "Input 50%", and 0.999 reads 99%.
            row.subtitle = std::string(mode) + " \u00B7 Input " +
                           std::to_string(int(record.inputDryLevel * 100.0f)) + "%";
            // Heat rises with this value and is full from 2.5 up: 1.0 gives 0.4, while 3.0 gives
            // 1.2 and is cut to 1.
            row.heat = std::clamp(kHeatPerBloom * record.values[kBloomParam], 0.0f, 1.0f);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::filesystem::path TakeFolderOf(const std::filesystem::path& takePath) {
    // A path that ends in a separator has no filename and gives an empty result. "takes/a.wav"
    // gives "takes"; a bare "a.wav" also gives an empty path, because its parent is empty.
    if (takePath.empty() || !takePath.has_filename()) {
        return {};
    }
    return takePath.parent_path();
}

bool IsSafePresetName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Plain char may be signed. Without the cast the bytes of non-ASCII UTF-8 letters could be
        // negative, compare below 0x20 and be refused.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string Quorvel::BuildEditorStatus(const char* topic) {
    if (topic == nullptr) {
        return "{}";
    }
    // dump() throws on text that is not valid UTF-8, hence the EnsureUtf8 calls on names, paths
    // and errors below.
    try {
        MessageState& state = GetMessageState();
        EditorServices& services = Services();
        const std::string_view t(topic);
        if (t == "recording.status") {
            const TakeRecorderStatus status = services.recorder->GetStatus();
            json j = json::object();
            j["state"] = RecorderStateName(status.state);
            j["frames"] = status.framesWritten;
            j["sampleRate"] = status.sampleRate;
            // The guard avoids a division by zero while no sample rate is known. 96000 frames at
            // 48000 Hz give 2 seconds.
            j["seconds"] = status.sampleRate > 0.0 ? double(status.framesWritten) / status.sampleRate : 0.0;
            j["droppedFrames"] = status.droppedFrames;
            j["path"] = EnsureUtf8(status.path.string());
            j["error"] = EnsureUtf8(status.error);
            return j.dump();
        }
        if (t == "tuning.error") {
            return state.tuningError;
        }
        if (t == "voice.words") {
            json j = json::object();
            j["text"] = EnsureUtf8(state.voiceText);
            j["passage"] = state.passage;
            j["syllables"] =
                engine_ != nullptr && !state.voiceText.empty() ? engine_user_phrase_count(engine_) : 0;
            return j.dump();
        }
        if (t == "tuning.pitchContext") {
            // One copy serves both reads, so the ladder and the degree count belong to the same
            // patch.
            const Patch patch = CopyPatch();
            const int degrees = patch.GetTuningDegreeCount();
            json j = json::object();
            j["ladder"] = patch.GetPitchLadder();
            j["degreesPerPeriod"] = degrees < 1 ? 12 : degrees;
            return j.dump();
        }
        if (t == "tuningBanks") {
            json banks = json::array();
            for (const TuningBank& bank : GetTuningBanks()) {
                banks.push_back(
                    {{"id", bank.fileName}, {"category", bank.category}, {"name", bank.displayName}});
            }
            return banks.dump();
        }
        if (t == "customScales") {
            json scales = json::array();
            for (const std::vector<int>& scale : services.library->GetCustomScales()) {
                scales.push_back(scale);
            }
            return scales.dump();
        }
        if (t == "breathe") {
            json j = json::object();
            j["enabled"] = GetHiddenValue("__movementEnabled") != 0.0;
            j["depth"] = GetHiddenValue("__movementDepth");
            return j.dump();
        }
        if (t == "presets" || t == "presetStatus" || t == "presets.status") {
            PresetLibraryPort& library = *services.library;
            // Empty text means no baseline yet. Any of the three topic names can set it, and later
            // polls compare against it.
            if (state.stateText.empty()) {
                state.stateText = GetStateJsonText(); // the dirty baseline is taken on first use
            }
            // Only "presets" fills the rows. The two status names answer the same object with an
            // empty array, which spares building the list.
            json rows = json::array();
            if (t == "presets") {
                const std::vector<PresetRow> extra = edition_ == Edition::Effect
                                                         ? BuildFactoryPresetRows(library, true)
                                                         : std::vector<PresetRow>{};
                for (const PresetRow& row : library.BuildPresetRows(extra, false)) {
                    rows.push_back({{"id", EnsureUtf8(row.id)},
                                    {"kind", row.kind},
                                    {"name", EnsureUtf8(row.name)},
                                    {"subtitle", EnsureUtf8(row.subtitle)},
                                    {"group", EnsureUtf8(row.group)},
                                    {"index", row.factoryIndex},
                                    {"favorite", row.favorite},
                                    {"heat", row.heat}});
                }
                // Read after the rows are built, so an error from that step shows in the same
                // answer. An empty one leaves the earlier message in place.
                if (!library.LastError().empty()) {
                    state.error = library.LastError();
                }
            }
            json j = json::object();
            j["rows"] = std::move(rows);
            j["currentID"] = EnsureUtf8(state.currentID);
            j["name"] = EnsureUtf8(GetCurrentPresetName());
            // Whole state texts are compared, so an edit that is taken back clears the flag again.
            j["dirty"] = GetStateJsonText() != state.stateText;
            j["holdKey"] = library.GetHoldKey();
            j["error"] = EnsureUtf8(state.error);
            return j.dump();
        }
    } catch (...) {
        return "{}";
    }
    return "{}";
}
