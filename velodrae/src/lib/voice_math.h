#pragma once

#include <algorithm>
#include <cmath>

// Hot per-sample loops are also compiled for AVX2 and picked at load time where the toolchain can
// (ELF on x86-64); results are the same either way, only the vector width differs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) &&                 \
    !defined(VELODRAE_NO_SIMD_CLONES)
#define VELODRAE_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELODRAE_SIMD_CLONES
#endif

// The airway network's per-sample loops are built for baseline x86-64, AVX2 and AVX-512 (512-bit
// vectors), and a network runs the widest the processor has. Floating-point contraction is off for
// the package, so the AVX-512 build's FMA unit never changes a result.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(VELODRAE_NO_SIMD_CLONES)
#define VELODRAE_KERNEL_DISPATCH 1
#define VELODRAE_TARGET_AVX2 __attribute__((target("avx2")))
#define VELODRAE_TARGET_AVX512 __attribute__((target("avx512f,prefer-vector-width=512")))
#else
#define VELODRAE_KERNEL_DISPATCH 0
#endif

namespace velodrae {

// Physical constants of the voice model, CGS units.
inline constexpr double kAirDensity = 0.00114;   // g/cm3
inline constexpr double kAirViscosity = 1.86e-4; // poise
inline constexpr double kSoundSpeed = 35000.0;   // cm/s
inline constexpr double kRhoC2 = 1396500.0;      // rho c^2
inline constexpr double kKinematicViscosity = 0.1631578947368421;
inline constexpr double kDynPerCmH2O = 980.665;
inline constexpr double kPi = 3.14159265358979323846;

// std::max and std::min by value: nested calls stay branch-free, so loops that use them vectorise.
inline double MaxOf(double a, double b) {
    return a < b ? b : a;
}
inline double MinOf(double a, double b) {
    return b < a ? b : a;
}
inline float MaxOf(float a, float b) {
    return a < b ? b : a;
}
inline float MinOf(float a, float b) {
    return b < a ? b : a;
}

inline double Clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

// Linear up to `knee` in magnitude, then a tanh curve toward knee + range; NaN passes through.
inline double SoftKnee(double x, double knee, double range) {
    const double magnitude = std::abs(x);
    return magnitude > knee ? std::copysign(knee + range * std::tanh((magnitude - knee) / range), x) : x;
}

// S(t) = t^2 (3 - 2t) of t clamped to 0..1: the blend of the anatomy and the airway.
inline double Smoothstep(double t) {
    const double c = Clamp01(t);
    return c * c * (3.0 - 2.0 * c);
}

} // namespace velodrae
