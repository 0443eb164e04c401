#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct VoiceEngine;

// Listener-side measures of the sung voice: everything here sings through the public voice_*
// interface and reads only the rendered samples.
namespace qvsung {

constexpr double kRate = 48000.0;

enum class VoiceType { kMale, kFemale, kChild };

struct VoiceShape {
    const char* name;
    double femaleness;
    double childness;
};
const VoiceShape& Shape(VoiceType type);

// One sung line: the lyric's syllables on notes of `noteSeconds`, each triggered its lead time early
// (the first re-articulated, the others legato when `legato`), the last released at its note's end,
// then `tailSeconds` of what follows. A `pitchHz` of 0 sings at the voice's natural pitch.
struct Take {
    std::vector<float> samples;
    std::vector<double> notes;    // note start of each syllable, s
    std::vector<double> triggers; // when each syllable was triggered, s
    double release = 0.0;      // time of the release, s
    double peak = 0.0;         // largest |sample|
};
Take Sing(VoiceType type, const std::string& lyric, double noteSeconds, bool legato,
          double tailSeconds = 0.4, double pitchHz = 0.0);
// The same, calling `watch` after every rendered block with the voice and the time at the block's
// end (s), for tools that look inside the voice as it sings.
using BlockWatch = std::function<void(const VoiceEngine& voice, double seconds)>;
Take Sing(VoiceType type, const std::string& lyric, double noteSeconds, bool legato, double tailSeconds,
          double pitchHz, const BlockWatch& watch);

// A sustained vowel (index of the sustained-vowel table) held for `seconds`.
std::vector<float> Sustain(VoiceType type, int vowel, double seconds);

// Power of 10 ms frames (Hann, 5 ms hop) in a band, and over all frequencies when hi <= lo.
struct Frames {
    double hop = 0.005; // s between frame starts
    std::vector<double> total, band;
};
Frames FramePower(const std::vector<float>& x, double loHz, double hiHz, double from = 0.0,
                  double to = 1e9);

double Db(double powerRatio);

// The loudest 10 ms of the band against the loudest 10 ms overall, dB.
double BandPeakDb(const std::vector<float>& x, double loHz, double hiHz, double from = 0.0, double to = 1e9);

// The closure of a stop inside [from, to]: the quietest 10 ms there, its level below 500 Hz against
// the loudest 10 ms below 500 Hz of the take, and its level at 1-8 kHz against the loudest 10 ms of
// the take (far down only when the tract is sealed), dB.
struct Closure {
    double time = 0.0;
    double voiceBarDb = 0.0;
    double aboveDb = 0.0;
};
Closure QuietestFrame(const std::vector<float>& x, double from, double to);

// The largest sample-to-sample step against the RMS of the 10 ms before it, or of the 10 ms around it
// (floored at 1% of the take's peak, so that a step out of silence counts against an audible level).
// Before it a click out of a quiet closure stands out, but so does the rise of a noise; around it the
// many small steps of a noise do not, but a burst louder than the vowel hides in its own energy, which
// the crest below shows.
struct Step {
    double ratio = 0.0;
    double time = 0.0;
};
enum class StepWindow { kBefore, kAround };
Step LargestStep(const std::vector<float>& x, double peak, StepWindow window);

// The largest |sample| against the RMS of the loudest 10 ms, dB: 9-11 dB for a sung vowel.
double CrestDb(const std::vector<float>& x);

// F2 (Hz) of the 25 ms around a time; NaN when no second formant is found.
double F2At(const std::vector<float>& x, double time);
// F2 followed from `from` to `to` in 5 ms steps, each frame taking the LPC peak nearest the last value
// (F1 excluded, at most 250 Hz away). Empty when no F2 is found at `from`.
std::vector<double> F2Track(const std::vector<float>& x, double from, double to);

// F1 and F2 of a stretch (LPC over the stretch).
struct Formants {
    double f1 = 0.0, f2 = 0.0;
};
Formants VowelFormants(const std::vector<float>& x, double from, double to);

// The end of a take: the last 10 ms after the release that lies within 20 dB of the 10 ms just before
// the release (s after the release), and the levels 30 ms and 50 ms after it, against the same
// reference.
struct Tail {
    double fall20 = 0.0; // s after the release
    double at30Db = 0.0;
    double at50Db = 0.0;
};
Tail TailAfter(const std::vector<float>& x, double release);

// Energy of a band against another over a stretch, dB.
double BandBalanceDb(const std::vector<float>& x, double from, double to, double lo1, double hi1, double lo2,
                     double hi2);

} // namespace qvsung
