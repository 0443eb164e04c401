// PARTICLES: the cloud's tape with heads and splices, the grain field and one row per head.
#include "skins/signal_bench/bench_drawing.h"
#include "skins/signal_bench/signal_bench.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace bench;

namespace {

// Paints the particle panel straight from one snapshot, in fixed design units, and keeps no state
// between frames. The tape well comes first, with the waveform and then the write, head and splice
// marks over it. Below it each grain becomes a dot whose place, size and opacity come from its own
// fields, beside one readout row per head. Counts are clamped before they bound a loop, and
// positions are clamped to 0..1 so that marks stay inside their wells.
constexpr float kTapeLeft = 660, kTapeTop = 307, kTapeRight = 1258, kTapeBottom = 369;
constexpr float kTapeWidth = kTapeRight - kTapeLeft;
constexpr float kTapeMid = 338;
constexpr float kFieldLeft = 660, kFieldTop = 387, kFieldRight = 1107, kFieldBottom = 503;
constexpr float kFieldMid = 445;
constexpr double kSpliceLifeSeconds = 2.5;
constexpr float kPi = 3.14159265f;

} // namespace

void DrawBenchGrainsPage(gfx::Canvas* c, const DiagnosticsSnapshot& s) {
    DrawBenchPanel(c, {650, 278, 1268, 516}, "PARTICLES",
                   Format("%s / TAPE %.1f s / %s / FB %.2f", s.cloudModeName[0] != '\0' ? s.cloudModeName : "--",
                          double(Finite(s.cloudLengthSeconds)), s.cloudFreeze != 0 ? "FREEZE" : "WRITE",
                          double(Finite(s.bloomFeedback))));
    Fill(c, kTapeLeft, kTapeTop, kTapeRight, kTapeBottom, kWell);
    if (s.tapeWaveformValid != 0) {
        const int n = std::clamp(s.tapeWaveformCount, 0, kBenchTapePoints);
        const std::uint32_t color = s.cloudFreeze != 0 ? 0xA58FD8B4 : 0xA5B8A98B;
        for (int k = 0; k < n; ++k) {
            // Dividing by n rather than n - 1 leaves the last column one step short of the right
            // edge: n = 4 gives x = 660, 809.5, 959 and 1108.5.
            const float x = kTapeLeft + kTapeWidth * k / std::max(n, 1);
            const float a = Clamp01(std::fabs(Finite(s.tapeWaveform[k])));
            // Full scale gives a half height of 29.76, so a column spans 308.24 to 367.76 and
            // stays inside the well of 307 to 369.
            const float half = 62 * a * 0.48f;
            Line(c, x, kTapeMid - half, x, kTapeMid + half, color, 1.5f, true);
        }
        const float x = kTapeLeft + kTapeWidth * Clamp01(s.cloudWritePosition);
        Line(c, x, kTapeTop, x, kTapeBottom, kAccent, 1, false);
        Text(c, "W", x + 2, 316, 7, kAccent);
    } else {
        Text(c, "tape waveform unavailable", 668, kTapeMid, 8, kDim);
    }
    for (int h = 0; h < kBenchHeads; ++h) {
        if (s.heads[h].enabled == 0) {
            continue;
        }
        const float x = kTapeLeft + kTapeWidth * Clamp01(s.heads[h].position);
        Line(c, x, kTapeTop, x, kTapeBottom, HeadColor(h), 1, true);
        Text(c, Format("%d", h + 1), x + 2, 365, 8, HeadColor(h));
    }
    const int splices = std::clamp(s.spliceCount, 0, kBenchSplices);
    for (int i = 0; i < splices; ++i) {
        const SpliceView& sp = s.splices[i];
        // The fade is linear in age: a splice 1 s old gives 1 - 1 / 2.5 = 0.6, and one 2.5 s old
        // or more gives 0 and is skipped. A time ahead of the snapshot's clamps to 1.
        const float fade = Clamp01(float(1.0 - (s.time - sp.time) / kSpliceLifeSeconds));
        if (!(fade > 0.0f)) {
            continue;
        }
        const float x = kTapeLeft + kTapeWidth * Clamp01(sp.position);
        const float strength = Clamp01(sp.strength);
        // The added 4 keeps a splice of zero strength visible. Strength 0.5 gives a height of 11
        // and, before the fade, an opacity of 0.675.
        const float height = 14 * strength + 4;
        const std::uint32_t color = WithAlpha(HeadColor(sp.head), fade * (0.35f + 0.65f * strength));
        Line(c, x, kTapeBottom - height, x, kTapeBottom, color, 1.2f, true);
        Dot(c, x, kTapeBottom - height, 1.5f, color);
    }

    Fill(c, kFieldLeft, kFieldTop, kFieldRight, kFieldBottom, kWell);
    Text(c, "x: tape position / y: pitch ratio / size: amp x env", 660, 381, 7, kDim);
    const float guides[3] = {kFieldTop, kFieldMid, kFieldBottom};
    const char* guideLabels[3] = {"x2", "x1", "x0.5"};
    for (int k = 0; k < 3; ++k) {
        Line(c, kFieldLeft, guides[k], kFieldRight, guides[k], kBorder, 0.6f, true);
        TextRight(c, guideLabels[k], 1104, guides[k] + 8, 6, kDim);
    }
    const int grains = std::clamp(s.grainCount, 0, kBenchGrains);
    for (int g = 0; g < grains; ++g) {
        const GrainView& grain = s.grains[g];
        const float x = kFieldLeft + (kFieldRight - kFieldLeft) * Clamp01(grain.position);
        // The clamp bounds log2 to -1..1, and a non-finite ratio falls back to the centre line.
        const float ratio = std::isfinite(grain.pitchRatio) ? std::clamp(grain.pitchRatio, 0.5f, 2.0f) : 1.0f;
        // One octave is 55.68 units, so ratio 2 lands at 389.32 and ratio 0.5 at 500.68, both just
        // inside the field's edges.
        const float y = kFieldMid - std::log2(ratio) * 116 * 0.48f;
        // A half-sine over the phase is zero at both ends and peaks at 0.5. Phase 0.25 with
        // amplitude 0.8 gives e of about 0.57, hence a radius near 2.7. At e = 0 the dot keeps
        // radius 0.7 and opacity 0.25.
        const float e = std::sin(kPi * Clamp01(grain.phase)) * Clamp01(grain.amplitude);
        Dot(c, x, y, 3.5f * e + 0.7f, WithAlpha(HeadColor(grain.head), 0.75f * e + 0.25f));
    }
    if (s.grainsValid == 0) {
        Text(c, "grain snapshots unavailable", 668, kFieldMid, 8, kDim);
    }

    for (int h = 0; h < kBenchHeads; ++h) {
        const HeadView& head = s.heads[h];
        const float y0 = 387 + 38.0f * h;
        const std::uint32_t color = HeadColor(h);
        Fill(c, 1117, y0, 1258, y0 + 34, kWell);
        Fill(c, 1117, y0, 1119, y0 + 34, color);
        Text(c, Format("HEAD %d      %d/32", h + 1, head.grainCount), 1124, y0 + 9, 7, color);
        if (head.enabled != 0) {
            Text(c, Format("pos %.2f v %+.2f", double(Finite(head.position)), double(Finite(head.rate))), 1124,
                 y0 + 20, 6.5f, kSecondary);
        } else {
            Text(c, "inactive", 1124, y0 + 20, 6.5f, kSecondary);
        }
        Line(c, 1125, y0 + 29, 1250, y0 + 29, kBorder, 2, true);
        if (head.enabled != 0) {
            // The tick is centred on the 1125 to 1250 track, so rate 0.5 sits at 1218.25. Only the
            // tick is clamped; the text above prints the rate as it is.
            const float x = 1187.5f + 61.5f * std::clamp(Finite(head.rate), -1.0f, 1.0f);
            Line(c, x, y0 + 27, x, y0 + 31, color, 2, false);
        }
    }
    if (s.cloudTelemetryOn != 0) {
        Text(c, Format("STRETCH splices / %d in last 2.5 s", splices), 665, 498, 6, kDim);
    } else {
        Text(c, "splice telemetry unavailable", 665, 498, 6, kDim);
    }
}
