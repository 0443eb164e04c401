/*
 * Shows a circular buffer laid out flat: the write line moves across it and each head stands some
 * distance behind that line, wrapped into the width. A press chooses a head and opens its
 * parameter gesture, drags send positions by message, and the release closes the gesture.
 * activeHead_ ties these steps together and is -1 whenever no head is held. PictureKey condenses
 * the state that Draw paints from.
 */
#include "editor/widgets/waveform.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/clock_state.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/picture_fingerprint.h"
#include "editor/widgets/widget_host.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/param.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
// Selectors for the bridge's readout callback. The overview takes a bar index as its argument and
// the head phase a head index; the write position is asked for with 0.
constexpr int kOverviewReadout = -3;
constexpr int kHeadPhaseReadout = -4;
constexpr int kWritePositionReadout = -12;
constexpr int kTextureEngine = 3;
constexpr uint32_t kBackground = 0xFF101113, kCentreLine = 0xFF353439, kBars = 0xFFBE6B44;
constexpr uint32_t kWriteLine = 0xFFE8DCC4, kWriteLabel = 0xFFB8A98B;
constexpr uint32_t kHeadDragged = 0xFFE8DCC4, kHead = 0xFFD4A44A;
constexpr float kBarHeight = 0.42f;

// The fractional part, 0 for a value that is not finite.
double Wrap01(double d) {
    return std::isfinite(d) ? d - std::floor(d) : 0.0;
}
} // namespace

Waveform::Waveform(WidgetHost& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {
}

bool Waveform::HasReadout() const {
    return editor_.Bridge().getReadout != nullptr;
}

double Waveform::Readout(int which, int arg) const {
    const EditorBridge& b = editor_.Bridge();
    return b.getReadout != nullptr ? b.getReadout(b.userData, which, arg) : 0.0;
}

// The phase counts back from the write position: writing at 0.2 with a phase of 0.5 gives -0.3,
// which wraps to 0.7. Without a readout callback, the head's position parameter is used as it
// stands.
double Waveform::HeadDisplayPosition(int h) const {
    if (HasReadout())
        return Wrap01(Readout(kWritePositionReadout, 0) - Readout(kHeadPhaseReadout, h));
    return ParamPlain(*this, PositionParam(h));
}

void Waveform::OnMouseDown(float x, float, const qvg::MouseMod&) {
    const CloudState cloud = ReadCloudState(editor_.Bridge());
    if (cloud.engineMode != 0 && cloud.engineMode != 1)
        return;
    const gfx::Rect& r = GetRect();
    const double u = double(x - r.left) / double(r.Width());
    double best = 1e9;
    activeHead_ = -1;
    for (int h = 0; h < 3; ++h) {
        if (!(NamedValue(editor_.Bridge(), "headEnabled", h) > 0.5))
            continue;
        const double d = std::fabs(HeadDisplayPosition(h) - u);
        // The strict comparison gives a tie to the lower-numbered head, for instance when two
        // heads stand on the same spot.
        if (d < best) {
            best = d;
            activeHead_ = h;
        }
    }
    // With no enabled head, activeHead_ stays -1, so the drag and release that follow leave the
    // parameters alone.
    if (activeHead_ < 0)
        return;
    // The gesture opens before the first move so that the jump to the pointer already falls inside
    // it.
    BeginParamGesture(*this, PositionParam(activeHead_));
    DragHead(x);
}

void Waveform::OnMouseDrag(float x, float, float, float, const qvg::MouseMod&) {
    DragHead(x);
}

void Waveform::OnMouseUp(float, float, const qvg::MouseMod&) {
    // The gesture must end on the parameter it began on, so activeHead_ is cleared only
    // afterwards.
    if (activeHead_ >= 0)
        EndParamGesture(*this, PositionParam(activeHead_));
    activeHead_ = -1;
    SetDirty();
}

void Waveform::DragHead(float x) {
    if (activeHead_ < 0)
        return;
    const gfx::Rect& r = GetRect();
    const double u = Clamp01(double(x - r.left) / double(r.Width()));
    // Inverts HeadDisplayPosition: with the write line at 0.2 and the pointer at 0.7, the
    // difference of -0.5 wraps to 0.5, the distance behind the write line.
    const double position = Wrap01(Readout(kWritePositionReadout, 0) - u);
    const nlohmann::json payload = {{"head", activeHead_}, {"position", position}};
    if (editor_.SendMessage("waveform.position", payload.dump())) {
        // The plug-in moved the head's parameter itself (clock-quantised): take its value over.
        const int param = PositionParam(activeHead_);
        double n = 0;
        qvg::EditorDelegate* d = GetDelegate();
        if (d != nullptr && editor_.ReadPluginParam(param, &n)) {
            // The pending echo is dropped before the delegate gets the new value, since the
            // plug-in made this change itself.
            editor_.ForgetParamEcho(param);
            d->SendParameterValueFromDelegate(param, n, true);
        }
    }
    SetDirty();
}

std::uint64_t Waveform::PictureKey() const {
    const EditorBridge& b = editor_.Bridge();
    PictureFingerprint key;
    key.Add(HasReadout());
    if (HasReadout()) {
        // The bars change only where the write line passes, and reading them scans the whole
        // buffer: the write position stands for them.
        key.Add(Wrap01(Readout(kWritePositionReadout, 0))).Add(NamedFlag(b, "__freeze"));
    }
    // The texture engine shows a single head. Draw makes the same choice, and the two must agree.
    const int heads = NamedInt(b, "cloudEngineMode") == kTextureEngine ? 1 : 3;
    for (int h = 0; h < heads; ++h) {
        const bool enabled = NamedFlag(b, "headEnabled", h);
        // A disabled head adds a constant, so its movement, which isn't drawn, leaves the key
        // unchanged.
        key.Add(enabled).Add(enabled ? HeadDisplayPosition(h) : 0.0);
    }
    return key.Add(heads).Add(activeHead_).Value();
}

// Anything new that is painted here from changing state also belongs in PictureKey, or the key
// will not reflect it.
void Waveform::Draw(gfx::Canvas& c) {
    const gfx::Rect& r = GetRect();
    const float mid = r.CenterY();
    gfx::Paint p;
    MakePaint(p, kBackground);
    c.DrawRoundRect(r, 5, 5, p);
    DrawLine(&c, r.left, mid, r.right, mid, kCentreLine, 1);
    const EditorBridge& b = editor_.Bridge();
    if (HasReadout()) {
        for (int i = 0; i < kOverviewBars; ++i) {
            const float x = r.left + r.Width() * float(i) / kOverviewBars;
            // A bar reaches 0.42 of the height each way from the centre, so a full level in a 100
            // px widget spans 84 px.
            const float h = float(Clamp01(Readout(kOverviewReadout, i))) * r.Height() * kBarHeight;
            DrawLine(&c, x, mid - h, x, mid + h, kBars, 2);
        }
        const float x = r.left + float(Wrap01(Readout(kWritePositionReadout, 0))) * r.Width();
        DrawLine(&c, x, r.top + 2, x, r.bottom - 2, kWriteLine, 1);
        // Keeps the label inside near the right end: in a 300 px widget with the line at 280, it
        // starts at 255, not 285. The outer maximum wins if the widget is too narrow for both
        // limits.
        const float labelX = std::max(std::min(x + 5, r.right - 45), r.left + 5);
        DrawMonoText(&c, NamedFlag(b, "__freeze") ? "FROZEN" : "REC", labelX, r.bottom - 6, 10, kWriteLabel,
                     false, false);
    }
    const int heads = NamedInt(b, "cloudEngineMode") == kTextureEngine ? 1 : 3;
    for (int h = 0; h < heads; ++h) {
        if (!NamedFlag(b, "headEnabled", h))
            continue;
        const float x = r.left + r.Width() * float(HeadDisplayPosition(h));
        DrawLine(&c, x, r.top + 5, x, r.bottom - 5, h == activeHead_ ? kHeadDragged : kHead, 1.5f);
        DrawMonoText(&c, std::to_string(h + 1).c_str(), x + 5, r.top + 17, 10, kHead, false, false);
    }
}

} // namespace qvskia
