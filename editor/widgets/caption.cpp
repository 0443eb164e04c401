/*
 * Asks its callback for the text at each draw and keeps no copy. Without a callback the text is
 * empty. The text starts at the left edge and is not fitted to the width.
 */
#include "editor/widgets/caption.h"

#include "drawing/drawing_helpers.h"

namespace qvskia {

namespace {
constexpr uint32_t kTextColor = 0xFFB8A98B;
constexpr float kTextSize = 11;
} // namespace

Caption::Caption(WidgetHost&, const gfx::Rect& rect, std::function<std::string()> text)
    : Control(rect), text_(std::move(text)) {
    SetIgnoreMouse(true);
}

void Caption::Draw(gfx::Canvas& canvas) {
    const std::string text = text_ ? text_() : std::string();
    const gfx::Rect& r = GetRect();
    DrawMonoText(&canvas, text.c_str(), r.left, r.top + 15, kTextSize, kTextColor, false, false);
}

} // namespace qvskia
