#pragma once
// A small rounded toggle with a label callback; either button runs its action. UI thread.
#include <functional>
#include <string>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Chip : public qvg::Control {
public:
    using Action = std::function<void(float x, float y, const qvg::MouseMod& mod)>;

    Chip(WidgetHost& editor, const gfx::Rect& rect, std::function<std::string()> label, Action onClick);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;

    std::function<bool()> isActive;
    std::function<bool()> dimPredicate;
    bool dots = false; // three small dots before the label

private:
    WidgetHost& editor_;
    std::function<std::string()> label_;
    Action onClick_;
};

} // namespace qvskia
