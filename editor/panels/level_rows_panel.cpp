/*
 * Shows a column of sliders for named levels from 0 to 1 and writes pointer changes straight to
 * the host. Levels are not cached: drawing and the wheel read them by key through the bridge, and
 * edits go back through SetNamedValue. A press on a row stores it in dragRow, later drags move
 * that row wherever the pointer goes, and release clears it. Derived panels draw their own
 * background between DrawFrame and DrawRows, and receive presses that hit neither a row nor the
 * close area through OnOtherPress.
 */
#include "editor/panels/level_rows_panel.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"

namespace qvskia {

namespace {

constexpr uint32_t kText = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kTrack = 0xFF343639;
constexpr uint32_t kFill = 0xFFBE6B44;
constexpr float kInset = 36;      // the sliders' ends from the panel's sides
constexpr float kRowHeight = 26;  // the active region below a row's top
constexpr float kSliderDrop = 13; // the slider line below the row's top
constexpr float kCloseBand = 45, kCloseWidth = 80;
constexpr double kWheelPerNotch = 0.02, kWheelMax = 0.06, kFineFactor = 0.1;

} // namespace

double ShownLevel(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

std::string LevelPercentText(double value) {
    return std::to_string(std::lround(100.0 * ShownLevel(value))) + "%";
}

double WheelLevel(double current, float delta, bool shift) {
    double step = std::clamp(double(delta) * kWheelPerNotch, -kWheelMax, kWheelMax);
    if (shift) {
        step *= kFineFactor;
    }
    const double v = std::clamp((std::isfinite(current) ? current : 0.0) + step, 0.0, 1.0);
    return std::isfinite(v) ? v : 0.0;
}

LevelRowsPanel::LevelRowsPanel(WidgetHost& host, const gfx::Rect& rect, std::span<const LevelRow> rows,
                               std::function<void()> close)
    : qvg::Control(rect), host_(host), rows_(rows), close_(std::move(close)) {
}

// The row is not range-checked here; callers pass an index they have already bounded.
gfx::Rect LevelRowsPanel::RowRect(int row) const {
    const gfx::Rect& r = GetRect();
    const float top = r.top + rows_[std::size_t(row)].top;
    return gfx::Rect::MakeLTRB(r.left + kInset, top, r.right - kInset, top + kRowHeight);
}

int LevelRowsPanel::RowAt(float x, float y) const {
    for (int row = 0; row < int(rows_.size()); ++row) {
        const gfx::Rect rect = RowRect(row);
        // Both ends inclusive: a press on the slider's end sets its end value.
        if (x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) {
            return row;
        }
    }
    return -1;
}

// Reads as 0 when the bridge supplies no getter.
double LevelRowsPanel::Level(const char* key) const {
    const EditorBridge& b = host_.Bridge();
    return b.getValueByName != nullptr ? b.getValueByName(b.userData, key, -1) : 0.0;
}

// Maps x linearly between the insets and holds the end values beyond them. On a panel 400 wide the
// track runs from 36 to 364, so 200 gives 164 / 328 = 0.5. The minimum width of 1 keeps a very
// narrow panel from dividing by zero.
void LevelRowsPanel::SetLevelFromX(int row, float x) {
    if (row < 0 || row >= int(rows_.size())) {
        return;
    }
    const gfx::Rect& r = GetRect();
    const float x0 = r.left + kInset, x1 = r.right - kInset;
    const double v = std::clamp(double(x - x0) / std::max(double(x1 - x0), 1.0), 0.0, 1.0);
    host_.SetNamedValue(rows_[std::size_t(row)].key, v, -1);
    SetDirty();
}

void LevelRowsPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    (void)mod;
    if (IsDisabled()) {
        return;
    }
    // Cleared before any hit test, so a press on the close area or empty space cannot leave an
    // earlier row being dragged.
    dragRow = -1;
    const gfx::Rect& r = GetRect();
    if (y < r.top + kCloseBand && x > r.right - kCloseWidth) {
        if (close_) {
            close_();
        }
        // Returns straight after the callback, so no member is touched once closing has begun.
        return;
    }
    if (const int row = RowAt(x, y); row >= 0) {
        dragRow = row;
        SetLevelFromX(row, x);
        return;
    }
    OnOtherPress(x, y);
}

// Only x matters and the row is not tested again, so a drag may stray above or below its row
// without losing it.
void LevelRowsPanel::OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) {
    (void)y, (void)dx, (void)dy, (void)mod;
    if (!IsDisabled() && dragRow >= 0) {
        SetLevelFromX(dragRow, x);
    }
}

void LevelRowsPanel::OnMouseUp(float x, float y, const qvg::MouseMod& mod) {
    (void)x, (void)y, (void)mod;
    dragRow = -1;
}

// On a row this restores the reset level from the row table. Elsewhere it acts as a plain press,
// so the close area also answers the second of two quick clicks.
void LevelRowsPanel::OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) {
    if (IsDisabled()) {
        return;
    }
    if (const int row = RowAt(x, y); row >= 0) {
        host_.SetNamedValue(rows_[std::size_t(row)].key, rows_[std::size_t(row)].reset, -1);
        SetDirty();
        return;
    }
    OnMouseDown(x, y, mod);
}

void LevelRowsPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    if (IsDisabled()) {
        return;
    }
    if (const int row = RowAt(x, y); row >= 0) {
        const char* key = rows_[std::size_t(row)].key;
        // Reads the level afresh for each event, so successive turns add up and start from any
        // change made elsewhere.
        host_.SetNamedValue(key, WheelLevel(Level(key), delta, mod.shift), -1);
        SetDirty();
    }
}

void LevelRowsPanel::DrawFrame(gfx::Canvas& canvas, const char* title) const {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    DrawPanelFrame(c, r);
    DrawUiText(c, title, r.left + 24, r.top + 30, 15, kText, true, false);
    DrawCloseButton(c, r.right, r.top);
    DrawLine(c, r.left + 24, r.top + 45, r.right - 24, r.top + 45, kTrack, 1);
}

void LevelRowsPanel::DrawRows(gfx::Canvas& canvas) const {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    for (const LevelRow& row : rows_) {
        const float y = r.top + row.top;
        const double v = ShownLevel(Level(row.key));
        DrawUiText(c, row.label, r.left + kInset, y - 4, 11, kText, true, false);
        DrawUiText(c, LevelPercentText(v), r.right - 54, y - 4, 11, kMuted, true, true);
        // The line lies halfway down the 26-unit band of RowRect and uses the insets of
        // SetLevelFromX, so the knob lands at the pointer's x. A change to one must be made in the
        // others.
        const float x0 = r.left + kInset, x1 = r.right - kInset, sy = y + kSliderDrop;
        const float x = x0 + (x1 - x0) * float(v);
        DrawLine(c, x0, sy, x1, sy, kTrack, 4);
        DrawLine(c, x0, sy, x, sy, kFill, 4);
        gfx::Paint knob;
        MakePaint(knob, kText);
        canvas.DrawCircle(x, sy, 5, knob);
    }
}

} // namespace qvskia
