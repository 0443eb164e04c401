#pragma once
// A horizontal fader on a value by name (the tempo, times): the value jumps to the pointer, the
// wheel nudges it, a double click restores its default. No host gesture. UI thread.
#include <string>

#include "editor/widgets/knob_maths.h"
#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class ValueFader : public qvg::Control {
public:
    ValueFader(WidgetHost& editor, const gfx::Rect& rect, std::string name, std::string label, double minimum,
               double maximum, double defaultValue, bool logarithmic);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const qvg::MouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;

    double CurrentPosition() const;
    void SetPosition(double position);
    std::string ValueText() const;

private:
    WidgetHost& editor_;
    std::string name_;
    std::string label_;
    NamedRange range_;
    double defaultValue_;
};

} // namespace qvskia
