/*
 * Splits a text into lines, sizes a centred panel around them and maps presses and keys to an
 * answer. No geometry is stored: ButtonRect builds on PanelRect, and both Press and Draw build on
 * ButtonRect. Callers must therefore pass Press the same width and height as Draw, or presses miss
 * the buttons on screen. The box keeps no answer either; closing it is up to the caller.
 */
#include "app/message_box.h"

#include "app/app_style.h"

#include <algorithm>

namespace {
constexpr float kLineHeight = 20.0f;
constexpr float kPad = 18.0f;
constexpr float kButtonWidth = 80.0f;
constexpr float kButtonHeight = 26.0f;
constexpr float kMinWidth = 320.0f;
constexpr float kMaxWidth = 720.0f;
} // namespace

MessageBox::MessageBox(std::string title, const std::string& text, Buttons buttons)
    : title_(std::move(title)), buttons_(buttons) {
    std::size_t start = 0;
    // The <= keeps the last piece even when it is empty: "a\nb" gives two lines, "a\n" gives "a"
    // and an empty line, and an empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines_.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

gfx::Rect MessageBox::PanelRect(float width, float height) const {
    const gfx::Font font = app_style::UiFont();
    float textWidth = font.MeasureText(title_);
    for (const std::string& line : lines_) {
        textWidth = std::max(textWidth, font.MeasureText(line));
    }
    // A text 200 wide needs 236 and is widened to 320; one 400 wide gives 436 if the window has
    // room.
    const float w = std::clamp(textWidth + 2 * kPad, kMinWidth, std::min(kMaxWidth, width - 16));
    // The extra line is the title, the last pad the gap above the buttons: one line of text gives
    // 36 + 40 + 26 + 18 = 120.
    const float h = kPad * 2 + kLineHeight * float(lines_.size() + 1) + kButtonHeight + kPad;
    // The max keeps the top left corner inside a window smaller than the panel.
    return gfx::Rect::MakeXYWH(std::max(0.0f, (width - w) * 0.5f), std::max(0.0f, (height - h) * 0.5f), w, h);
}

gfx::Rect MessageBox::ButtonRect(int index, float width, float height) const {
    const gfx::Rect p = PanelRect(width, height);
    // Counted from the right: of two buttons, index 1 ends at the pad and index 0 ends 80 + 8
    // further left.
    const float right = p.right - kPad - float(ButtonCount() - 1 - index) * (kButtonWidth + 8);
    return gfx::Rect::MakeXYWH(right - kButtonWidth, p.bottom - kPad - kButtonHeight, kButtonWidth,
                               kButtonHeight);
}

std::string MessageBox::ButtonLabel(int index) const {
    if (buttons_ == Buttons::Ok) {
        return "OK";
    }
    // The order must match Press, where index 0 answers Yes.
    return index == 0 ? "Yes" : "No";
}

MessageBox::Answer MessageBox::Press(float x, float y, float width, float height) const {
    for (int i = 0; i < ButtonCount(); ++i) {
        if (ButtonRect(i, width, height).Contains(x, y)) {
            return buttons_ == Buttons::Ok ? Answer::Ok : (i == 0 ? Answer::Yes : Answer::No);
        }
    }
    return Answer::None;
}

MessageBox::Answer MessageBox::Key(bool confirm) const {
    if (buttons_ == Buttons::Ok) {
        return Answer::Ok;
    }
    return confirm ? Answer::Yes : Answer::No;
}

void MessageBox::Draw(gfx::Canvas& canvas, float width, float height) const {
    using namespace app_style;
    const gfx::Rect p = PanelRect(width, height);
    DrawPanel(canvas, p, 6);
    // Labels are placed by their vertical centre, hence the half line.
    float y = p.top + kPad + kLineHeight * 0.5f;
    DrawLabel(canvas, title_, p.left + kPad, y, UiFont(kFontSize, true), kTextColor);
    const gfx::Font font = UiFont();
    for (const std::string& line : lines_) {
        y += kLineHeight;
        DrawLabel(canvas, line, p.left + kPad, y, font, kTextColor);
    }
    for (int i = 0; i < ButtonCount(); ++i) {
        const gfx::Rect r = ButtonRect(i, width, height);
        canvas.DrawRoundRect(r, kCornerRadius, kCornerRadius,
                             gfx::Paint(i == 0 ? kAccentColor : kFieldColor));
        DrawCentredLabel(canvas, ButtonLabel(i), r, font, kTextColor);
    }
}
