// Both bundles driven as a demanding host drives them: a UI thread that restores states, loads
// programs and reads values while the audio thread plays, automation at and past the block's edges,
// rates and block sizes changing between sessions, and hostile input to the effect.
#include "tests/tools/plugin_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace {

using qvhost::NoteOnEvent;
using qvtest::BundleCase;
using qvtest::PeakOrInfinity;
using qvtest::PluginHarness;

using qvtest::kMaxPeak;
using qvtest::QuietSine;
constexpr double kRate = qvtest::kHarnessRate;

using DemandingHost = qvtest::BundleHostTest;

// What a host's UI thread does while its audio thread plays: states of both editions restored,
// states saved, programs chosen, every value read, set and shown as text. Under ThreadSanitizer this
// is also the check that none of it races the audio thread.
TEST_P(DemandingHost, TheUiThreadRestoresAndReadsWhileTheAudioThreadPlays) {
    ASSERT_TRUE(h->Start(kRate, 256));
    PluginHarness other(GetParam().effect ? qvtest::kInstrumentBundle.path : qvtest::kEffectBundle.path);
    ASSERT_TRUE(other.Ok());
    const auto foreign = other.SaveState();
    const auto own = h->SaveState();
    auto& ctrl = h->Plugin().controller;
    const auto program = h->Plugin().FindParam("Program");
    ASSERT_TRUE(program);
    std::atomic<bool> stop{false};
    std::atomic<float> peak{0.0f};
    std::thread audio([&] {
        for (long block = 0; !stop.load(); ++block) {
            if (block % 20 == 0) {
                h->Plugin().inputEvents.Add(NoteOnEvent(0, 48 + int(block % 24), 1.0f));
            }
            ASSERT_EQ(Block(256, block * 256), V3_OK);
            peak.store(std::max(peak.load(), Peak()));
        }
    });
    for (int round = 0; round < 24; ++round) {
        std::string error;
        EXPECT_TRUE(h->Plugin().LoadState(round % 3 == 0 ? foreign : own, error)) << error;
        EXPECT_FALSE(h->SaveState().empty());
        for (v3_param_id id = 0; id < 71; ++id) {
            const double v = ctrl->get_parameter_normalised(ctrl.Get(), id);
            EXPECT_TRUE(v >= 0.0 && v <= 1.0);
            ctrl->set_parameter_normalised(ctrl.Get(), id, double((round * 7 + int(id)) % 10) / 10.0);
            v3_str_128 text{};
            ctrl->get_parameter_string_for_value(ctrl.Get(), id, 0.5, text);
        }
        if (round % 4 == 0) {
            EXPECT_EQ(h->Plugin().SetParamNormalized(program->id, double(round % 20) / program->stepCount), V3_OK);
        }
        h->Module().Host().RunTimers();
    }
    stop = true;
    audio.join();
    EXPECT_LE(peak.load(), kMaxPeak);
    // Quiet again, a state comes back byte for byte.
    std::string error;
    ASSERT_TRUE(h->Plugin().LoadState(own, error)) << error;
    EXPECT_EQ(h->SaveState(), own);
}

// Every parameter automated at once, with offsets before, at and past the block's edges: each lands
// (clamped into the block) and the state carries it to a fresh instance.
TEST_P(DemandingHost, AutomationOfEveryParameterAtTheBlocksEdgesLandsAndComesBackInTheState) {
    ASSERT_TRUE(h->Start(kRate, 512));
    auto& ctrl = h->Plugin().controller;
    std::vector<qvhost::ParamRecord> params;
    for (const auto& p : h->Plugin().Params()) {
        if (!(p.flags & V3_PARAM_PROGRAM_CHANGE)) {
            params.push_back(p);
        }
    }
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int frames = 256;
    for (const int offset : {-5, 0, frames - 1, frames, frames + 44, 1 << 30}) {
        std::map<v3_param_id, double> sent;
        for (const auto& p : params) {
            sent[p.id] = unit(rng);
            h->Plugin().inputChanges.Add(p.id, offset, sent[p.id]);
        }
        ASSERT_EQ(Block(frames, 0), V3_OK);
        EXPECT_LE(Peak(), kMaxPeak);
        for (const auto& p : params) {
            // The normalised value the parameter holds for the one sent (stepped values snap).
            const double held = ctrl->plain_parameter_to_normalised(
                ctrl.Get(), p.id, ctrl->normalised_parameter_to_plain(ctrl.Get(), p.id, sent[p.id]));
            EXPECT_NEAR(h->Normalized(p.id), held, 1e-9) << p.title << " at offset " << offset;
        }
    }
    const auto saved = h->SaveState();
    PluginHarness fresh(GetParam().path);
    std::string error;
    ASSERT_TRUE(fresh.Plugin().LoadState(saved, error)) << error;
    for (const auto& p : params) {
        if (!(p.flags & V3_PARAM_IS_HIDDEN)) { // the MIDI controllers are no state
            EXPECT_EQ(fresh.Normalized(p.id), h->Normalized(p.id)) << p.title;
        }
    }
    EXPECT_EQ(fresh.SaveState(), saved);
}

// Sessions at every common rate with blocks of 0 to the maximum, the maximum itself from 1 to 8192
// frames, and a call longer than the maximum: finite, bounded, and the instrument's note sounds.
TEST_P(DemandingHost, RatesAndVariableBlockSizesBetweenSessions) {
    std::mt19937 rng(3);
    for (const double rate : {44100.0, 88200.0, 192000.0}) {
        for (const int maxBlock : {1, 8192}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks up to " << maxBlock);
            ASSERT_TRUE(h->Start(rate, maxBlock));
            h->Plugin().inputEvents.Add(NoteOnEvent(0, 69, 1.0f));
            float peak = 0.0f;
            const long total = long(rate * 0.2);
            for (long pos = 0; pos < total;) {
                const int frames = int(std::min<long>(std::uniform_int_distribution<int>(0, maxBlock)(rng), total - pos));
                ASSERT_EQ(Block(frames, pos, rate), V3_OK);
                peak = std::max(peak, Peak());
                pos += frames;
            }
            ASSERT_EQ(Block(maxBlock + 100, total, rate), V3_OK) << "a call longer than the set-up's maximum";
            peak = std::max(peak, Peak());
            EXPECT_GT(peak, 0.0f);
            EXPECT_LE(peak, kMaxPeak);
            h->Plugin().Stop();
        }
    }
}

// The effect fed silence, DC, denormals, full-scale noise, NaN and infinities: the output stays finite
// and bounded, and a sine afterwards sounds as it does on a fresh instance once the cloud has let go.
TEST_P(DemandingHost, TheEffectSurvivesHostileInputAndPlaysOnAfterwards) {
    if (!GetParam().effect) {
        GTEST_SKIP() << "the instrument's input is a side input the host leaves off";
    }
    const auto sineLevel = [](PluginHarness& plugin, long start) {
        double energy = 0.0;
        for (int block = 0; block < 60; ++block) {
            const auto in = QuietSine(512, start + block * 512);
            EXPECT_EQ(plugin.Block(512, &in, &in), V3_OK);
            for (std::size_t i = 0; i < 512 && block >= 30; ++i) {
                energy += double(plugin.Left()[i]) * plugin.Left()[i] + double(plugin.Right()[i]) * plugin.Right()[i];
            }
        }
        return std::sqrt(energy / (30.0 * 512.0));
    };
    PluginHarness fresh(GetParam().path);
    ASSERT_TRUE(fresh.ConnectInput(2));
    ASSERT_TRUE(fresh.Start(kRate, 512));
    const double expected = sineLevel(fresh, 0);
    ASSERT_GT(expected, 0.0);

    ASSERT_TRUE(h->Start(kRate, 512));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::function<float(int)> inputs[] = {
        [](int) { return 0.0f; },        [](int) { return 1.0f; },
        [](int) { return 1e-40f; },      [&](int) { return noise(rng); },
        [&](int i) { return i % 7 == 0 ? nan : 0.1f; }, [&](int i) { return i % 11 == 0 ? -inf : inf; },
    };
    for (std::size_t kind = 0; kind < std::size(inputs); ++kind) {
        for (int block = 0; block < 40; ++block) {
            std::vector<float> in(512);
            for (int i = 0; i < 512; ++i) {
                in[std::size_t(i)] = inputs[kind](i);
            }
            ASSERT_EQ(h->Block(512, &in, &in), V3_OK);
            ASSERT_LE(Peak(), kMaxPeak) << "input " << kind << ", block " << block;
        }
    }
    // Infinities reach the cloud's tape as full scale, which it plays back for its length (6 s).
    double level = 0.0;
    for (int round = 0; round < 5; ++round) {
        level = sineLevel(*h, 0);
    }
    EXPECT_NEAR(level, expected, 0.25 * expected);
}

INSTANTIATE_TEST_SUITE_P(Bundles, DemandingHost, ::testing::ValuesIn(qvtest::kBothBundles),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
