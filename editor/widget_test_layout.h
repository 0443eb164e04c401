#pragma once
// A developer's layout over the shell, for window tests before the main view is laid out: with
// QV_EDITOR_TEST_LAYOUT=widgets in the environment the editor shows a few widgets at fixed design
// places, so a test can drag them through a real window as a person would. UI thread.
#include "gfx/rect.h"

namespace qvg {
class Graphics;
}

namespace qvskia {

class Editor;

// The knob of the layout: parameter 2 ("resonatorBrightness").
inline constexpr int kTestLayoutKnobParam = 2;
inline constexpr gfx::Rect kTestLayoutKnobRect = gfx::Rect::MakeXYWH(100, 100, 70, 100);

// Attaches the layout when the environment asks for it; false otherwise.
bool AttachWidgetTestLayout(Editor& editor, qvg::Graphics& graphics);

} // namespace qvskia
