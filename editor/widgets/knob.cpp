/*
 * Turns drags, wheel moves, double clicks and typed text into changes of one parameter, and paints
 * the knob with its label and value. Drags and the wheel work in knob positions from 0 to 1, which
 * shared knob maths converts to the parameter's normalised value. A drag sends values inside the
 * gesture opened by the press, while a double click or typed text sends a complete gesture. The
 * wheel borrows the drag's way of sending. Label and value text can be replaced by callbacks set
 * from outside.
 */
#include "editor/widgets/knob.h"

#include <cmath>
#include <cstdlib>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_face.h"
#include "editor/widgets/knob_maths.h"
#include "editor/widgets/knob_value_text.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "engine/mod_targets.h"
#include "engine/param_table.h"
#include "framework/param.h"
#include "gfx/canvas.h"
#include "gfx/font.h"

namespace qvskia {

namespace {

constexpr unsigned kDimAlpha = 90;
constexpr int kResonatorModel = 0;
constexpr int kStructure = 1;
constexpr int kCloudSize = 9;
constexpr int kDelaySync = 24;
constexpr double kSymQuantizedModel = 4;
constexpr int kFirstHeadParam = 38;

int TargetOf(int paramIndex) {
    // The range check comes before the table lookup, so a knob can be built with an index outside
    // the table.
    if (paramIndex < 0 || paramIndex >= kParamCount)
        return -1;
    return mod_target_for_key(param_spec(paramIndex)->key, -1);
}

// Matched once and kept for the life of the process, as the other faces are.
const std::shared_ptr<gfx::Typeface>& SymbolFace() {
    static const std::shared_ptr<gfx::Typeface> face =
        gfx::FontManager::Default().MatchFamilyStyle("Segoe UI Symbol", gfx::FontStyle::Normal());
    return face;
}

} // namespace

Knob::Knob(WidgetHost& editor, const gfx::Rect& rect, int paramIndex, std::string label)
    : Control(rect, paramIndex), editor_(editor), label_(std::move(label)),
      modMenu_(editor, *this, TargetOf(paramIndex)) {
}

int Knob::HeadRole() const {
    return KnobHeadRole(GetParamIdx());
}

double Knob::CurrentPosition() const {
    const int i = GetParamIdx();
    return KnobPosition(i, ParamPlain(*this, i), ParamNormalised(*this, i), ParamPlain(*this, kCloudSize));
}

void Knob::SetPosition(double position) {
    const int i = GetParamIdx();
    const double n = KnobNormalisedForPosition(i, position, ReadCloudState(editor_.Bridge()),
                                               ParamPlain(*this, kDelaySync) > 0.5);
    // During a drag the gesture is already open, so the bare value is sent; otherwise the value
    // gets a gesture of its own.
    if (dragging_)
        SendParamFromUser(*this, i, n);
    else
        SendParamAsGesture(*this, i, n);
}

void Knob::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (IsDisabled())
        return;
    if (mod.right) {
        modMenu_.Open();
        return;
    }
    // The drag adds up in its own position instead of rereading the parameter, so moves too small
    // to change a stepped parameter still accumulate.
    dragPosition_ = CurrentPosition();
    anchorX_ = x;
    anchorY_ = y;
    anchorTime_ = editor_.InputTime();
    dragging_ = true;
    BeginParamGesture(*this, GetParamIdx());
    SetDirty();
}

void Knob::OnMouseDrag(float x, float y, float, float dy, const qvg::MouseMod& mod) {
    if (IsDisabled() || !dragging_)
        return;
    const double now = editor_.InputTime();
    // Taken before the anchor is reset, so the move that ends a long hold still runs at the fine
    // rate and the faster rate returns with the next one.
    const double held = now - anchorTime_;
    if (std::hypot(x - anchorX_, y - anchorY_) > kHoldStillPixels) {
        anchorX_ = x;
        anchorY_ = y;
        anchorTime_ = now;
    }
    double rate = held > kFineHoldSeconds ? kFineDragRate : kDragRate;
    if (mod.shift)
        rate *= kShiftFactor;
    // Screen y grows downwards, so subtracting makes an upward drag raise the position.
    dragPosition_ = Clamp01(dragPosition_ - dy * rate);
    SetPosition(dragPosition_);
}

void Knob::OnMouseUp(float, float, const qvg::MouseMod&) {
    // A right click or a press on a disabled knob opened no gesture, so there is none to end.
    // IsDisabled is not tested, so a knob disabled in mid-drag still closes its gesture.
    if (!dragging_)
        return;
    dragging_ = false;
    EndParamGesture(*this, GetParamIdx());
    SetDirty();
}

void Knob::OnMouseDblClick(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    const qvf::Param* p = GetParam();
    if (p == nullptr)
        return;
    // Role 4 resets to a plain value of -1 instead of the parameter's default.
    const double plain = HeadRole() == 4 ? -1.0 : p->Default();
    SendParamAsGesture(*this, GetParamIdx(), p->ToNormalized(plain));
}

void Knob::OnMouseWheel(float, float, const qvg::MouseMod& mod, float delta) {
    if (IsDisabled())
        return;
    const int i = GetParamIdx();
    editor_.NoteWheelStep(i);
    const double now = editor_.InputTime();
    // After a pause the wheel starts again from the real value, which may have changed by other
    // means, and drops what was left of a partial step.
    if (now - lastWheelTime_ > kWheelRestartSeconds) {
        wheelPosition_ = CurrentPosition();
        wheelSteps_ = 0;
    }
    lastWheelTime_ = now;
    const double step =
        KnobWheelStep(i, ReadCloudState(editor_.Bridge()), ParamPlain(*this, kDelaySync) > 0.5);
    double p;
    if (step > 0) {
        // Small deltas add up until they make a whole step. Three of 0.4 reach 1.2, which moves
        // one step and keeps 0.2 for later; truncation treats downward turns the same way.
        wheelSteps_ += delta;
        const double n = std::trunc(wheelSteps_);
        if (n == 0)
            return;
        wheelSteps_ -= n;
        p = CurrentPosition() + step * n;
    } else {
        p = wheelPosition_ + SmoothWheelMove(delta, mod.shift);
    }
    // A position that is not finite becomes 0 before it is stored, or it would spoil the wheel
    // moves that build on it.
    p = std::isfinite(p) ? Clamp01(p) : 0.0;
    wheelPosition_ = p;
    // The wheel's gesture stays open until the editor's idle tick closes it.
    const bool wasDragging = dragging_;
    // The flag is raised just so that SetPosition sends a bare value, then restored so that a
    // wheel turn during a real drag does not end that drag.
    dragging_ = true;
    SetPosition(p);
    dragging_ = wasDragging;
}

void Knob::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    modMenu_.HandleSelection(menu);
}

void Knob::OnTextEntryCompletion(const std::string& text, int) {
    const qvf::Param* p = GetParam();
    if (p == nullptr || text.empty())
        return;
    // The text reads as the prompt showed it ("75" or "75%" in a percent field is 0.75), as a host
    // reads it; a parameter without a reader of its own takes a plain number.
    double v = 0.0;
    if (p->HasParser()) {
        if (!p->Parse(text, v))
            return; // its reader refuses the text: the value stays as it was
    } else {
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so "12 ms" gives 12, and an end that
        // has not moved means no number was read.
        v = std::strtod(text.c_str(), &end);
        if (end == text.c_str())
            return; // not a number: the value stays as it was
    }
    // strtod also accepts words such as "inf" and "nan", which must not reach the parameter.
    if (!std::isfinite(v))
        return;
    SendParamAsGesture(*this, GetParamIdx(), p->ToNormalized(p->Constrain(v)));
}

std::string Knob::Label() const {
    if (labelProvider)
        return labelProvider();
    // Tested before the fixed label, which would otherwise hide this name, so the text follows the
    // resonator model.
    if (GetParamIdx() == kStructure && ParamPlain(*this, kResonatorModel) == kSymQuantizedModel)
        return "CHORD";
    if (!label_.empty())
        return label_;
    const qvf::Param* p = GetParam();
    return p != nullptr ? p->Name() : std::string();
}

std::string Knob::ValueText() const {
    if (valueText)
        return valueText();
    const EditorBridge& bridge = editor_.Bridge();
    // These callbacks hold this knob and a reference to the bridge, so the bundle is built afresh
    // for one call and must not outlive them.
    KnobTextSources s;
    s.paramPlain = [this](int i) { return ParamPlain(*this, i); };
    s.namedValue = [&bridge](const char* name) { return NamedValue(bridge, name); };
    s.displayText = [this](int i, double plain) {
        const qvf::Param* p = ParamOf(*this, i);
        return p != nullptr ? p->DisplayText(plain) : std::string();
    };
    s.unitLabel = [this](int i) {
        const qvf::Param* p = ParamOf(*this, i);
        return p != nullptr ? p->Unit() : std::string();
    };
    s.clock = ReadClockState(bridge);
    s.ladder = &editor_.TuningLadder();
    s.degreesPerPeriod = editor_.DegreesPerPeriod();
    return KnobValueText(GetParamIdx(), ParamPlain(*this, GetParamIdx()), s);
}

// Dimming affects the painting alone: the mouse handlers test IsDisabled, so a knob dimmed for
// another reason can still be turned.
bool Knob::Dimmed() const {
    if (IsDisabled())
        return true;
    const EditorBridge& bridge = editor_.Bridge();
    const CloudState cloud = ReadCloudState(bridge);
    const int role = HeadRole();
    if (role >= 0) {
        // Each head has six consecutive parameters starting at 38, so index 45 gives (45 - 38) / 6
        // = 1, the second head.
        const int head = (GetParamIdx() - kFirstHeadParam) / 6;
        if (NamedValue(bridge, "headEnabled", head) < 0.5 && !(cloud.engineMode == 2 && role == 4))
            return true;
    }
    // In engine mode 1, roles 1 and 4 and the cloud size are dimmed while freeze is off.
    return cloud.engineMode == 1 && NamedValue(bridge, "__freeze") < 0.5 &&
           (role == 1 || role == 4 || GetParamIdx() == kCloudSize);
}

void Knob::Draw(gfx::Canvas& canvas) {
    const bool dim = Dimmed();
    const gfx::Rect bounds = DrawBounds();
    if (dim)
        canvas.SaveLayerAlpha(&bounds, kDimAlpha); // the knob only, not the whole view
    const gfx::Rect& r = GetRect();
    const float cx = r.CenterX();
    // The face is drawn first because the metrics it returns place and size the value text.
    const KnobMetrics m =
        DrawKnob(&canvas, r, sizeOverride, float(CurrentPosition()), dragging_ || GetMouseIsOver(),
                 modMenu_.Target(), editor_.ModIndicatorFor(modMenu_.Target()), Label(), &faceCache_);
    const std::string text = ValueText();
    // If the symbol face was not found, the text falls back to the mono font below.
    if (HeadRole() == 1 && ReadCloudState(editor_.Bridge()).particlesClock && SymbolFace()) {
        gfx::Font font(SymbolFace(), m.valueSize);
        font.SetAntiAliasEdging(true);
        font.SetSubpixel(true);
        gfx::Paint paint;
        MakePaint(paint, kKnobValueColor);
        // DrawString is given the left edge, so half the measured width is taken off to centre the
        // text: a width of 20 starts 10 left of the centre.
        canvas.DrawString(text, cx - font.MeasureText(text) / 2, m.valueY, font, paint);
    } else {
        DrawMonoText(&canvas, text.c_str(), cx, m.valueY, m.valueSize, kKnobValueColor, false, true);
    }
    if (dim)
        canvas.Restore();
}

void AttachParamValueText(Knob& knob) {
    // The callback is stored in the knob it refers to, so the reference lasts as long as that knob
    // stays in place; a copy would still point at the first one.
    knob.valueText = [&knob] {
        return VocalParamValueText(knob.GetParamIdx(), ParamPlain(knob, knob.GetParamIdx()));
    };
}

} // namespace qvskia
