/*
 * Supplies the host's default behaviour, which reaches the graphics, the plug-in, the clock and
 * the bridge, plus free functions that write and read parameters through a control's delegate. A
 * missing graphics object, delegate, parameter or callback turns a call into a no-op or a neutral
 * result. A user's edit runs as begin, one or more sends, then end, all with the same index.
 */
#include "editor/widgets/widget_host.h"

#include <chrono>

#include "framework/graphics/control.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"
#include "framework/param.h"
#include "framework/plugin_base.h"

namespace qvskia {

void WidgetHost::ShowPopupMenu(qvg::Control& owner, qvg::PopupMenu& menu, const gfx::Rect& anchor) {
    if (qvg::Graphics* g = owner.GetUI())
        g->CreatePopupMenu(owner, menu, anchor);
}

void WidgetHost::PromptForValue(qvg::Control& owner) {
    qvg::Graphics* g = owner.GetUI();
    const qvf::Param* p = owner.GetParam();
    if (g == nullptr || p == nullptr)
        return;
    const gfx::Rect& r = owner.GetRect();
    // The entry field covers the bottom 22 px of the control, across its full width.
    const gfx::Rect field = gfx::Rect::MakeLTRB(r.left, r.bottom - 22, r.right, r.bottom);
    g->CreateTextEntry(owner, field, p->DisplayText(), 12.0f);
}

bool WidgetHost::ReadPluginParam(int paramIndex, double* normalised) const {
    // Asks the plug-in itself, not the delegate's mirror that ParamOf reads. On failure the
    // caller's output stays untouched.
    const qvf::Param* p = Bridge().plugin != nullptr ? Bridge().plugin->GetParam(paramIndex) : nullptr;
    if (p == nullptr)
        return false;
    *normalised = p->GetNormalized();
    return true;
}

const std::vector<float>& WidgetHost::TuningLadder() const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<float> kNone;
    return kNone;
}

double WidgetHost::Now() const {
    // The steady clock never runs backwards, so differences between two readings are usable as
    // durations; a single reading is not a time of day.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WidgetHost::SendMessage(const char* name, const std::string& payload) const {
    const EditorBridge& b = Bridge();
    return b.sendMessage != nullptr && b.sendMessage(b.userData, name, payload);
}

void BeginParamGesture(qvg::Control& control, int index) {
    if (qvg::EditorDelegate* d = control.GetDelegate())
        d->BeginInformHostOfParamChangeFromUI(index);
}

void SendParamFromUser(qvg::Control& control, int index, double normalised) {
    qvg::EditorDelegate* d = control.GetDelegate();
    if (d == nullptr)
        return;
    if (qvf::Param* p = d->GetParam(index))
        p->SetNormalized(normalised);
    // A control may write a parameter other than its own, as the waveform's heads show, and its
    // own displayed value must not follow then.
    if (index == control.GetParamIdx())
        control.SetValue(normalised);
    d->SendParameterValueFromUI(index, normalised);
}

void EndParamGesture(qvg::Control& control, int index) {
    if (qvg::EditorDelegate* d = control.GetDelegate())
        d->EndInformHostOfParamChangeFromUI(index);
}

// For single-step edits with no press and release to bracket them; a drag should keep one gesture
// open across its sends instead.
void SendParamAsGesture(qvg::Control& control, int index, double normalised) {
    BeginParamGesture(control, index);
    SendParamFromUser(control, index, normalised);
    EndParamGesture(control, index);
}

const qvf::Param* ParamOf(const qvg::Control& control, int index) {
    const qvg::EditorDelegate* d = control.GetDelegate();
    return d != nullptr ? d->GetParam(index) : nullptr;
}

double ParamPlain(const qvg::Control& control, int index) {
    const qvf::Param* p = ParamOf(control, index);
    return p != nullptr ? p->Value() : 0.0;
}

double ParamNormalised(const qvg::Control& control, int index) {
    const qvf::Param* p = ParamOf(control, index);
    return p != nullptr ? p->GetNormalized() : 0.0;
}

std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace qvskia
