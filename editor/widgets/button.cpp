/*
 * Draws a button in one of three looks and runs its action on a left press. Draw asks the
 * callbacks for the label and active state each time, then tries the switch, the head row and the
 * plain look in that order. The mouse handlers keep only the pressed flag, which just the plain
 * look shows.
 */
#include "editor/widgets/button.h"

#include <algorithm>
#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/widgets/widget_host.h"
#include "gfx/canvas.h"

namespace qvskia {

namespace {
constexpr uint32_t kSwitchOnFill = 0xFF18352B, kSwitchOffFill = 0xFF141A18;
constexpr uint32_t kSwitchOnStroke = 0xFF568771, kSwitchOffStroke = 0xFF34433D;
constexpr uint32_t kSwitchOnDot = 0xFF8FD8B4, kSwitchOffDot = 0xFF52665B;
constexpr uint32_t kMint = 0xFF8FD8B4;
constexpr uint32_t kGrey = 0xFF8D7F65;
constexpr uint32_t kHeadColors[3] = {0xFFD4A44A, 0xFF8FD8B4, 0xFFDF6A3C};
constexpr uint32_t kActiveFill = 0xFFD4A44A, kPressedFill = 0xFF3D3D41, kHoverFill = 0xFF303033;
constexpr uint32_t kRestFill = 0xFF18191B;
constexpr uint32_t kOutlineDisabled = 0xFF343738, kOutline = 0xFF8D7F65;
constexpr uint32_t kChevronColor = 0xFFB8A98B;
constexpr uint32_t kText = 0xFFE8DCC4, kTextOnActive = 0xFF0D0E10;
constexpr float kCorner = 5;
// Seven characters long; the comparison and the offsets in DrawHeadRow depend on that length.
constexpr const char* kHeadMarker = "  HEAD ";
constexpr const char* kAutoLabel = "AUTO v";
} // namespace

Button::Button(WidgetHost& editor, const gfx::Rect& rect, std::function<std::string()> label, Action onClick,
               bool keepOpaque)
    : Control(rect), editor_(editor), label_(std::move(label)), onClick_(std::move(onClick)),
      keepOpaque_(keepOpaque) {
}

void Button::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (mod.right || IsDisabled())
        return;
    // Set before the action runs. The button's members are used again after the action returns, so
    // an action must not destroy its own button.
    pressed_ = true;
    if (onClick_)
        onClick_(x, y, mod);
    editor_.SyncFromPlugin();
    SetDirty();
}

void Button::OnMouseUp(float, float, const qvg::MouseMod&) {
    if (pressed_) {
        pressed_ = false;
        SetDirty();
    }
}

// Leaving ends the pressed look at once, and a release that arrives later then finds nothing to
// clear.
void Button::OnMouseOut() {
    pressed_ = false;
    Control::OnMouseOut();
}

void Button::DrawSwitch(gfx::Canvas& c, const std::string& label, bool active) {
    const gfx::Rect& r = GetRect();
    const float radius = r.Height() / 2;
    gfx::Paint p;
    MakePaint(p, active ? kSwitchOnFill : kSwitchOffFill);
    c.DrawRoundRect(r, radius, radius, p);
    MakeStrokePaint(p, active ? kSwitchOnStroke : kSwitchOffStroke, 1.2f);
    c.DrawRoundRect(r, radius, radius, p);
    MakePaint(p, active ? kSwitchOnDot : kSwitchOffDot);
    c.DrawCircle(r.left + 12, r.CenterY(), 3, p);
    // The text moves 5 to the right to make room for the dot. Disabling greys only this text; the
    // pill and dot still follow the active state.
    DrawUiText(&c, label, r.CenterX() + 5, r.CenterY() + 4, 11, active && !IsDisabled() ? kMint : kGrey, true,
               true);
}

// Recognises a head row purely by its text and returns false before drawing anything, so the
// caller can fall back to the plain look.
bool Button::DrawHeadRow(gfx::Canvas& c, const std::string& label) {
    if (label.size() != 9 || label.compare(1, 7, kHeadMarker) != 0)
        return false;
    // For "o  HEAD 2" the last character gives 2 and so the second colour. Other characters are
    // clamped, which keeps the index inside the three colours.
    const int head = std::clamp(label[8] - '0', 1, 3);
    const uint32_t color = kHeadColors[head - 1];
    const bool on = label[0] == 'o';
    const gfx::Rect& r = GetRect();
    const float cx = r.CenterX(), cy = r.CenterY();
    gfx::Paint p;
    if (on) {
        // Keeps the colour's RGB and replaces its alpha with 0x19, about a tenth, for a soft halo
        // behind the dot.
        MakePaint(p, (color & 0x00FFFFFF) | 0x19000000);
        c.DrawCircle(cx - 31, cy, 7, p);
    }
    MakePaint(p, on ? color : kGrey);
    c.DrawCircle(cx - 31, cy, 3.8f, p);
    DrawUiText(&c, label.substr(3), cx + 9, cy + 4, 11, on ? color : kGrey, true, true);
    return true;
}

void Button::DrawPlain(gfx::Canvas& c, const std::string& label, bool active) {
    const gfx::Rect& r = GetRect();
    const float cx = r.CenterX(), cy = r.CenterY();
    // Active wins over pressed, and pressed over hover.
    const uint32_t fill = active             ? kActiveFill
                          : pressed_         ? kPressedFill
                          : GetMouseIsOver() ? kHoverFill
                                             : kRestFill;
    gfx::Paint p;
    MakePaint(p, fill);
    c.DrawRoundRect(r, kCorner, kCorner, p);
    if (outlined && !active) {
        MakeStrokePaint(p, IsDisabled() ? kOutlineDisabled : kOutline, 1);
        c.DrawRoundRect(r, kCorner, kCorner, p);
    }
    if (chevron)
        DrawChevron(&c, r.right - 15, cy, 8, kChevronColor, false);
    // An icon replaces the label, though a chevron requested above is still drawn.
    if (icon >= 0) {
        DrawGlyphIcon(&c, icon, cx, cy, 20, IsDisabled() ? kGrey : kText);
        return;
    }
    // Only this exact label matches; its trailing "v" is replaced by a drawn chevron.
    if (label == kAutoLabel) {
        DrawUiText(&c, "AUTO", cx - 5, cy + 4, 10.5f, kText, true, true);
        DrawChevron(&c, r.right - 13, cy, 7, kChevronColor, false);
        return;
    }
    // Wide buttons get larger text. A width of 240 with a chevron leaves 188 for the label; a
    // width of exactly 200 takes the small size below.
    if (r.Width() > 200) {
        const std::string text = FitUiText(label, r.Width() - (chevron ? 52 : 16), 13, true);
        DrawUiText(&c, text, cx, cy + 4, 13, IsDisabled() ? kGrey : kText, true, true);
        return;
    }
    const std::string text = FitUiText(label, r.Width() - (chevron ? 40 : 6), 10.5f, true);
    const uint32_t color = IsDisabled() ? kGrey : active ? kTextOnActive : kText;
    DrawUiText(&c, text, cx, cy + 4, 10.5f, color, true, true);
}

void Button::Draw(gfx::Canvas& c) {
    const float alpha = keepOpaque_ ? 1.0f : std::clamp(editor_.ChromeAlpha(), 0.0f, 1.0f);
    const bool faded = alpha < 1.0f;
    const gfx::Rect layerBounds = DrawBounds(); // the control only, not the whole view
    // The layer fades all parts as one. Restore below tests the same flag, so the save and restore
    // stay paired. An alpha of 0.5 becomes 128.
    if (faded)
        c.SaveLayerAlpha(&layerBounds, unsigned(std::lround(alpha * 255)));
    const std::string label = label_ ? label_() : std::string();
    const bool active = isActive && isActive();
    if (switchLook)
        DrawSwitch(c, label, active);
    else if (!DrawHeadRow(c, label))
        DrawPlain(c, label, active);
    if (faded)
        c.Restore();
}

} // namespace qvskia
