#pragma once

#include "engine/sources/core_reverb.h"
#include "engine/sources/note_smoother.h"
#include "engine/sources/output_limiter.h"
#include "engine/sources/resonator_core.h"
#include "engine/sources/svf.h"
#include "engine/sources/synth_chorus.h"
#include "engine/sources/synth_ensemble.h"
#include "engine/sources/synth_oscillator.h"

#include <cstdint>

// Resonator models 6..11: an organ-like string synthesizer playing chords of divide-down oscillators
// per note group, with an attack/decay envelope, into one of six effects ("Synth Formant", "Synth
// Chorus", "Synth Reverb", "Synth Formant 2", "Synth Ensemble", "Synth Reverb 2"). The effects share
// the part's 16-bit memory. All state is inline; Process never allocates.
class StringSynth {
public:
    static constexpr int kMaxBlock = ResonatorCore::kMaxBlock;
    static constexpr int kVoices = 12;
    static constexpr int kGroups = 4;
    static constexpr int kChords = 11;
    enum Effect { kFormant = 0, kChorus = 1, kReverb = 2, kFormant2 = 3, kEnsemble = 4, kReverb2 = 5 };

    // Control path or audio thread at a model change: clears the memory and every voice.
    void Init(std::int16_t* memory);
    void SetPolyphony(int polyphony);
    void SetEffect(int effect);
    int Effect() const { return effect_; }
    int Polyphony() const { return polyphony_; }

    // Audio thread: n <= 24 samples; out and aux are overwritten.
    void Process(const PerformanceState& performance, const PatchValues& patch, const float* in, float* out,
                 float* aux, int n);

private:
    struct Envelope {
        int segment = 2; // 0 attack, 1 decay, 2 done
        float start = 0.0f;
        float value = 0.0f;
        float phase = 0.0f;
    };
    struct Group {
        float tonic = 0.0f;
        int chord = 0;
        Envelope envelope;
    };

    void RenderGroups(const PerformanceState& performance, const PatchValues& patch, const float* amplitude,
                      float* out, float* aux, int n);
    void ApplyEffect(const PatchValues& patch, float* out, float* aux, int n);
    void Formant(float vowel, float shift, float resonance, float* out, float* aux, int n);

    std::int16_t* memory_ = nullptr;
    int activeGroup_ = 0;
    int acquisitionDelay_ = 0;
    int polyphony_ = 1;
    int effect_ = kEnsemble;
    bool clearEffect_ = false;
    OutputLimiter limiter_;
    SynthOscillator voices_[kVoices][3];
    Group groups_[kGroups];
    Svf formantFilters_[3];
    SynthChorus chorus_;
    SynthEnsemble ensemble_;
    CoreReverb reverb_;
    NoteSmoother noteSmoother_;
};
