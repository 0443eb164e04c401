#include "engine/fft.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <malloc.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Reference: X[k] = sum x[n] e^{-2 pi i k n / N}, in the ordered real layout.
std::vector<double> NaiveDft(const std::vector<float>& x) {
    const int n = int(x.size());
    std::vector<double> out(std::size_t(n), 0.0);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int t = 0; t < n; ++t) {
            const double a = -2.0 * std::numbers::pi * double(k) * double(t) / double(n);
            re += double(x[std::size_t(t)]) * std::cos(a);
            im += double(x[std::size_t(t)]) * std::sin(a);
        }
        if (k == 0) {
            out[0] = re;
        } else if (k == n / 2) {
            out[1] = re;
        } else {
            out[std::size_t(2 * k)] = re;
            out[std::size_t(2 * k + 1)] = im;
        }
    }
    return out;
}

std::vector<float> Noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x) {
        v = dist(gen);
    }
    return x;
}

// While set, the planner refuses inverse plans, as FFTW does when it cannot make one.
bool gRefuseInversePlans = false;

} // namespace

// Stands in front of the library's inverse planner (the executable's definition wins over the
// library's) and hands every call on, as the general planner, unless told to refuse.
extern "C" fftwf_plan fftwf_plan_dft_c2r_1d(int n, fftwf_complex* in, float* out, unsigned flags) {
    return gRefuseInversePlans ? nullptr : fftwf_plan_dft_c2r(1, &n, in, out, flags);
}

TEST(RealFft, ForwardMatchesANaiveDftInTheOrderedLayout) {
    for (int n : {4, 16, 256, 1024}) {
        RealFft fft;
        ASSERT_TRUE(fft.Prepare(n));
        const std::vector<float> x = Noise(n, unsigned(n));
        std::vector<float> out(static_cast<std::size_t>(n));
        fft.Forward(x.data(), out.data());
        const std::vector<double> ref = NaiveDft(x);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[std::size_t(i)], ref[std::size_t(i)], 1e-3 * std::sqrt(double(n)))
                << n << " " << i;
        }
    }
}

TEST(RealFft, InverseIsUnscaledAndWorksInPlace) {
    const int n = 4096;
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n));
    const std::vector<float> x = Noise(n, 7);
    std::vector<float> buffer = x;
    fft.Forward(buffer.data(), buffer.data());
    fft.Inverse(buffer.data(), buffer.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(buffer[std::size_t(i)], float(n) * x[std::size_t(i)], 2e-3f * float(n));
    }
}

TEST(RealFft, ACosineLandsInItsBinWithTheRightPhase) {
    const int n = 64;
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n));
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        x[std::size_t(t)] = float(std::sin(2.0 * std::numbers::pi * 5.0 * t / n));
    }
    std::vector<float> out(static_cast<std::size_t>(n));
    fft.Forward(x.data(), out.data());
    // sin gives -i N/2 at bin 5.
    EXPECT_NEAR(out[10], 0.0f, 1e-3f);
    EXPECT_NEAR(out[11], -float(n) / 2.0f, 1e-3f);
}

TEST(RealFft, RejectsSizesThatAreNotPowersOfTwo) {
    RealFft fft;
    EXPECT_FALSE(fft.Prepare(1000));
    EXPECT_FALSE(fft.Prepare(2));
    EXPECT_FALSE(fft.Prepared());
    std::vector<float> x(8, 1.0f);
    fft.Forward(x.data(), x.data()); // unprepared: no effect, no crash
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_TRUE(fft.Prepare(8));
    EXPECT_TRUE(fft.Prepare(8)); // same size keeps its plans
    EXPECT_EQ(fft.Size(), 8);
}

TEST(RealFft, AMissingInversePlanLeavesItUnprepared) {
    RealFft fft;
    gRefuseInversePlans = true;
    const bool prepared = fft.Prepare(64);
    gRefuseInversePlans = false;
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(fft.Prepared());
    EXPECT_EQ(fft.Size(), 0);
    std::vector<float> x(64, 1.0f);
    fft.Forward(x.data(), x.data());
    fft.Inverse(x.data(), x.data());
    EXPECT_EQ(x[0], 1.0f);
    ASSERT_TRUE(fft.Prepare(64)); // a later prepare still works
    fft.Forward(x.data(), x.data());
    EXPECT_FLOAT_EQ(x[0], 64.0f);
}

TEST(RealFft, ThePlannersMemoryGoesWithTheLastTransform) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not report to mallinfo2";
#else
    // As a host's scan does: prepare and release, several times. The planner holds some 170 KB
    // for these sizes; what malloc keeps cached for reuse stays well below that.
    const auto inUse = [] { return mallinfo2().uordblks; };
    const std::size_t before = inUse();
    for (int cycle = 0; cycle < 3; ++cycle) {
        RealFft a;
        RealFft b;
        ASSERT_TRUE(a.Prepare(4096));
        ASSERT_TRUE(b.Prepare(1024));
    }
    EXPECT_LT(inUse(), before + (128 << 10));
#endif
}
