// Patch to engine: pushing patch values through the engine's setters, and host parameters.

#include "content/engine_patch_targets.h"
#include "content/mod_slot.h"
#include "content/patch.h"
#include "content/patch_params.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using nlohmann::json;

// Magnitudes for HeadDivisionToPatch, indexed by the control's distance from its centre: entry 0
// is the centre, and the last, 0.25, lies at either end. The sign is added later.
const float HeadDivisionBeats[kHeadDivisionCount] = {0.0f, 64.0f, 32.0f, 16.0f, 8.0f,
                                                     4.0f, 2.0f,  1.0f,  0.5f,  0.25f};

// Beats per division, longest first. WaveformPositionToHeadPosition takes the first entry that
// fits the buffer as the longest one that does, so the descending order must be kept.
const double ClockDivisionBeats[kClockDivisionCount] = {16.0,      8.0,  4.0,       3.0,       2.0, 1.5,
                                                        4.0 / 3.0, 1.0,  0.75,      2.0 / 3.0, 0.5, 0.375,
                                                        1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

namespace {

constexpr int kHeadCount = 3;
constexpr int kFirstHeadParam = 38;
constexpr int kParamsPerHead = 6;
constexpr int kMinExciterSeconds = 0;
constexpr double kExciterTimeFloor = 0.001;
constexpr int kMaxResonatorModel = 11;
constexpr int kMaxExciterMode = 9;
constexpr int kVocalExciterMode = 6;
constexpr int kFallbackExciterMode = 1;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One key and its setter; the engine receives value * scale + offset. ApplyToEngine pushes every
// row in table order and ApplyKeyToEngine a single one, so a key added here is covered by both.
struct FloatRow {
    const char* key;
    void (*set)(Engine*, float);
    float scale;
    float offset;
};

// Scale 2 with offset -1 turns 0..1 into -1..1, so a "cloudTone" of 0.5 arrives as 0;
// "delayFeedback" is stretched by 1.25, so 0.8 arrives as 1.
const FloatRow kFloatRows[] = {
    {"resonatorStructure", engine_set_resonator_structure, 1, 0},
    {"resonatorBrightness", engine_set_resonator_brightness, 1, 0},
    {"excitationCutoffHz", engine_set_excitation_cutoff_hz, 1, 0},
    {"excitationResonance", engine_set_excitation_resonance, 1, 0},
    {"excitationMode", engine_set_excitation_mode, 1, 0},
    {"excitationKeyTrack", engine_set_excitation_key_track, 1, 0},
    {"resonatorDamping", engine_set_resonator_damping, 1, 0},
    {"resonatorPosition", engine_set_resonator_position, 1, 0},
    {"resonatorLevel", engine_set_resonator_level, 1, 0},
    {"friction", engine_set_friction, 1, 0},
    {"impactHardness", engine_set_impact_hardness, 1, 0},
    {"structureEnvelope", engine_set_structure_envelope, 1, 0},
    {"exciterDelay", engine_set_exciter_delay, 1, 0},
    {"exciterAttack", engine_set_exciter_attack, 1, 0},
    {"exciterDecay", engine_set_exciter_decay, 1, 0},
    {"exciterSustain", engine_set_exciter_sustain, 1, 0},
    {"exciterRelease", engine_set_exciter_release, 1, 0},
    {"exciterSpread", engine_set_exciter_spread, 1, 0},
    {"exciterMix", engine_set_exciter_mix, 1, 0},
    {"exciterSlotBFriction", engine_set_exciter_slot_b_friction, 1, 0},
    {"exciterSlotBHardness", engine_set_exciter_slot_b_hardness, 1, 0},
    {"motorDepth", engine_set_motor_depth, 1, 0},
    {"bloom", engine_set_bloom, 1, 0},
    {"droneLevel", engine_set_drone_level, 1, 0},
    {"droneDetune", engine_set_drone_detune, 1, 0},
    {"voiceWidth", engine_set_voice_width, 1, 0},
    {"textureMix", engine_set_texture_mix, 1, 0},
    {"cloudPitch", engine_set_cloud_pitch, 1, 0},
    {"cloudTexture", engine_set_cloud_texture, 1, 0},
    {"cloudSpread", engine_set_cloud_spread, 1, 0},
    {"cloudFeedback", engine_set_cloud_feedback, 1, 0},
    {"cloudTone", engine_set_cloud_tone, 2, -1},
    {"cloudPositionJitter", engine_set_cloud_position_jitter, 1, 0},
    {"reverbMix", engine_set_reverb_mix, 1, 0},
    {"reverbSize", engine_set_reverb_size, 1, 0},
    {"reverbDamping", engine_set_reverb_damping, 1, 0},
    {"reverbShimmer", engine_set_reverb_shimmer, 1, 0},
    {"reverbPredelayMs", engine_set_reverb_predelay_ms, 1, 0},
    {"delayMix", engine_set_delay_mix, 1, 0},
    {"delayFeedback", engine_set_delay_feedback, 1.25f, 0},
    {"delayTime", engine_set_delay_time, 1, 0},
    {"delayTone", engine_set_delay_tone, 2, -1},
};

struct IntRow {
    const char* key;
    void (*set)(Engine*, int);
};

const IntRow kIntRows[] = {
    {"resonatorPolyphony", engine_set_resonator_polyphony},
    {"resonatorChord", engine_set_resonator_chord},
    {"chordTable", engine_set_chord_table},
    {"exciterSlotAKind", engine_set_exciter_slot_a_kind},
    {"exciterSlotBKind", engine_set_exciter_slot_b_kind},
    {"parallelMode", engine_set_parallel_mode},
};

struct BoolRow {
    const char* key;
    void (*set)(Engine*, bool);
};

const BoolRow kBoolRows[] = {
    {"internalExciter", engine_set_internal_exciter},
    {"stretchHeadsLocked", engine_set_stretch_heads_locked},
    {"cloudSeedDeterministic", engine_set_cloud_seed_deterministic},
    {"delaySync", engine_set_delay_sync},
    {"delayPingPong", engine_set_delay_ping_pong},
};

// A change to one of these recomputes the whole clock instead of calling one setter.
// "cloudEngineMode" and "cloudTapeMode" also feed the clock but are absent, because
// ApplyKeyToEngine handles them apart to call their own setters first.
constexpr const char* kClockKeys[] = {
    "particlesClock", "tempoBpm", "cloudPosition", "cloudSize",  "cloudDensity",        "headPosition",
    "headLoopLength", "headSync", "headSyncBeats", "bufferSync", "bufferLengthSeconds", "bufferSyncBeats",
};

// Keys of host parameters 0..37 and 56..70 (null: no patch key); heads 38..55 come from kHeadParamKeys.
constexpr const char* kParamKeys[kHostParamCount] = {
    "resonatorModel",
    "resonatorStructure",
    "resonatorBrightness",
    "resonatorDamping",
    "resonatorPosition",
    "resonatorPolyphony",
    "resonatorChord",
    "bloom",
    "cloudTexture",
    "cloudSize",
    "cloudDensity",
    "cloudSpread",
    "reverbMix",
    "reverbSize",
    "reverbDamping",
    "reverbPredelayMs",
    "textureMix",
    "cloudTone",
    nullptr,
    nullptr,
    nullptr,
    "delayMix",
    "delayFeedback",
    "delayTime",
    "delaySync",
    "delayPingPong",
    "delayTone",
    "exciterDelay",
    "exciterAttack",
    "exciterDecay",
    "exciterSustain",
    "exciterRelease",
    "exciterSpread",
    "exciterMix",
    "friction",
    "impactHardness",
    "exciterSlotBFriction",
    "exciterSlotBHardness",
    // 38..55: heads
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "voiceWidth",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "vocalTension",
    "vocalVibrato",
    "vocalGlide",
    "vocalDynamics",
    "vocalVocalize",
    "vocalToResonator",
    "vocalDirect",
};

constexpr const char* kHeadParamKeys[kParamsPerHead] = {
    "headSpeedPercent", "headPitch", "headPosition", "headPan", "headLoopLength", "headSyncBeats"};

bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

template <typename Row, std::size_t N> const Row* FindRow(const Row (&rows)[N], const char* key) {
    for (const Row& row : rows) {
        if (Is(row.key, key)) {
            return &row;
        }
    }
    return nullptr;
}

bool IsClockKey(const char* key) {
    for (const char* clockKey : kClockKeys) {
        if (Is(clockKey, key)) {
            return true;
        }
    }
    return false;
}

bool IsExciterTimeParam(int index) {
    return index == 27 || index == 28 || index == 29 || index == 31 || index == 32;
}
bool ExciterTimeMayBeZero(int index) {
    return index == 27 || index == 32;
}
bool IsHeadDivisionParam(int index) {
    return index == 43 || index == 49 || index == 55;
}
// Model, polyphony and chord are rounded before storing, since StoredNumber refuses a fraction
// when the stored value is an integer.
bool IsRoundedParam(int index) {
    return index == 0 || index == 5 || index == 6;
}

// A float key value truncated to a mode 0..hi; anything else gives 0.
int ModeValue(float v, int hi) {
    if (!std::isfinite(v)) {
        return 0;
    }
    // Truncation comes before the range test: with hi = 3, 3.9 gives 3, while 4 gives 0 and is not
    // clamped to 3.
    const float t = std::trunc(v);
    return t >= 0.0f && t <= float(hi) ? int(t) : 0;
}

bool BoolValue(const Patch& patch, const char* key, int index = -1) {
    const json* v = patch.FindValue(key, index);
    if (v == nullptr) {
        return false;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    return v->is_number() && v->get<double>() != 0.0;
}

int IntValue(const Patch& patch, const char* key) {
    const float v = patch.GetFloat(key);
    // 2147483520 is the largest float below 2^31; clamping to it keeps the conversion to int in
    // range.
    return std::isfinite(v) ? int(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f)) : 0;
}

// Picks the mode the engine gets. Mode 6 with "vocalSynth" on needs the engine's voice and becomes
// 1 without it; with "vocalSynth" off, 6 is an ordinary mode. Values outside 0..9 also become 1.
int ExciterModeFor(const Engine* engine, const Patch& patch) {
    int mode = IntValue(patch, "exciterMode");
    if (BoolValue(patch, "vocalSynth") && mode == kVocalExciterMode) {
        return engine_voice_available(engine) ? kVocalExciterMode : kFallbackExciterMode;
    }
    return mode >= 0 && mode <= kMaxExciterMode ? mode : kFallbackExciterMode;
}

void ApplyExciterMode(Engine* engine, const Patch& patch) {
    engine_set_exciter_mode(engine, ExciterModeFor(engine, patch));
    engine_mark_exciter_loaded(engine, true);
    engine_set_vocal_synth(engine, BoolValue(patch, "vocalSynth") &&
                                       IntValue(patch, "exciterMode") == kVocalExciterMode);
}

// Some setters take two values, so either key of such a pair sends both again from the patch.
// "vocalSynth" never arrives here, as ApplyKeyToEngine takes it earlier; an unknown name returns
// false.
bool ApplyVocalKey(Engine* engine, const Patch& patch, const char* key) {
    if (Is(key, "vocalToResonator") || Is(key, "vocalDirect")) {
        engine_set_vocal_mix(engine, patch.GetFloat("vocalToResonator"), patch.GetFloat("vocalDirect"));
    } else if (Is(key, "vocalTension") || Is(key, "vocalVibrato")) {
        engine_set_vocal_expression(engine, 0.2f, patch.GetFloat("vocalTension"),
                                    patch.GetFloat("vocalVibrato"));
    } else if (Is(key, "vocalBody")) {
        // Splits one control into two ramps: the first reaches 1 at the middle, the second rises
        // from there. 0.25 gives 0.5 and 0, 0.75 gives 1 and 0.5.
        const float b = std::clamp(patch.GetFloat("vocalBody"), 0.0f, 1.0f);
        engine_set_vocal_body(engine, std::min(2.0f * b, 1.0f), std::max(2.0f * b - 1.0f, 0.0f));
    } else if (Is(key, "vocalGlide")) {
        engine_set_vocal_glide(engine, patch.GetFloat(key));
    } else if (Is(key, "vocalDynamics")) {
        engine_set_vocal_dynamics(engine, patch.GetFloat(key));
    } else if (Is(key, "vocalVocalize")) {
        engine_set_vocal_vocalize(engine, patch.GetFloat(key));
    } else {
        return false;
    }
    return true;
}

// A usable "motorRateHz" wins over "motorSpeed", which counts only while the rate is neither a
// finite number nor a boolean, for instance null. Either key leads here, so the choice is made
// again on each change.
void ApplyMotor(Engine* engine, const Patch& patch) {
    const json* rate = patch.FindValue("motorRateHz");
    const bool hasRate =
        rate != nullptr && (rate->is_boolean() || (rate->is_number() && std::isfinite(rate->get<double>())));
    if (hasRate) {
        engine_set_motor_rate(engine, patch.GetFloat("motorRateHz"));
    } else {
        engine_set_motor_speed(engine, IntValue(patch, "motorSpeed"));
    }
}

// Index -1 pushes the key for all three heads, 0..2 for one, anything else fails. The last branch
// takes every other name as pan, so callers must pass just the four head keys that
// ApplyKeyToEngine tests for.
bool ApplyHeads(Engine* engine, const Patch& patch, const char* key, int index) {
    if (index < -1 || index >= kHeadCount) {
        return false;
    }
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? kHeadCount - 1 : index;
    for (int h = first; h <= last; ++h) {
        if (Is(key, "headEnabled")) {
            engine_set_head_enabled(engine, h, BoolValue(patch, key, h));
        } else if (Is(key, "headSpeedPercent")) {
            engine_set_head_speed(engine, h, patch.GetFloat(key, h));
        } else if (Is(key, "headPitch")) {
            engine_set_head_pitch(engine, h, patch.GetFloat(key, h));
        } else {
            engine_set_head_pan(engine, h, patch.GetFloat(key, h));
        }
    }
    return true;
}

bool ApplyModSlots(Engine* engine, const Patch& patch, int index) {
    if (index < -1 || index >= kModSlotCount) {
        return false;
    }
    const json* slots = patch.FindValue("modSlots");
    const ModSlotSettingsArray records = ReadModSlotSettingsArray(slots != nullptr ? *slots : json());
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? kModSlotCount - 1 : index;
    for (int i = first; i <= last; ++i) {
        engine_set_mod_slot(engine, i, &records[std::size_t(i)]);
    }
    return true;
}

// The decimal slot index after "/modSlots/"; false when it is not a number.
bool ParseSlotSuffix(const char* suffix, int& index) {
    // strtol would also accept leading spaces and a sign, so the first character must be a digit.
    if (suffix[0] < '0' || suffix[0] > '9') {
        return false;
    }
    char* end = nullptr;
    const long v = std::strtol(suffix, &end, 10);
    // A pointer into the slot ("/modSlots/2/rateHz") pushes that slot.
    if (*end != '\0' && *end != '/') {
        return false;
    }
    index = v > kModSlotCount ? kModSlotCount : int(v); // too large: out of range
    return true;
}

// Maps 0..1 to seconds in equal ratios. For attack, index 28 with a maximum of 4 s, 0 gives 0.001,
// 0.5 gives about 0.063 and 1 gives 4. For delay and spread a control at 0 or below gives exactly
// 0.
double ExciterTimeToPatch(int index, double v) {
    if (v <= 0.0 && ExciterTimeMayBeZero(index)) {
        return 0.0;
    }
    const double max = ExciterTimeMax(index);
    return kExciterTimeFloor * std::pow(max / kExciterTimeFloor, std::clamp(v, 0.0, 1.0));
}

double ExciterTimeFromPatch(int index, double seconds) {
    // Written as a negation so that NaN returns 0 too; zero has to stop here because its logarithm
    // is not finite. Times above 0 but under 1 ms are clamped to 0 below.
    if (!(seconds > kMinExciterSeconds)) {
        return 0.0;
    }
    const double max = ExciterTimeMax(index);
    return std::clamp(std::log(seconds / kExciterTimeFloor) / std::log(max / kExciterTimeFloor), 0.0, 1.0);
}

double HeadDivisionToPatch(double v) {
    const float d = float(v) - 0.5f;
    const int k = std::clamp(int(std::lround(std::fabs(2.0f * d) * 9.0f)), 0, kHeadDivisionCount - 1);
    const float beats = HeadDivisionBeats[k];
    return 2.0f * d < 0.0f ? -double(beats) : double(beats);
}

} // namespace

// Returns the key and, for head parameters, the array index to use with it. For the others head is
// -1, which FindValue and SetNumber read as the whole value, so callers pass it on unchecked. Null
// means that the index is out of range or has no patch key.
const char* PatchKeyForParam(int index, int* head) {
    if (head != nullptr) {
        *head = -1;
    }
    if (index < 0 || index >= kHostParamCount) {
        return nullptr;
    }
    if (index >= kFirstHeadParam && index < kFirstHeadParam + kHeadCount * kParamsPerHead) {
        // Index 45 gives j = 7: 7 / 6 is head 1 and 7 % 6 is 1, "headPitch".
        const int j = index - kFirstHeadParam;
        if (head != nullptr) {
            *head = j / kParamsPerHead;
        }
        return kHeadParamKeys[j % kParamsPerHead];
    }
    return kParamKeys[index];
}

double ExciterTimeMax(int index) {
    switch (index) {
    case 27:
        return 2.0;
    case 28:
        return 4.0;
    case 32:
        return 0.5;
    default:
        return 8.0;
    }
}

// Pushes the whole patch, missing values included, which arrive as 0 or false before scaling.
// Clock, tuning and slots come last, after the modes and head values have been set.
bool Patch::ApplyToEngine(Engine* engine, double hostTempo) const {
    if (engine == nullptr) {
        return false;
    }
    ApplyKeyToEngine(engine, "resonatorModel", -1, hostTempo);
    for (const FloatRow& row : kFloatRows) {
        row.set(engine, GetFloat(row.key) * row.scale + row.offset);
    }
    for (const IntRow& row : kIntRows) {
        row.set(engine, IntValue(*this, row.key));
    }
    for (const BoolRow& row : kBoolRows) {
        row.set(engine, BoolValue(*this, row.key));
    }
    // Sets the mode before the vocal values; the "exciterMode" entry of the list sets it again,
    // together with the loaded mark and the vocal flag.
    engine_set_exciter_mode(engine, ExciterModeFor(engine, *this));
    for (const char* key : {"vocalDirect", "vocalTension", "vocalBody", "vocalGlide", "vocalDynamics",
                            "vocalVocalize", "exciterMode", "motorRateHz"}) {
        ApplyKeyToEngine(engine, key, -1, hostTempo);
    }
    // Calls the setters directly: going through ApplyKeyToEngine would run the clock computation
    // after each mode, while one run further down covers both.
    engine_set_cloud_tape_mode(engine, ModeValue(GetFloat("cloudTapeMode"), 3));
    engine_set_cloud_engine_mode(engine, ModeValue(GetFloat("cloudEngineMode"), 3));
    for (const char* key : {"headEnabled", "headSpeedPercent", "headPitch", "headPan"}) {
        ApplyKeyToEngine(engine, key, -1, hostTempo);
    }
    ApplyClockKeys(engine, hostTempo);
    ApplyTuningToEngine(engine, true);
    ApplyKeyToEngine(engine, "modSlots", -1, hostTempo);
    return true;
}

// Pushes what one changed key affects, reading from the patch, so the new value must be stored
// first. The index matters only to the head keys and "modSlots", and hostTempo only to the clock.
// False means an unknown key, a bad index or a null engine.
bool Patch::ApplyKeyToEngine(Engine* engine, const char* key, int index, double hostTempo) const {
    if (engine == nullptr || key == nullptr || key[0] == '\0') {
        return false;
    }
    if (const FloatRow* row = FindRow(kFloatRows, key)) {
        row->set(engine, GetFloat(key) * row->scale + row->offset);
        return true;
    }
    if (const IntRow* row = FindRow(kIntRows, key)) {
        row->set(engine, IntValue(*this, key));
        return true;
    }
    if (const BoolRow* row = FindRow(kBoolRows, key)) {
        row->set(engine, BoolValue(*this, key));
        return true;
    }
    if (Is(key, "resonatorModel")) {
        engine_set_resonator_model(engine, ModeValue(GetFloat(key), kMaxResonatorModel));
        return true;
    }
    // Must stay ahead of the "vocal" prefix test: ApplyVocalKey does not know "vocalSynth" and
    // would return false.
    if (Is(key, "exciterMode") || Is(key, "vocalSynth")) {
        ApplyExciterMode(engine, *this);
        return true;
    }
    if (StartsWith(key, "vocal")) {
        return ApplyVocalKey(engine, *this, key);
    }
    if (Is(key, "motorRateHz") || Is(key, "motorSpeed")) {
        ApplyMotor(engine, *this);
        return true;
    }
    if (Is(key, "cloudEngineMode") || Is(key, "cloudTapeMode")) {
        const int mode = ModeValue(GetFloat(key), 3);
        (Is(key, "cloudEngineMode") ? engine_set_cloud_engine_mode : engine_set_cloud_tape_mode)(engine,
                                                                                                 mode);
        // Both modes are part of ClockSettings, so the clock is computed again after the setter.
        ApplyClockKeys(engine, hostTempo);
        return true;
    }
    if (IsClockKey(key)) {
        ApplyClockKeys(engine, hostTempo);
        if (Is(key, "particlesClock")) {
            ApplyTuningToEngine(engine, false);
        }
        return true;
    }
    if (Is(key, "rootNote") || Is(key, "hasHostTuningState") || StartsWith(key, "tuning")) {
        ApplyTuningToEngine(engine, true);
        return true;
    }
    if (Is(key, "scaleID") || Is(key, "customScaleIntervals")) {
        ApplyTuningToEngine(engine, false);
        return true;
    }
    if (Is(key, "headEnabled") || Is(key, "headSpeedPercent") || Is(key, "headPitch") || Is(key, "headPan")) {
        return ApplyHeads(engine, *this, key, index);
    }
    if (Is(key, "modSlots")) {
        return ApplyModSlots(engine, *this, index);
    }
    if (StartsWith(key, "/modSlots/")) {
        int slot = -1;
        if (!ParseSlotSuffix(key + std::strlen("/modSlots/"), slot)) {
            return false;
        }
        return ApplyModSlots(engine, *this, slot);
    }
    return Is(key, "presetVersion");
}

// Modes and switches are copied as raw floats, without the range check of ModeValue; a boolean
// arrives as 1 or 0 and a missing value as 0.
void Patch::GetClockSettings(ClockSettings& out) const {
    out.particlesClock = GetFloat("particlesClock");
    out.cloudEngineMode = GetFloat("cloudEngineMode");
    out.tempoBpm = GetFloat("tempoBpm");
    out.bufferSync = GetFloat("bufferSync");
    out.bufferLengthSeconds = GetFloat("bufferLengthSeconds");
    out.bufferSyncBeats = GetFloat("bufferSyncBeats");
    out.cloudTapeMode = GetFloat("cloudTapeMode");
    out.cloudPosition = GetFloat("cloudPosition");
    for (int h = 0; h < kHeadCount; ++h) {
        out.headSync[h] = GetFloat("headSync", h);
    }
}

ClockSettings Patch::GetClockSettings() const {
    ClockSettings settings;
    GetClockSettings(settings);
    return settings;
}

ClockHeadValues Patch::GetClockHeadValues() const {
    ClockHeadValues values;
    values.cloudSize = GetFloat("cloudSize");
    values.cloudDensity = GetFloat("cloudDensity");
    for (int h = 0; h < kHeadCount; ++h) {
        values.headPosition[h] = GetFloat("headPosition", h);
        values.loopLength[h] = GetFloat("headLoopLength", h);
        values.divisionRatio[h] = GetFloat("headSyncBeats", h);
    }
    return values;
}

// Recomputes the clock as a whole from the current patch. With direct clock apply off it does
// nothing, yet ApplyKeyToEngine still returns true for a clock key.
void Patch::ApplyClockKeys(Engine* engine, double hostTempo) const {
    if (engine == nullptr || !GetDirectClockApply()) {
        return;
    }
    const ClockHeadValues values = GetClockHeadValues();
    const ClockSettings settings = GetClockSettings();
    const ClockContext context = BuildClockContext(settings, engine, hostTempo, GetSampleRate());
    ComputeClockDesign(engine, context, settings);
    ApplyClockSyncToEngine(engine, context, settings, values);
}

namespace {

// The patch value a host parameter's value stands for.
double PatchValueOfParam(int index, double hostValue) {
    if (IsRoundedParam(index)) {
        return std::round(hostValue);
    }
    if (IsExciterTimeParam(index)) {
        return ExciterTimeToPatch(index, hostValue);
    }
    if (IsHeadDivisionParam(index)) {
        return HeadDivisionToPatch(hostValue);
    }
    return hostValue;
}

} // namespace

// Changes only the patch; the caller pushes the key to the engine afterwards. A target stored as a
// boolean turns on from 0.5 up, through StoredNumber.
bool Patch::SetParamNormalized(int index, double hostValue, double /*hostTempo*/) {
    int head = -1;
    const char* key = PatchKeyForParam(index, &head);
    if (!std::isfinite(hostValue) || key == nullptr) {
        return false;
    }
    return SetNumber(key, PatchValueOfParam(index, hostValue), head);
}

// Runs the same conversion and the same StoredNumber test as SetParamNormalized, so both agree.
// When the set would be refused, the present number is returned, as the patch would still hold it.
double Patch::ParamNumberAfterSet(int index, double hostValue) const {
    int head = -1;
    const char* key = PatchKeyForParam(index, &head);
    if (key == nullptr) {
        return kNaN;
    }
    const json* target = FindValue(key, head);
    const double value = std::isfinite(hostValue) ? PatchValueOfParam(index, hostValue) : kNaN;
    double stored = 0.0;
    if (target != nullptr && std::isfinite(value) && StoredNumber(*target, key, value, &stored)) {
        return stored;
    }
    return GetNumber(key, head);
}

// Converts exciter times and head divisions back to the control's scale. Other values come back as
// stored, so a parameter such as index 0 can return a whole number above 1.
double Patch::GetParamNormalized(int index, double /*hostTempo*/) const {
    int head = -1;
    const char* key = PatchKeyForParam(index, &head);
    if (key == nullptr) {
        return kNaN;
    }
    const json* v = FindValue(key, head);
    // Tested before the conversion, since ExciterTimeFromPatch would turn the NaN of a missing
    // value into 0.
    if (v == nullptr || !(v->is_boolean() || v->is_number())) {
        return kNaN;
    }
    const double value = GetNumber(key, head);
    if (IsExciterTimeParam(index)) {
        return ExciterTimeFromPatch(index, value);
    }
    if (IsHeadDivisionParam(index)) {
        return SpeedRatioToNormalized(float(value));
    }
    return value;
}

double Patch::WaveformPositionToHeadPosition(Engine* engine, int head, double position,
                                             double hostTempo) const {
    if (engine == nullptr || head < 0 || head >= kHeadCount || !std::isfinite(position)) {
        return kNaN;
    }
    // Keeps the fractional part, so positions wrap: 1.25 and -0.75 both give 0.25.
    const double f = position - std::floor(position);
    const ClockContext context = BuildClockContext(GetClockSettings(), engine, hostTempo, GetSampleRate());
    // Without the synced clock of mode 1, the position is measured from the head's anchor and
    // phase and wrapped into one turn. Anchor 0.5, f 0.1 and phase 0.2 give p = 0.4 and a result
    // of 0.6.
    if (!context.synced || context.mode != 1) {
        const float anchor = engine_get_head_anchor(engine, head);
        const float phase = engine_get_head_phase(engine, head);
        const float p = anchor + float(f) - phase;
        return 1.0 - double(p - std::floor(p));
    }
    // Buffer length less 64 samples, held at 1e-6 or more so that the divisions by it stay
    // defined.
    const double usable = std::max(1e-6, context.bufferSeconds - 64.0 / context.sampleRate);
    const auto lengthOf = [&](int i) { return ClockDivisionBeats[i] * 60.0 / context.bpm; };
    // Starts at the shortest division, which remains when none fits the buffer. At 120 bpm and 5
    // usable seconds, 16 beats last 8 s and 8 beats last 4 s, so c becomes 1.
    int c = kClockDivisionCount - 1;
    for (int i = 0; i < kClockDivisionCount; ++i) {
        if (lengthOf(i) <= usable) {
            c = i;
            break;
        }
    }
    // cloudPosition picks entry 0..15, and the max with c rules out divisions longer than the
    // buffer; where even the shortest is too long, the min below cuts it to the usable length.
    const int m = std::max(int(std::lround(std::clamp(double(context.cloudPosition), 0.0, 1.0) * 15.0)), c);
    const double division = std::min(usable, lengthOf(m));
    const int n = int(std::floor(usable / division));
    int t = 1;
    if (division / usable > 1e-9) {
        // Takes the division line nearest to f, from 1 to the count that fits. With 10 usable
        // seconds and a 1.5 s division, n is 6; f = 0.5 lies 3.33 divisions in, so t is 3.
        t = std::clamp(int(std::lround(f / (division / usable))), 1, std::max(n, 1));
    }
    // Four lines map evenly to 0, 1/3, 2/3 and 1, and later ones share 1; t = 3 gives 0.667.
    return (std::min(t, 4) - 1) / 3.0;
}
