/*
 * Runs the spectral source on known tones and silence and checks the level, bands, peaks and
 * particles it gives. SpectralAnalyze comes first: it fills the view's level and spectrum and
 * leaves the peak list in the source. PollParticles then turns those peaks into particles in the
 * same view. Spectra are on 1,024 bins up to 24 kHz, so a bin is about 23.4 Hz wide, and most
 * expected numbers follow from that.
 */
#include "telemetry/spectral_telemetry_source.h"

#include "tests/telemetry/telemetry_test_signals.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

using qvviz::SpectralTelemetrySource;
using namespace telemetrytest;

namespace {

TelemetryPollContext Context(float dt = 1.0f / 30.0f) {
    TelemetryPollContext c;
    c.dt = dt;
    c.sampleRate = float(kRate);
    return c;
}

// The band the Part's log spacing puts a frequency in at 48 kHz.
int BandOf(double hz) {
    // For 1 kHz, ln 50 / ln 1200 is 0.55 of the way up; times 8 that is 4.4, so band 4.
    const double span = std::log(24000.0 / 20.0);
    return int(std::floor(std::log(hz / 20.0) / span * 8.0));
}

} // namespace

TEST(SpectralTelemetrySource, A1kHzSinePeaksInItsBinAndLightsItsBand) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    const auto frames = StereoSine(1000.0, 2048, 0.5f);
    TelemetryView view;
    SpectralAnalyze(*source, frames.data(), 2048, view, Context());
    source->PollParticles(view, Context());

    ASSERT_GE(source->PeakCount(), 1);
    EXPECT_EQ(source->PeakAt(0).bin, 43); // 1000 / 24000 x 1024 = 42.7
    ASSERT_GE(view.particleCount, 1u);
    // The position is the bin over 1024: 43 / 1024 = 0.042. The rate comes from the bin too, on a
    // log scale from a quarter at bin 0 towards 4 at the top, which gives about 0.28 here.
    EXPECT_NEAR(view.particles[0].x, 0.042f, 0.001f);
    EXPECT_EQ(view.particles[0].kind, 43 % 3);
    EXPECT_NEAR(view.particles[0].rate, std::exp2(4.0f * 43.0f / 1024.0f - 2.0f), 1e-6f);
    EXPECT_EQ(view.flags, kSpectralValid);
    // A 0.5 sine has an RMS of 0.354: four times that clamps to full level.
    EXPECT_EQ(view.level, 1.0f);

    const int lit = BandOf(1000.0);
    EXPECT_EQ(lit, 4);
    EXPECT_EQ(view.spectral.bands[std::size_t(lit)], 1.0f) << "the loudest band sets the running maximum";
    for (int j = 0; j < kTelemetryBands; ++j) {
        // The neighbouring bands are left out because the window spreads a tone beyond its own
        // bin.
        if (std::abs(j - lit) > 1) {
            EXPECT_LT(view.spectral.bands[std::size_t(j)], 0.05f) << j;
        }
    }
    EXPECT_NEAR(view.spectral.centroid, 43.0f / 1024.0f, 0.02f);
    EXPECT_LT(view.spectral.flatness, 0.05f);
    EXPECT_NEAR(view.spectral.rolloff, 44.0f / 1024.0f, 2.0f / 1024.0f);
    EXPECT_EQ(source->Balance(), 0.0f);
}

TEST(SpectralTelemetrySource, SilenceAndNoFramesGiveAnEmptySpectrum) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    const std::vector<float> silence(2 * 2048, 0.0f);
    struct Case {
        const float* frames;
        int count;
        std::uint32_t flags;
    };
    // Real but silent frames give a valid, empty spectrum. No frames, or a null pointer with a
    // count, give no valid flag.
    const Case cases[] = {{silence.data(), 2048, kSpectralValid}, {silence.data(), 0, 0}, {nullptr, 100, 0}};
    for (const Case& c : cases) {
        TelemetryView view;
        // Stale values are planted so that the zeros below prove the analysis cleared them, even
        // with nothing to analyse.
        view.level = 0.7f;
        view.spectral.bands[3] = 0.5f;
        SpectralAnalyze(*source, c.frames, c.count, view, Context());
        source->PollParticles(view, Context());
        EXPECT_EQ(view.flags, c.flags);
        EXPECT_EQ(view.level, 0.0f);
        EXPECT_EQ(view.particleCount, 0u);
        EXPECT_EQ(source->PeakCount(), 0);
        for (float b : view.spectral.bands) {
            EXPECT_EQ(b, 0.0f);
        }
        EXPECT_EQ(view.spectral.centroid, 0.0f);
        EXPECT_EQ(view.spectral.flatness, 0.0f);
        EXPECT_EQ(view.spectral.rolloff, 0.0f);
    }
}

// A short span is windowed over its own length and zero-padded; a long one uses its newest 2,048.
TEST(SpectralTelemetrySource, ShortAndLongSpansAreWindowedAsTheirLengthSays) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    TelemetryView view;
    const auto thousand = StereoSine(3000.0, 1000, 0.25f);
    SpectralAnalyze(*source, thousand.data(), 1000, view, Context());
    // The same 1,000 frames through a direct DFT of the Hann-over-999 window.
    constexpr int kBin = 128; // 3 kHz
    std::complex<double> sum = 0.0;
    // The window runs over 0 to 999 and reaches zero at both ends of the short span. The divisor
    // stays at 512, a quarter of 2,048, whatever the span: a Hann window halves the sum and a sine
    // puts half of its amplitude in the positive bin.
    for (int i = 0; i < 1000; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 999.0);
        sum += w * double(thousand[2 * std::size_t(i)]) *
               std::polar(1.0, -2.0 * std::numbers::pi * kBin * i / 2048.0);
    }
    EXPECT_NEAR(source->Magnitude(kBin), std::abs(sum) / 512.0, 1e-4);
    EXPECT_EQ(source->PeakAt(0).bin, kBin);

    // 3,000 frames: silence first, then the newest 2,048 hold the tone.
    std::vector<float> long_(2 * 3000, 0.0f);
    const auto tone = StereoSine(3000.0, 2048, 0.25f);
    std::copy(tone.begin(), tone.end(), long_.begin() + 2 * (3000 - 2048));
    SpectralAnalyze(*source, long_.data(), 3000, view, Context());
    // Four times the RMS of the tone alone is 0.707. Counting the 952 silent frames as well would
    // give about 0.584, so this value shows that they were left out.
    EXPECT_NEAR(view.level, 4.0f * 0.25f / std::sqrt(2.0f), 1e-3f);
    EXPECT_EQ(source->PeakAt(0).bin, kBin);
}

TEST(SpectralTelemetrySource, PeaksStaySortedLoudestFirstAndStopAtSixteen) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    std::vector<float> frames(2 * 2048, 0.0f);
    for (int t = 0; t < 20; ++t) { // 20 tones of rising level, 1 kHz apart
        // Levels go from 0.01 to 0.048 while the pitch climbs to 19.5 kHz, so the loudest tone is
        // the last one found in bin order. A list that merely kept the first 16 would miss it.
        const auto tone = StereoSine(500.0 + 1000.0 * t, 2048, 0.01f + 0.002f * float(t));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i] += tone[i];
        }
    }
    TelemetryView view;
    SpectralAnalyze(*source, frames.data(), 2048, view, Context());
    ASSERT_EQ(source->PeakCount(), 16);
    for (int i = 1; i < 16; ++i) {
        EXPECT_GE(source->PeakAt(i - 1).peakLevel, source->PeakAt(i).peakLevel) << i;
    }
    // 30 Hz is a little more than one bin.
    EXPECT_NEAR(source->PeakAt(0).bin * 24000.0 / 1024.0, 19500.0, 30.0) << "the loudest tone leads";
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(source->PeakAt(i).phase, 0.0f);
        EXPECT_LT(source->PeakAt(i).phase, 1.0f);
    }
}

TEST(SpectralTelemetrySource, TheStereoBalanceLeansTowardsTheLouderSide) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    const auto frames = StereoSine(1000.0, 2048, 0.2f, 0.5f); // right at half the left
    TelemetryView view;
    SpectralAnalyze(*source, frames.data(), 2048, view, Context());
    // Balance is right minus left over their sum, so -1/3 here; negative leans left.
    EXPECT_NEAR(source->Balance(), (0.5f - 1.0f) / 1.5f, 1e-4f);
    source->PollParticles(view, Context());
    ASSERT_GT(view.particleCount, 0u);
    EXPECT_EQ(view.particles[0].pan, source->Balance());
}

TEST(SpectralTelemetrySource, NonFiniteSamplesReadAsSilence) {
    auto source = std::make_unique<SpectralTelemetrySource>();
    auto frames = StereoSine(1000.0, 2048, 0.2f);
    // Indices 100 and 101 are the left and right samples of frame 50. Zeroing just these two
    // leaves the tone's peak in bin 43.
    frames[100] = std::nanf("");
    frames[101] = INFINITY;
    TelemetryView view;
    SpectralAnalyze(*source, frames.data(), 2048, view, Context());
    EXPECT_TRUE(std::isfinite(view.level));
    for (float b : view.spectral.bands) {
        EXPECT_TRUE(std::isfinite(b));
    }
    EXPECT_EQ(source->PeakAt(0).bin, 43);
}
