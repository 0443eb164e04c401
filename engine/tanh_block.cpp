#include "engine/tanh_block.h"

#include "engine/instruction_sets.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

// The library's tanhf takes expm1f of 2|x| (|x| >= 1) or of -2|x| (|x| < 1) and forms 1 - 2/(t + 2) or
// -t/(t + 2). Its expm1f reduces the argument by k ln 2 (ln 2 split in a high and a low part), runs a
// rational correction of degree five and puts k back into the exponent, with a case per range of k.
// Each lane below takes every operation of its case in the library's order, so the bits are the same;
// only the selection of the case is branch-free. Over tanh's domain expm1f meets k = 0, -1, -2, -3
// (negative arguments) and 3 .. 63 (positive ones), never k = 1. The lanes are written once for any
// vector width: four (SSE2, any x86-64) or eight (AVX2, chosen at load).
// Eight-lane vectors never cross a call: they live inside the AVX2 entry point.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr float kInvLn2 = std::bit_cast<float>(0x3fb8aa3bu); // 1.4426950216
constexpr float kLn2Hi = std::bit_cast<float>(0x3f317180u);  // 6.9313812256e-01
constexpr float kLn2Lo = std::bit_cast<float>(0x3717f7d1u);  // 9.0580006145e-06
constexpr float kQ1 = std::bit_cast<float>(0xbd088889u);     // -3.3333335072e-02
constexpr float kQ2 = std::bit_cast<float>(0x3ad00d01u);     // 1.5873016091e-03
constexpr float kQ3 = std::bit_cast<float>(0xb8a670cdu);     // -7.9365076090e-05
constexpr float kQ4 = std::bit_cast<float>(0x36867e54u);     // 4.0082177293e-06
constexpr float kQ5 = std::bit_cast<float>(0xb457edbbu);     // -2.0109921195e-07
constexpr float kSaturation = 22.0f;                         // tanh is 1 from here on

// Spelled out per width: a vector_size that depends on a template parameter is not kept.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));

template <class F, class I> [[gnu::always_inline]] inline F Select(const I& mask, const F& a, const F& b) {
    return F((mask & I(a)) | (~mask & I(b)));
}

// Whether any lane of a mask is set: its sign bits in one instruction, where a loop over the lanes
// would take each out in turn.
[[gnu::always_inline]] inline bool AnyLane(const I4& mask) {
    return _mm_movemask_ps(__m128(mask)) != 0;
}
[[gnu::target("avx2")]] inline bool AnyLane(const I8& mask) {
    return _mm256_movemask_ps(__m256(mask)) != 0;
}

// Lanes of finite x.
template <class F, class I> [[gnu::always_inline]] inline void TanhLanes(const F& x, F& result) {
    const I ix = I(x) & 0x7fffffff;
    // Lanes at or past saturation take 1 below; the clamp keeps their unused reduction in range.
    const F a = Select(ix > std::bit_cast<std::int32_t>(kSaturation), F{} + kSaturation, F(ix));
    // |x| >= 1 takes expm1(2|x|), below it expm1(-2|x|).
    const I big = ix > 0x3f7fffff;
    const F u = Select(big, a + a, a * -2.0f);

    // expm1(u): the reduction's k. Negative u below 1.5 ln 2 is k = -1 (positive u never is), and
    // |u| up to ln 2 / 2 is k = 0.
    const I hu = I(u) & 0x7fffffff;
    const I negative = u < 0.0f;
    const I reduced = hu > 0x3eb17218;
    const I nearOne = hu < 0x3f851592;
    const F rounding = Select(negative, F{} - 0.5f, F{} + 0.5f);
    I k = __builtin_convertvector(kInvLn2 * u + rounding, I);
    k = (nearOne & -1) | (~nearOne & k);
    k &= reduced;
    const F tk = __builtin_convertvector(k, F);
    const F hi = u - tk * kLn2Hi;
    const F lo = tk * kLn2Lo;
    const F r = hi - lo;
    const F c = (hi - r) - lo;

    // The primary range.
    const F hfx = r * 0.5f;
    const F hxs = r * hfx;
    F r1 = kQ5 * hxs + kQ4;
    r1 = r1 * hxs + kQ3;
    r1 = r1 * hxs + kQ2;
    r1 = r1 * hxs + kQ1;
    r1 = r1 * hxs + 1.0f;
    const F t3 = 3.0f - hfx * r1;
    const F e0 = ((r1 - t3) / (6.0f - r * t3)) * hxs;

    // k = 0.
    const F plain = r - (e0 * r - hxs);
    // k != 0.
    const F e = ((e0 - c) * r - c) - hxs;
    const F minusOne = (r - e) * 0.5f - 0.5f;
    const I exponent = k << 23;
    // k <= -2 or k > 56.
    const F far = F(I(1.0f - (e - r)) + exponent) - 1.0f;
    // 2^-k as bits; for 2 <= k <= 22, 1 - 2^-k is exact in a float.
    const F pow2 = F((0x7f - k) << 23);
    const F low = F(I((1.0f - pow2) - (e - r)) + exponent);
    const F mid = F(I((r - (e + pow2)) + 1.0f) + exponent);

    F t = Select(k > 22, mid, low);
    t = Select((k < -1) | (k > 56), far, t);
    t = Select(k == -1, minusOne, t);
    t = Select(reduced, t, plain);
    // |u| < 2^-25 returns u itself.
    t = Select(hu < 0x33000000, u, t);

    // tanh from t.
    // One division serves both: 2 / d above 1, -t / d below.
    const F d = t + 2.0f;
    const F quotient = Select(big, F{} + 2.0f, -t) / d;
    F z = Select(big, 1.0f - quotient, quotient);
    // |x| >= 22 saturates to 1 (1 - 1e-30 rounds to 1).
    z = Select(ix > 0x41afffff, F{} + 1.0f, z);
    z = F(I(z) | (I(x) & std::int32_t(0x80000000u)));
    // |x| < 2^-55 (zero included) returns x (1 + x), unsigned by the sign step.
    result = Select(ix < 0x24000000, x * (1.0f + x), z);
}

template <class F, class I> [[gnu::always_inline]] inline void TanhBlockLanes(const float* x, float* y, int n) {
    constexpr int kLanes = int(sizeof(F) / sizeof(float));
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        F v;
        std::memcpy(&v, x + i, sizeof v);
        const I special = (I(v) & 0x7f800000) == 0x7f800000;
        if (AnyLane(special)) {
            // Infinities and NaNs are rare: the library takes the whole group.
            for (int j = i; j < i + kLanes; ++j) {
                y[j] = std::tanh(x[j]);
            }
        } else {
            F w;
            TanhLanes<F, I>(v, w);
            std::memcpy(y + i, &w, sizeof w);
        }
    }
    if (i < n) {
        float tail[kLanes] = {};
        for (int j = i; j < n; ++j) {
            tail[j - i] = x[j];
        }
        F v;
        std::memcpy(&v, tail, sizeof v);
        F w;
        TanhLanes<F, I>(v, w);
        for (int j = i; j < n; ++j) {
            y[j] = std::isfinite(tail[j - i]) ? w[j - i] : std::tanh(tail[j - i]);
        }
    }
}

using TanhKernel = void (*)(const float*, float*, int);

void TanhBlockBaseline(const float* x, float* y, int n) { TanhBlockLanes<F4, I4>(x, y, n); }

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void TanhBlockAvx2(const float* x, float* y, int n) { TanhBlockLanes<F8, I8>(x, y, n); }
TanhKernel PickKernel() { return instruction_sets::RunsAvx2() ? TanhBlockAvx2 : TanhBlockBaseline; }
#else
TanhKernel PickKernel() { return TanhBlockBaseline; }
#endif

std::atomic<TanhKernel> gKernel{PickKernel()};

} // namespace

void TanhBlock(const float* x, float* y, int n) { gKernel.load(std::memory_order_relaxed)(x, y, n); }

void TanhBlockForceBaseline(bool on) {
    gKernel.store(on ? TanhBlockBaseline : PickKernel(), std::memory_order_relaxed);
}
