/*
 * Lays out, hit-tests and draws a bar with one menu title and the dropdown under it. Drawing and
 * hit-testing take their rectangles from the same functions, so what is seen and what reacts
 * cannot drift apart. Press changes the open state and hands a chosen command back to the caller,
 * which has to carry it out; Hover only moves the highlight that DrawDropdown shows.
 */
#include "app/menu_bar.h"

#include "app/app_style.h"

namespace {
constexpr float kTitleWidth = 44.0f;
constexpr float kDropdownWidth = 200.0f;
constexpr float kItemHeight = 26.0f;
constexpr float kDropdownPad = 4.0f;
} // namespace

const std::vector<MenuBar::Item>& MenuBar::FileItems() {
    static const std::vector<Item> items = {{"Preferences...", "Ctrl+,", kPreferences}, {"Quit", "", kQuit}};
    return items;
}

gfx::Rect MenuBar::TitleRect() {
    return gfx::Rect::MakeXYWH(4, 0, kTitleWidth, kHeight);
}

gfx::Rect MenuBar::DropdownRect() {
    // The height follows the item count: two items give 2 * 4 + 26 * 2 = 60 units.
    return gfx::Rect::MakeXYWH(4, kHeight, kDropdownWidth,
                               kDropdownPad * 2 + kItemHeight * float(FileItems().size()));
}

// Takes any index without a range check. Item 1 starts at y = 24 + 4 + 26 = 54 and is 200 - 8 =
// 192 wide.
gfx::Rect MenuBar::ItemRect(int index) {
    const gfx::Rect d = DropdownRect();
    return gfx::Rect::MakeXYWH(d.left + kDropdownPad, d.top + kDropdownPad + kItemHeight * float(index),
                               d.Width() - 2 * kDropdownPad, kItemHeight);
}

MenuBar::Command MenuBar::Press(float x, float y) {
    if (TitleRect().Contains(x, y)) {
        open_ ? Close() : Open();
        return kNone;
    }
    if (open_) {
        for (int i = 0; i < int(FileItems().size()); ++i) {
            if (ItemRect(i).Contains(x, y)) {
                // Closing first also clears the highlight, so the next opening starts without a
                // stale one.
                Close();
                return FileItems()[std::size_t(i)].command;
            }
        }
        Close(); // a press anywhere else dismisses the menu
    }
    return kNone;
}

void MenuBar::Hover(float x, float y) {
    hover_ = -1;
    // With the menu closed the loop never runs, so the highlight stays at -1.
    for (int i = 0; open_ && i < int(FileItems().size()); ++i) {
        if (ItemRect(i).Contains(x, y)) {
            hover_ = i;
        }
    }
}

void MenuBar::DrawBar(gfx::Canvas& canvas, float width) const {
    using namespace app_style;
    canvas.DrawRect(BarRect(width), gfx::Paint(kBarColor));
    canvas.DrawRect(gfx::Rect::MakeXYWH(0, kHeight - 1, width, 1), gfx::Paint(kBarLineColor));
    if (open_) {
        // Drawn after the bar's bottom line, so the highlight covers that line under an open
        // title.
        canvas.DrawRect(TitleRect(), gfx::Paint(kFieldHoverColor));
    }
    DrawCentredLabel(canvas, "File", TitleRect(), UiFont(), kTextColor);
}

void MenuBar::DrawDropdown(gfx::Canvas& canvas) const {
    using namespace app_style;
    if (!open_) {
        return;
    }
    const gfx::Rect d = DropdownRect();
    DrawPanel(canvas, d, kCornerRadius);
    const gfx::Font font = UiFont();
    for (int i = 0; i < int(FileItems().size()); ++i) {
        const gfx::Rect r = ItemRect(i);
        if (i == hover_) {
            canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius, gfx::Paint(kAccentColor));
        }
        const Item& item = FileItems()[std::size_t(i)];
        DrawLabel(canvas, item.label, r.left + 10, r.CenterY(), font, kTextColor);
        if (!item.shortcut.empty()) {
            // Right-aligned: the text's own width is taken off the right edge, less a 10 unit
            // margin.
            DrawLabel(canvas, item.shortcut, r.right - 10 - font.MeasureText(item.shortcut), r.CenterY(),
                      font, i == hover_ ? kTextColor : kDimTextColor);
        }
    }
}
