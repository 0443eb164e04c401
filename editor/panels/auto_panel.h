#pragma once
// Overlay 2, the auto-player's settings: mode, key and scale, the pattern, length, rate and tempo,
// repetition and the note shape. Immediate-mode: every draw rebuilds the hit regions the pointer
// tests. Host parameters change through gestures, everything else by name. UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/panels/auto_panel_model.h"
#include "editor/widgets/widget_host.h"
#include "framework/graphics/control.h"
#include "framework/graphics/popup_menu.h"

namespace qvskia {

// A region in content design units (the scroll is added to the pointer before the test).
struct AutoHitRegion {
    gfx::Rect rect;
    bool draggable = false;
    double defaultValue = 0, value = 0;
    int paramIndex = -1;
    std::function<void(double)> action;
};

class AutoPanel final : public qvg::Control {
public:
    AutoPanel(WidgetHost& host, const gfx::Rect& rect, std::function<void()> close, std::function<void()> openTuning);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    bool OnKeyDown(float x, float y, const qvg::KeyPress& key) override;
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override;
    // Redraws every 100 ms while shown, so the live steps and values changed elsewhere appear.
    bool IsDirty() override;
    static constexpr std::int64_t kRedrawPeriodNs = 100'000'000;

    void SetValue(const std::string& key, double plain);
    double GetValue(const std::string& key) const;
    autoplay::DesignSpace Space() const;

    std::vector<AutoHitRegion> regions;
    int dragRegion = -1, gestureParam = -1;
    float scroll = 0, scrollGrab = 0;
    bool expanded = false, scrollbarDrag = false;
    qvg::PopupMenu menu;
    std::vector<std::function<void()>> menuActions;
    std::int64_t lastRedrawNs = 0;
    // Steady-clock nanoseconds; tests replace it.
    std::function<std::int64_t()> clockNs;

private:
    int RegionAt(float dx, float dy, bool firstToLast) const;
    void EndGesture();
    void ShowMenu(const std::vector<autoplay::MenuItem>& items, const gfx::Rect& design,
                  const std::function<void(const autoplay::MenuItem&)>& choose);
    void Button(gfx::Canvas& c, const gfx::Rect& r, const std::string& label, bool selected, bool accent,
                std::function<void()> action);
    void SliderRow(gfx::Canvas& c, const autoplay::Slider& slider);
    void Dropdown(gfx::Canvas& c, const gfx::Rect& r, const std::string& text, std::function<void(gfx::Rect)> open);
    void StepArea(gfx::Canvas& c, float y, autoplay::Mode mode);

    WidgetHost& host_;
    std::function<void()> close_, openTuning_;
};

} // namespace qvskia
