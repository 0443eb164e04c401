#include "engine/sources/resonator_part.h"

#include "engine/sources/sympathetic_notes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kMaxControl = 0.9995f;
constexpr float kSmoothingSeconds = 0.008f;
constexpr float kNominalRate = 48000.0f;
constexpr float kMinVelocity = 0.2f;
constexpr float kEnvelopeFloor = 0.0001f;
constexpr float kStrikeDecayHeld = 0.988f;
constexpr float kStrikeDecayReleased = 0.98f;

using resonator_tables::SafeClamp;

float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

ResonatorPart::ResonatorPart() {
    core_.Init(reverbMemory_);
}

float ResonatorPart::ClampControl(float x) {
    return SafeClamp(x, 0.0f, kMaxControl);
}
float ResonatorPart::AutomaticOrUnit(float x) {
    return x < 0.0f ? -1.0f : SafeClamp(x, 0.0f, 1.0f);
}

void ResonatorPart::SetNote(float note) {
    note_ = SafeClamp(note, 0.0f, 127.0f);
}
void ResonatorPart::SetLevel(float level) {
    level_ = SafeClamp(level, 0.0f, 1.0f);
}
void ResonatorPart::SetModel(int model) {
    pendingModel_.store(std::clamp(model, 0, kModelCount - 1));
}
void ResonatorPart::SetPolyphony(int polyphony) {
    polyphony_ = polyphony >= 4 ? 4 : (polyphony == 2 ? 2 : 1);
    pendingPolyphony_.store(polyphony_);
}
void ResonatorPart::SetChord(int chord) {
    chord_ = std::clamp(chord, 0, chord_count(chordTableKind_, polyphony_) - 1);
}
void ResonatorPart::SetExcitationCutoffHz(float hz) {
    cutoffTarget_ = hz < 0.0f ? -1.0f : SafeClamp(hz, 20.0f, 21000.0f);
}
void ResonatorPart::SetStrikeDepth(float depth) {
    strikeDepth_ = SafeClamp(depth, 0.0f, 1.0f);
    if (strikeDepth_ <= kEnvelopeFloor) {
        strikeEnvelope_ = 0.0f;
    }
}
void ResonatorPart::SetPitchOffset(float x) {
    pitchOffset_ = SafeClamp(x, 0.0f, 1.0f);
}
void ResonatorPart::SetPitchTable(const float* table, int count) {
    pitchTable_ = table;
    pitchCount_ = table != nullptr ? std::max(0, count) : 0;
}
void ResonatorPart::SetExciterMode(int mode) {
    exciterMode_ = std::clamp(mode, 0, 9);
}
void ResonatorPart::SetFriction(float x) {
    friction_ = SafeClamp(x, 0.0f, 1.0f);
}
void ResonatorPart::SetHardness(float x) {
    hardness_ = SafeClamp(x, 0.0f, 1.0f);
}
void ResonatorPart::SetExciterEnvelope(float attack, float decay, float sustain, float release) {
    envelope_ = {SafeClamp(attack, 0.0f, 4.0f), SafeClamp(decay, 0.0f, 8.0f), SafeClamp(sustain, 0.0f, 1.0f),
                 SafeClamp(release, 0.0f, 8.0f)};
}
void ResonatorPart::SetExciterMix(int voice, float mix) {
    const float m = SafeClamp(mix, 0.0f, 1.0f);
    for (int v = 0; v < 4; ++v) {
        if (voice < 0 || voice == v) {
            exciterMix_[v] = m;
        }
    }
}
void ResonatorPart::SetSlotKind(int voice, int slot, int kind) {
    for (int v = 0; v < 4; ++v) {
        for (int s = 0; s < 2; ++s) {
            if ((voice < 0 || voice == v) && (slot < 0 || slot == s)) {
                slotKind_[v][s] = kind;
            }
        }
    }
}
void ResonatorPart::SetSlotBKind(int kind) {
    slotBKind_ = kind;
}
void ResonatorPart::SetSlotValue(int slot, float SlotSettings::*field, float x) {
    const float v = SafeClamp(x, 0.0f, 1.0f);
    for (int s = 0; s < 2; ++s) {
        if (slot < 0 || slot == s) {
            slots_[s].*field = v;
        }
    }
}

void ResonatorPart::Prepare(float rate) {
    sampleRate_ = rate;
    std::memset(reverbMemory_, 0, sizeof(reverbMemory_));
    smoothing_ = 1.0f - std::exp(-float(kSubBlock) / std::max(1.0f, rate * kSmoothingSeconds));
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

    eventRead_ = eventWrite_ = eventCount_ = 0;
    std::fill(std::begin(held_), std::end(held_), false);
    heldCount_ = 0;
    gate_ = false;
    strikeEnvelope_ = 0.0f;
    heldNote_ = std::int32_t(note_);
    synthActive_ = false;
    exciterMode_ = 0;
}

void ResonatorPart::PushEvent(const NoteEvent& event) {
    if (eventCount_ >= kEventCapacity) {
        return; // a full ring drops the event; gate and held flags are still updated
    }
    events_[eventWrite_] = event;
    eventWrite_ = (eventWrite_ + 1) % kEventCapacity;
    ++eventCount_;
}

void ResonatorPart::NoteOn(float note, float velocity) {
    const float n = SafeClamp(note, 0.0f, 127.0f);
    const float v = std::max(SafeClamp(velocity / 127.0f, 0.0f, 1.0f), kMinVelocity);
    PushEvent({n, v, 0, 0});
    note_ = n;
    velocity_ = v;
    heldNote_ = std::int32_t(std::lround(n));
    gate_ = true;
    if (heldNote_ >= 0 && heldNote_ <= 127 && !held_[heldNote_]) {
        held_[heldNote_] = true;
        ++heldCount_;
    }
    if (strikeDepth_ > kEnvelopeFloor) {
        strikeEnvelope_ = std::max(strikeEnvelope_, 0.75f * v + 0.25f);
    }
}

void ResonatorPart::NoteOff(float note) {
    if (!std::isfinite(note)) {
        return;
    }
    const int n = int(std::lround(SafeClamp(note, 0.0f, 127.0f)));
    if (n == heldNote_) {
        gate_ = false;
    }
    if (!held_[n]) {
        return;
    }
    held_[n] = false;
    heldCount_ = std::max(0, heldCount_ - 1);
    PushEvent({0.0f, 0.0f, n, 1});
}

void ResonatorPart::AllNotesOff() {
    for (int n = 0; n < 128; ++n) {
        if (held_[n]) {
            NoteOff(float(n));
        }
    }
    gate_ = false;
}

void ResonatorPart::ApplyPendingChanges() {
    const int model = pendingModel_.exchange(-1);
    const int polyphony = pendingPolyphony_.exchange(-1);
    if (model >= 0) {
        // Any model change re-initialises the core: ringing stops and the reverb memory is cleared.
        core_.Init(reverbMemory_);
        synthActive_ = model >= 6;
        if (!synthActive_) {
            core_.SetModel(model);
        }
    }
    if (model >= 0 || polyphony >= 0) {
        core_.SetPolyphony(polyphony_);
    }
}

void ResonatorPart::Process(const float* in, float* outL, float* outR, int frames) {
    if (outL == nullptr || outR == nullptr) {
        return;
    }
    ApplyPendingChanges();
    for (int offset = 0; offset < frames; offset += kSubBlock) {
        const int n = std::min(kSubBlock, frames - offset);
        RenderSubBlock(in != nullptr ? in + offset : nullptr, outL + offset, outR + offset, n);
    }
}

void ResonatorPart::RenderSubBlock(const float* in, float* outL, float* outR, int n) {
    if (in != nullptr) {
        std::copy(in, in + n, inputBuffer_);
    } else {
        std::fill(inputBuffer_, inputBuffer_ + n, 0.0f);
    }

    structure_ += (structureTarget_ - structure_) * smoothing_;
    brightness_ += (brightnessTarget_ - brightness_) * smoothing_;
    damping_ += (dampingTarget_ - damping_) * smoothing_;
    position_ += (positionTarget_ - position_) * smoothing_;
    if (cutoffTarget_ >= 0.0f) {
        cutoffSmoothed_ = cutoffSmoothed_ < 0.0f
                              ? cutoffTarget_
                              : cutoffSmoothed_ + (cutoffTarget_ - cutoffSmoothed_) * smoothing_;
    } else {
        cutoffSmoothed_ = -1.0f;
    }
    patch_.cutoff =
        cutoffSmoothed_ >= 0.0f ? cutoffSmoothed_ * kNominalRate / std::max(1.0f, sampleRate_) : -1.0f;
    patch_.resonance = resonanceTarget_;
    patch_.mode = modeTarget_;
    patch_.keyTrack = keyTrackTarget_;

    const float s0 = ClampControl(structure_);
    patch_.structure = ClampControl(s0 + 0.18f * strikeDepth_ * (kMaxControl - s0) * strikeEnvelope_);
    patch_.brightness = ClampControl(brightness_);
    patch_.damping = ClampControl(damping_);
    patch_.position = ClampControl(position_);
    strikeEnvelope_ *= gate_ ? kStrikeDecayHeld : kStrikeDecayReleased;

    bool strike = false;
    if (eventCount_ > 0) {
        const NoteEvent event = events_[eventRead_];
        eventRead_ = (eventRead_ + 1) % kEventCapacity;
        --eventCount_;
        if (event.isOff == 0) {
            note_ = event.note;
            velocity_ = event.velocity;
            strike = true;
        }
    }
    if (velocityBrightness_) {
        patch_.brightness = ClampControl(patch_.brightness + (velocity_ - 0.6f) * 0.5f);
    }

    float note = std::log2(kNominalRate / std::max(1.0f, sampleRate_)) * 12.0f + note_ + droneDetune_;
    performance_.note = SafeClamp(Finite(note), -59.0f, 197.0f);
    performance_.tonic = 0.0f;
    performance_.fm = pitchOffset_ * 96.0f - 48.0f;
    performance_.chord = std::clamp(chord_, 0, core_.ChordCount() - 1);
    performance_.strum = strike;
    performance_.internalExciter = internalExciter_ && (exciterMode_ == 0 || exciterMode_ == 6);

    if (velocity_ < 0.999f) {
        for (int i = 0; i < n; ++i) {
            inputBuffer_[i] *= velocity_;
        }
    }
    for (int i = 0; i < n; ++i) {
        inputBuffer_[i] = Finite(inputBuffer_[i]);
    }

    if (synthActive_) {
        // The string-synth models render elsewhere; the core stays quiet meanwhile.
        std::fill(outBuffer_, outBuffer_ + n, 0.0f);
        std::fill(auxBuffer_, auxBuffer_ + n, 0.0f);
    } else {
        core_.SetChordTable(chordTableKind_);
        core_.SetPitchTable(pitchTable_, pitchCount_);
        core_.Process(performance_, patch_, inputBuffer_, outBuffer_, auxBuffer_, n, nullptr);
    }
    for (int i = 0; i < n; ++i) {
        outL[i] = Finite(outBuffer_[i] * level_);
        outR[i] = Finite(auxBuffer_[i] * level_);
    }
}
