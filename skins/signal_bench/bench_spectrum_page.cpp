// SPECTRUM & STEREO (octave bars, feature lines, balance, mid/side scope) and SYSTEM (block costs).
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace bench;

namespace {

constexpr int kOctaveBars = 8;
// Each bar's centre doubles the one before, from 62.5 Hz at bar 0 to 8000 Hz at bar 7. The labels
// are rounded and must follow any change here.
constexpr float kFirstBarHz = 62.5f;
constexpr const char* kBarLabels[kOctaveBars] = {"63", "125", "250", "500", "1k", "2k", "4k", "8k"};
// Full width of the cost plot for the percentile marks; the printed "600 us" label has to match
// it.
constexpr float kHistogramScaleUs = 600.0f;

} // namespace

// Gives bar g the loudest band centred within half an octave of it. If the bands are too wide for
// one to fall there, the nearest band stands in, so the bar does not go empty. No bands at all
// gives -120 dB.
float BenchOctaveLevel(const DiagnosticsSnapshot& s, int g) {
    const int n = std::clamp(s.spectrumBandCount, 0, kBenchSpectrumBands);
    if (n == 0) {
        return -120.0f;
    }
    // Holding the low edge at 1 Hz or more and the high edge at least 1 Hz above it keeps the
    // ratio above 1, so the powers and logs below stay finite for bad limits.
    const double lo = std::max(double(Finite(s.spectrumMinHz)), 1.0);
    const double ratio = std::max(double(Finite(s.spectrumMaxHz)), lo + 1.0) / lo;
    const double centre = kFirstBarHz * std::pow(2.0, g);
    float level = -120.0f;
    bool found = false;
    int nearest = 0;
    double nearestDistance = 1e30;
    for (int j = 0; j < n; ++j) {
        // Bands are equal in log frequency, so the centre is a geometric one. With 3 bands from 20
        // to 20000 Hz, band 1 is centred at 20 * 1000^0.5, about 632 Hz, which is 0.34 octave from
        // the 500 Hz bar and so counts for it.
        const double bandCentre = lo * std::pow(ratio, (j + 0.5) / n);
        const double distance = std::fabs(std::log2(bandCentre / centre));
        const float db = std::isfinite(s.spectrumDb[j]) ? s.spectrumDb[j] : -120.0f;
        if (distance <= 0.5) {
            // The first match replaces the starting -120 instead of being compared with it, so a
            // lower reading is kept as it is.
            level = found ? std::max(level, db) : db;
            found = true;
        }
        // The strict comparison leaves a tie with the lower band.
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = j;
        }
    }
    if (!found) {
        level = std::isfinite(s.spectrumDb[nearest]) ? s.spectrumDb[nearest] : -120.0f;
    }
    return level;
}

void DrawBenchSpectrum(gfx::Canvas* c, const gfx::Rect& r, const DiagnosticsSnapshot& s, bool labels) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const float barWidth = r.Width() / kOctaveBars;
    for (int g = 0; g < kOctaveBars; ++g) {
        // Same -60..0 dB scale as the stage meters. With no bands each level is -120, so the bars
        // vanish and only the labelled form says why.
        const float v = Clamp01((BenchOctaveLevel(s, g) + 60.0f) / 60.0f);
        const float x = r.left + g * barWidth + 1;
        if (v > 0.0f) {
            // A bar is 3 px narrower than its slot; at 292 px wide each slot is 36.5 px and the
            // bar 33.5.
            Fill(c, x, r.bottom - v * r.Height(), x + barWidth - 3, r.bottom, WithAlpha(0xD4A44A, 0.55f + 0.35f * v));
        }
        if (labels) {
            Text(c, kBarLabels[g], x + 2, r.bottom + 10, 7, kDim);
        }
    }
    if (labels && std::clamp(s.spectrumBandCount, 0, kBenchSpectrumBands) == 0) {
        Text(c, "spectrum unavailable", r.left + 8, 0.5f * (r.top + r.bottom), 8, kDim);
    }
}

void DrawBenchStereoScope(gfx::Canvas* c, const gfx::Rect& r, const DiagnosticsSnapshot& s, bool labels) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const float cx = 0.5f * (r.left + r.right);
    const float cy = 0.5f * (r.top + r.bottom);
    Line(c, cx, r.top, cx, r.bottom, kBorder, 0.5f, false);
    Line(c, r.left, cy, r.right, cy, kBorder, 0.5f, false);
    Line(c, r.left, r.top, r.right, r.bottom, 0xB22C2D31, 0.5f, false);
    Line(c, r.left, r.bottom, r.right, r.top, 0xB22C2D31, 0.5f, false);
    if (s.stereoValid != 0) {
        const int n = std::clamp(s.stereoPointCount, 0, kBenchStereoPoints);
        for (int j = 0; j < n; ++j) {
            const float l = Finite(s.stereoLeft[j]);
            const float rr = Finite(s.stereoRight[j]);
            // Turns the left/right plane by 45 degrees. Equal channels give side 0 and a vertical
            // trace, opposite ones a horizontal trace, and a single channel follows one of the
            // diagonals: left only to the upper left, right only to the upper right.
            const float side = std::clamp((rr - l) * 0.7071f, -1.0f, 1.0f);
            const float mid = std::clamp((l + rr) * 0.7071f, -1.0f, 1.0f);
            Dot(c, cx + r.Width() * side * 0.48f, cy - r.Height() * mid * 0.48f, 0.7f, 0xB2E8DCC4);
        }
    }
    if (labels) {
        Text(c, "L", r.left + 3, r.top + 8, 7, kDim);
        Text(c, "M", cx - 2, r.top + 8, 7, kDim);
        Text(c, "R", r.right - 7.2f, r.top + 8, 7, kDim);
    }
}

void DrawBenchSpectrumPage(gfx::Canvas* c, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    DrawBenchPanel(c, {515, 524, 1010, 748}, "SPECTRUM & STEREO", "output analysis");
    DrawBenchSpectrum(c, {525, 552, 817, 664}, s, true);
    DrawBenchStereoScope(c, {829, 552, 1000, 712}, s, true);
    // The features used for the lines are fractions of half the sample rate, so without a rate
    // they have no frequency: 0.1 at 48000 Hz is 2400 Hz.
    if (s.spectralValid != 0 && s.sampleRate > 0.0) {
        const float fractions[2] = {h.smoothedFeatures[0], h.smoothedFeatures[2]};
        const char* letters[2] = {"C", "R"};
        const std::uint32_t colors[2] = {kAccent, kSecondary};
        for (int k = 0; k < 2; ++k) {
            const double f = fractions[k] * s.sampleRate / 2.0;
            if (f > 0.0) {
                // Seven octaves lie between the first and last bars' centres, about x 543 and 799.
                // 1 kHz is 4 octaves up, so it lands near 689, the middle of the "1k" bar.
                // Frequencies beyond either end are pinned there.
                const float x = 543 + 256 * Clamp01(float(std::log2(f / kFirstBarHz) / 7.0));
                Line(c, x, 556, x, 652, colors[k], 0.8f, false);
                Text(c, letters[k], x + 2, 562, 6, colors[k]);
            }
        }
        Text(c,
             Format("centroid %.2f / flat %.2f / rolloff %.2f", double(h.displayedFeatures[0]),
                    double(h.displayedFeatures[1]), double(h.displayedFeatures[2])),
             525, 682, 7, kSecondary);
    } else {
        Text(c, "centroid -- / flatness -- / rolloff --", 525, 682, 7, kSecondary);
    }
    Fill(c, 525, 690, 817, 696, kBorder);
    const float transient = h.smoothedFeatures[3];
    const float harmonic = h.smoothedFeatures[4];
    const char* balance = "TRANSIENT -- / HARMONIC --";
    // Declared outside the branch because balance may point at it until the text is drawn below.
    char balanceText[64];
    // The bar uses the smoothed pair and the percentages the displayed pair, so each sum has its
    // own guard against division by zero. Smoothed values of 0.3 and 0.1 split the bar at 0.75, x
    // 744.
    if (s.analysisValid != 0 && transient + harmonic > 1e-6f) {
        const float f = Clamp01(transient / (transient + harmonic));
        Fill(c, 525, 690, 525 + 292 * f, 696, kAccent);
        Fill(c, 525 + 292 * f, 690, 817, 696, kGreen);
        const float shown = h.displayedFeatures[3] + h.displayedFeatures[4];
        if (shown > 1e-6f) {
            std::snprintf(balanceText, sizeof balanceText, "TRANSIENT %.0f%% / HARMONIC %.0f%%",
                          double(100 * h.displayedFeatures[3] / shown), double(100 * h.displayedFeatures[4] / shown));
            balance = balanceText;
        }
    }
    Text(c, balance, 525, 708, 7, kDim);
    Fill(c, 829, 718, 1000, 722, kBorder);
    if (s.stereoValid != 0) {
        TextRight(c, Format("corr %+.2f / width %.2f", double(Finite(s.correlation)), double(Finite(s.width))), 998,
                  738, 7, kSecondary);
        const float corr = std::clamp(Finite(s.correlation), -1.0f, 1.0f);
        // The bar grows from x 913: a correlation of -0.5 starts at 871 and runs 42 px back to
        // 913, while +0.5 starts at 913. Zero still leaves a 1 px mark.
        const float x = 913 + 84 * std::min(corr, 0.0f);
        Fill(c, x, 718, x + std::max(84 * std::fabs(corr), 1.0f), 722, kGreen);
    } else {
        TextRight(c, "stereo unavailable", 998, 738, 7, kSecondary);
    }
    Text(c, "OUTPUT / logarithmic bands", 525, 724, 8, kSecondary);
    Text(c, "63 Hz - 8 kHz / -60..0 dBFS", 525, 738, 7, kDim);
}

void DrawBenchSystemPage(gfx::Canvas* c, const DiagnosticsSnapshot& s) {
    DrawBenchPanel(c, {1018, 524, 1268, 748}, "SYSTEM", "audio render");
    Fill(c, 1028, 552, 1258, 623, kWell);
    const bool timing = s.timingValid != 0;
    if (timing) {
        // Bars are scaled to the tallest bin, so heights show the shape of the distribution and
        // not counts. If no bin is above zero, nothing is drawn and nothing is divided by zero.
        float m = 0.0f;
        for (float bin : s.costHistogram) {
            m = std::max(m, Finite(bin));
        }
        for (int k = 0; k < kBenchHistogramBins; ++k) {
            const float height = m > 0.0f ? 71 * Finite(s.costHistogram[k]) / m : 0.0f;
            if (height > 0.0f) {
                const float x = 1028 + 230.0f * k / kBenchHistogramBins;
                Fill(c, x, 623 - height, x + 4.75f, 623, kSecondary);
            }
        }
        const float marks[2] = {s.blockP50Us, s.blockP99Us};
        const char* names[2] = {"p50", "p99"};
        const std::uint32_t colors[2] = {kBright, kAccent};
        for (int k = 0; k < 2; ++k) {
            // A mark at 150 us sits a quarter of the way across, 57.5 px in. One beyond 600 us
            // stays at the right edge, while the table below prints its real value.
            const float x = 1028 + 230 * Clamp01(marks[k] / kHistogramScaleUs);
            Line(c, x, 552, x, 623, colors[k], 0.8f, true);
            Text(c, names[k], x + 2, 561, 6, colors[k]);
        }
    } else {
        Text(c, "render cost unavailable", 1037, 587.5f, 8, kDim);
    }
    Text(c, "0", 1028, 632, 6, kDim);
    Text(c, "600 us", 1236.4f, 632, 6, kDim);
    // The time one block lasts, in microseconds: 480 frames at 48000 Hz give 10000. Zero means
    // unknown and prints as "--".
    const double budget = s.blockFrames > 0 && s.sampleRate > 0.0 ? s.blockFrames / s.sampleRate * 1e6 : 0.0;
    char values[6][32];
    // When "--" is chosen the value is still passed; printf ignores surplus arguments, so one call
    // covers both cases.
    std::snprintf(values[0], 32, timing ? "%.0f us" : "--", double(s.blockP50Us));
    std::snprintf(values[1], 32, timing ? "%.0f us" : "--", double(s.blockP99Us));
    std::snprintf(values[2], 32, budget > 0.0 ? "%.0f us" : "--", budget);
    std::snprintf(values[3], 32, timing ? "%.1f%%" : "--", double(s.loadPercent));
    std::snprintf(values[4], 32, timing ? "%llu" : "--", static_cast<unsigned long long>(s.blocksOverBudget));
    std::snprintf(values[5], 32, s.midiValid != 0 ? "%llu" : "--", static_cast<unsigned long long>(s.midiDropped));
    const char* labels[6] = {"block p50", "block p99", "budget", "load p99", "over budget", "MIDI dropped"};
    for (int k = 0; k < 6; ++k) {
        const float y = 648 + 15.0f * k;
        Text(c, labels[k], 1028, y, 8, kDim);
        TextRight(c, values[k], 1258, y, 8, kSecondary);
    }
    Fill(c, 1028, 736, 1258, 740, kBorder);
    if (timing) {
        const float load = Clamp01(s.loadPercent / 100.0f);
        if (load > 0.0f) {
            // The bar stops at full width for loads over 100%, though the figure above keeps
            // counting. The colour changes only above 80%, not at it.
            Fill(c, 1028, 736, 1028 + 230 * load, 740, s.loadPercent > 80.0f ? kAccent : kGreen);
        }
    }
}
