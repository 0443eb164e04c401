/*
 * Drives whole voices and checks what comes out: glottis values, gain, posture, pitch, breath and
 * rendered samples. Controls reach the glottis through ApplyControls, while segments appended to
 * the voice's score act as Render advances the score time, so a test that renders several times
 * continues one performance. Each test builds its own voice, here at 48 kHz with a last argument
 * of 2. The closing test checks the Decimator alone, by its taps and their frequency response.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <span>
#include <vector>

#include "airway/decimator.h"
#include "control/score.h"
#include "phonetics/consonant_inventory.h"
#include "phonetics/front_end.h"
#include "phonetics/sung_syllable.h"
#include "voice/human_voice.h"

namespace velodrae {
namespace {

TEST(HumanVoice, ControlsDeriveTheGlottis) {
    HumanVoice voice(48000.0, BuiltinHumanPresets()[0], 2);
    // A reference into the voice, so each later ApplyControls shows through g without fetching it
    // again.
    const Glottis& g = voice.glottis();
    EXPECT_NEAR(g.peak_area, 0.17, 1e-12);
    EXPECT_NEAR(g.chink_area, 0.00225, 1e-12);
    VoiceControls unvoiced;
    unvoiced.voiced = false;
    voice.ApplyControls(unvoiced);
    EXPECT_EQ(g.peak_area, 0.0);
    EXPECT_NEAR(g.chink_area, 0.215, 1e-12);

    VoiceControls c;
    // Needed because the unvoiced controls before it took the peak area to 0.
    c.voiced = true;
    c.tension = 0.6;
    voice.ApplyControls(c);
    const double skew = g.closing_skew;
    c.tension = 0.61;
    voice.ApplyControls(c);
    // A step of 0.01 in tension raises the skew by 0.01775 in all, an average slope of 1.775 per
    // unit. Both readings must lie below the upper limit of 1, or the difference would be cut
    // short.
    EXPECT_NEAR(g.closing_skew - skew, 0.004 + 0.01375, 1e-12);
    c.tension = 1.0;
    c.weight = 1.0;
    voice.ApplyControls(c);
    EXPECT_EQ(g.closing_skew, 1.0);

    // c still carries full tension and weight from above. Roughness has a threshold for period
    // doubling: half roughness gives exactly none, full roughness gives 0.7.
    c.roughness = 0.5;
    voice.ApplyControls(c);
    EXPECT_EQ(g.period_doubling, 0.0);
    c.roughness = 1.0;
    voice.ApplyControls(c);
    EXPECT_NEAR(g.period_doubling, 0.7, 1e-12);
    const double before = g.open_quotient;
    // Default-constructed controls leave the open quotient as earlier calls set it; they do not
    // reset it to a default.
    voice.ApplyControls(VoiceControls{});
    EXPECT_EQ(g.open_quotient, before);
}

TEST(HumanVoice, OutputGainFollowsSize) {
    EXPECT_DOUBLE_EQ(HumanVoice(48000.0, BuiltinHumanPresets()[0], 2).OutputGain(), 5.5e-7);
    EXPECT_DOUBLE_EQ(HumanVoice(48000.0, BuiltinHumanPresets()[1], 2).OutputGain(), 0.55 * 5.5e-7);
    // The factor falls in a line from 1 at size 1.0 to 0.55 at size 0.9 and stays there: the
    // child's size of 0.74 gets the same 0.55 as the female's 0.9. The blend below has size 0.95,
    // halfway down the slope, hence 0.775.
    EXPECT_DOUBLE_EQ(HumanVoice(48000.0, BuiltinHumanPresets()[2], 2).OutputGain(), 0.55 * 5.5e-7);
    EXPECT_NEAR(HumanVoice(48000.0, BlendHumanPreset(0.5, 0.0), 2).OutputGain(), 0.775 * 5.5e-7, 1e-20);
}

TEST(HumanVoice, StartsOnTheJawCoupledRestPosture) {
    HumanVoice voice(48000.0, BuiltinHumanPresets()[0], 2);
    const auto& a = voice.articulators();
    // The tongue tip rests at (6.45, 7.3) in the articulator table, but the position includes the
    // shift that comes with the jaw. last_target keeps the value before that shift, so the two
    // differ even at rest, while the velum sits at its plain table value.
    EXPECT_NEAR(a.position[kTtX], 6.2414128, 1e-6);
    EXPECT_NEAR(a.position[kTtY], 6.8104605, 1e-6);
    EXPECT_EQ(a.last_target[kTtX], 6.45);
    EXPECT_EQ(a.position[kVelum], -0.15);
    EXPECT_TRUE(a.jaw_coupling);
}

// Builds a segment with a single target, from 0 to 30 s, which outlasts the renders here unless a
// test shortens it.
Segment Held(int target, double value, double amount = 1.0) {
    Segment s = phonetics::make_segment(0.0, 30.0, 0.0, 0.05, amount, "held");
    s.targets[std::size_t(target)] = value;
    return s;
}

TEST(HumanVoice, ScorePitchGlidesTowardItsBlendWithTheControlPitch) {
    HumanVoice voice(48000.0, BuiltinHumanPresets()[0], 2);
    voice.SetSustainLevel(1.0);
    const Segment pitch = Held(kTargetPitch, 220.0);
    voice.score().Append(std::span<const Segment>(&pitch, 1));
    std::vector<float> out(4800);
    voice.Render(out.data(), 4800); // 0.1 s: three glide time constants of 30 ms
    // The control pitch of 110 Hz keeps a weight of 0.02 against the score's 1, so the glide ends
    // near 217.84 Hz and not at 220.
    const double target = (220.0 + 0.02 * 110.0) / 1.02;
    // After three time constants e^-3, about 0.05, of the distance is left, which is inside the
    // 0.06 allowed. After 0.2 s the remainder is about 0.14 Hz, inside the 0.5 Hz of the second
    // check.
    EXPECT_NEAR(voice.CurrentF0(), target, 0.06 * (target - 110.0));
    voice.Render(out.data(), 4800);
    EXPECT_NEAR(voice.CurrentF0(), target, 0.5);
}

TEST(HumanVoice, BreathFollowsTheScoreAndNeverFallsBelowTheSustainLevel) {
    HumanVoice voice(48000.0, BuiltinHumanPresets()[0], 2);
    Segment breath = Held(kTargetBreath, 1.0);
    breath.end = 0.2;
    breath.release = 0.0;
    voice.score().Append(std::span<const Segment>(&breath, 1));
    std::vector<float> out(9600);
    voice.Render(out.data(), 4800); // 0.1 s of breath
    EXPECT_GT(voice.BreathLevel(), 0.95);
    voice.Render(out.data(), 9600); // the segment has ended; the breath falls
    // The two renders end at 0.5 s, which gives the breath 0.3 s to fall after the segment's end
    // at 0.2 s.
    voice.Render(out.data(), 9600);
    EXPECT_LT(voice.BreathLevel(), 0.05);

    voice.SetSustainLevel(0.4);
    voice.Render(out.data(), 4800);
    voice.Render(out.data(), 4800);
    EXPECT_NEAR(voice.BreathLevel(), 0.4, 0.02);
}

// Every consonant of the inventory before "ɑ", and after it as a coda, in the three voices: the voice
// stays finite and within full scale, and the syllable is heard.
TEST(HumanVoice, EveryConsonantSingsFiniteAndBoundedInEveryVoice) {
    constexpr double kRate = 48000.0;
    constexpr int kSamples = 14400; // 0.3 s
    struct Shape {
        double femaleness, childness;
    };
    for (const Shape shape : {Shape{0.0, 0.0}, Shape{1.0, 0.0}, Shape{0.0, 1.0}}) {
        for (const phonetics::ConsonantEntry& entry : phonetics::consonant_inventory()) {
            SCOPED_TRACE(entry.symbol + " f " + std::to_string(shape.femaleness) + " c " +
                         std::to_string(shape.childness));
            phonetics::LyricSyllable syllable;
            syllable.nucleus.symbol = "ɑ";
            phonetics::Phone phone;
            phone.symbol = entry.symbol;
            syllable.onset = {phone};
            phonetics::SingContext context;
            context.femaleness = shape.femaleness;
            context.childness = shape.childness;
            context.layer = phonetics::kSyllableLayer;
            HumanVoice voice(kRate, BlendHumanPreset(shape.femaleness, shape.childness), 2);
            voice.score().Append(score_from_plan(phonetics::sing_syllable(syllable, context), TimingRow{}));
            // Released after 0.15 s into its coda.
            phonetics::LyricSyllable closing;
            closing.nucleus.symbol = "ɑ";
            closing.coda = {phone};
            std::vector<float> out(static_cast<std::size_t>(kSamples));
            voice.Render(out.data(), kSamples / 2);
            std::vector<Segment> release = filter_reference_plan(
                phonetics::plan_reference_syllable(closing, shape.femaleness, shape.childness));
            for (Segment& segment : release) {
                // The plan counts time from 0, so it is moved to where the voice's score stands
                // now; unshifted, it would lie in the past.
                segment.start += voice.ScoreTime();
                segment.end += voice.ScoreTime();
            }
            // Cancelling comes before appending, so that it ends the held syllable and leaves the
            // new coda segments alone.
            voice.score().CancelLayer(phonetics::kSyllableLayer, voice.ScoreTime());
            voice.score().Append(release);
            voice.Render(out.data() + kSamples / 2, kSamples / 2);
            double energy = 0.0;
            for (float x : out) {
                ASSERT_TRUE(std::isfinite(x));
                ASSERT_LE(std::abs(x), 1.0f);
                energy += double(x) * x;
            }
            // The RMS covers both halves together, so a silent closure passes as long as the vowel
            // around it sounds.
            EXPECT_GT(std::sqrt(energy / kSamples), 1e-3);
        }
    }
}

TEST(Decimator, TapsAreANormalisedLowPass) {
    const Decimator unit(1);
    ASSERT_EQ(unit.Taps().size(), 1u);
    // A factor of 1 is a plain pass-through: one tap of exactly 1.
    EXPECT_EQ(unit.Taps()[0], 1.0);

    const Decimator half(2);
    const auto& taps = half.Taps();
    ASSERT_EQ(taps.size(), 49u);
    // Taps that sum to 1 give a gain of 1 at zero frequency, so decimating does not change the
    // level.
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-12);
    for (std::size_t k = 0; k < taps.size(); ++k) {
        EXPECT_NEAR(taps[k], taps[taps.size() - 1 - k], 1e-15); // linear phase
    }
    // Response at the output rate's Nyquist (a quarter of the internal rate) and above is small.
    const auto gain = [&](double cyclesPerSample) {
        double re = 0.0, im = 0.0;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            re += taps[k] * std::cos(2.0 * M_PI * cyclesPerSample * double(k));
            im += taps[k] * std::sin(2.0 * M_PI * cyclesPerSample * double(k));
        }
        return std::hypot(re, im);
    };
    EXPECT_NEAR(gain(0.1), 1.0, 0.01); // 9.6 kHz at 96 kHz
    // At an output rate of 48 kHz, 28.8 kHz would come back as 19.2 kHz, so it must be at least 60
    // dB down.
    EXPECT_LT(gain(0.3), 1e-3);        // 28.8 kHz folds onto the audio band
}

} // namespace
} // namespace velodrae
