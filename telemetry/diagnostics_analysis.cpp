/*
 * Turns raw stereo frames, block costs and MIDI bytes into the numbers and text a diagnostics
 * snapshot shows. The functions do not call for a fixed order among themselves: each fills its own
 * part of a meter, scope, snapshot or entry. Only the scope and the cost history carry state from
 * call to call; the spectrum works in scratch memory supplied by the caller.
 */
#include "telemetry/diagnostics_analysis.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSilentLinear = 1e-5f;
constexpr double kScopeSmoothSeconds = 0.06;
constexpr double kScopeScaleSeconds = 1.2;
constexpr float kScopeMinScale = 0.05f;
constexpr float kScopeSilence = 1e-4f;
constexpr float kTriggerFraction = 0.02f;
constexpr int kMinSpectrumFrames = 32;
constexpr float kCostBinMicros = 15.0f;


// Anything at or below 1e-5 (-100 dB), and NaN, which fails the comparison, reads as -120.
float LinearToDb(double x) {
    return x > kSilentLinear ? float(20.0 * std::log10(x)) : -120.0f;
}

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

// Overwrites the oldest cost once full. Until then the valid entries are the first count ones,
// which is what lets the statistics copy from the start of the array.
void BenchCostHistory::Push(float micros) {
    costs[write] = micros;
    write = (write + 1) % kBenchCostHistory;
    count = std::min(count + 1, kBenchCostHistory);
}

// Returns the linear peak, while the meter stores decibels. RMS is taken over both channels
// together, so a constant 1.0 in the left alone reads about -3 dB. An empty tap still counts as
// present, with hasSamples at 0.
float FillStageMeter(StageTapMeter& meter, const float* frames, int count) {
    count = frames == nullptr ? 0 : std::max(count, 0);
    meter.tapPresent = 1;
    meter.hasSamples = count > 0 ? 1 : 0;
    float peak = 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const float l = Sanitised(frames[2 * i]);
        const float r = Sanitised(frames[2 * i + 1]);
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        sum += double(l) * l + double(r) * r;
    }
    meter.peakDb = count > 0 ? LinearToDb(peak) : -120.0f;
    meter.rmsDb = count > 0 ? LinearToDb(std::sqrt(sum / (2.0 * count))) : -120.0f;
    const int n = std::min(count, kBenchWaveformPoints);
    meter.waveformCount = n;
    for (int i = 0; i < n; ++i) {
        // Spreads the points evenly over the block. As i < n the index stays below count, and the
        // 64-bit product cannot overflow.
        const int j = int(std::int64_t(i) * count / n);
        meter.waveform[i] = 0.5f * (Sanitised(frames[2 * j]) + Sanitised(frames[2 * j + 1]));
    }
    return peak;
}

void ResetStageScope(StageScope& scope) {
    std::fill(std::begin(scope.display), std::end(scope.display), 0.0f);
    std::fill(std::begin(scope.target), std::end(scope.target), 0.0f);
    scope.scale = kScopeMinScale;
    scope.silent = 1;
}

// Picks a window that starts on a rising zero crossing, so a steady tone stands still on screen,
// then eases the display towards it. With fewer than two samples the target is zero and the old
// trace fades out.
void CaptureStageScope(StageScope& scope, const float* x, int capacity, int count, double dt) {
    count = x == nullptr ? 0 : std::clamp(count, 0, std::max(capacity, 0));
    float e = 0.0f;
    if (count < 2) {
        std::fill(std::begin(scope.target), std::end(scope.target), 0.0f);
    } else {
        const int win = std::min(count, kBenchScopeWindow);
        const int search = count - win;
        float g = 0.0f;
        for (int i = 0; i < count; ++i) {
            if (std::isfinite(x[i])) {
                g = std::max(g, std::fabs(x[i]));
            }
        }
        // Without a trigger the newest window is shown. The search overwrites start at each
        // crossing, so the latest one that still leaves room for a full window wins.
        double start = search;
        if (search > 0) {
            bool armed = false;
            for (int i = 0; i <= search; ++i) {
                const float v = x[i];
                if (!std::isfinite(v)) {
                    armed = false;
                } else if (v < 0.0f) {
                    // The signal must dip below 2% of its peak on the negative side before a
                    // crossing counts, so small noise around zero does not trigger.
                    armed = armed || v < -kTriggerFraction * g;
                } else if (armed) {
                    const float a = x[i - 1]; // armed only after a finite sample, so i > 0
                    // Places the start between the two samples by linear interpolation: a = -0.1
                    // and v = 0.3 give i - 0.75. While armed, the previous sample is negative, so
                    // the divisor is above zero.
                    start = (i - 1) - double(a) / (double(v) - a);
                    armed = false;
                }
            }
        }
        for (int k = 0; k < kBenchScopePoints; ++k) {
            const double p = start + k * double(win - 1) / (kBenchScopePoints - 1);
            // Stopping at count - 2 keeps x[j + 1] in range; at the very last sample the fraction
            // becomes 1 and yields b.
            const int j = std::min(std::max(int(p), 0), count - 2);
            const float a = Sanitised(x[j]);
            const float b = Sanitised(x[j + 1]);
            scope.target[k] = float(a + (p - j) * (b - a));
        }
        const int from = std::max(int(start), 0);
        const int to = std::min(int(start) + win, count - 1);
        for (int j = from; j <= to; ++j) {
            if (std::isfinite(x[j])) {
                e = std::max(e, std::fabs(x[j]));
            }
        }
    }
    // A zero, negative or non-finite dt gives a blend of 0 and freezes the trace.
    const float a = std::isfinite(dt) && dt > 0.0 ? float(1.0 - std::exp(-dt / kScopeSmoothSeconds)) : 0.0f;
    float largest = 0.0f;
    for (int k = 0; k < kBenchScopePoints; ++k) {
        scope.display[k] += (scope.target[k] - scope.display[k]) * a;
        largest = std::max(largest, std::fabs(scope.display[k]));
    }
    scope.silent = largest < kScopeSilence ? 1 : 0;
    // The scale jumps up at once, so peaks fit, and relaxes over 1.2 s. From 1.0 with a window
    // peak of 0.2 it is about 0.49 after that time. The floor of 0.05 keeps faint noise from being
    // blown up to full height.
    if (e >= scope.scale) {
        scope.scale = e;
    } else if (std::isfinite(dt)) {
        scope.scale = float(e + (scope.scale - e) * std::exp(-std::max(dt, 0.0) / kScopeScaleSeconds));
    }
    scope.scale = std::max(scope.scale, kScopeMinScale);
}

// Forward radix-2 transform of n interleaved re/im pairs, without scaling. The caller must pass a
// power of two for n and room for 2n floats.
void ComplexFftInPlace(float* v, int n) {
    // Puts the input in bit-reversed order, with j counting from the top bit down: for n = 8, 1
    // trades places with 4 and 3 with 6. The i < j test swaps each pair once instead of undoing
    // it.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(v[2 * i], v[2 * j]);
            std::swap(v[2 * i + 1], v[2 * j + 1]);
        }
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double theta = -2.0 * kPi / len;
        const double stepRe = std::cos(theta);
        const double stepIm = std::sin(theta);
        const int half = len / 2;
        for (int block = 0; block < n; block += len) {
            double wr = 1.0;
            double wi = 0.0;
            for (int k = block; k < block + half; ++k) {
                float* a = v + 2 * k;
                float* b = v + 2 * (k + half);
                const double tr = wr * b[0] - wi * b[1];
                const double ti = wr * b[1] + wi * b[0];
                b[0] = float(a[0] - tr);
                b[1] = float(a[1] - ti);
                a[0] = float(a[0] + tr);
                a[1] = float(a[1] + ti);
                // Turns the twiddle factor by one step. nr holds the new real part because wi
                // still needs the old one.
                const double nr = wr * stepRe - wi * stepIm;
                wi = wr * stepIm + wi * stepRe;
                wr = nr;
            }
        }
    }
}

bool FillOutputSpectrum(DiagnosticsSnapshot& snapshot, BenchSpectrumScratch& scratch, const float* frames,
                        int count, double fs) {
    count = std::min(count, kBenchTapFrames);
    if (frames == nullptr || count < kMinSpectrumFrames || !(fs > 0.0)) {
        return false;
    }
    // Halves down to a length that fits, which stays a power of two as the transform needs,
    // provided kBenchTapFrames is one.
    int n = kBenchTapFrames;
    while (n > count) {
        n >>= 1;
    }
    const float* last = frames + 2 * (count - n);
    std::fill(scratch.power, scratch.power + n / 2 + 1, 0.0f);
    double windowSum = 0.0;
    for (int channel = 0; channel < 2; ++channel) {
        windowSum = 0.0;
        for (int k = 0; k < n; ++k) {
            // A Hann window fades both ends to zero to limit leakage between bins. Its sum
            // restarts per channel, so it ends as the sum for one channel and can undo the
            // window's gain below.
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * k / (n - 1));
            windowSum += w;
            scratch.complex[2 * k] = float(w * Sanitised(last[2 * k + channel]));
            scratch.complex[2 * k + 1] = 0.0f;
        }
        ComplexFftInPlace(scratch.complex, n);
        for (int k = 0; k <= n / 2; ++k) {
            const float re = scratch.complex[2 * k];
            const float im = scratch.complex[2 * k + 1];
            // Averages the power of the channels rather than their samples, so opposite-phase
            // content does not cancel.
            scratch.power[k] += 0.5f * (re * re + im * im);
        }
    }
    const double fmax = std::min(fs / 2.0, 20000.0);
    for (int b = 0; b < kBenchSpectrumBands; ++b) {
        const double lo = 20.0 * std::pow(fmax / 20.0, double(b) / kBenchSpectrumBands);
        const double hi = 20.0 * std::pow(fmax / 20.0, double(b + 1) / kBenchSpectrumBands);
        // Skips the DC bin and gives each band at least one bin. At 48 kHz and n = 2048, 20 Hz
        // falls at bin 0.85, which floors to 0 and is raised to 1, so neighbouring low bands can
        // share a bin.
        const int i0 = std::clamp(int(std::floor(lo * n / fs)), 1, n / 2);
        const int i1 = std::clamp(int(std::ceil(hi * n / fs)), i0 + 1, n / 2 + 1);
        float p = 0.0f;
        for (int i = i0; i < i1; ++i) {
            p = std::max(p, scratch.power[i]);
        }
        // With this scaling a full-scale sine centred on a bin in both channels reads about 0 dB;
        // in one channel only, about -3 dB.
        snapshot.spectrumDb[b] = LinearToDb(2.0 * std::sqrt(double(p)) / windowSum);
    }
    snapshot.spectrumBandCount = kBenchSpectrumBands;
    snapshot.spectrumMinHz = 20.0f;
    snapshot.spectrumMaxHz = float(fmax);
    return true;
}

void FillStereoAnalysis(DiagnosticsSnapshot& snapshot, const float* frames, int count) {
    count = frames == nullptr ? 0 : std::max(count, 0);
    double lr = 0.0, ll = 0.0, rr = 0.0, mid = 0.0, side = 0.0;
    for (int i = 0; i < count; ++i) {
        const double l = Sanitised(frames[2 * i]);
        const double r = Sanitised(frames[2 * i + 1]);
        lr += l * r;
        ll += l * l;
        rr += r * r;
        mid += 0.25 * (l + r) * (l + r);
        side += 0.25 * (l - r) * (l - r);
    }
    // Silence in either channel gives 0 rather than a division by zero. Width runs from 0 for
    // identical channels to 1 for opposite ones.
    snapshot.correlation = ll * rr > 1e-12 ? float(std::clamp(lr / std::sqrt(ll * rr), -1.0, 1.0)) : 0.0f;
    snapshot.width = side + mid > 1e-12 ? float(side / (side + mid)) : 0.0f;
    snapshot.stereoValid = count > 0 ? 1 : 0;
    const int m = std::min(count, kBenchStereoPoints);
    snapshot.stereoPointCount = m;
    for (int j = 0; j < m; ++j) {
        const int i = int(std::int64_t(j) * count / m);
        snapshot.stereoLeft[j] = Sanitised(frames[2 * i]);
        snapshot.stereoRight[j] = Sanitised(frames[2 * i + 1]);
    }
}

// Expects costHistogram to be zeroed on entry, because the bins are only added to. An empty
// history leaves the snapshot untouched.
void FillBlockCostStatistics(DiagnosticsSnapshot& s, BenchCostHistory& h) {
    const int c = std::clamp(h.count, 0, kBenchCostHistory);
    if (c < 1) {
        return;
    }
    // Sorts a copy, since Push relies on the positions in costs.
    std::copy(h.costs, h.costs + c, h.sorted);
    std::sort(h.sorted, h.sorted + c);
    const auto percentile = [&](double q) {
        // Nearest rank: with 10 costs, 0.5 picks the 5th smallest and 0.95 rounds 9.5 up to the
        // 10th.
        return h.sorted[std::min(int(std::ceil(c * q)), c) - 1];
    };
    s.blockP50Us = percentile(0.5);
    s.blockP95Us = percentile(0.95);
    s.blockP99Us = percentile(0.99);
    s.blockMaxUs = h.sorted[c - 1];
    // The budget is the block's duration in microseconds: 512 frames at 48 kHz last 10667, so a
    // P99 of 2000 is a load of 18.75%.
    const double budget = s.sampleRate > 0.0 ? s.blockFrames * 1e6 / s.sampleRate : 0.0;
    s.loadPercent = s.sampleRate > 0.0 && budget > 0.0 ? float(s.blockP99Us * 100.0 / budget) : 0.0f;
    for (int i = 0; i < c; ++i) {
        const float bin = h.costs[i] / kCostBinMicros;
        // Bins are 15 microseconds wide, so 47 lands in bin 3. The last bin collects everything
        // slower, and non-finite costs go to bin 0.
        const int k = std::isfinite(bin) ? int(std::clamp(bin, 0.0f, float(kBenchHistogramBins - 1))) : 0;
        s.costHistogram[k] += 1.0f;
    }
}

const char* NoteNameOf(int note) {
    // The second modulo brings negative notes into range: -1 gives 11, a B.
    return kNoteNames[((note % 12) + 12) % 12];
}

int NoteOctaveOf(int note) {
    // Note 60 is C4 and note 0 is C-1.
    return note / 12 - 1;
}

// Writes the line into the entry's own text, cut to fit by snprintf. Channels are shown from 1, so
// status 0x93 is ch4.
void FormatMidiMonitorLine(MidiHistoryEntry& e) {
    const unsigned ch = (e.status & 0x0Fu) + 1u;
    const int d1 = e.data1 & 0x7F;
    const int d2 = e.data2 & 0x7F;
    char name[8];
    std::snprintf(name, sizeof name, "%s%d", NoteNameOf(d1), NoteOctaveOf(d1));
    char* out = e.text;
    const std::size_t size = sizeof e.text;
    switch (e.status & 0xF0) {
    case 0x80:
        std::snprintf(out, size, "NOTE OFF %-4s      ch%u", name, ch);
        break;
    case 0x90:
        if (d2 == 0) {
            std::snprintf(out, size, "NOTE OFF %-4s      ch%u", name, ch);
        } else {
            std::snprintf(out, size, "NOTE ON  %-4s v%3u ch%u", name, unsigned(d2), ch);
        }
        break;
    case 0xA0:
        std::snprintf(out, size, "PAT %-4s %3u ch%u", name, unsigned(d2), ch);
        break;
    case 0xB0:
        std::snprintf(out, size, "CC %3u %3u ch%u", unsigned(d1), unsigned(d2), ch);
        break;
    case 0xC0:
        std::snprintf(out, size, "PROG %3u ch%u", unsigned(d1), ch);
        break;
    case 0xD0:
        std::snprintf(out, size, "AT %3u ch%u", unsigned(d1), ch);
        break;
    case 0xE0:
        // Joins two 7-bit halves, high half in d2, and centres them: 64 and 0 give +0, 127 and 127
        // give +8191.
        std::snprintf(out, size, "PBEND %+5d ch%u", (d2 * 128 + d1) - 8192, ch);
        break;
    default:
        std::snprintf(out, size, "SYS %02X %02X %02X", unsigned(e.status), unsigned(e.data1), unsigned(e.data2));
        break;
    }
}
