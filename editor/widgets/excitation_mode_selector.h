#pragma once
// LP / BP / HP over the value "excitationMode" (0, 0.5, 1); a value between two types is a morph,
// shown as a percentage. The right button opens the modulation menu. UI thread.
#include "editor/widgets/mod_assign_menu.h"
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class ExcitationModeSelector : public qvg::Control {
public:
    ExcitationModeSelector(WidgetHost& editor, const gfx::Rect& rect);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;

    // 0, 1 or 2 when the mode is exactly LP, BP or HP; -1 between them.
    int SelectedIndex() const;

private:
    WidgetHost& editor_;
    ModAssignMenu modMenu_;
};

} // namespace qvskia
