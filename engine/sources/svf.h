#pragma once

#include "engine/sources/resonator_tables.h"
#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

// Trapezoidal state-variable filter of the resonator models (normalised to 48 kHz).
struct Svf {
    float g = 0.0f;
    float r = 0.0f;
    float h = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    void Reset() {
        SetCoefficients(resonator_tables::TanCoarse(0.01f), 0.01f);
        s1 = s2 = 0.0f;
    }
    void SetCoefficients(float gain, float damping) {
        g = gain;
        r = damping;
        h = 1.0f / (1.0f + r * g + g * g);
    }
    struct Outputs {
        float lp, bp, hp;
    };
    [[gnu::always_inline]] Outputs Step(float x) {
        const float hp = (x - r * s1 - g * s1 - s2) * h;
        const float bp = g * hp + s1;
        s1 = g * hp + bp;
        const float lp = g * bp + s2;
        s2 = g * bp + lp;
        return {lp, bp, hp};
    }
    float LowPass(float x) { return Step(x).lp; }
    // A silent input into a settled filter stays silent.
    bool Settled() const { return s1 == 0.0f && s2 == 0.0f; }
    float BandPass(float x) { return Step(x).bp; }
    // Flushes states that have decayed below audibility so tails never run on denormals.
    void FlushTiny() {
        FlushState(s1);
        FlushState(s2);
    }
};

// Four filters in SIMD lanes, lane i stepping filter i with Svf::Step's operations in its order.
struct SvfLanes {
    __m128 g, r, h, s1, s2;

    explicit SvfLanes(const Svf* const* filters) {
        const auto lanesOf = [filters](float Svf::*member) {
            return _mm_setr_ps(filters[0]->*member, filters[1]->*member, filters[2]->*member,
                               filters[3]->*member);
        };
        g = lanesOf(&Svf::g);
        r = lanesOf(&Svf::r);
        h = lanesOf(&Svf::h);
        s1 = lanesOf(&Svf::s1);
        s2 = lanesOf(&Svf::s2);
    }
    struct Outputs {
        __m128 lp, bp, hp;
    };
    [[gnu::always_inline]] Outputs Step(__m128 x) {
        const __m128 hp =
            _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(r, s1)), _mm_mul_ps(g, s1)), s2), h);
        const __m128 bp = _mm_add_ps(_mm_mul_ps(g, hp), s1);
        s1 = _mm_add_ps(_mm_mul_ps(g, hp), bp);
        const __m128 lp = _mm_add_ps(_mm_mul_ps(g, bp), s2);
        s2 = _mm_add_ps(_mm_mul_ps(g, bp), lp);
        return {lp, bp, hp};
    }
    // The states of lanes 0..count-1 back into their filters, flushed as Svf::FlushTiny flushes them.
    void Store(Svf* const* filters, int count) const {
        alignas(16) float states[2][4];
        _mm_store_ps(states[0], s1);
        _mm_store_ps(states[1], s2);
        for (int i = 0; i < count; ++i) {
            filters[i]->s1 = states[0][i];
            filters[i]->s2 = states[1][i];
            filters[i]->FlushTiny();
        }
    }
};

// Low-, band- and high-pass blend of a filter's outputs: mode 0 low-pass, 0.5 band-pass, 1 high-pass.
struct SvfBlend {
    float hpGain = 0.0f;
    float bpGain = 0.0f;
    float lpGain = 1.0f;
    bool lowPassOnly = true;

    SvfBlend() = default;
    explicit SvfBlend(float mode)
        : hpGain(std::max(0.0f, 2.0f * mode - 1.0f)), bpGain(1.0f - 2.0f * std::fabs(mode - 0.5f)),
          lpGain(std::max(0.0f, 1.0f - 2.0f * mode)), lowPassOnly(mode <= 0.0f) {}

    // Inlined into the modal bank's mode loop, which is compiled for several instruction sets.
    [[gnu::always_inline]] float Step(Svf& filter, float x) const {
        if (lowPassOnly) {
            return filter.LowPass(x);
        }
        const Svf::Outputs o = filter.Step(x);
        return o.hp * hpGain + o.bp * bpGain + o.lp * lpGain;
    }
    [[gnu::always_inline]] __m128 Step(SvfLanes& filters, __m128 x) const {
        const SvfLanes::Outputs o = filters.Step(x);
        if (lowPassOnly) {
            return o.lp;
        }
        return _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(o.hp, _mm_set1_ps(hpGain)), _mm_mul_ps(o.bp, _mm_set1_ps(bpGain))),
            _mm_mul_ps(o.lp, _mm_set1_ps(lpGain)));
    }
};
