#include "engine/sources/modal_resonator.h"

#include "engine/sources/cosine_lfo.h"
#include "engine/sources/resonator_tables.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMaxModeFrequency = 0.49f;
constexpr float kBaseQ = 500.0f;
constexpr float kInputGain = 0.125f;
constexpr float kTiny = 1e-20f;

} // namespace

void ModalResonator::Init() {
    frequency_ = 220.0f / resonator_tables::kNominalRate;
    structure_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.999f;
    previousPosition_ = 0.0f;
    resolution_ = kMaxModes;
    coefficientsValid_ = false;
    weightsPosition_ = -1.0f;
    const float g = resonator_tables::TanCoarse(0.01f);
    for (int i = 0; i < kMaxModes; ++i) {
        g_[i] = g;
        gr_[i] = g + 0.01f;
        h_[i] = 1.0f / (1.0f + 0.01f * g + g * g);
        s1_[i] = s2_[i] = 0.0f;
    }
    RefreshCoefficients();
}

void ModalResonator::SetResolution(int modes) {
    const int clamped = std::clamp(modes, 0, kMaxModes);
    if (clamped != resolution_) {
        resolution_ = clamped;
        coefficientsValid_ = false;
    }
}

void ModalResonator::RefreshCoefficients() {
    float stiffness = resonator_tables::Stiffness(structure_);
    float q = kBaseQ * resonator_tables::FourDecades(damping_);
    const float a = std::pow(1.0f - structure_, 8.0f);
    const float b = brightness_ * (1.0f - 0.2f * a);
    float qLoss = b * (2.0f - b) * 0.85f + 0.15f;
    const float qLossRate = structure_ * (2.0f - structure_) * 0.1f;
    float stretch = 1.0f;
    float harmonic = frequency_;
    int modes = 0;
    const int limit = std::min(kMaxModes, resolution_);
    for (int i = 0; i < limit; ++i) {
        float p = harmonic * stretch;
        if (p >= kMaxModeFrequency) {
            p = kMaxModeFrequency;
        } else {
            modes = i + 1;
        }
        const float g = resonator_tables::TanFast(p);
        const float r = 1.0f / (1.0f + p * q);
        g_[i] = g;
        gr_[i] = g + r;
        h_[i] = 1.0f / (1.0f + r * g + g * g);
        stretch += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
        qLoss += qLossRate * (1.0f - qLoss);
        harmonic += frequency_;
        q *= qLoss;
    }
    modeCount_ = modes;
    laneCount_ = (modes + kLanes - 1) / kLanes * kLanes;
    // Modes past the count are left out of the mix but keep stable coefficients for the padded lanes.
    for (int i = limit; i < laneCount_; ++i) {
        g_[i] = 0.0f;
        gr_[i] = 1.0f;
        h_[i] = 1.0f;
    }
    coefficientsValid_ = true;
    weightsPosition_ = -1.0f;
}

// Amplitude of each mode for a pickup position: a cosine over the mode index, split into the two outputs.
void ModalResonator::ComputeWeights(float position) {
    CosineLfo lfo;
    lfo.Init(position);
    for (int i = 0; i < laneCount_; ++i) {
        const float amplitude = i < modeCount_ ? lfo.Next() : 0.0f;
        const bool toOut = (i & 1) == 0;
        weightOut_[i] = toOut ? amplitude : 0.0f;
        weightAux_[i] = toOut ? 0.0f : amplitude;
    }
    weightsPosition_ = position;
}

void ModalResonator::FlushTiny() {
    for (int i = 0; i < kMaxModes; ++i) {
        s1_[i] = std::fabs(s1_[i]) < kTiny ? 0.0f : s1_[i];
        s2_[i] = std::fabs(s2_[i]) < kTiny ? 0.0f : s2_[i];
    }
}

void ModalResonator::Render(const float* in, float* out, float* aux, int n, float frequency, float structure,
                            float brightness, float position, float damping) {
    if (!coefficientsValid_ || frequency != frequency_ || structure != structure_ ||
        brightness != brightness_ || damping != damping_) {
        frequency_ = frequency;
        structure_ = structure;
        brightness_ = brightness;
        damping_ = damping;
        RefreshCoefficients();
    }
    position_ = position;
    const bool ramping = previousPosition_ != position_;
    const float positionStep = n > 0 ? (position_ - previousPosition_) / float(n) : 0.0f;
    float currentPosition = previousPosition_;
    if (!ramping && weightsPosition_ != position_) {
        ComputeWeights(position_);
    }

    const int lanes = laneCount_;
    for (int t = 0; t < n; ++t) {
        if (ramping) {
            currentPosition += positionStep;
            ComputeWeights(currentPosition);
        }
        const float x = in[t] * kInputGain;
        float accOut[kLanes] = {};
        float accAux[kLanes] = {};
        for (int base = 0; base < lanes; base += kLanes) {
            for (int j = 0; j < kLanes; ++j) {
                const int i = base + j;
                const float hp = (x - gr_[i] * s1_[i] - s2_[i]) * h_[i];
                const float bp = g_[i] * hp + s1_[i];
                s1_[i] = g_[i] * hp + bp;
                s2_[i] += 2.0f * g_[i] * bp;
                accOut[j] += weightOut_[i] * bp;
                accAux[j] += weightAux_[i] * bp;
            }
        }
        float sumOut = 0.0f;
        float sumAux = 0.0f;
        for (int j = 0; j < kLanes; ++j) {
            sumOut += accOut[j];
            sumAux += accAux[j];
        }
        out[t] = sumOut;
        aux[t] = sumAux;
    }
    previousPosition_ = position_;
    FlushTiny();
}
