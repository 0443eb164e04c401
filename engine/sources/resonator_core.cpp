/*
 * Renders one block of a polyphonic resonator under one of six models, from excitation to limited
 * two-channel output. SetModel and SetPolyphony leave the rebuilding to the next Process, which
 * does it before rendering. Process then moves the note and the active voice, prepares each
 * voice's excitation in voiceIn_, renders into voiceOut_ and voiceAux_, mixes these into out and
 * aux, and ends with the reverb, where the model has one, and the limiter. The FM and sympathetic
 * models render inside the voice loop, while the modal banks and the two plain string models wait
 * until it ends so that their voices can be rendered together. Init must come before the first
 * Process.
 */
#include "engine/sources/resonator_core.h"

#include "engine/silence.h"
#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"
#include "engine/sources/sympathetic_notes.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <xmmintrin.h>

// Every voice's bank renders in one RenderTogether call.
static_assert(ResonatorCore::kMaxVoices <= ModalResonator::kMaxTogether);

namespace {

namespace rt = resonator_tables;

// The values index kModelGain and match SetModel's clamp to 0..5, so a model added here needs both
// extended.
enum Model { kModal = 0, kSympathetic = 1, kString = 2, kFm = 3, kSympQuantized = 4, kStringReverb = 5 };

constexpr float kModelGain[6] = {1.4f, 1.0f, 1.4f, 0.7f, 1.0f, 1.4f};
constexpr float kStringLfoRates[ResonatorCore::kMaxStrings] = {0.5f,   0.4f, 0.35f,  0.23f,
                                                               0.211f, 0.2f, 0.171f, 0.0f};
constexpr float kStringLfoScale = 0.0005f;
// Feedback of the DC blockers: a step at the input fades with a time constant of 1 / (1 -
// 0.9997917), about 4800 samples.
constexpr float kDcPole = 0.9997917f;
constexpr float kMinCutoff = 0.00041666668f;
constexpr float kMaxCutoff = 0.499f;
constexpr float kClosedCutoff = 10.0f / rt::kNominalRate;
constexpr float kPeriodGlidePerSample = 0.3f;

// The excitation filter of a voice, blended by mode (see SvfBlend).
void FilterExcitation(Svf& state, float mode, float* x, int n) {
    // A silent input into a settled filter stays silent: skip the serial per-sample loop.
    if (state.Settled() && AllZero(x, n)) {
        return;
    }
    const SvfBlend blend(mode);
    // A local copy keeps the states in registers: stores to x could alias them.
    Svf filter = state;
    for (int i = 0; i < n; ++i) {
        x[i] = blend.Step(filter, x[i]);
    }
    filter.FlushTiny();
    state = filter;
}

// Steps the samples of up to four voices in place, one vector of the voices per sample: four samples
// at a time are transposed to sample order and back. x holds four buffers; those past count repeat the
// first and are read, never written.
template <class Step>
[[gnu::always_inline]] inline void StepVoicesInPlace(float* const* x, int count, int n, Step&& step) {
    constexpr int kLanes = 4;
    int i = 0;
    // With n = 10 this loop takes samples 0 to 7 and the one below takes 8 and 9.
    for (; i + kLanes <= n; i += kLanes) {
        __m128 r0 = _mm_loadu_ps(x[0] + i);
        __m128 r1 = _mm_loadu_ps(x[1] + i);
        __m128 r2 = _mm_loadu_ps(x[2] + i);
        __m128 r3 = _mm_loadu_ps(x[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // step carries filter state from one sample to the next, so the four calls must stay in
        // time order.
        r0 = step(r0);
        r1 = step(r1);
        r2 = step(r2);
        r3 = step(r3);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[kLanes] = {r0, r1, r2, r3};
        // All four rows were loaded before these stores, so padding lanes that alias the first
        // buffer saw its unprocessed samples.
        for (int k = 0; k < count; ++k) {
            _mm_storeu_ps(x[k] + i, rows[k]);
        }
    }
    for (; i < n; ++i) {
        alignas(16) float out[kLanes];
        _mm_store_ps(out, step(_mm_setr_ps(x[0][i], x[1][i], x[2][i], x[3][i])));
        for (int k = 0; k < count; ++k) {
            x[k][i] = out[k];
        }
    }
}

// Shared by every core in the process. When set, the string models filter, pluck and block DC one
// voice at a time, and a lone modal bank no longer runs the limiter's follower.
std::atomic<bool> gVoiceByVoice{false};

} // namespace

void ResonatorCore::ForceVoiceByVoice(bool on) { gVoiceByVoice.store(on, std::memory_order_relaxed); }

// Modal banks, FM voices and strings are not initialised here: the two flags make the next Process
// do that through Reconfigure.
void ResonatorCore::Init(std::int16_t* reverbMemory) {
    dirty_ = true;
    fullReset_ = true;
    configuredVoices_ = 0;
    activeVoice_ = 0;
    polyphony_ = 1;
    for (int i = 0; i < kMaxStrings; ++i) {
        // Zero or below means the string has no frequency yet, so RenderStringVoice jumps to the
        // target instead of gliding.
        stringFrequency_[i] = -1.0f;
        glideFlag_[i] = false;
    }
    for (int v = 0; v < kMaxVoices; ++v) {
        // Differs from any structure of zero or more, so the first sympathetic block sees a
        // change; the unset string frequencies then cancel the glide it would start.
        lastStructure_[v] = -1.0f;
        excitationFilter_[v].Reset();
        dcX_[v] = dcY_[v] = 0.0f;
        plucker_[v].Init();
    }
    reverb_.Init(reverbMemory);
    limiter_.Reset();
    noteSmoother_.Init();
}

// Selecting the model already in use resets it as well, since nothing compares the new value with
// model_.
void ResonatorCore::SetModel(int model) {
    model_ = std::clamp(model, 0, 5);
    dirty_ = true;
    fullReset_ = true;
}

void ResonatorCore::SetPolyphony(int polyphony) {
    const int n = std::clamp(polyphony, 1, kMaxVoices);
    // Added voices start from voice 0's note, each 0.05 semitone further up: voice 1 gets +0.05,
    // voice 2 +0.10. The loop starts at the old polyphony, so polyphony_ may change only after it.
    for (int v = polyphony_; v < n; ++v) {
        voiceNote_[v] = voiceNote_[0] + 0.05f * float(v);
    }
    polyphony_ = n;
    dirty_ = true;
}

int ResonatorCore::ChordCount() const {
    return chord_count(chordTableKind_, polyphony_);
}

void ResonatorCore::Reconfigure() {
    if (model_ == kModal || model_ == kFm) {
        // Splits 64 between the voices, less 4 each, rounded down to even: one voice gets 60, two
        // get 28, and three get 21 - 4 = 17, so 16.
        const int resolution = std::min(64, (64 / polyphony_ - 4) & ~1);
        for (int v = 0; v < polyphony_; ++v) {
            // Voices below configuredVoices_ were initialised since the last full reset and keep
            // their state, so a change of polyphony does not cut their sound.
            if (fullReset_ || v >= configuredVoices_) {
                if (model_ == kModal) {
                    modal_[v].Init();
                    modal_[v].SetResolution(resolution);
                } else {
                    fm_[v].Init();
                }
            } else if (model_ == kModal) {
                modal_[v].SetResolution(resolution);
            }
        }
    } else {
        // A change of polyphony alone leaves the strings as they are, whereas the pluckers below
        // restart on each reconfiguration.
        if (fullReset_) {
            const bool dispersion = model_ == kString || model_ == kStringReverb;
            for (int i = 0; i < kMaxStrings; ++i) {
                strings_[i].Init(dispersion);
                stringLfo_[i].Init(kStringLfoScale * kStringLfoRates[i]);
                stringFrequency_[i] = -1.0f;
                glideFlag_[i] = false;
            }
            for (float& s : lastStructure_) {
                s = -1.0f;
            }
        }
        for (int v = 0; v < polyphony_; ++v) {
            plucker_[v].Init();
        }
    }
    if (activeVoice_ >= polyphony_) {
        activeVoice_ = 0;
    }
    // Keeps the highest count since the full reset: going from two voices to one and back does not
    // initialise voice 1 again.
    configuredVoices_ = fullReset_ ? polyphony_ : std::max(configuredVoices_, polyphony_);
    dirty_ = false;
    fullReset_ = false;
}

// The inputs are copied into voiceIn_ for every voice before anything is written to out or aux.
void ResonatorCore::Process(const PerformanceState& performance, const PatchValues& patch, const float* in,
                            float* out, float* aux, int n, const float* const* voiceInputs) {
    // Samples past kMaxBlock are neither read nor written; the per-voice buffers have to hold n
    // samples.
    n = std::clamp(n, 0, kMaxBlock);
    if (dirty_) {
        Reconfigure();
    }

    noteSmoother_.Process(performance.note, performance.strum);
    if (performance.strum) {
        // A strum freezes the sounding voice at its settled note and hands the live note to the
        // next voice. With two voices and voice 0 active, voice 0 keeps its note and voice 1
        // follows the smoother. With one voice, the assignment after this block overwrites the
        // frozen note.
        voiceNote_[activeVoice_] = noteSmoother_.DelayedStable();
        activeVoice_ = (activeVoice_ + 1) % polyphony_;
    }
    voiceNote_[activeVoice_] = noteSmoother_.Smoothed();

    // Lifts the middle of the range and keeps the ends: brightness 0.5 gives 0.75, while 0 and 1
    // stay put.
    const float c = patch.brightness * (2.0f - patch.brightness);
    const bool automaticCutoff = patch.cutoff < 0.0f;
    ModalResonator::Voice modalVoices[kMaxVoices];
    float excitationMode = 0.0f;
    for (int v = 0; v < polyphony_; ++v) {
        // Cycles per sample: a sum of 69 semitones gives ratio 1 and so kA4Normalised, and 81
        // gives twice that.
        const float frequency =
            rt::SemitonesToRatio(performance.tonic + voiceNote_[v] + performance.fm - 69.0f) *
            rt::kA4Normalised;
        const bool active = v == activeVoice_;
        const float* voiceInput = voiceInputs != nullptr ? voiceInputs[v] : nullptr;

        // Excitation filter of this voice.
        float cutoff;
        if (automaticCutoff) {
            // With the internal exciter the cutoff follows the note: c = 0.5 puts it on the
            // frequency and c = 1 four octaves above. Otherwise it ignores the note, from 0.4 at c
            // = 1 down nine octaves at c = 0.
            cutoff = performance.internalExciter ? rt::SemitonesToRatio((c - 0.5f) * 96.0f) * frequency
                                                 : 0.4f * rt::SemitonesToRatio((c - 1.0f) * 108.0f);
            cutoff = std::min(cutoff, kMaxCutoff);
        } else {
            cutoff = std::clamp(patch.cutoff, 20.0f, 21000.0f) / rt::kNominalRate;
            // A negative keyTrack means full tracking. At 1, a note an octave above A4 doubles the
            // cutoff; at 0.5 it multiplies it by about 1.41.
            const float keyTrack = patch.keyTrack < 0.0f ? 1.0f : std::clamp(patch.keyTrack, 0.0f, 1.0f);
            if (keyTrack > 0.0f) {
                cutoff *= std::pow(frequency / rt::kA4Normalised, keyTrack);
            }
            // Tracking can push the cutoff out of range after the first clamp, hence the second.
            cutoff = std::clamp(cutoff, kMinCutoff, kMaxCutoff);
        }
        // Resonance 0 gives 0.5 and resonance 1 about 0.5 * 40 = 20; a negative resonance selects
        // the fixed values.
        const float q = patch.resonance >= 0.0f
                            ? 0.5f * std::exp(3.6889f * std::clamp(patch.resonance, 0.0f, 1.0f))
                            : (performance.internalExciter ? 1.5f : 0.8f);
        const float mode = automaticCutoff ? 0.0f : std::clamp(patch.mode, 0.0f, 1.0f);
        // An idle voice gets no excitation, so its filter is closed. A voice with its own input
        // keeps its cutoff even when it is not the active one.
        if (!active && voiceInput == nullptr) {
            cutoff = kClosedCutoff;
        }
        excitationFilter_[v].SetCoefficients(
            automaticCutoff ? rt::TanCoarse(cutoff) : rt::TanAccurate(cutoff), 1.0f / q);

        float* voiceIn = voiceIn_[v];
        float* voiceOut = voiceOut_[v];
        float* voiceAux = voiceAux_[v];
        for (int i = 0; i < n; ++i) {
            // Only the active voice hears in; a voice's own input is added to it whether the voice
            // is active or not.
            voiceIn[i] = active ? in[i] : 0.0f;
        }
        if (voiceInput != nullptr) {
            for (int i = 0; i < n; ++i) {
                voiceIn[i] += voiceInput[i];
            }
        }

        switch (model_) {
        case kModal:
            if (performance.internalExciter && active && performance.strum && n > 0) {
                // The strike is a single sample that grows as the cutoff falls, to make up for
                // what the filter removes. At cutoff 0.1 it is 0.25 * 1.014 / 0.1, about 2.5.
                voiceIn[0] += 0.25f * rt::SemitonesToRatio(24.0f * cutoff * cutoff) / cutoff;
            }
            // The banks render together below; each runs its excitation filter inside its mode loop.
            modalVoices[v] = {voiceIn, voiceOut, voiceAux, frequency, &excitationFilter_[v]};
            // mode depends only on the patch, so every voice stores the same value here.
            excitationMode = mode;
            break;
        case kFm:
            if (performance.internalExciter && active && performance.strum) {
                fm_[v].Strike();
            }
            fm_[v].Render(voiceIn, voiceOut, voiceAux, n, frequency, patch.structure, patch.brightness,
                          patch.damping, patch.position);
            break;
        default:
            RenderStringVoice(v, frequency, cutoff, mode, performance, patch, voiceIn, voiceOut, voiceAux, n);
            break;
        }
    }

    // A lone modal bank runs the limiter's follower in its mode loop, in the shadow of the modes.
    float followers[kMaxBlock];
    LimiterFollow follow = {kModelGain[model_], limiter_.Follower(), followers};
    bool followed = false;
    if (model_ == kModal) {
        ModalResonator* banks[kMaxVoices];
        for (int v = 0; v < polyphony_; ++v) {
            banks[v] = &modal_[v];
        }
        // With one voice, out and aux are the bank's two outputs unmixed, so the follower can work
        // on them before the mix. With more voices it has to wait for the sum.
        const bool fuse = polyphony_ == 1 && !gVoiceByVoice.load(std::memory_order_relaxed);
        followed = ModalResonator::RenderTogether(banks, modalVoices, polyphony_, n, patch.structure,
                                                  patch.brightness * patch.brightness, patch.position,
                                                  patch.damping, excitationMode, fuse ? &follow : nullptr);
    }

    if (model_ == kString || model_ == kStringReverb) {
        if (!gVoiceByVoice.load(std::memory_order_relaxed)) {
            // RenderStringVoice skipped this filter for these models. It has to run before the
            // plucks are added, since they bypass it.
            FilterExcitationTogether(automaticCutoff ? 0.0f : std::clamp(patch.mode, 0.0f, 1.0f), n);
        }
        // The voices' noise is drawn, in voice order; their pluckers, DC blockers and strings follow.
        if (performance.internalExciter) {
            Plucker* pluckers[kMaxVoices];
            const float* white[kMaxVoices];
            float* plucks[kMaxVoices];
            for (int v = 0; v < polyphony_; ++v) {
                pluckers[v] = &plucker_[v];
                white[v] = pluckNoise_[v];
                plucks[v] = pluck_[v];
            }
            if (gVoiceByVoice.load(std::memory_order_relaxed)) {
                for (int v = 0; v < polyphony_; ++v) {
                    plucker_[v].Render(white[v], plucks[v], n);
                }
            } else {
                Plucker::RenderTogether(pluckers, polyphony_, white, plucks, n);
            }
            for (int v = 0; v < polyphony_; ++v) {
                for (int i = 0; i < n; ++i) {
                    voiceIn_[v][i] += pluck_[v][i];
                }
            }
        }
        if (gVoiceByVoice.load(std::memory_order_relaxed)) {
            for (int v = 0; v < polyphony_; ++v) {
                BlockDc(v, voiceIn_[v], n);
            }
        } else {
            BlockDcTogether(n);
        }
        // One string per voice, independent of the others once its excitation and noise are taken.
        KarplusString* strings[kMaxVoices];
        const float* inputs[kMaxVoices];
        float* outs[kMaxVoices];
        float* auxes[kMaxVoices];
        const float* noise[kMaxVoices];
        for (int v = 0; v < polyphony_; ++v) {
            // These models use one string per voice, so string v and the noise that
            // RenderStringVoice drew into stringNoise_[v] belong to voice v.
            strings[v] = &strings_[v];
            inputs[v] = voiceIn_[v];
            outs[v] = voiceOut_[v];
            auxes[v] = voiceAux_[v];
            noise[v] = stringNoise_[v];
        }
        KarplusString::RenderTogether(strings, polyphony_, inputs, outs, auxes, noise, n);
    }

    // The voices' sum into the cleared channels: a channel's first voice is added to zero, which is what
    // clearing it first and adding would give (-0 becomes +0), without the clear.
    for (int v = 0; v < polyphony_; ++v) {
        const float* voiceOut = voiceOut_[v];
        const float* voiceAux = voiceAux_[v];
        // One voice keeps its two outputs as the two channels. With more, each voice is reduced to
        // the difference of its outputs.
        if (polyphony_ == 1) {
            for (int i = 0; i < n; ++i) {
                out[i] = 0.0f + voiceOut[i];
                aux[i] = 0.0f + voiceAux[i];
            }
        } else {
            // Even voices go to out and odd ones to aux: four voices give out = 0 + 2 and aux = 1
            // + 3. Voices 0 and 1 assign, later ones add.
            float* target = (v & 1) == 0 ? out : aux;
            if (v < 2) {
                for (int i = 0; i < n; ++i) {
                    target[i] = 0.0f + (voiceOut[i] - voiceAux[i]);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    target[i] += voiceOut[i] - voiceAux[i];
                }
            }
        }
    }

    if (model_ == kStringReverb) {
        const float p = patch.position;
        for (int i = 0; i < n; ++i) {
            // Position crossfades the channels: 1 leaves them, 0 swaps them and 0.5 makes them
            // equal. Both results are computed before either is stored.
            const float l = out[i] * p + aux[i] * (1.0f - p);
            const float r = aux[i] * p + out[i] * (1.0f - p);
            out[i] = l;
            aux[i] = r;
        }
        reverb_.SetDiffusion(0.625f);
        reverb_.SetAmount(0.1f + 0.5f * patch.damping);
        reverb_.SetInputGain(0.2f);
        reverb_.SetTime(0.35f + 0.63f * patch.damping);
        reverb_.SetLowPass(0.3f + 0.6f * patch.brightness);
        reverb_.Process(out, aux, n);
        for (int i = 0; i < n; ++i) {
            aux[i] = -aux[i];
        }
    }

    if (followed) {
        // The follower already ran inside the bank, so its final state is handed back for the next
        // block and only the gain stage remains.
        limiter_.SetFollower(follow.follower);
        OutputLimiter::Apply(out, aux, followers, n, kModelGain[model_]);
    } else {
        limiter_.Process(out, aux, n, kModelGain[model_]);
    }
}

// Sets up one voice of any string-based model. The sympathetic models are rendered to the end
// here; the other two stop once parameters are set and noise is drawn, and Process finishes them.
void ResonatorCore::RenderStringVoice(int v, float frequency, float cutoff, float mode,
                                      const PerformanceState& performance, const PatchValues& patch,
                                      float* input, float* out, float* aux, int n) {
    const bool sympathetic = model_ == kSympathetic || model_ == kSympQuantized;
    // The division rounds down: of 8 strings, three voices get two each.
    const int strings = sympathetic ? kMaxStrings / polyphony_ : 1;
    float targets[kMaxStrings];
    if (sympathetic) {
        // Chord 0 is passed as 2.0, above any structure in 0..1.
        const float parameter = model_ == kSympathetic ? patch.structure : float(performance.chord) + 2.0f;
        float notes[kMaxStrings];
        SympatheticNotes(performance.tonic + performance.fm,
                         performance.tonic + voiceNote_[v] + performance.fm, parameter, strings,
                         chordTableKind_, polyphony_, pitchTable_, pitchCount_, notes);
        for (int s = 0; s < strings; ++s) {
            targets[s] = rt::SemitonesToRatio(notes[s] - 69.0f) * rt::kA4Normalised;
        }
    } else {
        targets[0] = frequency;
    }

    if (model_ == kSympathetic) {
        // Structure changes glide the sympathetic strings' periods instead of jumping.
        if (!(patch.structure == lastStructure_[v])) {
            for (int s = 1; s < strings; ++s) {
                glideFlag_[v + s * polyphony_] = true;
            }
        }
        lastStructure_[v] = patch.structure;
        const float maxStep = kPeriodGlidePerSample * float(n);
        for (int s = 1; s < strings; ++s) {
            const int i = v + s * polyphony_;
            if (stringFrequency_[i] <= 0.0f) {
                stringFrequency_[i] = targets[s];
                glideFlag_[i] = false;
            } else if (glideFlag_[i]) {
                // The glide is linear in period, not in frequency, by at most 0.3 sample per
                // sample rendered. With n = 32 the step is 9.6, so a period of 100 heading for 150
                // goes through 109.6 and 119.2 and lands on the sixth block.
                const float period = 1.0f / stringFrequency_[i];
                const float targetPeriod = 1.0f / targets[s];
                const float delta = targetPeriod - period;
                if (std::fabs(delta) <= maxStep) {
                    stringFrequency_[i] = targets[s];
                    glideFlag_[i] = false;
                } else {
                    stringFrequency_[i] = 1.0f / (period + (delta > 0.0f ? maxStep : -maxStep));
                }
            } else {
                // Without a change of structure the strings follow pitch changes at once.
                stringFrequency_[i] = targets[s];
            }
            targets[s] = stringFrequency_[i];
        }
    }

    const bool active = v == activeVoice_;
    if (active) {
        // Scales the excitation down as more strings share it: one string gives 0.707, eight give
        // 0.25.
        const float gain = 1.0f / std::sqrt(2.0f * float(strings));
        for (int i = 0; i < n; ++i) {
            input[i] *= gain;
        }
    }
    // The string models filter their voices' excitation together after the voice loop (Process).
    if (sympathetic || gVoiceByVoice.load(std::memory_order_relaxed)) {
        FilterExcitation(excitationFilter_[v], mode, input, n);
    }

    if (performance.internalExciter) {
        // Trigger has to come before DrawNoise, which reads the new burst length to know how many
        // values to take.
        if (performance.strum && active) {
            plucker_[v].Trigger(frequency, std::min(kMaxCutoff, 8.0f * cutoff), patch.position);
        }
        {
            NoiseStream noise;
            // Noise is drawn here in voice order for every string-based model, so a voice gets the
            // same values whether it is later rendered alone or in lanes.
            plucker_[v].DrawNoise(noise, pluckNoise_[v], n);
        }
        if (sympathetic) {
            plucker_[v].Render(pluckNoise_[v], pluck_[v], n);
            for (int i = 0; i < n; ++i) {
                input[i] += pluck_[v][i];
            }
        }
    }
    // The string models take their plucks and DC blockers after every voice's noise (Process).
    if (sympathetic) {
        BlockDc(v, input, n);
    }

    const float structure = patch.structure;
    float dispersion = 0.0f;
    // Structures from 0.24 to 0.26 give no dispersion. Below, it falls to about -1 at 0; above, it
    // rises to about 1 at 1, without a jump at either edge.
    if (structure < 0.24f) {
        dispersion = (structure - 0.24f) * 4.166f;
    } else if (structure > 0.26f) {
        dispersion = (structure - 0.26f) * 1.35135f;
    }

    std::fill(out, out + n, 0.0f);
    std::fill(aux, aux + n, 0.0f);
    for (int s = 0; s < strings; ++s) {
        // Voices interleave their strings: with two voices, voice 1 owns strings 1, 3, 5 and so
        // on. For s = 0 the index is simply v.
        const int i = v + s * polyphony_;
        const float lfo = stringLfo_[i].Next();
        float b = patch.brightness;
        float d = model_ == kStringReverb ? patch.damping * (2.0f - patch.damping) : patch.damping;
        float p = patch.position;
        float glide = 1.0f;
        const float* stringInput = input;
        // Under the internal exciter, the strings after the first are driven by the first one's
        // output, so string 0 must render before them. Their brightness is raised twice, 0.5 to
        // 0.75 to 0.9375.
        if (s > 0 && performance.internalExciter) {
            b *= 2.0f - b;
            b *= 2.0f - b;
            d = 0.7f + 0.27f * patch.damping;
            // The swing is 90% of the distance to the nearer end, so position 0.1 moves by at most
            // 0.09 and stays within 0..1 for an lfo within -1..1.
            p = patch.position + lfo * (0.5f - std::fabs(0.5f - patch.position)) * 0.9f;
            glide = rt::SemitonesToRatio((b - 1.0f) * 36.0f);
            stringInput = sympathetic_;
        }
        KarplusString& string = strings_[i];
        // Moves part of the way to the target each block: glide 1 arrives at once, while a raised
        // brightness of 0.9375 gives about 0.88.
        string.SetFrequency(string.Frequency() + (targets[s] - string.Frequency()) * glide);
        string.SetDispersion(dispersion);
        string.SetBrightness(b);
        string.SetPosition(p);
        // Later strings are drawn toward 0.95: with d = 0.75, string 4 of 8 gets 0.75 + 0.5 * 0.2
        // = 0.85.
        string.SetDamping(d + (float(s) / float(strings)) * (0.95f - d));
        {
            NoiseStream noise;
            string.DrawNoise(noise, stringNoise_[i], n);
        }
        if (!sympathetic) {
            // Process renders the voices' strings together.
            continue;
        }
        string.Render(stringInput, out, aux, stringNoise_[i], n);
        if (s == 0) {
            // Only string 0 has been rendered into out and aux at this point, so the drive for the
            // others holds none of their own sound.
            const float scale = 0.2f / float(strings);
            for (int k = 0; k < n; ++k) {
                sympathetic_[k] = (out[k] - aux[k]) * scale;
            }
        }
    }
}

bool ResonatorCore::DcSilent(int v, const float* input, int n) const {
    // -0 == 0.0f is true, so the sign is tested apart: from -0 the recursion can yield -0, while
    // the silent branch writes +0.
    return std::signbit(dcY_[v]) == false && dcY_[v] == 0.0f && AllZero(input, n);
}

void ResonatorCore::BlockDc(int v, float* input, int n) {
    float dcX = dcX_[v];
    float dcY = dcY_[v];
    if (DcSilent(v, input, n)) {
        // From a +0 output, zeros of either sign in give +0 out and leave the last one as dcX.
        if (n > 0) {
            dcX = input[n - 1];
        }
        std::fill(input, input + n, 0.0f);
    } else {
        for (int i = 0; i < n; ++i) {
            // A constant input cancels itself: 1.0 from rest gives 1.0, then 0.99979, and fades
            // from there.
            dcY = kDcPole * dcY + input[i] - dcX;
            dcX = input[i];
            input[i] = dcY;
        }
    }
    dcX_[v] = dcX;
    dcY_[v] = dcY;
    FlushState(dcY_[v]);
}

// The voices' excitation filters in SIMD lanes, each lane with FilterExcitation's operations in its
// order; a silent input into a settled filter is left alone, as FilterExcitation leaves it.
void ResonatorCore::FilterExcitationTogether(float mode, int n) {
    constexpr int kLanes = 4;
    int voices[kLanes];
    int count = 0;
    for (int v = 0; v < polyphony_; ++v) {
        // Voices that need filtering are packed: if only 0 and 2 do, they take lanes 0 and 1. Any
        // beyond the fourth are filtered alone at once.
        if (!(excitationFilter_[v].Settled() && AllZero(voiceIn_[v], n))) {
            if (count < kLanes) {
                voices[count++] = v;
            } else {
                FilterExcitation(excitationFilter_[v], mode, voiceIn_[v], n);
            }
        }
    }
    if (count == 1) {
        FilterExcitation(excitationFilter_[voices[0]], mode, voiceIn_[voices[0]], n);
    }
    if (count < 2) {
        return;
    }
    const SvfBlend blend(mode);
    // Lanes past count repeat the first voice and never store.
    Svf* filter[kLanes];
    float* x[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        const int v = voices[i < count ? i : 0];
        filter[i] = &excitationFilter_[v];
        x[i] = voiceIn_[v];
    }
    SvfLanes lanes(filter);
    StepVoicesInPlace(x, count, n, [&](__m128 in) { return blend.Step(lanes, in); });
    lanes.Store(filter, count);
}

// The voices' DC blockers in SIMD lanes, each lane with BlockDc's operations in BlockDc's order; a
// silent voice then takes BlockDc's silent result.
void ResonatorCore::BlockDcTogether(int n) {
    constexpr int kLanes = 4;
    const int count = polyphony_;
    // The lanes take two to four voices; other counts go through BlockDc one by one.
    if (count < 2 || count > kLanes) {
        for (int v = 0; v < count; ++v) {
            BlockDc(v, voiceIn_[v], n);
        }
        return;
    }
    bool silent[kLanes] = {};
    float last[kLanes] = {};
    float* in[kLanes];
    for (int v = 0; v < kLanes; ++v) {
        in[v] = voiceIn_[v < count ? v : 0];
        if (v < count) {
            // Silence and the last input must be read now, because the lanes overwrite the buffers
            // in place. With n = 0 the old dcX_ is kept.
            silent[v] = DcSilent(v, in[v], n);
            last[v] = n > 0 ? in[v][n - 1] : dcX_[v];
        }
    }
    const auto lanesOf = [count](const float* values) {
        // Padding lanes take voice 0's state, to match the buffers chosen for them in in.
        return _mm_setr_ps(values[0], values[1], values[count > 2 ? 2 : 0], values[count > 3 ? 3 : 0]);
    };
    __m128 x1 = lanesOf(dcX_);
    __m128 y = lanesOf(dcY_);
    const __m128 pole = _mm_set1_ps(kDcPole);
    const auto step = [&](__m128 x) {
        // Adding x before subtracting x1 follows BlockDc's evaluation order; regrouping could
        // change the rounding.
        y = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(pole, y), x), x1);
        x1 = x;
        return y;
    };
    StepVoicesInPlace(in, count, n, step);
    alignas(16) float xs[kLanes];
    alignas(16) float ys[kLanes];
    _mm_store_ps(xs, x1);
    _mm_store_ps(ys, y);
    for (int v = 0; v < count; ++v) {
        // Silent voices went through the lanes too, but those results are dropped and dcY_ keeps
        // its +0.
        if (silent[v]) {
            // From a +0 output, zeros of either sign in give +0 out and leave the last one as dcX.
            std::fill(voiceIn_[v], voiceIn_[v] + n, 0.0f);
            dcX_[v] = last[v];
        } else {
            dcX_[v] = xs[v];
            dcY_[v] = ys[v];
        }
        FlushState(dcY_[v]);
    }
}
