/*
 * Builds popup menus, then lays out, navigates and draws the ones that are open. The view keeps a
 * stack of levels, the root menu first and each open submenu after its parent; clearing it closes
 * the menu. Pointer and key handlers find or move the highlight and pass a picked item to Choose,
 * which either opens a submenu or records the choice and closes everything. Levels point to menus
 * they don't own and fix their row counts on opening, so a menu must stay alive and unchanged
 * while shown.
 */
#include "framework/graphics/popup_menu.h"

#include <algorithm>
#include <cmath>

#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/paint.h"

namespace qvg {

namespace {
constexpr gfx::Color kMenuFill = 0xFF17181B;
constexpr gfx::Color kMenuBorder = 0xFF3D3F43;
constexpr gfx::Color kHighlightFill = 0xFF2C2D31;
constexpr gfx::Color kItemText = 0xFFE8DCC4;
constexpr gfx::Color kDisabledText = 0xFF6B6354;
constexpr gfx::Color kCheckColor = 0xFFDF6A3C;
constexpr gfx::Color kArrowColor = 0xFFB8A98B;
constexpr float kFontSize = 12.0f;   // the size of a native menu, no larger than the view's own texts
constexpr float kTextLeft = 24.0f;   // room for the check mark
constexpr float kTextRight = 22.0f;  // room for the submenu arrow
constexpr float kCornerRadius = 6.0f;
constexpr float kViewMargin = 4.0f;
constexpr float kSubmenuOverlap = 2.0f;

// Measuring and drawing share this one font, so a width computed in MakeLevel matches the text
// Draw puts there.
const gfx::Font& MenuFont() {
    static const gfx::Font font(gfx::FontManager::Default().MatchFamilyStyle("Segoe UI", gfx::FontStyle::Normal()),
                                kFontSize);
    return font;
}

// Layout, hit testing and drawing all take row heights from here, which keeps them in agreement.
float ItemHeight(const PopupMenu::Item& item) {
    return item.separator ? PopupMenuView::kSeparatorHeight : PopupMenuView::kItemHeight;
}

// A position along one axis: the preferred one when the extent fits, else the alternative, else
// whatever keeps it inside the view.
float PlaceAlong(float preferred, float alternative, float extent, float view) {
    // In a view of 400 an extent of 150 may start at 240, since it ends at 390 and the limit is
    // 396; a start at 300 would not fit.
    if (preferred + extent <= view - kViewMargin) {
        return preferred;
    }
    if (alternative >= kViewMargin) {
        return alternative;
    }
    // An extent larger than the view starts at the margin and runs over the far edge, so its
    // beginning stays in sight.
    return std::max(kViewMargin, view - kViewMargin - extent);
}
} // namespace

PopupMenu::Item& PopupMenu::AddItem(const std::string& text, int tag, bool enabled, bool checked) {
    Item& item = items_.emplace_back();
    item.text = text;
    item.tag = tag;
    item.enabled = enabled;
    item.checked = checked;
    return item;
}

PopupMenu::Item& PopupMenu::AddSubmenu(const std::string& text, std::unique_ptr<PopupMenu> submenu) {
    Item& item = AddItem(text);
    // The item owns its submenu, so the whole tree lives as long as the root menu.
    item.submenu = std::move(submenu);
    return item;
}

// Separators take up an index like other items: in "Cut", separator, "Paste", the last is item 2.
void PopupMenu::AddSeparator() {
    Item& item = items_.emplace_back();
    item.separator = true;
    item.enabled = false;
}

void PopupMenu::Clear() {
    items_.clear();
    // The old index would refer to an item that is gone.
    chosen_ = -1;
}

// Any index out of range gives null, including the -1 that stands for no item.
PopupMenu::Item* PopupMenu::GetItem(int index) {
    return index >= 0 && index < NItems() ? &items_[std::size_t(index)] : nullptr;
}

const PopupMenu::Item* PopupMenu::GetItem(int index) const {
    return index >= 0 && index < NItems() ? &items_[std::size_t(index)] : nullptr;
}

// Takes any index, so callers can pass the -1 of a missed hit test. An enabled item with a submenu
// counts as selectable.
bool PopupMenu::IsSelectable(int index) const {
    const Item* item = GetItem(index);
    return item != nullptr && !item->separator && item->enabled;
}

// Computes a level's size and place without adding it to the stack. With below set, the menu drops
// under its anchor or flips above it; otherwise it is a submenu, which slides up when the bottom
// is too near.
PopupMenuView::Level PopupMenuView::MakeLevel(PopupMenu* menu, float x, float y, float altRight, bool below,
                                              float anchorTop) const {
    Level level;
    level.menu = menu;
    float width = kMinWidth;
    for (int i = 0; i < menu->NItems(); ++i) {
        // A text 80 wide needs 80 + 24 + 22 = 126.
        width = std::max(width, MenuFont().MeasureText(menu->GetItem(i)->text) + kTextLeft + kTextRight);
    }
    // The view caps the width, but never below kMinWidth, even in a very narrow view.
    width = std::min(width, std::max(kMinWidth, viewWidth_ - 2 * kViewMargin));
    // At least one item's height is allowed, so an ordinary first row shows however small the view
    // is.
    const float maxHeight = std::max(kItemHeight, viewHeight_ - 2 * kViewMargin - 2 * kPadding);
    float height = 0.0f;
    level.visibleCount = 0;
    for (int i = 0; i < menu->NItems(); ++i) {
        const float h = ItemHeight(*menu->GetItem(i));
        // Counting stops at the first row that doesn't fit. If rows were 20 high and 90 were free,
        // four would show; scrolling later moves firstVisible and leaves this count as it is.
        if (height + h > maxHeight) {
            break;
        }
        height += h;
        ++level.visibleCount;
    }
    height += 2 * kPadding;
    // Without room on the right the menu ends where the anchor ends, whatever its width.
    const float left = PlaceAlong(x, altRight - width, width, viewWidth_);
    // In a view 300 high, with an anchor from 250 to 270 and a menu 100 high, 270 + 100 exceeds
    // 296, so the top becomes 150 and the menu ends at the anchor.
    const float top = below ? PlaceAlong(y, anchorTop - height, height, viewHeight_)
                            : PlaceAlong(y, viewHeight_ - kViewMargin - height, height, viewHeight_);
    level.rect = gfx::Rect::MakeXYWH(left, top, width, height);
    return level;
}

void PopupMenuView::Open(PopupMenu* menu, const gfx::Rect& anchor, float viewWidth, float viewHeight,
                         float pointerX, float pointerY) {
    // State is reset before the menu is checked, so opening a null or empty menu leaves nothing
    // open and no earlier choice behind.
    levels_.clear();
    openX_ = pointerX;
    openY_ = pointerY;
    pressDragging_ = false;
    chosenMenu_ = nullptr;
    viewWidth_ = viewWidth;
    viewHeight_ = viewHeight;
    if (menu == nullptr || menu->NItems() == 0) {
        return;
    }
    // A menu dismissed without a choice thus reports -1, not the pick from its last use.
    menu->SetChosenItemIdx(-1);
    levels_.push_back(MakeLevel(menu, anchor.left, anchor.bottom, anchor.right, true, anchor.top));
}

gfx::Rect PopupMenuView::ItemRect(int levelIndex, int item) const {
    const Level& level = levels_[std::size_t(levelIndex)];
    // Rows scrolled out of sight get an empty rectangle.
    if (item < level.firstVisible || item >= level.firstVisible + level.visibleCount) {
        return {};
    }
    float y = level.rect.top + kPadding;
    for (int i = level.firstVisible; i < item; ++i) {
        y += ItemHeight(*level.menu->GetItem(i));
    }
    return gfx::Rect::MakeLTRB(level.rect.left, y, level.rect.right, y + ItemHeight(*level.menu->GetItem(item)));
}

// Searches from the deepest level back, because submenus overlap their parents and are drawn over
// them. Returns true with item -1 on a level's padding; when it returns false the outputs are
// untouched. Separators and disabled rows are reported too, so callers check IsSelectable.
bool PopupMenuView::Find(float x, float y, int* levelOut, int* itemOut) const {
    for (int l = int(levels_.size()) - 1; l >= 0; --l) {
        const Level& level = levels_[std::size_t(l)];
        if (!level.rect.Contains(x, y)) {
            continue;
        }
        *levelOut = l;
        *itemOut = -1;
        for (int i = level.firstVisible; i < level.firstVisible + level.visibleCount; ++i) {
            if (ItemRect(l, i).Contains(x, y)) {
                *itemOut = i;
            }
        }
        return true;
    }
    return false;
}

void PopupMenuView::OpenSubmenu(int levelIndex, int item) {
    // Closes anything deeper than this level first, even if the item turns out to have nothing to
    // open.
    levels_.resize(std::size_t(levelIndex) + 1);
    PopupMenu* sub = levels_[std::size_t(levelIndex)].menu->GetItem(item)->submenu.get();
    if (sub == nullptr || sub->NItems() == 0) {
        return;
    }
    sub->SetChosenItemIdx(-1);
    const gfx::Rect parent = levels_[std::size_t(levelIndex)].rect;
    const gfx::Rect row = ItemRect(levelIndex, item);
    // Raising the top by the padding lines the first row up with the parent's row. The zero
    // altRight makes the alternative position negative, so PlaceAlong skips it and shifts a
    // submenu that doesn't fit to the left, which the test below detects.
    Level level = MakeLevel(sub, parent.right - kSubmenuOverlap, row.top - kPadding, 0.0f, false, 0.0f);
    // No room on the right: open to the left of the parent.
    if (level.rect.left < parent.right - kSubmenuOverlap) {
        const float w = level.rect.Width();
        // With a view of 400, a parent from 200 to 350 and a submenu 120 wide, the right side
        // would need 468; the left becomes 200 - 120 + 2 = 82. Near the left edge the margin wins
        // and the submenu covers part of its parent.
        const float left = std::max(kViewMargin, parent.left - w + kSubmenuOverlap);
        level.rect = gfx::Rect::MakeXYWH(left, level.rect.top, w, level.rect.Height());
    }
    levels_.push_back(level);
}

PopupMenuView::Outcome PopupMenuView::Choose(int levelIndex, int item) {
    Level& level = levels_[std::size_t(levelIndex)];
    if (!level.menu->IsSelectable(item)) {
        return Outcome::kOpen;
    }
    if (level.menu->GetItem(item)->submenu != nullptr) {
        level.highlight = item;
        OpenSubmenu(levelIndex, item);
        // An empty submenu adds no level; without this test the parent's own highlight would be
        // cleared and moved instead.
        if (int(levels_.size()) > levelIndex + 1) {
            levels_.back().highlight = -1;
            MoveHighlight(1);
        }
        return Outcome::kOpen;
    }
    // The choice is recorded before the stack is cleared, since level refers to an element of it.
    level.menu->SetChosenItemIdx(item);
    chosenMenu_ = level.menu;
    levels_.clear();
    return Outcome::kChosen;
}

PopupMenuView::Outcome PopupMenuView::OnMouseDown(float x, float y) {
    int level = -1;
    int item = -1;
    pressDragging_ = false;
    if (!Find(x, y, &level, &item)) {
        levels_.clear(); // a press outside every level dismisses the menu
        return Outcome::kDismissed;
    }
    // Items are chosen on the press itself; a press on padding, a separator or a disabled row
    // leaves the menu open.
    return item >= 0 ? Choose(level, item) : Outcome::kOpen;
}

PopupMenuView::Outcome PopupMenuView::OnMouseUp(float x, float y) {
    // Press, drag onto an item and release chooses it, as native menus do; the release of the click
    // that opened the menu chooses nothing.
    int level = -1;
    int item = -1;
    // The order of the tests matters: Find must succeed before level is used as an index, and item
    // must not be negative before GetItem's result is dereferenced. A submenu row is passed over,
    // as the drag onto it has already opened it.
    if (!pressDragging_ || !Find(x, y, &level, &item) || item < 0 ||
        levels_[std::size_t(level)].menu->GetItem(item)->submenu != nullptr) {
        pressDragging_ = false;
        return Outcome::kOpen;
    }
    pressDragging_ = false;
    return Choose(level, item);
}

void PopupMenuView::OnMouseMove(float x, float y, bool buttonDown) {
    // Measured from where the pointer was at opening, as the sum of both axes: 3 across and 4 down
    // count as 7. Once set, the flag holds until a press, a release or the next Open.
    if (buttonDown && std::abs(x - openX_) + std::abs(y - openY_) > kDragSlop) {
        pressDragging_ = true;
    }
    int level = -1;
    int item = -1;
    if (!Find(x, y, &level, &item)) {
        // Off the menu, the highlight and open submenus stay as they were.
        return;
    }
    Level& l = levels_[std::size_t(level)];
    const int target = l.menu->IsSelectable(item) ? item : -1;
    // Moving within the row whose submenu is open must not rebuild that submenu, which would lose
    // its highlight and deeper levels.
    if (target == l.highlight && int(levels_.size()) > level + 1) {
        return;
    }
    l.highlight = target;
    levels_.resize(std::size_t(level) + 1);
    if (target >= 0 && l.menu->GetItem(target)->submenu != nullptr) {
        OpenSubmenu(level, target);
    }
}

// Scrolls no further than needed. With five rows visible from 0, highlighting item 7 sets
// firstVisible to 3, showing 3 to 7.
void PopupMenuView::EnsureVisible(Level& level) {
    if (level.highlight < 0) {
        return;
    }
    if (level.highlight < level.firstVisible) {
        level.firstVisible = level.highlight;
    } else if (level.highlight >= level.firstVisible + level.visibleCount) {
        level.firstVisible = level.highlight - level.visibleCount + 1;
    }
}

void PopupMenuView::MoveHighlight(int step) {
    Level& level = levels_.back();
    const int n = level.menu->NItems();
    int i = level.highlight;
    // At most one full round, so a menu with nothing selectable keeps its highlight and the loop
    // ends.
    for (int tries = 0; tries < n; ++tries) {
        // With no highlight, moving down starts at the first item and moving up at the last.
        // Adding n keeps the remainder from going negative: with five items, a step of -1 from 0
        // gives 4.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (level.menu->IsSelectable(i)) {
            level.highlight = i;
            EnsureVisible(level);
            return;
        }
    }
}

void PopupMenuView::OnWheel(float delta) {
    // One row per event, whatever the size of delta. The open test comes first because
    // MoveHighlight reads the last level.
    if (IsOpen() && delta != 0.0f) {
        MoveHighlight(delta > 0 ? -1 : 1);
    }
}

PopupMenuView::Outcome PopupMenuView::OnKey(const KeyPress& key) {
    if (!IsOpen()) {
        return Outcome::kDismissed;
    }
    switch (key.key) {
    case kKeyEscape:
        // Escape closes one level at a time; only closing the root dismisses the menu.
        levels_.pop_back();
        return levels_.empty() ? Outcome::kDismissed : Outcome::kOpen;
    case kKeyLeft:
        // Left never closes the root.
        if (levels_.size() > 1) {
            levels_.pop_back();
        }
        return Outcome::kOpen;
    case kKeyUp:
        MoveHighlight(-1);
        return Outcome::kOpen;
    case kKeyDown:
        MoveHighlight(1);
        return Outcome::kOpen;
    case kKeyRight: {
        const Level& level = levels_.back();
        // Right only enters submenus; it does not choose an ordinary item as Enter and Space do.
        if (level.highlight >= 0 && level.menu->GetItem(level.highlight)->submenu != nullptr) {
            return Choose(int(levels_.size()) - 1, level.highlight);
        }
        return Outcome::kOpen;
    }
    default:
        if (IsEnterKey(key.key) || key.key == ' ') {
            const Level& level = levels_.back();
            return level.highlight >= 0 ? Choose(int(levels_.size()) - 1, level.highlight) : Outcome::kOpen;
        }
        return Outcome::kOpen;
    }
}

void PopupMenuView::Draw(gfx::Canvas& canvas) const {
    gfx::Paint fill;
    gfx::Paint text;
    gfx::Paint border;
    border.SetStroke(true);
    border.SetStrokeWidth(1.0f);
    border.SetColor(kMenuBorder);
    const gfx::Font& font = MenuFont();
    const gfx::FontMetrics metrics = font.GetMetrics();
    // Root first, so that submenus paint over their parents, the reverse of the order in Find.
    for (int l = 0; l < int(levels_.size()); ++l) {
        const Level& level = levels_[std::size_t(l)];
        fill.SetColor(kMenuFill);
        canvas.DrawRoundRect(level.rect, kCornerRadius, kCornerRadius, fill);
        // Half a pixel inward keeps the whole 1-pixel stroke, which is centered on its path,
        // within the level.
        canvas.DrawRoundRect(level.rect.Inset(0.5f, 0.5f), kCornerRadius, kCornerRadius, border);
        for (int i = level.firstVisible; i < level.firstVisible + level.visibleCount; ++i) {
            const PopupMenu::Item& item = *level.menu->GetItem(i);
            const gfx::Rect row = ItemRect(l, i);
            if (item.separator) {
                fill.SetColor(kMenuBorder);
                canvas.DrawRect(gfx::Rect::MakeLTRB(row.left + 8, row.CenterY(), row.right - 8, row.CenterY() + 1),
                                fill);
                continue;
            }
            if (i == level.highlight) {
                fill.SetColor(kHighlightFill);
                canvas.DrawRoundRect(row.Inset(kPadding, 1.0f), 4.0f, 4.0f, fill);
            }
            // Centers the text's height on the row: with ascent -11 and descent 3 the baseline
            // lies 4 below the center, and the text reaches 7 either way.
            const float baseline = row.CenterY() - (metrics.ascent + metrics.descent) * 0.5f;
            text.SetColor(item.enabled ? kItemText : kDisabledText);
            canvas.DrawString(item.text, row.left + kTextLeft, baseline, font, text);
            if (item.checked) {
                fill.SetColor(kCheckColor);
                // Centered in the column left of the text, 12 from the row's edge.
                canvas.DrawCircle(row.left + kTextLeft * 0.5f, row.CenterY(), 3.5f, fill);
            }
            if (item.submenu != nullptr) {
                text.SetColor(kArrowColor);
                canvas.DrawString(">", row.right - kTextRight + 6, baseline, font, text);
            }
        }
    }
}

} // namespace qvg
