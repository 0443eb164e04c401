/*
 * Takes values from the control surface, limits or rejects them, stores them in the engine's
 * settings and passes them on to the parts that need them. A typical setter checks the engine and
 * the number, stores the value, calls the matching Apply, Publish or part function, and last
 * reports a 0..1 base value to the modulation system. The store has to come first, because the
 * Apply functions take no value and work from what is stored. Cloud and head knobs may pass
 * through snap tables, so the tables published near the end decide where later knob moves land.
 * Flags, counters and filter words shared with other threads are changed through atomic
 * operations.
 */
#include "engine/engine.h"
#include "engine/engine_api.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Setters clamp their input before storing it; modulatable values then report their normalised base
// value. Plain stores are read by the audio thread once a block. A NaN input is ignored (the stored
// value stays), so host glitches never reach the DSP state; infinities clamp to the range ends.

namespace {

// A NaN passes through unchanged, so callers test for it first or throw the result away.
float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Stores x clamped to lo..hi; a NaN leaves the stored value as it was.
void StoreClamped(float& field, float x, float lo, float hi) {
    // The test is needed because std::clamp would return the NaN itself. Setters that do nothing
    // but store rely on this and make no NaN test of their own.
    if (!std::isnan(x)) {
        field = std::clamp(x, lo, hi);
    }
}
// Maps a bipolar value to 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
float Half(float x) { return Clamp01((x + 1.0f) * 0.5f); }
// An empty or reversed span gives 0 instead of a division by zero. Example: 50 in -200..200 gives
// 250 / 400 = 0.625.
float Range(float x, float lo, float hi) { return hi - lo > 0.0f ? Clamp01((x - lo) / (hi - lo)) : 0.0f; }
// Logarithmic knob position of a time between 1 ms and maxSeconds, which must be above 1 ms. With
// a maximum of 4 s, 1 ms gives 0, about 63 ms gives 0.5 and 4 s gives 1.
float LogTime(float x, float maxSeconds) {
    const float c = std::clamp(x, 0.001f, maxSeconds);
    return std::log(c / 0.001f) / std::log(maxSeconds / 0.001f);
}
float LogTimeZero(float x, float maxSeconds) { return x <= 0.0f ? 0.0f : LogTime(x, maxSeconds); }
// 1050 is 21000 / 20, so the ends of the clamp land exactly on 0 and 1. About 648 Hz sits at 0.5.
// Change the three numbers together.
float HzNorm(float hz) { return std::log(std::clamp(hz, 20.0f, 21000.0f) / 20.0f) / std::log(1050.0f); }

void Notify(Engine* e, int target, float value) { engine_notify_mod_base(e, target, value); }

bool ValidHead(int head) { return head >= 0 && head < 3; }

using namespace mod_target;

// Plain ranges of the head targets, used to normalise their base values.
constexpr float kHeadSpeedRange = 200.0f;
constexpr float kHeadPitchRange = 24.0f;
// Stored pitch may go twice as far as the range used for the modulation base: 36 semitones are
// stored as 36 but reported as 1.0.
constexpr float kHeadPitchClamp = 48.0f;

// Value in the low 32 bits, automatic flag in bit 32.
void UpdateFilterWord(std::atomic<std::uint64_t>& word, float x, float normalised) {
    // Value and flag share one word so that a reader gets both from the same update and cannot
    // pair a new value with an old flag.
    std::uint64_t found = word.load();
    for (;;) {
        std::uint64_t next;
        if (x < 0.0f) {
            // Automatic keeps the last manual value in the low half and sets just the flag. After
            // 0.5, whose bits are 0x3F000000, the word becomes 0x13F000000.
            next = (found & 0xFFFFFFFFull) | (1ull << 32);
        } else {
            // Widening the 32-bit pattern leaves the upper half zero, which clears the automatic
            // flag.
            next = std::uint64_t(std::bit_cast<std::uint32_t>(normalised));
        }
        // A failed exchange loads the current word into found, and the loop then rebuilds next
        // from it. The weak form may also fail without a competing write, which the loop absorbs.
        if (word.compare_exchange_weak(found, next)) {
            return;
        }
    }
}

// Replaces x by the value of the nearest snap point; false (x unchanged) when the table is empty.
bool SnapThrough(Engine* e, int slot, float& x) {
    // Snap writes to a copy, so x keeps its value when the lookup fails.
    float snapped = x;
    if (!e->snapTables[std::size_t(slot)].Snap(x, snapped)) {
        return false;
    }
    x = snapped;
    return true;
}

// Copies the damping knob back into the value used for the slots, then applies the drone model.
// The copy comes first so that ApplyDroneModel starts from the knob's value and not from an
// earlier derived one.
void ReDeriveDamping(Engine* e) {
    e->resonatorDampingForSlots = e->resonator.damping;
    e->ApplyDroneModel();
}

// For settings that both resonator parts share. Setters that address a single part, such as level
// or strum exciter, call that part directly.
void ForBothParts(Engine* e, auto&& apply) {
    apply(e->resA);
    apply(e->resB);
}

} // namespace

// Modulation base values: the modulation system reads them as the unmodulated position of a target.
void engine_notify_mod_base(Engine* e, int target, float normalised) {
    // The target indexes three arrays below, so it is checked against the target count. Infinities
    // are refused here too, which means a setter has to limit its value before reporting it.
    if (e == nullptr || target < 0 || target >= kModTargetCount || !std::isfinite(normalised)) {
        return;
    }
    const float v = Clamp01(normalised);
    e->modulation.base[std::size_t(target)] = v;
    // While a target is being modulated, just its base moves. Writing current as well would
    // overwrite the modulated value with the bare knob position.
    if (!e->modulation.modulated[std::size_t(target)]) {
        e->modulation.current[std::size_t(target)] = v;
    }
}

// Resonator.
void engine_set_resonator_model(Engine* e, int model) {
    if (e == nullptr) {
        return;
    }
    model = std::clamp(model, 0, ResonatorPart::kModelCount - 1);
    // Repeating the same model skips the whole update. modelSet lets the first call through even
    // when it asks for the value the field already holds. The clamp comes before the comparison,
    // so an out-of-range request can count as a repeat.
    if (e->resonator.modelSet && e->resonator.model == model) {
        return;
    }
    e->resonator.model = model;
    e->resonator.modelSet = true;
    // Part A gets the model directly, while the drone side follows through ApplyDroneModel inside
    // ReDeriveDamping. Chord and exciter settings are then applied again for the new model.
    e->resA.SetModel(model);
    ReDeriveDamping(e);
    e->ApplyChordSettings();
    e->ApplyExciterChain();
}
void engine_set_resonator_structure(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    // The value is stored and handed to the parts as given, and just the reported base is limited
    // to 0..1.
    e->resonator.structure = x;
    ForBothParts(e, [x](ResonatorPart& p) { p.SetStructure(x); });
    e->ApplyChordSettings();
    Notify(e, kStructure, Clamp01(x));
}
void engine_set_resonator_brightness(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    // This is the base brightness. It is not sent to the parts here, because ApplyBrightness works
    // out what they get.
    e->resonator.brightnessBase = x;
    e->ApplyBrightness();
    Notify(e, kBrightness, Clamp01(x));
}
void engine_set_resonator_damping(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    e->resonator.damping = x;
    // Part A takes the knob value directly. ReDeriveDamping then refreshes the slot copy and the
    // drone model, which need the new value stored above.
    e->resA.SetDamping(x);
    ReDeriveDamping(e);
    Notify(e, kDamping, Clamp01(x));
}
void engine_set_resonator_position(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    e->resonator.position = x;
    ForBothParts(e, [x](ResonatorPart& p) { p.SetPosition(x); });
    Notify(e, kPosition, Clamp01(x));
}
void engine_set_resonator_polyphony(Engine* e, int n) {
    if (e == nullptr) {
        return;
    }
    // Allowed voice counts are 1, 2 and 4. Anything from 4 up gives 4, exactly 2 gives 2, and the
    // rest, including 3, gives 1.
    const int polyphony = n >= 4 ? 4 : (n == 2 ? 2 : 1);
    // The comparison uses the reduced count, so 4 followed by 7 changes nothing. polyphonySet
    // makes sure the first call reaches the parts.
    if (e->resonator.polyphonySet && e->resonator.polyphony == polyphony) {
        return;
    }
    e->resonator.polyphony = polyphony;
    e->resonator.polyphonySet = true;
    ForBothParts(e, [polyphony](ResonatorPart& p) { p.SetPolyphony(polyphony); });
    e->ApplyChordSettings();
}
void engine_set_resonator_chord(Engine* e, int chord) {
    if (e != nullptr) {
        // The chord number is stored without a limit, unlike the table number in the next setter.
        e->resonator.chord = chord;
        e->ApplyChordSettings();
    }
}
void engine_set_chord_table(Engine* e, int table) {
    if (e != nullptr) {
        e->resonator.chordTable = std::clamp(table, 0, 2);
        e->ApplyChordSettings();
    }
}
void engine_set_resonator_level(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->resonator.level, x, 0.0f, 1.0f);
        // Sends the stored value, so the part receives the clamped level and not the raw input.
        e->resA.SetLevel(e->resonator.level);
    }
}
void engine_set_structure_envelope(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->exciter.structureEnvelope, x, 0.0f, 1.0f);
        e->ApplyExciterChain();
    }
}
void engine_set_velocity_brightness(Engine* e, bool on) {
    if (e != nullptr) {
        e->resonator.velocityBrightness = on;
        e->resA.SetVelocityBrightness(on);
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
        // ApplyExciterChain takes no arguments, so mode, slot kinds and amounts must be stored
        // before it runs.
        e->ApplyExciterChain();
    }
}
// Slots accept kinds 3 to 10. Any other number selects 0 and is not moved to the nearest kind, so
// 11 gives 0 and not 10.
static int SlotKind(int kind) { return kind >= 3 && kind <= 10 ? kind : 0; }
void engine_set_exciter_slot_a_kind(Engine* e, int kind) {
    if (e != nullptr) {
        e->exciter.slotAKind = SlotKind(kind);
        e->ApplyExciterChain();
    }
}
void engine_set_exciter_slot_b_kind(Engine* e, int kind) {
    if (e != nullptr) {
        e->exciter.slotBKind = SlotKind(kind);
        e->ApplyExciterChain();
    }
}

namespace {
// One path for the friction and hardness amounts of the chain; the member pointer picks the field.
// The base is read back after the store, so the modulation system sees the clamped amount.
void SetChainAmount(Engine* e, float ExciterSettings::*field, int target, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    StoreClamped(e->exciter.*field, x, 0.0f, 1.0f);
    e->ApplyExciterChain();
    Notify(e, target, e->exciter.*field);
}
// Envelope values are kept together and given to both parts as one set.
void SetEnvelopeValue(Engine* e, float ExciterSettings::*field, int target, float x, float normalised) {
    // Infinities are dropped as well, because the value is stored without a clamp. Callers compute
    // normalised before this test, so it may be meaningless for bad input, but then it is not
    // used.
    if (e == nullptr || !std::isfinite(x)) {
        return;
    }
    e->exciter.*field = x;
    e->ApplyExciterEnvelope();
    Notify(e, target, normalised);
}
} // namespace

void engine_set_friction(Engine* e, float x) { SetChainAmount(e, &ExciterSettings::friction, kFriction, x); }
void engine_set_impact_hardness(Engine* e, float x) {
    SetChainAmount(e, &ExciterSettings::impactHardness, kHardness, x);
}
void engine_set_exciter_slot_b_friction(Engine* e, float x) {
    SetChainAmount(e, &ExciterSettings::slotBFriction, kSlotBFriction, x);
}
void engine_set_exciter_slot_b_hardness(Engine* e, float x) {
    SetChainAmount(e, &ExciterSettings::slotBHardness, kSlotBHardness, x);
}
void engine_set_exciter_mix(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    StoreClamped(e->exciter.mix, x, 0.0f, 1.0f);
    const float mix = e->exciter.mix;
    // Both parts get the clamped mix, the same number that is reported as the base.
    ForBothParts(e, [mix](ResonatorPart& p) { p.SetExciterMix(-1, mix); });
    Notify(e, kExciterMix, mix);
}
void engine_set_exciter_delay(Engine* e, float seconds) {
    if (e == nullptr || !std::isfinite(seconds)) {
        return;
    }
    // The delay is stored unclamped; 2 s is just the top of the reported scale, so longer delays
    // all report 1.0. About 45 ms reports 0.5.
    e->exciter.delaySeconds = seconds;
    ForBothParts(e, [seconds](ResonatorPart& p) { p.SetExciterDelay(seconds); });
    Notify(e, kExciterDelay, LogTimeZero(seconds, 2.0f));
}
void engine_set_exciter_attack(Engine* e, float seconds) {
    // The attack scale ends at 4 s, while decay and release end at 8 s. The same time therefore
    // reports different positions: 1 s is about 0.83 here and about 0.77 for the other two.
    SetEnvelopeValue(e, &ExciterSettings::attackSeconds, kExciterAttack, seconds, LogTime(seconds, 4.0f));
}
void engine_set_exciter_decay(Engine* e, float seconds) {
    SetEnvelopeValue(e, &ExciterSettings::decaySeconds, kExciterDecay, seconds, LogTime(seconds, 8.0f));
}
void engine_set_exciter_sustain(Engine* e, float x) {
    SetEnvelopeValue(e, &ExciterSettings::sustain, kExciterSustain, x, Clamp01(x));
}
void engine_set_exciter_release(Engine* e, float seconds) {
    SetEnvelopeValue(e, &ExciterSettings::releaseSeconds, kExciterRelease, seconds, LogTime(seconds, 8.0f));
}
void engine_set_exciter_spread(Engine* e, float seconds) {
    if (e == nullptr || !std::isfinite(seconds)) {
        return;
    }
    // Handled like the exciter delay, but the reported scale ends at 0.5 s.
    e->exciter.spreadSeconds = seconds;
    ForBothParts(e, [seconds](ResonatorPart& p) { p.SetExciterSpread(seconds); });
    Notify(e, kExciterSpread, LogTimeZero(seconds, 0.5f));
}

// Excitation filter: a negative value means automatic, which the 64-bit words carry as a flag.
void engine_set_excitation_cutoff_hz(Engine* e, float hz) {
    if (e == nullptr || std::isnan(hz)) {
        return;
    }
    // A negative value is kept as it is, since clamping it to 20 Hz would turn automatic into a
    // manual cutoff. An input of 0 is manual and becomes 20 Hz.
    e->exciter.cutoffHz = hz >= 0.0f ? std::clamp(hz, 20.0f, 21000.0f) : hz;
    const float stored = e->exciter.cutoffHz;
    ForBothParts(e, [stored](ResonatorPart& p) { p.SetExcitationCutoffHz(stored); });
    // The parts get hertz, while the word carries the 0..1 position. For a negative input the 0.0
    // passed here goes unused, because the word keeps its earlier value.
    UpdateFilterWord(e->exciter.cutoffWord, hz, hz >= 0.0f ? HzNorm(hz) : 0.0f);
    // Automatic has no knob position to report, so the modulation base stays at the last manual
    // cutoff.
    if (hz >= 0.0f) {
        Notify(e, kExcitationCutoff, HzNorm(hz));
    }
}
void engine_set_excitation_resonance(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    // Same scheme as the cutoff: 0 and above is manual and limited to 1, and a negative value
    // passes through as automatic.
    e->exciter.resonance = x >= 0.0f ? Clamp01(x) : x;
    const float stored = e->exciter.resonance;
    ForBothParts(e, [stored](ResonatorPart& p) { p.SetExcitationResonance(stored); });
    UpdateFilterWord(e->exciter.resonanceWord, x, x >= 0.0f ? Clamp01(x) : 0.0f);
    if (x >= 0.0f) {
        Notify(e, kExcitationResonance, Clamp01(x));
    }
}
void engine_set_excitation_mode(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        // Stored and passed on without a limit; just the reported base is clamped. Key tracking
        // below works the same way.
        e->exciter.excitationMode = x;
        ForBothParts(e, [x](ResonatorPart& p) { p.SetExcitationMode(x); });
        Notify(e, kExcitationMode, Clamp01(x));
    }
}
void engine_set_excitation_key_track(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        e->exciter.keyTrack = x;
        ForBothParts(e, [x](ResonatorPart& p) { p.SetExcitationKeyTrack(x); });
        Notify(e, kExcitationKeyTrack, Clamp01(x));
    }
}

// Drone part.
void engine_set_parallel_mode(Engine* e, int mode) {
    if (e == nullptr) {
        return;
    }
    // An unknown mode falls back to 0 instead of being clamped, so 4 gives 0 and not 3.
    e->drone.parallelMode = mode >= 0 && mode <= 3 ? mode : 0;
    ReDeriveDamping(e);
    // In mode 1 the drone part takes the held note value directly. The other modes leave its
    // tuning to RetuneDronePart, so leaving mode 1 retunes the part at once.
    if (e->drone.parallelMode == 1) {
        e->resB.SetNote(e->drone.noteValue);
    } else {
        e->RetuneDronePart();
    }
}
void engine_set_drone_detune(Engine* e, float semitones) {
    if (e == nullptr || std::isnan(semitones)) {
        return;
    }
    StoreClamped(e->drone.detune, semitones, -12.0f, 12.0f);
    e->resB.SetDroneDetune(e->drone.detune);
    // Maps -12..12 semitones to 0..1, with no detune at 0.5. The raw input is fine here, because
    // Clamp01 brings 18 semitones to 1 just as the stored clamp would.
    Notify(e, kDroneDetune, Clamp01((semitones + 12.0f) / 24.0f));
}
void engine_set_drone_level(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    // No part is called for this level; it is stored and reported.
    StoreClamped(e->drone.droneLevel, x, 0.0f, 1.0f);
    Notify(e, kDroneLevel, e->drone.droneLevel);
}
void engine_set_strum_exciter(Engine* e, int kind) {
    if (e != nullptr) {
        e->drone.strumKind = std::clamp(kind, 1, 3);
        e->resB.SetExciterMode(e->drone.strumKind);
    }
}

// Granular cloud.
namespace {
// Shared path for cloud values that need no snapping. A negative target marks a value without a
// modulation base, and normalised is then ignored.
void SetCloudValue(Engine* e, float CloudSettings::*field, float x, float lo, float hi, int target,
                   float normalised) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    StoreClamped(e->cloudSettings.*field, x, lo, hi);
    if (target >= 0) {
        Notify(e, target, normalised);
    }
}
// Tempo-related knobs land on the values of their snap table; the notification keeps the knob position.
void SetSnappedCloudValue(Engine* e, float CloudSettings::*field, int slot, float x, int target) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    // With an empty snap table the value stays at the knob position, so the knob runs freely. That
    // is why the result of SnapThrough is not tested.
    float value = x;
    SnapThrough(e, slot, value);
    StoreClamped(e->cloudSettings.*field, value, 0.0f, 1.0f);
    // Reports the knob and not the snapped value: a knob at 0.40 whose nearest point carries 0.5
    // stores 0.5 and reports 0.40.
    Notify(e, target, Clamp01(x));
}
// Run after storing a setting that bears on the loop length. The target length is brought up to
// date before the modes are published, so keep this order.
void LengthChanged(Engine* e) {
    e->UpdateCloudTargetLength();
    e->PublishCloudModes();
}
} // namespace

void engine_set_cloud_texture(Engine* e, float x) {
    SetCloudValue(e, &CloudSettings::texture, x, 0.0f, 1.0f, kCloudTexture, Clamp01(x));
}
void engine_set_cloud_spread(Engine* e, float x) {
    SetCloudValue(e, &CloudSettings::spread, x, 0.0f, 1.0f, kCloudSpread, Clamp01(x));
}
void engine_set_cloud_tone(Engine* e, float x) {
    // Tone is bipolar, so its neutral 0 is reported as 0.5.
    SetCloudValue(e, &CloudSettings::tone, x, -1.0f, 1.0f, kCloudTone, Half(x));
}
void engine_set_cloud_position_jitter(Engine* e, float x) {
    SetCloudValue(e, &CloudSettings::positionJitter, x, 0.0f, 1.0f, kCloudJitter, Clamp01(x));
}
void engine_set_cloud_size(Engine* e, float x) {
    SetSnappedCloudValue(e, &CloudSettings::size, snap_slot::kCloudSize, x, kCloudSize);
}
void engine_set_cloud_density(Engine* e, float x) {
    SetSnappedCloudValue(e, &CloudSettings::density, snap_slot::kCloudDensity, x, kCloudDensity);
}
void engine_set_cloud_position(Engine* e, float x) {
    SetSnappedCloudValue(e, &CloudSettings::position, snap_slot::kCloudPosition, x, kCloudPosition);
}
void engine_set_cloud_feedback(Engine* e, float x) {
    // The ceiling stays below 1 so that recirculated sound loses level on each pass. The target of
    // -1 means nothing is reported.
    SetCloudValue(e, &CloudSettings::feedback, x, 0.0f, 0.98f, -1, 0.0f);
}
void engine_set_cloud_pitch(Engine* e, float semitones) {
    SetCloudValue(e, &CloudSettings::pitch, semitones, -48.0f, 48.0f, -1, 0.0f);
    // SetCloudValue returns silently for a null engine, so the pointer must be tested again. The
    // copy takes the stored, clamped pitch and replaces a pitch set earlier through
    // engine_set_head_pitch for head 0.
    if (e != nullptr) {
        e->cloudSettings.heads[0].pitch = e->cloudSettings.pitch; // the cloud's pitch is head 1's
    }
}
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
    if (e == nullptr) {
        return;
    }
    // A resync is requested just on the change from locked to unlocked, so repeated calls with off
    // do not ask again. The old flag must be read before it is overwritten below.
    if (e->cloudSettings.stretchHeadsLocked && !on) {
        e->cloudSettings.headsResyncRequest.store(true);
    }
    e->cloudSettings.stretchHeadsLocked = on;
}
void engine_set_cloud_sync_enabled(Engine* e, bool on) {
    if (e != nullptr) {
        e->cloudSettings.syncEnabled = on;
        LengthChanged(e);
    }
}
void engine_set_cloud_loop_seconds(Engine* e, float seconds) {
    if (e != nullptr && !std::isnan(seconds)) {
        // Infinities end up at 0.04 or 16 s; a NaN was refused above.
        e->cloudSettings.loopSeconds = std::clamp(seconds, 0.04f, 16.0f);
        LengthChanged(e);
    }
}
void engine_set_cloud_loop_beats(Engine* e, float beats) {
    if (e != nullptr && !std::isnan(beats)) {
        // The sign is dropped, so -4 means 4 beats, and 0 is raised to the minimum of 1/16 beat.
        e->cloudSettings.loopBeats = std::clamp(std::fabs(beats), 1.0f / 16.0f, 64.0f);
        LengthChanged(e);
    }
}
void engine_set_cloud_engine_mode(Engine* e, int mode) {
    if (e != nullptr && mode >= 0 && mode <= 3) {
        // This is just the request. engine_get_cloud_mode reads the published record, so the
        // change is not visible there until PublishCloudModes has run. Numbers outside 0..3 are
        // ignored, not clamped.
        e->cloudSettings.engineMode = mode;
        e->PublishCloudModes();
    }
}
void engine_set_cloud_tape_mode(Engine* e, int mode) {
    if (e != nullptr && mode >= 0 && mode <= 3) {
        e->cloudSettings.tapeMode = mode;
        // The tape's capacity in seconds depends on the tape mode, so the target length is worked
        // out again as well.
        LengthChanged(e);
    }
}
void engine_set_cloud_head_sync_time(Engine* e, float beats) {
    if (e != nullptr) {
        // Zero, negative, infinite and NaN inputs all store 0. Unlike most setters, a NaN
        // therefore replaces the old value.
        e->cloudSettings.headSyncBeats = beats > 0.0f && std::isfinite(beats) ? beats : 0.0f;
    }
}
void engine_set_cloud_telemetry(Engine* e, bool on) {
    if (e == nullptr) {
        return;
    }
    // The generation advances just when telemetry goes from off to on, so switching on twice
    // counts once. This has to be tested before the flag is overwritten.
    if (on && !e->cloudSettings.telemetry) {
        e->cloudSettings.telemetryGeneration.fetch_add(1);
    }
    e->cloudSettings.telemetry = on;
    // The cloud is told separately; the settings flag is what the loop and splice-event readers
    // check before they copy.
    e->cloud.SetTelemetry(on);
}

// Heads.
namespace {
// Combines the engine, head and NaN checks in one pointer, so a setter can do all its work inside
// a single if. x is tested but not stored.
HeadSettings* Head(Engine* e, int head, float x) {
    return e != nullptr && ValidHead(head) && !std::isnan(x) ? &e->cloudSettings.heads[std::size_t(head)] : nullptr;
}
} // namespace

void engine_set_head_speed(Engine* e, int head, float percent) {
    if (HeadSettings* h = Head(e, head, percent)) {
        h->speed = std::clamp(percent, -kHeadSpeedRange, kHeadSpeedRange);
        // Each head has its own block of modulation targets, kHeadStride apart. A speed of 50
        // percent reports 0.625, and standstill reports 0.5.
        Notify(e, kHeadSpeed + kHeadStride * head, Range(percent, -kHeadSpeedRange, kHeadSpeedRange));
    }
}
void engine_set_head_pitch(Engine* e, int head, float semitones) {
    if (HeadSettings* h = Head(e, head, semitones)) {
        h->pitch = std::clamp(semitones, -kHeadPitchClamp, kHeadPitchClamp);
        Notify(e, kHeadPitch + kHeadStride * head, Range(semitones, -kHeadPitchRange, kHeadPitchRange));
    }
}
void engine_set_head_position(Engine* e, int head, float x) {
    if (HeadSettings* h = Head(e, head, x)) {
        float value = x;
        // Snap slots of the heads are consecutive, so the head number is added directly, while
        // modulation targets need the stride. The two kHeadPosition constants belong to different
        // namespaces and must not be swapped.
        SnapThrough(e, snap_slot::kHeadPosition + head, value);
        h->position = std::clamp(value, 0.0f, 1.0f);
        Notify(e, kHeadPosition + kHeadStride * head, Clamp01(x));
    }
}
void engine_set_head_pan(Engine* e, int head, float x) {
    if (HeadSettings* h = Head(e, head, x)) {
        h->pan = std::clamp(x, -1.0f, 1.0f);
        Notify(e, kHeadPan + kHeadStride * head, Range(x, -1.0f, 1.0f));
    }
}
void engine_set_head_loop_length(Engine* e, int head, float x) {
    if (HeadSettings* h = Head(e, head, x)) {
        float value = x;
        // A negative length skips the table, which could otherwise pull it to a point at 0 or
        // above. It is stored down to -1, and the modulation base keeps the last non-negative knob
        // position.
        if (x >= 0.0f) {
            SnapThrough(e, snap_slot::kHeadLoopLength + head, value);
        }
        h->loopLength = std::clamp(value, -1.0f, 1.0f);
        if (x >= 0.0f) {
            Notify(e, kHeadLoopLength + kHeadStride * head, Clamp01(x));
        }
    }
}
void engine_set_head_div(Engine* e, int head, float x) {
    if (HeadSettings* h = Head(e, head, x)) {
        // The division only moves along its snap table; an empty table leaves it where it is.
        float value = x;
        if (SnapThrough(e, snap_slot::kHeadDivision + head, value)) {
            h->div = value;
        }
        // Reported even when the table is empty and div did not move, so the base follows the
        // knob.
        engine_notify_head_div(e, head, x);
    }
}
void engine_notify_head_div(Engine* e, int head, float x) {
    // The head is checked because it is part of the target number: a wrong one could land on a
    // different, valid target that Notify would accept.
    if (e != nullptr && ValidHead(head)) {
        Notify(e, kHeadDiv + kHeadStride * head, Clamp01(x));
    }
}
void engine_set_head_div_beats(Engine* e, int head, float beats) {
    if (e != nullptr && ValidHead(head) && std::isfinite(beats)) {
        // The length in beats is kept apart from div, which holds the snapped knob value. The head
        // rate getter uses this one, and a stored 0 makes it report a rate of 0.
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
        // Decides whether the head rate getter works from divBeats or from the speed percentage.
        e->cloudSettings.heads[std::size_t(head)].sync = on;
    }
}

// Delay: stored as given (the delay stage clamps when it reads); non-finite input is dropped.
void engine_set_delay_mix(Engine* e, float x) {
    if (e != nullptr && std::isfinite(x)) {
        e->delaySettings.mix = x;
        // The stored mix may lie outside 0..1, but the reported base may not: 1.3 is stored as 1.3
        // and reported as 1.0.
        Notify(e, kDelayMix, Clamp01(x));
    }
}
void engine_set_delay_feedback(Engine* e, float x) {
    if (e != nullptr && std::isfinite(x)) {
        e->delaySettings.feedback = x;
    }
}
void engine_set_delay_time(Engine* e, float knob) {
    if (e != nullptr && std::isfinite(knob)) {
        e->delaySettings.timeKnob = knob;
    }
}
void engine_set_delay_tone(Engine* e, float x) {
    if (e != nullptr && std::isfinite(x)) {
        e->delaySettings.tone = x;
        Notify(e, kDelayTone, Half(x));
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
    if (e == nullptr || (mode != 0 && mode != 1)) {
        return;
    }
    e->delaySettings.timeChangeMode = mode;
    // A counter instead of a flag, so each accepted call registers as a new reset, even when the
    // mode stays the same.
    e->delaySettings.timeRampResets.fetch_add(1, std::memory_order_relaxed);
    // The choice also governs the cloud: mode 1 turns its crossfaded jumps on and mode 0 turns
    // them off. The reset request is stored last, after the setting it belongs to.
    e->cloudSettings.crossfadeJumps = mode == 1;
    e->cloudSettings.timeChangeReset.store(true);
}

// Reverb: NaN falls back to the defaults rather than reaching the tank.
static float ReverbValue(float x, float fallback) { return std::isnan(x) ? fallback : std::clamp(x, 0.0f, 1.0f); }
void engine_set_reverb_mix(Engine* e, float x) {
    if (e != nullptr) {
        // ReverbValue cannot return a NaN, so there is no early exit, and each call on a valid
        // engine stores and reports a number.
        e->reverbSettings.mix = ReverbValue(x, 0.3f);
        Notify(e, kReverbMix, e->reverbSettings.mix);
    }
}
void engine_set_reverb_size(Engine* e, float x) {
    if (e != nullptr) {
        e->reverbSettings.size = ReverbValue(x, 0.5f);
        Notify(e, kReverbSize, e->reverbSettings.size);
    }
}
void engine_set_reverb_damping(Engine* e, float x) {
    if (e != nullptr) {
        e->reverbSettings.damping = ReverbValue(x, 0.5f);
        Notify(e, kReverbDamping, e->reverbSettings.damping);
    }
}
void engine_set_reverb_freeze(Engine* e, bool on) {
    if (e != nullptr) {
        e->reverbSettings.freeze = on;
    }
}
void engine_set_reverb_shimmer(Engine*, float) {}
void engine_set_reverb_predelay_ms(Engine*, float) {}

// Levels, stages and motion.
void engine_set_bloom(Engine* e, float x) {
    if (e == nullptr || std::isnan(x)) {
        return;
    }
    StoreClamped(e->bloomAmount, x, 0.0f, 1.0f);
    // A squared curve keeps low settings gentle. An amount of 0.5 gives c = 0.4 and a drive of
    // 1.25 * 0.16 = 0.2; the full amount of 1 gives c = 0.8 and a drive of 0.8.
    const float c = std::clamp(e->bloomAmount / 1.25f, 0.0f, 1.0f);
    e->bloomDetector.drive = 1.25f * c * c;
}
void engine_set_texture_mix(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->textureMix, x, 0.0f, 1.0f);
        Notify(e, kTextureMix, e->textureMix);
    }
}
void engine_set_source_level(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->sourceLevel, x, 0.0f, 1.0f);
    }
}
void engine_set_voice_width(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->vocal.voiceWidth, x, 0.0f, 1.0f);
    }
}
// Both switches share one flag word. The atomic or/and changes a single bit, so setting one cannot
// undo a simultaneous change of the other.
static void SetTameFlag(Engine* e, std::uint32_t bit, bool on) {
    if (e == nullptr) {
        return;
    }
    if (on) {
        e->tame.flags.fetch_or(bit);
    } else {
        e->tame.flags.fetch_and(~bit);
    }
}
void engine_set_tame_multiband(Engine* e, bool on) {
    SetTameFlag(e, TameStage::kMultibandBit, on);
}
void engine_set_tame_spectral(Engine* e, bool on) {
    SetTameFlag(e, TameStage::kSpectralBit, on);
}
void engine_set_motor_rate(Engine* e, float hz) {
    if (e != nullptr) {
        // A NaN or infinite rate gives 0. Infinity is not clamped to 9 as a large finite number
        // would be.
        e->motor.rateHz = std::isfinite(hz) ? std::clamp(hz, 0.0f, 9.0f) : 0.0f;
    }
}
void engine_set_motor_speed(Engine* e, int speed) {
    // Four fixed steps for the same field that engine_set_motor_rate writes, so whichever is
    // called last wins. Speeds outside 0..3 take the nearest step, and the top step equals the
    // rate limit there.
    static constexpr float kSpeedHz[4] = {0.0f, 2.5f, 5.5f, 9.0f};
    if (e != nullptr) {
        e->motor.rateHz = kSpeedHz[std::clamp(speed, 0, 3)];
    }
}
void engine_set_motor_depth(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->motor.depth, x, 0.0f, 1.0f);
    }
}
void engine_set_movement(Engine* e, bool on, float depth) {
    if (e == nullptr) {
        return;
    }
    if (on && !e->modulation.movementOn) {
        // The start time is taken just when movement goes from off to on, so changing the depth
        // while it runs does not restart it. At 48000 Hz, 96000 processed samples give 2 s.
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
        // Changes just this flag; neither the exciter chain nor the parts are updated from here.
        e->exciter.vocalMapping = on;
    }
}
void engine_set_vocal_body(Engine* e, float femaleness, float childness) {
    // Both numbers must be usable, otherwise the body would change by half.
    if (e == nullptr || std::isnan(femaleness) || std::isnan(childness)) {
        return;
    }
    const float a = std::clamp(femaleness, 0.0f, 1.0f);
    const float b = std::clamp(childness, 0.0f, 1.0f);
    // Compares the clamped values, so 1.2 after 1.0 counts as the same body.
    if (a == e->vocal.femaleness && b == e->vocal.childness) {
        return; // same body: the voices are not rebuilt
    }
    e->vocal.femaleness = a;
    e->vocal.childness = b;
    engine_rebuild_voices(e); // below the voices' lowest rate it builds nothing
}
void engine_set_voice_text(Engine* e, const char* text) {
    if (e == nullptr) {
        return;
    }
    // A null pointer is treated as empty text, so it can clear the phrase.
    const char* next = text != nullptr ? text : "";
    if (e->vocal.text == next) {
        return;
    }
    e->vocal.text = next;
    // Cleared before the rebuild, so engine_user_phrase_id stops giving out ids that belong to the
    // previous text.
    e->voiceBridge.userPhraseIdCount = 0;
    engine_rebuild_voices(e);
}
void engine_set_vocal_dynamics(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->vocal.dynamics, x, 0.0f, 1.0f);
    }
}
void engine_set_vocal_glide(Engine* e, float seconds) {
    if (e != nullptr && !std::isnan(seconds)) {
        StoreClamped(e->vocal.glideSeconds, seconds, 0.0f, 2.0f);
    }
}
void engine_set_vocal_mix(Engine* e, float toResonator, float direct) {
    if (e != nullptr) {
        // StoreClamped skips a NaN for each value separately, so one bad number does not hold back
        // the others. The expression setter below relies on the same behaviour.
        StoreClamped(e->vocal.toResonator, toResonator, 0.0f, 1.0f);
        StoreClamped(e->vocal.direct, direct, 0.0f, 1.0f);
    }
}
void engine_set_vocal_expression(Engine* e, float a, float tension, float vibrato) {
    if (e != nullptr) {
        StoreClamped(e->vocal.breathiness, a, 0.0f, 1.0f);
        StoreClamped(e->vocal.tension, tension, 0.0f, 1.0f);
        StoreClamped(e->vocal.vibrato, vibrato, 0.0f, 1.0f);
    }
}
void engine_set_vocal_vocalize(Engine* e, float x) {
    if (e != nullptr && !std::isnan(x)) {
        StoreClamped(e->vocal.vocalize, x, 0.0f, 1.0f);
    }
}
bool engine_voice_available(const Engine* e) {
    // The first voice stands for the whole set. The acquire load matches the way a pointer to a
    // finished object is normally handed between threads.
    return e != nullptr && e->voices[0].load(std::memory_order_acquire) != nullptr;
}

// Clock and host.
void engine_set_tempo(Engine* e, float bpm) {
    if (e == nullptr || std::isnan(bpm)) {
        return;
    }
    const float tempo = std::clamp(bpm, 20.0f, 300.0f);
    e->clock.tempoBpm = tempo;
    // The tempo is held twice: the clock's copy answers engine_get_clock_bpm, and the cloud's copy
    // feeds the synced head rate. Write both from the same clamped value.
    e->cloudSettings.tempoBpm = tempo;
    // Without sync the cloud length is left alone, so tempo changes then cost no new publication.
    if (e->cloudSettings.syncEnabled) {
        LengthChanged(e);
    }
}
void engine_set_host_ppq_position(Engine* e, double quarterNotes) {
    if (e != nullptr && std::isfinite(quarterNotes)) {
        e->clock.hostPpq = quarterNotes;
        // Set after the position, because raising it first could announce the previous position as
        // a new one.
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
    // Gate lock and range become 0 for a NaN, while the other float fields go on unfiltered and
    // their setters keep the stored value.
    const auto unit = [](float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); };
    // Goes through the single setters so that a whole set obeys the same limits as separate calls.
    // Running state, sync and division are not part of it and stay as they are.
    engine_set_auto_pattern(e, settings.pattern);
    engine_set_auto_rate_seconds(e, float(settings.rateSeconds));
    engine_set_auto_gate(e, settings.gate);
    engine_set_auto_turing_lock(e, settings.turingLock);
    engine_set_auto_turing_length(e, settings.turingLength);
    engine_set_auto_turing_gate_lock(e, unit(settings.turingGateLock));
    engine_set_auto_turing_range(e, unit(settings.turingRange));
    engine_set_auto_probability(e, settings.probability);
    engine_set_auto_velocity(e, settings.velocity, settings.velocityJitter);
    engine_set_auto_rest_probability(e, settings.restProbability);
    engine_set_auto_octaves(e, settings.octaves);
}
void engine_set_auto_enabled(Engine* e, bool on) {
    if (e != nullptr) {
        // Off stores a stop request and not a stopped state, leaving the clock to carry it out.
        e->clock.runState.store(on ? ParticleClock::kPlaying : ParticleClock::kStopRequested);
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
    if (e != nullptr && !std::isnan(beats)) {
        // Zero and negative divisions are raised to 1/64 beat, so a step cannot have zero length.
        e->clock.autoDivisionBeats = std::max(beats, 1.0f / 64.0f);
    }
}
void engine_set_auto_rate_seconds(Engine* e, float seconds) {
    if (e != nullptr && !std::isnan(seconds)) {
        // The floor of 10 ms keeps the step time above zero.
        e->clock.autoPlay.rateSeconds = double(std::max(seconds, 0.01f));
    }
}
void engine_set_auto_turing_length(Engine* e, int steps) {
    if (e != nullptr) {
        // The length stays within 1..16: 0 gives 1 and 20 gives 16.
        e->clock.autoPlay.turingLength = steps < 2 ? 1 : std::min(steps, 16);
    }
}
void engine_set_auto_turing_lock(Engine* e, float x) {
    if (e != nullptr) {
        StoreClamped(e->clock.autoPlay.turingLock, x, 0.0f, 1.0f);
    }
}
void engine_set_auto_turing_gate_lock(Engine* e, float x) {
    if (e != nullptr) {
        StoreClamped(e->clock.autoPlay.turingGateLock, x, 0.0f, 1.0f);
    }
}
void engine_set_auto_turing_range(Engine* e, float x) {
    if (e != nullptr) {
        StoreClamped(e->clock.autoPlay.turingRange, x, 0.0f, 1.0f);
    }
}
void engine_set_auto_rest_probability(Engine* e, float x) {
    if (e != nullptr) {
        StoreClamped(e->clock.autoPlay.restProbability, x, 0.0f, 1.0f);
    }
}
void engine_set_auto_probability(Engine* e, float x) {
    if (e != nullptr) {
        StoreClamped(e->clock.autoPlay.probability, x, 0.0f, 1.0f);
    }
}
void engine_set_auto_gate(Engine* e, float fraction) {
    if (e != nullptr) {
        // The lower limit of 0.05 keeps a note from having no length at all.
        StoreClamped(e->clock.autoPlay.gate, fraction, 0.05f, 1.0f);
    }
}
void engine_set_auto_velocity(Engine* e, int velocity, int jitter) {
    if (e != nullptr) {
        // The minimum is 1, because in MIDI a note-on with velocity 0 counts as a note-off.
        e->clock.autoPlay.velocity = velocity < 2 ? 1 : std::min(velocity, 127);
        e->clock.autoPlay.velocityJitter = std::clamp(jitter, 0, 64);
    }
}
void engine_set_auto_octaves(Engine* e, int octaves) {
    if (e != nullptr) {
        e->clock.autoPlay.octaves = octaves < 2 ? 1 : std::min(octaves, 8);
    }
}
void engine_reseed_auto(Engine* e, std::uint64_t seed) {
    if (e != nullptr) {
        e->clock.RequestReseed(seed);
    }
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

// Snap tables and pitch lists.
void engine_set_snap_points(Engine* e, int slot, const float* points, const float* values, int n) {
    // The arrays may be null just when n is not positive, which lets a caller publish an empty
    // table. Knobs on that slot then stop snapping, and a head division stays where it is.
    if (e == nullptr || slot < 0 || slot >= snap_slot::kCount || (n > 0 && (points == nullptr || values == nullptr))) {
        return;
    }
    e->snapTables[std::size_t(slot)].Publish(points, values, n);
}
void engine_set_auto_notes(Engine* e, const float* notes, int n) {
    if (e == nullptr || notes == nullptr) {
        return;
    }
    // At least one note is taken, so notes must hold one value even when n is below 1.
    e->notePool.Publish(notes, std::clamp(n, 1, PitchList::kCapacity));
}
void engine_set_auto_notes_from_bytes(Engine* e, const std::uint8_t* bytes, int n) {
    if (e == nullptr || bytes == nullptr) {
        return;
    }
    const int count = std::clamp(n, 1, PitchList::kCapacity);
    // The buffer has the full list capacity, and count was clamped to it, so the loop stays
    // inside. The list holds floats, so byte 60 becomes 60.0.
    float notes[PitchList::kCapacity];
    for (int i = 0; i < count; ++i) {
        notes[i] = float(bytes[i]);
    }
    e->notePool.Publish(notes, count);
}
void engine_set_drone_notes(Engine* e, const float* notes, int n) {
    if (e == nullptr || (n > 0 && notes == nullptr)) {
        return;
    }
    // An empty list is allowed here, unlike the auto-player's notes. The retune follows the
    // publication so that it works from the new list.
    e->droneNotes.Publish(notes, std::clamp(n, 0, PitchList::kCapacity));
    e->RetuneDronePart();
}
void engine_set_tuning_pitches(Engine* e, const float* pitches, int n) {
    if (e == nullptr || (n > 0 && pitches == nullptr)) {
        return;
    }
    e->tuningPitches.Publish(pitches, std::clamp(n, 0, PitchList::kCapacity), true);
    // The snapshot is taken after publishing and shared by both parts and the cloud, so all three
    // work from one table. Pointer and count must come from the same view, or a count could outrun
    // its data.
    const PitchList::View view = e->tuningPitches.Snapshot();
    e->resA.SetPitchTable(view.data, view.count);
    e->resB.SetPitchTable(view.data, view.count);
    e->cloudSettings.tuningPitches = view.data;
    e->cloudSettings.tuningPitchCount = view.count;
}
