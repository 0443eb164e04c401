/*
 * Builds a popup menu for an owner control and turns the chosen index into an action on the
 * editor. Open keeps the entries it listed in entries_, and HandleSelection looks the choice up
 * there, so an answer must belong to the latest Open.
 */
#include "editor/widgets/mod_assign_menu.h"

#include <string>

#include "editor/widgets/widget_host.h"
#include "framework/graphics/control.h"

namespace qvskia {

namespace {
// These indices mirror the order of the AddItem calls in Open, so index 4 stands for entries_[2].
constexpr int kResetItem = 0;
constexpr int kEnterValueItem = 1;
constexpr int kFirstEntryItem = 2;
constexpr int kModPanelOverlay = 1;
} // namespace

ModAssignMenu::ModAssignMenu(WidgetHost& editor, qvg::Control& owner, int target)
    : editor_(editor), owner_(owner), target_(target) {
}

void ModAssignMenu::Open() {
    menu_.Clear();
    menu_.AddItem("Reset");
    menu_.AddItem("Enter value", -1, owner_.GetParamIdx() >= 0);
    entries_ = editor_.ModMenuEntries(target_);
    for (const ModMenuItem& e : entries_)
        menu_.AddItem(e.label, -1, e.enabled, e.ticked);
    editor_.ShowPopupMenu(owner_, menu_, owner_.GetRect());
}

void ModAssignMenu::HandleSelection(qvg::PopupMenu* chosen) {
    if (chosen == nullptr)
        return;
    const int item = chosen->GetChosenItemIdx();
    if (item == kResetItem) {
        // Reset goes through the owner's double-click handler, so the owner decides what its
        // default is.
        owner_.OnMouseDblClick(0, 0, {});
        return;
    }
    if (item == kEnterValueItem) {
        if (owner_.GetParamIdx() >= 0)
            editor_.PromptForValue(owner_);
        return;
    }
    const int k = item - kFirstEntryItem;
    if (k < 0 || k >= int(entries_.size()) || !entries_[size_t(k)].enabled)
        return;
    const ModMenuItem& e = entries_[size_t(k)];
    if (e.kind == ModMenuItemKind::EditSlot) {
        editor_.ShowOverlay(kModPanelOverlay, e.slot);
        return;
    }
    if (e.kind == ModMenuItemKind::Slot)
        editor_.SendMessage("mod.assign", "{\"target\":" + std::to_string(target_) +
                                              ",\"slot\":" + std::to_string(e.slot) + "}");
    else
        editor_.SendMessage("mod.removeTarget", "{\"target\":" + std::to_string(target_) + "}");
    // Assigning and removing both end here to refresh the editor; EditSlot has returned before
    // this point.
    editor_.SyncFromPlugin();
}

} // namespace qvskia
