#pragma once
// The exciter A/B mix fader on host parameter 33 ("exciterMix"): a press starts the host gesture
// and sets the value under the pointer, drags follow it (even outside), the release ends it. UI thread.
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class MixFader : public qvg::Control {
public:
    static constexpr int kParam = 33;

    MixFader(WidgetHost& editor, const gfx::Rect& rect);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;

    // The track runs from left + 6 to right - 52; the right end holds the "B" and the percentage.
    float TrackLeft() const { return GetRect().left + 6; }
    float TrackRight() const { return GetRect().right - 52; }

private:
    double ValueAt(float x) const;

    WidgetHost& editor_;
    bool dragging_ = false;
};

} // namespace qvskia
