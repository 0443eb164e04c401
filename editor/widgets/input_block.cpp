/*
 * Draws the input level as a bar with a peak mark that lingers and then falls, and opens the input
 * panel on a click. Painting is what advances the peak: it stores the peak and the time of the
 * paint, from which the next paint works out the fall. The picture key runs the same calculation
 * without storing it, so asking for a key does not disturb the hold.
 */
#include "editor/widgets/input_block.h"

#include <algorithm>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/picture_fingerprint.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr int kInputOverlay = 5;
constexpr double kPeakHoldSeconds = 1.5;
constexpr float kPeakShown = 0.01f; // a lower peak draws no mark
constexpr uint32_t kTitle = 0xFFB8A98B, kTrack = 0xFF343639, kLevel = 0xFFBE6B44, kPeak = 0xFFE8DCC4;
constexpr uint32_t kGlyphLine = 0xFFB8A98B, kGlyphDot = 0xFFE8DCC4;
} // namespace

void DrawSettingsGlyph(gfx::Canvas& c, const gfx::Rect& r) {
    gfx::Paint dot;
    MakePaint(dot, kGlyphDot);
    for (int k = 0; k < 3; ++k) {
        const float y = r.top + 9 + 5.0f * k;
        DrawLine(&c, r.right - 22, y, r.right - 8, y, kGlyphLine, 1);
        c.DrawCircle(r.right - 22 + (k == 1 ? 9 : 4), y, 1.8f, dot);
    }
}

InputBlock::InputBlock(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

void InputBlock::OnMouseDown(float, float, const qvg::MouseMod&) {
    if (!IsDisabled())
        editor_.ShowOverlay(kInputOverlay, -1);
}

float InputBlock::PeakAt(float level, double now) const {
    if (level >= peak_)
        return level;
    // The stored peak already includes the fall up to the last paint, so just the time since then
    // is taken off. A peak of 0.8 reached at 10 s and painted at 11.4 is still 0.8; at 11.6 it has
    // fallen for 0.1 s, to 0.7.
    const double start = std::max(peakTime_ + kPeakHoldSeconds, lastDraw_);
    return start < now ? std::max(level, peak_ - float(now - start)) : peak_;
}

float InputBlock::UpdatePeak(float level, double now) {
    if (level >= peak_)
        peakTime_ = now;
    peak_ = PeakAt(level, now);
    // Set after PeakAt, which needs the previous paint's time; set earlier, the fall would start
    // at now and the peak would never drop.
    lastDraw_ = now;
    return peak_;
}

std::uint64_t InputBlock::PictureKey() const {
    const float level = float(Clamp01(NamedValue(editor_.Bridge(), "__inputLevel")));
    const float peak = PeakAt(level, editor_.Now());
    // A peak too low to be drawn counts as 0, so its unseen fading does not change the key.
    return PictureFingerprint().Add(double(level)).Add(peak > kPeakShown ? double(peak) : 0.0).Value();
}

void InputBlock::Draw(gfx::Canvas& c) {
    const float level = float(Clamp01(NamedValue(editor_.Bridge(), "__inputLevel")));
    const float peak = UpdatePeak(level, editor_.Now());
    const gfx::Rect& r = GetRect();
    DrawUiText(&c, "INPUT", r.left + 6, r.top + 18, 10, kTitle, true, false);
    const float y = r.top + 14, x0 = r.left + 48, x1 = r.right - 28;
    DrawLine(&c, x0, y, x1, y, kTrack, 5);
    if (level > 0)
        DrawLine(&c, x0, y, x0 + (x1 - x0) * level, y, kLevel, 5);
    if (peak > kPeakShown) {
        const float x = x0 + (x1 - x0) * peak;
        DrawLine(&c, x, y - 3, x, y + 3, kPeak, 1.5f);
    }
    DrawSettingsGlyph(c, r);
}

} // namespace qvskia
