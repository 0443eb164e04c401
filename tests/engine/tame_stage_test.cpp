#include "engine/tame_stage.h"

#include "tests/support/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

void Render(TameStage& stage, std::vector<float>& left, std::vector<float>& right, int start = 0,
            int end = -1, int block = kBlock) {
    end = end < 0 ? int(left.size()) : end;
    for (int offset = start; offset < end; offset += block) {
        stage.Process(left.data() + offset, right.data() + offset, std::min(block, end - offset));
    }
}

// Prepares a stage and sets its request bits.
void Start(TameStage& stage, std::uint32_t requests, double rate = kRate) {
    stage.Prepare(rate);
    stage.flags.store(requests);
}

void Request(TameStage& stage, std::uint32_t bit, bool on) {
    if (on) {
        stage.flags.fetch_or(bit);
    } else {
        stage.flags.fetch_and(~bit);
    }
}

// A loud sine over a quiet noise floor, the same in both channels.
void ResonantPeak(std::vector<float>& left, std::vector<float>& right, double hz, float amplitude) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.003f, 0.003f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float s = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
        left[i] = s + noise(random);
        right[i] = s + noise(random);
    }
}

double Db(double ratio) {
    return 10.0 * std::log10(ratio);
}

} // namespace

TEST(TameStage, OffIsBitIdentical) {
    TameStage stage;
    Start(stage, 0);
    std::vector<float> l(20000), r(20000);
    ResonantPeak(l, r, 1200.0, 0.8f);
    const std::vector<float> inL = l, inR = r;
    Render(stage, l, r, 0, -1, 173);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);

    // And again after both tamers have run and been switched off.
    Request(stage, TameStage::kMultibandBit | TameStage::kSpectralBit, true);
    Render(stage, l, r);
    Request(stage, TameStage::kMultibandBit | TameStage::kSpectralBit, false);
    l = inL;
    r = inR;
    Render(stage, l, r);
    EXPECT_FALSE(stage.MultibandActive());
    EXPECT_FALSE(stage.SpectralActive());
    l = inL;
    r = inR;
    Render(stage, l, r);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
}

TEST(TameStage, MultibandLawCutsThreeToOneAboveTheThreshold) {
    struct Case {
        float envelope;
        float gain;
    };
    for (const Case c : {Case{0.251f, 0.398f}, Case{0.3f, 0.355f}, Case{1.0f, 0.355f}, Case{0.063f, 1.0f},
                         Case{0.0f, 1.0f}, Case{0.1f, 0.7356f}}) {
        EXPECT_NEAR(TameStage::BandTargetGain(c.envelope), c.gain, 0.002f) << c.envelope;
    }
}

TEST(TameStage, MultibandTurnsDownALoudBandAndReturnsToUnity) {
    TameStage stage;
    Start(stage, TameStage::kMultibandBit);
    std::vector<float> l(48000), r(48000);
    ResonantPeak(l, r, 1200.0, 0.5f);
    const std::vector<float> inL = l;
    Render(stage, l, r);
    // The 1200 Hz band sees about -6 dBFS: 18 dB over, capped at 9 dB of cut.
    EXPECT_NEAR(stage.BandGain(3), 0.355f, 0.01f);
    EXPECT_NEAR(stage.BandGain(0), 1.0f, 0.01f); // 110 Hz band hardly hears it
    const double cut = Db(qvtest::BandEnergy(l.data() + 24000, 16384, kRate, 1100.0, 1300.0) /
                          qvtest::BandEnergy(inL.data() + 24000, 16384, kRate, 1100.0, 1300.0));
    EXPECT_LT(cut, -6.0);
    EXPECT_GT(cut, -16.0);

    // A quiet signal passes untouched while the section runs.
    TameStage quiet;
    Start(quiet, TameStage::kMultibandBit);
    std::vector<float> ql(9600), qr(9600);
    ResonantPeak(ql, qr, 1200.0, 0.01f);
    const std::vector<float> qin = ql;
    Render(quiet, ql, qr);
    EXPECT_EQ(ql, qin);

    // Switched off, the gains glide back to unity in about 10 ms and the section stops.
    Request(stage, TameStage::kMultibandBit, false);
    std::vector<float> tl(4800), tr(4800);
    ResonantPeak(tl, tr, 1200.0, 0.5f);
    Render(stage, tl, tr);
    EXPECT_FALSE(stage.MultibandActive());
    EXPECT_NEAR(stage.BandGain(3), 1.0f, 1e-4f);
}

TEST(TameStage, MultibandCentresStayBelowNyquist) {
    TameStage stage;
    Start(stage, TameStage::kMultibandBit, 8000.0); // the 6000 Hz band sits at 3600 Hz
    std::vector<float> l(8000), r(8000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = r[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 3600.0 * double(i) / 8000.0));
    }
    Render(stage, l, r);
    EXPECT_LT(stage.BandGain(5), 0.5f);
    EXPECT_TRUE(
        std::all_of(l.begin(), l.end(), [](float x) { return std::isfinite(x) && std::fabs(x) < 1.0f; }));
}

TEST(TameStage, SpectralWaitsOneFrameFadesInAndOut) {
    constexpr int kFade = 2400; // 50 ms
    TameStage stage;
    Start(stage, TameStage::kSpectralBit);
    std::vector<float> l(48000), r(48000);
    ResonantPeak(l, r, 1000.0, 0.5f);
    const std::vector<float> inL = l;
    Render(stage, l, r, 0, 8192, 100);
    for (int i = 0; i < TameStage::kFftSize; ++i) {
        ASSERT_EQ(l[std::size_t(i)], inL[std::size_t(i)]) << i;
    }
    EXPECT_NE(l[TameStage::kFftSize + 100], inL[TameStage::kFftSize + 100]);
    EXPECT_TRUE(stage.SpectralActive());

    Request(stage, TameStage::kSpectralBit, false);
    Render(stage, l, r, 8192, 8192 + kFade + 256);
    EXPECT_FALSE(stage.SpectralActive());
    for (int i = 8192 + kFade; i < 8192 + kFade + 256; ++i) {
        ASSERT_EQ(l[std::size_t(i)], inL[std::size_t(i)]) << i;
    }
}

TEST(TameStage, SpectralCutsAPeakAndLeavesAFlatSpectrum) {
    // A sine far above its neighbourhood is cut by the full 18 dB; the noise floor around it stays.
    TameStage stage;
    Start(stage, TameStage::kSpectralBit);
    std::vector<float> l(48000), r(48000);
    ResonantPeak(l, r, 1000.0, 0.5f);
    const std::vector<float> inL = l;
    Render(stage, l, r);
    constexpr int kLatency = TameStage::kFftSize;
    const float* out = l.data() + 16384 + kLatency;
    const float* in = inL.data() + 16384;
    const double peakCut = Db(qvtest::BandEnergy(out, 16384, kRate, 950.0, 1050.0) /
                              qvtest::BandEnergy(in, 16384, kRate, 950.0, 1050.0));
    EXPECT_LT(peakCut, -15.0); // the main lobe loses the full 18 dB, its skirts a little less
    EXPECT_GT(peakCut, -19.0);
    const double floorChange = Db(qvtest::BandEnergy(out, 16384, kRate, 3000.0, 12000.0) /
                                  qvtest::BandEnergy(in, 16384, kRate, 3000.0, 12000.0));
    EXPECT_NEAR(floorChange, 0.0, 1.0);

    // One impulse a frame has a flat spectrum: nothing is cut and the path reconstructs the input,
    // 1024 samples late, as soon as the 50 ms fade that follows the first frame is over.
    TameStage flat;
    Start(flat, TameStage::kSpectralBit);
    std::vector<float> fl(24576, 0.0f), fr(24576, 0.0f);
    for (std::size_t i = 37; i < fl.size(); i += TameStage::kFftSize) {
        fl[i] = 0.5f;
        fr[i] = -0.25f;
    }
    const std::vector<float> fin = fl;
    Render(flat, fl, fr);
    for (std::size_t i = kLatency + 2400; i < fl.size(); ++i) {
        ASSERT_NEAR(fl[i], fin[i - kLatency], 1e-5f) << i;
    }

    // Content more than 80 dB below full scale is never cut.
    TameStage faint;
    Start(faint, TameStage::kSpectralBit);
    std::vector<float> sl(32768), sr(32768);
    for (std::size_t i = 0; i < sl.size(); ++i) {
        sl[i] = sr[i] = 2e-5f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
    }
    const std::vector<float> sin = sl;
    Render(faint, sl, sr);
    for (std::size_t i = 8192; i < sl.size(); ++i) {
        ASSERT_NEAR(sl[i], sin[i - kLatency], 1e-9f) << i;
    }
}

TEST(TameStage, RecoversFromABrokenInputSample) {
    TameStage stage;
    Start(stage, TameStage::kMultibandBit | TameStage::kSpectralBit);
    std::vector<float> l(24000), r(24000);
    ResonantPeak(l, r, 550.0, 0.5f);
    l[5000] = std::numeric_limits<float>::quiet_NaN();
    r[5000] = std::numeric_limits<float>::infinity();
    Render(stage, l, r);
    // The filters clear at the next block; the spectral frames that held the sample pass in 1280.
    for (std::size_t i = 5000 + 2 * TameStage::kFftSize; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    }
    EXPECT_GT(std::fabs(*std::max_element(l.end() - 256, l.end())), 0.01f);
}
