/*
 * Edits one named value through a 0 to 1 knob position. Value reads the bridge, CurrentPosition
 * converts that reading to a position, and SetPosition converts back and writes through the
 * editor; drag and wheel both end in SetPosition. Double click writes the default directly. A
 * right click hands over to modMenu_, whose answer returns through OnPopupMenuSelection.
 */
#include "editor/widgets/patch_knob.h"

#include <cmath>
#include <cstdio>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_face.h"
#include "editor/widgets/knob_value_text.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "engine/mod_targets.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr unsigned kDimAlpha = 90;
constexpr const char* kMotorRate = "motorRateHz";

bool IsAutomaticFilterKey(const std::string& name) {
    return name == "excitationCutoffHz" || name == "excitationResonance";
}
} // namespace

// modMenu_ is built from name_, not from the moved-from argument, so name_ must stay declared
// before modMenu_ in the class.
PatchKnob::PatchKnob(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label,
                     double minimum, double maximum, int slot, std::string suffix)
    : Control(rect), editor_(editor), name_(std::move(name)), label_(std::move(label)), minimum_(minimum),
      maximum_(maximum), slot_(slot), suffix_(std::move(suffix)),
      modMenu_(editor, *this, mod_target_for_key(name_.c_str(), slot)) {
}

double PatchKnob::Value() const {
    const EditorBridge& bridge = editor_.Bridge();
    double v = NamedValue(bridge, name_.c_str(), slot_);
    if (name_ == kMotorRate && !std::isfinite(v))
        v = MotorRateForSpeed(NamedInt(bridge, "motorSpeed"));
    return v;
}

double PatchKnob::CurrentPosition() const {
    return NamedPosition(name_, Value(), Range(), NamedInt(editor_.Bridge(), "motorSpeed"));
}

// Rounding comes before the writes, so an integer knob stores whole numbers. The motor rate is
// held as two values, and motorSpeed is derived from the same number so that the pair agrees.
void PatchKnob::SetPosition(double position) {
    double value = NamedValueForPosition(name_, position, Range());
    if (integer)
        value = std::round(value);
    if (name_ == kMotorRate)
        editor_.SetNamedValue("motorSpeed", MotorSpeedForRate(value), -1);
    editor_.SetNamedValue(name_.c_str(), value, slot_);
    SetDirty();
}

void PatchKnob::OnMouseDown(float, float, const qvg::MouseMod& mod) {
    if (IsDisabled())
        return;
    // The right button returns before dragging_ is set, so moves that follow it do not turn the
    // knob.
    if (mod.right) {
        modMenu_.Open();
        return;
    }
    dragPosition_ = CurrentPosition();
    dragging_ = true;
    SetDirty();
}

void PatchKnob::OnMouseDrag(float, float, float, float dy, const qvg::MouseMod& mod) {
    if (IsDisabled() || !dragging_)
        return;
    // dragPosition_ keeps the unrounded travel. On an integer knob from 0 to 4, position 0.30
    // stores 1, which reads back as 0.25; accumulating here lets slow drags still reach the next
    // step.
    dragPosition_ = Clamp01(dragPosition_ - dy * kDragRate * (mod.shift ? kShiftFactor : 1.0));
    SetPosition(dragPosition_);
}

void PatchKnob::OnMouseUp(float, float, const qvg::MouseMod&) {
    dragging_ = false;
    SetDirty();
}

void PatchKnob::OnMouseDblClick(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    if (name_ == kMotorRate)
        editor_.SetNamedValue("motorSpeed", 0, -1);
    editor_.SetNamedValue(name_.c_str(), defaultValue, slot_);
    SetDirty();
}

void PatchKnob::OnMouseWheel(float, float, const qvg::MouseMod& mod, float delta) {
    if (IsDisabled())
        return;
    SetPosition(CurrentPosition() + SmoothWheelMove(delta, mod.shift));
}

void PatchKnob::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    modMenu_.HandleSelection(menu);
}

// The order of the tests decides the text. A negative filter setting reads FOLLOW, and a motor
// rate that is zero, negative or NaN reads OFF, because !(f > 0) also holds for NaN. A unit range
// without a suffix shows 0.5 as 50%; other values get two decimals and the suffix.
std::string PatchKnob::ValueText() const {
    if (valueText)
        return valueText();
    const double f = Value();
    if (f < 0 && IsAutomaticFilterKey(name_))
        return "FOLLOW";
    if (name_ == kMotorRate && !(f > 0))
        return "OFF";
    if (minimum_ == 0 && maximum_ == 1 && suffix_.empty())
        return std::to_string(TruncatedRound(f * 100)) + "%";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", f, suffix_.c_str());
    return text;
}

void PatchKnob::Draw(gfx::Canvas& canvas) {
    // dimPredicate changes only the look: the mouse handlers test IsDisabled alone, so a knob
    // dimmed this way still responds.
    const bool dim = IsDisabled() || (dimPredicate && dimPredicate());
    const gfx::Rect bounds = DrawBounds();
    if (dim)
        canvas.SaveLayerAlpha(&bounds, kDimAlpha); // the knob only, not the whole view
    const gfx::Rect& r = GetRect();
    const KnobMetrics m = DrawKnob(
        &canvas, r, sizeOverride, float(CurrentPosition()), dragging_ || GetMouseIsOver(), modMenu_.Target(),
        editor_.ModIndicatorFor(modMenu_.Target()), labelProvider ? labelProvider() : label_, &faceCache_);
    DrawMonoText(&canvas, ValueText().c_str(), r.CenterX(), m.valueY, m.valueSize, kKnobValueColor, false,
                 true);
    if (dim)
        canvas.Restore();
}

// The callback holds a reference to the editor, which must outlive the knob. It reads vocalBody
// whatever name the knob was built with.
void AttachValueText(WidgetHost& editor, PatchKnob& knob) {
    knob.valueText = [&editor] { return VocalBodyText(NamedValue(editor.Bridge(), "vocalBody")); };
}

} // namespace qvskia
