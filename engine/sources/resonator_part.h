#pragma once

#include "engine/sources/exciter_function.h"
#include "engine/sources/exciter_voice.h"
#include "engine/sources/resonator_core.h"
#include "engine/sources/resonator_tables.h"
#include "engine/sources/string_synth.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

// One resonator part (RES A, or RES B as drone and strum partner): smooths its controls, takes note
// events, adds its own excitation (friction, impact, an exciter function, four enveloped exciter
// voices) and renders models 0..5 through the ResonatorCore or 6..11 through the StringSynth, in
// control sub-blocks of 24 samples. Every law is written for 48 kHz; notes are shifted so that pitch
// is right at the host rate. Setters are plain stores (UI thread or parameter dispatch); model and
// polyphony changes, slot kinds and envelope times reach the audio thread through atomic words that it
// takes at the start of a sub-block. NoteOn, NoteOff and AllNotesOff run on the audio thread only.
class ResonatorPart {
public:
    static constexpr int kSubBlock = ResonatorCore::kMaxBlock;
    static constexpr int kEventCapacity = 16;
    static constexpr int kModelCount = 12;

    ResonatorPart();

    void Prepare(float sampleRate); // control path, never concurrent with Process
    // Audio thread: mono excitation in (may be null), stereo out (overwritten).
    void Process(const float* in, float* outL, float* outR, int frames);

    void NoteOn(float note, float velocity); // velocity 0..127
    void NoteOff(float note);
    void AllNotesOff();
    // Free places in the note event ring (the audio thread fills it only while there is room).
    int EventRoom() const { return kEventCapacity - eventCount_; }

    void SetNote(float note);
    void SetLevel(float level);
    void SetStructure(float x) { structureTarget_ = ClampControl(x); }
    void SetBrightness(float x) { brightnessTarget_ = ClampControl(x); }
    void SetDamping(float x) { dampingTarget_ = ClampControl(x); }
    void SetPosition(float x) { positionTarget_ = ClampControl(x); }
    void SetModel(int model);
    void SetPolyphony(int polyphony);
    void SetChord(int chord);
    void SetChordTable(int kind) { chordTableKind_ = kind; }
    void SetExcitationCutoffHz(float hz);
    void SetExcitationResonance(float x) { resonanceTarget_ = AutomaticOrUnit(x); }
    void SetExcitationMode(float x) { modeTarget_ = AutomaticOrUnit(x); }
    void SetExcitationKeyTrack(float x) { keyTrackTarget_ = AutomaticOrUnit(x); }
    void SetStrikeDepth(float depth);
    void SetPitchOffset(float x);
    void SetDroneDetune(float semitones) { droneDetune_ = semitones; }
    void SetPitchTable(const float* table, int count);
    void SetInternalExciter(bool on) { internalExciter_ = on; }
    void SetVelocityBrightness(bool on) { velocityBrightness_ = on; }
    void SetExciterMode(int mode);
    void SetFriction(float x);
    void SetHardness(float x);
    void SetExciterFriction(float x) { exciterTimbre_ = resonator_tables::SafeClamp(x, 0.0f, 1.0f); }
    void SetExciterHardness(float x) { exciterParameter_ = resonator_tables::SafeClamp(x, 0.0f, 1.0f); }
    void SetExciterDelay(float seconds) { exciterDelay_ = seconds > 0.0f ? std::min(seconds, 2.0f) : 0.0f; }
    void SetExciterSpread(float seconds) { exciterSpread_ = seconds > 0.0f ? std::min(seconds, 0.5f) : 0.0f; }
    void SetExciterEnvelope(float attack, float decay, float sustain, float release);
    void SetExciterMix(int voice, float mix);
    // Exciter-voice slots (voice -1 = all; slot 0 or 1), stored for the exciter voices.
    void SetSlotKind(int voice, int slot, int kind);
    void SetSlotBKind(int kind);
    void SetSlotAmount(int slot, float x) { SetSlotValue(slot, &SlotSettings::amount, x); }
    void SetSlotParameter(int slot, float x) { SetSlotValue(slot, &SlotSettings::parameter, x); }
    void SetSlotAltAmount(int slot, float x) { SetSlotValue(slot, &SlotSettings::altAmount, x); }
    void SetSlotAltParameter(int slot, float x) { SetSlotValue(slot, &SlotSettings::altParameter, x); }

    float SampleRate() const { return sampleRate_; }
    float Note() const { return note_; }
    float Level() const { return level_; }
    float DampingTarget() const { return dampingTarget_; }
    float BrightnessTarget() const { return brightnessTarget_; }
    float StructureTarget() const { return structureTarget_; }
    float PositionTarget() const { return positionTarget_; }
    float PitchOffset() const { return pitchOffset_; }
    float DroneDetune() const { return droneDetune_; }
    int Chord() const { return chord_; }
    int ChordTableKind() const { return chordTableKind_; }
    int Polyphony() const { return polyphony_; }
    int ExciterMode() const { return exciterMode_; }
    float Friction() const { return friction_; }
    float Hardness() const { return hardness_; }
    float StrikeDepth() const { return strikeDepth_; }
    float ExciterTimbre() const { return exciterTimbre_; }
    float ExciterParameter() const { return exciterParameter_; }
    float ExciterDelay() const { return exciterDelay_; }
    float ExciterSpread() const { return exciterSpread_; }
    float ExciterMix() const { return exciterMix_[0]; }
    float CutoffTarget() const { return cutoffTarget_; }
    float ResonanceTarget() const { return resonanceTarget_; }
    bool VelocityBrightness() const { return velocityBrightness_; }
    int SlotKind(int voice, int slot) const { return requestedSlotKind_[voice & 3][slot & 1].load(); }
    int SlotBKind() const { return SlotKind(0, 1); }
    struct SlotSettings {
        float amount = 0.0f;
        float parameter = 1.0f;
        float altAmount = 0.0f;
        float altParameter = 0.0f;
    };
    const SlotSettings& Slot(int slot) const { return slots_[slot & 1]; }
    struct Envelope {
        float attack = 0.002f;
        float decay = 0.1f;
        float sustain = 1.0f;
        float release = 0.01f;
    };
    const Envelope& ExciterEnvelope() const { return envelope_; }
    bool InternalExciter() const { return internalExciter_; }
    const float* PitchTable() const { return pitchTable_; }
    int PitchCount() const { return pitchCount_; }
    const ResonatorCore& Core() const { return core_; }
    const StringSynth& Synth() const { return synth_; }
    bool SynthActive() const { return synthActive_; }
    // Audio-thread state, for tests.
    const ExciterVoice& Voice(int v) const { return voices_[v & 3]; }
    int VoiceNoteId(int v) const { return voiceNoteIds_[v & 3]; }
    int HeldCount() const { return heldCount_; }

private:
    struct NoteEvent {
        float note = 0.0f;
        float velocity = 0.0f;
        std::int32_t id = 0;
        std::uint8_t isOff = 0;
    };

    static float ClampControl(float x);
    void SetSlotValue(int slot, float SlotSettings::*field, float x);
    static float AutomaticOrUnit(float x);
    void PushEvent(const NoteEvent& event);
    void ApplyPendingChanges();
    void ApplyPolyphony();
    void TakeVoiceSettings();
    void RenderSubBlock(const float* in, float* outL, float* outR, int n);
    void RenderFriction(int n);
    void RenderImpact(int n);
    float NextNoise();
    // The four exciter voices.
    const float* const* VoicesRender(int n);
    void VoicesReset();
    void VoicesReleaseFrom(int first);
    void StrikeVoice();
    // Settings.
    float sampleRate_ = 48000.0f;
    float note_ = 48.0f;
    float level_ = 0.8f;
    float velocity_ = 1.0f;
    float strikeDepth_ = 0.0f;
    bool gate_ = false;
    std::int32_t heldNote_ = 48;
    float structureTarget_ = 0.5f;
    float brightnessTarget_ = 0.5f;
    float dampingTarget_ = 0.5f;
    float positionTarget_ = 0.5f;
    float cutoffTarget_ = -1.0f;
    float resonanceTarget_ = -1.0f;
    float modeTarget_ = -1.0f;
    float keyTrackTarget_ = -1.0f;
    int chord_ = 0;
    int chordTableKind_ = 0;
    float pitchOffset_ = 0.0f;
    float droneDetune_ = 0.0f;
    bool internalExciter_ = true;
    bool velocityBrightness_ = false;
    int exciterMode_ = 0;
    float friction_ = 0.0f;
    float hardness_ = 0.0f;
    float exciterTimbre_ = 0.5f;
    float exciterParameter_ = 0.5f;
    float exciterDelay_ = 0.0f;
    float exciterSpread_ = 0.0f;
    float exciterMix_[4] = {};
    Envelope envelope_;
    std::atomic<std::uint32_t> envelopeGeneration_{0};
    std::atomic<int> requestedSlotKind_[4][2] = {};
    SlotSettings slots_[2];
    int polyphony_ = 1;
    std::atomic<std::int32_t> pendingPolyphony_{-1};
    std::atomic<std::int32_t> pendingModel_{-1};
    const float* pitchTable_ = nullptr;
    int pitchCount_ = 0;

    // Running state (audio thread).
    float structure_ = 0.5f;
    float brightness_ = 0.5f;
    float damping_ = 0.5f;
    float position_ = 0.5f;
    float cutoffSmoothed_ = -1.0f;
    float smoothing_ = 0.06f;
    float strikeEnvelope_ = 0.0f;
    std::uint32_t noiseSeed_ = 1;
    float frictionNoiseLp_ = 0.0f;
    float frictionLevel_ = 0.0f;
    float frictionTransient_ = 0.0f;
    float impactNoiseLp_ = 0.0f;
    float impactEnvelope_ = 0.0f;
    NoteEvent events_[kEventCapacity];
    int eventRead_ = 0;
    int eventWrite_ = 0;
    int eventCount_ = 0;
    bool held_[128]{};
    int heldCount_ = 0;
    int previousHeldCount_ = 0;
    bool previousGate_ = false;
    int spreadCounter_ = 0;
    std::int32_t samplesSinceStrum_ = 0;
    bool synthActive_ = false;
    PerformanceState performance_;
    PatchValues patch_;
    float inputBuffer_[kSubBlock]{};
    float outBuffer_[kSubBlock]{};
    float auxBuffer_[kSubBlock]{};
    float functionBuffer_[kSubBlock]{};
    std::int16_t reverbMemory_[ResonatorCore::kReverbCells]{};
    ResonatorCore core_;
    StringSynth synth_;
    ExciterFunction exciterFunction_;
    ExciterVoice voices_[4];
    const float* voiceOutputs_[4] = {};
    int voiceNoteIds_[4] = {-1, -1, -1, -1};
    // What the audio thread last took from the setters.
    std::uint32_t appliedEnvelopeGeneration_ = ~0u;
    float appliedMix_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};
