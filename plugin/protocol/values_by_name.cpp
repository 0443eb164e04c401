/*
 * Reads and writes single values by name and brings patch, host parameters, engine and hidden
 * settings into line after a write. A read tries the status names, then the hidden "__" values,
 * then a host parameter mapped to the key, and last the patch. A patch write edits a copy of the
 * state and restores the state from it at the end, so a refused key leaves everything as it was.
 * Hidden settings are cached in the message state, and ApplyHiddenSettings sends them to the
 * engine as a group. stateMutex_ guards the patch and the auto-player overrides.
 */
#include "plugin/quorvel.h"

#include "bridge/host_clock.h"
#include "content/patch_params.h"
#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "engine/param_table.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/protocol/hidden_values.h"
#include "plugin/protocol/message_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

// Values by name: status values, hidden settings, then patch keys kept in step with the host
// parameters that map to them. UI thread.

namespace {

constexpr int kClockLoadAttempts = 3;
constexpr int kMaxAutoNotes = 64;
// Leaves out 5, the drift pattern below, so arpeggio choices 0 to 7 map to 1, 2, 3, 4, 6, 7, 8 and
// 9.
constexpr std::array<int, 8> kArpPatterns = {1, 2, 3, 4, 6, 7, 8, 9};
constexpr int kDroneAutoPattern = 5;

// The auto-player pattern of the hidden mode (0 off, 1 arpeggio, 2 drift) and arpeggio choice.
int AutoPattern(double mode, double arpPattern) {
    if (int(mode) == 2) {
        return kDroneAutoPattern;
    }
    // Choice 4 gives pattern 6, and an out-of-range 12 is held at 7 and gives 9. A mode other than
    // 1 or 2 gives 0, which is off.
    return int(mode) == 1 ? kArpPatterns[std::size_t(std::clamp(int(arpPattern), 0, 7))] : 0;
}

bool IsTuningKey(std::string_view name) {
    return name.starts_with("tuning");
}

bool IsInputLevelKey(std::string_view name) {
    return name == "inputSendLevel" || name == "inputDryLevel" || name == "inputCloudLevel";
}

// The first host parameter at or after from whose patch key and slot match, or -1.
int NextParamForKey(const char* name, int slot, int from) {
    // A negative start counts as 0. PatchKeyWrite walks all matches by passing the last result
    // plus one.
    for (int i = std::max(0, from); i < kHostParamCount; ++i) {
        int head = -1;
        const char* key = PatchKeyForParam(i, &head);
        if (key != nullptr && std::strcmp(key, name) == 0 && head == slot) {
            return i;
        }
    }
    return -1;
}

// NextParamForKey from 0, through a table sorted by key, slot and index (the editor reads values by
// name many times a tick).
int FirstParamForKey(const char* name, int slot) {
    struct Entry {
        const char* key;
        int head;
        int index;
    };
    const auto before = [](const Entry& a, const Entry& b) {
        const int c = std::strcmp(a.key, b.key);
        // The index comes last in the order, so among parameters that share a key and slot the
        // lowest stands first, the same one that NextParamForKey finds.
        return c != 0 ? c < 0 : (a.head != b.head ? a.head < b.head : a.index < b.index);
    };
    // Built once, on the first call, and kept until the process ends. The entries hold bare
    // pointers, so the keys from PatchKeyForParam have to live as long.
    static const auto table = [&] {
        std::array<Entry, kHostParamCount> entries{};
        for (int i = 0; i < kHostParamCount; ++i) {
            int head = -1;
            const char* key = PatchKeyForParam(i, &head);
            // A parameter without a patch key still fills its place, as an empty key with index
            // -1. The index test in the return rejects such entries even when the name asked for
            // is empty.
            entries[std::size_t(i)] = {key != nullptr ? key : "", head, key != nullptr ? i : -1};
        }
        std::sort(entries.begin(), entries.end(), before);
        return entries;
    }();
    // Index -1 sorts ahead of the real indices, so lower_bound lands on the first entry with this
    // key and slot, if there is one.
    const Entry probe{name, slot, -1};
    const auto it = std::lower_bound(table.begin(), table.end(), probe, before);
    return it != table.end() && it->index >= 0 && std::strcmp(it->key, name) == 0 && it->head == slot
               ? it->index
               : -1;
}

} // namespace

EditorServices& Quorvel::Services() {
    return *services_;
}

void Quorvel::InstallEditorServices(EditorServices services) {
    // Only the services handed in replace the present ones; a null member leaves its counterpart
    // in place.
    EditorServices& mine = Services();
    if (services.library != nullptr) {
        mine.library = std::move(services.library);
    }
    if (services.recorder != nullptr) {
        mine.recorder = std::move(services.recorder);
    }
    if (services.dialogs != nullptr) {
        mine.dialogs = std::move(services.dialogs);
    }
    if (services.shell != nullptr) {
        mine.shell = std::move(services.shell);
    }
}

double Quorvel::HostTempo() const {
    // Zero stands for "no host tempo", whether the program runs standalone or the host reports
    // nothing usable. "__hosted" is read from this.
    if (GetAPI() == qvf::HostApi::Standalone) {
        return 0.0;
    }
    const double tempo = GetTempo();
    return tempo > 0.0 ? tempo : 0.0;
}

double Quorvel::EffectiveTempo() const {
    // Takes the lock itself, so code that already holds stateMutex_ must call HostOrPatchTempo
    // instead; the mutex is not recursive and would deadlock.
    std::lock_guard<std::mutex> lock(stateMutex_);
    return HostOrPatchTempo(patch_);
}

void Quorvel::SetHostDirty() {
    if (GetAPI() != qvf::HostApi::Standalone) {
        DirtyParametersFromUI();
    }
}

void Quorvel::GestureParam(int index, double plainValue) {
    qvf::Param* p = GetParam(index);
    if (p == nullptr || !std::isfinite(plainValue)) {
        return;
    }
    // The host gets begin, one value and end as a closed gesture. The value is constrained in
    // plain units first, and the outer clamp keeps what is sent within 0 to 1.
    BeginInformHostOfParamChange(index);
    SendParameterValueFromUI(index, std::clamp(p->ToNormalized(p->Constrain(plainValue)), 0.0, 1.0));
    EndInformHostOfParamChange(index);
}

void Quorvel::GestureFromPatch(const Patch& patch, int index) {
    GestureParam(index, patch.GetParamNormalized(index, EffectiveTempo()));
}

double Quorvel::GetValueByName(const char* name, int slot) {
    if (name == nullptr) {
        return 0.0;
    }
    const std::string_view n(name);
    if (n == "__clockBufferSeconds" || n == "__clockBpm" || n == "__clockSampleRate") {
        ClockSettings settings;
        bool loaded = false;
        // TryLoad can fail, so it gets three attempts; after that the settings come from a copy of
        // the patch.
        for (int attempt = 0; attempt < kClockLoadAttempts && !loaded; ++attempt) {
            loaded = clockSettings_.TryLoad(settings);
        }
        if (!loaded) {
            settings = CopyPatch().GetClockSettings();
        }
        const ClockContext context = BuildClockContext(settings, engine_, HostTempo(), GetSampleRate());
        return n == "__clockBufferSeconds" ? context.bufferSeconds
                                           : (n == "__clockBpm" ? context.bpm : context.sampleRate);
    }
    if (n == "__inputLevel") {
        return inputLevelFollower_.load(std::memory_order_relaxed);
    }
    if (n == "__autoEnabled") {
        return engine_get_auto_enabled(engine_) ? 1.0 : 0.0;
    }
    if (n == "__externalAvailable") {
        return edition_ == Edition::Effect ? 1.0 : 0.0;
    }
    if (n == "__voiceAvailable") {
        return engine_voice_available(engine_) ? 1.0 : 0.0;
    }
    if (n == "__hosted") {
        return HostTempo() > 0.0 ? 1.0 : 0.0;
    }
    if (n == "__standalone") {
        return GetAPI() == qvf::HostApi::Standalone ? 1.0 : 0.0;
    }
    if (n == "__freeze") {
        return engine_get_cloud_freeze(engine_) ? 1.0 : 0.0;
    }
    if (n == "__reverbHold") {
        return engine_get_reverb_freeze(engine_) ? 1.0 : 0.0;
    }
    if (n == "__tuningActive" || n == "__tuningDegrees") {
        std::lock_guard<std::mutex> lock(stateMutex_);
        const int degrees = patch_.GetTuningDegreeCount();
        return n == "__tuningDegrees" ? double(degrees) : (degrees > 0 ? 1.0 : 0.0);
    }
    // Has to follow the status names above, since this prefix matches them too and would look them
    // up as hidden values.
    if (n.starts_with("__")) {
        return GetHiddenValue(name);
    }
    // In the effect edition the input levels live in members that the audio code reads. In the
    // other edition the names fall through to the patch.
    if (edition_ == Edition::Effect && IsInputLevelKey(n)) {
        return n == "inputSendLevel" ? inputSendLevel_
                                     : (n == "inputDryLevel" ? inputDryLevel_ : inputCloudLevel_);
    }
    // A key mapped to a host parameter is answered from the parameter, because a host change
    // arrives in OnParamChange, which does not itself write the patch.
    const int index = FirstParamForKey(name, slot);
    if (index >= 0) {
        const double value = GetParam(index)->Value();
        std::lock_guard<std::mutex> lock(stateMutex_);
        return patch_.ParamNumberAfterSet(index, value);
    }
    if (n == "exciterMode") {
        return exciterMode_;
    }
    if (n == "exciterSlotAKind") {
        return slotAKind_;
    }
    if (n == "exciterSlotBKind") {
        return slotBKind_;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    return patch_.GetNumber(name, slot);
}

bool Quorvel::SetValueByName(const char* name, double value, int slot) {
    if (name == nullptr || !std::isfinite(value)) {
        return false;
    }
    const std::string_view n(name);
    if (n == "__autoEnabled") {
        if (engine_ == nullptr) {
            return false;
        }
        engine_set_auto_enabled(engine_, value != 0.0);
        SetHostDirty();
        return true;
    }
    // Unlike the auto-player switch, these two do not mark the host project as changed.
    if (n == "__freeze" || n == "__reverbHold") {
        if (engine_ == nullptr) {
            return false;
        }
        if (n == "__freeze") {
            engine_set_cloud_freeze(engine_, value != 0.0);
        } else {
            engine_set_reverb_freeze(engine_, value != 0.0);
        }
        return true;
    }
    // SetHiddenValue sends StatusSettable names back to this method, so each of them needs a
    // branch above. One without would bounce between the two methods without end.
    if (n.starts_with("__")) {
        return SetHiddenValue(name, value);
    }
    if (edition_ == Edition::Effect && IsInputLevelKey(n)) {
        // The input levels have no slots, so a slot number is refused. A value of 1.4 goes on as
        // 1.
        if (slot != -1) {
            return false;
        }
        value = std::clamp(value, 0.0, 1.0);
    }
    return PatchKeyWrite(name, value, slot);
}

// Change a copy of the state patch, bring the host parameters in line with gestures, push the one
// key into the engine, then restore the state from the copy so patch, host, engine and the kept
// state bytes agree.
bool Quorvel::PatchKeyWrite(const char* name, double value, int slot) {
    Patch next = BuildStateJson();
    // A key or slot that the patch refuses ends here, before host or engine have seen anything.
    if (!next.SetNumber(name, value, slot)) {
        return false;
    }
    // Several parameters may map to one key and slot, and each gets its own gesture.
    for (int i = NextParamForKey(name, slot, 0); i >= 0; i = NextParamForKey(name, slot, i + 1)) {
        GestureFromPatch(next, i);
    }
    const std::string_view n(name);
    if (IsTuningKey(n)) {
        next.SetNumber("hasHostTuningState", 1.0);
    }
    next.ApplyKeyToEngine(engine_, name, slot, HostTempo());
    // Read back from the copy rather than from the argument, so the members hold the number the
    // patch accepted.
    if (n == "exciterMode") {
        exciterMode_ = int(next.GetNumber(name));
    } else if (n == "exciterSlotAKind") {
        slotAKind_ = int(next.GetNumber(name));
    } else if (n == "exciterSlotBKind") {
        slotBKind_ = int(next.GetNumber(name));
    }
    RestoreStatePatch(next);
    // The auto-player's notes come from the patch's scale, so a new tuning, root or scale has to
    // be sent again. This must follow the restore, because GetAutoOctaveList reads patch_.
    if (IsTuningKey(n) || n == "rootNote" || n == "scaleID") {
        ApplyHiddenSettings();
    }
    SetHostDirty();
    RefreshEditorHost(editorHost_);
    return true;
}

double Quorvel::GetHiddenValue(const char* name) {
    if (name == nullptr) {
        return 0.0;
    }
    const std::string_view n(name);
    // The next two names are views of host parameters and skip the cache. Rest probability is the
    // complement of density: a density of 0.75 reads as 0.25.
    if (n == "__autoLoopLock") {
        return GetParam(param::kAutoTuringLock)->Value();
    }
    if (n == "__autoRestProbability") {
        return 1.0 - GetParam(param::kAutoTuringDensity)->Value();
    }
    MessageState& state = GetMessageState();
    // The first read fills the cache at the end of this method. While the entry stands, later
    // reads stop here and ask neither the overrides nor the preferences.
    const auto it = state.hidden.find(n);
    if (it != state.hidden.end()) {
        return it->second;
    }
    double fallback = HiddenValueDefault(name);
    {
        // A restored state's auto-player values stand in for the built-in defaults.
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (n == "__autoGate" && autoOverrides_.gatePresent) {
            fallback = autoOverrides_.gate;
        } else if (n == "__autoVelocityJitter" && autoOverrides_.jitterPresent) {
            fallback = autoOverrides_.jitter;
        }
    }
    // Preferences and a restored chunk are outside input: what they hold obeys the rules of a set.
    const double value = HiddenValueStored(
        name, IsHiddenValueOverride(name) ? fallback : Services().library->GetPreference(n, fallback));
    state.hidden.emplace(std::string(n), value);
    return value;
}

bool Quorvel::SetHiddenValue(const char* name, double value) {
    if (name == nullptr || !std::isfinite(value)) {
        return false;
    }
    const HiddenKind kind = HiddenValueKind(name);
    const std::string_view n(name);
    switch (kind) {
    case HiddenKind::Status:
    case HiddenKind::Unknown:
        return false;
    case HiddenKind::StatusSettable:
        return SetValueByName(name, value, -1);
    case HiddenKind::Parameter:
        if (n == "__autoLoopLock") {
            GestureParam(param::kAutoTuringLock, std::clamp(value, 0.0, 1.0));
        } else {
            // The reverse of the read: a rest probability of 0.25 becomes a density of 0.75.
            GestureParam(param::kAutoTuringDensity, std::clamp(1.0 - value, 0.0, 1.0));
        }
        RefreshEditorHost(editorHost_);
        return true;
    case HiddenKind::Setting:
    case HiddenKind::Transient:
        break;
    }
    const double stored = HiddenValueStored(name, value);
    MessageState& state = GetMessageState();
    if (kind != HiddenKind::Transient) {
        PresetLibraryPort& library = *Services().library;
        // Saving comes first: if it fails, cache and engine stay as they were, and the error waits
        // in the message state for the preset topics to report.
        if (!library.SetPreference(n, stored)) {
            state.error = library.LastError();
            return false;
        }
        if (std::string notice = library.TakeNotice(); !notice.empty()) {
            state.error = std::move(notice);
        }
    }
    // The cache has to be written before the steps below, which read the new value back through
    // GetHiddenValue.
    state.hidden[std::string(n)] = stored;
    // The auto-player's values also travel in the state chunk, so a project reopens with them.
    if (n == "__autoGate") {
        StoreAutoGate(float(stored));
    } else if (n == "__autoVelocityJitter") {
        StoreAutoJitter(int(stored));
    } else if (n == "__autoMode" || n == "__autoArpPattern" || n == "__autoProbability") {
        float fourth = 0.25f;
        {
            // The lock ends with this small block, because GetHiddenValue below may take it again.
            // The fourth value is only carried over; none of the three names changes it.
            std::lock_guard<std::mutex> lock(stateMutex_);
            fourth = autoOverrides_.fourth;
        }
        StoreAutoOverrides(AutoPattern(GetHiddenValue("__autoMode"), GetHiddenValue("__autoArpPattern")),
                           float(ParamValueAt(param::kAutoTuringLock)),
                           float(GetHiddenValue("__autoProbability")), fourth);
    }
    if (HiddenValueAppliesSettings(name)) {
        ApplyHiddenSettings();
    }
    RefreshEditorHost(editorHost_);
    return true;
}

std::string Quorvel::GetPatchStringByName(const char* name) const {
    if (name == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    return patch_.GetString(name);
}

bool Quorvel::SetPatchStringByName(const char* name, const std::string& text) {
    if (name == nullptr) {
        return false;
    }
    Patch next = BuildStateJson();
    if (!next.SetString(name, text)) {
        return false;
    }
    const bool tuning = IsTuningKey(name);
    if (tuning) {
        next.SetNumber("hasHostTuningState", 1.0);
    }
    // Tested after the tuning flag is added, so the check sees the state as it would be kept, and
    // before engine or state are touched.
    if (!FitsSavedState(next)) {
        return false;
    }
    next.ApplyKeyToEngine(engine_, name, -1, HostTempo());
    RestoreStatePatch(next);
    if (tuning) {
        ApplyHiddenSettings();
    }
    SetHostDirty();
    RefreshEditorHost(editorHost_);
    return true;
}

bool Quorvel::SetPatchJsonByName(const char* name, const std::string& json) {
    if (name == nullptr) {
        return false;
    }
    Patch next = BuildStateJson();
    if (!next.SetJson(name, json) || !FitsSavedState(next)) {
        return false;
    }
    // Read once, so that one tempo serves the whole loop and the lock is not taken for each
    // parameter.
    const double tempo = EffectiveTempo();
    // One JSON value can reach several parameters, so the whole table is walked and not just the
    // parameters mapped to the name.
    for (int i = 0; i < NParams(); ++i) {
        const double v = next.GetParamNormalized(i, tempo);
        if (std::isfinite(v) && v != GetParam(i)->Value()) {
            GestureParam(i, v);
        }
    }
    next.ApplyKeyToEngine(engine_, name, -1, HostTempo());
    RestoreStatePatch(next);
    SetHostDirty();
    RefreshEditorHost(editorHost_);
    return true;
}

std::vector<float> Quorvel::GetAutoOctaveList() {
    // Read before the lock is taken: GetHiddenValue locks stateMutex_ itself on a first read, and
    // calling it below would deadlock.
    const int periods = int(GetHiddenValue("__autoOctaves"));
    std::lock_guard<std::mutex> lock(stateMutex_);
    return patch_.GetScaleNotes(periods);
}

void Quorvel::ApplyHiddenSettings() {
    // Callers must not hold stateMutex_, since GetHiddenValue and GetAutoOctaveList both lock it.
    if (engine_ == nullptr) {
        return;
    }
    // Relies on the rows from length to density standing next to each other in the parameter
    // table.
    for (int i = param::kAutoTuringLength; i <= param::kAutoTuringDensity; ++i) {
        engine_apply_param(engine_, i, ParamValueAt(i), nullptr, nullptr);
    }
    const int pattern = AutoPattern(GetHiddenValue("__autoMode"), GetHiddenValue("__autoArpPattern"));
    engine_set_auto_pattern(engine_, pattern);
    engine_set_auto_probability(engine_, float(GetHiddenValue("__autoProbability")));
    engine_set_auto_gate(engine_, float(GetHiddenValue("__autoGate")));
    engine_set_auto_velocity(engine_, int(GetHiddenValue("__autoVelocity")),
                             int(GetHiddenValue("__autoVelocityJitter")));
    engine_set_auto_octaves(engine_, int(GetHiddenValue("__autoOctaves")));
    const std::vector<float> notes = GetAutoOctaveList();
    // An empty list is not sent, so the engine keeps the notes it had. A list of 100 is cut to its
    // first 64.
    if (!notes.empty()) {
        engine_set_auto_notes(engine_, notes.data(), std::min(int(notes.size()), kMaxAutoNotes));
    }
    engine_set_movement(engine_, GetHiddenValue("__movementEnabled") != 0.0,
                        float(GetHiddenValue("__movementDepth")));
    engine_set_delay_time_change(engine_, int(GetHiddenValue("__delayTimeChange")));
    engine_set_velocity_brightness(engine_, GetHiddenValue("__velocityBrightness") != 0.0);
}
