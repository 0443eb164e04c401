#pragma once
// A push button with a label from a callback and several looks: plain (optionally outlined, with a
// chevron or an icon), a switch pill, and the head rows ("o  HEAD 1" / "-  HEAD 1"). A left press
// runs the action and re-syncs the editor; the pressed look lasts until release or leaving. UI thread.
#include <functional>
#include <string>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Button : public qvg::Control {
public:
    using Action = std::function<void(float x, float y, const qvg::MouseMod& mod)>;

    Button(WidgetHost& editor, const gfx::Rect& rect, std::function<std::string()> label, Action onClick,
           bool keepOpaque = false);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseUp(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOut() override;

    bool Pressed() const { return pressed_; }

    std::function<bool()> isActive;
    bool outlined = false;
    bool switchLook = false;
    bool chevron = false;
    int icon = -1; // a glyph icon kind, -1 for none

private:
    void DrawSwitch(gfx::Canvas& canvas, const std::string& label, bool active);
    bool DrawHeadRow(gfx::Canvas& canvas, const std::string& label);
    void DrawPlain(gfx::Canvas& canvas, const std::string& label, bool active);

    WidgetHost& editor_;
    std::function<std::string()> label_;
    Action onClick_;
    bool keepOpaque_;
    bool pressed_ = false;
};

} // namespace qvskia
