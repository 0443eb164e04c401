#include <gtest/gtest.h>

#include <algorithm>

#include "tools/sung_voice/sung_measures.h"

namespace qvsung {
namespace {

constexpr VoiceType kVoices[] = {VoiceType::kMale, VoiceType::kFemale, VoiceType::kChild};
constexpr double kNote = 0.45;

TEST(SungConsonants, SibilantsHissNearTheVowelsLevel) {
    for (VoiceType v : kVoices) {
        SCOPED_TRACE(Shape(v).name);
        const Take saw = Sing(v, "saw", kNote, false);
        ASSERT_FALSE(saw.samples.empty());
        EXPECT_GT(BandPeakDb(saw.samples, 3500.0, 8000.0), -12.0);
        // A nasal onset has no hiss: the band stays far below.
        EXPECT_LT(BandPeakDb(Sing(v, "my", kNote, false).samples, 3500.0, 8000.0), -20.0);
    }
    for (VoiceType v : {VoiceType::kMale, VoiceType::kFemale}) {
        SCOPED_TRACE(Shape(v).name);
        EXPECT_GT(BandPeakDb(Sing(v, "she", kNote, false).samples, 3500.0, 8000.0), -12.0);
    }
    // The child's /ʃ/ once hissed mostly above 8 kHz (-18.9 dB in the band); now at the limit.
    EXPECT_GT(BandPeakDb(Sing(VoiceType::kChild, "she", kNote, false).samples, 3500.0, 8000.0), -13.0);
}

TEST(SungConsonants, WeakFricativesAreHeardInEveryVoice) {
    // The child's /f/ once lost its noise in the small section behind the lips (-23.6 dB).
    for (VoiceType v : kVoices) {
        for (const char* word : {"thin", "far"}) {
            SCOPED_TRACE(std::string(Shape(v).name) + " " + word);
            EXPECT_GT(BandPeakDb(Sing(v, word, kNote, false).samples, 3500.0, 8000.0), -20.0);
        }
    }
}

TEST(SungConsonants, ABreathedOnsetIsHeard) {
    EXPECT_GT(BandPeakDb(Sing(VoiceType::kMale, "하", kNote, false).samples, 3500.0, 8000.0), -20.0);
    EXPECT_GT(BandPeakDb(Sing(VoiceType::kFemale, "하", kNote, false).samples, 3500.0, 8000.0), -20.0);
    EXPECT_GT(BandPeakDb(Sing(VoiceType::kChild, "하", kNote, false).samples, 3500.0, 8000.0), -20.0);
}

TEST(SungConsonants, StopReleasesDoNotClick) {
    for (VoiceType v : kVoices) {
        for (const char* line : {"dog", "한국어", "kick", "big", "hot", "saw", "far"}) {
            SCOPED_TRACE(std::string(Shape(v).name) + " " + line);
            const Take t = Sing(v, line, kNote, true);
            // Against the silence before it any burst stands out; against its own 10 ms no step may.
            EXPECT_LT(LargestStep(t.samples, t.peak, StepWindow::kBefore).ratio, 10.0);
            EXPECT_LT(LargestStep(t.samples, t.peak, StepWindow::kAround).ratio, 6.0);
            EXPECT_LT(CrestDb(t.samples), 12.0);
        }
    }
}

// The hiss before a phrase's voice sets in (above 2 kHz, against the take's loudest 10 ms), dB: the
// frames before the first whose power below 500 Hz comes within 20 dB of its loudest.
double HissBeforeVoiceDb(const Take& t) {
    const Frames low = FramePower(t.samples, 0.0, 500.0);
    const Frames high = FramePower(t.samples, 2000.0, 8000.0);
    const double lowPeak = *std::max_element(low.band.begin(), low.band.end());
    const double peak = *std::max_element(low.total.begin(), low.total.end());
    double hiss = 0.0;
    for (std::size_t k = 0; k < low.band.size() && low.band[k] < 0.01 * lowPeak; ++k) {
        hiss = std::max(hiss, high.band[k]);
    }
    return Db(hiss / peak);
}

TEST(SungConsonants, AVoicedOnsetStartsWithoutHiss) {
    // The first gesture once squeezed the shut tract's air out through the lips, 40 dB under the vowel
    // in the female "we" (heard as "free").
    for (VoiceType v : kVoices) {
        for (const char* line : {"we", "my", "you"}) {
            SCOPED_TRACE(std::string(Shape(v).name) + " " + line);
            const Take t = Sing(v, line, kNote, true);
            EXPECT_LT(HissBeforeVoiceDb(t), -45.0);
        }
    }
}

TEST(SungConsonants, AVoicedStopKeepsAVoiceBar) {
    // Whatever vowel comes before it: the child's /b/ after /ə/ and /d/ after /i/ once fell silent as
    // the pressure behind them built up (-52.4 and -36.2 dB).
    for (VoiceType v : kVoices) {
        for (const char* line : {"ago", "a bee", "see dad"}) {
            SCOPED_TRACE(std::string(Shape(v).name) + " " + line);
            const Take t = Sing(v, line, kNote, true);
            ASSERT_EQ(t.notes.size(), 2u);
            EXPECT_GT(QuietestFrame(t.samples, t.notes[1] - 0.12, t.notes[1] + 0.02).voiceBarDb, -35.0);
        }
    }
}

TEST(SungConsonants, ALegatoTipStopClosesTheTract) {
    // Its closure once only narrowed to a buzzing slit (1-8 kHz at -28 to -42 dB).
    for (VoiceType v : kVoices) {
        SCOPED_TRACE(Shape(v).name);
        const Take t = Sing(v, "a day", kNote, true);
        ASSERT_EQ(t.notes.size(), 2u);
        const Closure closure = QuietestFrame(t.samples, t.notes[1] - 0.12, t.notes[1] + 0.02);
        EXPECT_LT(closure.aboveDb, -44.0);
        EXPECT_GT(closure.voiceBarDb, -35.0);
    }
}

TEST(SungConsonants, ALegatoDiphthongGlidesBeforeTheNextSyllable) {
    const Take held = Sing(VoiceType::kMale, "my", 0.6, false);
    const Take line = Sing(VoiceType::kMale, "my way", kNote, true);
    const std::vector<double> heldTrack = F2Track(held.samples, held.notes[0] + 0.06, held.release + 0.08);
    const std::vector<double> lineTrack = F2Track(line.samples, line.notes[0] + 0.06, line.notes[1] - 0.02);
    ASSERT_FALSE(heldTrack.empty());
    ASSERT_FALSE(lineTrack.empty());
    const double heldRise = heldTrack.back() - heldTrack.front();
    ASSERT_GT(heldRise, 200.0); // /aɪ/ rises
    EXPECT_GT(*std::max_element(lineTrack.begin(), lineTrack.end()) - lineTrack.front(), 0.8 * heldRise);
}

TEST(SungConsonants, PhraseTailsFallWithin50Ms) {
    // The exhale after a final /g/ once left a breath and a thump 32-38 dB under the vowel there.
    for (VoiceType v : kVoices) {
        for (const char* line : {"dog", "my way", "saw"}) {
            SCOPED_TRACE(std::string(Shape(v).name) + " " + line);
            const Take t = Sing(v, line, kNote, true);
            EXPECT_LT(TailAfter(t.samples, t.release).at50Db, -40.0);
        }
    }
}

TEST(SungConsonants, SameTakeTwice) {
    const Take a = Sing(VoiceType::kFemale, "saw", kNote, false);
    const Take b = Sing(VoiceType::kFemale, "saw", kNote, false);
    EXPECT_EQ(a.samples, b.samples);
}

} // namespace
} // namespace qvsung
