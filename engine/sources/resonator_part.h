#pragma once

#include "engine/sources/resonator_core.h"

#include <atomic>
#include <cstdint>

// One resonator part (RES A, or RES B as drone and strum partner): smooths its controls, takes note
// events, and renders models 0..5 through the ResonatorCore in control sub-blocks of 24 samples.
// Every law is written for 48 kHz; notes are shifted so that pitch is right at the host rate.
// Setters are plain stores (UI thread or parameter dispatch); model and polyphony changes reach the
// audio thread through exchange words.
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
    bool InternalExciter() const { return internalExciter_; }
    const float* PitchTable() const { return pitchTable_; }
    int PitchCount() const { return pitchCount_; }
    const ResonatorCore& Core() const { return core_; }

private:
    struct NoteEvent {
        float note = 0.0f;
        float velocity = 0.0f;
        std::int32_t id = 0;
        std::uint8_t isOff = 0;
    };

    static float ClampControl(float x);
    static float AutomaticOrUnit(float x);
    void PushEvent(const NoteEvent& event);
    void ApplyPendingChanges();
    void RenderSubBlock(const float* in, float* outL, float* outR, int n);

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
    NoteEvent events_[kEventCapacity];
    int eventRead_ = 0;
    int eventWrite_ = 0;
    int eventCount_ = 0;
    bool held_[128]{};
    int heldCount_ = 0;
    bool synthActive_ = false;
    PerformanceState performance_;
    PatchValues patch_;
    float inputBuffer_[kSubBlock]{};
    float outBuffer_[kSubBlock]{};
    float auxBuffer_[kSubBlock]{};
    std::int16_t reverbMemory_[ResonatorCore::kReverbCells]{};
    ResonatorCore core_;
};
