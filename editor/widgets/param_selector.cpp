/*
 * Shows the current model's name and, on a press, opens a menu whose choice goes to the host
 * parameter as one gesture. The item index, the position in kResonatorModelNames and the
 * parameter's plain value are the same number throughout. The menu is rebuilt on each press, so
 * its tick follows the parameter.
 */
#include "editor/widgets/param_selector.h"

#include <algorithm>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/named_values.h"
#include "editor/widgets/widget_host.h"
#include "framework/param.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kFill = 0xFF101113;
constexpr uint32_t kLabel = 0xFF8D7F65, kText = 0xFFE8DCC4, kChevrons = 0xFFB8A98B;
constexpr float kTwoLines = 38;
} // namespace

// Order matters: choosing entry 3 sends plain value 3, so moving a name would make it select
// another model.
const char* const kResonatorModelNames[kResonatorModelCount] = {
    "Modal",          "Sympathetic",     "String",         "FM",
    "Symp Quantized", "String + Reverb", "Synth Formant",  "Synth Chorus",
    "Synth Reverb",   "Synth Formant 2", "Synth Ensemble", "Synth Reverb 2"};

ParamSelector::ParamSelector(WidgetHost& editor, const gfx::Rect& rect, int paramIndex)
    : Control(rect, paramIndex), editor_(editor) {
}

void ParamSelector::OnMouseDown(float, float, const qvg::MouseMod&) {
    if (IsDisabled())
        return;
    menu_.Clear();
    const int current = TruncatedInt(ParamPlain(*this, GetParamIdx()));
    for (int i = 0; i < kResonatorModelCount; ++i)
        menu_.AddItem(kResonatorModelNames[i], i, true, i == current);
    editor_.ShowPopupMenu(*this, menu_, GetRect());
}

void ParamSelector::OnPopupMenuSelection(qvg::PopupMenu* menu, int) {
    if (menu == nullptr || menu->GetChosenItemIdx() < 0)
        return;
    const qvf::Param* p = GetParam();
    if (p == nullptr)
        return;
    SendParamAsGesture(*this, GetParamIdx(), p->ToNormalized(menu->GetChosenItemIdx()));
    SetDirty();
}

void ParamSelector::Draw(gfx::Canvas& c) {
    const gfx::Rect& r = GetRect();
    gfx::Paint p;
    MakePaint(p, kFill);
    c.DrawRoundRect(r, 5, 5, p);
    // A height of exactly 38 still gets the single-line layout, which leaves out the parameter
    // name.
    const bool twoLines = r.Height() > kTwoLines;
    if (twoLines) {
        const qvf::Param* param = GetParam();
        DrawMonoText(&c, param != nullptr ? param->Name().c_str() : "", r.left + 12, r.top + 18, 10, kLabel,
                     false, false);
    }
    // A non-finite value reads as 0, and the clamp keeps the array access in range: 15 draws entry
    // 11, while the menu then ticks nothing.
    const int model = std::clamp(TruncatedInt(ParamPlain(*this, GetParamIdx())), 0, kResonatorModelCount - 1);
    DrawUiText(&c, kResonatorModelNames[model], r.left + 12, r.top + (twoLines ? 37 : 20), 13, kText, false,
               false);
    DrawUpDownChevrons(&c, r.right - 14, r.CenterY(), 8, kChevrons);
}

} // namespace qvskia
