// The skin chooser: list order and favourites, its geometry, presses and the kinetic scroll.
#include <gtest/gtest.h>

#include "editor/panels/skin_panel.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvskia::SkinPanel;

// The editor's overlay 3 at the 1280 x 760 design: 440 x 450, a list 308 tall.
constexpr gfx::Rect kRect = gfx::Rect::MakeLTRB(354, 52, 794, 502);
constexpr float kCatalogueHeight = 8 * 124 + 41 * 96;

qvg::MouseMod Touch() {
    qvg::MouseMod m = qvtest::Left();
    m.touchId = 1;
    return m;
}

class SkinPanelTest : public ::testing::Test {
protected:
    SkinPanelTest() {
        panel = ed.Attach<SkinPanel>(
            ed.bridge, kRect, [this] { ++closes; }, [this] { ++recordings; });
        panel->now = [this] { return clock; };
    }
    void Favourite(int skin, bool on = true) {
        ed.Named("__skinFavorite" + std::to_string(skin)) = on ? 1 : 0;
    }
    std::vector<int> Skins() const {
        std::vector<int> out;
        for (const auto& e : panel->Entries()) {
            out.push_back(e.skin);
        }
        return out;
    }
    void Click(float x, float y) { panel->OnMouseDown(x, y, qvtest::Left()); }
    qvtest::FakeEditor ed;
    SkinPanel* panel = nullptr;
    int closes = 0, recordings = 0;
    double clock = 10.0;
};

TEST_F(SkinPanelTest, ListOrderAndFavourites) {
    struct Case {
        std::vector<int> favourites;
        std::vector<int> first;   // the list's first skins
        const char* firstHeading; // on entry 0
        float contentHeight;
    };
    const Case cases[] = {
        {{}, {18, 2, 19, 1, 48, 17, 20}, "FREE", kCatalogueHeight},
        {{43}, {43, 18, 2}, "FAVORITES", kCatalogueHeight + 124},
        // Favourites follow their own order, not the catalogue's: Cymatic Lines before Word Flipper.
        {{43, 2}, {2, 43, 18}, "FAVORITES", kCatalogueHeight + 28 + 2 * 96},
        {{16, 17, 18}, {18, 17, 16, 18}, "FAVORITES", kCatalogueHeight + 28 + 3 * 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.favourites.size());
        ed.named.clear();
        for (int skin : c.favourites) {
            Favourite(skin);
        }
        const auto entries = panel->Entries();
        ASSERT_EQ(entries.size(), 49 + c.favourites.size());
        EXPECT_STREQ(entries[0].heading, c.firstHeading);
        const std::vector<int> skins = Skins();
        EXPECT_EQ(std::vector<int>(skins.begin(), skins.begin() + long(c.first.size())), c.first);
        EXPECT_STREQ(entries[c.favourites.size()].heading, "FREE");
        EXPECT_FLOAT_EQ(qvskia::SkinListLayout::Make(entries).contentHeight, c.contentHeight);
        EXPECT_FLOAT_EQ(panel->MaxScroll(), c.contentHeight - 308);
        EXPECT_FLOAT_EQ(panel->FavoritesHeight(),
                        c.favourites.empty() ? 0 : 28 + 96 * float(c.favourites.size()));
    }
    // Every skin stands once in the catalogue part and once in the favourites order.
    std::vector<int> seen(49, 0), favouriteSeen(49, 0);
    for (const auto& e : qvskia::kSkinListOrder) {
        ++seen[std::size_t(e.skin)];
    }
    for (int skin : qvskia::kFavoriteSkinOrder) {
        ++favouriteSeen[std::size_t(skin)];
    }
    EXPECT_EQ(seen, std::vector<int>(49, 1));
    EXPECT_EQ(favouriteSeen, std::vector<int>(49, 1));
    // Skins 2 and 4 share an image; Nacre Mobile has none.
    EXPECT_STREQ(qvskia::kSkinThumbnailForSkin[2], qvskia::kSkinThumbnailForSkin[4]);
    EXPECT_EQ(qvskia::kSkinThumbnailForSkin[16], nullptr);
}

TEST_F(SkinPanelTest, CardGeometryAndScrollBar) {
    // The first card sits under its heading; each further card 96 lower, a heading adds 28.
    const struct {
        int entry;
        float scroll, top;
    } cases[] = {{0, 0, 52 + 104 + 28},
                 {1, 0, 52 + 104 + 28 + 96},
                 {6, 0, 52 + 104 + 28 + 6 * 96 + 28},
                 {6, 100, 52 + 104 + 28 + 6 * 96 + 28 - 100}};
    for (const auto& c : cases) {
        panel->scrollOffset = c.scroll;
        const gfx::Rect card = panel->CardRect(c.entry);
        EXPECT_FLOAT_EQ(card.top, c.top) << c.entry;
        EXPECT_FLOAT_EQ(card.Height(), 88);
        EXPECT_FLOAT_EQ(card.left, kRect.left + 12);
        EXPECT_FLOAT_EQ(card.right, kRect.right - 20);
    }
    const float m = panel->MaxScroll();
    EXPECT_FLOAT_EQ(panel->ThumbHeight(), std::max(24.0f, 308.0f * 308.0f / kCatalogueHeight));
    panel->scrollOffset = m;
    EXPECT_FLOAT_EQ(panel->ThumbTop() + panel->ThumbHeight(), kRect.bottom - 38);

    // A press on the strip below the thumb grabs its middle and scrolls there; a drag follows.
    panel->scrollOffset = 0;
    const float x = kRect.right - 10;
    Click(x, kRect.bottom - 38 - 1);
    EXPECT_NEAR(panel->scrollOffset, m, 1e-3);
    panel->OnMouseDrag(x, kRect.top + 104, 0, 0, qvtest::Left());
    EXPECT_FLOAT_EQ(panel->scrollOffset, 0);
    panel->OnMouseUp(x, kRect.top + 104, qvtest::Left());

    // The wheel moves 42 px a notch, within the bounds.
    panel->OnMouseWheel(0, 0, {}, -2);
    EXPECT_FLOAT_EQ(panel->scrollOffset, 84);
    panel->OnMouseWheel(0, 0, {}, 10);
    EXPECT_FLOAT_EQ(panel->scrollOffset, 0);
    panel->OnMouseWheel(0, 0, {}, -1000);
    EXPECT_FLOAT_EQ(panel->scrollOffset, m);
    EXPECT_EQ(closes, 0);
}

TEST_F(SkinPanelTest, PressesChooseToggleCloseAndRecord) {
    const gfx::Rect card = panel->CardRect(1); // Cymatic Lines
    // The star corner flips the favourite and keeps the panel open.
    Click(card.right - 20, card.top + 20);
    EXPECT_EQ(ed.Named("__skinFavorite2"), 1);
    EXPECT_EQ(closes, 0);
    // The favourite now leads the list, so entry 2 is the catalogue's Cymatic Lines again.
    const gfx::Rect again = panel->CardRect(2);
    Click(again.right - 20, again.top + 20);
    EXPECT_EQ(ed.Named("__skinFavorite2"), 0);
    // Elsewhere on the card: chosen, and the panel closes.
    Click(card.left + 150, card.top + 60);
    EXPECT_EQ(ed.Named("__visualSkin"), 2);
    EXPECT_EQ(closes, 1);
    // The close corner.
    Click(kRect.right - 40, kRect.top + 20);
    EXPECT_EQ(closes, 2);
    // The band under the title does nothing in a plug-in host, opens the recorder standalone.
    Click(kRect.left + 100, kRect.top + 80);
    EXPECT_EQ(recordings, 0);
    ed.Named("__standalone") = 1;
    Click(kRect.left + 100, kRect.top + 80);
    EXPECT_EQ(recordings, 1);
}

TEST_F(SkinPanelTest, TouchFlingAndTaps) {
    const gfx::Rect card = panel->CardRect(2);
    const float x = card.left + 150;
    // A tap chooses on release, not on the press.
    panel->OnMouseDown(x, card.top + 40, Touch());
    EXPECT_EQ(closes, 0);
    panel->OnMouseUp(x + 3, card.top + 42, Touch());
    EXPECT_EQ(ed.Named("__visualSkin"), 19);
    EXPECT_EQ(closes, 1);

    // A quick upward swipe scrolls and flings on.
    panel->OnMouseDown(x, 400, Touch());
    for (int i = 1; i <= 10; ++i) {
        clock += 0.01;
        panel->OnMouseDrag(x, 400 - 10.0f * float(i), 0, -10, Touch());
    }
    EXPECT_FLOAT_EQ(panel->scrollOffset, 100);
    panel->OnMouseUp(x, 300, Touch());
    EXPECT_GT(panel->velocity, 500);
    const float released = panel->scrollOffset;
    const float v0 = panel->velocity;
    int steps = 0;
    while (panel->velocity != 0 && steps < 1000) {
        panel->StepInertia(1.0 / 60);
        ++steps;
    }
    EXPECT_NEAR(panel->scrollOffset - released, v0 / 5.5, 8) << "the travel of exp(-5.5 t)";
    EXPECT_LT(steps, 200);

    // A touch that stops a running fling chooses nothing.
    panel->velocity = 600;
    const gfx::Rect under = panel->CardRect(4);
    panel->OnMouseDown(x, under.top + 40, Touch());
    EXPECT_EQ(panel->velocity, 0);
    panel->OnMouseUp(x, under.top + 40, Touch());
    EXPECT_EQ(closes, 1);

    // A finger that rests before lifting does not fling.
    panel->OnMouseDown(x, 400, Touch());
    clock += 0.01;
    panel->OnMouseDrag(x, 380, 0, -20, Touch());
    clock += 0.2;
    panel->OnMouseUp(x, 380, Touch());
    EXPECT_EQ(panel->velocity, 0);
}

TEST_F(SkinPanelTest, FlingOfAThousandPixelsASecond) {
    panel->scrollOffset = 1000;
    panel->velocity = 1000;
    int steps = 0;
    while (panel->velocity != 0) {
        panel->StepInertia(1.0 / 60);
        ++steps;
    }
    // About 180 px in all, stopping once under 8 px/s.
    EXPECT_GT(panel->scrollOffset - 1000, 175);
    EXPECT_LT(panel->scrollOffset - 1000, 1000 / 5.5);
    EXPECT_EQ(steps, int(std::ceil(std::log(1000.0 / 8) / 5.5 * 60)));
    // Hidden panels, long gaps and the ends stop it at once.
    for (const auto& [dt, offset] : {std::pair{0.5, 1000.0f}, {1.0 / 60, 0.0f}}) {
        panel->scrollOffset = offset;
        panel->velocity = -300;
        panel->StepInertia(dt);
        EXPECT_EQ(panel->velocity, 0);
    }
}

} // namespace
