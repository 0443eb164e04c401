/*
 * Drives the voice through its C interface as a host would: create, set or trigger, render in
 * blocks, then examine the samples. Many tests compare two voices given the same calls, which
 * works because rendering is repeatable to the bit. Others measure pitch or formants after
 * skipping the start of the sound, or look into VoiceEngine for state that the interface doesn't
 * return. Each test makes its own voices, held by VoicePtr so that they are freed on an early
 * return too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "phonetics/vowel_target_table.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/spectrum.h"
#include "tests/velodrae/formant_estimate.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

constexpr double kRate = 48000.0;

// Lets unique_ptr release a voice through the interface's own function rather than delete.
struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};
using VoicePtr = std::unique_ptr<VoiceEngine, VoiceDeleter>;

// A null text makes a voice without lyric syllables.
VoicePtr NewVoice(double f = 0.0, double c = 0.0, const char* text = nullptr) {
    return VoicePtr(voice_new(kRate, f, c, text));
}

// Renders n samples in calls of at most block samples; the last call takes what is left, so 2400
// at 960 gives 960, 960 and 480. The block must be positive or the loop would not end.
std::vector<float> Render(VoiceEngine* v, int n, int block) {
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int done = 0; done < n; done += block) {
        voice_render(v, out.data() + done, std::min(block, n - done));
    }
    return out;
}

// What a listener notices first: every sample finite, the peak within full scale, a level heard.
void ExpectAudible(const std::vector<float>& out, double min_rms = 3e-3) {
    double energy = 0.0;
    float peak = 0.0f;
    for (float x : out) {
        // ASSERT returns from this helper alone; the calling test carries on, though it is marked
        // as failed.
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
        energy += double(x) * x;
    }
    EXPECT_LE(peak, 1.0f);
    // An empty buffer would give NaN here, which also fails the comparison.
    EXPECT_GT(std::sqrt(energy / double(out.size())), min_rms);
}

TEST(VoiceInterface, SustainedVoiceSingsAtItsPitchWhateverTheBlockSize) {
    std::vector<std::vector<float>> takes;
    // One sample per call, an uneven size and a large one must give identical samples, so no state
    // may depend on where a block ends.
    for (int block : {1, 100, 1000}) {
        VoicePtr v = NewVoice();
        voice_set_sustain(v.get(), 1.0);
        takes.push_back(Render(v.get(), 24000, block));
    }
    EXPECT_EQ(takes[0], takes[1]);
    EXPECT_EQ(takes[0], takes[2]);
    float peak = 0.0f;
    for (float x : takes[0]) {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::abs(x));
    }
    EXPECT_GT(peak, 0.02f);
    EXPECT_LE(peak, 1.0f);
    // Leaves out the first 8000 samples, a sixth of a second, while the voice starts. The search
    // range stays below 220 Hz so the second harmonic can't be taken for the pitch.
    const double f0 = qvtest::PeakFrequency(takes[0].data() + 8000, 16000, kRate, 80.0, 160.0);
    EXPECT_NEAR(f0, 110.0, 1.1);
}

TEST(VoiceInterface, OtherSampleRatesSingAtThePitchToo) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        VoicePtr v(voice_new(rate, 0.0, 0.0, nullptr));
        voice_set_sustain(v.get(), 1.0);
        // Half a second at either rate. The first third is skipped and the rest measured: at 44100
        // that is 7350 skipped and 14700 used, 22050 in all.
        const int n = int(rate / 2);
        const std::vector<float> out = Render(v.get(), n, 512);
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x));
        }
        EXPECT_NEAR(qvtest::PeakFrequency(out.data() + n / 3, std::size_t(2 * n / 3), rate, 80.0, 160.0),
                    110.0, 1.5);
    }
}

TEST(VoiceInterface, SilentWithoutSustainOrScore) {
    VoicePtr v = NewVoice();
    const std::vector<float> out = Render(v.get(), 4800, 480);
    for (float x : out) {
        // Silence means exact zeros, not merely a low level.
        EXPECT_EQ(x, 0.0f);
    }
    voice_render(v.get(), nullptr, 0); // n = 0 writes nothing
    // The count advances by the samples rendered, so the empty call leaves it at 4800.
    EXPECT_EQ(v->sample_count, 4800u);
}

TEST(VoiceInterface, SustainedVowelsHaveTheirFormants) {
    struct Vowel {
        int index;
        double f1, f2;
    };
    // First two formants of the vowel targets' own articulations (adult male).
    for (const Vowel& vowel : {Vowel{0, 731, 1337}, Vowel{1, 337, 2225}, Vowel{2, 378, 997},
                               Vowel{3, 550, 1770}, Vowel{4, 450, 830}}) {
        SCOPED_TRACE(vowel.index);
        VoicePtr v = NewVoice();
        voice_set_sustained_vowel(v.get(), vowel.index);
        voice_set_sustain(v.get(), 1.0);
        const std::vector<float> out = Render(v.get(), 48000, 1000);
        // The first 0.4 s is skipped so the sound can settle, and the remaining 0.6 s is analysed.
        const std::vector<double> formants = qvtest::EstimateFormants(out.data() + 19200, 28800, kRate);
        ASSERT_GE(formants.size(), 2u);
        // F1 is allowed 12 percent and F2 8 percent.
        EXPECT_NEAR(formants[0], vowel.f1, 0.12 * vowel.f1);
        EXPECT_NEAR(formants[1], vowel.f2, 0.08 * vowel.f2);
    }
}

// The LPC peak nearest to each listed formant, in ascending order: the strong first harmonics of a
// low voice can add a peak of their own below an open vowel's F1.
std::vector<double> NearestPeaks(const std::vector<double>& peaks, const std::vector<double>& listed) {
    // Goes through the listed formants in order and searches only the peaks above the last one
    // picked. With peaks 200, 700, 1200 and listed 731, 1337 it picks 700 and 1200, and the stray
    // 200 is passed over.
    std::vector<double> picked;
    std::size_t next = 0;
    for (double want : listed) {
        // The size of the list stands for "none found yet".
        std::size_t best = peaks.size();
        for (std::size_t p = next; p < peaks.size(); ++p) {
            // Distance is measured on a log scale, so an octave up and an octave down count the
            // same.
            if (best == peaks.size() ||
                std::abs(std::log(peaks[p] / want)) < std::abs(std::log(peaks[best] / want))) {
                best = p;
            }
        }
        // Running out of peaks returns a shorter list, so callers must check the size before
        // indexing.
        if (best == peaks.size()) {
            break;
        }
        picked.push_back(peaks[best]);
        // Keeps the result ascending and stops one peak from serving two formants.
        next = best + 1;
    }
    return picked;
}

TEST(VoiceInterface, FittedVowelsHaveTheirListedFormants) {
    // The tract sets the formants; at 100 Hz the harmonics sample the envelope densely enough for
    // LPC, where the voices' own pitches would pull it onto a harmonic.
    const auto& table = velodrae::phonetics::vowel_target_table();
    const auto fitted = [](std::string_view type, std::string_view symbol) {
        // The rhotic is told by its low F3. The male "ɪ" and "e" (F1 +16%, +15%) and "o" (F1 -10.4%)
        // keep their authored rows: fitted, they cost the male voice words; the search found no row
        // for "ɯ" whose F1 this measure reads within 10%.
        if (type == "male") {
            return symbol != "ɝ" && symbol != "ɪ" && symbol != "e" && symbol != "o" && symbol != "ɯ";
        }
        return symbol != "ɝ";
    };
    for (const auto& [type, f, c] :
         {std::tuple{"male", 0.0, 0.0}, std::tuple{"female", 1.0, 0.0}, std::tuple{"child", 0.0, 1.0}}) {
        for (const auto& [symbol, vowel] : table.at(type)) {
            if (!fitted(type, symbol)) {
                continue;
            }
            SCOPED_TRACE(std::string(type) + " " + symbol);
            VoicePtr v = NewVoice(f, c);
            for (std::size_t i = 0; i < velodrae::phonetics::kArticulatorySlotCount; ++i) {
                if (vowel.artic[i]) {
                    // Writes the row straight into the neutral posture, so vowels that the
                    // sustained vowel index doesn't reach can be tested. Slots the row leaves
                    // empty keep the voice's own neutral value.
                    v->voice->SetNeutral(int(i), *vowel.artic[i]);
                }
            }
            voice_set_pitch(v.get(), 100.0);
            voice_set_sustain(v.get(), 1.0);
            // Half a second is rendered and the second half of it analysed.
            const std::vector<float> out = Render(v.get(), 24000, 1000);
            const std::vector<double> formants =
                NearestPeaks(qvtest::EstimateFormants(out.data() + 12000, 12000, kRate, 16, 5000.0),
                             {vowel.formants[0], vowel.formants[1]});
            ASSERT_EQ(formants.size(), 2u);
            EXPECT_NEAR(formants[0], vowel.formants[0], 0.1 * vowel.formants[0]);
            EXPECT_NEAR(formants[1], vowel.formants[1], 0.1 * vowel.formants[1]);
        }
    }
}

// Two voices run alike up to this point, then one gets the envelope. Dividing its output by the
// other's would give the gain alone, so the expected samples are the plain ones times the gain.
TEST(VoiceInterface, RetriggerEnvelopeFadesOutHoldsSilenceAndFadesIn) {
    VoicePtr a = NewVoice();
    VoicePtr b = NewVoice();
    voice_set_sustain(a.get(), 1.0);
    voice_set_sustain(b.get(), 1.0);
    Render(a.get(), 4800, 480);
    Render(b.get(), 4800, 480);
    a->retrigger = 0; // the envelope alone, on otherwise identical voices
    const std::vector<float> shaped = Render(a.get(), 2000, 500);
    const std::vector<float> plain = Render(b.get(), 2000, 500);
    // In samples at 48 kHz: a linear fade to zero over 144 (3 ms), silence until 576 (12 ms), then
    // a raised cosine up to 1440 (30 ms). The gain is 0.5 at sample 72 and again at 1008.
    for (int k = 0; k < 2000; ++k) {
        double gain = 1.0;
        if (k < 144) {
            gain = 1.0 - k / 144.0;
        } else if (k < 576) {
            gain = 0.0;
        } else if (k < 1440) {
            gain = 0.5 - 0.5 * std::cos(M_PI * (k - 576) / 864.0);
        }
        ASSERT_FLOAT_EQ(shaped[std::size_t(k)], plain[std::size_t(k)] * float(gain)) << k;
    }
    // Once the envelope has run out, the counter returns to its idle value.
    EXPECT_EQ(a->retrigger, VoiceEngine::kNoRetrigger);
}

// The blend is geometric: halfway between 110 and 205 is about 150.2 Hz, not 157.5. Weights are
// limited to 0..1 with NaN taken as 0, and a childness of 1 outweighs any femaleness.
TEST(VoiceInterface, NaturalPitchBlendsThePresets) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(voice_natural_pitch(NewVoice(0, 0).get()), 110.0);
    EXPECT_EQ(voice_natural_pitch(NewVoice(1, 0).get()), 205.0);
    EXPECT_EQ(voice_natural_pitch(NewVoice(0.3, 1).get()), 260.0);
    EXPECT_NEAR(voice_natural_pitch(NewVoice(0.5, 0).get()),
                std::exp(0.5 * std::log(110.0) + 0.5 * std::log(205.0)), 1e-9);
    EXPECT_EQ(voice_natural_pitch(NewVoice(-3, nan).get()), 110.0);
    EXPECT_EQ(voice_natural_pitch(NewVoice(7, 0).get()), 205.0);
}

TEST(VoiceInterface, RefusesAbsurdSampleRates) {
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e9}) {
        // A refused rate is reported by a null voice, which the caller has to check for.
        EXPECT_EQ(voice_new(rate, 0, 0, nullptr), nullptr) << rate;
    }
    // Freeing a null voice must do nothing.
    voice_free(nullptr);
    VoicePtr v(voice_new(96000.0, 0, 0, nullptr));
    ASSERT_NE(v, nullptr);
    // The oversampling factor depends on the rate: 96 kHz runs at 1, 48 kHz at 2.
    EXPECT_EQ(v->voice->Oversampling(), 1);
    EXPECT_EQ(NewVoice()->voice->Oversampling(), 2);
}

TEST(VoiceInterface, SlotsClampAndWrap) {
    VoicePtr v = NewVoice();
    // The cast wraps to a huge unsigned number, which is read back as a negative slot and clamped
    // to row 0.
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), uint32_t(-5)), 80.0f); // row 0
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 0), 80.0f);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 13), 110.0f);
    // Slots below 1000 address the built-in rows, and those past the last row use row 15.
    for (uint32_t slot : {15u, 16u, 999u}) {
        EXPECT_EQ(voice_phrase_lead_ms_legato(v.get(), slot), 85.0f) << slot;
    }
    // Without lyric syllables, lyric slots change nothing and lead by 0 ms.
    EXPECT_EQ(voice_phrase_count(v.get()), 0);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 1000), 0.0f);
    voice_trigger_phrase(v.get(), 1000);
    EXPECT_TRUE(v->voice->score().empty());
    EXPECT_EQ(v->retrigger, VoiceEngine::kNoRetrigger);
    EXPECT_EQ(voice_phrase_id(v.get(), 0), 0xFFFFFFFFu);
    // Triggering by row doesn't clamp as phrase slots do: row 16 is past the end and leaves the
    // score empty.
    voice_trigger_row(v.get(), 16);
    EXPECT_TRUE(v->voice->score().empty());
    voice_trigger_row(v.get(), 3);
    EXPECT_FALSE(v->voice->score().empty());
    EXPECT_EQ(v->retrigger, VoiceEngine::kNoRetrigger); // rows never start the envelope
}

// Lyric slots start at 1000 and the lead depends on how the syllable begins: 95 ms for "tea", 75
// for "me" and 50 for the bare vowel of "oh".
TEST(VoiceInterface, LyricSyllablesLeadByTheirOnsetClass) {
    VoicePtr v = NewVoice(0, 0, "tea me oh");
    ASSERT_EQ(voice_phrase_count(v.get()), 3);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 1000), 95.0f);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 1001), 75.0f);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 1002), 50.0f);
    EXPECT_EQ(voice_phrase_lead_ms(v.get(), 1003), 95.0f); // wraps to syllable 0
    EXPECT_EQ(voice_phrase_id(v.get(), 0), 0u);
    EXPECT_EQ(voice_phrase_id(v.get(), 2), 2u);
    // A negative index clamps to the first syllable, while one past the end gives the no-syllable
    // value.
    EXPECT_EQ(voice_phrase_id(v.get(), -4), 0u);
    EXPECT_EQ(voice_phrase_id(v.get(), 3), 0xFFFFFFFFu);
    // Empty text and text of nothing but white space both give a voice without syllables.
    for (const char* blank : {"", "   \n\t"}) {
        EXPECT_EQ(voice_phrase_count(NewVoice(0, 0, blank).get()), 0);
    }
}

TEST(VoiceInterface, MalformedAndLongLyricsAreSungSafely) {
    // The bytes ff and fe never occur in UTF-8, and c3 lacks its second byte. The 300 repeats push
    // the text past the limit of 256 syllables.
    std::string text = "sing \xff\xfe a \xc3 song ";
    for (int i = 0; i < 300; ++i) {
        text += "la ";
    }
    VoicePtr v = NewVoice(0.2, 0.1, text.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(voice_phrase_count(v.get()), 256);
    voice_set_sustain(v.get(), 1.0);
    // The last syllable that fits, index 255, must still be playable.
    voice_trigger_phrase(v.get(), 1000 + 255);
    voice_trigger_phrase(v.get(), 0xFFFFFFFFu); // negative as a signed slot: row 0
    for (float x : Render(v.get(), 4800, 480)) {
        ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(VoiceInterface, SettersIgnoreNonFiniteValuesAndClamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The guarded voice gets bad values and the plain one gets none. Equal output shows that the
    // bad calls changed nothing.
    VoicePtr guarded = NewVoice();
    VoicePtr plain = NewVoice();
    for (VoiceEngine* v : {guarded.get(), plain.get()}) {
        voice_set_sustain(v, 1.0);
    }
    voice_set_pitch(guarded.get(), nan);
    voice_set_pitch(guarded.get(), inf);
    voice_set_pressure(guarded.get(), nan);
    voice_set_glide(guarded.get(), -inf);
    voice_set_expression(guarded.get(), nan, inf, nan);
    voice_set_vibrato_rate(guarded.get(), nan);
    // The NaN must leave the sustain at 1.0; if it reset the level, the two renders would differ.
    voice_set_sustain(guarded.get(), nan);
    EXPECT_EQ(Render(guarded.get(), 4800, 480), Render(plain.get(), 4800, 480));

    // Finite values out of range are clamped instead of ignored: sustain to 0..1.5, and pitch to
    // something above zero.
    voice_set_sustain(guarded.get(), 2.0);
    EXPECT_EQ(guarded->voice->SustainLevel(), 1.5);
    voice_set_sustain(guarded.get(), -1.0);
    EXPECT_EQ(guarded->voice->SustainLevel(), 0.0);
    voice_set_pitch(guarded.get(), -50.0);
    EXPECT_GT(guarded->voice->controls().pitch_hz, 0.0);
}

// Indices below 0 act as 0 and those above 4 act as 4.
TEST(VoiceInterface, SustainedVowelIndexClamps) {
    VoicePtr low = NewVoice();
    VoicePtr high = NewVoice();
    voice_set_sustained_vowel(low.get(), -1);
    voice_set_sustained_vowel(high.get(), 9);
    VoicePtr a = NewVoice();
    VoicePtr o = NewVoice();
    voice_set_sustained_vowel(a.get(), 0);
    voice_set_sustained_vowel(o.get(), 4);
    EXPECT_EQ(low->voice->articulators().neutral, a->voice->articulators().neutral);
    EXPECT_EQ(high->voice->articulators().neutral, o->voice->articulators().neutral);
    // Shows that the two end vowels differ; without this the equalities above could hold even if
    // the index had no effect.
    EXPECT_NE(a->voice->articulators().neutral, o->voice->articulators().neutral);
}

TEST(VoiceInterface, EveryBuiltinSyllableSingsWithItsLeadTime) {
    // The built-in lead table, the same for normal and legato starts.
    constexpr float kLeadMs[16] = {80, 65, 65, 100, 95, 70, 65, 85, 80, 85, 65, 65, 100, 110, 80, 85};
    // One voice sings all the rows, so from the second on each starts from the state its
    // predecessor left.
    VoicePtr v = NewVoice();
    for (uint32_t row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(voice_phrase_lead_ms(v.get(), row), kLeadMs[row]);
        EXPECT_EQ(voice_phrase_lead_ms_legato(v.get(), row), kLeadMs[row]);
        voice_trigger_phrase(v.get(), row);
        // 0.2 s of each row is checked for level, then 0.05 s is rendered after the release before
        // the next row begins.
        ExpectAudible(Render(v.get(), 9600, 960));
        voice_release_phrase(v.get(), row);
        Render(v.get(), 2400, 960);
    }
}

TEST(VoiceInterface, EnglishAndKoreanLinesSingEverySyllable) {
    struct Line {
        const char* text;
        int syllables;
    };
    // The Korean line has four syllables in each of its two words, which makes eight.
    for (const Line& line : {Line{"hello world", 3}, Line{"사랑해요 노래해요", 8}}) {
        SCOPED_TRACE(line.text);
        VoicePtr v(voice_new(kRate, 0, 0, line.text));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(voice_phrase_count(v.get()), line.syllables);
        for (uint32_t i = 0; i < uint32_t(line.syllables); ++i) {
            SCOPED_TRACE(i);
            voice_trigger_phrase(v.get(), 1000 + i);
            ExpectAudible(Render(v.get(), 9600, 480));
        }
        voice_release_phrase(v.get(), 1000);
        // The sound may die away after the release, so these samples are checked for being finite
        // and not for level.
        for (float x : Render(v.get(), 9600, 480)) {
            ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST(VoiceInterface, AnyBytesGiveAVoiceThatSingsSafely) {
    // The last entry holds an encoded surrogate (ED A0 80) and a sequence above the Unicode range
    // (F4 90), which is also cut short.
    std::vector<std::string> texts = {"", std::string(100 * 1024, 'a'), "\xC3", "\xED\xA0\x80\xF4\x90"};
    std::string long_line;
    while (long_line.size() < 100 * 1024) {
        long_line += "sing \xF0\x9F\x8E\xB5 노래 \xFF~ ";
    }
    texts.push_back(long_line);
    // A fixed seed repeats the same random texts from run to run, so a failure can be reproduced.
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> byte(1, 255); // a C string ends at its first zero
    std::uniform_int_distribution<int> length(0, 64);
    for (int round = 0; round < 200; ++round) {
        std::string text(std::size_t(length(random)), ' ');
        for (char& c : text) {
            c = char(byte(random));
        }
        texts.push_back(text);
    }
    std::vector<float> out(256);
    for (const std::string& text : texts) {
        VoicePtr v(voice_new(kRate, 0.4, 0.2, text.c_str()));
        ASSERT_NE(v, nullptr);
        // Some of these texts may yield no syllables, so the count has just an upper limit, and
        // the triggers below must cope with slots that lead nowhere.
        ASSERT_LE(voice_phrase_count(v.get()), 256);
        voice_trigger_phrase(v.get(), 1000);
        voice_trigger_phrase_legato(v.get(), 1001);
        voice_render(v.get(), out.data(), int32_t(out.size()));
        for (float x : out) {
            ASSERT_TRUE(std::isfinite(x)) << text.size();
        }
    }
}

TEST(VoiceInterface, AudioThreadCallsAllocateNothing) {
    VoicePtr v = NewVoice(0, 0, "sing a little song");
    std::vector<float> out(480);
    VoiceTelemetry telemetry;
    // One block is rendered before counting begins, and the output buffer and telemetry already
    // exist, so first-use work and the test's own storage are left out of the count.
    voice_render(v.get(), out.data(), 480);
    qvtest::AllocationCounter counter;
    const std::size_t arenaBlocks = v->arena->Blocks(); // the arena is not the heap: counted apart
    for (int i = 0; i < 100; ++i) {
        // Over 100 rounds this triggers lyric slots 1000 to 1009 and, midway between them, legato
        // starts and releases of built-in rows 0 to 9.
        if (i % 10 == 0) {
            voice_trigger_phrase(v.get(), 1000 + uint32_t(i / 10));
        }
        if (i % 10 == 5) {
            voice_trigger_phrase_legato(v.get(), uint32_t(i / 10));
            voice_release_phrase(v.get(), uint32_t(i / 10));
        }
        voice_set_pitch(v.get(), 110.0 + i);
        voice_set_expression(v.get(), 0.2, 0.5, 20.0);
        voice_set_sustained_vowel(v.get(), i % 5);
        voice_set_sustain(v.get(), 0.01 * i);
        voice_render(v.get(), out.data(), 480);
        voice_telemetry(v.get(), &telemetry);
    }
    EXPECT_EQ(counter.Count(), 0u);
    // The allocation counter sees the heap alone, so growth inside the arena has to be caught by
    // its own block count.
    EXPECT_EQ(v->arena->Blocks(), arenaBlocks);
}

TEST(VoiceInterface, TelemetryAveragesSinceTheLastCall) {
    VoicePtr v = NewVoice();
    voice_set_sustain(v.get(), 1.0);
    Render(v.get(), 9600, 960);
    VoiceTelemetry t;
    voice_telemetry(v.get(), &t);
    EXPECT_EQ(t.pharynx_count, 18u);
    EXPECT_EQ(t.section_count, 36u);
    EXPECT_GT(t.output_rms, 0.0f);
    EXPECT_GT(t.levels[3], 0.0f);
    EXPECT_GT(t.areas[20], 0.0f);
    // The tract has 36 sections here, so entry 40 lies past the end and stays zero.
    EXPECT_EQ(t.areas[40], 0.0f);
    EXPECT_NEAR(t.f0_hz, 110.0f, 5.0f);
    EXPECT_GT(t.voicing_gate, 0.2f);
    float wave = 0.0f;
    for (float x : t.area_wave) {
        wave = std::max(wave, x);
    }
    EXPECT_GT(wave, 0.05f);
    // Reading the telemetry resets the averages. With nothing rendered since the previous call,
    // the level and the output RMS must read zero.
    voice_telemetry(v.get(), &t);
    EXPECT_EQ(t.output_rms, 0.0f);
    EXPECT_EQ(t.levels[3], 0.0f);
}

} // namespace
