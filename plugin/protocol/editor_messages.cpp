/*
 * Carries out the named messages the editor sends: recording, sound, tuning and presets.
 * HandleEditorMessage tries the four handlers in turn until one recognises the name. Most changes
 * to the sound build a Patch from the current state, edit that copy, push the changed keys to the
 * engine and then restore the copy as the plug-in's state, so a refused message leaves the sound
 * as it was. Error texts, the current preset id, the modulation context and the published state
 * text live in the MessageState shared by the handlers.
 */
#include "plugin/quorvel.h"

#include "content/patch_params.h"
#include "content/tuning/scala_text.h"
#include "content/tuning/tuning_bank.h"
#include "engine/engine_api.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/protocol/ensure_utf8.h"
#include "plugin/protocol/message_state.h"
#include "plugin/protocol/status_topics.h"
#include "skins/framework/skin_strum_kinds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>

// The editor's named messages, carried out on the UI thread. A failure's text stays in the message
// state for the status topics; nothing escapes as an exception.

namespace {

using nlohmann::json;

constexpr std::size_t kMaxPayloadBytes = 1 << 20;
constexpr std::size_t kMaxScalaBytes = 1048576;
// Scale ids from 23 on stand for the custom slots, so slots 0 to 3 are ids 23 to 26.
constexpr int kCustomScaleBase = 23;
constexpr int kCustomScaleSlots = 4;
constexpr int kHeadPositionParam = 40;
constexpr int kHeadParamStride = 6;
constexpr int kVoiceExciterIndex = 10;

constexpr const char* kPayloadTooLarge = "Message payload is too large";
constexpr const char* kNotChosen = "File was not chosen in the file dialog";
constexpr const char* kInvalidPresetName = "Invalid preset name";
constexpr const char* kPresetGone = "Preset is no longer available";

constexpr std::array<const char*, 11> kExciterResetKeys = {
    "exciterSlotBKind",   "exciterMix",          "exciterDelay",   "exciterAttack",
    "exciterDecay",       "exciterSustain",      "exciterRelease", "exciterSpread",
    "excitationCutoffHz", "excitationResonance", "excitationMode"};

// Slot-A kind of each editor exciter index 0..7 (index 10, the voice, is 0).
constexpr std::array<int, 8> kSlotAKinds = {0, 5, 6, 7, 8, 9, 3, 4};

// Accepts a state with its values under "params" or directly at the top. The result refers into
// the argument, so the document must outlive it.
const json& ParamsRoot(const json& document) {
    const auto it = document.find("params");
    return it != document.end() && it->is_object() ? *it : document;
}

// The effect edition's factory rows without a patch text carry their cloud setup as fields.
void ApplyEffectFactoryFields(Patch& patch, const FactoryPreset& record) {
    patch.SetNumber("exciterMode", record.exciterMode);
    patch.SetNumber("cloudEngineMode", record.cloudEngineMode);
    for (int h = 0; h < 3; ++h) {
        const std::size_t i = std::size_t(h);
        // The record counts the position from the opposite end to the patch: 0.25 in the record
        // becomes 0.75 here.
        patch.SetNumber("headPosition", 1.0 - record.headPosition[i], h);
        patch.SetNumber("headPitch", record.headPitch[i], h);
        patch.SetNumber("headPan", record.headPan[i], h);
        // A negative mask leaves the heads' switches as they are. Otherwise bit h belongs to head
        // h: mask 5 turns heads 0 and 2 on and head 1 off.
        if (record.headEnabledMask >= 0) {
            patch.SetNumber("headEnabled", (record.headEnabledMask >> h) & 1, h);
        }
    }
    if (record.bufferSyncBeats > 0.0f) {
        patch.SetNumber("bufferSync", 1.0);
        patch.SetNumber("bufferSyncBeats", record.bufferSyncBeats);
    }
}

} // namespace

// Created on first use, so PublishStateToEditor has nothing to refresh until a message or a preset
// has needed it.
MessageState& Quorvel::GetMessageState() {
    if (messageState_ == nullptr) {
        messageState_ = std::make_shared<MessageState>();
    }
    return *messageState_;
}

void Quorvel::PublishStateToEditor() {
    if (messageState_ == nullptr) {
        return;
    }
    messageState_->modContext = {};
    messageState_->currentID.clear();
    messageState_->error.clear();
    messageState_->stateText = GetStateJsonText();
}

// Loads the text into a separate Patch first, so invalid JSON returns before anything audible has
// changed. The values then travel three ways: as gestures for the host's parameters, as the
// plug-in's stored state, and to the engine. With keepTuning the present root note, scale and
// custom intervals replace those of the preset.
bool Quorvel::ApplyPresetJson(const std::string& text, const std::string& presetName, bool keepTuning) {
    MessageState& state = GetMessageState();
    const Patch current = BuildStateJson();
    Patch next;
    next.SetDirectClockApply(false);
    if (!next.LoadJsonText(text)) {
        state.error = "Invalid preset JSON";
        return false;
    }
    next.SetSampleRate(GetSampleRate());
    next.SetNumber("tempoBpm", EffectiveTempo()); // a preset never changes the running tempo
    if (keepTuning) {
        next.SetNumber("rootNote", current.GetNumber("rootNote"));
        next.SetNumber("scaleID", current.GetNumber("scaleID"));
        // If the current state has no custom intervals, those loaded with the preset stay in
        // place.
        if (const json* intervals = current.FindValue("customScaleIntervals")) {
            next.SetJson("customScaleIntervals", intervals->dump());
        }
    }
    const double tempo = EffectiveTempo();
    for (int i = 0; i < NParams(); ++i) {
        const double v = next.GetParamNormalized(i, tempo);
        // A value that is not finite sends no gesture, so the host is never handed a NaN for
        // automation.
        if (std::isfinite(v)) {
            GestureParam(i, v);
        }
    }
    RestoreStatePatch(next);
    next.ApplyToEngine(engine_, HostTempo());
    // These members mirror keys of the patch and must follow whenever a new patch brings other
    // exciter kinds.
    exciterMode_ = int(next.GetNumber("exciterMode"));
    slotAKind_ = int(next.GetNumber("exciterSlotAKind"));
    slotBKind_ = int(next.GetNumber("exciterSlotBKind"));
    SetCurrentPresetName(presetName.c_str());

    // A preset applied from text has no list id yet; the preset.load branch sets it after this
    // method succeeds.
    state.currentID.clear();
    state.modContext = {};
    ApplyHiddenSettings();
    state.stateText = GetStateJsonText();
    state.error.clear();
    SetHostDirty();
    PushAllParamsToEditor(editorHost_);
    RefreshEditorHost(editorHost_);
    return true;
}

// Turns a library result into the text the editor shows. A success may also leave a notice in the
// error field, so callers must judge by the returned bool and not by whether the text is empty.
bool Quorvel::LibraryResult(bool ok) {
    if (!ok) {
        GetMessageState().error = Services().library->LastError();
    } else if (std::string notice = Services().library->TakeNotice(); !notice.empty()) {
        GetMessageState().error = std::move(notice); // the editor shows it as the status
    }
    return ok;
}

// Ties a path in a message to a choice in the file dialog made for the same purpose. Callers ask
// this before they read or write the file.
bool Quorvel::PathChosen(FilePurpose purpose, const std::string& path) {
    if (!Services().dialogs->ConfirmChosenPath(purpose, path)) {
        GetMessageState().error = kNotChosen;
        return false;
    }
    return true;
}

// As in the other handlers, nullopt means the name is not one of its own and the next handler
// should try, while false means the message was recognised but failed. Malformed JSON or a missing
// "path" throws and is caught in HandleEditorMessage.
std::optional<bool> Quorvel::HandleRecordingMessage(const char* name, const std::string& payload) {
    MessageState& state = GetMessageState();
    EditorServices& services = Services();
    const std::string_view n(name);
    if (n == "recording.start") {
        const bool ok = services.recorder->Start();
        if (!ok) {
            state.error = services.recorder->LastError();
        }
        return ok;
    }
    if (n == "recording.stop") {
        services.recorder->Stop(std::string());
        return true;
    }
    if (n == "recording.export") {
        const json j = json::parse(payload);
        const std::string path = j.at("path").get<std::string>();
        const bool overwrite = j.value("overwrite", false);
        if (!PathChosen(FilePurpose::TakeExport, path)) {
            return false;
        }
        const bool ok = services.recorder->ExportTake(std::filesystem::path(path), overwrite);
        if (!ok) {
            state.error = services.recorder->LastError();
        }
        return ok;
    }
    if (n == "recording.reveal") {
        const std::filesystem::path folder = TakeFolderOf(services.recorder->GetStatus().path);
        return !folder.empty() && services.shell->OpenFolder(folder);
    }
    return std::nullopt;
}

std::optional<bool> Quorvel::HandleSoundMessage(const char* name, const std::string& payload) {
    MessageState& state = GetMessageState();
    const std::string_view n(name);
    if (n == "waveform.position") {
        const json j = json::parse(payload);
        // The contains checks must come first, because reading a missing key from a const json
        // object with [] is undefined.
        if (!j.is_object() || !j.contains("head") || !j["head"].is_number_integer() ||
            !j.contains("position") || !j["position"].is_number()) {
            return false;
        }
        // Read as 64 bits and checked before narrowing: 4294967296 would otherwise wrap to head 0
        // as an int.
        const long long head = j["head"].get<long long>();
        if (head < 0 || head > 2) {
            return false; // only three heads have a position parameter
        }
        Patch next = BuildStateJson();
        const double v =
            next.WaveformPositionToHeadPosition(engine_, int(head), j["position"].get<double>(), HostTempo());
        if (!std::isfinite(v)) {
            return false;
        }
        // The heads' parameter blocks lie 6 apart, so head 2 has its position at 2 * 6 + 40 = 52.
        const int index = int(head) * kHeadParamStride + kHeadPositionParam;
        const qvf::Param* p = GetParam(index);
        SendParameterValueFromUI(index, std::clamp(p->ToNormalized(p->Constrain(v)), 0.0, 1.0));
        next.SetNumber("headPosition", v, int(head));
        RestoreStatePatch(next);
        SetHostDirty();
        return true;
    }
    if (n.starts_with("mod.")) {
        Patch next = BuildStateJson();
        // The command edits the working copy and the modulation context, and a refusal drops the
        // copy before engine or state has seen it.
        if (!ApplyModCommand(state.modContext, next, name, payload)) {
            return false;
        }
        const json before = json::parse(GetStateJsonText());
        const std::string text = next.ToJsonText();
        const json after = json::parse(text);
        // value() returns a copy, which the const reference keeps alive; the empty array stands in
        // when there are no slots.
        const json& oldSlots = ParamsRoot(before).value("modSlots", json::array());
        const json& newSlots = ParamsRoot(after).value("modSlots", json::array());
        for (int i = 0; i < 8; ++i) {
            // A slot beyond the end of either list counts as null, so added and removed slots show
            // up as differences. Going from two slots to three with the first two unchanged sends
            // index 2 alone to the engine.
            const json oldSlot = i < int(oldSlots.size()) ? oldSlots[std::size_t(i)] : json();
            const json newSlot = i < int(newSlots.size()) ? newSlots[std::size_t(i)] : json();
            if (oldSlot != newSlot) {
                next.ApplyKeyToEngine(engine_, "modSlots", i, HostTempo());
            }
        }
        RestoreStateJson(text.data(), int(text.size()));
        SetHostDirty();
        RefreshEditorHost(editorHost_);
        return true;
    }
    if (n == "breathe") {
        const json j = json::parse(payload);
        if (!j.is_object() || !j.contains("enabled") || !j["enabled"].is_boolean() || !j.contains("depth") ||
            !j["depth"].is_number()) {
            return false;
        }
        const double depth = j["depth"].get<double>();
        if (!std::isfinite(depth)) {
            return false;
        }
        // The depth goes first, and if it is refused the && leaves the enabled switch untouched.
        return SetHiddenValue("__movementDepth", depth) &&
               SetHiddenValue("__movementEnabled", j["enabled"].get<bool>() ? 1.0 : 0.0);
    }
    if (n == "ribbonPitch") {
        // Text without a number makes stof throw, but it accepts "nan" and "inf", which the next
        // check turns away before the clamp.
        const float pitch = std::stof(payload);
        if (!std::isfinite(pitch)) {
            return false;
        }
        engine_set_ribbon_pitch(engine_, std::clamp(pitch, 0.0f, 127.0f));
        return true;
    }
    if (n == "visualStrum") {
        const json j = json::parse(payload);
        const double intensity = j.value("intensity", 0.7);
        const double position = j.value("position", 0.5);
        if (!std::isfinite(intensity) || !std::isfinite(position)) {
            return false;
        }
        const int skin = int(GetHiddenValue("__visualSkin"));
        // The exciter kind is set before the strum so that the strum sounds with the kind of the
        // skin now showing.
        engine_set_strum_exciter(engine_, VisualSkinStrumKind(skin));
        engine_visual_strum(engine_, float(std::clamp(intensity, 0.0, 1.0)),
                            float(std::clamp(position, 0.0, 1.0)));
        return true;
    }
    if (n == "visualRelease") {
        engine_visual_release(engine_);
        return true;
    }
    if (n == "auto.reseed") {
        // The tick count of the steady clock serves as the seed, so reseeds at different ticks
        // start from different seeds.
        engine_reseed_auto(engine_,
                           std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
        return true;
    }
    if (n == "exciter.reset") {
        Patch next = BuildStateJson();
        // A freshly constructed Patch is the source of the default values.
        const Patch defaults;
        for (const char* key : kExciterResetKeys) {
            next.SetNumber(key, defaults.GetNumber(key));
        }
        // This key is in the list above too, but the reset wants 0 here whatever the default is.
        next.SetNumber("excitationMode", 0.0);
        // Finds the host parameters behind the reset keys and moves them by gesture, so the host
        // follows. A head of -1 marks a key that is not per head. Keys without a host parameter
        // are covered by the engine loop below, which takes the whole list.
        for (int i = 0; i < NParams(); ++i) {
            int head = -1;
            const char* key = PatchKeyForParam(i, &head);
            if (key != nullptr && head == -1 &&
                std::any_of(kExciterResetKeys.begin(), kExciterResetKeys.end(),
                            [&](const char* k) { return std::string_view(k) == key; })) {
                GestureFromPatch(next, i);
            }
        }
        for (const char* key : kExciterResetKeys) {
            next.ApplyKeyToEngine(engine_, key, -1, HostTempo());
        }
        RestoreStatePatch(next);
        slotBKind_ = int(next.GetNumber("exciterSlotBKind"));
        SetHostDirty();
        RefreshEditorHost(editorHost_);
        return true;
    }
    if (n == "voice.words") {
        const json j = json::parse(payload);
        if (!j.is_object() || !j.contains("text") || !j["text"].is_string() || engine_ == nullptr) {
            return false;
        }
        state.voiceText = j["text"].get<std::string>();
        const auto passage = j.find("passage");
        // A missing or non-integer passage is stored as -1, as is the passage of an empty text.
        // The engine gets a null pointer instead of an empty string to clear the words.
        state.passage = passage != j.end() && passage->is_number_integer() ? passage->get<int>() : -1;
        if (state.voiceText.empty()) {
            state.passage = -1;
        }
        engine_set_voice_text(engine_, state.voiceText.empty() ? nullptr : state.voiceText.c_str());
        return true;
    }
    if (n == "exciterA" || n == "exciterB") {
        const int v = std::stoi(payload);
        Patch next = BuildStateJson();
        if (n == "exciterB") {
            // Slot B takes the kind itself, 0 or 3 to 9, whereas slot A takes an editor index that
            // is looked up in a table.
            if (v != 0 && (v < 3 || v > 9)) {
                return false;
            }
            next.SetNumber("exciterSlotBKind", v);
        } else {
            // If the engine has no voice, index 10 falls through to the range check and is
            // refused. Among the plain ones, index 3 becomes kind 7 and index 6 becomes kind 3.
            const bool voice = v == kVoiceExciterIndex && engine_voice_available(engine_);
            if (!voice && (v < 0 || v > 7)) {
                return false;
            }
            // The three keys are written together so that choosing a plain exciter also switches
            // the voice off, and choosing the voice sets slot A to 0.
            next.SetNumber("exciterMode", voice ? kVocalExciterMode : 0);
            next.SetNumber("exciterSlotAKind", voice ? 0 : kSlotAKinds[std::size_t(v)]);
            next.SetNumber("vocalSynth", voice ? 1 : 0);
        }
        for (const char* key : {"exciterMode", "exciterSlotAKind", "exciterSlotBKind"}) {
            next.ApplyKeyToEngine(engine_, key, -1, HostTempo());
        }
        RestoreStatePatch(next);
        exciterMode_ = int(next.GetNumber("exciterMode"));
        slotAKind_ = int(next.GetNumber("exciterSlotAKind"));
        slotBKind_ = int(next.GetNumber("exciterSlotBKind"));
        SetHostDirty();
        RefreshEditorHost(editorHost_);
        return true;
    }
    return std::nullopt;
}

std::optional<bool> Quorvel::HandleTuningMessage(const char* name, const std::string& payload) {
    MessageState& state = GetMessageState();
    PresetLibraryPort& library = *Services().library;
    const std::string_view n(name);
    if (n == "tuningStandard") {
        // The tuning is cleared by emptying its text, its name and the bank name in turn; the
        // chain stops at the first one that fails.
        return SetPatchStringByName("tuningCustomSclText", "") &&
               SetPatchStringByName("tuningCustomSclName", "") && SetPatchStringByName("tuningBankName", "");
    }
    if (n == "tuningBank") {
        const TuningBank* bank = FindTuningBank(payload.c_str());
        if (bank == nullptr) {
            state.error = "Unknown tuning bank";
            return false;
        }
        // An imported tuning is cleared before the bank is named, and the bank's own displayName
        // is stored rather than the payload.
        return SetPatchStringByName("tuningCustomSclText", "") &&
               SetPatchStringByName("tuningCustomSclName", "") &&
               SetPatchStringByName("tuningBankName", bank->displayName);
    }
    if (n == "customScale.select" || n == "customScale.edit") {
        const json j = json::parse(payload);
        if (!j.is_object() || !j.contains("slot") || !j["slot"].is_number_integer()) {
            return false;
        }
        const long long slot = j["slot"].get<long long>();
        if (slot < 0 || slot >= kCustomScaleSlots) {
            return false;
        }
        // Selecting makes the slot the sounding scale. Editing stores new intervals and touches
        // the sound only if that slot is already selected.
        const bool select = n == "customScale.select";
        if (!select) {
            const auto intervals = j.find("intervals");
            if (intervals == j.end() || !intervals->is_array()) {
                return false;
            }
            std::vector<int> values;
            for (const json& x : *intervals) {
                if (!x.is_number_integer()) {
                    return false;
                }
                const long long k = x.get<long long>();
                if (k < INT32_MIN || k > INT32_MAX) {
                    return false;
                }
                values.push_back(int(k));
            }
            // The intervals go to the library first, and are read back from it below, so the patch
            // receives what the library holds.
            if (!LibraryResult(library.SetCustomScale(int(slot), values))) {
                return false;
            }
        }
        const auto scales = library.GetCustomScales();
        // With scaleID 25 the current slot is 25 - 23 = 2; a built-in scale gives a negative
        // number and matches no slot.
        const bool current = int(GetValueByName("scaleID", -1)) - kCustomScaleBase == int(slot);
        if (select || current) {
            // The intervals are in place before scaleID changes, so the newly selected scale does
            // not start with those of another slot.
            if (!SetPatchJsonByName("customScaleIntervals", json(scales[std::size_t(slot)]).dump())) {
                return false;
            }
            if (select && !SetValueByName("scaleID", double(slot + kCustomScaleBase), -1)) {
                return false;
            }
            ApplyHiddenSettings();
        }
        return true;
    }
    if (n == "tuningImport") {
        if (!PathChosen(FilePurpose::ScalaImport, payload)) {
            return false;
        }
        const std::filesystem::path path(payload);
        std::string text;
        std::error_code fsError;
        // The error_code overload reports a bad path as false instead of throwing, so the user
        // gets the message below.
        bool readable = std::filesystem::is_regular_file(path, fsError);
        if (readable) {
            std::ifstream file(path, std::ios::binary);
            // One byte more than the limit is asked for, so an oversized file shows itself by its
            // length: 1048576 bytes pass and 1048577 do not. A shorter file ends with eof and fail
            // set but not bad, and gcount then trims the buffer.
            text.resize(kMaxScalaBytes + 1);
            file.read(text.data(), std::streamsize(text.size()));
            readable = file.is_open() && !file.bad();
            text.resize(readable ? std::size_t(file.gcount()) : 0);
        }
        if (!readable || text.size() > kMaxScalaBytes) {
            state.error = "Cannot read Scala file";
            return false;
        }
        // Counts above the table's 128 notes, ratios of zero or below and non-finite cents are refused here.
        if (const std::string invalid = ValidateScalaImport(text); !invalid.empty()) {
            state.error = invalid;
            return false;
        }
        std::string fileName = path.filename().string();
        // Cuts the name at the first colon: "just.scl:4" becomes "just.scl" and then the stem
        // "just". Without a colon find returns npos and the whole name stays.
        fileName = fileName.substr(0, fileName.find(':'));
        const std::string stem = std::filesystem::path(fileName).stem().string();
        // The tuning travels in the saved state: one that would make it too long to load is refused.
        Patch next = BuildStateJson();
        // This copy only measures the size and is then dropped; the tuning itself is set by the
        // two calls at the end.
        next.SetString("tuningCustomSclName", EnsureUtf8(stem));
        next.SetString("tuningCustomSclText", text);
        if (!FitsSavedState(next)) {
            state.error = "Cannot read Scala file";
            return false;
        }
        return SetPatchStringByName("tuningCustomSclName", EnsureUtf8(stem)) &&
               SetPatchStringByName("tuningCustomSclText", text);
    }
    return std::nullopt;
}

std::optional<bool> Quorvel::HandlePresetMessage(const char* name, const std::string& payload) {
    MessageState& state = GetMessageState();
    PresetLibraryPort& library = *Services().library;
    const std::string_view n(name);
    if (n == "preset.refresh") {
        // The listing returns names rather than success, so the error text left behind decides the
        // result.
        library.ListPresetNames();
        return LibraryResult(library.LastError().empty());
    }
    if (n == "preset.hold") {
        return LibraryResult(library.SetHoldKey(payload == "true"));
    }
    if (n == "preset.favorite") {
        return LibraryResult(library.ToggleFavorite(payload));
    }
    if (n == "preset.load" || n == "preset.step") {
        // The rows are built anew for each load, so the id is checked against the presets as they
        // are now. The id's prefix tells the kind: "f:" factory, "u:" user, "i:" instrument.
        const std::vector<PresetRow> rows = library.BuildPresetRows(BuildFactoryPresetRows(library), false);
        std::string id = payload;
        if (n == "preset.step") {
            const int count = library.FactoryPresetCount();
            if (count <= 0) {
                state.error = kPresetGone;
                return false;
            }
            const std::string presetName = GetCurrentPresetName();
            int w = -1;
            for (int i = 0; i < count; ++i) {
                // Without a current id, as after a restored state, the preset name is compared
                // instead. The loop runs to the end, so the last of several equal names counts.
                const bool match = state.currentID.empty() ? presetName == library.GetFactoryPreset(i).name
                                                           : state.currentID == "f:" + std::to_string(i);
                if (match) {
                    w = i;
                }
            }
            // With 10 presets, stepping back from 0 gives (10 + 0 - 1) % 10 = 9 and stepping on
            // from 9 gives 0. When nothing matches, forward starts at 0; backward needs its own
            // case, since the formula would give 8 and skip the last preset.
            const int next =
                payload == "-1" ? (w == -1 ? count - 1 : (count + w - 1) % count) : (w + 1) % count;
            id = "f:" + std::to_string(next);
        }
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const PresetRow& r) { return r.id == id; });
        if (row == rows.end()) {
            state.error = kPresetGone;
            return false;
        }
        const bool keepTuning = library.GetHoldKey();
        // An instrument row changes the resonator model alone and leaves the rest of the sound, so
        // it does not go through ApplyPresetJson.
        if (row->kind == "instrument" || row->id.starts_with("i:")) {
            const bool ok = SetValueByName("resonatorModel", double(row->resonatorModel), -1);
            if (ok) {
                SetCurrentPresetName(row->name.c_str());
                state.currentID = row->id;
                state.stateText = GetStateJsonText();
            }
            return ok;
        }
        std::string text = row->patchJson;
        if (row->id.starts_with("u:")) {
            if (!IsSafePresetName(row->name)) {
                state.error = kInvalidPresetName;
                return false;
            }
            if (!LibraryResult(library.ReadPreset(row->name, text))) {
                return false;
            }
        }
        const bool factory = row->factoryIndex >= 0 && row->id.starts_with("f:");
        if (factory) {
            const FactoryPreset& record = library.GetFactoryPreset(row->factoryIndex);
            // A factory preset starts from the current state and is written over it: parameter
            // values first, then root and scale, then the record's own patch text, which therefore
            // wins where both set a key.
            Patch next = BuildStateJson();
            const double tempo = EffectiveTempo();
            for (int i = 0; i < kHostParamCount; ++i) {
                next.SetParamNormalized(i, record.values[std::size_t(i)], tempo);
            }
            next.SetNumber("rootNote", record.rootNote);
            next.SetNumber("scaleID", record.scaleID);
            if (record.patchJson != nullptr) {
                next.LoadJsonText(record.patchJson);
            } else if (edition_ == Edition::Effect) {
                ApplyEffectFactoryFields(next, record);
            }
            text = next.ToJsonText();
        }
        const bool ok = ApplyPresetJson(text, row->name, keepTuning);
        if (ok) {
            // Set only after success, because ApplyPresetJson clears the id.
            state.currentID = row->id;
            if (factory) {
                state.stateText = GetStateJsonText();
            }
            if (factory && edition_ == Edition::Effect) {
                const FactoryPreset& record = library.GetFactoryPreset(row->factoryIndex);
                // Input levels and freeze are applied directly from the record, once the preset
                // itself has been loaded.
                ApplyFactoryInputLevels(record);
                engine_set_cloud_freeze(engine_, record.freeze);
            }
        }
        return ok;
    }
    if (n == "preset.save" || n == "preset.saveOverwrite") {
        if (!IsSafePresetName(payload)) {
            state.error = kInvalidPresetName;
            return false;
        }
        std::string saved;
        if (!LibraryResult(
                library.SavePresetAs(payload, GetStateJsonText(), saved, n == "preset.saveOverwrite"))) {
            return false;
        }
        SetCurrentPresetName(saved.c_str());
        // The id is built from the name the library reports back, which need not equal the one
        // asked for.
        state.currentID = "u:" + saved;
        state.stateText = GetStateJsonText();
        return true;
    }
    if (n == "preset.delete") {
        // Accepts a list id or a bare name, so "u:Pad" and "Pad" delete the same preset.
        const std::string presetName = payload.starts_with("u:") ? payload.substr(2) : payload;
        if (!IsSafePresetName(presetName)) {
            state.error = kInvalidPresetName;
            return false;
        }
        if (!LibraryResult(library.DeletePreset(presetName))) {
            return false;
        }
        // Deleting the loaded preset leaves its sound playing and only drops the id, which would
        // otherwise point to a missing row.
        if (state.currentID == "u:" + presetName) {
            state.currentID.clear();
        }
        return true;
    }
    if (n == "preset.import" || n == "preset.importOverwrite") {
        if (!PathChosen(FilePurpose::PresetImport, payload)) {
            return false;
        }
        std::string saved;
        // Importing adds the file to the library without loading it, so the saved name is not used
        // further.
        return LibraryResult(
            library.ImportPresetFile(std::filesystem::path(payload), saved, n == "preset.importOverwrite"));
    }
    if (n == "preset.export") {
        if (!PathChosen(FilePurpose::PresetExport, payload)) {
            return false;
        }
        // Writes the sound as it is now, including edits not yet saved to the preset.
        return LibraryResult(library.OverwritePreset(std::filesystem::path(payload), GetStateJsonText()));
    }
    return std::nullopt;
}

bool Quorvel::HandleEditorMessage(const char* name, const std::string& payload) {
    if (name == nullptr) {
        return false;
    }
    MessageState& state = GetMessageState();
    // Cleared at the start, so the text left afterwards belongs to this message alone.
    state.error.clear();
    if (payload.size() > kMaxPayloadBytes) {
        state.error = kPayloadTooLarge;
        return false;
    }
    // Declared outside the try so that the catch block still knows whether the tuning handler
    // threw.
    bool tuning = false;
    try {
        for (const auto handler : {&Quorvel::HandleRecordingMessage, &Quorvel::HandleSoundMessage,
                                   &Quorvel::HandleTuningMessage, &Quorvel::HandlePresetMessage}) {
            tuning = handler == &Quorvel::HandleTuningMessage;
            if (const std::optional<bool> result = (this->*handler)(name, payload)) {
                if (tuning) {
                    // Tuning keeps its own copy, which survives the clearing done by later
                    // messages. A successful tuning message without a notice copies an empty text
                    // and so removes the old error.
                    state.tuningError = state.error;
                }
                return *result;
            }
        }
    } catch (const std::exception& error) {
        state.error = error.what();
        if (tuning) {
            state.tuningError = state.error;
        }
        return false;
    } catch (...) {
        // Something thrown that is not a std::exception has no text to show, so the error stays as
        // the handler left it.
        return false;
    }
    return false; // not a message of the editor's
}
