#pragma once

#include "gfx/rect.h"

#include <string>
#include <vector>

namespace gfx {
class Canvas;
}

// The window's small menu bar: one "File" menu with "Preferences..." (Ctrl+,) and "Quit". Geometry is in
// window units (pixels at scale 1). UI thread.
class MenuBar {
public:
    static constexpr float kHeight = 24.0f;
    enum Command { kNone = -1, kPreferences = 0, kQuit = 1 };

    struct Item {
        std::string label;
        std::string shortcut;
        Command command;
    };
    static const std::vector<Item>& FileItems();

    static gfx::Rect BarRect(float width) { return gfx::Rect::MakeXYWH(0, 0, width, kHeight); }
    static gfx::Rect TitleRect();
    static gfx::Rect DropdownRect();
    static gfx::Rect ItemRect(int index);

    bool IsOpen() const { return open_; }
    void Open() { open_ = true; }
    void Close() {
        open_ = false;
        hover_ = -1;
    }
    // A press at a point: opens or closes the menu, or returns the command of the item under it.
    Command Press(float x, float y);
    void Hover(float x, float y);
    void DrawBar(gfx::Canvas& canvas, float width) const;
    void DrawDropdown(gfx::Canvas& canvas) const;

private:
    bool open_ = false;
    int hover_ = -1;
};
