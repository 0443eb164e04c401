/*
 * Saves the parameters, the patch and the side band into a host chunk and restores them from one.
 * Saving reads the live values and merges them into a copy of the patch. Loading first parses the
 * blocks into locals, then sets the parameters, the patch and the side band, pushes the result to
 * the engine and finally sends the touched parameters again. The patch, the restored bytes, the
 * preset name and the auto overrides are guarded by stateMutex_, a plain mutex that many methods
 * here lock themselves, so it must not be held when they are called.
 */
#include "plugin/quorvel.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "content/presets/factory_presets.h"
#include "editions/fx/effect_edition.h"
#include "engine/param_table.h"
#include "plugin/editor/editor_host.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/route_log.h"
#include "plugin/state/state_peek.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The state chunk: a parameter block (71 plain values, then the side-band record's words) and a
// state JSON block. Everything from the host is checked before anything changes.

namespace {

constexpr std::int32_t Tag(const char (&code)[5]) {
    // Going through uint8_t keeps a negative char from spreading its sign into the higher bytes.
    // The first letter lands in the lowest byte.
    return std::int32_t(std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
                        std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24);
}
constexpr std::int32_t kParamBlockTag = Tag("QVPH");
constexpr std::int32_t kStateJsonTag = Tag("QVES");
constexpr std::int32_t kBlockVersion = 1;
constexpr std::int32_t kMaxStateJsonBytes = Quorvel::kMaxStateJsonBytes;
constexpr int kParams = 71;
constexpr int kOldChunkParamCount = 58;

// At most the loader's limit, never cut inside a UTF-8 sequence.
std::string CapPresetName(const std::string& name) {
    std::size_t n = std::min(name.size(), SideBandRecord::kMaxNameBytes);
    // Bytes of the form 10xxxxxx continue a character. If the first byte to be dropped is one, the
    // cut moves back to the character's start: with a two-byte character at 4095 and 4096, n goes
    // from 4096 to 4095.
    while (n < name.size() && n > 0 && (std::uint8_t(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    return name.substr(0, n);
}

// std::clamp would hand a NaN straight through, hence the test first. Infinities take the fallback
// too, not the nearer bound.
float Clamp01Or(float x, float fallback) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : fallback; }

// A state JSON block at q, or no block (the position stays q).
bool ReadStateJsonBlock(const qvf::ByteChunk& chunk, int q, std::string& text, int& end) {
    std::int32_t tag = 0;
    std::int32_t version = 0;
    std::int32_t length = 0;
    int at = chunk.Get(&tag, q);
    // Each position is checked before the next read uses it, and length is known not to be
    // negative before it is cast to size_t. On failure neither text nor end is written.
    if (at < 0 || tag != kStateJsonTag || (at = chunk.Get(&version, at)) < 0 || version < 1 ||
        (at = chunk.Get(&length, at)) < 0 || length < 0 || length > kMaxStateJsonBytes ||
        !chunk.Fits(at, std::size_t(length))) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(chunk.Data()) + at, std::size_t(length));
    end = at + length;
    return true;
}

} // namespace

// The host's tempo counts only outside the standalone app and when positive; next comes the
// patch's own tempo, and 120 when that is missing, not finite or not positive.
double Quorvel::HostOrPatchTempo(const Patch& patch) const {
    const double host = GetTempo();
    if (GetAPI() != qvf::HostApi::Standalone && host > 0.0) {
        return host;
    }
    const double own = patch.GetNumber("tempoBpm");
    return std::isfinite(own) && own > 0.0 ? own : 120.0;
}

Patch Quorvel::CopyPatch() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return patch_;
}

// Works on a copy taken under the lock, so the live values written below never reach patch_
// itself.
Patch Quorvel::BuildStateJson() const {
    Patch state;
    bool restored = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state = patch_;
        restored = !restoredStateBytes_.empty();
    }
    state.SetSampleRate(GetSampleRate());
    const double tempo = HostOrPatchTempo(state);
    state.SetNumber("tempoBpm", tempo);
    for (int i = 0; i < NParams(); ++i) {
        state.SetParamNormalized(i, ParamValueAt(i), tempo);
    }
    // After a restore the patch's own exciter numbers are kept; without one the members supply
    // them.
    if (!restored) {
        state.SetNumber("exciterMode", exciterMode_);
        state.SetNumber("exciterSlotAKind", slotAKind_);
        state.SetNumber("exciterSlotBKind", slotBKind_);
    }
    if (edition_ == Edition::Effect) {
        state.SetNumber("inputSendLevel", inputSendLevel_);
        state.SetNumber("inputDryLevel", inputDryLevel_);
        state.SetNumber("inputCloudLevel", inputCloudLevel_);
    }
    return state;
}

std::string Quorvel::GetStateJsonText() const { return BuildStateJson().ToJsonText(); }

int Quorvel::GetRestoredStateSize() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return int(restoredStateBytes_.size());
}

// A text of acceptable length is loaded. A null, empty or overlong one resets to a default patch
// instead, which is a different outcome from a text that does not parse.
void Quorvel::RestoreStateJson(const char* bytes, int length) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (bytes != nullptr && length > 0 && length <= kMaxStateJsonBytes) {
        // Loading into a copy means a failed parse cannot leave patch_ half changed.
        Patch next = patch_;
        if (!next.LoadJsonText(bytes, length)) {
            // A text that does not parse leaves the previous state in place.
            std::fprintf(stderr, "Quorvel: a state's patch text of %d bytes does not parse; patch kept\n",
                         length);
            return;
        }
        next.SetSampleRate(GetSampleRate());
        next.SetDirectClockApply(false);
        patch_ = std::move(next);
        patchSampleRate_ = GetSampleRate();
        const double vocal = patch_.GetNumber("vocalSynth");
        // Without the finite test a NaN would count as "on", since it compares unequal to zero.
        vocalSynth_ = std::isfinite(vocal) && vocal != 0.0;
        clockSettings_.Store(patch_.GetClockSettings());
        restoredStateBytes_.assign(bytes, bytes + length);
    } else {
        // Empty bytes are the mark for "nothing restored" that BuildStateJson and PushEditorState
        // test.
        restoredStateBytes_.clear();
        patch_ = Patch();
        patchSampleRate_ = 0.0;
        patch_.SetDirectClockApply(false);
        vocalSynth_ = false;
        if (edition_ == Edition::Effect) {
            patch_.SetNumber("exciterMode", kVocalExciterMode);
            inputSendLevel_ = 0.5f;
            inputDryLevel_ = 1.0f;
            inputCloudLevel_ = 1.0f;
        }
        clockSettings_.Store(patch_.GetClockSettings());
    }
    // True only after a text was loaded, as the reset above leaves the bytes empty. A level that
    // is not finite keeps its current value.
    if (edition_ == Edition::Effect && !restoredStateBytes_.empty()) {
        inputSendLevel_ = Clamp01Or(patch_.GetFloat("inputSendLevel"), inputSendLevel_);
        inputDryLevel_ = Clamp01Or(patch_.GetFloat("inputDryLevel"), inputDryLevel_);
        inputCloudLevel_ = Clamp01Or(patch_.GetFloat("inputCloudLevel"), inputCloudLevel_);
    }
    // The baseline is the parameter values at this moment, so a load must set the parameters
    // before it restores the text; otherwise they would all look touched by the user.
    ResetParamBaseline();
    // The engine call below runs without the lock.
    lock.unlock();
    if (edition_ == Edition::Effect) {
        engine_set_source_level(engine_, inputCloudLevel_);
    }
}

// Goes through the text form so that a patch from inside the program follows the same path as a
// saved one and leaves the same restored bytes behind. A text of exactly the limit still passes
// here and in RestoreStateJson.
void Quorvel::RestoreStatePatch(const Patch& patch) {
    const std::string text = patch.ToJsonText();
    if (text.size() > std::size_t(kMaxStateJsonBytes)) {
        // As a state load would read it, it would reset the sound to the defaults.
        std::fprintf(stderr, "Quorvel: a patch text of %zu bytes is past the state's limit; patch kept\n",
                     text.size());
        return;
    }
    RestoreStateJson(text.data(), int(text.size()));
}

bool Quorvel::FitsSavedState(const Patch& patch) {
    return patch.ToJsonText().size() <= std::size_t(kMaxStateJsonBytes);
}

// Takes no lock; RestoreStateJson calls it with stateMutex_ held.
void Quorvel::ResetParamBaseline() {
    for (int i = 0; i < NParams(); ++i) {
        paramBaseline_[std::size_t(i)] = ParamValueAt(i);
    }
    touchedMask_ = {0, 0};
}

// Bits are only added here: a parameter seen away from its baseline stays marked even if it later
// returns, until the mask is reset or replaced by a load.
std::array<std::uint64_t, 2> Quorvel::CollectTouchedMask() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    for (int i = 0; i < NParams(); ++i) {
        if (!(ParamValueAt(i) == paramBaseline_[std::size_t(i)])) {
            // Parameter 70 gives word 70 >> 6 = 1 and bit 70 & 63 = 6.
            touchedMask_[std::size_t(i >> 6)] |= 1ull << (i & 63);
        }
    }
    return touchedMask_;
}

void Quorvel::StoreAutoOverrides(int pattern, float lock, float probability, float fourth) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    (void)lock; // the lock travels as parameter 58
    autoOverrides_.present = true;
    autoOverrides_.pattern = pattern;
    autoOverrides_.probability = probability;
    autoOverrides_.fourth = fourth;
}

void Quorvel::StoreAutoGate(float gate) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    autoOverrides_.gatePresent = true;
    autoOverrides_.gate = gate;
}

void Quorvel::StoreAutoJitter(int jitter) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    autoOverrides_.jitterPresent = true;
    autoOverrides_.jitter = jitter;
}

void Quorvel::SetCurrentPresetName(const char* name) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    currentPresetName_ = name != nullptr ? name : "";
}

std::string Quorvel::GetCurrentPresetName() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return currentPresetName_;
}

SideBandRecord Quorvel::CollectSideBand() const {
    SideBandRecord rec;
    rec.levelsPresent = true;
    rec.inputSendLevel = inputSendLevel_;
    rec.inputDryLevel = inputDryLevel_;
    rec.inputCloudLevel = inputCloudLevel_;
    // Without an engine the freeze state is unknown, so it is left out of the record rather than
    // saved as off.
    if (engine_ != nullptr) {
        rec.freezePresent = true;
        rec.cloudFreeze = engine_get_cloud_freeze(engine_);
    }
    // Must come before the guard below, because CollectTouchedMask locks the same mutex itself.
    const auto mask = CollectTouchedMask();
    rec.maskWords = {mask[0], mask[1]};
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (autoOverrides_.present) {
        rec.autoPresent = true;
        rec.autoPattern = autoOverrides_.pattern;
        rec.autoProbability = autoOverrides_.probability;
        rec.autoFourth = autoOverrides_.fourth;
    }
    // Read from the live parameter and written even when no overrides are stored; autoPresent
    // tells the reader whether to use it.
    rec.turingLock = float(ParamValueAt(param::kAutoTuringLock));
    if (autoOverrides_.gatePresent) {
        rec.gatePresent = true;
        rec.autoGate = autoOverrides_.gate;
    }
    if (autoOverrides_.jitterPresent) {
        rec.jitterPresent = true;
        rec.velocityJitter = autoOverrides_.jitter;
    }
    rec.namePresent = true;
    rec.presetName = CapPresetName(currentPresetName_);
    return rec;
}

// Decoding checks only the record's layout, so the values are brought into range here. Parts whose
// flag is unset keep their current state.
void Quorvel::ApplySideBand(const SideBandRecord& rec) {
    if (rec.levelsPresent) {
        inputSendLevel_ = Clamp01Or(rec.inputSendLevel, 0.0f);
        inputDryLevel_ = Clamp01Or(rec.inputDryLevel, 0.0f);
        SetInputCloudLevel(rec.inputCloudLevel);
    }
    if (rec.freezePresent) {
        engine_set_cloud_freeze(engine_, rec.cloudFreeze);
    }
    if (rec.namePresent) {
        SetCurrentPresetName(rec.presetName.c_str());
    }
    bool autoChanged = false;
    if (rec.autoPresent) {
        // Locks and releases the mutex itself, which is why the guard is taken only afterwards.
        StoreAutoOverrides(std::clamp(rec.autoPattern, 0, 9), Clamp01Or(rec.turingLock, 0.85f),
                           Clamp01Or(rec.autoProbability, 1.0f), Clamp01Or(rec.autoFourth, 0.25f));
        std::lock_guard<std::mutex> guard(stateMutex_);
        autoPlay_.pattern = autoOverrides_.pattern;
        autoPlay_.probability = autoOverrides_.probability;
        autoChanged = true;
    }
    // A gate that is not finite is dropped entirely, and an earlier override then stays in force.
    if (rec.gatePresent && std::isfinite(rec.autoGate)) {
        const float gate = std::clamp(rec.autoGate, 0.05f, 1.0f);
        StoreAutoGate(gate);
        autoPlay_.gate = gate;
        autoChanged = true;
    }
    if (rec.jitterPresent) {
        const int jitter = std::clamp(rec.velocityJitter, 0, 64);
        StoreAutoJitter(jitter);
        autoPlay_.velocityJitter = jitter;
        autoChanged = true;
    }
    // One call covers the overrides, gate and jitter together, with autoPlay_ keeping its former
    // values for whatever the record lacked.
    if (autoChanged) {
        engine_apply_auto_settings(engine_, autoPlay_);
    }
}

bool Quorvel::PeekStateExciterModes(const std::string& text, double sampleRate) {
    // The peek writes to locals, so a text that fails leaves all three members as they were. Note
    // that it takes slot B before slot A.
    int mode = exciterMode_;
    int slotB = slotBKind_;
    int slotA = slotAKind_;
    if (!PeekExciterModes(engine_, sampleRate, text.data(), int(text.size()), &mode, &slotB, &slotA)) {
        return false;
    }
    exciterMode_ = mode;
    slotBKind_ = slotB;
    slotAKind_ = slotA;
    return true;
}

// Rebuilds the state text from the live values, makes it the new restored text and applies it to
// the engine. Does nothing until a state text has been restored, so a plain parameter load or a
// first factory preset passes through without effect.
void Quorvel::PushEditorState() {
    if (engine_ == nullptr || GetRestoredStateSize() == 0) {
        return;
    }
    // Built before the guard is taken, since building it locks the same mutex.
    const std::string text = GetStateJsonText();
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        restoredStateBytes_.assign(text.begin(), text.end());
    }
    if (text.empty()) {
        return;
    }
    // Besides reading the exciter values, this applies the whole patch to the engine; the mode set
    // next depends on the members it updates.
    const bool decoded = PeekStateExciterModes(text, GetSampleRate());
    engine_set_exciter_mode(engine_, EffectiveExciterMode());
    RefreshEditorHost(editorHost_);
    if (RouteLogEnabled()) {
        std::fprintf(stderr, "[QV-D4-ROUTE] editor-state patch push (%s) from %d state bytes, editor %s\n",
                     decoded ? "applied" : "NOT DECODED", int(text.size()), EditorOpened() ? "OPEN" : "NEVER OPENED");
    }
}

bool Quorvel::SerializeState(qvf::ByteChunk& chunk) const {
    std::vector<double> words;
    words.reserve(std::size_t(kParams) + 16);
    for (int i = 0; i < NParams(); ++i) {
        words.push_back(ParamValueAt(i));
    }
    // The record's bits are copied into doubles unchanged; a numeric conversion would destroy
    // them. With 71 values and a 10-word record the block's count is 81, and the loader gets back
    // to 81 - 10 = 71 values.
    for (std::uint64_t w : CollectSideBand().Encode()) {
        double d = 0.0;
        std::memcpy(&d, &w, sizeof d);
        words.push_back(d);
    }
    chunk.Put(kParamBlockTag);
    chunk.Put(kBlockVersion);
    chunk.Put(std::int32_t(words.size()));
    for (double w : words) {
        chunk.Put(w);
    }
    const std::string text = GetStateJsonText();
    chunk.Put(kStateJsonTag);
    chunk.Put(kBlockVersion);
    chunk.Put(std::int32_t(text.size()));
    chunk.PutBytes(text.data(), text.size());
    return true;
}

// Returns the position after the last byte used, or -1 for a chunk it refuses. The refusals all
// come before the first change to a parameter, so a refused chunk leaves the state as it was.
int Quorvel::UnserializeState(const qvf::ByteChunk& chunk, int startPos) {
    std::int32_t tag = 0;
    std::int32_t version = 0;
    std::int32_t count = 0;
    int pos = chunk.Get(&tag, startPos);
    if (pos < 0 || tag != kParamBlockTag) {
        return -1; // no framework fallback format exists to restore from
    }
    pos = chunk.Get(&version, pos);
    // A negative count is turned away before the cast to size_t, where it would become huge.
    // Unlike the text block and the side-band record, this block must have exactly the known
    // version.
    if (pos < 0 || version != kBlockVersion || (pos = chunk.Get(&count, pos)) < 0 || count < 0 ||
        !chunk.Fits(pos, std::size_t(count) * sizeof(std::uint64_t))) {
        return -1;
    }
    const int blockEnd = pos + count * int(sizeof(std::uint64_t));
    // A chunk may end right after the parameter block, but if four or more bytes follow they must
    // open a text block.
    if (chunk.Fits(blockEnd, 4)) {
        std::int32_t next = 0;
        chunk.Get(&next, blockEnd);
        if (next != kStateJsonTag) {
            return -1;
        }
    } else if (chunk.Fits(blockEnd, 1)) {
        return -1; // a few stray bytes cannot begin a block
    }

    // Read as integers so that the side-band words keep their exact bits; the parameter values are
    // turned back into doubles below.
    std::vector<std::uint64_t> words(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        chunk.Get(&words[std::size_t(i)], pos + i * int(sizeof(std::uint64_t)));
    }
    std::optional<SideBandRecord> sideBand;
    int valueCount = count;
    std::uint32_t recordWords = 0;
    if (count > 0 && SideBandRecord::IsTrailer(words.back(), words.size(), &recordWords)) {
        sideBand = SideBandRecord::Decode(words.data(), words.size(), &recordWords);
        if (sideBand) {
            // Takes the record's words off the count so that they are not read as parameter
            // values.
            valueCount = count - int(recordWords);
        }
    }

    // Starting from the current values lets a short chunk leave the rest alone: 58 values replace
    // indices 0 to 57, while 58 to 70 keep what they had. Values past the 71st are ignored.
    std::array<double, kParams> values{};
    for (int i = 0; i < kParams; ++i) {
        values[std::size_t(i)] = ParamValueAt(i);
    }
    for (int i = 0; i < std::min(valueCount, kParams); ++i) {
        double v = 0.0;
        std::memcpy(&v, &words[std::size_t(i)], sizeof v);
        values[std::size_t(i)] = v;
    }
    // A chunk this short has no values of its own for the two lock parameters, so the single lock
    // in the record sets both.
    if (sideBand && sideBand->autoPresent && valueCount <= kOldChunkParamCount) {
        const float lock = sideBand->turingLock;
        const double both = std::isfinite(lock) ? std::clamp(double(lock), 0.0, 1.0) : ParamValueAt(param::kAutoTuringLock);
        values[param::kAutoTuringLock] = both;
        values[param::kAutoTuringGateLock] = both;
    }

    std::string text;
    int end = blockEnd;
    // On success end moves past the text; otherwise it stays at the end of the parameter block.
    const bool haveJson = ReadStateJsonBlock(chunk, blockEnd, text, end);

    // An effect factory preset's chunk ends in a trailer naming the preset; it counts only when it
    // is exactly the last eight bytes and names a preset that carries a patch.
    int trailerPreset = -1;
    if (edition_ == Edition::Effect && text.empty() && chunk.Size() - end == kEffectTrailerBytes) {
        std::int32_t magic = 0;
        std::int32_t index = -1;
        chunk.Get(&magic, end);
        chunk.Get(&index, end + 4);
        if (magic == kEffectTrailerMagic && index >= 0 && index < FactoryPresetCount() &&
            GetFactoryPreset(index).patchJson != nullptr) {
            trailerPreset = index;
            end = chunk.Size();
        }
    }
    // Without a text block the preset settings' hold key keeps the auto-player's own parameters.
    const bool holdKey = (!haveJson || trailerPreset >= 0) && Services().library->GetHoldKey();

    for (int i = 0; i < kParams; ++i) {
        qvf::Param* p = GetParam(i);
        if (holdKey && (param_is_auto_timing(i) || param_is_auto_turing(i))) {
            continue;
        }
        const double v = values[std::size_t(i)];
        p->Set(std::isfinite(v) ? v : p->Default()); // a non-finite host value takes the default
        OnParamChange(i);
    }
    PushAllParamsToEngine();

    // There are three outcomes: a factory preset changes the key and the input routing, a text
    // block replaces the patch, and with neither the patch stays as it is.
    if (trailerPreset >= 0) {
        if (!holdKey) {
            // The guard's scope ends before ApplyFactoryInputRouting is called.
            std::lock_guard<std::mutex> guard(stateMutex_);
            patch_.SetNumber("rootNote", GetFactoryPreset(trailerPreset).rootNote);
            patch_.SetNumber("scaleID", GetFactoryPreset(trailerPreset).scaleID);
            patch_.ApplyKeyToEngine(engine_, "rootNote", -1, HostOrPatchTempo(patch_));
            patch_.ApplyKeyToEngine(engine_, "scaleID", -1, HostOrPatchTempo(patch_));
        }
        ApplyFactoryInputRouting(trailerPreset, holdKey);
    } else if (haveJson) {
        // A block of length 0 without a valid trailer also comes here and resets the patch to its
        // defaults.
        RestoreStateJson(text.data(), int(text.size()));
        if (sideBand) {
            std::lock_guard<std::mutex> guard(stateMutex_);
            // RestoreStateJson has just cleared the mask, so the saved one is put back after it. A
            // record with fewer than two words leaves the others at zero.
            touchedMask_ = {sideBand->maskWords.size() > 0 ? sideBand->maskWords[0] : 0,
                            sideBand->maskWords.size() > 1 ? sideBand->maskWords[1] : 0};
        }
    }
    // Comes after the patch so that the record's input levels win over those of the text or the
    // defaults.
    if (sideBand) {
        ApplySideBand(*sideBand);
    }
    PushEditorState();

    // Values the user changed since the patch was last loaded win over the patch just applied.
    const auto mask = CollectTouchedMask();
    // Has to follow PushEditorState, whose patch would otherwise overwrite these values in the
    // engine. The auto-player's timing and turing parameters are left out.
    for (int i = 0; i < kParams; ++i) {
        if (((mask[std::size_t(i >> 6)] >> (i & 63)) & 1u) && !param_is_auto_timing(i) && !param_is_auto_turing(i)) {
            OnParamChange(i);
        }
    }
    if (EditorOpened() && editorHost_ != nullptr) {
        ResyncEditorHost(editorHost_);
    }
    PublishStateToEditor();
    return end;
}
