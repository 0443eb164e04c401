/*
 * Drives a glottis model step by step with a pressure difference and checks the opening area it
 * returns, along with the period and amplitude multipliers of its cycles. Each Glottis test sets
 * the model's fields first, starting from Steady where random variation would hide the effect,
 * then passes it to Drive. It judges the returned GlottisRun, the state the glottis holds after
 * the last step, or both. The last test needs no Glottis: it compares GlottalPulseShape with a
 * double-precision formula over a grid of shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/voice_math.h"
#include "voice/glottis.h"

namespace velodrae {
namespace {

// Steps per second: Drive(g, 96000) covers one second.
constexpr double kRate = 96000.0;
constexpr double kVoicingPressure = 8.0 * 980.665; // well above the onset pressure

// Runs a glottis for n steps at a constant pressure difference and records the cycles it begins.
struct GlottisRun {
    std::vector<double> area;
    // This and the two vectors below grow together, one entry per cycle begun, so one index names
    // the same cycle in all three.
    std::vector<double> periodMultipliers;
    std::vector<double> amplitudeMultipliers;
    std::vector<int> cycleStarts;
};

GlottisRun Drive(Glottis& g, int n, double dp = kVoicingPressure) {
    GlottisRun run;
    run.area.reserve(std::size_t(n));
    // The count before the first step is the baseline, so a cycle already under way is not
    // recorded.
    std::uint64_t cycles = g.CycleCount();
    for (int i = 0; i < n; ++i) {
        run.area.push_back(g.Step(dp));
        if (g.CycleCount() != cycles) {
            cycles = g.CycleCount();
            run.cycleStarts.push_back(i);
            run.periodMultipliers.push_back(g.PeriodMultiplier());
            run.amplitudeMultipliers.push_back(g.AmplitudeMultiplier());
        }
    }
    return run;
}

// Population deviation, dividing by the full count. An empty vector gives NaN, which fails every
// comparison, so a glottis that begins no cycle cannot pass the tests on spread.
double StdDev(const std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) {
        mean += x;
    }
    mean /= double(v.size());
    double sum = 0.0;
    for (double x : v) {
        sum += (x - mean) * (x - mean);
    }
    return std::sqrt(sum / double(v.size()));
}

// A steady glottis: no drift, jitter or shimmer, so that each effect shows alone.
Glottis Steady() {
    Glottis g(kRate);
    g.drift_depth_cents = 0.0;
    g.jitter = 0.0;
    g.shimmer = 0.0;
    return g;
}

TEST(Glottis, SameInputsGiveBitIdenticalAreas) {
    Glottis a(kRate);
    Glottis b(kRate);
    a.roughness = b.roughness = 0.6;
    a.vibrato_depth_cents = b.vibrato_depth_cents = 30.0;
    const GlottisRun ra = Drive(a, 50000);
    const GlottisRun rb = Drive(b, 50000);
    ASSERT_EQ(ra.area.size(), rb.area.size());
    for (std::size_t i = 0; i < ra.area.size(); ++i) {
        ASSERT_EQ(ra.area[i], rb.area[i]) << i;
    }
    double peak = 0.0;
    for (double x : ra.area) {
        // This check must come before the peak is updated: std::max keeps the old peak when x is
        // NaN.
        ASSERT_TRUE(std::isfinite(x) && x >= 0.0);
        peak = std::max(peak, x);
    }
    EXPECT_GT(peak, 0.05); // it phonates
}

TEST(Glottis, PitchFollowsF0) {
    Glottis g = Steady();
    g.f0 = 200.0;
    const GlottisRun run = Drive(g, 96000);
    ASSERT_GT(run.cycleStarts.size(), 100u);
    // The first ten starts are skipped to leave out the onset. With 200 starts the span runs from
    // index 10 to 199, which is 189 periods, hence size minus 11.
    const double seconds = (run.cycleStarts.back() - run.cycleStarts[10]) / kRate;
    EXPECT_NEAR(double(run.cycleStarts.size() - 11) / seconds, 200.0, 0.5);
}

TEST(Glottis, BelowOnsetPressureOnlyTheLeakRemains) {
    Glottis g(kRate);
    const GlottisRun run = Drive(g, 20000, 0.7 * g.onset_pressure);
    const double leak = g.chink_area + g.leak_area;
    // The first 15000 steps, about 156 ms, give the oscillation time to die away.
    for (std::size_t i = 15000; i < run.area.size(); ++i) {
        EXPECT_NEAR(run.area[i], leak, 1e-9);
    }
    EXPECT_LT(g.Gate(), 1e-6);
}

TEST(Glottis, ClosureLeavesEightPercentOfTheLeak) {
    Glottis g(kRate);
    g.closure = 1.0;
    g.chink_area = 0.05;
    const GlottisRun run = Drive(g, 40000);
    for (std::size_t i = 35000; i < run.area.size(); ++i) {
        EXPECT_NEAR(run.area[i], 0.08 * (0.05 + g.leak_area), 1e-6);
    }
}

TEST(Glottis, WideChinkSilencesVoicing) {
    Glottis g(kRate);
    g.chink_area = 0.22;
    Drive(g, 40000);
    EXPECT_LT(g.Gate(), 1e-6);
}

TEST(Glottis, JitterAndShimmerVaryPeriodAndAmplitude) {
    Glottis plain = Steady();
    const GlottisRun flat = Drive(plain, 96000);
    EXPECT_LT(StdDev(flat.periodMultipliers), 1e-12);
    EXPECT_LT(StdDev(flat.amplitudeMultipliers), 1e-12);

    Glottis jittery = Steady();
    jittery.jitter = 0.02;
    jittery.shimmer = 0.1;
    // The deviations are estimates from a finite number of cycles, so the run lasts two seconds
    // and the tolerance is 30 percent of each setting.
    const GlottisRun varied = Drive(jittery, 96000 * 2);
    EXPECT_NEAR(StdDev(varied.periodMultipliers), 0.02, 0.006);
    EXPECT_NEAR(StdDev(varied.amplitudeMultipliers), 0.1, 0.03);
}

TEST(Glottis, FrySinksPitchAndShortensTheOpenPhase) {
    Glottis g = Steady();
    g.f0 = 110.0;
    g.fry = 1.0;
    const GlottisRun run = Drive(g, 96000);
    EXPECT_DOUBLE_EQ(g.LastEffectiveF0(), 48.0);
    ASSERT_GT(run.cycleStarts.size(), 10u);
    // Within a cycle the area is open for 0.28 of it, then again for the second pulse from 0.38 on.
    const int start = run.cycleStarts[5];
    const int length = run.cycleStarts[6] - start;
    EXPECT_NEAR(length, kRate / 48.0, 2.0);
    const double leak = g.chink_area + g.leak_area;
    // A fraction of the cycle becomes a step index: at 48 Hz a cycle has about 2000 steps, so 0.33
    // lies about 660 steps in, between the pulses. The margin above the leak keeps a nearly closed
    // glottis from counting as open.
    const auto open = [&](double fraction) {
        return run.area[std::size_t(start + int(fraction * length))] > leak + 1e-4;
    };
    EXPECT_TRUE(open(0.14));
    EXPECT_FALSE(open(0.33));
    EXPECT_TRUE(open(0.50));
    EXPECT_FALSE(open(0.95));
}

TEST(Glottis, PeriodDoublingAlternatesCycles) {
    Glottis g = Steady();
    g.period_doubling = 1.0;
    const GlottisRun run = Drive(g, 48000);
    ASSERT_GT(run.periodMultipliers.size(), 20u);
    for (std::size_t i = 2; i < 20; ++i) {
        // Cycle counts start at 0 (even): even cycles are longer and lowered.
        const bool even = i % 2 == 0;
        // The two factors average 1, so a long and a short cycle together last two undisturbed
        // periods.
        EXPECT_NEAR(run.periodMultipliers[i], even ? 1.08 : 0.92, 1e-12);
        EXPECT_NEAR(run.amplitudeMultipliers[i], even ? 0.65 : 1.0, 1e-12);
    }
}

TEST(Glottis, StrongRoughnessStaysBoundedAndChaotic) {
    Glottis g = Steady();
    g.roughness = 1.5;
    const GlottisRun run = Drive(g, 96000);
    for (double m : run.periodMultipliers) {
        EXPECT_GE(m, 0.55);
        EXPECT_LE(m, 1.8);
    }
    EXPECT_GT(StdDev(run.periodMultipliers), 0.05);
}

} // namespace
} // namespace velodrae

namespace velodrae {
namespace {

// The pulse shape in double precision throughout, as the voice computed it before its cosines moved
// to single precision.
double PrecisePulseShape(double b, double openLength, double openingFraction, double skew) {
    if (b >= openLength) {
        return 0.0;
    }
    const double x = b / openLength;
    // The clamp also keeps 1 - m at 0.1 or more, so the division for the falling part stays finite
    // even for a fraction of 1.
    const double m = std::clamp(openingFraction, 0.3, 0.9);
    if (x < m) {
        return 0.5 - 0.5 * std::cos(kPi * x / m);
    }
    const double y = (x - m) / (1.0 - m);
    const double fall = 0.5 + 0.5 * std::cos(kPi * y);
    // Skew blends two falls that both run from 1 to 0. The raised cosine ends flat, while the
    // quarter cosine is still dropping steeply when it reaches 0. Halfway down, skew 0 gives 0.5
    // and skew 1 about 0.707.
    return fall + (std::cos(kPi * y * 0.5) - fall) * skew;
}

} // namespace

TEST(Glottis, SinglePrecisionPulseStaysWithinAHundredDecibelsOfThePreciseOne) {
    double worst = 0.0;
    for (double openLength : {0.25, 0.28, 0.5, 0.62, 0.8, 0.98}) {
        for (double fraction : {0.1, 0.3, 0.5, 0.62, 0.9, 1.0}) {
            for (double skew : {0.0, 0.6, 1.0}) {
                for (int i = 0; i <= 4096; ++i) {
                    // Multiples of 1/4096 are exact in binary, so i = 1024 lands exactly on the
                    // closing edge of an open length of 0.25.
                    const double b = double(i) / 4096.0;
                    const double d = GlottalPulseShape(b, openLength, fraction, skew) -
                                     PrecisePulseShape(b, openLength, fraction, skew);
                    worst = std::max(worst, std::fabs(d));
                }
            }
        }
    }
    // The pulse peaks at 1: -100 dB of it is 1e-5.
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(worst, 0.0) << "the test compares two different computations";
}

} // namespace velodrae
