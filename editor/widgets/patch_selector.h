#pragma once
// A drop-down on a value by name: a menu of options (a "-" option is a separator) whose chosen
// position plus a base is written back, with optional callbacks for the current index, ticks,
// disabled and hidden items, the choice and the text shown. As a seed tile it toggles the value
// between 0 and 1 instead. UI thread.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/control.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

class WidgetHost;

class PatchSelector : public qvg::Control {
public:
    PatchSelector(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label,
                  std::vector<std::string> items, int valueOffset = 0, int slot = -1, int enabledLimit = -1);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;

    // The option the selector stands at (the current-index callback, else the value minus the base).
    int CurrentIndex() const;
    // The text shown: the caption callback's, else the current option, else "Custom".
    std::string Text() const;
    qvg::PopupMenu& Menu() { return menu_; }

    std::function<int()> currentIndex;
    std::function<bool(int)> isChecked;
    std::function<void(int)> onChoose;
    std::function<bool(int)> isDisabled;
    std::function<bool(int)> isHidden;
    std::function<std::string()> captionText;
    std::function<bool()> dimPredicate;
    bool toggleMode = false; // the seed tile

private:
    void DrawSeedTile(gfx::Canvas& canvas);
    bool ItemDisabled(int i) const;

    WidgetHost& editor_;
    std::string name_;
    std::string label_;
    std::vector<std::string> items_;
    int valueOffset_;
    int slot_;
    int enabledLimit_;
    qvg::PopupMenu menu_;
};

// Makes the selector the exciter selector: its eleven items, ticked, disabled, hidden and named from
// the exciter state, and a choice sent as the message "exciterA".
void AttachIntSource(WidgetHost& editor, PatchSelector& selector);

} // namespace qvskia
