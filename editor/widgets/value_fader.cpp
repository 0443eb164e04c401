/*
 * Turns pointer and wheel input into a position along the track, maps that to a value and writes
 * it by name through the host. No copy of the value is kept: the thumb and the text are both read
 * back through the bridge whenever they are needed, so they follow changes made elsewhere once a
 * redraw happens.
 */
#include "editor/widgets/value_fader.h"

#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_value_text.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kLabelColor = 0xFF8D7F65;
constexpr uint32_t kValueColor = 0xFFE8DCC4;
constexpr uint32_t kTrackColor = 0xFF45403B;
constexpr uint32_t kFillColor = 0xFFBE6B44;
constexpr uint32_t kThumbColor = 0xFFE8DCC4;
constexpr float kTextSize = 10;
constexpr float kTrackWidth = 3;
constexpr float kThumbRadius = 4;
constexpr const char* kTempo = "tempoBpm";
} // namespace

ValueFader::ValueFader(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label,
                       double minimum, double maximum, double defaultValue, bool logarithmic)
    : Control(rect), editor_(editor), name_(std::move(name)),
      label_(std::move(label)), range_{minimum, maximum, logarithmic}, defaultValue_(defaultValue) {
}

double ValueFader::CurrentPosition() const {
    return NamedPosition(name_, NamedValue(editor_.Bridge(), name_.c_str()), range_, 0);
}

void ValueFader::SetPosition(double position) {
    double value = NamedValueForPosition(name_, position, range_);
    // The tempo is written in whole steps, so 120.4 becomes 120. The thumb then stands where the
    // rounded value maps, not exactly under the pointer.
    if (name_ == kTempo)
        value = std::round(value);
    editor_.SetNamedValue(name_.c_str(), value, -1);
    SetDirty();
}

void ValueFader::OnMouseDown(float x, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    const gfx::Rect& r = GetRect();
    // The position is absolute: 50 px into a 200 px fader gives 0.25, wherever the thumb was
    // before.
    SetPosition((x - r.left) / r.Width());
}

void ValueFader::OnMouseDrag(float x, float y, float, float, const qvg::MouseMod& mod) {
    OnMouseDown(x, y, mod);
}

void ValueFader::OnMouseDblClick(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    // The default is written as a plain value, past the position mapping and the tempo rounding.
    editor_.SetNamedValue(name_.c_str(), defaultValue_, -1);
    SetDirty();
}

void ValueFader::OnMouseWheel(float, float, const qvg::MouseMod& mod, float delta) {
    if (IsDisabled())
        return;
    // The wheel step is added to the position rather than to the value, so it passes through the
    // same mapping and rounding as a press.
    SetPosition(CurrentPosition() + SmoothWheelMove(delta, mod.shift));
}

std::string ValueFader::ValueText() const {
    const double v = NamedValue(editor_.Bridge(), name_.c_str());
    if (name_ == kTempo)
        return std::to_string(TruncatedInt(v));
    return knob_text::FormatSeconds(v);
}

void ValueFader::Draw(gfx::Canvas& canvas) {
    const gfx::Rect& r = GetRect();
    DrawUiText(&canvas, label_, r.left, r.top + 12, kTextSize, kLabelColor, true, false);
    DrawMonoText(&canvas, ValueText().c_str(), r.right - 24, r.top + 12, kTextSize, kValueColor, false, true);
    const float x = r.left + r.Width() * float(CurrentPosition());
    const float y = r.top + 29;
    // Painting order matters: the fill covers the track up to x, and the thumb goes last to cover
    // the join.
    DrawLine(&canvas, r.left, y, r.right, y, kTrackColor, kTrackWidth);
    DrawLine(&canvas, r.left, y, x, y, kFillColor, kTrackWidth);
    gfx::Paint thumb;
    MakePaint(thumb, kThumbColor);
    canvas.DrawCircle(x, y, kThumbRadius, thumb);
}

} // namespace qvskia
