/*
 * Checks the spectral cloud mode, first its window and transforms directly, then the whole cloud
 * through rendered audio. Most audio tests build a fresh cloud, feed it a sine, skip the start of
 * the output and measure level and peak frequency on the rest. The shared noise is reseeded before
 * most of these renders so that results do not depend on what ran earlier. At 48 kHz a 4096-point
 * frame has bins about 11.7 Hz apart, which sets the frequency tolerances.
 */
#include "engine/sources/cloud_spectral.h"
#include "engine/sources/granular_cloud.h"
#include "engine/sources/shared_noise.h"
#include "tests/engine/sources/cloud_test_support.h"
#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

using namespace cloudtest;

namespace {

// Size 0.5 is the setting that leaves the bin axis unwarped, so tests that expect a certain pitch
// start from here and change one control.
CloudControls Spectral(float pitch = 0.0f) {
    CloudControls c;
    c.playbackMode = kCloudSpectral;
    c.size = 0.5f;
    c.texture = 0.5f;
    c.density = 0.5f;
    c.heads[0].pitch = pitch;
    c.heads[0].pan = 0.0f;
    return c;
}

} // namespace

TEST(CloudSpectral, WindowIsSymmetricAndPowerComplementary) {
    const auto& w = cloud_spectral::Window();
    EXPECT_FLOAT_EQ(w[2048], 1.0f);
    EXPECT_NEAR(w[1024], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(w[3072], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(w[0], 0.0f);
    for (int n = 1; n < 2048; ++n) {
        EXPECT_NEAR(w[std::size_t(2048 + n)], w[std::size_t(2048 - n)], 1e-6f);
        // The squares of two points half a window apart add up to 1. Frames that overlap by half
        // and are windowed twice therefore sum back to constant gain.
        EXPECT_NEAR(w[std::size_t(n)] * w[std::size_t(n)] +
                        w[std::size_t(n + 2048)] * w[std::size_t(n + 2048)],
                    1.0f, 1e-5f);
        ASSERT_GE(w[std::size_t(n)], w[std::size_t(n - 1)]);
    }
}

TEST(CloudSpectral, TransformsUseTheSplitLayoutUnscaled) {
    auto spectral = std::make_unique<CloudSpectral>();
    spectral->Prepare();
    std::vector<float> x(4096), spectrum(4096), back(4096);
    for (int t = 0; t < 4096; ++t) {
        // The offset 0.25 sums to 4096 × 0.25 = 1024 in bin 0, and the unit cosine puts half of
        // 4096, or 2048, in bin 10. A cosine has no imaginary part, so entry 2048 + 10 stays near
        // zero.
        x[std::size_t(t)] = float(std::cos(2.0 * std::numbers::pi * 10.0 * t / 4096.0) + 0.25);
    }
    spectral->ForwardFft4096(x.data(), spectrum.data());
    EXPECT_NEAR(spectrum[0], 1024.0f, 0.05f);  // DC
    EXPECT_NEAR(spectrum[10], 2048.0f, 0.05f); // real part of bin 10
    EXPECT_NEAR(spectrum[2048 + 10], 0.0f, 0.05f);
    spectral->InverseFft4096(spectrum.data(), back.data());
    for (int t = 0; t < 4096; t += 97) {
        // Neither direction scales, so a round trip multiplies the signal by 4096, and a caller
        // has to divide that out.
        EXPECT_NEAR(back[std::size_t(t)], 4096.0f * x[std::size_t(t)], 0.05f);
    }
}

TEST(CloudSpectral, ASineComesOutAtItsPitch) {
    for (const double inHz : {220.0, 440.0, 1000.0, 3000.0}) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        const std::vector<float> in = Sine(inHz, 48000 * 2);
        const Stereo out = Render(*cloud, Spectral(), in);
        ASSERT_TRUE(AllFinite(out));
        // The first second is skipped so that start-up does not count in the level or the pitch.
        const std::size_t from = 48000;
        EXPECT_GT(Rms(out.left, from), 0.05f);
        EXPECT_LT(Peak(out.left, from), 0.5f);
        const double hz =
            qvtest::PeakFrequency(out.left.data() + from, out.left.size() - from, kRate, 50, 8000);
        // At 220 Hz one percent is 2.2 Hz, much finer than a bin. The output must therefore keep
        // the sine's true frequency and not fall to the nearest bin centre.
        EXPECT_NEAR(hz, inHz, 0.01 * inHz) << inHz;
    }
}

TEST(CloudSpectral, PitchMovesTheSpectrumByOctaves) {
    struct Case {
        double inHz;
        float pitch;
        double outHz;
    };
    for (const Case k : {Case{440.0, 12.0f, 880.0}, Case{880.0, -12.0f, 440.0}}) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        const Stereo out = Render(*cloud, Spectral(k.pitch), Sine(k.inHz, 48000 * 2));
        const float* tail = out.left.data() + 48000;
        // Bands of ±10 % around 440 and 880 Hz, 396 to 484 and 792 to 968, do not overlap, so
        // energy left at the old pitch cannot count as shifted.
        const double moved = qvtest::BandEnergy(tail, 48000, kRate, k.outHz * 0.9, k.outHz * 1.1);
        const double stayed = qvtest::BandEnergy(tail, 48000, kRate, k.inHz * 0.9, k.inHz * 1.1);
        EXPECT_GT(moved, 20.0 * stayed) << k.inHz << " " << k.pitch;
        EXPECT_GT(Rms(out.left, 48000), 0.003f);
    }
}

TEST(CloudSpectral, PitchShiftsLandOnPitchAtTheUnshiftedLevel) {
    const auto render = [](float pitch) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        return Render(*cloud, Spectral(pitch), Sine(440.0, 48000 * 2));
    };
    const Stereo plain = render(0.0f);
    const float plainRms = Rms(plain.left, 48000);
    for (const float pitch : {-12.0f, 7.0f, 12.0f}) {
        const Stereo out = render(pitch);
        ASSERT_TRUE(AllFinite(out));
        const double want = 440.0 * std::pow(2.0, pitch / 12.0);
        // The search range leaves out the unshifted 440 Hz for all three shifts; for +7 semitones
        // it starts near 527 Hz.
        const double hz = qvtest::PeakFrequency(out.left.data() + 48000, 48000, kRate, want * 0.8, want * 1.25);
        // The error is measured in cents, so the limit of 5 is equally strict at 220 and at 880
        // Hz.
        EXPECT_NEAR(1200.0 * std::log2(hz / want), 0.0, 5.0) << pitch;
        const double levelDb = 20.0 * std::log10(Rms(out.left, 48000) / plainRms);
        std::printf("spectral shift %+.0f: %.1f Hz, %.1f dB\n", double(pitch), hz, levelDb);
        EXPECT_GT(levelDb, -3.0) << pitch;
        EXPECT_LT(levelDb, 3.0) << pitch;
    }
}

TEST(CloudSpectral, BinsAboveTheUsedRangeStaySilent) {
    auto cloud = MakeCloud();
    const std::vector<float> in = Sine(23900.0, 48000); // above bin 2032 (23,812 Hz)
    const Stereo out = Render(*cloud, Spectral(), in);
    EXPECT_LT(Rms(out.left, 24000), 1e-4f);
}

TEST(CloudSpectral, FreezeHoldsTheSpectrumAfterTheHoldOff) {
    auto cloud = MakeCloud();
    CloudControls c = Spectral();
    // Freeze is already on for the first render. Were it to act at once, the empty spectrum would
    // be held and this render would stay silent.
    c.freeze = true; // within the hold-off the spectrum keeps analysing
    const Stereo first = Render(*cloud, c, Sine(600.0, 24000));
    EXPECT_GT(Rms(first.left, 12000), 0.01f);
    // The input falls silent; the held spectrum keeps sounding at the sine's pitch.
    const Stereo held = Render(*cloud, c, std::vector<float>(48000, 0.0f));
    EXPECT_GT(Rms(held.left, 24000), 0.01f);
    const double hz = qvtest::PeakFrequency(held.left.data() + 24000, 24000, kRate, 100, 3000);
    EXPECT_NEAR(hz, 600.0, 25.0); // two bins

    c.freeze = false;
    // Once released, the cloud analyses the silent input again, so the held sound has to be gone
    // by the last quarter second.
    const Stereo released = Render(*cloud, c, std::vector<float>(48000, 0.0f));
    EXPECT_LT(Rms(released.left, 36000), 1e-3f);
}

TEST(CloudSpectral, SizeWarpsTheSpectrumAwayFromTheInput) {
    // Size 0 and 1 bend the bin axis (warp 0 and 1); 0.5 leaves it alone (tested above).
    for (const float size : {0.0f, 1.0f}) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        CloudControls c = Spectral();
        c.size = size;
        const Stereo out = Render(*cloud, c, Sine(1000.0, 48000 * 2));
        const float* tail = out.left.data() + 48000;
        const double total = qvtest::BandEnergy(tail, 48000, kRate, 20.0, 20000.0);
        const double atInput = qvtest::BandEnergy(tail, 48000, kRate, 900.0, 1100.0);
        // The level is checked as well, so a nearly silent output cannot pass as a warped one.
        EXPECT_GT(Rms(out.left, 48000), 0.001f) << size;
        // Less than a fifth of the energy may remain within 100 Hz of the input sine.
        EXPECT_LT(atInput, 0.2 * total) << size;
    }
}

TEST(CloudSpectral, TextureQuantisesWithoutLosingThePitch) {
    for (const float texture : {0.0f, 0.3f, 0.8f, 1.0f}) {
        shared_noise::Reseed();
        auto cloud = MakeCloud();
        CloudControls c = Spectral();
        c.texture = texture;
        const Stereo out = Render(*cloud, c, Sine(660.0, 48000 * 2));
        ASSERT_TRUE(AllFinite(out));
        EXPECT_GT(Rms(out.left, 48000), 0.01f) << texture;
        const double hz = qvtest::PeakFrequency(out.left.data() + 48000, 48000, kRate, 50, 5000);
        // 25 Hz is about two bins, which leaves room for the coarser spectrum while still catching
        // a lost pitch.
        EXPECT_NEAR(hz, 660.0, 25.0) << texture;
    }
}
