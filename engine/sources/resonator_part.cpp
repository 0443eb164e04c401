/*
 * Turns note events and control settings into stereo audio from whichever of two engines, core or
 * synth, the current model selects. NoteOn and NoteOff update gate, held keys and envelopes at
 * once but queue the note itself. Process applies model and polyphony changes, then works in
 * sub-blocks: each one smooths the controls, takes at most one queued event, adds excitation to
 * the input buffer and runs the active engine on it. The exciter voices feed the core alone, and a
 * voice is struck only after the core has processed the note. Prepare must run whenever the sample
 * rate changes, because the smoothing and voice rates derive from it.
 */
#include "engine/sources/resonator_part.h"

#include "engine/sources/sympathetic_notes.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kMaxControl = 0.9995f;
constexpr float kSmoothingSeconds = 0.008f;
constexpr float kNominalRate = 48000.0f;
constexpr float kMinVelocity = 0.2f;
// Envelopes and depths at or below this count as off, which lets whole excitation stages be
// skipped.
constexpr float kEnvelopeFloor = 0.0001f;
// Factors per sub-block, not per sample: 0.988 halves the strike envelope in about 57 sub-blocks,
// 0.98 in about 34.
constexpr float kStrikeDecayHeld = 0.988f;
constexpr float kStrikeDecayReleased = 0.98f;
constexpr float kFunctionGain = 48.0f;
constexpr int kFirstSynthModel = 6;
constexpr float kQuickRunSeconds = 0.05f;
// Stops the strum counter far below the 32-bit limit; at 48 kHz it is reached after about 93
// minutes without a strike.
constexpr std::int32_t kStrumCounterLimit = 1 << 28;
constexpr float kMaxExciterDelay = 2.0f;

using resonator_tables::SafeClamp;

float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

// Core and synth share one reverb memory. That works because only one of them renders at a time
// and a model change initialises both again.
ResonatorPart::ResonatorPart() {
    core_.Init(reverbMemory_);
    synth_.Init(reverbMemory_);
}

float ResonatorPart::ClampControl(float x) {
    return SafeClamp(x, 0.0f, kMaxControl);
}
// Every negative input becomes exactly -1, the mark for automatic; everything else is held to
// 0..1.
float ResonatorPart::AutomaticOrUnit(float x) {
    return x < 0.0f ? -1.0f : SafeClamp(x, 0.0f, 1.0f);
}

void ResonatorPart::SetNote(float note) {
    note_ = SafeClamp(note, 0.0f, 127.0f);
}
void ResonatorPart::SetLevel(float level) {
    level_ = SafeClamp(level, 0.0f, 1.0f);
}
// Only leaves a request: the audio thread picks it up at its next Process call, and a second
// request before then replaces the first.
void ResonatorPart::SetModel(int model) {
    pendingModel_.store(std::clamp(model, 0, kModelCount - 1));
}
// Stores 1, 2 or 4 voices only: 3 becomes 1 and 7 becomes 4.
void ResonatorPart::SetPolyphony(int polyphony) {
    polyphony_ = polyphony >= 4 ? 4 : (polyphony == 2 ? 2 : 1);
    pendingPolyphony_.store(polyphony_);
}
// The upper limit depends on the chord table and polyphony at this moment. Either may change
// later, so the sub-block clamps the chord again.
void ResonatorPart::SetChord(int chord) {
    chord_ = std::clamp(chord, 0, chord_count(chordTableKind_, polyphony_) - 1);
}
void ResonatorPart::SetExcitationCutoffHz(float hz) {
    cutoffTarget_ = hz < 0.0f ? -1.0f : SafeClamp(hz, 20.0f, 21000.0f);
}
void ResonatorPart::SetStrikeDepth(float depth) {
    strikeDepth_ = SafeClamp(depth, 0.0f, 1.0f);
    // NoteOn raises this envelope only while the depth is above the floor, so turning the depth
    // down also ends a strike still fading.
    if (strikeDepth_ <= kEnvelopeFloor) {
        strikeEnvelope_ = 0.0f;
    }
}
void ResonatorPart::SetPitchOffset(float x) {
    pitchOffset_ = SafeClamp(x, 0.0f, 1.0f);
}
// The table is borrowed, not copied, so it must outlive its use here; a null table gets count 0.
void ResonatorPart::SetPitchTable(const float* table, int count) {
    pitchTable_ = table;
    pitchCount_ = table != nullptr ? std::max(0, count) : 0;
}
// Mode 0 uses friction and impact, 1 to 5 the exciter function. From 6 up none of these play, and
// only 6 still lets the models use their own exciters.
void ResonatorPart::SetExciterMode(int mode) {
    exciterMode_ = std::clamp(mode, 0, 9);
}
void ResonatorPart::SetFriction(float x) {
    friction_ = SafeClamp(x, 0.0f, 1.0f);
    if (friction_ <= kEnvelopeFloor) {
        frictionLevel_ = frictionTransient_ = 0.0f;
    }
}
void ResonatorPart::SetHardness(float x) {
    hardness_ = SafeClamp(x, 0.0f, 1.0f);
    if (hardness_ <= kEnvelopeFloor) {
        impactEnvelope_ = 0.0f;
    }
}
void ResonatorPart::SetExciterEnvelope(float attack, float decay, float sustain, float release) {
    envelope_ = {SafeClamp(attack, 0.001f, 4.0f), SafeClamp(decay, 0.001f, 8.0f),
                 SafeClamp(sustain, 0.0f, 1.0f), SafeClamp(release, 0.001f, 8.0f)};
    // Raised after the four times are written, with release order, so a thread that acquires the
    // new count does not work from the times before this change.
    envelopeGeneration_.fetch_add(1, std::memory_order_release);
}
// Voice -1 sets all four; any other number outside 0..3 matches no voice and changes nothing.
void ResonatorPart::SetExciterMix(int voice, float mix) {
    const float m = SafeClamp(mix, 0.0f, 1.0f);
    for (int v = 0; v < 4; ++v) {
        if (voice == -1 || voice == v) {
            exciterMix_[v] = m;
        }
    }
}
void ResonatorPart::SetSlotKind(int voice, int slot, int kind) {
    if (slot != 0 && slot != 1) {
        return;
    }
    // Any other kind is no source: the slot is off rather than reading past its tables.
    const int k = kind >= ExciterSlot::kOff && kind <= ExciterSlot::kExternal ? kind : ExciterSlot::kOff;
    // The audio thread takes the change at its next sub-block, so a slot never changes mid-render.
    for (int v = 0; v < 4; ++v) {
        if (voice == -1 || voice == v) {
            requestedSlotKind_[v][slot].store(k, std::memory_order_release);
        }
    }
}
void ResonatorPart::SetSlotBKind(int kind) {
    SetSlotKind(-1, 1, kind);
}
// One routine serves all four slot fields through a member pointer. A NaN or infinite value falls
// back to the field's default, 1 for parameter and 0 for the others.
void ResonatorPart::SetSlotValue(int slot, float SlotSettings::*field, float x) {
    if (slot < -1 || slot > 1) {
        return;
    }
    const bool parameter = field == &SlotSettings::parameter;
    const float v = std::isfinite(x) ? SafeClamp(x, 0.0f, 1.0f) : (parameter ? 1.0f : 0.0f);
    for (int s = 0; s < 2; ++s) {
        if (slot == -1 || slot == s) {
            slots_[s].*field = v;
        }
    }
}

// Restarts the part on model 0 with one voice and exciter mode 0. Requests still waiting in the
// pending words are not cleared, so the next Process applies them.
void ResonatorPart::Prepare(float rate) {
    sampleRate_ = rate;
    std::memset(reverbMemory_, 0, sizeof(reverbMemory_));
    // One-pole step for a whole sub-block with an 8 ms time constant: at 48 kHz, 1 - exp(-24 /
    // 384) is about 0.061.
    smoothing_ = 1.0f - std::exp(-float(kSubBlock) / std::max(1.0f, rate * kSmoothingSeconds));
    // Marks the cutoff as having no history, so the first manual value is taken at once instead of
    // being glided to.
    cutoffSmoothed_ = -1.0f;
    structure_ = structureTarget_;
    brightness_ = brightnessTarget_;
    damping_ = dampingTarget_;
    position_ = positionTarget_;

    core_.Init(reverbMemory_);
    core_.SetPolyphony(1);
    if (core_.Model() != 0) {
        core_.SetModel(0);
    }

    for (ExciterVoice& voice : voices_) {
        voice.SetRate(rate);
    }
    // Differs from the starting count of 0, so the next call copies the envelope times and
    // recomputes their coefficients. The voices must have their new rate by then.
    appliedEnvelopeGeneration_ = ~0u;
    TakeVoiceSettings();
    VoicesReset();

    synth_.Init(reverbMemory_);
    synth_.SetPolyphony(1);
    synth_.SetEffect(StringSynth::kEnsemble);

    eventRead_ = eventWrite_ = eventCount_ = 0;
    std::fill(std::begin(held_), std::end(held_), false);
    heldCount_ = previousHeldCount_ = 0;
    spreadCounter_ = 0;
    samplesSinceStrum_ = 0;
    gate_ = false;
    noiseSeed_ = 1;
    frictionNoiseLp_ = frictionLevel_ = frictionTransient_ = 0.0f;
    impactNoiseLp_ = impactEnvelope_ = 0.0f;
    strikeEnvelope_ = 0.0f;
    heldNote_ = std::int32_t(note_);
    synthActive_ = false;
    exciterFunction_.Reset();
    exciterMode_ = 0;
    previousGate_ = false;
}

void ResonatorPart::PushEvent(const NoteEvent& event) {
    if (eventCount_ >= kEventCapacity) {
        return; // a full ring drops the event; gate and held flags are still updated
    }
    events_[eventWrite_] = event;
    eventWrite_ = (eventWrite_ + 1) % kEventCapacity;
    ++eventCount_;
}

// Velocity 64 becomes about 0.5, while anything below 25.4, including 0, is raised to 0.2 and
// still starts a note.
void ResonatorPart::NoteOn(float note, float velocity) {
    const float n = SafeClamp(note, 0.0f, 127.0f);
    const float v = std::max(SafeClamp(velocity / 127.0f, 0.0f, 1.0f), kMinVelocity);
    PushEvent({n, v, 0, 0});
    note_ = n;
    velocity_ = v;
    heldNote_ = std::int32_t(std::lround(n));
    gate_ = true;
    // A key struck again while held counts once, so a single note-off brings the count back down.
    if (heldNote_ >= 0 && heldNote_ <= 127 && !held_[heldNote_]) {
        held_[heldNote_] = true;
        ++heldCount_;
    }
    if (internalExciter_ && friction_ > kEnvelopeFloor) {
        frictionTransient_ = std::max(frictionTransient_, v);
    }
    if (hardness_ > kEnvelopeFloor) {
        // Taking the maximum keeps a soft note from cutting a louder impact short. Full hardness
        // and velocity give 1.25.
        impactEnvelope_ = std::max(impactEnvelope_, (0.45f * hardness_ + 0.55f) * v + 0.25f);
    }
    if (strikeDepth_ > kEnvelopeFloor) {
        strikeEnvelope_ = std::max(strikeEnvelope_, 0.75f * v + 0.25f);
    }
}

void ResonatorPart::NoteOff(float note) {
    if (!std::isfinite(note)) {
        return;
    }
    // Clamped as NoteOn clamps, so a note past either end closes the gate its note-on opened.
    const int n = int(std::lround(SafeClamp(note, 0.0f, 127.0f)));
    // Only the latest note closes the gate. Releasing it does so even while older keys are held,
    // and releasing an older key leaves the gate open.
    if (n == heldNote_) {
        gate_ = false;
        // Clearing both parts makes friction noise stop with the key instead of fading.
        frictionLevel_ = frictionTransient_ = 0.0f;
    }
    if (!held_[n]) {
        return;
    }
    held_[n] = false;
    heldCount_ = std::max(0, heldCount_ - 1);
    PushEvent({0.0f, 0.0f, n, 1});
}

// Only held keys queue an event. With more than 16 of them the ring overflows, but the held count
// still reaches zero and the next sub-block then releases every voice.
void ResonatorPart::AllNotesOff() {
    for (int n = 0; n < 128; ++n) {
        NoteOff(float(n));
    }
}

void ResonatorPart::ApplyPolyphony() {
    if (synthActive_) {
        synth_.SetPolyphony(polyphony_);
    } else {
        core_.SetPolyphony(polyphony_);
    }
    // Voices the core will no longer address are released, so they do not keep sounding.
    VoicesReleaseFrom(synthActive_ ? 1 : polyphony_);
}

void ResonatorPart::ApplyPendingChanges() {
    // Exchange reads and empties the word in one step, so a request arriving meanwhile is kept for
    // the next call.
    const int model = pendingModel_.exchange(-1);
    if (model >= 0) {
        // Any model change re-initialises core and synth: ringing stops and the memory is cleared.
        core_.Init(reverbMemory_);
        synth_.Init(reverbMemory_);
        VoicesReset();
        spreadCounter_ = 0;
        samplesSinceStrum_ = 0;
        synthActive_ = model >= kFirstSynthModel;
        if (synthActive_) {
            // Models 6 to 11 map to synth effects 0 to 5.
            synth_.SetEffect(model - kFirstSynthModel);
        } else {
            core_.SetModel(model);
        }
        // Polyphony changes go only to the engine then active, so the one taking over may hold an
        // old voice count.
        ApplyPolyphony();
    }
    if (pendingPolyphony_.exchange(-1) >= 0) {
        ApplyPolyphony();
    }
}

// Slot kinds, slot values, mix and envelope times as the setters left them.
void ResonatorPart::TakeVoiceSettings() {
    const std::uint32_t generation = envelopeGeneration_.load(std::memory_order_acquire);
    for (int v = 0; v < 4; ++v) {
        ExciterVoice& voice = voices_[v];
        ExciterSlot* slots[2] = {&voice.slotA, &voice.slotB};
        const int kindA = requestedSlotKind_[v][0].load(std::memory_order_acquire);
        const int kindB = requestedSlotKind_[v][1].load(std::memory_order_acquire);
        for (int s = 0; s < 2; ++s) {
            const int kind = s == 0 ? kindA : kindB;
            ExciterSlot& slot = *slots[s];
            if (kind == slot.kind) {
                continue;
            }
            // A voice waking from two silent slots starts closed, so it cannot sound a stale gate.
            if (voice.slotA.kind == ExciterSlot::kOff && voice.slotB.kind == ExciterSlot::kOff &&
                kind != ExciterSlot::kOff && voiceNoteIds_[v] == -1) {
                voice.Reset();
            }
            slot.ChangeKind(kind);
        }
        for (int s = 0; s < 2; ++s) {
            slots[s]->value1 = slots_[s].amount;
            slots[s]->value2 = slots_[s].parameter;
            slots[s]->value3 = slots_[s].altAmount;
            slots[s]->value4 = slots_[s].altParameter;
        }
        // The applied mix starts at -1, which a clamped mix can never equal, so the first pass
        // always sets it.
        if (exciterMix_[v] != appliedMix_[v]) {
            appliedMix_[v] = exciterMix_[v];
            voice.mix.Set(appliedMix_[v]);
        }
        if (generation != appliedEnvelopeGeneration_) {
            voice.envelope.attack = envelope_.attack;
            voice.envelope.decay = envelope_.decay;
            voice.envelope.sustain = envelope_.sustain;
            voice.envelope.release = envelope_.release;
            voice.envelope.UpdateCoefficients();
        }
    }
    // Stored after the loop: updating it inside would leave voices 1 to 3 with the old envelope.
    appliedEnvelopeGeneration_ = generation;
}

// Returns null when all four voices are silent, so the core gets no voice inputs at all. The
// returned array is a member and is overwritten by the next call.
const float* const* ResonatorPart::VoicesRender(int n) {
    bool any = false;
    for (int v = 0; v < 4; ++v) {
        voiceOutputs_[v] = voices_[v].Render(n);
        any = any || voiceOutputs_[v] != nullptr;
    }
    return any ? voiceOutputs_ : nullptr;
}

void ResonatorPart::VoicesReset() {
    for (int v = 0; v < 4; ++v) {
        voices_[v].Reset();
        // -1 marks a voice that no key owns; queued note-offs carry 0..127 and so never match it.
        voiceNoteIds_[v] = -1;
        voiceOutputs_[v] = nullptr;
    }
}

void ResonatorPart::VoicesReleaseFrom(int first) {
    for (int v = std::max(0, first); v < 4; ++v) {
        voices_[v].Release();
        voiceNoteIds_[v] = -1;
    }
}

// The seed wraps modulo 2^32 by unsigned arithmetic. Its top 23 bits fit a float exactly and scale
// to -1 up to just below 1. Friction and impact draw from the same sequence.
float ResonatorPart::NextNoise() {
    noiseSeed_ = noiseSeed_ * 1664525u + 1013904223u;
    return float(noiseSeed_ >> 9) * (1.0f / 4194304.0f) - 1.0f;
}

void ResonatorPart::RenderFriction(int n) {
    // The rates are per sample and not adjusted to the host rate: 0.0075 closes most of the gap in
    // about 133 samples.
    const float target = gate_ ? friction_ : 0.0f;
    const float levelRate = gate_ ? 0.0075f : 0.0025f;
    const float transientRate = gate_ ? 0.0105f : 0.018f;
    // Brightness opens the low-pass on the noise: 0.5 gives a coefficient of 0.16.
    const float k = SafeClamp(0.22f * patch_.brightness + 0.05f, 0.05f, 0.36f);
    const float transientGain = 0.06f * patch_.position + 0.16f;
    const float levelGain = 0.14f * patch_.brightness + 0.09f;
    for (int i = 0; i < n; ++i) {
        const float noise = NextNoise();
        frictionLevel_ += (target - frictionLevel_) * levelRate;
        frictionTransient_ -= frictionTransient_ * transientRate;
        frictionNoiseLp_ += (noise - frictionNoiseLp_) * k;
        inputBuffer_[i] +=
            (transientGain * frictionTransient_ + levelGain * frictionLevel_) * frictionNoiseLp_;
    }
    FlushState(frictionNoiseLp_);
}

// Splits noise into low and high parts and weights them by hardness: at 1 the weights are 2.2 high
// and 0.1 low, near 0 the low part dominates. At full hardness the envelope falls from 1.25 to the
// floor in about 1040 samples.
void ResonatorPart::RenderImpact(int n) {
    const float h = hardness_;
    const float k = SafeClamp(0.12f - 0.085f * h, 0.018f, 0.12f);
    const float gain = 0.16f * h + 0.012f;
    const float highWeight = 1.9f * h + 0.3f;
    const float lowWeight = 0.75f - 0.65f * h;
    const float decay = 0.9925f - 0.0015f * h;
    for (int i = 0; i < n; ++i) {
        const float noise = NextNoise();
        impactNoiseLp_ += (noise - impactNoiseLp_) * k;
        inputBuffer_[i] +=
            ((noise - impactNoiseLp_) * highWeight + impactNoiseLp_ * lowWeight) * impactEnvelope_ * gain;
        impactEnvelope_ *= decay;
    }
}

void ResonatorPart::Process(const float* in, float* outL, float* outR, int frames) {
    if (outL == nullptr || outR == nullptr) {
        return;
    }
    ApplyPendingChanges();
    // 100 frames run as 24, 24, 24, 24 and 4. The short last piece still advances the smoothing by
    // a full step and may take an event.
    for (int offset = 0; offset < frames; offset += kSubBlock) {
        const int n = std::min(kSubBlock, frames - offset);
        RenderSubBlock(in != nullptr ? in + offset : nullptr, outL + offset, outR + offset, n);
    }
}

void ResonatorPart::RenderSubBlock(const float* in, float* outL, float* outR, int n) {
    TakeVoiceSettings();
    if (samplesSinceStrum_ < kStrumCounterLimit) {
        samplesSinceStrum_ += n;
    }
    if (in != nullptr) {
        // Copied before any output of this sub-block is written, so the input may be the same
        // buffer as an output.
        std::copy(in, in + n, inputBuffer_);
    } else {
        std::fill(inputBuffer_, inputBuffer_ + n, 0.0f);
    }
    std::fill(outBuffer_, outBuffer_ + n, 0.0f);
    std::fill(auxBuffer_, auxBuffer_ + n, 0.0f);

    structure_ += (structureTarget_ - structure_) * smoothing_;
    brightness_ += (brightnessTarget_ - brightness_) * smoothing_;
    damping_ += (dampingTarget_ - damping_) * smoothing_;
    position_ += (positionTarget_ - position_) * smoothing_;
    if (cutoffTarget_ >= 0.0f) {
        // Coming from automatic there is no frequency to glide from, so the target is taken
        // directly.
        cutoffSmoothed_ = cutoffSmoothed_ < 0.0f
                              ? cutoffTarget_
                              : cutoffSmoothed_ + (cutoffTarget_ - cutoffSmoothed_) * smoothing_;
    } else {
        cutoffSmoothed_ = -1.0f;
    }
    // The models think in 48 kHz terms: 1000 Hz at a host rate of 96 kHz is passed as 500.
    patch_.cutoff =
        cutoffSmoothed_ >= 0.0f ? cutoffSmoothed_ * kNominalRate / std::max(1.0f, sampleRate_) : -1.0f;
    patch_.resonance = resonanceTarget_;
    patch_.mode = modeTarget_;
    patch_.keyTrack = keyTrackTarget_;

    // The strike lifts the structure and the impact brightens and loosens the resonator briefly.
    const float s0 = ClampControl(structure_);
    // The lift is a share of the room left above the setting, so it cannot pass the limit.
    // Structure 0.5 with hardness, depth and envelope at 1 gives 0.5 + 0.38 * 0.4995, about 0.69.
    patch_.structure =
        ClampControl(s0 + (0.2f * hardness_ + 0.18f) * strikeDepth_ * (kMaxControl - s0) * strikeEnvelope_);
    patch_.brightness = ClampControl(brightness_ + 0.24f * hardness_ * impactEnvelope_);
    patch_.damping = ClampControl(damping_ + 0.05f * hardness_ * impactEnvelope_);
    patch_.position = ClampControl(position_);
    strikeEnvelope_ *= gate_ ? kStrikeDecayHeld : kStrikeDecayReleased;

    bool strike = false;
    // One event per sub-block, since the models accept one note and one strum at a time. A
    // three-note chord therefore starts over three sub-blocks, 1.5 ms at 48 kHz.
    if (eventCount_ > 0) {
        const NoteEvent event = events_[eventRead_];
        eventRead_ = (eventRead_ + 1) % kEventCapacity;
        --eventCount_;
        if (event.isOff != 0) {
            for (int v = 0; v < 4; ++v) {
                if (voiceNoteIds_[v] == event.id) {
                    voices_[v].Release();
                    voiceNoteIds_[v] = -1;
                }
            }
        } else {
            // Later NoteOn calls may already have overwritten both values, so the queued pair is
            // put back for this strike.
            note_ = event.note;
            velocity_ = event.velocity;
            strike = true;
        }
    }
    // Follows the event so that a new note's own velocity counts from its first sub-block. 0.6 is
    // neutral, 1 adds 0.2 and 0.2 takes 0.2 away.
    if (velocityBrightness_) {
        patch_.brightness = ClampControl(patch_.brightness + (velocity_ - 0.6f) * 0.5f);
    }

    // Internal excitation.
    if (exciterMode_ >= 1 && exciterMode_ <= 5) {
        exciterFunction_.SetKind(exciterMode_ - 1);
        exciterFunction_.SetTimbre(0.7f * exciterTimbre_ + 0.3f);
        exciterFunction_.SetParameter(exciterParameter_);
        int flags = strike ? ExciterFunction::kStrike : 0;
        // The falling flag lasts one sub-block, because the previous gate is updated further down.
        flags |= gate_ ? ExciterFunction::kGateHeld : (previousGate_ ? ExciterFunction::kGateFell : 0);
        exciterFunction_.Render(flags, functionBuffer_, n);
        for (int i = 0; i < n; ++i) {
            inputBuffer_[i] += functionBuffer_[i] * kFunctionGain;
        }
        // Keeps old envelopes from resuming on a return to mode 0. NoteOn can still raise the
        // impact, which then brightens the patch for one sub-block.
        frictionLevel_ = frictionTransient_ = impactEnvelope_ = 0.0f;
    } else if (exciterMode_ >= 6) {
        frictionLevel_ = frictionTransient_ = impactEnvelope_ = 0.0f;
    } else {
        if (internalExciter_ && friction_ > kEnvelopeFloor) {
            RenderFriction(n);
        } else {
            frictionLevel_ = frictionTransient_ = 0.0f;
        }
        if (hardness_ > kEnvelopeFloor && impactEnvelope_ > kEnvelopeFloor) {
            RenderImpact(n);
        } else {
            impactEnvelope_ = 0.0f;
        }
    }

    // Letting go of the last key releases all voices at once, which also covers note-offs lost to
    // a full ring. It runs before any strike of this sub-block, so a new note is not cut.
    if (previousHeldCount_ > 0 && heldCount_ == 0) {
        VoicesReleaseFrom(0);
    }
    previousHeldCount_ = heldCount_;
    previousGate_ = gate_;

    // Shifts the note for models tuned at 48 kHz: a 96 kHz host subtracts 12 semitones, 44.1 kHz
    // adds about 1.47.
    const float note = std::log2(kNominalRate / std::max(1.0f, sampleRate_)) * 12.0f + note_ + droneDetune_;
    performance_.note = SafeClamp(Finite(note), -59.0f, 197.0f);
    performance_.tonic = 0.0f;
    // Maps 0..1 to -48..+48 semitones, with 0.5 as no offset.
    performance_.fm = pitchOffset_ * 96.0f - 48.0f;
    performance_.chord = std::clamp(chord_, 0, core_.ChordCount() - 1);
    performance_.strum = strike;
    // While friction drives the resonator, the models' own exciters stay quiet. The strike flag
    // covers a key already released before its event was taken.
    const bool frictionActive = exciterMode_ == 0 && internalExciter_ && friction_ > kEnvelopeFloor &&
                                (gate_ || frictionTransient_ > 0.0005f || strike);
    performance_.internalExciter =
        internalExciter_ && !frictionActive && (exciterMode_ == 0 || exciterMode_ == 6);

    // Scales the host input along with the generated excitation.
    if (velocity_ < 0.999f) {
        for (int i = 0; i < n; ++i) {
            inputBuffer_[i] *= velocity_;
        }
    }
    for (int i = 0; i < n; ++i) {
        // A single NaN or infinity would otherwise lodge in the recursive filters of the engine.
        inputBuffer_[i] = Finite(inputBuffer_[i]);
    }

    if (synthActive_) {
        // Works on a copy, leaving the chord clamped for the core untouched.
        PerformanceState performance = performance_;
        performance.chord = std::clamp(performance.chord, 0, StringSynth::kChords - 1);
        synth_.Process(performance, patch_, inputBuffer_, outBuffer_, auxBuffer_, n);
    } else {
        bool external = false;
        for (ExciterVoice& voice : voices_) {
            for (ExciterSlot* slot : {&voice.slotA, &voice.slotB}) {
                if (slot->kind == ExciterSlot::kExternal) {
                    // The slot borrows the mixed input for this render only; the pointers are
                    // dropped again right after it.
                    slot->external = inputBuffer_;
                    slot->externalCount = n;
                    external = true;
                }
            }
        }
        const float* const* voiceInputs = VoicesRender(n);
        if (external) {
            for (ExciterVoice& voice : voices_) {
                voice.slotA.external = voice.slotB.external = nullptr;
                voice.slotA.externalCount = voice.slotB.externalCount = 0;
            }
            // One external slot is enough to take the input away from the core's direct path. The
            // sound then arrives only through the voices, not twice.
            std::fill(inputBuffer_, inputBuffer_ + n, 0.0f);
        }
        core_.SetChordTable(chordTableKind_);
        core_.SetPitchTable(pitchTable_, pitchCount_);
        core_.Process(performance_, patch_, inputBuffer_, outBuffer_, auxBuffer_, n, voiceInputs);
        // Asked after Process, once the core has seen the strum. The voices have already rendered,
        // so the struck one is first heard in the next sub-block.
        if (strike) {
            StrikeVoice();
        }
    }
    for (int i = 0; i < n; ++i) {
        outL[i] = Finite(outBuffer_[i] * level_);
        outR[i] = Finite(auxBuffer_[i] * level_);
    }
}

// The exciter voice of the core's active voice starts; quick runs of notes spread their starts.
void ResonatorPart::StrikeVoice() {
    // More than 50 ms since the last strike, 2400 samples at 48 kHz, begins a new run with no
    // spread.
    if (samplesSinceStrum_ > std::int32_t(kQuickRunSeconds * sampleRate_)) {
        spreadCounter_ = 0;
    }
    // With four voices and a spread of 20 ms, successive notes start 0, 20, 40 and 60 ms late,
    // then 0 again. With one voice the spread never applies.
    const int k = spreadCounter_ % std::max(1, core_.Polyphony());
    samplesSinceStrum_ = 0;
    const int v = core_.ActiveVoice();
    if (v >= 0 && v < 4) {
        // Rounded just as NoteOff rounds, so the release finds this voice.
        voiceNoteIds_[v] = int(std::lround(note_));
        const float seconds =
            std::clamp(exciterDelay_ + float(std::clamp(k, 0, 3)) * exciterSpread_, 0.0f, kMaxExciterDelay);
        const float rate = sampleRate_ > 0.0f ? sampleRate_ : kNominalRate;
        voices_[v].Strike(core_.VoiceNote(v) + performance_.tonic + performance_.fm, velocity_,
                          int(seconds * rate + 0.5f));
    }
    ++spreadCounter_;
}
