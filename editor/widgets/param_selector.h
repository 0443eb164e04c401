#pragma once
// The resonator model selector on host parameter 0: the model's name, and a menu of the twelve
// models with the current one ticked. UI thread.
#include "framework/graphics/control.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

class WidgetHost;

inline constexpr int kResonatorModelCount = 12;
extern const char* const kResonatorModelNames[kResonatorModelCount];

class ParamSelector : public qvg::Control {
public:
    ParamSelector(WidgetHost& editor, const gfx::Rect& rect, int paramIndex = 0);
    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;

    qvg::PopupMenu& Menu() { return menu_; }

private:
    WidgetHost& editor_;
    qvg::PopupMenu menu_;
};

} // namespace qvskia
