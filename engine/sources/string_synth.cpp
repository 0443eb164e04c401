/*
 * Plays chords for up to four note groups and sends them through one selectable effect and a
 * limiter. Each Process call is one control step: it tracks the note, advances the envelopes,
 * renders the groups into the buffers that already hold the input, then applies the effect. A
 * strum leaves the old group ringing and moves the live note to the next one. Init must run first,
 * since the reverb, chorus and ensemble all work in the memory it is given.
 */
#include "engine/sources/string_synth.h"

#include "engine/sources/resonator_tables.h"

#include <algorithm>

namespace {

namespace rt = resonator_tables;

// Counts the strum's own call, so the new group first follows the live note and chord on the
// fourth call.
constexpr int kAcquisitionSubBlocks = 3;
// One sub-block is 24 samples. Envelopes advance per call rather than per sample, so shorter
// blocks make them run faster.
constexpr float kControlRate = 2000.0f; // sub-blocks per second at 48 kHz
constexpr float kDroneFrom = 0.98f;

// Amplitudes of fundamental square and saw, second harmonic square and saw, fourth harmonic square and
// saw, from dark to bright.
constexpr float kRegistrations[11][6] = {
    {1, 0, 0, 0, 0, 0},    {1, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 0.1f, 0, 0, 1, 0},
    {1, 0.5f, 1, 0, 1, 0}, {1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 0}, {0, 0.5f, 1, 0, 1, 0},
    {0, 0, 1, 0, 1, 0},    {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1},
};

// Chord intervals by polyphony (1, 2, 4); polyphony 2 uses six, polyphony 4 three of each row.
constexpr float kChordsPoly1[11][8] = {
    {-12, -0.01f, 0, 0.01f, 0.02f, 11.99f, 12, 24},
    {-12, -5.01f, -5, 0, 7, 12, 19, 24},
    {-12, -5, 0, 5, 7, 12, 17, 24},
    {-12, -5, 0, 0.01f, 3, 12, 19, 24},
    {-12, -5.01f, -5, 0, 3, 10, 19, 24},
    {-12, -5, 0, 3, 10, 14, 19, 24},
    {-12, -5.01f, -5, 0, 3, 10, 17, 24},
    {-12, -5, 0, 2, 9, 16, 19, 24},
    {-12, -5, 0, 4, 11, 14, 19, 24},
    {-12, -5, 0, 4, 7, 11, 19, 24},
    {-12, -5, 0, 4, 7, 12, 19, 24},
};
constexpr float kChordsPoly2[11][6] = {
    {-12, -0.01f, 0, 0.01f, 12, 12.01f},
    {-12, -5.01f, -5, 0, 7, 12},
    {-12, -5, 0, 5, 7, 12},
    {-12, -5, 0, 0.01f, 3, 12},
    {-12, -5.01f, -5, 0, 3, 10},
    {-12, -5, 0, 3, 10, 14},
    {-12, -5, 0, 3, 10, 17},
    {-12, -5, 0, 2, 9, 16},
    {-12, -5, 0, 4, 11, 14},
    {-12, -5, 0, 4, 7, 11},
    {-12, -5, 0, 4, 7, 12},
};
constexpr float kChordsPoly4[11][3] = {
    {0, 0.01f, 12}, {0, 7, 12}, {5, 7, 12},  {0, 3, 12}, {0, 3, 10}, {3, 10, 14},
    {3, 10, 17},    {2, 9, 16}, {4, 11, 14}, {4, 7, 11}, {4, 7, 12},
};

constexpr float kFormants[5][3] = {
    {700, 1100, 2400}, {500, 1300, 1700}, {400, 2000, 2500}, {600, 800, 2400}, {300, 900, 2200},
};

// Polyphony 3 falls through to the first table and uses the first four entries of its row.
float ChordInterval(int polyphony, int chord, int i) {
    if (polyphony >= 4) {
        return kChordsPoly4[chord][i];
    }
    return polyphony == 2 ? kChordsPoly2[chord][i] : kChordsPoly1[chord][i];
}

float Ratio(float semitones) {
    return rt::SemitonesToRatio(rt::SafeClamp(semitones, -128.0f, 126.99f));
}

} // namespace

void StringSynth::Init(std::int16_t* memory) {
    memory_ = memory;
    activeGroup_ = 0;
    polyphony_ = 1;
    effect_ = kEnsemble;
    acquisitionDelay_ = 0;
    clearEffect_ = false;
    for (auto& voice : voices_) {
        for (SynthOscillator& oscillator : voice) {
            oscillator.Init();
        }
    }
    for (Group& group : groups_) {
        group = Group{};
    }
    for (Svf& filter : formantFilters_) {
        filter.Reset();
    }
    limiter_.Reset();
    reverb_.Init(memory); // clears the memory
    chorus_.Init(memory);
    ensemble_.Init(memory);
    noteSmoother_.Init();
}

// Newly enabled groups start near group 0's pitch, detuned by 0.01 semitone per index, so group 2
// gets +0.02. The active index returns to 0 if its group is no longer rendered.
void StringSynth::SetPolyphony(int polyphony) {
    const int n = std::clamp(polyphony, 1, kGroups);
    for (int g = polyphony_; g < n; ++g) {
        groups_[g].tonic = groups_[0].tonic + 0.01f * float(g);
    }
    polyphony_ = n;
    if (activeGroup_ >= n) {
        activeGroup_ = 0;
    }
}

void StringSynth::SetEffect(int effect) {
    // Effects three apart count as the same family: going from 2 to 5 keeps the effect's contents,
    // while 2 to 4 requests a clear. Process carries it out just before the effect next runs.
    if (effect % 3 != effect_ % 3) {
        clearEffect_ = true;
    }
    effect_ = effect;
}

void StringSynth::Process(const PerformanceState& performance, const PatchValues& patch, const float* in,
                          float* out, float* aux, int n) {
    noteSmoother_.Process(performance.note, performance.strum);
    int risingGroup = -1; // the group a strum hands the note to restarts its envelope
    // The outgoing group is pinned to the delayed stable pitch before the index moves on. With
    // polyphony 1 the index stays at 0, so the same group is retriggered.
    if (performance.strum) {
        groups_[activeGroup_].tonic = noteSmoother_.DelayedStable();
        acquisitionDelay_ = kAcquisitionSubBlocks;
        activeGroup_ = (activeGroup_ + 1) % polyphony_;
        risingGroup = activeGroup_;
    }
    if (acquisitionDelay_ > 0) {
        --acquisitionDelay_;
    } else {
        groups_[activeGroup_].tonic = noteSmoother_.Smoothed();
        groups_[activeGroup_].chord = std::clamp(performance.chord, 0, kChords - 1);
    }

    // Attack and decay per sub-block; a damping near 1 holds the groups at full level (drone).
    const float s = patch.damping;
    const float attack = s < 0.5f ? 0.0f : 2.0f * (s - 0.5f);
    // Rates are the fraction of a segment covered per call. Attack takes 10 calls (5 ms) up to
    // damping 0.5 and 2560 (1.28 s) at 1; decay takes 360 calls (180 ms) at 0 and 46080 (about 23
    // s) at 1.
    const float rates[2] = {1.0f / (Ratio(96.0f * attack) * 0.005f * kControlRate),
                            1.0f / (Ratio(84.0f * s) * 0.18f * kControlRate)};
    const float drone = s < kDroneFrom ? 0.0f : std::min(1.0f, 55.0f * (s - kDroneFrom));
    // Segment k runs towards kLevels[k + 1]: up to 1 in the attack, back to 0 in the decay.
    constexpr float kLevels[3] = {0.0f, 1.0f, 0.0f};
    float amplitude[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        Envelope& e = groups_[g].envelope;
        if (g == risingGroup) {
            // A group still sounding attacks from its current level, which avoids a jump; a
            // finished one starts from 0.
            e.start = e.segment == 2 ? 0.0f : e.value;
            e.segment = 0;
            // The segment changes on the call after phase reaches 1, so the end level itself is
            // output for one block.
            e.phase = 0.0f;
        } else if (e.segment < 2 && e.phase >= 1.0f) {
            ++e.segment;
            e.phase = 0.0f;
            e.start = kLevels[e.segment];
        }
        if (e.segment < 2) {
            e.phase = std::min(1.0f, e.phase + rates[e.segment]);
            const float q = 1.0f - e.phase;
            // The attack is linear. The decay falls steeply at first: halfway through, t is 0.9375
            // and the level 0.0625.
            const float t = e.segment == 0 ? e.phase : 1.0f - q * q * q * q;
            e.value = e.start + (kLevels[e.segment + 1] - e.start) * t;
        }
        // Fades the envelope towards full level. Drone reaches 1 at a damping of about 0.998, and
        // then even a group that was never strummed sounds.
        amplitude[g] = e.value + (1.0f - e.value) * drone;
    }

    for (int i = 0; i < n; ++i) {
        // A null input counts as silence. Reading the sample before both writes lets in be the
        // same buffer as out or aux.
        const float x = in != nullptr ? in[i] : 0.0f;
        out[i] = aux[i] = x;
    }
    RenderGroups(performance, patch, amplitude, out, aux, n);

    if (clearEffect_) {
        reverb_.Clear();
        clearEffect_ = false;
    }
    ApplyEffect(patch, out, aux, n);

    for (int i = 0; i < n; ++i) {
        aux[i] = -aux[i];
    }
    limiter_.Process(out, aux, n);
}

void StringSynth::RenderGroups(const PerformanceState& performance, const PatchValues& patch,
                               const float* amplitude, float* out, float* aux, int n) {
    // The factor just under 10 keeps row + 1 inside the 11 registrations: brightness 1 gives row 9
    // and t = 0.999.
    const float x = rt::SafeClamp(patch.brightness, 0.0f, 1.0f) * 9.999f;
    const int row = std::min(int(x), 9);
    const float t = x - float(row);
    float registration[6];
    float sum = 0.0f;
    for (int k = 0; k < 6; ++k) {
        registration[k] = kRegistrations[row][k] + (kRegistrations[row + 1][k] - kRegistrations[row][k]) * t;
        sum += registration[k];
    }
    // Scales the six amplitudes to a sum of 1, so a registration with many harmonics gets no more
    // total gain than a single one.
    const float normalise = sum > 0.0f ? 1.0f / sum : 0.0f;
    // Gives 8, 6, 4 or 3 notes for polyphony 1 to 4, which keeps the voice index below 12 and the
    // interval index inside its row.
    const int notesPerGroup = std::min(12 / polyphony_, 8);
    for (int g = 0; g < polyphony_; ++g) {
        float gains[6];
        for (int k = 0; k < 6; ++k) {
            gains[k] = registration[k] * normalise * 0.25f * amplitude[g];
        }
        const Group& group = groups_[g];
        for (int i = 0; i < notesPerGroup; ++i) {
            const float interval = ChordInterval(polyphony_, group.chord, i);
            const float noteGain = interval >= 0.0f && interval <= 17.0f ? 1.0f : 0.7f;
            float h[6];
            // Works on a copy, because the folding below must not alter the gains of the group's
            // later notes.
            std::copy(gains, gains + 6, h);
            if (polyphony_ >= 2 && i < 2) {
                // Two harmonics only: the fourth harmonic's share goes to the second.
                h[2] += h[4];
                h[3] += h[5];
                h[4] = h[5] = 0.0f;
            }
            const float note = group.tonic + performance.tonic + performance.fm + interval;
            // Note 69 gives ratio 1 and so 440 / 48000 cycles per sample; note 81 gives twice
            // that.
            const float f = Ratio(note - 69.0f) * rt::kA4Normalised;
            SynthOscillator* voice = voices_[g * notesPerGroup + i];
            // Neighbouring notes alternate between the two outputs, and odd groups start on the
            // opposite side.
            float* target = ((g + i) & 1) != 0 ? out : aux;
            voice[0].Render<true>(f, h[0] * noteGain, h[1] * noteGain, target, n);
            voice[1].Render<false>(2.0f * f, h[2] * noteGain, h[3] * noteGain, target, n);
            voice[2].Render<false>(4.0f * f, h[4] * noteGain, h[5] * noteGain, target, n);
        }
    }
}

void StringSynth::Formant(float vowel, float shift, float resonance, float* out, float* aux, int n) {
    // Stays below 4 so that v + 1 is at most the last vowel: 0.5 gives v = 1 and t = 0.9995,
    // almost exactly row 2.
    const float x = rt::SafeClamp(vowel, 0.0f, 1.0f) * 3.999f;
    const int v = int(x);
    const float t = x - float(v);
    for (int k = 0; k < 3; ++k) {
        const float hz = kFormants[v][k] + (kFormants[v + 1][k] - kFormants[v][k]) * t;
        // Damping is the inverse of resonance, so 25 gives 0.04, a narrower band than the 0.1 of
        // resonance 10. The shift scales all three formants alike.
        formantFilters_[k].SetCoefficients(rt::TanCoarse(hz * shift / rt::kNominalRate), 1.0f / resonance);
    }
    for (int i = 0; i < n; ++i) {
        const float input = out[i] + aux[i];
        float l = 0.0f;
        float r = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float y = formantFilters_[k].BandPass(input);
            // Pans the formants at 0.2, 0.5 and 0.8, so the lowest leans to aux and the highest to
            // out.
            const float pan = 0.2f + 0.3f * float(k);
            l += y * pan * 0.5f;
            r += y * (1.0f - pan) * 0.5f;
        }
        out[i] = l;
        aux[i] = r;
    }
    for (Svf& filter : formantFilters_) {
        filter.FlushTiny();
    }
}

void StringSynth::ApplyEffect(const PatchValues& patch, float* out, float* aux, int n) {
    const float p = rt::SafeClamp(patch.position, 0.0f, 1.0f);
    switch (effect_) {
    case kFormant:
        Formant(p, 1.0f, 25.0f, out, aux, n);
        break;
    case kFormant2:
        Formant(p, 1.1f, 10.0f, out, aux, n);
        break;
    case kChorus:
        chorus_.Process(out, aux, n, p, (0.5f * p + 0.15f) * 384.0f);
        break;
    case kEnsemble:
        // The first control term rises early, reaching 0.75 at p = 0.5, while the second grows
        // with the square, from 25.6 to 128.
        ensemble_.Process(out, aux, n, p * (2.0f - p), (0.2f + 0.8f * p * p) * 128.0f);
        break;
    // Takes both reverbs and also any effect number outside the enum, which SetEffect stores
    // unchecked.
    default: {
        const bool second = effect_ == kReverb2;
        reverb_.SetDiffusion(0.625f);
        reverb_.SetAmount(0.5f * p);
        // The time setting stays below 1 at full position: 0.9 for the second reverb, 0.99 for the
        // first.
        reverb_.SetTime(second ? 0.3f + 0.6f * p : 0.5f + 0.49f * p);
        reverb_.SetInputGain(0.2f);
        reverb_.SetLowPass(second ? 0.6f : 0.3f);
        reverb_.Process(out, aux, n);
        break;
    }
    }
}
