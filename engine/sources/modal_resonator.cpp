#include "engine/sources/modal_resonator.h"

#include "engine/sources/cosine_lfo.h"
#include "engine/sources/resonator_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr float kMaxModeFrequency = 0.49f;
constexpr float kBaseQ = 500.0f;
constexpr float kInputGain = 0.125f;
constexpr float kTiny = 1e-20f;

using Vec = ModalResonator::Vec;
typedef float Vec8 __attribute__((vector_size(32)));

// The mode loop of n samples. Pairs of four-lane vectors run as one eight-lane vector: the low half
// is the even vector's accumulator and the high half the odd one's, so the sums keep the order of the
// four-lane loop and every kernel gives the same bits. `weightStride` is 0 for steady weights, else
// the vectors per sample of sample-major ramp weights.
struct ModeBank {
    const Vec* g;
    const Vec* gr;
    const Vec* h;
    Vec* s1;
    Vec* s2;
    const Vec* weights;
    int weightStride;
    int vectors;
};

[[gnu::always_inline]] inline void RenderModesKernel(const ModeBank& bank, const float* in, float* out,
                                                     float* aux, int n) {
    const int vectors = bank.vectors;
    const int pairs = vectors / 2;
    const auto* g8 = reinterpret_cast<const Vec8*>(bank.g);
    const auto* gr8 = reinterpret_cast<const Vec8*>(bank.gr);
    const auto* h8 = reinterpret_cast<const Vec8*>(bank.h);
    auto* s18 = reinterpret_cast<Vec8*>(bank.s1);
    auto* s28 = reinterpret_cast<Vec8*>(bank.s2);
    for (int t = 0; t < n; ++t) {
        const Vec* w = bank.weights + t * bank.weightStride;
        const auto* w8 = reinterpret_cast<const Vec8*>(w);
        const float xs = in[t] * kInputGain;
        const Vec8 x = {xs, xs, xs, xs, xs, xs, xs, xs};
        Vec8 acc{};
        for (int k = 0; k < pairs; ++k) {
            Vec8 weight;
            __builtin_memcpy(&weight, &w8[k], sizeof weight); // ramp rows are only 16-byte aligned
            const Vec8 hp = (x - gr8[k] * s18[k] - s28[k]) * h8[k];
            const Vec8 bp = g8[k] * hp + s18[k];
            s18[k] = g8[k] * hp + bp;
            s28[k] += 2.0f * g8[k] * bp;
            acc += weight * bp;
        }
        Vec accA = {acc[0], acc[1], acc[2], acc[3]};
        const Vec accB = {acc[4], acc[5], acc[6], acc[7]};
        if (vectors % 2 != 0) {
            const int k = vectors - 1;
            const Vec xv = {xs, xs, xs, xs};
            const Vec hp = (xv - bank.gr[k] * bank.s1[k] - bank.s2[k]) * bank.h[k];
            const Vec bp = bank.g[k] * hp + bank.s1[k];
            bank.s1[k] = bank.g[k] * hp + bp;
            bank.s2[k] += 2.0f * bank.g[k] * bp;
            accA += w[k] * bp;
        }
        const Vec sum = accA + accB;
        out[t] = sum[0] + sum[2];
        aux[t] = sum[1] + sum[3];
    }
}

void RenderModesBaseline(const ModeBank& bank, const float* in, float* out, float* aux, int n) {
    RenderModesKernel(bank, in, out, aux, n);
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(QV_NO_SIMD_CLONES)
// AVX2 without FMA: a fused multiply-add would round differently from the baseline.
[[gnu::target("avx2")]] void RenderModesAvx2(const ModeBank& bank, const float* in, float* out, float* aux,
                                             int n) {
    RenderModesKernel(bank, in, out, aux, n);
}
using ModesKernel = void (*)(const ModeBank&, const float*, float*, float*, int);
ModesKernel PickKernel() {
    __builtin_cpu_init(); // this runs from a static initialiser
    return __builtin_cpu_supports("avx2") ? RenderModesAvx2 : RenderModesBaseline;
}
#else
using ModesKernel = void (*)(const ModeBank&, const float*, float*, float*, int);
ModesKernel PickKernel() { return RenderModesBaseline; }
#endif

// Chosen once at load; tests may force the baseline.
std::atomic<ModesKernel> gModesKernel{PickKernel()};

// Four-lane transpose: out[q][j] = in[j][q].
inline void Transpose(const Vec (&m)[4], Vec (&out)[4]) {
    const Vec t0 = __builtin_shufflevector(m[0], m[1], 0, 4, 1, 5);
    const Vec t1 = __builtin_shufflevector(m[0], m[1], 2, 6, 3, 7);
    const Vec t2 = __builtin_shufflevector(m[2], m[3], 0, 4, 1, 5);
    const Vec t3 = __builtin_shufflevector(m[2], m[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

} // namespace

void ModalResonator::ForceBaselineKernel(bool on) {
    gModesKernel.store(on ? RenderModesBaseline : PickKernel(), std::memory_order_relaxed);
}

void ModalResonator::Init() {
    frequency_ = 220.0f / resonator_tables::kNominalRate;
    structure_ = 0.25f;
    brightness_ = 0.5f;
    damping_ = 0.3f;
    position_ = 0.999f;
    previousPosition_ = 0.0f;
    resolution_ = kMaxModes;
    coefficientsValid_ = false;
    shapeLimit_ = -1;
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

void ModalResonator::RefreshShape(int limit) {
    float stiffness = resonator_tables::Stiffness(structure_);
    float q = kBaseQ * resonator_tables::FourDecades(damping_);
    const float a = std::pow(1.0f - structure_, 8.0f);
    const float b = brightness_ * (1.0f - 0.2f * a);
    float qLoss = b * (2.0f - b) * 0.85f + 0.15f;
    const float qLossRate = structure_ * (2.0f - structure_) * 0.1f;
    float stretch = 1.0f;
    for (int i = 0; i < limit; ++i) {
        stretches_[i] = stretch;
        qs_[i] = q;
        stretch += stiffness;
        stiffness *= stiffness < 0.0f ? 0.93f : 0.98f;
        qLoss += qLossRate * (1.0f - qLoss);
        q *= qLoss;
    }
    shapeStructure_ = structure_;
    shapeBrightness_ = brightness_;
    shapeDamping_ = damping_;
    shapeLimit_ = limit;
}

void ModalResonator::RefreshCoefficients() {
    const int limit = std::min(kMaxModes, resolution_);
    // The stretch and Q series do not depend on the frequency: a moving pitch keeps them.
    if (limit != shapeLimit_ || structure_ != shapeStructure_ || brightness_ != shapeBrightness_ ||
        damping_ != shapeDamping_) {
        RefreshShape(limit);
    }
    float harmonic = frequency_;
    int modes = 0;
    // The serial harmonic series runs first; the filter laws then run four modes at a time.
    alignas(16) float frequencies[kMaxModes] = {};
    for (int i = 0; i < limit; ++i) {
        float p = harmonic * stretches_[i];
        if (p >= kMaxModeFrequency) {
            p = kMaxModeFrequency;
        } else {
            modes = i + 1;
        }
        frequencies[i] = p;
        harmonic += frequency_;
    }
    const float* qs = qs_;
    for (int k = 0; k < kVectors; ++k) {
        Vec p;
        Vec qv;
        __builtin_memcpy(&p, frequencies + k * kLanes, sizeof p);
        __builtin_memcpy(&qv, qs + k * kLanes, sizeof qv);
        const Vec p2 = p * p;
        Vec g = p * (3.14159265f + p2 * (10.108047f + 55.787388f * p2)); // resonator_tables::TanFast
        Vec r = 1.0f / (1.0f + p * qv);
        // Modes past the resolution keep g = 0: they hold their state and are weighted out.
        for (int j = 0; j < kLanes; ++j) {
            if (k * kLanes + j >= limit) {
                g[j] = 0.0f;
                r[j] = 1.0f;
            }
        }
        g_[k] = g;
        gr_[k] = g + r;
        h_[k] = 1.0f / (1.0f + r * g + g * g);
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

float ModalResonator::ComputeRampWeights(float from, float step, int n, Vec* weights) const {
    const int vectors = vectorCount_;
    alignas(16) float coefficient[kRampChunk + 3] = {};
    alignas(16) float initial[kRampChunk + 3] = {};
    float position = from;
    for (int t = 0; t < n; ++t) {
        position += step;
        CosineLfo lfo;
        lfo.Init(position);
        coefficient[t] = lfo.k;
        initial[t] = lfo.initial;
    }
    typedef int Mask __attribute__((vector_size(16)));
    const int firstOfLast = (vectors - 1) * kLanes;
    const Mask lanes = {firstOfLast, firstOfLast + 1, firstOfLast + 2, firstOfLast + 3};
    const Mask lastMask = lanes < modeCount_;
    // The cosine recursion over the modes runs for four samples at once (CosineLfo::Next per lane), and
    // each block of four modes by four samples is transposed into the sample-major rows.
    for (int t0 = 0; t0 < n; t0 += kLanes) {
        Vec k;
        Vec y1;
        __builtin_memcpy(&k, coefficient + t0, sizeof k);
        __builtin_memcpy(&y1, initial + t0, sizeof y1);
        Vec y0 = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int v = 0; v < vectors; ++v) {
            Vec modes[kLanes];
            for (Vec& m : modes) {
                const Vec next = k * y0 - y1;
                m = y0 + 0.5f;
                y1 = y0;
                y0 = next;
            }
            Vec rows[kLanes];
            Transpose(modes, rows);
            if (v == vectors - 1) {
                // Modes past the counted ones weigh nothing.
                for (Vec& row : rows) {
                    row = lastMask ? row : Vec{};
                }
            }
            const int count = std::min(kLanes, n - t0);
            for (int q = 0; q < count; ++q) {
                weights[(t0 + q) * vectors + v] = rows[q];
            }
        }
    }
    return position;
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
    const ModesKernel kernel = gModesKernel.load(std::memory_order_relaxed);
    if (!ramping) {
        kernel({g_, gr_, h_, s1_, s2_, weight_, 0, vectors}, in, out, aux, n);
    } else {
        // A moving pickup weighs every sample at its own position along the ramp.
        alignas(32) Vec weights[kRampChunk * kVectors];
        for (int done = 0; done < n; done += kRampChunk) {
            const int m = std::min(kRampChunk, n - done);
            currentPosition = ComputeRampWeights(currentPosition, positionStep, m, weights);
            kernel({g_, gr_, h_, s1_, s2_, weights, vectors, vectors}, in + done, out + done, aux + done, m);
            std::copy(weights + (m - 1) * vectors, weights + m * vectors, weight_);
        }
        weightsPosition_ = currentPosition;
    }
    previousPosition_ = position_;
    FlushTiny();
}
