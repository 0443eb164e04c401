#pragma once
// The invisible layer over the visual: a press strums the instrument where it lands and touches
// the current skin, a drag keeps strumming (at most every 0.04 s and 0.04 of the width), and the
// release or any cancel ends the gesture with one "visualRelease". On the Signal Bench it is the
// bench's pointer instead: hover, row selection and the wheel-scrolled list. UI thread.
#include <chrono>
#include <functional>
#include <cstdint>

#include "framework/graphics/control.h"
#include "skins/framework/hero_touch.h"
#include "skins/framework/visual_skin_state.h"

namespace qvskia {

class Editor;

class HeroGesture final : public qvg::Control {
public:
    using Clock = std::chrono::steady_clock;

    HeroGesture(Editor& editor, const gfx::Rect& rect);

    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOver(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOut() override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;

    // Ends a gesture in progress and tells the plug-in; a second call sends nothing.
    void Release(bool cancelled);
    // Sends "visualStrum" and remembers where and when, for the drag's throttle.
    void SendVisualStrum(double position, double intensity, Clock::time_point now);

    bool Active() const { return active_; }
    // The clock the gesture reads; tests replace it.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
    float NormX(float x) const;
    float NormY(float y) const;
    float Aspect() const;
    // Skins 4 and 33: a fresh wave group when the press is on another skin than the last, the
    // waves stepped to now, then the touch and its first ripple.
    void PressWaves(VisualSkinState& state, int skin, float nx, float ny, float aspect);

    Editor& editor_;
    bool active_ = false;
    bool waveTouch_ = false;
    bool strings_ = false;
    bool pointerTracker_ = false;
    int lastServedSkin_ = -1; // a press on 4, 16 or 33 after another skin starts its touch states afresh
    float lastStrumX_ = 0.0f;
    Clock::time_point lastStrumTime_{};
    float lastX_ = 0.0f, lastY_ = 0.0f;
    Clock::time_point lastTime_{};
};

} // namespace qvskia
