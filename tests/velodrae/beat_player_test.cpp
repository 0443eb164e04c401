#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/beat_player.h"
#include "phonetics/front_end.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace velodrae {
namespace {

// A test sound: one segment whose target 0 records the request's pitch and target 1 its length.
void Click(double, double, const phonetics::BeatboxRequest& request, std::vector<Segment>& out) {
    Segment s = phonetics::make_segment(0.0, 0.01, 0.001, 0.001, request.level, "click");
    s.targets[0] = request.pitch_hz;
    s.targets[1] = request.length_s;
    out.push_back(s);
}

const phonetics::BeatboxSound kSounds[] = {{"B", "", "", 0.01, Click}, {"t", "", "", -0.005, Click}};

BeatStep Step(const char* symbol, BeatStep::Kind kind = BeatStep::kUnpitched, std::int64_t note = 60) {
    BeatStep step;
    step.kind = kind;
    step.note = note;
    step.symbol_size = std::uint8_t(std::strlen(symbol));
    std::memcpy(step.symbol, symbol, step.symbol_size);
    return step;
}

TEST(BeatPlayer, SchedulesSixteenthsAheadAndSkipsPassedSteps) {
    BeatPlayer player(0.0, 0.0);
    player.enabled = true;
    player.tempo_bpm = 120.0; // sixteenths of 0.125 s
    player.pattern = {Step("B"), Step("", BeatStep::kRest), Step("t", BeatStep::kPitched, 69), Step("zz")};
    Score score;

    player.Schedule(0.0, kSounds, score); // step 0 at 0 s; step 2 at 0.25 s is beyond the 200 ms look-ahead
    ASSERT_EQ(score.segments().size(), 1u);
    const Segment& kick = score.segments()[0];
    EXPECT_NEAR(kick.start, 0.0 - 0.01, 1e-12); // placed by its onset offset
    EXPECT_NEAR(kick.targets[0], 440.0 * std::exp2(-29.0 / 12.0), 1e-9);
    EXPECT_NEAR(kick.targets[1], 0.25, 1e-12); // through the rest that follows
    EXPECT_EQ(player.next_step, 2);

    player.Schedule(0.1, kSounds, score); // step 2, pitched; step 3 names no sound
    ASSERT_EQ(score.segments().size(), 2u);
    EXPECT_NEAR(score.segments()[1].start, 0.25 + 0.005, 1e-12);
    EXPECT_NEAR(score.segments()[1].targets[0], 440.0, 1e-9);
    EXPECT_EQ(player.next_step, 3);

    player.Schedule(0.5, kSounds, score); // step 3 at 0.375 has passed; step 4 (the kick again) is due
    ASSERT_EQ(score.segments().size(), 3u);
    EXPECT_NEAR(score.segments()[2].start, 0.5 - 0.01, 1e-12);
    EXPECT_EQ(player.next_step, 6);
}

TEST(BeatPlayer, SwingDelaysOddSteps) {
    BeatPlayer player(0.0, 0.0);
    player.enabled = true;
    player.tempo_bpm = 120.0;
    player.swing = 0.5;
    player.pattern = {Step("t"), Step("t")};
    Score score;
    player.Schedule(0.0, kSounds, score);
    ASSERT_EQ(score.segments().size(), 2u);
    EXPECT_NEAR(score.segments()[1].start, 0.125 + 0.5 * 0.5 * 0.125 + 0.005, 1e-12);
}

// A pattern of all ten sounds: each step's segments reach the score as its sound builds them from 0,
// moved to the step's time minus the sound's onset offset.
TEST(BeatPlayer, APatternOfAllTenSoundsLandsAtTheStepTimesLessTheirOnsets) {
    phonetics::force_phonetics_tables();
    const auto sounds = phonetics::beatbox_sounds();
    constexpr double kSixteenth = 0.125; // at 120 BPM
    constexpr std::int64_t kHumNote = 57;
    BeatPlayer player(0.3, 0.1);
    player.enabled = true;
    player.tempo_bpm = 120.0;
    for (const phonetics::BeatboxSound& sound : sounds) {
        player.pattern.push_back(sound.name == "Hum" ? Step("m", BeatStep::kPitched, kHumNote)
                                                     : Step(std::string(sound.symbol).c_str()));
    }
    Score score;
    for (double now = 0.0; now < 10 * kSixteenth - 0.2; now += 128.0 / 48000.0) {
        player.Schedule(now, sounds, score);
    }
    ASSERT_GE(player.next_step, 10);

    std::size_t next = 0;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const phonetics::BeatboxSound& sound = sounds[i];
        const double note = sound.name == "Hum" ? double(kHumNote) : 40.0;
        std::vector<Segment> built;
        sound.build(0.3, 0.1, {440.0 * std::exp2((note - 69.0) / 12.0), kSixteenth, 1.0}, built);
        const double shift = kSixteenth * double(i) - sound.onset_offset_s;
        ASSERT_LE(next + built.size(), score.segments().size()) << sound.name;
        for (const Segment& expected : built) {
            const Segment& placed = score.segments()[next++];
            EXPECT_EQ(placed.label(), sound.name);
            EXPECT_NEAR(placed.start, expected.start + shift, 1e-12) << sound.name;
            EXPECT_NEAR(placed.end, expected.end + shift, 1e-12) << sound.name;
            EXPECT_EQ(placed.amount, expected.amount) << sound.name;
        }
    }
}

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};

// What a listener hears of each sound alone (one step, then rests): a sound, finite and within full
// scale, rendered without allocating; the hum at its step's pitch.
TEST(BeatPlayer, EachSoundIsHeardFromTheVoice) {
    constexpr double kRate = 48000.0;
    constexpr int kLength = 19200; // 0.4 s
    for (const phonetics::BeatboxSound& sound : phonetics::beatbox_sounds()) {
        std::unique_ptr<VoiceEngine, VoiceDeleter> v(voice_new(kRate, 0.0, 0.0, nullptr));
        ASSERT_NE(v, nullptr);
        v->beat.enabled = true;
        v->beat.tempo_bpm = 120.0;
        v->beat.start_time = 0.05; // after the voice's first control steps
        v->beat.pattern.push_back(Step(std::string(sound.symbol).c_str(), BeatStep::kPitched, 57));
        v->beat.pattern.resize(8, Step("", BeatStep::kRest));
        std::vector<float> out(kLength);
        voice_render(v.get(), out.data(), 128); // the airway's one-time arrays
        {
            qvtest::AllocationCounter allocations;
            voice_render(v.get(), out.data() + 128, kLength - 128);
            EXPECT_EQ(allocations.Count(), 0u) << sound.name;
        }
        double energy = 0.0;
        float peak = 0.0f;
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x)) << sound.name;
            peak = std::max(peak, std::abs(x));
            energy += double(x) * x;
        }
        EXPECT_LE(peak, 1.0f) << sound.name;
        EXPECT_GT(std::sqrt(energy / kLength), 3e-3) << sound.name; // the idle voice is silent
        if (sound.name == "Hum") {
            const std::size_t from = std::size_t(0.15 * kRate);
            EXPECT_NEAR(qvtest::PeakFrequency(out.data() + from, 8192, kRate, 100.0, 400.0), 220.0, 6.0);
        }
    }
}

// The 3.5-8 kHz energy of one beat sound at a level.
double BeatHiss(std::string_view symbol, double level) {
    constexpr double kRate = 48000.0;
    std::unique_ptr<VoiceEngine, VoiceDeleter> v(voice_new(kRate, 0.0, 0.0, nullptr));
    v->beat.enabled = true;
    v->beat.tempo_bpm = 120.0;
    v->beat.start_time = 0.05;
    BeatStep step = Step(std::string(symbol).c_str());
    step.level = level;
    v->beat.pattern.push_back(step);
    v->beat.pattern.resize(8, Step("", BeatStep::kRest));
    std::vector<float> out(19200);
    voice_render(v.get(), out.data(), int(out.size()));
    return qvtest::BandEnergy(out.data(), out.size(), kRate, 3500.0, 8000.0);
}

TEST(BeatPlayer, AQuietBeatKeepsItsHiss) {
    // A hiss gated by the breath's level alone once lost 8-9 dB more at level 0.4 (hi-hat -29.9 dB).
    for (const phonetics::BeatboxSound& sound : phonetics::beatbox_sounds()) {
        if (sound.name == "Hi-hat" || sound.name == "Open hat" || sound.name == "Snare" ||
            sound.name == "Rimshot" || sound.name == "Crash") {
            EXPECT_GT(10.0 * std::log10(BeatHiss(sound.symbol, 0.4) / BeatHiss(sound.symbol, 1.0)), -24.0)
                << sound.name;
        }
    }
}

} // namespace
} // namespace velodrae
