/*
 * Sings a lyric or a held vowel through the voice_* calls and reduces the rendered samples to
 * levels, steps, formants and tails. Sing turns syllables into timed triggers and one release,
 * renders between them and returns the samples with the times that callers use as search windows.
 * Band levels come from FramePower's overlapping 10 ms spectra, plain levels from Power, and
 * formants from EstimateFormants. Each singing call makes and frees its own voice and the measures
 * keep no state, so they can run in any order on a take.
 */
#include "tools/sung_voice/sung_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>

#include "tests/support/spectrum.h"
#include "tests/velodrae/formant_estimate.h"
#include "velodrae.h"

namespace qvsung {
namespace {

constexpr int kFrame = 480; // 10 ms
constexpr int kFft = 512;
// 5 ms at 48 kHz. Frames::hop gives the same step in seconds and QuietestFrame computes times from
// it, so the two must agree.
constexpr int kHop = 240;
// Puts the lowest level Db can give at -300 dB, so a ratio of zero stays finite.
constexpr double kFloor = 1e-30;
constexpr double kF2Window = 0.025;
constexpr double kF2MinHz = 700.0;
constexpr double kSealedLoHz = 1000.0; // a sealed tract lets through only the voice bar below this
constexpr double kSealedHiHz = 8000.0;
constexpr double kMaxF2Jump = 250.0; // Hz a followed F2 may move between frames 5 ms apart

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};

// Rounds to the nearest sample: 0.65 s is 31200. The clamp lets the default end of 1e9 s fit an
// int, as 1e4 s is 480 million samples.
int At(double seconds) {
    return int(std::lround(std::clamp(seconds, -1e4, 1e4) * kRate));
}

// Mean square. Samples outside x count as zero but still divide: 480 samples with only 240 ones
// inside x give 0.5. TailAfter can thus read past the end.
double Power(const std::vector<float>& x, int begin, int count) {
    double sum = 0.0;
    for (int i = std::max(begin, 0); i < std::min(begin + count, int(x.size())); ++i) {
        sum += double(x[std::size_t(i)]) * x[std::size_t(i)];
    }
    return sum / std::max(count, 1);
}

} // namespace

const VoiceShape& Shape(VoiceType type) {
    // Indexed by the enum's value, so the rows must keep the order of VoiceType.
    static const VoiceShape shapes[] = {{"male", 0.0, 0.0}, {"female", 1.0, 0.0}, {"child", 0.0, 1.0}};
    return shapes[int(type)];
}

double Db(double ratio) {
    return 10.0 * std::log10(std::max(ratio, kFloor));
}

Take Sing(VoiceType type, const std::string& lyric, double noteSeconds, bool legato, double tailSeconds,
          double pitchHz) {
    return Sing(type, lyric, noteSeconds, legato, tailSeconds, pitchHz, nullptr);
}

Take Sing(VoiceType type, const std::string& lyric, double noteSeconds, bool legato, double tailSeconds,
          double pitchHz, const BlockWatch& watch) {
    const VoiceShape& shape = Shape(type);
    std::unique_ptr<VoiceEngine, VoiceDeleter> voice(
        voice_new(kRate, shape.femaleness, shape.childness, lyric.c_str()));
    Take take;
    const int count = voice_phrase_count(voice.get());
    if (count <= 0) {
        return take;
    }
    voice_set_pitch(voice.get(), pitchHz > 0.0 ? pitchHz : voice_natural_pitch(voice.get()));
    // Events in samples: the triggers ahead of their notes, then the release.
    struct Event {
        int at;
        int kind; // 0 trigger, 1 legato trigger, 2 release
        std::uint32_t slot;
    };
    std::vector<Event> events;
    const double first = 0.2; // room for the first lead
    for (int k = 0; k < count; ++k) {
        const double note = first + k * noteSeconds;
        take.notes.push_back(note);
        const std::uint32_t slot = 1000u + std::uint32_t(k);
        const bool joined = legato && k > 0;
        // The lead must be of the same kind as the trigger chosen below. A lead of 80 ms before a
        // note at 0.65 s puts the trigger at 0.57 s, sample 27360.
        const float lead =
            joined ? voice_phrase_lead_ms_legato(voice.get(), slot) : voice_phrase_lead_ms(voice.get(), slot);
        take.triggers.push_back(note - lead / 1000.0);
        events.push_back({At(take.triggers.back()), joined ? 1 : 0, slot});
    }
    take.release = first + count * noteSeconds;
    // Events fire in list order, so one due before its predecessor waits for it. A negative time
    // fires before the first block.
    events.push_back({At(take.release), 2, 1000u + std::uint32_t(count - 1)});
    const int total = At(take.release + tailSeconds);
    take.samples.assign(std::size_t(total), 0.0f);
    constexpr int kBlock = 64;
    std::size_t next = 0;
    for (int done = 0; done < total;) {
        while (next < events.size() && events[next].at <= done) {
            const Event& e = events[next++];
            if (e.kind == 0) {
                voice_trigger_phrase(voice.get(), e.slot);
            } else if (e.kind == 1) {
                voice_trigger_phrase_legato(voice.get(), e.slot);
            } else {
                voice_release_phrase(voice.get(), e.slot);
            }
        }
        int n = std::min(kBlock, total - done);
        // Ends the block at the next event, so triggers do not slip to a 64-sample grid: at sample
        // 27328 with an event at 27360, 32 samples are rendered.
        if (next < events.size()) {
            n = std::min(n, std::max(events[next].at - done, 1));
        }
        voice_render(voice.get(), take.samples.data() + done, n);
        done += n;
        if (watch) {
            watch(*voice, done / kRate);
        }
    }
    for (float v : take.samples) {
        take.peak = std::max(take.peak, double(std::abs(v)));
    }
    return take;
}

std::vector<float> Sustain(VoiceType type, int vowel, double seconds) {
    const VoiceShape& shape = Shape(type);
    std::unique_ptr<VoiceEngine, VoiceDeleter> voice(voice_new(kRate, shape.femaleness, shape.childness, nullptr));
    voice_set_pitch(voice.get(), voice_natural_pitch(voice.get()));
    voice_set_sustained_vowel(voice.get(), vowel);
    voice_set_sustain(voice.get(), 1.0);
    std::vector<float> out(std::size_t(At(seconds)));
    voice_render(voice.get(), out.data(), int(out.size()));
    return out;
}

// Frames lie wholly inside x and [from, to], so a stretch under 10 ms gives none and callers test
// for that. The powers are unscaled: only ratios between them mean anything. With hiHz <= loHz
// band stays 0 and total is the one to read.
Frames FramePower(const std::vector<float>& x, double loHz, double hiHz, double from, double to) {
    Frames f;
    const int begin = std::max(0, At(from));
    const int end = std::min(int(x.size()), At(to));
    std::vector<std::complex<double>> buffer(kFft);
    const double binHz = kRate / kFft;
    for (int start = begin; start + kFrame <= end; start += kHop) {
        // The transform works in place, so the 32 zeros that pad a frame to kFft must be restored
        // each time.
        std::fill(buffer.begin(), buffer.end(), 0.0);
        for (int i = 0; i < kFrame; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / kFrame);
            buffer[std::size_t(i)] = w * x[std::size_t(start + i)];
        }
        qvtest::Fft(buffer);
        double total = 0.0;
        double band = 0.0;
        for (int k = 1; k < kFft / 2; ++k) {
            const double p = std::norm(buffer[std::size_t(k)]);
            total += p;
            const double hz = k * binHz;
            // Half-open, so adjoining bands share no bin. Bins are 93.75 Hz apart: 3500 to 8000 Hz
            // takes bins 38 to 85.
            if (hz >= loHz && hz < hiHz) {
                band += p;
            }
        }
        f.total.push_back(total);
        f.band.push_back(band);
    }
    return f;
}

double BandPeakDb(const std::vector<float>& x, double loHz, double hiHz, double from, double to) {
    const Frames f = FramePower(x, loHz, hiHz, from, to);
    if (f.total.empty()) {
        return -300.0;
    }
    // The maxima may come from different frames, so a consonant is set against the loudest part of
    // the vowel.
    return Db(*std::max_element(f.band.begin(), f.band.end()) / *std::max_element(f.total.begin(), f.total.end()));
}

Closure QuietestFrame(const std::vector<float>& x, double from, double to) {
    const Frames all = FramePower(x, 0.0, 500.0);
    const Frames window = FramePower(x, 0.0, 500.0, from, to);
    Closure c;
    if (all.band.empty() || window.total.empty()) {
        return c;
    }
    const std::size_t k =
        std::size_t(std::min_element(window.total.begin(), window.total.end()) - window.total.begin());
    // The frame's centre: frame 8 from 0.53 s gives 0.575 s. This needs from >= 0, as FramePower
    // does not start before sample 0.
    c.time = from + double(k) * window.hop + 0.005;
    c.voiceBarDb = Db(window.band[k] / *std::max_element(all.band.begin(), all.band.end()));
    // The same from and to give the same frames, so k still points at the quietest one.
    const Frames above = FramePower(x, kSealedLoHz, kSealedHiHz, from, to);
    c.aboveDb = Db(above.band[k] / *std::max_element(all.total.begin(), all.total.end()));
    return c;
}

Step LargestStep(const std::vector<float>& x, double peak, StepWindow window) {
    Step best;
    // Bounds the ratio after silence: with a peak of 0.5 the floor is 0.005, so a step of 0.05
    // counts as 10.
    const double floor = 0.01 * peak;
    const std::size_t n = x.size();
    const std::size_t frame = std::size_t(kFrame);
    // The window's first sample for the step from i - 1 to i: the kFrame samples before i - 1, or the
    // kFrame samples centred on the step.
    const auto first = [&](std::size_t i) -> std::ptrdiff_t {
        return window == StepWindow::kBefore ? std::ptrdiff_t(i) - 1 - std::ptrdiff_t(frame)
                                             : std::ptrdiff_t(i) - std::ptrdiff_t(frame / 2);
    };
    const auto energyAt = [&](std::ptrdiff_t k) {
        return k >= 0 && std::size_t(k) < n ? double(x[std::size_t(k)]) * x[std::size_t(k)] : 0.0;
    };
    double energy = 0.0;
    for (std::ptrdiff_t k = first(1); k < first(1) + std::ptrdiff_t(frame); ++k) {
        energy += energyAt(k);
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (i > 1) {
            // Slides the window by one sample instead of summing it anew: for kBefore at i = 1000
            // it covers 519 to 998, so 998 enters and 518 leaves.
            energy += energyAt(first(i) + std::ptrdiff_t(frame) - 1) - energyAt(first(i) - 1);
        }
        // Rounding can leave the running sum slightly below zero, where sqrt would give NaN.
        const double rms = std::max(std::sqrt(std::max(energy, 0.0) / kFrame), floor);
        const double ratio = std::abs(double(x[i]) - double(x[i - 1])) / rms;
        // The earliest of equal steps is kept. In a silent take the ratio is 0/0, which fails this
        // test and leaves the result at zero.
        if (ratio > best.ratio) {
            best.ratio = ratio;
            best.time = double(i) / kRate;
        }
    }
    return best;
}

double CrestDb(const std::vector<float>& x) {
    const Frames f = FramePower(x, 0.0, 0.0);
    if (f.total.empty()) {
        return 0.0;
    }
    double peak = 0.0;
    for (float v : x) {
        peak = std::max(peak, double(std::abs(v)));
    }
    double loudest = 0.0;
    for (std::size_t k = 0; k * kHop + kFrame <= x.size(); ++k) {
        loudest = std::max(loudest, Power(x, int(k) * kHop, kFrame));
    }
    // The frames here are plain mean squares without the Hann window, so a steady sine gives about
    // 3 dB.
    return Db(peak * peak / std::max(loudest, kFloor));
}

double F2At(const std::vector<float>& x, double time) {
    const int begin = At(time - kF2Window / 2.0);
    const int count = At(kF2Window);
    if (begin < 0 || begin + count > int(x.size()) || Power(x, begin, count) <= 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const std::vector<double> peaks = qvtest::EstimateFormants(x.data() + begin, std::size_t(count), kRate, 12);
    // The first peak above F1's range, past the first peak.
    for (std::size_t i = 1; i < peaks.size(); ++i) {
        if (peaks[i] >= kF2MinHz) {
            return peaks[i];
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> F2Track(const std::vector<float>& x, double from, double to) {
    std::vector<double> track;
    double f2 = F2At(x, from);
    if (f2 != f2) {
        return track;
    }
    track.push_back(f2);
    for (double t = from + 0.005; t <= to; t += 0.005) {
        const int begin = At(t - kF2Window / 2.0);
        const int count = At(kF2Window);
        if (begin < 0 || begin + count > int(x.size())) {
            break;
        }
        const std::vector<double> peaks =
            qvtest::EstimateFormants(x.data() + begin, std::size_t(count), kRate, 12);
        // After 1500, peaks of 400, 1300 and 1900 give 1300, 200 Hz away. With 400, 1100 and 1900
        // none is near enough, so f2 keeps 1500 and the track still gains one value per step.
        double distance = kMaxF2Jump;
        for (std::size_t i = 1; i < peaks.size(); ++i) {
            if (std::abs(peaks[i] - track.back()) < distance) {
                distance = std::abs(peaks[i] - track.back());
                f2 = peaks[i];
            }
        }
        track.push_back(f2);
    }
    return track;
}

Formants VowelFormants(const std::vector<float>& x, double from, double to) {
    const int begin = At(from);
    const int count = std::min(At(to), int(x.size())) - begin;
    Formants f;
    if (count <= 0) {
        return f;
    }
    const std::vector<double> peaks = qvtest::EstimateFormants(x.data() + begin, std::size_t(count), kRate);
    // With fewer than two peaks both formants stay 0. Unlike F2At, no lower limit is put on F2.
    if (peaks.size() >= 2) {
        f.f1 = peaks[0];
        f.f2 = peaks[1];
    }
    return f;
}

Tail TailAfter(const std::vector<float>& x, double release) {
    Tail tail;
    const double reference = Power(x, At(release) - kFrame, kFrame);
    const auto level = [&](double t) { return Db(Power(x, At(t), kFrame) / reference); };
    // The last 10 ms after the release that is still within 20 dB of the sung level.
    double t = double(int(x.size()) - kFrame) / kRate;
    // Walks back from the last whole frame, so a dip before a later loud frame does not end the
    // tail early. If no frame is loud enough, it stops at about the release and fall20 is near 0.
    while (t > release && level(t) <= -20.0) {
        t -= 0.001;
    }
    // Times are frame starts: with the release at 1.55 s and the last loud frame at 1.62 s, fall20
    // is 0.07 and the levels are read at 1.65 and 1.67 s.
    tail.fall20 = t - release;
    tail.at30Db = level(t + 0.03);
    tail.at50Db = level(t + 0.05);
    return tail;
}

double BandBalanceDb(const std::vector<float>& x, double from, double to, double lo1, double hi1, double lo2,
                     double hi2) {
    const Frames a = FramePower(x, lo1, hi1, from, to);
    const Frames b = FramePower(x, lo2, hi2, from, to);
    double sa = 0.0;
    double sb = 0.0;
    for (std::size_t i = 0; i < a.band.size(); ++i) {
        sa += a.band[i];
        sb += b.band[i];
    }
    // Four times the energy gives 6 dB. A stretch too short for a frame leaves both sums at 0 and
    // gives -300 dB.
    return Db(sa / std::max(sb, kFloor));
}

} // namespace qvsung
