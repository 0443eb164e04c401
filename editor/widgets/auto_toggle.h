#pragma once
// The auto-player's on/off control over the value "__autoEnabled": a tall look with a ring and a
// play triangle, a short one with "AUTO ON"/"AUTO OFF". A press flips it. UI thread.
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class AutoToggle : public qvg::Control {
public:
    AutoToggle(WidgetHost& editor, const gfx::Rect& rect);
    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;

private:
    WidgetHost& editor_;
};

} // namespace qvskia
