#pragma once

#include "engine/sources/core_reverb.h"
#include "engine/sources/cosine_lfo.h"
#include "engine/sources/fm_voice.h"
#include "engine/sources/karplus_string.h"
#include "engine/sources/modal_resonator.h"
#include "engine/sources/note_smoother.h"
#include "engine/sources/output_limiter.h"
#include "engine/sources/plucker.h"
#include "engine/sources/svf.h"

#include <cstdint>

// What a resonator part hands to its models every control sub-block.
struct PerformanceState {
    bool strum = false;          // a note started in this sub-block
    bool internalExciter = true; // the models' own exciters (plucker, strike pulse) may play
    float tonic = 0.0f;
    float note = 69.0f; // semitones, already shifted for the host rate
    float fm = 0.0f;    // semitone offset
    int chord = 0;
};

// Resonator controls of the sub-block, each 0..0.9995; negative filter values mean automatic.
struct PatchValues {
    float structure = 0.5f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.5f;
    float cutoff = -1.0f; // Hz on the 48 kHz scale
    float resonance = -1.0f;
    float mode = -1.0f;
    float keyTrack = -1.0f;
};

// Renders resonator models 0..5 ("Modal", "Sympathetic", "String", "FM", "Symp Quantized",
// "String + Reverb") with up to four voices. All state is inline; Process never allocates.
class ResonatorCore {
public:
    static constexpr int kMaxVoices = 4;
    static constexpr int kMaxStrings = 8;
    static constexpr int kMaxBlock = 24;
    static constexpr int kReverbCells = CoreReverb::kCells;

    // Control path or audio thread at a model change: clears everything, reconfigures on next Process.
    void Init(std::int16_t* reverbMemory);
    void SetModel(int model);
    void SetPolyphony(int polyphony);
    void SetChordTable(int kind) { chordTableKind_ = kind; }
    // Borrowed list of allowed intervals for the quantized model; the owner keeps it alive.
    void SetPitchTable(const float* table, int count) {
        pitchTable_ = table;
        pitchCount_ = table != nullptr ? count : 0;
    }
    int ChordCount() const;
    int Model() const { return model_; }
    int Polyphony() const { return polyphony_; }
    int ActiveVoice() const { return activeVoice_; }
    float VoiceNote(int v) const { return voiceNote_[v]; }
    int ModalModes(int v) const { return modal_[v].ActiveModes(); }

    // Audio thread: renders n <= 24 samples into out and aux (overwritten). voiceInputs holds four
    // optional per-voice excitations (null = none).
    void Process(const PerformanceState& performance, const PatchValues& patch, const float* in, float* out,
                 float* aux, int n, const float* const* voiceInputs);

    // Tests: the string models' pluckers and DC blockers one voice after another, as the lanes must match,
    // and the lone modal bank's limiter follower after the bank rather than in its mode loop.
    static void ForceVoiceByVoice(bool on);

private:
    void Reconfigure();
    // The DC blocker of voice v on its input, in place; of every voice's input together.
    void BlockDc(int v, float* input, int n);
    void BlockDcTogether(int n);
    void FilterExcitationTogether(float mode, int n);
    bool DcSilent(int v, const float* input, int n) const;
    void RenderStringVoice(int v, float frequency, float cutoff, float mode,
                           const PerformanceState& performance, const PatchValues& patch, float* input,
                           float* out, float* aux, int n);

    bool dirty_ = true;
    bool fullReset_ = true;
    int configuredVoices_ = 0;
    int model_ = 0;
    int activeVoice_ = 0;
    int polyphony_ = 1;
    int chordTableKind_ = 0;
    const float* pitchTable_ = nullptr;
    int pitchCount_ = 0;
    OutputLimiter limiter_;

    float stringFrequency_[kMaxStrings]{};
    bool glideFlag_[kMaxStrings]{};
    float lastStructure_[kMaxVoices]{};
    float voiceNote_[kMaxVoices]{};
    float dcX_[kMaxVoices]{};
    float dcY_[kMaxVoices]{};

    ModalResonator modal_[kMaxVoices];
    KarplusString strings_[kMaxStrings];
    CosineLfo stringLfo_[kMaxStrings];
    FmVoice fm_[kMaxVoices];
    Svf excitationFilter_[kMaxVoices];
    Plucker plucker_[kMaxVoices];
    NoteSmoother noteSmoother_;
    CoreReverb reverb_;

    // Per voice, so the voices' strings can render together after every voice's excitation.
    float voiceIn_[kMaxVoices][kMaxBlock]{};
    float voiceOut_[kMaxVoices][kMaxBlock]{};
    float voiceAux_[kMaxVoices][kMaxBlock]{};
    float stringNoise_[kMaxStrings][kMaxBlock]{};
    float sympathetic_[kMaxBlock]{};
    float pluck_[kMaxVoices][kMaxBlock]{};
    float pluckNoise_[kMaxVoices][kMaxBlock]{};
};
