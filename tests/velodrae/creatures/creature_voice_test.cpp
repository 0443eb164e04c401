/*
 * Drives CreatureVoice through CreatureDriver and checks the samples, parameter targets and levels
 * that come back. Most tests build a voice from a catalogue spec, start a gesture or set a
 * sustain, render, and then compare the outcome with the spec or with numbers worked out here.
 * Gesture timing is followed one control step at a time, because targets are read after each
 * rendered block. The later tests compare whole takes sample for sample, across call sizes and
 * against a voice engine that holds the same creature.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "creature_driver.h"
#include "creatures/creature_catalogue.h"
#include "pitch_track.h"
#include "tests/support/allocation_counter.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace velodrae {
namespace {

using creature_test::CreatureDriver;

// Sample counts written as plain numbers below assume this rate: 2400 samples are 0.05 s and 12000
// are 0.25 s.
constexpr double kRate = 48000.0;

// The id must be in the catalogue, because the lookup result is dereferenced without a check.
const CreatureSpec& Spec(const char* id) {
    return *find_creature(id);
}

int GestureIndex(const char* creature, const char* gesture) {
    return Spec(creature).GestureIndex(gesture);
}

// The default end is the largest size_t, which the clamp turns into the end of the buffer. An
// empty range, or a start at or past the end, gives 0 instead of dividing by zero.
double Rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = ~std::size_t(0)) {
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double(x[i]) * x[i];
    }
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

TEST(CreatureVoice, EveryGestureOfEveryCreatureSoundsAndEnds) {
    for (const CreatureSpec& spec : creature_catalogue()) {
        for (std::size_t g = 0; g < spec.gestures.size(); ++g) {
            const Gesture& gesture = spec.gestures[g];
            CreatureVoice voice(spec, kRate);
            CreatureDriver driver(voice);
            ASSERT_TRUE(voice.StartGesture(int(g), 1.0, 1.0));
            // The extra 0.25 s leaves room for the release. The last 2400 samples, used for the
            // decay check, therefore start 0.2 s after the last keyframe.
            const std::vector<float> out = driver.Render(gesture.LastKeyframeTime() + 0.25, kRate);
            double peak = 0.0;
            for (float x : out) {
                ASSERT_TRUE(std::isfinite(x)) << spec.id << " " << gesture.id;
                peak = std::max(peak, double(std::abs(x)));
            }
            // Measured only up to the last keyframe, since the quiet tail would pull the level
            // down and loosen the decay check that is relative to it.
            const double rms = Rms(out, 0, std::size_t(gesture.LastKeyframeTime() * kRate));
            // Audible and within the output range; the output scale keeps the gestures out of the clip.
            EXPECT_GT(rms, 0.005) << spec.id << " " << gesture.id;
            EXPECT_LT(peak, 0.95) << spec.id << " " << gesture.id;
            // Over 0.05 s after its last keyframe the gesture has ended and handed its parameters back.
            EXPECT_FALSE(voice.Playing()) << spec.id << " " << gesture.id;
            EXPECT_EQ(voice.GestureLevel(), 0.0);
            // No parameter was set before the gesture, so the values handed back must be exactly
            // the defaults, with no residue from smoothing or interpolation.
            for (std::size_t k = 0; k < spec.params.size(); ++k) {
                EXPECT_EQ(voice.Target(int(k)), spec.params[k].default_value) << spec.id << " " << gesture.id;
            }
            // And the sound dies away after it.
            EXPECT_LT(Rms(out, out.size() - 2400), 0.1 * rms) << spec.id << " " << gesture.id;
        }
    }
}

// Compares the sounding fundamental with the pitch parameter's smoothed track, over windows where the
// voice is sounding and the track holds steady enough for a spectrum.
struct PitchCase {
    const char* creature;
    const char* gesture;
    // Low voices run at 16 kHz with long windows for finer resolution: 16000 / 8192 is about 2 Hz
    // a bin, against about 23 Hz for 2048 samples at 48 kHz.
    double rate;
    int window;
    // Pitch ratio passed to StartGesture; values other than 1 check that the sound moves along
    // with the transposed track.
    double ratio;
};

TEST(CreatureVoice, PitchFollowsTheGesturePitchTrack) {
    const PitchCase cases[] = {
        {"songbird", "flute", 48000.0, 2048, 1.0},  {"songbird", "flute", 48000.0, 2048, 0.75},
        {"songbird", "buzz", 48000.0, 2048, 1.0},   {"seal", "whistle", 48000.0, 2048, 1.0},
        {"seal", "trill", 48000.0, 4096, 1.0},      {"seal", "chug", 16000.0, 4096, 1.2},
        {"alligator", "dance", 16000.0, 8192, 1.0}, {"alligator", "dance", 16000.0, 8192, 1.5},
        {"elephant", "rumble", 16000.0, 8192, 1.0}};
    for (const PitchCase& c : cases) {
        const CreatureSpec& spec = Spec(c.creature);
        int pitch = spec.ParamIndex("pitch");
        const int g = spec.GestureIndex(c.gesture);
        CreatureVoice voice(spec, c.rate);
        CreatureDriver driver(voice);
        ASSERT_TRUE(voice.StartGesture(g, c.ratio, 1.0));
        const auto take =
            driver.RenderTracking(spec.gestures[std::size_t(g)].LastKeyframeTime(), c.rate, pitch);
        int checked = 0;
        int within = 0;
        // Windows overlap by half, and a partial window at the end is dropped.
        for (int s = 0; s + c.window <= int(take.audio.size()); s += c.window / 2) {
            double level = 1e9, lo = 1e9, hi = 0.0;
            // The track holds one entry per chunk of samples, so the window's sample range is
            // divided down to entry indices. The loop keeps the lowest level and the pitch
            // extremes inside the window.
            for (int k = s / take.chunk; k < (s + c.window) / take.chunk; ++k) {
                level = std::min(level, take.level[std::size_t(k)]);
                lo = std::min(lo, take.param[std::size_t(k)]);
                hi = std::max(hi, take.param[std::size_t(k)]);
            }
            // A window is skipped if the voice drops below half level or the pitch spans more than
            // 10 percent, where a single fundamental would mean little.
            if (level < 0.5 || hi > 1.1 * lo) {
                continue;
            }
            // The geometric mean sits equally far from both extremes as a ratio. With lo 1000 and
            // hi 1100 it is about 1049, under 5 percent from either, so the tolerance below covers
            // the widest glide let through.
            const double expected = std::sqrt(lo * hi);
            // The search range leaves out half and double the expected pitch, so an octave error
            // cannot be picked as the best candidate.
            const double measured = creature_test::HarmonicPitch(take.audio.data() + s, std::size_t(c.window),
                                                                 c.rate, 0.8 * expected, 1.25 * expected);
            ++checked;
            within += std::abs(measured / expected - 1.0) < 0.05 ? 1 : 0;
        }
        // Without a minimum count, a gesture whose windows were all skipped would pass the next
        // check with 0 of 0.
        EXPECT_GE(checked, 3) << c.creature << " " << c.gesture;
        // One window in ten may miss. With fewer than ten checked this means all of them: 0.9 * 9
        // is 8.1, so 9 must agree.
        EXPECT_GE(within, 0.9 * checked) << c.creature << " " << c.gesture << " ratio " << c.ratio;
    }
}

TEST(CreatureVoice, ZapAtHalfPitchGlidesAndRestores) {
    const CreatureSpec& seal = Spec("seal");
    CreatureVoice voice(seal, kRate);
    CreatureDriver driver(voice);
    // Length of one control step in seconds, the finest grain at which a gesture can be seen to
    // end.
    const double controlSeconds = double(CreatureVoice::kControlOutputSamples) / kRate;
    float block[CreatureVoice::kControlOutputSamples];
    driver.Render(block, CreatureVoice::kControlOutputSamples); // one control step before the start
    voice.SetParam(2, 0.3); // a resting pulse depth the gesture overrides and hands back
    ASSERT_TRUE(voice.StartGestureAtPitch(GestureIndex("seal", "zap"), 3000.0, 1.0));
    // Taken after a step has already been rendered, so the start is not at time 0 and the gesture
    // has to count its time from its own start.
    const double start = voice.Time();
    driver.Render(block, CreatureVoice::kControlOutputSamples);
    EXPECT_DOUBLE_EQ(voice.Target(0), 3000.0);
    EXPECT_DOUBLE_EQ(voice.Target(2), 0.0);
    while (voice.Playing()) {
        // Read before rendering, because the block about to be rendered sets its targets for this
        // time. Reading it afterwards would compare each target with the time one step later.
        const double e = voice.Time() - start; // the time the next control step plays
        driver.Render(block, CreatureVoice::kControlOutputSamples);
        // The gesture ends on the first control step past 0.22 s, so the overshoot is at most one
        // step. The 1e-9 absorbs rounding in the summed time.
        if (!voice.Playing()) {
            EXPECT_GT(e, 0.22);
            EXPECT_LT(e, 0.22 + controlSeconds + 1e-9);
            break;
        }
        // The glide is linear in log frequency. Halfway, at 0.075 s, it passes the geometric mean
        // of 3000 and 550, about 1285 Hz, not the arithmetic mean of 1775; from 0.15 s it holds
        // 550.
        const double expected = e < 0.15 ? 3000.0 * std::pow(550.0 / 3000.0, e / 0.15) : 550.0;
        EXPECT_NEAR(voice.Target(0), expected, 1e-6 * expected) << e;
    }
    EXPECT_EQ(voice.Target(0), 900.0);
    // The value set before the start comes back, not the parameter's default.
    EXPECT_EQ(voice.Target(2), 0.3);
}

TEST(CreatureVoice, KeyframeExactlyAtTheStepTimeCountsAsPrevious) {
    // A copy, so that replacing its gestures leaves the shared catalogue untouched.
    CreatureSpec spec = Spec("seal");
    CreatureVoice probe(spec, kRate);
    const double dt = probe.ControlPeriod() / probe.Rate();
    double third = 0.0; // the gesture time of the fourth control step, summed as the voice sums it
    // Added up step by step because 3 * dt can differ in the last bit, and the keyframe has to
    // fall exactly on the voice's own time for this case to be tested.
    for (int k = 0; k < 3; ++k) {
        third += dt;
    }
    Gesture g;
    // Each keyframe lists its values, its time and the curve leading to it. With Hold the earlier
    // value stays until the keyframe is reached, so the jump shows exactly which step counts it.
    g.keyframes = {{{{"pitch", 100.0}}, 0.0, std::nullopt},
                   {{{"pitch", 200.0}}, third, GestureCurve::Hold},
                   {{{"pitch", 400.0}}, 1.0, GestureCurve::Hold}};
    spec.gestures = {g};
    spec.ResolveGestures();
    CreatureVoice voice(spec, kRate);
    CreatureDriver driver(voice);
    ASSERT_TRUE(voice.StartGesture(0, 1.0, 1.0));
    float block[CreatureVoice::kControlOutputSamples];
    // These steps play gesture times 0, dt and 2 * dt, all before the second keyframe. The fourth
    // lands on it and must already take its value.
    for (int k = 0; k < 3; ++k) {
        driver.Render(block, CreatureVoice::kControlOutputSamples);
        EXPECT_EQ(voice.Target(0), 100.0) << k;
    }
    driver.Render(block, CreatureVoice::kControlOutputSamples);
    EXPECT_EQ(voice.Target(0), 200.0);
}

TEST(CreatureVoice, GestureValuesAreClampedAndBadStartsRefused) {
    CreatureVoice voice(Spec("seal"), kRate);
    CreatureDriver driver(voice);
    EXPECT_FALSE(voice.StartGesture(-1, 1.0, 1.0));
    // One past the seal's last gesture.
    EXPECT_FALSE(voice.StartGesture(4, 1.0, 1.0));
    EXPECT_FALSE(voice.StartGesture(0, 0.0, 1.0));
    EXPECT_FALSE(voice.StartGesture(0, std::numeric_limits<double>::quiet_NaN(), 1.0));
    EXPECT_FALSE(voice.StartGesture(0, 1.0, std::numeric_limits<double>::infinity()));
    // A refused start must leave the voice idle, not half started.
    EXPECT_FALSE(voice.Playing());
    ASSERT_TRUE(voice.StartGesture(GestureIndex("seal", "trill"), 4.0, 0.5));
    float block[64];
    driver.Render(block, 64);
    EXPECT_EQ(voice.Target(0), 6000.0); // 14400 Hz, clamped
    // The level given at the start is reported unchanged; only the pitch was out of range.
    EXPECT_EQ(voice.GestureLevel(), 0.5);
}

TEST(CreatureVoice, SustainAloneHoldsAndSilenceStaysSilent) {
    CreatureVoice quiet(Spec("songbird"), kRate);
    CreatureDriver quietDriver(quiet);
    const std::vector<float> silent = quietDriver.Render(0.3, kRate);
    EXPECT_EQ(quiet.Level(), 0.0);
    // Exactly zero, so no noise source or filter residue leaks out while the level is 0.
    EXPECT_EQ(Rms(silent), 0.0);

    CreatureVoice held(Spec("songbird"), kRate);
    CreatureDriver heldDriver(held);
    held.SetSustain(1.0);
    const std::vector<float> out = heldDriver.Render(0.5, kRate);
    EXPECT_NEAR(held.Level(), 1.0, 1e-6);
    // Skips the first 0.25 s, in which the level is still rising towards the sustain.
    EXPECT_GT(Rms(out, 12000), 0.01);
    // With no gesture the pitch rests at 2600 Hz. Its half, 1300, and its double, 5200, both lie
    // outside the search range.
    const double f = creature_test::HarmonicPitch(out.data() + 12000, 8192, kRate, 2000.0, 3300.0);
    EXPECT_NEAR(f / 2600.0, 1.0, 0.02);

    // NaN sustain is kept but ignored: the level follows the gesture alone and stays finite.
    CreatureVoice odd(Spec("seal"), kRate);
    CreatureDriver oddDriver(odd);
    odd.SetSustain(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(odd.Sustain()));
    odd.StartGesture(GestureIndex("seal", "whistle"), 1.0, 1.0);
    const std::vector<float> whistle = oddDriver.Render(0.5, kRate);
    EXPECT_TRUE(std::isfinite(odd.Level()));
    EXPECT_GT(Rms(whistle), 0.01);
    // An ordinary value replaces the NaN again and is limited to 1.5.
    odd.SetSustain(9.0);
    EXPECT_EQ(odd.Sustain(), 1.5);
}

TEST(CreatureVoice, SoftClipKnee) {
    EXPECT_EQ(CreatureVoice::SoftClip(0.5), 0.5);
    EXPECT_EQ(CreatureVoice::SoftClip(-0.7), -0.7);
    // Up to 0.7 the input passes unchanged. Above it the excess is bent by tanh into the remaining
    // 0.3: (5.0 - 0.7) / 0.3 is 43 / 3, which leaves the result just under 1.
    EXPECT_DOUBLE_EQ(CreatureVoice::SoftClip(5.0), 0.7 + 0.3 * std::tanh(43.0 / 3.0));
    EXPECT_LT(CreatureVoice::SoftClip(5.0), 1.0);
    EXPECT_EQ(CreatureVoice::SoftClip(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(CreatureVoice::SoftClip(-std::numeric_limits<double>::infinity()), -1.0);
}

TEST(CreatureVoice, SameInputsSameSamplesWhateverTheCallSizes) {
    const CreatureSpec& bird = Spec("songbird");
    std::vector<std::vector<float>> takes;
    // One sample at a time, and sizes that do not line up with the control steps, so any state
    // advanced per call instead of per sample would show.
    for (int call : {1, 100, 1000}) {
        CreatureVoice voice(bird, kRate);
        CreatureDriver driver(voice);
        voice.StartGesture(GestureIndex("songbird", "chirps"), 1.0, 1.0);
        std::vector<float> out(6000);
        for (int done = 0; done < 6000; done += call) {
            driver.Render(out.data() + done, std::min(call, 6000 - done));
        }
        takes.push_back(out);
    }
    EXPECT_EQ(takes[0], takes[1]);
    EXPECT_EQ(takes[0], takes[2]);
    // Three silent takes would also be equal.
    EXPECT_GT(Rms(takes[0]), 0.01);
}

// A voice engine holding a creature renders it in its 128-sample sub-blocks in place of the human voice,
// and hands it the clamped sustain.
TEST(CreatureVoice, VoiceEngineSingsItsCreatureInPlaceOfTheHumanVoice) {
    for (const CreatureSpec& spec : creature_catalogue()) {
        VoiceEngine* engine = voice_new(kRate, 0.0, 0.0, nullptr);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->creature, nullptr) << spec.id;
        engine->creature = std::make_unique<CreatureVoice>(spec, kRate);
        CreatureVoice reference(spec, kRate);
        CreatureDriver driver(reference);

        voice_set_sustain(engine, 2.0);
        // The engine was given 2.0 and the reference gets the clamped 1.5 directly, so the takes
        // can match only if the engine passes on the limited value.
        reference.SetSustain(1.5);
        EXPECT_EQ(engine->creature->Sustain(), 1.5) << spec.id;
        ASSERT_TRUE(engine->creature->StartGesture(0, 1.0, 1.0));
        ASSERT_TRUE(reference.StartGesture(0, 1.0, 1.0));

        std::vector<float> sung(24000);
        // Calls of 100 samples straddle the engine's 128-sample sub-blocks, so it has to carry
        // leftovers from one call to the next.
        for (std::size_t done = 0; done < sung.size(); done += 100) {
            voice_render(engine, sung.data() + done, int(std::min<std::size_t>(100, sung.size() - done)));
        }
        EXPECT_EQ(sung, driver.Render(0.5, kRate)) << spec.id;
        EXPECT_GT(Rms(sung), 0.005) << spec.id;
        EXPECT_EQ(engine->voice->ScoreTime(), 0.0) << spec.id; // the human voice did not run
        voice_free(engine);
    }
}

TEST(CreatureVoice, RenderingAndGesturesAllocateNothing) {
    for (const CreatureSpec& spec : creature_catalogue()) {
        CreatureVoice voice(spec, kRate);
        CreatureDriver driver(voice);
        std::vector<float> out(4800);
        // Created after the voice, the driver and the buffer, so that setup allocations are not
        // counted.
        qvtest::AllocationCounter counter;
        for (std::size_t g = 0; g < spec.gestures.size(); ++g) {
            voice.StartGesture(int(g), 1.0, 1.0);
            voice.SetSustain(0.2);
            // Changes a parameter's resting value while a gesture is playing, so that path is
            // covered by the count too.
            voice.SetParam(0, spec.params[0].max);
            driver.Render(out.data(), int(out.size()));
        }
        EXPECT_EQ(counter.Count(), 0u) << spec.id;
    }
}

TEST(CreatureVoice, OversamplingKeepsTheInternalRateUp) {
    EXPECT_EQ(CreatureVoice(Spec("songbird"), 48000.0).Oversampling(), 4);
    EXPECT_EQ(CreatureVoice(Spec("songbird"), 44100.0).Oversampling(), 4);
    EXPECT_EQ(CreatureVoice(Spec("songbird"), 96000.0).Oversampling(), 2);
    EXPECT_EQ(CreatureVoice(Spec("seal"), 48000.0).Oversampling(), 2);
    EXPECT_EQ(CreatureVoice(Spec("elephant"), 48000.0).Oversampling(), 1);
    // The factor grows as the output rate falls: 8000 * 23 is 184000, while 22 would give 176000,
    // less than the 176400 that a factor of 4 gives at 44.1 kHz.
    EXPECT_EQ(CreatureVoice(Spec("songbird"), 8000.0).Oversampling(), 23);
    const CreatureVoice voice(Spec("songbird"), 48000.0);
    EXPECT_DOUBLE_EQ(voice.Rate(), 192000.0);
    // Counted in internal samples: 256 at fourfold oversampling span 64 output samples.
    EXPECT_EQ(voice.ControlPeriod(), 256);
    EXPECT_EQ(voice.ProbeSquareSums().size(), 4u);
}

} // namespace
} // namespace velodrae
