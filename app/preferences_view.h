#pragma once

#include "app/preferences_dialog.h"
#include "gfx/rect.h"

#include <string>
#include <vector>

namespace gfx {
class Canvas;
}

// Draws the preferences and turns presses, wheel notches and keys into its choices and buttons. The
// layout follows the dialog's table in dialog units (converted at 1.7 by 1.8 pixels a unit), centred
// in the window; geometry is in window units. UI thread.
class PreferencesView {
public:
    struct ListPlace {
        PreferencesDialog::Item item;
        const char* label;
        float labelX, labelY; // dialog units
        float x, y, width;    // the closed list
    };
    struct ButtonPlace {
        PreferencesDialog::Button button;
        const char* label;
        float x, y, width, height;
    };
    static const std::vector<ListPlace>& ListPlaces();
    static const std::vector<ButtonPlace>& ButtonPlaces();
    static constexpr int kVisibleRows = 10;

    explicit PreferencesView(PreferencesDialog& dialog) : dialog_(dialog) {}

    static gfx::Rect PanelRect(float width, float height);
    static gfx::Rect ListRect(PreferencesDialog::Item item, float width, float height);
    static gfx::Rect ButtonRect(PreferencesDialog::Button button, float width, float height);
    // The open list's rows (window units), first visible row first.
    gfx::Rect RowRect(int visibleRow, float width, float height) const;

    void Press(float x, float y, float width, float height);
    void Move(float x, float y) {
        pointerX_ = x;
        pointerY_ = y;
    }
    void Wheel(float notches);
    // Return confirms (OK), Escape closes an open list, else cancels.
    void Key(bool returnKey, bool escapeKey);
    void Draw(gfx::Canvas& canvas, float width, float height) const;

    bool ListOpen() const { return open_ >= 0; }
    int OpenList() const { return open_; }

private:
    int RowCount() const;
    gfx::Rect OpenListRect(float width, float height) const;

    PreferencesDialog& dialog_;
    int open_ = -1;  // the open list's item, -1 for none
    int scroll_ = 0; // its first visible entry
    float pointerX_ = -1, pointerY_ = -1;
};
