#pragma once
// The right-click menu of a control that stands for a modulation target: reset, enter value, then
// the target's modulation entries (assign to a slot, remove, edit a slot). UI thread.
#include <vector>

#include "content/mod_menu.h"
#include "framework/graphics/popup_menu.h"

namespace qvg {
class Control;
}

namespace qvskia {

class WidgetHost;

class ModAssignMenu {
public:
    ModAssignMenu(WidgetHost& editor, qvg::Control& owner, int target);

    // Fills the menu and shows it at the owner's rectangle.
    void Open();
    // The owner's answer to a choice in the menu (null or a negative index: dismissed).
    void HandleSelection(qvg::PopupMenu* chosen);

    int Target() const { return target_; }
    qvg::PopupMenu& Menu() { return menu_; }

private:
    WidgetHost& editor_;
    qvg::Control& owner_;
    int target_;
    qvg::PopupMenu menu_;
    std::vector<ModMenuItem> entries_;
};

} // namespace qvskia
