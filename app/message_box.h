#pragma once

#include "gfx/rect.h"

#include <string>
#include <vector>

namespace gfx {
class Canvas;
}

// A message box drawn inside the window: a title, lines of text and one or two buttons ("OK", or "Yes"
// and "No"). Geometry in window units, centred in the window. UI thread.
class MessageBox {
public:
    enum class Buttons { Ok, YesNo };
    enum class Answer { None, Ok, Yes, No };

    MessageBox(std::string title, const std::string& text, Buttons buttons);

    gfx::Rect PanelRect(float width, float height) const;
    gfx::Rect ButtonRect(int index, float width, float height) const;
    int ButtonCount() const { return buttons_ == Buttons::Ok ? 1 : 2; }
    std::string ButtonLabel(int index) const;

    // A press; the answer of the button under it, or None.
    Answer Press(float x, float y, float width, float height) const;
    // Return answers OK or Yes, Escape OK or No.
    Answer Key(bool confirm) const;
    void Draw(gfx::Canvas& canvas, float width, float height) const;

    const std::string& Title() const { return title_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::string title_;
    std::vector<std::string> lines_;
    Buttons buttons_;
};
