#pragma once
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/input_event.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
}

namespace qvg {

// A popup menu's items: text, a tag for the caller, check marks, disabled items, separators and
// submenus. The menu is data; Graphics draws and runs it inside the editor (a plug-in on Linux has
// no native menu to borrow). After a choice, GetChosenItemIdx names the chosen item of the (sub)menu
// passed to the owner's OnPopupMenuSelection.
class PopupMenu {
public:
    struct Item {
        std::string text;
        int tag = -1;
        bool enabled = true;
        bool checked = false;
        bool separator = false;
        std::unique_ptr<PopupMenu> submenu;
    };

    explicit PopupMenu(std::string title = {}) : title_(std::move(title)) {}

    Item& AddItem(const std::string& text, int tag = -1, bool enabled = true, bool checked = false);
    Item& AddSubmenu(const std::string& text, std::unique_ptr<PopupMenu> submenu);
    void AddSeparator();
    void Clear();

    int NItems() const { return int(items_.size()); }
    Item* GetItem(int index);
    const Item* GetItem(int index) const;
    // An item the user can choose or open (not a separator, not disabled).
    bool IsSelectable(int index) const;
    const std::string& Title() const { return title_; }

    int GetChosenItemIdx() const { return chosen_; }
    void SetChosenItemIdx(int index) { chosen_ = index; }
    const Item* GetChosenItem() const { return GetItem(chosen_); }

private:
    std::string title_;
    std::vector<Item> items_;
    int chosen_ = -1;
};

// The open menu drawn over the editor: a stack of levels (the menu, then each open submenu), the
// highlighted item of each, and the pointer and key handling. Private to Graphics; the geometry is
// public so tests can hit items without drawing.
class PopupMenuView {
public:
    static constexpr float kItemHeight = 22.0f;
    static constexpr float kSeparatorHeight = 9.0f;
    static constexpr float kMinWidth = 120.0f;
    static constexpr float kPadding = 4.0f;
    static constexpr float kDragSlop = 4.0f;

    enum class Outcome { kOpen, kChosen, kDismissed };

    // Opens the menu below the anchor (above when there is no room), kept inside the view.
    // The pointer position is where the opening press was (a release there chooses nothing).
    void Open(PopupMenu* menu, const gfx::Rect& anchor, float viewWidth, float viewHeight, float pointerX = -1e9f,
              float pointerY = -1e9f);
    bool IsOpen() const { return !levels_.empty(); }
    void Close() { levels_.clear(); }

    // Pointer in design units. Returns what the event did to the menu.
    Outcome OnMouseDown(float x, float y);
    Outcome OnMouseUp(float x, float y);
    void OnMouseMove(float x, float y, bool buttonDown);
    void OnWheel(float delta);
    // Every key goes to the menu while it is open.
    Outcome OnKey(const KeyPress& key);

    // After kChosen: the (sub)menu whose item was chosen.
    PopupMenu* ChosenMenu() const { return chosenMenu_; }

    int Levels() const { return int(levels_.size()); }
    const gfx::Rect& LevelRect(int level) const { return levels_[std::size_t(level)].rect; }
    int Highlighted(int level) const { return levels_[std::size_t(level)].highlight; }
    // The item rectangle of a level (items scrolled out of view give an empty rectangle).
    gfx::Rect ItemRect(int level, int item) const;

    void Draw(gfx::Canvas& canvas) const;

private:
    struct Level {
        PopupMenu* menu = nullptr;
        gfx::Rect rect;
        int highlight = -1;
        int firstVisible = 0; // scroll, in items, when the menu is taller than the view
        int visibleCount = 0;
    };

    Level MakeLevel(PopupMenu* menu, float x, float y, float altRight, bool below, float anchorTop) const;
    void OpenSubmenu(int level, int item);
    // The deepest level and the item under a point; false outside every level.
    bool Find(float x, float y, int* level, int* item) const;
    void MoveHighlight(int step);
    void EnsureVisible(Level& level);
    Outcome Choose(int level, int item);

    std::vector<Level> levels_;
    PopupMenu* chosenMenu_ = nullptr;
    float viewWidth_ = 0.0f;
    float viewHeight_ = 0.0f;
    float openX_ = 0.0f, openY_ = 0.0f;
    bool pressDragging_ = false;
};

} // namespace qvg
