#pragma once
// The control behind every widget of the main view and the setup page: it clears the view and
// draws the section cards, headers and small labels, the voice lamps, the visual (or the exciter
// chain diagram in its place), the head outlines, the title and the footer hints. Its pointer slots
// scroll an overflowing page by touch (with a fling) and by the wheel. UI thread.
#include <chrono>
#include <functional>

#include "drawing/cached_picture.h"
#include "framework/graphics/control.h"

namespace qvskia {

class Editor;

class Scene final : public qvg::Control {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr float kDeadZone = 6.0f;
    static constexpr float kMaxVelocity = 1800.0f;
    static constexpr double kVelocitySmoothing = 0.035; // seconds
    static constexpr double kFlingWindow = 0.1;         // seconds since the last move

    Scene(Editor& editor, const gfx::Rect& rect);

    void Draw(gfx::Canvas& canvas) override;
    // It clears the view before drawing on it.
    bool IsOpaque() const override { return true; }
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;

    // Hovering changes nothing it draws.
    void OnMouseOver(float, float, const qvg::MouseMod&) override {}
    void OnMouseOut() override {}
    // The visual's place on the main page (scrolled with it).
    gfx::Rect VisualPlace() const;
    // What the scene itself animates, design units (empty when nothing): 0 the visual (the whole
    // view while maximized), 1 the resonator card with its figure and voice lamps.
    static constexpr int kAnimatedAreas = 2;
    gfx::Rect AnimatedArea(int which) const;

    bool Grabbing() const { return grabbing_; }
    float Velocity() const { return velocity_; }
    // The clock the scroll reads; tests replace it.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
    void DrawMainPage(gfx::Canvas& canvas);
    void DrawSetupPage(gfx::Canvas& canvas);
    void DrawTitle(gfx::Canvas& canvas);
    void DrawChainDiagram(gfx::Canvas& canvas, const gfx::Rect& r);
    // The resonator figure as the face of the resonator card, under its headers and knobs.
    void DrawResonatorPanel(gfx::Canvas& canvas, const gfx::Rect& card);
    bool ShowsResonatorFigure(const gfx::Rect& card) const;
    static gfx::Rect FigureRect(const gfx::Rect& card);
    float PageTop() const;

    Editor& editor_;
    CachedPicture cards_[5]; // the main page's sections' cards, drawn once for their place
    bool grabbing_ = false;
    bool moved_ = false;
    float startY_ = 0.0f;
    float startOffset_ = 0.0f;
    int page_ = 0;
    float velocity_ = 0.0f;
    float lastY_ = 0.0f;
    Clock::time_point lastTime_{};
};

// The title fits beside the header's widgets (not when the singing voice block and the input block
// both show in a view under 1300 wide).
bool HasWideHeaderRoom(const Editor& editor);

} // namespace qvskia
