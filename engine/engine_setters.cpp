#include "engine/engine.h"
#include "engine/engine_api.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Setters clamp their input before storing it; modulatable values then report their normalised base
// value. Plain stores are read by the audio thread once a block.

namespace {

float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
float ClampRange(float x, float lo, float hi) {
    if (std::isnan(x)) {
        return lo;
    }
    return std::clamp(x, lo, hi);
}
float Half(float x) { return Clamp01((x + 1.0f) * 0.5f); }
float Range(float x, float lo, float hi) { return hi - lo > 0.0f ? Clamp01((x - lo) / (hi - lo)) : 0.0f; }
float LogTime(float x, float maxSeconds) {
    const float c = std::clamp(x, 0.001f, maxSeconds);
    return std::log(c / 0.001f) / std::log(maxSeconds / 0.001f);
}
float LogTimeZero(float x, float maxSeconds) { return x <= 0.0f ? 0.0f : LogTime(x, maxSeconds); }
float HzNorm(float hz) { return std::log(std::clamp(hz, 20.0f, 21000.0f) / 20.0f) / std::log(1050.0f); }

void Notify(Engine* e, int target, float value) { engine_notify_mod_base(e, target, value); }

bool ValidHead(int head) { return head >= 0 && head < 3; }

// Value in the low 32 bits, automatic flag in bit 32.
void UpdateFilterWord(std::atomic<std::uint64_t>& word, float x, float normalised) {
    std::uint64_t found = word.load();
    for (;;) {
        std::uint64_t next;
        if (x < 0.0f) {
            next = (found & 0xFFFFFFFFull) | (1ull << 32);
        } else {
            next = std::uint64_t(std::bit_cast<std::uint32_t>(normalised));
        }
        if (word.compare_exchange_weak(found, next)) {
            return;
        }
    }
}

} // namespace

// Modulation base values: the modulation system reads them as the unmodulated position of a target.
void engine_notify_mod_base(Engine* e, int target, float normalised) {
    if (e == nullptr || target < 0 || target >= kModTargetCount || !std::isfinite(normalised)) {
        return;
    }
    e->modulation.base[std::size_t(target)] = normalised;
    if (!e->modulation.modulated[std::size_t(target)]) {
        e->modulation.current[std::size_t(target)] = normalised;
    }
}

// Resonator.
void engine_set_resonator_model(Engine* e, int model) {
    if (e == nullptr || (e->resonator.modelSet && e->resonator.model == model)) {
        return;
    }
    e->resonator.model = model;
    e->resonator.modelSet = true;
}
void engine_set_resonator_structure(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->resonator.structure = x;
    Notify(e, 0, Clamp01(x));
}
void engine_set_resonator_brightness(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->resonator.brightnessBase = x;
    e->ApplyBrightness();
    Notify(e, 1, Clamp01(x));
}
void engine_set_resonator_damping(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->resonator.damping = x;
    e->resonatorDampingForSlots = x;
    e->resA.SetDamping(x);
    Notify(e, 2, Clamp01(x));
}
void engine_set_resonator_position(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->resonator.position = x;
    Notify(e, 3, Clamp01(x));
}
void engine_set_resonator_polyphony(Engine* e, int n) {
    if (e == nullptr) {
        return;
    }
    const int polyphony = n >= 4 ? 4 : (n == 2 ? 2 : 1);
    if (e->resonator.polyphonySet && e->resonator.polyphony == polyphony) {
        return;
    }
    e->resonator.polyphony = polyphony;
    e->resonator.polyphonySet = true;
}
void engine_set_resonator_chord(Engine* e, int chord) {
    if (e != nullptr) {
        e->resonator.chord = chord;
    }
}
void engine_set_chord_table(Engine* e, int table) {
    if (e != nullptr) {
        e->resonator.chordTable = table;
    }
}
void engine_set_resonator_level(Engine* e, float x) {
    if (e != nullptr) {
        e->resonator.level = ClampRange(x, 0.0f, 1.0f);
        e->resA.SetLevel(e->resonator.level);
    }
}
void engine_set_structure_envelope(Engine* e, float x) {
    if (e != nullptr) {
        e->exciter.structureEnvelope = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_velocity_brightness(Engine* e, bool on) {
    if (e != nullptr) {
        e->resonator.velocityBrightness = on;
    }
}
void engine_set_internal_exciter(Engine* e, bool on) {
    if (e != nullptr) {
        e->resA.SetInternalExciter(on);
    }
}

// Exciter.
void engine_set_exciter_mode(Engine* e, int mode) {
    if (e != nullptr) {
        e->exciter.mode = std::clamp(mode, 0, 9);
    }
}
static int SlotKind(int kind) { return kind >= 3 && kind <= 10 ? kind : 0; }
void engine_set_exciter_slot_a_kind(Engine* e, int kind) {
    if (e != nullptr) {
        e->exciter.slotAKind = SlotKind(kind);
    }
}
void engine_set_exciter_slot_b_kind(Engine* e, int kind) {
    if (e != nullptr) {
        e->exciter.slotBKind = SlotKind(kind);
    }
}
#define QV_CLAMPED_EXCITER_SETTER(name, field, target)                                                     \
    void name(Engine* e, float x) {                                                                        \
        if (e == nullptr) {                                                                                \
            return;                                                                                        \
        }                                                                                                  \
        e->exciter.field = ClampRange(x, 0.0f, 1.0f);                                                      \
        Notify(e, target, e->exciter.field);                                                               \
    }
QV_CLAMPED_EXCITER_SETTER(engine_set_friction, friction, 21)
QV_CLAMPED_EXCITER_SETTER(engine_set_impact_hardness, impactHardness, 22)
QV_CLAMPED_EXCITER_SETTER(engine_set_exciter_slot_b_friction, slotBFriction, 23)
QV_CLAMPED_EXCITER_SETTER(engine_set_exciter_slot_b_hardness, slotBHardness, 24)
QV_CLAMPED_EXCITER_SETTER(engine_set_exciter_mix, mix, 20)
#undef QV_CLAMPED_EXCITER_SETTER

#define QV_TIME_SETTER(name, field, target, norm)                                                          \
    void name(Engine* e, float seconds) {                                                                  \
        if (e == nullptr) {                                                                                \
            return;                                                                                        \
        }                                                                                                  \
        e->exciter.field = seconds;                                                                        \
        Notify(e, target, norm);                                                                           \
    }
QV_TIME_SETTER(engine_set_exciter_delay, delaySeconds, 25, LogTimeZero(seconds, 2.0f))
QV_TIME_SETTER(engine_set_exciter_attack, attackSeconds, 26, LogTime(seconds, 4.0f))
QV_TIME_SETTER(engine_set_exciter_decay, decaySeconds, 27, LogTime(seconds, 8.0f))
QV_TIME_SETTER(engine_set_exciter_sustain, sustain, 28, Clamp01(seconds))
QV_TIME_SETTER(engine_set_exciter_release, releaseSeconds, 29, LogTime(seconds, 8.0f))
QV_TIME_SETTER(engine_set_exciter_spread, spreadSeconds, 30, LogTimeZero(seconds, 0.5f))
#undef QV_TIME_SETTER

// Excitation filter.
void engine_set_excitation_cutoff_hz(Engine* e, float hz) {
    if (e == nullptr || std::isnan(hz)) {
        return;
    }
    e->exciter.cutoffHz = hz >= 0.0f ? std::clamp(hz, 20.0f, 21000.0f) : hz;
    UpdateFilterWord(e->exciter.cutoffWord, hz, hz >= 0.0f ? HzNorm(hz) : 0.0f);
    if (hz >= 0.0f) {
        Notify(e, 16, HzNorm(hz));
    }
}
void engine_set_excitation_resonance(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    e->exciter.resonance = x;
    UpdateFilterWord(e->exciter.resonanceWord, x, x);
    if (x >= 0.0f) {
        Notify(e, 17, Clamp01(x));
    }
}
void engine_set_excitation_mode(Engine* e, float x) {
    if (e != nullptr) {
        e->exciter.excitationMode = x;
        Notify(e, 18, Clamp01(x));
    }
}
void engine_set_excitation_key_track(Engine* e, float x) {
    if (e != nullptr) {
        e->exciter.keyTrack = x;
        Notify(e, 19, Clamp01(x));
    }
}

// Drone part.
void engine_set_parallel_mode(Engine* e, int mode) {
    if (e != nullptr) {
        e->drone.parallelMode = mode >= 0 && mode <= 3 ? mode : 0;
    }
}
void engine_set_drone_detune(Engine* e, float semitones) {
    if (e == nullptr) {
        return;
    }
    e->drone.detune = ClampRange(semitones, -12.0f, 12.0f);
    Notify(e, 14, Clamp01((e->drone.detune + 12.0f) / 24.0f));
}
void engine_set_drone_level(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->drone.droneLevel = ClampRange(x, 0.0f, 1.0f);
    Notify(e, 13, e->drone.droneLevel);
}
void engine_set_strum_exciter(Engine* e, int kind) {
    if (e != nullptr) {
        e->drone.strumKind = std::clamp(kind, 1, 3);
    }
}

// Granular cloud.
#define QV_CLOUD_SETTER(name, field, lo, hi, target, norm)                                                 \
    void name(Engine* e, float x) {                                                                        \
        if (e == nullptr) {                                                                                \
            return;                                                                                        \
        }                                                                                                  \
        e->cloudSettings.field = ClampRange(x, lo, hi);                                                    \
        if (target >= 0) {                                                                                 \
            Notify(e, target, norm);                                                                       \
        }                                                                                                  \
    }
QV_CLOUD_SETTER(engine_set_cloud_texture, texture, 0.0f, 1.0f, 4, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_spread, spread, 0.0f, 1.0f, 5, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_tone, tone, -1.0f, 1.0f, 6, Half(x))
QV_CLOUD_SETTER(engine_set_cloud_position_jitter, positionJitter, 0.0f, 1.0f, 15, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_size, size, 0.0f, 1.0f, 31, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_density, density, 0.0f, 1.0f, 32, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_position, position, 0.0f, 1.0f, 33, Clamp01(x))
QV_CLOUD_SETTER(engine_set_cloud_feedback, feedback, 0.0f, 0.98f, -1, 0.0f)
QV_CLOUD_SETTER(engine_set_cloud_pitch, pitch, -48.0f, 48.0f, -1, 0.0f)
QV_CLOUD_SETTER(engine_set_cloud_loop_seconds, loopSeconds, 0.04f, 16.0f, -1, 0.0f)
#undef QV_CLOUD_SETTER

void engine_set_cloud_freeze(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.freeze = on;
    }
}
void engine_set_cloud_seed_deterministic(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.seedDeterministic = on;
    }
}
void engine_set_stretch_heads_locked(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.stretchHeadsLocked = on;
    }
}
void engine_set_cloud_sync_enabled(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.syncEnabled = on;
    }
}
void engine_set_cloud_loop_beats(Engine* e, float beats) {
    if (e != nullptr && !std::isnan(beats)) {
        e->cloudSettings.loopBeats = std::clamp(std::fabs(beats), 1.0f / 16.0f, 64.0f);
    }
}
void engine_set_cloud_engine_mode(Engine* e, int mode) {
    if (e != nullptr && mode >= 0 && mode <= 3) {
        e->cloudSettings.engineMode = mode;
    }
}
void engine_set_cloud_tape_mode(Engine* e, int mode) {
    if (e != nullptr && mode >= 0 && mode <= 3) {
        e->cloudSettings.tapeMode = mode;
    }
}
void engine_set_cloud_head_sync_time(Engine* e, float beats) {
    if (e != nullptr) {
        e->cloudSettings.headSyncBeats = beats > 0.0f && std::isfinite(beats) ? beats : 0.0f;
    }
}
void engine_set_cloud_telemetry(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.telemetry = on;
    }
}

// Heads.
#define QV_HEAD_SETTER(name, field, lo, hi, target)                                                        \
    void name(Engine* e, int head, float x) {                                                              \
        if (e == nullptr || !ValidHead(head)) {                                                            \
            return;                                                                                        \
        }                                                                                                  \
        e->cloudSettings.heads[std::size_t(head)].field = ClampRange(x, lo, hi);                           \
        Notify(e, target + 6 * head, Range(x, lo, hi));                                                    \
    }
QV_HEAD_SETTER(engine_set_head_speed, speed, -200.0f, 200.0f, 34)
QV_HEAD_SETTER(engine_set_head_pitch, pitch, -48.0f, 48.0f, 35)
QV_HEAD_SETTER(engine_set_head_position, position, 0.0f, 1.0f, 36)
QV_HEAD_SETTER(engine_set_head_pan, pan, -1.0f, 1.0f, 37)
#undef QV_HEAD_SETTER

void engine_set_head_loop_length(Engine* e, int head, float x) {
    if (e == nullptr || !ValidHead(head)) {
        return;
    }
    e->cloudSettings.heads[std::size_t(head)].loopLength = ClampRange(x, -1.0f, 1.0f);
    if (x >= 0.0f) {
        Notify(e, 38 + 6 * head, Range(x, -1.0f, 1.0f));
    }
}
void engine_set_head_div(Engine* e, int head, float x) {
    if (e == nullptr || !ValidHead(head)) {
        return;
    }
    // Without snap points there is nothing to store; the division only moves along its table.
    engine_notify_head_div(e, head, x);
}
void engine_notify_head_div(Engine* e, int head, float x) {
    if (e != nullptr && ValidHead(head)) {
        Notify(e, 39 + 6 * head, Range(x, 0.0f, 1.0f));
    }
}
void engine_set_head_div_beats(Engine* e, int head, float beats) {
    if (e != nullptr && ValidHead(head)) {
        e->cloudSettings.heads[std::size_t(head)].divBeats = beats;
    }
}
void engine_set_head_enabled(Engine* e, int head, bool on) {
    if (e != nullptr && ValidHead(head)) {
        e->cloudSettings.heads[std::size_t(head)].enabled = on;
    }
}
void engine_set_head_sync(Engine* e, int head, bool on) {
    if (e != nullptr && ValidHead(head)) {
        e->cloudSettings.heads[std::size_t(head)].sync = on;
    }
}

// Delay.
void engine_set_delay_mix(Engine* e, float x) {
    if (e != nullptr) {
        e->delaySettings.mix = x;
        Notify(e, 11, Clamp01(x));
    }
}
void engine_set_delay_feedback(Engine* e, float x) {
    if (e != nullptr) {
        e->delaySettings.feedback = x;
    }
}
void engine_set_delay_time(Engine* e, float knob) {
    if (e != nullptr) {
        e->delaySettings.timeKnob = knob;
    }
}
void engine_set_delay_tone(Engine* e, float x) {
    if (e != nullptr) {
        e->delaySettings.tone = x;
        Notify(e, 12, Half(x));
    }
}
void engine_set_delay_sync(Engine* e, bool on) {
    if (e != nullptr) {
        e->delaySettings.sync = on;
    }
}
void engine_set_delay_ping_pong(Engine* e, bool on) {
    if (e != nullptr) {
        e->delaySettings.pingPong = on;
    }
}
void engine_set_delay_time_change(Engine* e, int mode) {
    if (e != nullptr && (mode == 0 || mode == 1)) {
        e->delaySettings.timeChangeMode = mode;
    }
}

// Reverb: NaN falls back to the defaults rather than reaching the tank.
static float ReverbValue(float x, float fallback) { return std::isnan(x) ? fallback : std::clamp(x, 0.0f, 1.0f); }
void engine_set_reverb_mix(Engine* e, float x) {
    if (e != nullptr) {
        e->reverbSettings.mix = ReverbValue(x, 0.3f);
        Notify(e, 7, e->reverbSettings.mix);
    }
}
void engine_set_reverb_size(Engine* e, float x) {
    if (e != nullptr) {
        e->reverbSettings.size = ReverbValue(x, 0.5f);
        Notify(e, 8, e->reverbSettings.size);
    }
}
void engine_set_reverb_damping(Engine* e, float x) {
    if (e != nullptr) {
        e->reverbSettings.damping = ReverbValue(x, 0.5f);
        Notify(e, 9, e->reverbSettings.damping);
    }
}
void engine_set_reverb_freeze(Engine* e, bool on) {
    if (e != nullptr) {
        e->reverbSettings.freeze = on;
    }
}
void engine_set_reverb_shimmer(Engine*, float) {}

// Levels, stages and motion.
void engine_set_bloom(Engine* e, float x) {
    if (e == nullptr) {
        return;
    }
    e->bloomAmount = ClampRange(x, 0.0f, 1.0f);
    const float c = std::clamp(e->bloomAmount / 1.25f, 0.0f, 1.0f);
    e->bloomDetector.drive = 1.25f * c * c;
}
void engine_set_texture_mix(Engine* e, float x) {
    if (e != nullptr) {
        e->textureMix = ClampRange(x, 0.0f, 1.0f);
        Notify(e, 10, e->textureMix);
    }
}
void engine_set_source_level(Engine* e, float x) {
    if (e != nullptr) {
        e->sourceLevel = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_voice_width(Engine* e, float x) {
    if (e != nullptr) {
        e->vocal.voiceWidth = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_tame_multiband(Engine* e, bool on) {
    if (e == nullptr) {
        return;
    }
    if (on) {
        e->tame.flags.fetch_or(TameStage::kMultibandBit);
    } else {
        e->tame.flags.fetch_and(~TameStage::kMultibandBit);
    }
}
void engine_set_tame_spectral(Engine* e, bool on) {
    if (e == nullptr) {
        return;
    }
    if (on) {
        e->tame.flags.fetch_or(TameStage::kSpectralBit);
    } else {
        e->tame.flags.fetch_and(~TameStage::kSpectralBit);
    }
}
void engine_set_motor_rate(Engine* e, float hz) {
    if (e != nullptr) {
        e->motor.rateHz = std::isfinite(hz) ? std::clamp(hz, 0.0f, 9.0f) : 0.0f;
    }
}
void engine_set_motor_speed(Engine* e, int speed) {
    static constexpr float kSpeedHz[4] = {0.0f, 2.5f, 5.5f, 9.0f};
    if (e != nullptr) {
        e->motor.rateHz = kSpeedHz[std::clamp(speed, 0, 3)];
    }
}
void engine_set_motor_depth(Engine* e, float x) {
    if (e != nullptr) {
        e->motor.depth = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_movement(Engine* e, bool on, float depth) {
    if (e == nullptr) {
        return;
    }
    if (on && !e->modulation.movementOn) {
        e->modulation.movementStartSeconds =
            e->sampleRate > 0.0 ? double(e->samplesProcessed) / e->sampleRate : 0.0;
    }
    e->modulation.movementOn = on;
    e->modulation.movementDepth = std::isfinite(depth) ? std::clamp(depth, 0.0f, 1.0f) : 0.0f;
}

// Sung voices.
void engine_set_vocal_synth(Engine* e, bool on) {
    if (e != nullptr) {
        e->vocal.synth = on;
    }
}
void engine_mark_exciter_loaded(Engine* e, bool on) {
    if (e != nullptr) {
        e->exciter.vocalMapping = on;
    }
}
void engine_set_vocal_body(Engine* e, float femaleness, float childness) {
    if (e == nullptr) {
        return;
    }
    e->vocal.femaleness = ClampRange(femaleness, 0.0f, 1.0f);
    e->vocal.childness = ClampRange(childness, 0.0f, 1.0f);
}
void engine_set_voice_text(Engine* e, const char* text) {
    if (e != nullptr) {
        e->vocal.text = text != nullptr ? text : "";
    }
}
void engine_set_vocal_dynamics(Engine* e, float x) {
    if (e != nullptr) {
        e->vocal.dynamics = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_vocal_glide(Engine* e, float seconds) {
    if (e != nullptr) {
        e->vocal.glideSeconds = ClampRange(seconds, 0.0f, 2.0f);
    }
}
void engine_set_vocal_mix(Engine* e, float toResonator, float direct) {
    if (e != nullptr) {
        e->vocal.toResonator = ClampRange(toResonator, 0.0f, 1.0f);
        e->vocal.direct = ClampRange(direct, 0.0f, 1.0f);
    }
}
void engine_set_vocal_expression(Engine* e, float a, float tension, float vibrato) {
    if (e != nullptr) {
        e->vocal.breathiness = ClampRange(a, 0.0f, 1.0f);
        e->vocal.tension = ClampRange(tension, 0.0f, 1.0f);
        e->vocal.vibrato = ClampRange(vibrato, 0.0f, 1.0f);
    }
}
void engine_set_vocal_vocalize(Engine* e, float x) {
    if (e != nullptr) {
        e->vocal.vocalize = ClampRange(x, 0.0f, 1.0f);
    }
}
bool engine_voice_available(const Engine* e) {
    return e != nullptr && e->voices[0].load(std::memory_order_acquire) != nullptr;
}

// Clock and host.
void engine_set_tempo(Engine* e, float bpm) {
    if (e != nullptr && !std::isnan(bpm)) {
        e->clock.tempoBpm = std::clamp(bpm, 20.0f, 300.0f);
    }
}
void engine_set_host_ppq_position(Engine* e, double quarterNotes) {
    if (e != nullptr && std::isfinite(quarterNotes)) {
        e->clock.hostPpq = quarterNotes;
        e->clock.hostPpqFresh = true;
    }
}
void engine_set_host_playing(Engine* e, bool playing) {
    if (e != nullptr) {
        e->clock.hostPlaying = playing;
    }
}

// Auto-player.
void engine_apply_auto_settings(Engine* e, const AutoPlaySettings& settings) {
    if (e == nullptr) {
        return;
    }
    engine_set_auto_pattern(e, settings.pattern);
    engine_set_auto_turing_length(e, settings.turingLength);
    engine_set_auto_turing_lock(e, settings.turingLock);
    engine_set_auto_turing_gate_lock(e, settings.turingGateLock);
    engine_set_auto_turing_range(e, settings.turingRange);
    engine_set_auto_rest_probability(e, settings.restProbability);
    engine_set_auto_rate_seconds(e, float(settings.rateSeconds));
    AutoPlaySettings& a = e->clock.autoPlay;
    a.octaves = std::clamp(settings.octaves, 1, 8);
    a.velocity = std::clamp(settings.velocity, 1, 127);
    a.velocityJitter = std::clamp(settings.velocityJitter, 0, 64);
    a.gate = ClampRange(settings.gate, 0.05f, 1.0f);
    a.probability = ClampRange(settings.probability, 0.0f, 1.0f);
}
void engine_set_auto_enabled(Engine* e, bool on) {
    if (e != nullptr) {
        e->clock.runState.store(on ? 0 : 1);
    }
}
void engine_set_auto_pattern(Engine* e, int pattern) {
    if (e != nullptr) {
        e->clock.autoPlay.pattern = std::clamp(pattern, 0, 9);
    }
}
void engine_set_auto_sync(Engine* e, bool on) {
    if (e != nullptr) {
        e->clock.autoSync = on;
    }
}
void engine_set_auto_division(Engine* e, float beats) {
    if (e != nullptr && std::isfinite(beats) && beats > 0.0f) {
        e->clock.autoDivisionBeats = beats;
    }
}
void engine_set_auto_rate_seconds(Engine* e, float seconds) {
    if (e != nullptr && std::isfinite(seconds) && seconds > 0.0f) {
        e->clock.autoPlay.rateSeconds = seconds;
    }
}
void engine_set_auto_turing_length(Engine* e, int steps) {
    if (e != nullptr) {
        e->clock.autoPlay.turingLength = steps < 2 ? 1 : std::min(steps, 16);
    }
}
void engine_set_auto_turing_lock(Engine* e, float x) {
    if (e != nullptr) {
        e->clock.autoPlay.turingLock = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_auto_turing_gate_lock(Engine* e, float x) {
    if (e != nullptr) {
        e->clock.autoPlay.turingGateLock = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_auto_turing_range(Engine* e, float x) {
    if (e != nullptr) {
        e->clock.autoPlay.turingRange = ClampRange(x, 0.0f, 1.0f);
    }
}
void engine_set_auto_rest_probability(Engine* e, float x) {
    if (e != nullptr) {
        e->clock.autoPlay.restProbability = ClampRange(x, 0.0f, 1.0f);
    }
}

// Notes: the held mask is shared with the UI thread, so it changes with atomic OR and AND.
void engine_note_on(Engine* e, float note, float velocity) {
    if (e == nullptr || !std::isfinite(note) || !std::isfinite(velocity)) {
        return;
    }
    const int key = std::clamp(int(std::lround(note)), 0, 127);
    e->heldNotes[std::size_t(key >> 6)].fetch_or(1ull << (key & 63));
    e->resA.NoteOn(note, velocity);
}
void engine_note_off(Engine* e, float note) {
    if (e == nullptr || !std::isfinite(note)) {
        return;
    }
    const int key = std::clamp(int(std::lround(note)), 0, 127);
    e->heldNotes[std::size_t(key >> 6)].fetch_and(~(1ull << (key & 63)));
    e->resA.NoteOff(note);
}
void engine_all_notes_off(Engine* e) {
    if (e == nullptr) {
        return;
    }
    e->heldNotes[0].store(0);
    e->heldNotes[1].store(0);
    e->resA.AllNotesOff();
}

// MIDI CC map.
void engine_set_param_callback(Engine* e, EngineParamCallback callback, void* context) {
    if (e != nullptr) {
        e->ccMap.SetCallback(callback, context);
    }
}
void engine_load_cc_map(Engine* e, const char* text) {
    if (e != nullptr) {
        e->ccMap.Load(text);
    }
}
bool engine_midi_cc(Engine* e, int channel, int cc, int value) {
    return e != nullptr && e->ccMap.Handle(channel, cc, value);
}
