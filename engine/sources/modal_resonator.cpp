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
    for (int k = 0; k < kVectors; ++k) {
        s1_[k] = Vec{};
        s2_[k] = Vec{};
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
    for (int i = 0; i < kMaxModes; ++i) {
        float g = 0.0f;
        float r = 1.0f;
        if (i < limit) {
            float p = harmonic * stretch;
            if (p >= kMaxModeFrequency) {
                p = kMaxModeFrequency;
            } else {
                modes = i + 1;
            }
            g = resonator_tables::TanFast(p);
            r = 1.0f / (1.0f + p * q);
            stretch += stiffness;
            stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
            qLoss += qLossRate * (1.0f - qLoss);
            harmonic += frequency_;
            q *= qLoss;
        }
        // Modes past the resolution keep g = 0: they hold their state and are weighted out.
        g_[i / kLanes][i % kLanes] = g;
        gr_[i / kLanes][i % kLanes] = g + r;
        h_[i / kLanes][i % kLanes] = 1.0f / (1.0f + r * g + g * g);
    }
    modeCount_ = modes;
    vectorCount_ = (modes + kLanes - 1) / kLanes;
    coefficientsValid_ = true;
    weightsPosition_ = -1.0f;
}

// Amplitude of each mode for a pickup position: a cosine over the mode index.
void ModalResonator::ComputeWeights(float position) {
    CosineLfo lfo;
    lfo.Init(position);
    for (int i = 0; i < vectorCount_ * kLanes; ++i) {
        weight_[i / kLanes][i % kLanes] = i < modeCount_ ? lfo.Next() : 0.0f;
    }
    weightsPosition_ = position;
}

bool ModalResonator::Idle(const float* in, int n) const {
    bool silent = true;
    for (int t = 0; t < n; ++t) {
        silent = silent && in[t] == 0.0f;
    }
    Vec any{};
    for (int k = 0; k < kVectors; ++k) {
        any = any + (s1_[k] != 0.0f ? 1.0f : 0.0f) + (s2_[k] != 0.0f ? 1.0f : 0.0f);
    }
    return silent && any[0] + any[1] + any[2] + any[3] == 0.0f;
}

void ModalResonator::FlushTiny() {
    const Vec tiny = {kTiny, kTiny, kTiny, kTiny};
    for (int k = 0; k < kVectors; ++k) {
        const Vec a1 = s1_[k] < 0.0f ? -s1_[k] : s1_[k];
        const Vec a2 = s2_[k] < 0.0f ? -s2_[k] : s2_[k];
        s1_[k] = a1 < tiny ? Vec{} : s1_[k];
        s2_[k] = a2 < tiny ? Vec{} : s2_[k];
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

    const int vectors = vectorCount_;
    if (Idle(in, n)) {
        // A bank that has rung out and gets no input stays silent: skip the mode loop.
        std::fill(out, out + n, 0.0f);
        std::fill(aux, aux + n, 0.0f);
        previousPosition_ = position_;
        return;
    }
    for (int t = 0; t < n; ++t) {
        if (ramping) {
            currentPosition += positionStep;
            ComputeWeights(currentPosition);
        }
        const float xs = in[t] * kInputGain;
        const Vec x = {xs, xs, xs, xs};
        // Two accumulators break the dependency chain of the sum.
        Vec accA{};
        Vec accB{};
        int k = 0;
        for (; k + 1 < vectors; k += 2) {
            const Vec hp0 = (x - gr_[k] * s1_[k] - s2_[k]) * h_[k];
            const Vec bp0 = g_[k] * hp0 + s1_[k];
            s1_[k] = g_[k] * hp0 + bp0;
            s2_[k] += 2.0f * g_[k] * bp0;
            accA += weight_[k] * bp0;
            const Vec hp1 = (x - gr_[k + 1] * s1_[k + 1] - s2_[k + 1]) * h_[k + 1];
            const Vec bp1 = g_[k + 1] * hp1 + s1_[k + 1];
            s1_[k + 1] = g_[k + 1] * hp1 + bp1;
            s2_[k + 1] += 2.0f * g_[k + 1] * bp1;
            accB += weight_[k + 1] * bp1;
        }
        if (k < vectors) {
            const Vec hp = (x - gr_[k] * s1_[k] - s2_[k]) * h_[k];
            const Vec bp = g_[k] * hp + s1_[k];
            s1_[k] = g_[k] * hp + bp;
            s2_[k] += 2.0f * g_[k] * bp;
            accA += weight_[k] * bp;
        }
        const Vec sum = accA + accB;
        out[t] = sum[0] + sum[2];
        aux[t] = sum[1] + sum[3];
    }
    previousPosition_ = position_;
    FlushTiny();
}
