/*
 * Turns a telemetry snapshot and its running history into the bench picture, either as the full
 * set of pages or as a smaller meters overlay. Each draw first updates the history, then clips and
 * scales to the target rectangle, draws the chosen view and puts the hover details on top. The
 * pages use the small drawing helpers here, which take plain coordinates and packed ARGB colours.
 * Pointer positions arrive by a separate call and wait in the same history until a draw passes
 * them on.
 */
#include "skins/signal_bench/signal_bench.h"

#include "drawing/drawing_helpers.h"
#include "gfx/paint.h"
#include "skins/framework/hero_touch.h"
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/signal_bench/bench_drawing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

namespace bench {

float Clamp01(float x) {
    return SanitisedUnit(x);
}

float Finite(float x) {
    return Sanitised(x);
}

// Replaces the top byte and keeps the colour, so plain RGB and full ARGB values both work. An
// alpha of 0.5 rounds to 128.
std::uint32_t WithAlpha(std::uint32_t rgb, float alpha01) {
    const std::uint32_t a = std::uint32_t(std::lround(255.0f * Clamp01(alpha01)));
    return (a << 24) | (rgb & 0x00FFFFFFu);
}

// Out-of-range heads take the nearest end's colour, so the table needs at least three entries.
std::uint32_t HeadColor(int head) {
    return kHeadColors[std::clamp(head, 0, 2)];
}

void Fill(gfx::Canvas* c, float l, float t, float r, float b, std::uint32_t color) {
    gfx::Paint p(color);
    c->DrawRect(gfx::Rect{l, t, r, b}, p);
}

void FillRound(gfx::Canvas* c, float l, float t, float r, float b, float radius, std::uint32_t color) {
    gfx::Paint p;
    qvskia::MakePaint(p, color);
    c->DrawRoundRect(gfx::Rect{l, t, r, b}, radius, radius, p);
}

void Outline(gfx::Canvas* c, float l, float t, float r, float b, float radius, std::uint32_t color, float width) {
    gfx::Paint p;
    qvskia::MakeStrokePaint(p, color, width);
    c->DrawRoundRect(gfx::Rect{l, t, r, b}, radius, radius, p);
}

void Line(gfx::Canvas* c, float x0, float y0, float x1, float y1, std::uint32_t color, float width, bool round) {
    gfx::Paint p;
    qvskia::MakeStrokePaint(p, color, width);
    // Set after the paint helper so that this choice is the one that stands. Round caps reach half
    // the line width past each end point.
    p.cap = round ? gfx::Paint::Cap::kRound : gfx::Paint::Cap::kButt;
    c->DrawLine(x0, y0, x1, y1, p);
}

void Dot(gfx::Canvas* c, float x, float y, float radius, std::uint32_t color) {
    gfx::Paint p;
    qvskia::MakePaint(p, color);
    c->DrawCircle(x, y, radius, p);
}

void Ring(gfx::Canvas* c, float x, float y, float radius, std::uint32_t color, float width) {
    gfx::Paint p;
    qvskia::MakeStrokePaint(p, color, width);
    c->DrawCircle(x, y, radius, p);
}

void Text(gfx::Canvas* c, const char* text, float x, float y, float size, std::uint32_t color, bool bold) {
    qvskia::DrawMonoText(c, text, x, y, size, color, bold, false);
}

// Returns the given size, or less where rows are tight: a 6 px pitch gives (6 - 1.5) / 0.72 =
// 6.25, while 20 px leaves a size of 8 unchanged. A pitch of 1.5 px or less gives 0.
float RowTextSize(float size, float rowPitch) {
    constexpr float kGlyphHeight = 0.72f; // of the size: the digits' and ascenders' height
    constexpr float kRowGap = 1.5f;       // px kept clear between the glyphs of two rows
    return std::clamp((rowPitch - kRowGap) / kGlyphHeight, 0.0f, size);
}

void TextRight(gfx::Canvas* c, const char* text, float x, float y, float size, std::uint32_t color) {
    qvskia::DrawMonoTextRight(c, text, x, y, size, color);
}

} // namespace bench

using namespace bench;

namespace {

constexpr float kClipRadius = 10.0f;
constexpr float kPanelRadius = 5.0f;

} // namespace

void DrawBenchPanel(gfx::Canvas* c, const gfx::Rect& r, const char* title, const char* subtitle) {
    FillRound(c, r.left, r.top, r.right, r.bottom, kPanelRadius, kCard);
    // Drawn after the card because half of the stroke lies inside the edge and the fill would
    // cover it.
    Outline(c, r.left, r.top, r.right, r.bottom, kPanelRadius, kBorder, 0.75f);
    Text(c, title, r.left + 10, r.top + 15, 10, kBright, true);
    TextRight(c, subtitle, r.right - 10, r.top + 15, 8, kDim);
}

// Positions are in design units; the caller has already set the offset and scale. Readings with no
// valid value print "--", and the status line is cut at its buffer's size if it grows too long.
void DrawSignalBench(gfx::Canvas* c, const DiagnosticsSnapshot& s, const BenchHistory& h) {
    Text(c, "SIGNAL BENCH", 90, 23, 13, kBright, true);
    Text(c, "full-instrument telemetry", 214, 23, 8, kDim);
    char rate[24] = "--";
    if (s.sampleRate > 0.0) {
        std::snprintf(rate, sizeof rate, "%.1f kHz", s.sampleRate / 1000.0);
    }
    char block[24] = "--";
    if (s.blockFrames >= 1) {
        std::snprintf(block, sizeof block, "%d smp", int(s.blockFrames));
    }
    int active = 0;
    for (const VoiceView& v : s.voices) {
        active += v.active != 0 ? 1 : 0;
    }
    char status[200];
    std::snprintf(status, sizeof status, "SR %s   BLOCK %s   TEMPO %.1f   %s   VOICES %d/4   GRAINS %d/96   %s", rate,
                  block, double(Finite(s.clockBpm)), s.midiActive != 0 ? "> RUN" : "STOP", active,
                  std::clamp(s.grainCount, 0, kBenchGrains), s.cloudModeName[0] != '\0' ? s.cloudModeName : "--");
    Text(c, status, 413, 23, 8, kSecondary);
    DrawBenchSignalChainPage(c, s, h);
    DrawBenchModulationPage(c, s, h);
    DrawBenchGrainsPage(c, s);
    DrawBenchNotesPage(c, s, h);
    DrawBenchSpectrumPage(c, s, h);
    DrawBenchSystemPage(c, s);
}

void DrawSignalBenchSkin(gfx::Canvas* c, const gfx::Rect& rect, const DiagnosticsSnapshot& s, BenchHistory& h,
                         bool full) {
    // The negated tests reject NaN sizes as well as zero and negative ones. Leaving here also
    // keeps the history untouched by a call that draws nothing.
    if (c == nullptr || !(rect.Width() > 0.0f) || !(rect.Height() > 0.0f)) {
        return;
    }
    // Must come before any drawing: the pages take the history as const and show what this step
    // leaves in it.
    UpdateBenchModel(h, s);
    const int saved = c->Save();
    // The clip and background use the caller's coordinates, so they come before the viewport's
    // offset and scale.
    c->ClipRRect(gfx::RRect::MakeRectXY(rect, kClipRadius, kClipRadius), true);
    Fill(c, rect.left, rect.top, rect.right, rect.bottom, kBackground);
    const qvskia::skin::SkinViewport vp = qvskia::skin::ComputeSkinViewport(rect.left, rect.top, rect.right, rect.bottom, full);
    // Offset first, then scale, puts a design point p at origin + p * scale. In the other order
    // the origin would be scaled too.
    c->Translate(vp.originX, vp.originY);
    c->Scale(vp.scale, vp.scale);
    if (full) {
        DrawSignalBench(c, s, h);
    } else {
        DrawBenchMetersOverlay(c, vp.width, vp.height, s, h);
    }
    // Drawn last to lie over the view, and before the restore because it works in the same scaled
    // coordinates.
    DrawBenchHoverDetails(c, vp.width, vp.height, full, s, h);
    c->RestoreToCount(saved);
}

// Only stores the pointer; nothing is drawn until the next DrawSignalBenchSkin. Pass the same
// rectangle and full flag as that draw, so that the stored position refers to the same view.
void SetBenchPointer(BenchHistory& h, const gfx::Rect& rect, float x, float y, bool full) {
    BenchPointer pointer;
    HeroTouchHover(pointer, rect, x, y, full);
    h.pointerFull = pointer.fit;
    h.pointerX = pointer.x;
    h.pointerY = pointer.y;
    h.pointerInside = pointer.inside;
}
