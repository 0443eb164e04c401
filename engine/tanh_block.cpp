#include "engine/tanh_block.h"

#include <bit>
#include <cmath>

#include <emmintrin.h>

// The library's tanhf takes expm1f of 2|x| (|x| >= 1) or of -2|x| (|x| < 1) and forms 1 - 2/(t + 2) or
// -t/(t + 2). Its expm1f reduces the argument by k ln 2 (ln 2 split in a high and a low part), runs a
// rational correction of degree five and puts k back into the exponent, with a case per range of k.
// Each lane below takes every operation of its case in the library's order, so the bits are the same;
// only the selection of the case is branch-free. Over tanh's domain expm1f meets k = 0, -1, -2, -3
// (negative arguments) and 3 .. 63 (positive ones), never k = 1.
namespace {

constexpr float kInvLn2 = std::bit_cast<float>(0x3fb8aa3bu); // 1.4426950216
constexpr float kLn2Hi = std::bit_cast<float>(0x3f317180u);  // 6.9313812256e-01
constexpr float kLn2Lo = std::bit_cast<float>(0x3717f7d1u);  // 9.0580006145e-06
constexpr float kQ1 = std::bit_cast<float>(0xbd088889u);     // -3.3333335072e-02
constexpr float kQ2 = std::bit_cast<float>(0x3ad00d01u);     // 1.5873016091e-03
constexpr float kQ3 = std::bit_cast<float>(0xb8a670cdu);     // -7.9365076090e-05
constexpr float kQ4 = std::bit_cast<float>(0x36867e54u);     // 4.0082177293e-06
constexpr float kQ5 = std::bit_cast<float>(0xb457edbbu);     // -2.0109921195e-07

inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128 Bits(__m128i v) { return _mm_castsi128_ps(v); }
inline __m128i Word(__m128 v) { return _mm_castps_si128(v); }
inline __m128 Splat(float v) { return _mm_set1_ps(v); }

// Four tanh lanes of finite x.
__m128 Tanh4(__m128 x) {
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    const __m128i ix = _mm_and_si128(Word(x), magnitude);
    const __m128 a = Bits(ix);
    const __m128 one = Splat(1.0f);
    const __m128 two = Splat(2.0f);
    // |x| >= 1 takes expm1(2|x|), below it expm1(-2|x|).
    const __m128 big = Bits(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x3f7fffff)));
    const __m128 u = Select(big, _mm_add_ps(a, a), _mm_mul_ps(a, Splat(-2.0f)));

    // expm1(u): the reduction's k.
    const __m128i hu = _mm_and_si128(Word(u), magnitude);
    const __m128 negative = _mm_cmplt_ps(u, _mm_setzero_ps());
    const __m128i halfLn2 = _mm_set1_epi32(0x3eb17218);
    const __m128i reduced = _mm_cmpgt_epi32(hu, halfLn2);               // k != 0
    const __m128i nearOne = _mm_cmpgt_epi32(_mm_set1_epi32(0x3f851592), hu); // |u| < 1.5 ln 2
    const __m128 rounding = Select(negative, Splat(-0.5f), Splat(0.5f));
    __m128i k = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Splat(kInvLn2), u), rounding));
    // Negative u below 1.5 ln 2 is k = -1 (positive u there never reaches here).
    k = _mm_or_si128(_mm_and_si128(nearOne, _mm_set1_epi32(-1)), _mm_andnot_si128(nearOne, k));
    k = _mm_and_si128(k, reduced);
    const __m128 tk = _mm_cvtepi32_ps(k);
    const __m128 hi = _mm_sub_ps(u, _mm_mul_ps(tk, Splat(kLn2Hi)));
    const __m128 lo = _mm_mul_ps(tk, Splat(kLn2Lo));
    const __m128 r = _mm_sub_ps(hi, lo);
    const __m128 c = _mm_sub_ps(_mm_sub_ps(hi, r), lo);

    // The primary range.
    const __m128 hfx = _mm_mul_ps(r, Splat(0.5f));
    const __m128 hxs = _mm_mul_ps(r, hfx);
    __m128 r1 = _mm_add_ps(_mm_mul_ps(Splat(kQ5), hxs), Splat(kQ4));
    r1 = _mm_add_ps(_mm_mul_ps(r1, hxs), Splat(kQ3));
    r1 = _mm_add_ps(_mm_mul_ps(r1, hxs), Splat(kQ2));
    r1 = _mm_add_ps(_mm_mul_ps(r1, hxs), Splat(kQ1));
    r1 = _mm_add_ps(_mm_mul_ps(r1, hxs), one);
    const __m128 t3 = _mm_sub_ps(Splat(3.0f), _mm_mul_ps(hfx, r1));
    const __m128 e0 = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(r1, t3), _mm_sub_ps(Splat(6.0f), _mm_mul_ps(r, t3))), hxs);

    // k = 0.
    const __m128 plain = _mm_sub_ps(r, _mm_sub_ps(_mm_mul_ps(e0, r), hxs));
    // k != 0.
    const __m128 e = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(e0, c), r), c), hxs);
    const __m128 minusOne = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(r, e), Splat(0.5f)), Splat(0.5f));
    const __m128i exponent = _mm_slli_epi32(k, 23);
    // k <= -2 or k > 56.
    const __m128 far = _mm_sub_ps(Bits(_mm_add_epi32(Word(_mm_sub_ps(one, _mm_sub_ps(e, r))), exponent)), one);
    // 2^-k as bits; for 2 <= k <= 22, 1 - 2^-k is exact in a float.
    const __m128 pow2 = Bits(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(0x7f), k), 23));
    const __m128 low = Bits(_mm_add_epi32(Word(_mm_sub_ps(_mm_sub_ps(one, pow2), _mm_sub_ps(e, r))), exponent));
    const __m128 mid = Bits(_mm_add_epi32(Word(_mm_add_ps(_mm_sub_ps(r, _mm_add_ps(e, pow2)), one)), exponent));

    const __m128i isMinusOne = _mm_cmpeq_epi32(k, _mm_set1_epi32(-1));
    const __m128i isFar = _mm_or_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(k, _mm_set1_epi32(56)));
    const __m128i isMid = _mm_cmpgt_epi32(k, _mm_set1_epi32(22));
    __m128 t = Select(Bits(isMid), mid, low);
    t = Select(Bits(isFar), far, t);
    t = Select(Bits(isMinusOne), minusOne, t);
    t = Select(Bits(reduced), t, plain);
    // |u| < 2^-25 returns u itself.
    t = Select(Bits(_mm_cmpgt_epi32(_mm_set1_epi32(0x33000000), hu)), u, t);

    // tanh from t.
    const __m128 d = _mm_add_ps(t, two);
    const __m128 upper = _mm_sub_ps(one, _mm_div_ps(two, d));
    const __m128 lower = _mm_div_ps(_mm_xor_ps(t, Splat(-0.0f)), d);
    __m128 z = Select(big, upper, lower);
    // |x| >= 22 saturates to 1 (1 - 1e-30 rounds to 1).
    z = Select(Bits(_mm_cmpgt_epi32(ix, _mm_set1_epi32(0x41afffff))), one, z);
    const __m128 sign = _mm_and_ps(x, Splat(-0.0f));
    z = _mm_or_ps(z, sign);
    // |x| < 2^-55 (zero included) returns x (1 + x), unsigned by the sign step.
    return Select(Bits(_mm_cmpgt_epi32(_mm_set1_epi32(0x24000000), ix)), _mm_mul_ps(x, _mm_add_ps(one, x)), z);
}

} // namespace

void TanhBlock(const float* x, float* y, int n) {
    const __m128i exponentMask = _mm_set1_epi32(0x7f800000);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128i special = _mm_cmpeq_epi32(_mm_and_si128(Word(v), exponentMask), exponentMask);
        if (_mm_movemask_ps(Bits(special)) != 0) {
            // Infinities and NaNs are rare: the library takes the whole group.
            for (int j = i; j < i + 4; ++j) {
                y[j] = std::tanh(x[j]);
            }
        } else {
            _mm_storeu_ps(y + i, Tanh4(v));
        }
    }
    if (i < n) {
        alignas(16) float tail[4] = {};
        for (int j = i; j < n; ++j) {
            tail[j - i] = x[j];
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, Tanh4(_mm_load_ps(tail)));
        for (int j = i; j < n; ++j) {
            y[j] = std::isfinite(tail[j - i]) ? lanes[j - i] : std::tanh(tail[j - i]);
        }
    }
}
