/*
 * Turns pointer positions into normalised values for one host parameter and paints that value as a
 * fill, a thumb and a percentage. The press, drag and release handlers share dragging_, which
 * remembers that a gesture is open. Double click and wheel work without it. Draw reads the value
 * back from the parameter, not from the pointer, so a change made elsewhere is painted the same
 * way.
 */
#include "editor/widgets/mix_fader.h"

#include <cmath>
#include <string>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_maths.h"
#include "editor/widgets/widget_host.h"
#include "framework/param.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kTrackColor = 0xFF2C2D31;
constexpr uint32_t kFillColor = 0xFFBE6B44;
constexpr uint32_t kThumbColor = 0xFFDF6A3C;
constexpr uint32_t kTextColor = 0xFF8D7F65;
constexpr unsigned kDimAlpha = 90;
constexpr float kTrackWidth = 3;
constexpr float kTextSize = 10;
} // namespace

MixFader::MixFader(WidgetHost& editor, const gfx::Rect& rect) : Control(rect, kParam), editor_(editor) {
}

// Maps x linearly onto the track. With a rectangle from 0 to 158 the track runs from 6 to 106, so
// x = 56 gives 0.5, and positions past either end clamp to 0 or 1.
double MixFader::ValueAt(float x) const {
    return Clamp01(double(x - TrackLeft()) / double(TrackRight() - TrackLeft()));
}

void MixFader::OnMouseDown(float x, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    dragging_ = true;
    BeginParamGesture(*this, kParam);
    SendParamFromUser(*this, kParam, ValueAt(x));
}

void MixFader::OnMouseDrag(float x, float, float, float, const qvg::MouseMod&) {
    if (dragging_ && !IsDisabled())
        SendParamFromUser(*this, kParam, ValueAt(x));
}

void MixFader::OnMouseUp(float, float, const qvg::MouseMod&) {
    // IsDisabled is not tested here, so a gesture opened before the control became disabled is
    // still closed.
    if (dragging_)
        EndParamGesture(*this, kParam);
    dragging_ = false;
}

void MixFader::OnMouseDblClick(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    // Default() is a plain value and must be normalised before it is sent.
    if (const qvf::Param* p = GetParam())
        SendParamAsGesture(*this, kParam, p->ToNormalized(p->Default()));
}

void MixFader::OnMouseWheel(float, float, const qvg::MouseMod& mod, float delta) {
    if (IsDisabled())
        return;
    editor_.NoteWheelStep(kParam);
    double v = ParamNormalised(*this, kParam) + SmoothWheelMove(delta, mod.shift);
    // A non-finite sum becomes 0, so NaN is not sent to the host.
    v = std::isfinite(v) ? Clamp01(v) : 0.0;
    SendParamFromUser(*this, kParam, v);
}

void MixFader::Draw(gfx::Canvas& canvas) {
    const bool dim = IsDisabled();
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    if (dim)
        canvas.SaveLayerAlpha(&layerBounds, kDimAlpha);
    const gfx::Rect& r = GetRect();
    const float cy = r.CenterY();
    const float x0 = TrackLeft(), x1 = TrackRight();
    const float v = float(Clamp01(ParamNormalised(*this, kParam)));
    const float xv = x0 + (x1 - x0) * v;
    DrawLine(&canvas, x0, cy, x1, cy, kTrackColor, kTrackWidth);
    if (v > 0)
        DrawLine(&canvas, x0, cy, xv, cy, kFillColor, kTrackWidth);
    gfx::Paint thumb;
    MakePaint(thumb, kThumbColor);
    canvas.DrawRoundRect(gfx::Rect::MakeLTRB(xv - 5, cy - 7, xv + 5, cy + 7), 2.5f, 2.5f, thumb);
    DrawMonoText(&canvas, "B", x1 + 8, cy + 3.5f, kTextSize, kTextColor, true, false);
    const std::string percent = std::to_string(TruncatedRound(v * 100)) + "%";
    DrawMonoText(&canvas, percent.c_str(), r.right - 14, cy + 3.5f, kTextSize, kTextColor, false, true);
    if (dim)
        canvas.Restore();
}

} // namespace qvskia
