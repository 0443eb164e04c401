#pragma once
// A compact summary of the exciter chain (slot A, the mix, slot B, envelope and filter glyphs);
// a click shows the chain diagram. UI thread.
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class ChainBadge : public qvg::Control {
public:
    ChainBadge(WidgetHost& editor, const gfx::Rect& rect);
    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;

private:
    WidgetHost& editor_;
};

} // namespace qvskia
