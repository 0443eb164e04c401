#pragma once
// The base of the input and voice routing overlays: a titled frame with rows of horizontal level
// sliders (0..1 named values), set by press and drag, reset by double click, nudged by the wheel,
// and the close corner. UI thread.
#include <functional>
#include <span>
#include <string>

#include "editor/widgets/widget_host.h"
#include "framework/graphics/control.h"

namespace qvskia {

struct LevelRow {
    const char* key;
    const char* label;
    float top; // below the panel's top
    double reset;
};

// The level a row shows: 0 when not finite, clamped to 0..1.
double ShownLevel(double value);
// "56%": the level rounded to a whole percent.
std::string LevelPercentText(double value);
// The level after a wheel of delta notches (0.02 a notch, at most 0.06; a tenth with Shift).
double WheelLevel(double current, float delta, bool shift);

class LevelRowsPanel : public qvg::Control {
public:
    LevelRowsPanel(WidgetHost& host, const gfx::Rect& rect, std::span<const LevelRow> rows,
                   std::function<void()> close);

    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;

    // The row's active region: the slider's length by 26 from the row top.
    gfx::Rect RowRect(int row) const;
    int RowAt(float x, float y) const;
    void SetLevelFromX(int row, float x);
    int dragRow = -1;

protected:
    // A press that neither closed the panel nor hit a row.
    virtual void OnOtherPress(float x, float y) { (void)x, (void)y; }
    // The frame, title, close pill and the rule below the title.
    void DrawFrame(gfx::Canvas& canvas, const char* title) const;
    void DrawRows(gfx::Canvas& canvas) const;
    double Level(const char* key) const;

    WidgetHost& host_;

private:
    std::span<const LevelRow> rows_;
    std::function<void()> close_;
};

} // namespace qvskia
