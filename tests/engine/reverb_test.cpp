#include "engine/reverb.h"

#include "tests/support/spectrum.h"

#include "tests/support/bit_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 512;

// Runs the reverb over a signal in blocks, as the engine does.
void Render(Reverb& reverb, const ReverbSettings& settings, std::vector<float>& left,
            std::vector<float>& right, int start = 0, int end = -1) {
    end = end < 0 ? int(left.size()) : end;
    for (int offset = start; offset < end; offset += kBlock) {
        reverb.Process(settings, left.data() + offset, right.data() + offset, std::min(kBlock, end - offset));
    }
}

std::unique_ptr<Reverb> Prepared(double rate) {
    auto reverb = std::make_unique<Reverb>();
    reverb->Prepare(rate);
    return reverb;
}

double Energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
        sum += double(x[i]) * double(x[i]);
    }
    return sum;
}

double Db(double ratio) {
    return 10.0 * std::log10(ratio);
}

// Left output of a fresh reverb at mix 1 for a 100 ms noise burst, after the gain ramps have
// settled. A burst rather than an impulse keeps the tail well above the 16-bit memory's floor.
std::vector<float> BurstResponse(double rate, float size, double seconds) {
    auto reverb = Prepared(rate);
    ReverbSettings settings;
    settings.mix = 1.0f;
    settings.size = size;
    std::vector<float> warm(kBlock, 0.0f), warmR(kBlock, 0.0f);
    Render(*reverb, settings, warm, warmR);
    std::vector<float> l(std::size_t(rate * seconds), 0.0f), r(l.size(), 0.0f);
    std::mt19937 random(21);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::size_t i = 0; i < std::size_t(rate * 0.1); ++i) {
        l[i] = noise(random);
        r[i] = noise(random);
    }
    Render(*reverb, settings, l, r);
    return l;
}

} // namespace

TEST(Reverb, MixSetsTheDryGainAndTheInputFactor) {
    // While frozen nothing enters the network, so a fresh reverb passes the dry path alone.
    struct Case {
        float mix;
        float dryGain;
    };
    for (const Case c :
         {Case{0.0f, 1.0f}, Case{0.5f, 0.9375f}, Case{1.0f, 0.0f}, Case{0.3f, 1.0f - 0.0081f}}) {
        auto reverb = Prepared(48000.0);
        ReverbSettings settings;
        settings.mix = c.mix;
        settings.freeze = true;
        std::vector<float> l(2048, 0.5f), r(2048, -0.25f);
        Render(*reverb, settings, l, r);
        EXPECT_NEAR(l[2047], 0.5f * c.dryGain, 1e-6f) << c.mix;
        EXPECT_NEAR(r[2047], -0.25f * c.dryGain, 1e-6f) << c.mix;
    }

    // Mix 0 on an empty network leaves the signal untouched.
    auto reverb = Prepared(48000.0);
    ReverbSettings dry;
    dry.mix = 0.0f;
    std::vector<float> l(4096), r(4096);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(float(i) * 0.01f);
        r[i] = std::cos(float(i) * 0.013f);
    }
    const std::vector<float> inL = l, inR = r;
    Render(*reverb, dry, l, r);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);

    // Turning the mix down to 0 stops new input, but the tail already circulating keeps sounding.
    ReverbSettings wetMix;
    wetMix.mix = 1.0f;
    std::vector<float> fill(4096, 0.5f), fillR(4096, 0.5f);
    fill[0] = 1.0f;
    Render(*reverb, wetMix, fill, fillR);
    std::vector<float> after(4096, 0.0f), afterR(4096, 0.0f);
    Render(*reverb, dry, after, afterR);
    EXPECT_GT(*std::max_element(after.begin(), after.end()), 1e-3f);

    // The wet part scales with 1 - (1 - mix^2)^4: 0.68359375 at mix 0.5 against 1 at mix 1.
    std::vector<float> wet[2];
    for (int k = 0; k < 2; ++k) {
        auto rv = Prepared(48000.0);
        ReverbSettings settings;
        settings.mix = k == 0 ? 0.5f : 1.0f;
        std::vector<float> a(kBlock, 0.0f), b(kBlock, 0.0f);
        Render(*rv, settings, a, b);
        std::vector<float> x(48000, 0.0f), y(48000, 0.0f);
        x[0] = y[0] = 0.9f;
        Render(*rv, settings, x, y);
        x[0] -= 0.9f * (k == 0 ? 0.9375f : 0.0f);
        wet[k] = x;
    }
    EXPECT_NEAR(std::sqrt(Energy(wet[0], 0, 48000) / Energy(wet[1], 0, 48000)), 0.68359375, 0.01);
}

TEST(Reverb, SizeSetsTheDecayAndFreezeHoldsTheTail) {
    const std::vector<float> small = BurstResponse(48000.0, 0.0f, 3.0);
    const std::vector<float> large = BurstResponse(48000.0, 1.0f, 3.0);
    const auto decayDb = [](const std::vector<float>& x) {
        return Db(Energy(x, 96000, 144000) / Energy(x, 4800, 52800));
    };
    EXPECT_LT(decayDb(small), -50.0);
    EXPECT_GT(decayDb(large), -20.0);

    // Freeze: a noise burst fills the tail; while frozen new loud input no longer enters and the
    // tail sustains; unfrozen it dies away.
    for (const bool freeze : {true, false}) {
        auto reverb = Prepared(48000.0);
        ReverbSettings settings;
        settings.mix = 1.0f;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> l(48000 * 6), r(l.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] = noise(random);
            r[i] = noise(random);
        }
        Render(*reverb, settings, l, r, 0, 24000);
        settings.freeze = freeze;
        if (!freeze) {
            std::fill(l.begin() + 24000, l.end(), 0.0f);
            std::fill(r.begin() + 24000, r.end(), 0.0f);
        }
        Render(*reverb, settings, l, r, 24000, int(l.size()));
        const double early = Energy(l, 48000, 96000);
        const double late = Energy(l, 240000, 288000);
        if (freeze) {
            EXPECT_GT(Db(late / early), -6.0);
            EXPECT_LT(Db(late / early), 1.0);
            EXPECT_GT(early, 100.0); // audible, not silence held
        } else {
            EXPECT_LT(Db(late / early), -60.0);
        }
    }
}

TEST(Reverb, HalfRateAboveEightyEightKilohertzSoundsLikeFullRate) {
    struct Case {
        double rate;
        int mode;
    };
    for (const Case c : {Case{44100.0, 1}, Case{48000.0, 1}, Case{88200.0, 2}, Case{96000.0, 2},
                         Case{176400.0, 2}, Case{192000.0, 2}, Case{4000.0, 1}, Case{std::nan(""), 1}}) {
        EXPECT_EQ(Prepared(c.rate)->Mode(), c.mode) << c.rate;
    }

    // Same tail in seconds and in spectrum: octave bands of the tail at 96 kHz against 48 kHz.
    const std::vector<float> full = BurstResponse(48000.0, 0.7f, 1.5);
    const std::vector<float> half = BurstResponse(96000.0, 0.7f, 1.5);
    constexpr std::size_t kTailStart = 9600; // 200 ms at 48 kHz
    constexpr std::size_t kCount = 32768;
    double fullTotal = 0.0, halfTotal = 0.0;
    std::vector<double> fullBands, halfBands;
    for (double lo = 125.0; lo < 16000.0; lo *= 2.0) {
        fullBands.push_back(qvtest::BandEnergy(full.data() + kTailStart, kCount, 48000.0, lo, 2.0 * lo));
        halfBands.push_back(
            qvtest::BandEnergy(half.data() + 2 * kTailStart, 2 * kCount, 96000.0, lo, 2.0 * lo));
        fullTotal += fullBands.back();
        halfTotal += halfBands.back();
    }
    for (std::size_t b = 0; b + 1 < fullBands.size(); ++b) { // up to 8 kHz
        EXPECT_NEAR(Db(halfBands[b] / halfTotal), Db(fullBands[b] / fullTotal), 2.0) << "band " << b;
    }
    const double fullDecay = Db(Energy(full, 48000, 72000) / Energy(full, 9600, 33600));
    const double halfDecay = Db(Energy(half, 96000, 144000) / Energy(half, 19200, 67200));
    EXPECT_NEAR(halfDecay, fullDecay, 1.5);
    // The averaging resampler costs a little level, no more.
    const double level = Db(Energy(half, 19200, 67200) / 2.0 / Energy(full, 9600, 33600));
    EXPECT_NEAR(level, 0.0, 6.0);
}

TEST(Reverb, LoudAndBrokenInputStaysFiniteAndDiesAway) {
    for (const double rate : {48000.0, 96000.0}) {
        auto reverb = Prepared(rate);
        ReverbSettings settings;
        settings.mix = 1.0f;
        std::vector<float> l(std::size_t(rate) * 20, 0.0f), r(l.size(), 0.0f);
        for (int i = 0; i < 4800; ++i) {
            l[std::size_t(i)] = i % 2 ? 1000.0f : -1000.0f;
            r[std::size_t(i)] = i == 100 ? std::nanf("") : 50.0f;
        }
        Render(*reverb, settings, l, r);
        for (std::size_t i = 4800; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
            ASSERT_LT(std::fabs(l[i]), 20.0f);
        }
        // The saturated loop recovers and the tail dies away.
        const std::size_t second = std::size_t(rate);
        EXPECT_LT(Db(Energy(l, l.size() - second, l.size()) / Energy(l, second, 2 * second)), -60.0) << rate;
    }
}

// The network runs four frames at a time in lanes; one frame at a time gives the same bits at full
// and half rate, through odd block lengths, a moving mix, freeze, loud input that clips the 16-bit
// lines, and silence.
TEST(Reverb, LanesRenderTheBitsOfFrameByFrame) {
    const struct {
        double rate;
        int block;
    } cases[] = {{48000.0, 64}, {48000.0, 77}, {44100.0, 3}, {96000.0, 301}, {48000.0, 256}};
    for (const auto& c : cases) {
        // Frame by frame (the reference), then in lanes in the build any x86-64 runs and in the one
        // picked at load.
        std::vector<float> outputs[3];
        for (const int way : {0, 1, 2}) {
            Reverb::ForceFrameByFrame(way == 0);
            Reverb::ForceBaselineCore(way == 1);
            auto reverb = std::make_unique<Reverb>();
            reverb->Prepare(c.rate);
            ReverbSettings settings;
            settings.size = 0.8f;
            const int frames = int(c.rate * 0.5);
            std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
            std::minstd_rand random(11);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            for (int i = 0; i < frames; ++i) {
                const float loud = i > frames / 3 && i < frames / 2 ? 8.0f : 0.5f;
                const bool quiet = i > 2 * frames / 3;
                l[std::size_t(i)] = quiet ? 0.0f : loud * noise(random);
                r[std::size_t(i)] = quiet ? 0.0f : 0.5f * noise(random);
            }
            for (int i = 0, k = 0; i < frames; i += c.block, ++k) {
                const int n = std::min(c.block, frames - i);
                settings.mix = 0.3f + 0.3f * float(k % 7) / 7.0f;
                settings.freeze = k % 40 > 33;
                reverb->Process(settings, l.data() + i, r.data() + i, n);
            }
            std::vector<float>& out = outputs[way];
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        Reverb::ForceFrameByFrame(false);
        Reverb::ForceBaselineCore(false);
        EXPECT_EQ(DifferingSamples(outputs[0], outputs[1]), 0) << c.rate << " block " << c.block;
        EXPECT_EQ(DifferingSamples(outputs[0], outputs[2]), 0) << c.rate << " block " << c.block;
    }
}
