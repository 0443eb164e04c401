// The about panel: tabs, the link, wrapping and scrolling of the notices.
#include <gtest/gtest.h>

#include "editor/panels/about_panel.h"
#include "framework/graphics/input_event.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

using qvskia::AboutPanel;
using qvskia::WrapNoticeLines;

// The limit is inclusive: "aa bb" is exactly 5 long and fits a limit of 5, while adding " cc"
// would make 8 and so starts a new line. Runs of spaces collapse to one and outer spaces vanish,
// but an empty line in the text survives as an empty string.
TEST(AboutNotices, WrapsWordByWord) {
    struct Case {
        const char* text;
        int limit;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aa bb cc", 5, {"aa bb", "cc"}},
        {"aa bb\n\ncc", 40, {"aa bb", "", "cc"}},
        {"aa abcdefghijkl bb", 6, {"aa", "abcdefghijkl", "bb"}}, // a long word stands alone, no gap
        {"abcdefghijkl", 6, {"abcdefghijkl"}},
        {"  spaced   out  ", 40, {"spaced out"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapNoticeLines(c.text, c.limit), c.lines) << c.text;
    }
}

// The panel's callbacks only count, so a test can tell one close or one opened link from no
// reaction at all. The counters start at zero for each test.
class AboutPanelTest : public qvtest::RenderTest {
protected:
    // The callbacks capture the fixture itself, and the returned reference lasts only until panel
    // is assigned again.
    AboutPanel& Make(const std::string& homepage) {
        panel = std::make_unique<AboutPanel>(gfx::Rect::MakeLTRB(200, 70, 1080, 690), homepage,
                                             [this] { ++closes; }, [this] { ++opens; });
        return *panel;
    }
    // Sends the press alone, without a release, so tabs, link and close corner must act on
    // mouse-down.
    void Press(const gfx::Rect& r) { panel->OnMouseDown(r.CenterX(), r.CenterY(), qvtest::Left()); }
    void DrawOnce() {
        auto s = MakeSurface(1280, 760);
        panel->Draw(*s->GetCanvas());
    }
    std::unique_ptr<AboutPanel> panel;
    int closes = 0, opens = 0;
};

TEST_F(AboutPanelTest, TabsLinkAndClose) {
    AboutPanel& p = Make("https://example.org/quorvel");
    EXPECT_EQ(p.CurrentTab(), AboutPanel::Tab::kAbout);
    EXPECT_GE(p.LineLimit(), 87);
    // Kept across the tab change below, so the same point can be tried again on the other tab,
    // where it must neither show the hand nor open anything.
    const gfx::Rect link = p.LinkRect();
    p.OnMouseOver(link.CenterX(), link.CenterY(), {});
    EXPECT_TRUE(p.HandCursor());
    Press(link);
    EXPECT_EQ(opens, 1);
    p.OnMouseWheel(400, 400, {}, -3);
    EXPECT_EQ(p.Scroll(), 0.0f) << "the wheel does nothing on ABOUT";

    Press(p.TabRect(AboutPanel::Tab::kOpenSource));
    EXPECT_EQ(p.CurrentTab(), AboutPanel::Tab::kOpenSource);
    p.OnMouseOver(link.CenterX(), link.CenterY(), {});
    EXPECT_FALSE(p.HandCursor());
    Press(link);
    EXPECT_EQ(opens, 1);

    // The close corner gives the first close and Escape the second, even with Shift held. The
    // letter is reported as unhandled and leaves the count at 2.
    Press(p.CloseRect());
    qvg::KeyPress escape;
    escape.key = qvg::kKeyEscape;
    escape.shift = true;
    EXPECT_TRUE(p.OnKeyDown(0, 0, escape));
    qvg::KeyPress other;
    other.key = 'a';
    EXPECT_FALSE(p.OnKeyDown(0, 0, other));
    EXPECT_EQ(closes, 2);
}

TEST_F(AboutPanelTest, WithoutAHomepageThereIsNoLink) {
    AboutPanel& p = Make("");
    const gfx::Rect link = p.LinkRect();
    p.OnMouseOver(link.CenterX(), link.CenterY(), {});
    EXPECT_FALSE(p.HandCursor());
    Press(link);
    EXPECT_EQ(opens, 0);
}

TEST_F(AboutPanelTest, NoticesScrollWithinTheirLength) {
    AboutPanel& p = Make("");
    // A short panel, so the notices overflow.
    panel = std::make_unique<AboutPanel>(gfx::Rect::MakeLTRB(200, 70, 1080, 400), "", nullptr, nullptr);
    (void)p;
    Press(panel->TabRect(AboutPanel::Tab::kOpenSource));
    DrawOnce();
    const float most = panel->MaxScroll();
    ASSERT_GT(most, 0.0f);
    // One notch is 32 units and a negative delta moves down. A thousand notches would be 32000, so
    // the position stops at MaxScroll, and the way back stops at 0.
    panel->OnMouseWheel(0, 0, {}, -1);
    EXPECT_EQ(panel->Scroll(), 32.0f);
    panel->OnMouseWheel(0, 0, {}, -1000);
    EXPECT_EQ(panel->Scroll(), most);
    panel->OnMouseWheel(0, 0, {}, 1000);
    EXPECT_EQ(panel->Scroll(), 0.0f);
    // Scrolls away from the top first, since the reset could not be seen from 0. The tab pressed
    // next is already the current one, and it resets the scroll all the same.
    panel->OnMouseWheel(0, 0, {}, -2);
    Press(panel->TabRect(AboutPanel::Tab::kOpenSource));
    EXPECT_EQ(panel->Scroll(), 0.0f) << "choosing a tab starts at the top";
}

} // namespace
