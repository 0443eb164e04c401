/*
 * Lays out, hit-tests and paints the preferences as one panel centred in the window, without
 * keeping a copy of the dialog's lists or selections. Two tables in dialog units place the lists
 * and buttons, and the same rectangle functions serve presses and drawing, so a control reacts
 * exactly where it is painted. A press opens a list, picks a row or reaches a button; the result
 * goes to the PreferencesDialog, whose lists the next draw reads again. Which list is open, how
 * far it is scrolled and where the pointer is are the state kept here.
 */
#include "app/preferences_view.h"

#include "app/app_style.h"

#include <algorithm>
#include <cmath>

namespace {

using D = PreferencesDialog;

constexpr float kUnitX = 1.7f;
constexpr float kUnitY = 1.8f;
constexpr float kDialogWidth = 223;
constexpr float kDialogHeight = 309;
constexpr float kListHeight = 14; // a closed list, in dialog units
constexpr float kRowHeight = 22;  // an open list's row, in pixels
// In pixels, and added on top of the 309 units, so a y in the tables counts from below the title.
constexpr float kTitleHeight = 30;

// A labelled frame in dialog units. It is only painted: presses are tested against the lists and
// buttons alone.
struct GroupPlace {
    const char* label;
    float x, y, width, height;
};
const GroupPlace kGroups[] = {{"Audio Device Settings", 5, 10, 210, 170},
                              {"MIDI Device Settings", 5, 190, 210, 85}};

} // namespace

const std::vector<PreferencesView::ListPlace>& PreferencesView::ListPlaces() {
    // Press and Draw walk this table, so an item without a row here can be neither seen nor
    // opened. Label and list have separate positions because they do not line up everywhere: the
    // driver's label starts at 22, its list at 20.
    static const std::vector<ListPlace> places = {
        {D::kDriver, "Driver Type", 22, 25, 20, 35, 100},
        {D::kInputDevice, "Input Device", 20, 55, 20, 65, 100},
        {D::kOutputDevice, "Output Device", 20, 85, 20, 95, 100},
        {D::kBufferSize, "Buffer Size", 137, 25, 135, 35, 65},
        {D::kSampleRate, "Sampling Rate", 135, 85, 135, 95, 65},
        {D::kInputLeft, "Input 1 (L)", 20, 115, 20, 125, 40},
        {D::kInputRight, "Input 2 (R)", 65, 115, 65, 126, 40},
        {D::kOutputLeft, "Output 1 (L)", 20, 145, 20, 155, 40},
        {D::kOutputRight, "Output 2 (R)", 65, 145, 65, 155, 40},
        {D::kMidiInput, "Input Device", 15, 210, 15, 220, 100},
        {D::kMidiOutput, "Output Device", 15, 240, 15, 250, 100},
        {D::kMidiInputChannel, "Input Channel", 125, 210, 125, 220, 50},
        {D::kMidiOutputChannel, "Output Channel", 125, 240, 125, 250, 50},
    };
    return places;
}

const std::vector<PreferencesView::ButtonPlace>& PreferencesView::ButtonPlaces() {
    static const std::vector<ButtonPlace> places = {
        {D::Button::Apply, "Apply", 54, 285, 50, 14},
        {D::Button::Ok, "OK", 110, 285, 50, 14},
        {D::Button::Cancel, "Cancel", 166, 285, 50, 14},
    };
    return places;
}

// The panel is 223 * 1.7 = 379.1 by 309 * 1.8 + 30 = 586.2 pixels. In an 800 by 600 window it
// starts at (210, 6), as 210.45 and 6.9 are floored to whole pixels. In a smaller window the
// corner stays at 0, so the panel runs off the right or bottom and keeps its title in view.
gfx::Rect PreferencesView::PanelRect(float width, float height) {
    const float w = kDialogWidth * kUnitX;
    const float h = kDialogHeight * kUnitY + kTitleHeight;
    return gfx::Rect::MakeXYWH(std::max(0.0f, std::floor((width - w) * 0.5f)),
                               std::max(0.0f, std::floor((height - h) * 0.5f)), w, h);
}

namespace {
// Converts dialog units to window pixels. With the panel at (210, 6), the driver list at (20, 35)
// lands at 210 + 34 = 244 and 6 + 30 + 63 = 99, and is 170 by 25.2 pixels.
gfx::Rect Place(const gfx::Rect& panel, float x, float y, float w, float h) {
    return gfx::Rect::MakeXYWH(panel.left + x * kUnitX, panel.top + kTitleHeight + y * kUnitY, w * kUnitX,
                               h * kUnitY);
}
} // namespace

gfx::Rect PreferencesView::ListRect(PreferencesDialog::Item item, float width, float height) {
    for (const ListPlace& p : ListPlaces()) {
        if (p.item == item) {
            return Place(PanelRect(width, height), p.x, p.y, p.width, kListHeight);
        }
    }
    return {};
}

gfx::Rect PreferencesView::ButtonRect(PreferencesDialog::Button button, float width, float height) {
    for (const ButtonPlace& p : ButtonPlaces()) {
        if (p.button == button) {
            return Place(PanelRect(width, height), p.x, p.y, p.width, p.height);
        }
    }
    return {};
}

int PreferencesView::RowCount() const {
    return open_ < 0 ? 0 : std::min(kVisibleRows, dialog_.List(D::Item(open_)).Count());
}

// Needs an open list: open_ is cast to an item unchecked, and callers test it first. Ten rows give
// 10 * 22 + 4 = 224 pixels, the 4 being a margin of 2 above and below that RowRect steps over.
gfx::Rect PreferencesView::OpenListRect(float width, float height) const {
    const gfx::Rect closed = ListRect(D::Item(open_), width, height);
    const float h = kRowHeight * float(RowCount()) + 4;
    // The channel lists are narrower than this when closed (40 units are 68 pixels), so their open
    // rows get more room than the field.
    const float w = std::max(closed.Width(), 120.0f);
    // Below the list when it fits in the window, else above it.
    const float top = closed.bottom + h <= height ? closed.bottom : std::max(0.0f, closed.top - h);
    return gfx::Rect::MakeXYWH(closed.left, top, w, h);
}

// Depends on the row's place in the box and not on scroll_; callers add scroll_ to get the entry's
// index.
gfx::Rect PreferencesView::RowRect(int visibleRow, float width, float height) const {
    const gfx::Rect r = OpenListRect(width, height);
    return gfx::Rect::MakeXYWH(r.left + 2, r.top + 2 + kRowHeight * float(visibleRow), r.Width() - 4,
                               kRowHeight);
}

// While a list is open it takes every press, so a press on a button or another list merely closes
// it and a second one is needed to reach that control.
void PreferencesView::Press(float x, float y, float width, float height) {
    if (open_ >= 0) {
        const int item = open_;
        for (int row = 0; row < RowCount(); ++row) {
            if (RowRect(row, width, height).Contains(x, y)) {
                // Closed before the dialog is told, so the view is already back in its plain state
                // while Choose runs; the item was copied above because this line overwrites it.
                open_ = -1;
                dialog_.Choose(D::Item(item), scroll_ + row);
                return;
            }
        }
        open_ = -1; // a press outside closes the list
        return;
    }
    for (const ListPlace& p : ListPlaces()) {
        const ChoiceList& list = dialog_.List(p.item);
        // A disabled or empty list does not open, which also means an open list had at least one
        // entry when it was pressed.
        if (ListRect(p.item, width, height).Contains(x, y) && list.enabled && list.Count() > 0) {
            open_ = p.item;
            // Scrolls so that the selection has five rows above it where possible: entry 12 of 30
            // gives 7, entry 28 gives 23 cut to 20, the last full page, and no selection (-1)
            // gives 0. The inner max keeps the upper bound from falling below 0 for short lists,
            // which clamp requires.
            scroll_ =
                std::clamp(list.selection - kVisibleRows / 2, 0, std::max(0, list.Count() - kVisibleRows));
            return;
        }
    }
    for (const ButtonPlace& p : ButtonPlaces()) {
        if (ButtonRect(p.button, width, height).Contains(x, y)) {
            dialog_.Press(p.button);
            return;
        }
    }
}

void PreferencesView::Wheel(float notches) {
    if (open_ < 0) {
        return;
    }
    const int count = dialog_.List(D::Item(open_)).Count();
    // Positive notches move towards the first entry. The limit is worked out from the current
    // count, since the dialog owns the list.
    scroll_ = std::clamp(scroll_ - int(notches), 0, std::max(0, count - kVisibleRows));
}

// Escape wins when both flags are set. Return does nothing while a list is open, so it cannot
// confirm the dialog from under an unfinished choice.
void PreferencesView::Key(bool returnKey, bool escapeKey) {
    if (escapeKey) {
        if (open_ >= 0) {
            open_ = -1;
        } else {
            dialog_.Press(D::Button::Cancel);
        }
    } else if (returnKey && open_ < 0) {
        dialog_.Press(D::Button::Ok);
    }
}

void PreferencesView::Draw(gfx::Canvas& canvas, float width, float height) const {
    using namespace app_style;
    const gfx::Rect panel = PanelRect(width, height);
    DrawPanel(canvas, panel, 6);
    gfx::Paint edge(kPanelEdgeColor);
    edge.SetStroke(true);
    const gfx::Font font = UiFont();
    const gfx::Font small = UiFont(11.5f);
    DrawLabel(canvas, "Preferences", panel.left + 14, panel.top + kTitleHeight * 0.5f + 2,
              UiFont(kFontSize, true), kTextColor);

    for (const GroupPlace& g : kGroups) {
        const gfx::Rect r = Place(panel, g.x, g.y, g.width, g.height);
        canvas.DrawRoundRect(r.Inset(0.5f, 0.5f), 4, 4, edge);
        const float labelWidth = small.MeasureText(g.label);
        // Paints over a piece of the frame's top edge, 4 pixels wider than the text on each side,
        // so the line breaks around the label. It must come after the frame and before the label.
        canvas.DrawRect(gfx::Rect::MakeXYWH(r.left + 8, r.top - 8, labelWidth + 8, 16),
                        gfx::Paint(kPanelColor));
        DrawLabel(canvas, g.label, r.left + 12, r.top, small, kDimTextColor);
    }
    for (const ListPlace& p : ListPlaces()) {
        const ChoiceList& list = dialog_.List(p.item);
        const gfx::Rect label = Place(panel, p.labelX, p.labelY, 60, 8);
        DrawLabel(canvas, p.label, label.left, label.CenterY(), small, kDimTextColor);
        const gfx::Rect r = ListRect(p.item, width, height);
        const bool usable = list.enabled && list.Count() > 0;
        // No control lights up beneath an open list, matching Press, which would not reach it.
        const bool hover = usable && open_ < 0 && r.Contains(pointerX_, pointerY_);
        canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius,
                             gfx::Paint(open_ == p.item || hover ? kFieldHoverColor : kFieldColor));
        canvas.Save();
        // Keeps a long device name inside its field; Restore lifts the clip before the arrow is
        // drawn.
        canvas.ClipRect(r.Inset(4, 0));
        DrawLabel(canvas, list.SelectedText(), r.left + 6, r.CenterY(), font,
                  usable ? kTextColor : kDisabledTextColor);
        canvas.Restore();
        DrawLabel(canvas, "\xE2\x96\xBE", r.right - 14, r.CenterY(), font,
                  usable ? kDimTextColor : kDisabledTextColor);
    }
    for (const ButtonPlace& p : ButtonPlaces()) {
        const gfx::Rect r = ButtonRect(p.button, width, height);
        const bool primary = p.button == D::Button::Ok;
        const bool hover = open_ < 0 && r.Contains(pointerX_, pointerY_);
        canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius,
                             gfx::Paint(primary ? kAccentColor : (hover ? kFieldHoverColor : kFieldColor)));
        DrawCentredLabel(canvas, p.label, r, font, kTextColor);
    }

    // The open list comes last because it covers the controls around it.
    if (open_ < 0) {
        return;
    }
    const ChoiceList& list = dialog_.List(D::Item(open_));
    const gfx::Rect box = OpenListRect(width, height);
    DrawPanel(canvas, box, kCornerRadius, kBarColor);
    for (int row = 0; row < RowCount(); ++row) {
        const int index = scroll_ + row;
        const gfx::Rect r = RowRect(row, width, height);
        // The pointer's row takes precedence over the selected one, so a row gets one highlight at
        // most.
        if (r.Contains(pointerX_, pointerY_)) {
            canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius, gfx::Paint(kAccentColor));
        } else if (index == list.selection) {
            canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius, gfx::Paint(kFieldHoverColor));
        }
        canvas.Save();
        canvas.ClipRect(r);
        DrawLabel(canvas, list.Text(index), r.left + 6, r.CenterY(), font, kTextColor);
        canvas.Restore();
    }
    if (list.Count() > kVisibleRows) {
        // A thin scroll bar shows that the wheel reaches more entries.
        const gfx::Rect track =
            gfx::Rect::MakeLTRB(box.right - 5, box.top + 3, box.right - 2, box.bottom - 3);
        const float share = float(kVisibleRows) / float(list.Count());
        // Thumb position and length are fractions of the whole list: with 30 entries scrolled to
        // 20, it starts at two thirds and is one third long, ending exactly at the track's bottom.
        const float top = track.top + track.Height() * float(scroll_) / float(list.Count());
        canvas.DrawRoundRect(gfx::Rect::MakeLTRB(track.left, top, track.right, top + track.Height() * share),
                             1.5f, 1.5f, gfx::Paint(kDimTextColor));
    }
}
