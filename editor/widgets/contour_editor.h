#pragma once
// The exciter envelope editor: the delay, attack, decay/sustain and release outline with four
// handles. A press takes the nearest handle and drags it inside the host gestures of its parameters
// (27..31); the struck exciters edit only the delay, and with no exciter nothing moves. UI thread.
#include "editor/widgets/contour_points.h"
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class ContourEditor : public qvg::Control {
public:
    // The strip under the plot that holds the value labels.
    static constexpr float kLabelStrip = 24;

    ContourEditor(WidgetHost& editor, const gfx::Rect& rect);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;

    void SetFromPoint(float x, float y);
    ContourPointList Points() const;
    int ActiveHandle() const { return activeHandle_; }

private:
    // False when the handle may not move for the current exciter.
    bool HandleEditable(int handle) const;
    float PlotHeight() const { return GetRect().Height() - kLabelStrip; }

    WidgetHost& editor_;
    int activeHandle_ = -1;
};

} // namespace qvskia
