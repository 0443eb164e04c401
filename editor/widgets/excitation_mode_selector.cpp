/*
 * Maps three buttons onto one continuous value and back: a click stores 0, 0.5 or 1, a double
 * click stores 0, and a button is highlighted when the value sits exactly on it. A value in
 * between is painted as text, as the share of the way to the next type. The value is reread from
 * the editor's named values for a paint, so the control keeps no selection of its own. A right
 * click opens the modulation menu instead, whose choice returns through the popup callback.
 */
#include "editor/widgets/excitation_mode_selector.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/knob_maths.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "engine/mod_targets.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr const char* kMode = "excitationMode";
constexpr const char* kLabels[3] = {"LP", "BP", "HP"};
constexpr uint32_t kSelected = 0xFFD4A44A, kRest = 0xFF18191B;
constexpr uint32_t kTextSelected = 0xFF0D0E10, kText = 0xFFB8A98B, kMorphText = 0xFF8D7F65;
constexpr unsigned kDimAlpha = 90;
} // namespace

ExcitationModeSelector::ExcitationModeSelector(WidgetHost& editor, const gfx::Rect& rect)
    : Control(rect), editor_(editor), modMenu_(editor, *this, mod_target_for_key(kMode, -1)) {
}

int ExcitationModeSelector::SelectedIndex() const {
    const double v = Clamp01(NamedValue(editor_.Bridge(), kMode));
    // Exact comparison works here because 0, 0.5 and 1 have exact binary forms and a click writes
    // one of these three.
    if (v == 0.0)
        return 0;
    if (v == 0.5)
        return 1;
    return v == 1.0 ? 2 : -1;
}

void ExcitationModeSelector::OnMouseDown(float x, float, const qvg::MouseMod& mod) {
    if (IsDisabled())
        return;
    if (mod.right) {
        modMenu_.Open();
        return;
    }
    const gfx::Rect& r = GetRect();
    const double t = double(x - r.left) / r.Width() * 3;
    // With a width of 90, a press 50 from the left gives t = 1.67, so k = 1 and the value 0.5. A
    // press on the right edge gives t = 3, which the clamp brings back to 2.
    const int k = std::clamp(t > 0 ? int(t) : 0, 0, 2);
    editor_.SetNamedValue(kMode, 0.5 * k, -1);
    editor_.SyncFromPlugin();
    SetDirty();
}

void ExcitationModeSelector::OnMouseDblClick(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    editor_.SetNamedValue(kMode, 0, -1);
    SetDirty();
}

void ExcitationModeSelector::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    modMenu_.HandleSelection(menu);
}

void ExcitationModeSelector::Draw(gfx::Canvas& c) {
    const bool dim = IsDisabled();
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    if (dim)
        c.SaveLayerAlpha(&layerBounds, kDimAlpha);
    const gfx::Rect& r = GetRect();
    const float w = r.Width() / 3;
    const int s = SelectedIndex();
    gfx::Paint p;
    for (int i = 0; i < 3; ++i) {
        const gfx::Rect b =
            gfx::Rect::MakeLTRB(r.left + i * w + 1, r.top + 15, r.left + i * w + w - 1, r.top + 43);
        MakePaint(p, s == i ? kSelected : kRest);
        c.DrawRoundRect(b, 3, 3, p);
        DrawUiText(&c, kLabels[i], b.CenterX(), r.top + 33, 10, s == i ? kTextSelected : kText, true, true);
    }
    DrawUiText(&c, "MODE", r.CenterX(), r.top + 73, 10, kText, true, true);
    if (s == -1) {
        const double u = Clamp01(NamedValue(editor_.Bridge(), kMode));
        // Each half of the range is stretched to 0..100: 0.25 reads as 50% from LP to BP, 0.75 as
        // 50% from BP to HP. The literal is split after the arrow because the B of BP is a hex
        // digit and would be taken into the escape.
        const std::string text = u < 0.5 ? "LP\xE2\x86\x92"
                                           "BP " +
                                               std::to_string(TruncatedRound(2 * u * 100)) + "%"
                                         : "BP\xE2\x86\x92"
                                           "HP " +
                                               std::to_string(TruncatedRound(2 * (u - 0.5) * 100)) + "%";
        DrawMonoText(&c, text.c_str(), r.CenterX(), r.top + 91, 10, kMorphText, false, true);
    }
    if (dim)
        c.Restore();
}

} // namespace qvskia
