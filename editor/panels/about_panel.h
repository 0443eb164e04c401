#pragma once
// The about overlay: ABOUT (name, version, maker, homepage link) and OPEN SOURCE (the notices,
// wrapped and scrolled). UI thread.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/control.h"

namespace qvskia {

// The notices' lines wrapped at maxChars characters, word by word; an empty text line stays empty
// and a word longer than the limit stands alone.
std::vector<std::string> WrapNoticeLines(const std::string& text, int maxChars);

class AboutPanel final : public qvg::Control {
public:
    enum class Tab { kAbout, kOpenSource };

    // An empty homepage draws no link and ignores presses on its line.
    AboutPanel(const gfx::Rect& rect, std::string homepage, std::function<void()> close,
               std::function<void()> openHomepage);

    void Draw(gfx::Canvas& canvas) override;
    void OnMouseDown(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOver(float x, float y, const qvg::MouseMod& mod) override;
    void OnMouseOut() override;
    void OnMouseWheel(float x, float y, const qvg::MouseMod& mod, float delta) override;
    bool OnKeyDown(float x, float y, const qvg::KeyPress& key) override;

    Tab CurrentTab() const { return tab_; }
    float Scroll() const { return scroll_; }
    float MaxScroll() const { return maxScroll_; }
    // The pointer is over the live link (the hand cursor's state).
    bool HandCursor() const { return hand_; }
    int LineLimit() const;
    gfx::Rect TabRect(Tab tab) const;
    gfx::Rect CloseRect() const;
    gfx::Rect LinkRect() const;

private:
    bool OverLink(float x, float y) const;

    std::string homepage_;
    std::function<void()> close_;
    std::function<void()> openHomepage_;
    Tab tab_ = Tab::kAbout;
    float scroll_ = 0.0f;
    float maxScroll_ = 0.0f;
    bool hand_ = false;
};

} // namespace qvskia
