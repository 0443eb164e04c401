// The signal chain: ten stage columns with scope, meter and numbers, and the bloom meter.
#include "gfx/path.h"
#include "gfx/shader.h"
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

using namespace bench;

namespace {

// The pitch leaves 8.6 px between columns, the length of the connector drawn after each stage.
constexpr float kColumnPitch = 124.6f;
constexpr float kColumnWidth = 116.0f;
constexpr std::uint32_t kMeterStops[4] = {0xFF6B5A3C, 0xFFD4A44A, 0xFFF3935F, 0xFFDF6A3C};
// Positions are fractions of the -60..0 dB scale: 0.7 is -18 dB and 0.94 is -3.6 dB.
constexpr float kMeterStopPositions[4] = {0.0f, 0.7f, 0.94f, 1.0f};

// A dB value printed as the columns print it: "-inf" at or below -100.
void FormatDb(char* out, int size, float db, const char* format) {
    // NaN and both infinities print as "-inf" too. The format must take exactly one double.
    if (!std::isfinite(db) || db <= -100.0f) {
        std::snprintf(out, std::size_t(size), "-inf");
    } else {
        std::snprintf(out, std::size_t(size), format, double(db));
    }
}

void StrokePolyline(gfx::Canvas* c, const gfx::Path& path, std::uint32_t color, float width) {
    gfx::Paint p(color);
    p.SetAntiAlias(true);
    p.SetStroke(true);
    p.SetStrokeWidth(width);
    // Round joins stop the sharp turns of a waveform from growing long mitre spikes.
    p.SetStrokeJoin(gfx::Paint::Join::kRound);
    c->DrawPath(path, p);
}

} // namespace

// Maps -60..0 dB to 0..1, so -30 gives 0.5. Levels outside are pinned to the ends, and a
// non-finite one reads as empty.
float BenchMeterFromDb(float db) {
    const float d = std::isfinite(db) ? db : -120.0f;
    return std::clamp((d + 60.0f) / 60.0f, 0.0f, 1.0f);
}

void DrawBenchMeterColumn(gfx::Canvas* c, const gfx::Rect& r, const BenchMeter& m, bool tapPresent,
                          bool rmsAvailable) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const float h = r.Height();
    for (int k = 0; k <= 5; ++k) {
        // Five equal steps over 60 dB put a tick every 12 dB.
        const float y = r.top + k * h / 5;
        Line(c, r.left - 1, y, r.right + 1, y, 0x992C2D31, 0.6f, true);
    }
    if (!tapPresent) {
        return;
    }
    const float w = r.Width();
    // Peak takes the left half and RMS the right, with a 2 px gap: a 20 px meter gives 9 px to
    // each.
    const float peakWidth = (w - 2) / 2;
    const float peak = BenchMeterFromDb(m.fallingPeakDb) * h;
    if (peak > 0.0f) {
        gfx::Paint p;
        // The gradient spans the whole meter, not the bar, so a colour always marks the same
        // level. A bar at -30 dB shows just the lower half of the ramp.
        p.SetShader(gfx::Shader::MakeLinearGradient({r.left, r.bottom}, {r.left, r.top}, kMeterStops,
                                                    kMeterStopPositions, 4, gfx::TileMode::kClamp));
        c->DrawRect(gfx::Rect{r.left, r.bottom - peak, r.left + peakWidth, r.bottom}, p);
    }
    if (rmsAvailable) {
        // The history holds a mean square, so the root comes before the log: 0.25 gives 0.5, about
        // -6 dB, or 0.9 of the height. The threshold keeps log10 away from zero.
        const float root = std::sqrt(std::max(m.meanSquare, 0.0f));
        const float rms = BenchMeterFromDb(root > 1e-5f ? 20.0f * std::log10(root) : -120.0f) * h;
        if (rms > 0.0f) {
            Fill(c, r.left + peakWidth + 2, r.bottom - rms, r.right, r.bottom, kSecondary);
        }
    }
    // A hold between -100 and -60 dB still draws, resting on the bottom edge; at -100 or below
    // there is no line.
    if (m.holdDb > -100.0f) {
        const float y = r.bottom - BenchMeterFromDb(m.holdDb) * h;
        Line(c, r.left, y, r.right, y, kBright, 1.2f, true);
    }
}

// Draws one of three things over the centre line: the raw waveform when no scope is valid, the
// scaled scope trace, or a short text. A scope flagged silent while its peak is above -100 dB
// leaves the centre line alone.
void DrawBenchTapWave(gfx::Canvas* c, const gfx::Rect& r, const StageTapMeter& st, std::uint32_t accent) {
    Fill(c, r.left, r.top, r.right, r.bottom, kWell);
    const float mid = 0.5f * (r.top + r.bottom);
    Line(c, r.left, mid, r.right, mid, kBorder, 0.5f, false);
    const int n = std::clamp(st.waveformCount, 0, kBenchWaveformPoints);
    const char* text = nullptr;
    if (st.hasSamples != 0 && n > 1) {
        if (st.scopeValid == 0) {
            gfx::Path path;
            for (int i = 0; i < n; ++i) {
                const float x = r.left + r.Width() * i / (n - 1);
                // Clamped samples reach at most 0.46 of the height from the middle, so this trace
                // needs no clip. The n > 1 test above keeps n - 1 from being zero.
                const float y = mid - r.Height() * std::clamp(Finite(st.waveform[i]), -1.0f, 1.0f) * 0.46f;
                i == 0 ? path.MoveTo(x, y) : path.LineTo(x, y);
            }
            StrokePolyline(c, path, accent, 0.85f);
        } else if (st.peakDb <= -100.0f) {
            text = "silent";
        } else if (st.scopeSilent == 0) {
            // A scale of 0.5 doubles the trace. The 0.05 floor limits the gain to 20.
            const float k = 1.0f / std::max(FiniteOr(st.scopeScale, 1.0f), 0.05f);
            gfx::Path path;
            // Takes every second point, then a single step at the end so that an even count still
            // reaches the right edge: 8 points would visit 0, 2, 4, 6 and 7.
            for (int i = 0; i < kBenchScopePoints; i = i == kBenchScopePoints - 2 ? i + 1 : i + 2) {
                const float x = r.left + r.Width() * i / (kBenchScopePoints - 1);
                // The trace may overshoot to 0.55 of the height, past the box edge, so the clip
                // below cuts it off there.
                const float y = mid - r.Height() * std::clamp(Finite(st.scope[i]) * k, -1.1f, 1.1f) * 0.5f;
                i == 0 ? path.MoveTo(x, y) : path.LineTo(x, y);
            }
            const int saved = c->Save();
            c->ClipRect(r, true);
            StrokePolyline(c, path, accent, 0.85f);
            c->RestoreToCount(saved);
        }
    } else {
        text = st.tapPresent != 0 ? "silent" : "tap n/a";
    }
    if (text != nullptr) {
        Text(c, text, r.left + 3, mid + 3, 7, kDim);
    }
}

void DrawBenchBloomMeter(gfx::Canvas* c, float x, float y, float w, float h, const DiagnosticsSnapshot& s,
                         bool full) {
    const float f = Clamp01(s.bloomFeedback);
    gfx::Path bowl;
    bowl.MoveTo(x, y);
    bowl.CubicTo(x, y + h, x + w, y + h, x + w, y);
    StrokePolyline(c, bowl, WithAlpha(0xD4A44A, 0.3f + 0.7f * f), 0.65f + 2.0f * f);
    if (f > 0.001f) {
        for (int k = 0; k < 5; ++k) {
            // Five dots a fifth of a lap apart move 0.18 laps a second, about 5.6 s for each lap.
            // The fraction is taken in double because a float would lose it as the time grows.
            const double v = 0.2 * k + 0.18 * (std::isfinite(s.time) ? s.time : 0.0);
            const float u = float(v - std::floor(v));
            // This is the bowl's own Bezier curve worked out at u, so the dots ride on the stroke.
            // At u = 0.5 a dot is at half the width and 0.75 h down. Changing the bowl's control
            // points means changing this too.
            Dot(c, x + w * (3 * u * u - 2 * u * u * u), y + 3 * h * u * (1 - u), 1.2f, WithAlpha(0xD4A44A, f));
        }
    }
    if (full) {
        // A feedback of 0.5 prints as 50% and -6.0 dB; the threshold avoids the log of zero.
        const float db = f > 1e-5f ? 20.0f * std::log10(f) : -120.0f;
        Text(c, Format("BLOOM FEEDBACK  %.0f%%   %.1f dB", double(100 * f), double(db)), x + 0.32f * w, y + 4, 9,
             kGold);
    } else {
        Text(c, Format("BLOOM %.0f%%", double(100 * f)), x + w + 6, y + 4, 7, kGold);
    }
}

// Meters and the peak and RMS figures come from the history, while the wave, crest and connector
// read the snapshot directly. The two can therefore differ within one frame.
void DrawBenchSignalChainPage(gfx::Canvas* c, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    DrawBenchPanel(c, {12, 36, 1268, 270}, "SIGNAL CHAIN", "peak / rms / crest   -60..0 dBFS / 43 ms window");
    for (int i = 0; i < kBenchStageCount; ++i) {
        const StageTapMeter& st = s.stages[i];
        const bool tap = st.tapPresent != 0;
        const bool rms = tap && st.rmsAvailable != 0;
        const float x0 = 22 + kColumnPitch * i;
        const float x1 = x0 + kColumnWidth;
        Fill(c, x0, 61, x1, 239, kWell);
        Outline(c, x0, 61, x1, 239, 3, kBorder, 0.75f);
        Text(c, kBenchStageLabels[i], x0 + 6, 74, 8, tap ? kBright : kDim, true);
        const std::uint32_t accent = i == kStageResB ? kGold : i == kStageCloud ? 0xFFD68063 : kBright;
        DrawBenchTapWave(c, {x0 + 6, 82, x1 - 6, 121}, st, accent);
        DrawBenchMeterColumn(c, {x0 + 7, 131, x0 + 27, 222}, h.meters[i], tap, st.rmsAvailable != 0);
        char text[32] = "--";
        if (tap) {
            FormatDb(text, sizeof text, h.displayedPeakDb[i], "%.1f");
        }
        TextRight(c, text, x1 - 7, 143, 13, kBright);
        // The buffer is shared by the three figures, so it is reset before each one; otherwise a
        // missing value would repeat the figure above it.
        std::snprintf(text, sizeof text, "--");
        if (rms) {
            FormatDb(text, sizeof text, h.displayedRmsDb[i], "%.1f");
        }
        TextRight(c, text, x1 - 7, 172, 10, kSecondary);
        std::snprintf(text, sizeof text, "--");
        // Crest is a difference of levels: a peak of -6 and an RMS of -18 print 12.0. It is left
        // out when either sits at the floor, where the difference means nothing.
        if (rms && st.peakDb > -100.0f && st.rmsDb > -100.0f) {
            std::snprintf(text, sizeof text, "%.1f", double(st.peakDb - st.rmsDb));
        }
        TextRight(c, text, x1 - 7, 200, 9, kSecondary);
        const char* note = st.summary;
        if (note[0] == '\0') {
            // The stage's own summary wins. Without one, the delay and limiter stages show their
            // fixed notes whether or not a tap is present; any other stage shows a note only when
            // its tap is absent.
            note = i == kStageDelay ? "Tier 1 tap" : i == kStageLimiter ? "GR n/a" : tap ? "" : "unavailable";
        }
        if (note[0] != '\0') {
            const int saved = c->Save();
            c->ClipRect({x0 + 4, 227, x1 - 4, 238}, true);
            Text(c, note, x0 + 6, 234, 7, kDim);
            c->RestoreToCount(saved);
        }
        if (i < kBenchStageCount - 1) {
            // The connector brightens with this stage's peak: alpha is 0.2 at -60 dB, 0.6 at -30
            // and 1.0 at 0.
            Line(c, x1, 102, x1 + 8.6f, 102, WithAlpha(0xDF6A3C, 0.2f + 0.8f * BenchMeterFromDb(st.peakDb)), 1.5f,
                 true);
        }
    }
    DrawBenchBloomMeter(c, 208, 241, 500, 15, s, true);
}
