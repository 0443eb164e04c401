/*
 * Draws an overlay with two tabs and a close button, and turns presses, wheel turns and Escape
 * into tab changes, scrolling or the two callbacks. Drawing and hit testing share the same rect
 * methods, so a control moves in both at once. The notices are wrapped afresh on each draw of
 * their tab, and that draw also measures how far they can scroll. The wheel handler relies on that
 * measure, so scrolling works only once the notices have been drawn.
 */
#include "editor/panels/about_panel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "bridge/app_identity.h"
#include "drawing/drawing_helpers.h"
#include "framework/graphics/input_event.h"

namespace qvskia {

namespace {

constexpr uint32_t kText = 0xFFE8DCC4;
constexpr uint32_t kMuted = 0xFFB8A98B;
constexpr uint32_t kAccent = 0xFFBE6B44;
constexpr float kLineStep = 24.0f;
constexpr float kWheelStep = 32.0f;

void DrawTabButton(gfx::Canvas* c, const gfx::Rect& r, const char* label, bool selected, float baseline) {
    gfx::Paint face;
    MakePaint(face, selected ? kAccent : 0xFF222325);
    c->DrawRRect(gfx::RRect::MakeRectXY(r, 7, 7), face);
    DrawUiText(c, label, r.CenterX(), baseline, 14, selected ? 0xFFFAF8F1 : kText, true, true);
}

} // namespace

// Lengths are counted in bytes, with one added for the joining space. At a limit of 24, an 18-byte
// line still takes a 5-byte word (18 + 5 + 1 = 24), while a 6-byte word starts a new line. Reading
// by words drops indentation and runs of spaces.
std::vector<std::string> WrapNoticeLines(const std::string& text, int maxChars) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, current;
        while (words >> word) {
            if (!current.empty() && current.size() + word.size() + 1 > std::size_t(maxChars)) {
                out.push_back(current);
                current.clear();
            }
            current += current.empty() ? word : " " + word;
        }
        out.push_back(current);
    }
    return out;
}

AboutPanel::AboutPanel(const gfx::Rect& rect, std::string homepage, std::function<void()> close,
                       std::function<void()> openHomepage)
    : qvg::Control(rect), homepage_(std::move(homepage)), close_(std::move(close)),
      openHomepage_(std::move(openHomepage)) {}

int AboutPanel::LineLimit() const {
    // Allows 8 units per character inside 24-unit margins, so a 648-wide panel gives 600 / 8 = 75.
    // The floor of 24 keeps narrow panels from wrapping at zero or less.
    return std::max(24, int(std::floor((GetRect().Width() - 48) * 0.125f)));
}

gfx::Rect AboutPanel::TabRect(Tab tab) const {
    const gfx::Rect& r = GetRect();
    // At a width of 602 a tab is 150 wide: ABOUT spans 24 to 174 and OPEN SOURCE 324 to 474, which
    // leaves 24 units before the close button at 498.
    const float w = (r.Width() - 152) / 3;
    const float left = tab == Tab::kAbout ? r.left + 24 : r.right - 128 - w;
    return gfx::Rect::MakeLTRB(left, r.top + 24, left + w, r.top + 62);
}

gfx::Rect AboutPanel::CloseRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.right - 104, r.top + 24, r.right - 24, r.top + 62);
}

gfx::Rect AboutPanel::LinkRect() const {
    const gfx::Rect& r = GetRect();
    return gfx::Rect::MakeLTRB(r.left + 24, r.top + 192, r.right - 24, r.top + 222);
}

bool AboutPanel::OverLink(float x, float y) const {
    return tab_ == Tab::kAbout && !homepage_.empty() && LinkRect().Contains(x, y);
}

void AboutPanel::Draw(gfx::Canvas& canvas) {
    gfx::Canvas* c = &canvas;
    const gfx::Rect& r = GetRect();
    const float L = r.left, T = r.top, R = r.right, B = r.bottom;
    DrawPanelFrame(c, r);
    DrawTabButton(c, TabRect(Tab::kAbout), "ABOUT", tab_ == Tab::kAbout, T + 48);
    DrawTabButton(c, TabRect(Tab::kOpenSource), "OPEN SOURCE", tab_ == Tab::kOpenSource, T + 48);
    const gfx::Rect close = CloseRect();
    DrawTabButton(c, close, "CLOSE", false, close.CenterY() + 5);

    if (tab_ == Tab::kAbout) {
        DrawUiText(c, AppProductName(), L + 24, T + 104, 24, kText, true, false);
        DrawUiText(c, std::string("Version ") + AppVersionString(), L + 24, T + 136, 16, kMuted, false, false);
        DrawUiText(c, "Made by the Quorvel developers", L + 24, T + 168, 16, kMuted, false, false);
        if (!homepage_.empty()) {
            DrawUiText(c, FitUiText(homepage_, R - L - 48, 16, false), L + 24, T + 200, 16, kAccent, false,
                       false);
        }
        return;
    }
    c->Save();
    c->ClipRect(gfx::Rect::MakeLTRB(L + 24, T + 82, R - 24, B - 24), true);
    float y = T + 104 - scroll_;
    for (const std::string& line : WrapNoticeLines(AppCreditsText(), LineLimit())) {
        // The limits reach past the clip rect on both sides, so lines cut by its edge are still
        // drawn in part.
        if (!line.empty() && y > T + 60 && y < B + 20) {
            DrawUiText(c, line, L + 24, y, 14, kMuted, false, false);
        }
        y += kLineStep;
    }
    // Adding scroll_ back makes the content height independent of the current position. With T =
    // 0, B = 400 and 30 lines this is 104 + 720 - 376 = 448.
    maxScroll_ = std::max(0.0f, (y + scroll_) - (B - 24));
    scroll_ = std::min(scroll_, maxScroll_);
    c->Restore();
    if (maxScroll_ > 0) {
        const float track = (B - T) - 112;
        // The thumb takes the visible share of the track: a track of 288 and a range of 448 give
        // 288 * 288 / 736, about 113. The enclosing test keeps the division below from dividing by
        // zero.
        const float thumb = std::max(24.0f, track * track / (maxScroll_ + track));
        const float top = T + 84 + (track - thumb) * scroll_ / maxScroll_;
        DrawLine(c, R - 11, top, R - 11, top + thumb, kMuted, 3);
    }
}

void AboutPanel::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    (void)mod;
    if (CloseRect().Contains(x, y)) {
        if (close_) {
            close_();
        }
        return;
    }
    for (Tab t : {Tab::kAbout, Tab::kOpenSource}) {
        if (TabRect(t).Contains(x, y)) {
            tab_ = t;
            scroll_ = 0.0f;
            // The pointer is now on a tab, so a hand state left from the link must not linger
            // until the next move.
            hand_ = false;
            SetDirty();
            return;
        }
    }
    if (OverLink(x, y) && openHomepage_) {
        openHomepage_();
    }
}

void AboutPanel::OnMouseOver(float x, float y, const qvg::MouseMod& mod) {
    qvg::Control::OnMouseOver(x, y, mod);
    hand_ = OverLink(x, y);
}

void AboutPanel::OnMouseOut() {
    qvg::Control::OnMouseOut();
    hand_ = false;
}

void AboutPanel::OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) {
    (void)x;
    (void)y;
    (void)mod;
    // A NaN would pass through the clamp and stay in scroll_, so non-finite deltas are dropped
    // first.
    if (tab_ != Tab::kOpenSource || !std::isfinite(delta)) {
        return;
    }
    scroll_ = std::clamp(scroll_ - kWheelStep * delta, 0.0f, maxScroll_);
    SetDirty();
}

bool AboutPanel::OnKeyDown(float x, float y, const qvg::KeyPress& key) {
    (void)x;
    (void)y;
    if (key.key != qvg::kKeyEscape) {
        return false;
    }
    // Escape counts as handled even without a close callback.
    if (close_) {
        close_();
    }
    return true;
}

} // namespace qvskia
