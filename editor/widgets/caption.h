#pragma once
// A line of monospace text from a callback; it never takes the pointer. UI thread.
#include <functional>
#include <string>

#include "framework/graphics/control.h"

namespace qvskia {

class WidgetHost;

class Caption : public qvg::Control {
public:
    Caption(WidgetHost& editor, const gfx::Rect& rect, std::function<std::string()> text);
    void Draw(gfx::Canvas& canvas) override;

private:
    std::function<std::string()> text_;
};

} // namespace qvskia
