/*
 * Turns mouse positions over an envelope plot into parameter values and draws the outline those
 * values give. The outline is rebuilt from the parameters for a press, a drag or a paint, so the
 * widget itself stores just the index of the held handle. A press picks the handle and opens its
 * host gesture, drags send values inside that gesture, and the release closes it. A refused press
 * leaves the index at -1, which turns the drag and release that follow into no-ops.
 */
#include "editor/widgets/contour_editor.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/exciter_state.h"
#include "editor/widgets/knob_value_text.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kBackground = 0xFF111215;
constexpr uint32_t kLine = 0xFFBE6B44, kHandle = 0xFFDF6A3C, kDimmed = 0x596F513A;
constexpr uint32_t kLabel = 0xFFB8A98B, kLabelDimmed = 0xFF8D7F65;
constexpr float kLineWidth = 1.5f;
constexpr float kHandleRadius = 3.5f;
constexpr const char* kLabelNames[5] = {"DLY", "A", "D", "S", "R"};
// The null entry is the sustain, which Draw reads from its parameter instead of by name.
constexpr const char* kTimeKeys[5] = {"exciterDelay", "exciterAttack", "exciterDecay", nullptr,
                                      "exciterRelease"};
} // namespace

ContourEditor::ContourEditor(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

ContourPointList ContourEditor::Points() const {
    auto v = [this](int k) { return ParamPlain(*this, kContourFirstParam + k); };
    return ContourPoints(v(0), v(1), v(2), v(3), v(4));
}

// ShowsShapeControls is true when just the delay may move, hence the negation for handles 1 to 3.
bool ContourEditor::HandleEditable(int handle) const {
    const ExciterState s = ReadExciterState(editor_.Bridge(), ParamPlain(*this, 0));
    if (ExciterState::EffectiveKind(s) == 0)
        return false;
    return handle == 0 || !ExciterState::ShowsShapeControls(s);
}

void ContourEditor::OnMouseDown(float x, float y, const qvg::MouseMod&) {
    const gfx::Rect& r = GetRect();
    const float w = r.Width(), h = PlotHeight();
    const ContourPointList pts = Points();
    double best = 1e30;
    activeHandle_ = -1;
    for (int i = 0; i < kContourHandleCount; ++i) {
        const ContourPoint& p = pts[size_t(kContourHandles[i].point)];
        const double dy = (p.y - (y - r.top) / h) * h;
        const double dx = (p.x - (x - r.left) / w) * w;
        // Both offsets are scaled back to pixels, so a wide plot does not favour one axis. The
        // strict comparison gives a tie to the lower handle: with decay 0 and sustain 1, points 2
        // and 3 coincide and handle 1 wins.
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            activeHandle_ = i;
        }
    }
    // The nearest handle is chosen before this test, so a press beside a locked handle does
    // nothing rather than grabbing the delay from afar.
    if (activeHandle_ < 0 || !HandleEditable(activeHandle_)) {
        activeHandle_ = -1;
        return;
    }
    BeginParamGesture(*this, kContourHandles[activeHandle_].param);
    // Handle 2 sets decay by its x and sustain by its y, so it needs a second gesture, closed
    // again in OnMouseUp.
    if (activeHandle_ == 2)
        BeginParamGesture(*this, kContourSustainParam);
    SetFromPoint(x, y);
}

void ContourEditor::OnMouseDrag(float x, float y, float, float, const qvg::MouseMod&) {
    SetFromPoint(x, y);
}

void ContourEditor::OnMouseUp(float, float, const qvg::MouseMod&) {
    if (activeHandle_ >= 0) {
        EndParamGesture(*this, kContourHandles[activeHandle_].param);
        if (activeHandle_ == 2)
            EndParamGesture(*this, kContourSustainParam);
    }
    activeHandle_ = -1;
}

void ContourEditor::SetFromPoint(float x, float y) {
    // Tested again on each move, because the exciter can change while a handle is held.
    if (activeHandle_ < 0 || !HandleEditable(activeHandle_))
        return;
    const gfx::Rect& r = GetRect();
    const ContourPointList pts = Points();
    const ContourHandle& handle = kContourHandles[activeHandle_];
    const double anchor = pts[size_t(handle.anchor)].x;
    // The value is the distance from the segment's start. With delay 0.5 the attack starts at 0.1,
    // so a mouse at 0.15 of the width gives (0.15 - 0.1) / 0.2 = 0.25.
    SendParamFromUser(*this, handle.param,
                      Clamp01(((x - r.left) / r.Width() - anchor) / kContourSegmentWidth));
    if (activeHandle_ == 2)
        SendParamFromUser(*this, kContourSustainParam, Clamp01(1 - (y - r.top) / PlotHeight()));
    SetDirty();
}

void ContourEditor::Draw(gfx::Canvas& c) {
    const gfx::Rect& r = GetRect();
    const float w = r.Width(), h = PlotHeight();
    const ContourPointList pts = Points();
    const bool dimmed =
        ExciterState::ShowsShapeControls(ReadExciterState(editor_.Bridge(), ParamPlain(*this, 0)));
    auto at = [&](int i) {
        return gfx::Point{r.left + float(pts[size_t(i)].x) * w, r.top + float(pts[size_t(i)].y) * h};
    };

    gfx::Paint p;
    MakePaint(p, kBackground);
    // The margin of 4 leaves room for handles of radius 3.5 centred on the plot's edge.
    c.DrawRoundRect(gfx::Rect::MakeLTRB(r.left - 4, r.top - 4, r.right + 4, r.top + h + 4), 3, 3, p);
    for (int i = 0; i < 5; ++i) {
        const gfx::Point a = at(i), b = at(i + 1);
        // Segment 0 is the delay, which stays editable when the rest is dimmed.
        DrawLine(&c, a.x, a.y, b.x, b.y, i == 0 || !dimmed ? kLine : kDimmed, kLineWidth);
    }
    for (int i = 0; i < kContourHandleCount; ++i) {
        const gfx::Point q = at(kContourHandles[i].point);
        MakePaint(p, i == 0 || !dimmed ? kHandle : kDimmed);
        c.DrawCircle(q.x, q.y, kHandleRadius, p);
    }
    const float size = w >= 300 ? 8.0f : 7.0f;
    for (int k = 0; k < 5; ++k) {
        std::string value;
        if (k == 3) {
            value = std::to_string(TruncatedInt(ParamPlain(*this, kContourSustainParam) * 100)) + "%";
        } else {
            value = knob_text::FormatSeconds(NamedValue(editor_.Bridge(), kTimeKeys[k]));
        }
        const std::string text = std::string(kLabelNames[k]) + " " + value;
        DrawMonoText(&c, text.c_str(), r.left + k * w / 5, r.bottom - 3, size,
                     k == 0 || !dimmed ? kLabel : kLabelDimmed, false, false);
    }
}

} // namespace qvskia
