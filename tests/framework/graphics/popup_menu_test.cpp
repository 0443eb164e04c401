/*
 * Tests how a popup menu is opened, steered and closed, going through the Graphics object as a
 * real editor would. Key, wheel and pointer events go in; the menu's view tells which levels are
 * open and what is highlighted, and the owner control records the callback that ends it. A choice
 * hands the owner the menu it was made in, while a dismissal hands it null. No surface is
 * attached, so nothing is drawn.
 */
#include "framework/graphics/popup_menu.h"

#include <gtest/gtest.h>

#include "framework/graphics/control.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"

namespace {

class MenuOwner : public qvg::Control {
public:
    MenuOwner() : Control(gfx::Rect::MakeLTRB(20, 20, 80, 40)) {}
    void OnPopupMenuSelection(qvg::PopupMenu* menu, int valIndex) override {
        ++calls;
        chosenMenu = menu;
        // A dismissal is recorded as -1, while the field starts at -2, so a test can tell it from
        // no callback at all.
        chosen = menu != nullptr ? menu->GetChosenItemIdx() : -1;
        index = valIndex;
    }
    int calls = 0;
    qvg::PopupMenu* chosenMenu = nullptr;
    int chosen = -2;
    int index = -1;
};

class NoGraphicsDelegate : public qvg::EditorDelegate {
public:
    NoGraphicsDelegate() : EditorDelegate(0) {}
    // The fixture builds its Graphics directly, so this factory has nothing to supply.
    std::unique_ptr<qvg::Graphics> CreateGraphics() override { return nullptr; }
};

struct MenuFixture : ::testing::Test {
    MenuFixture() : g(d, 400, 300) {
        owner = g.Attach<MenuOwner>();
        // The tests use these positions: 0 First, 1 the disabled Off, 2 the separator, 3 More with
        // its submenu, 4 Last. Separators count as items, so an insertion here shifts the numbers
        // below.
        menu.AddItem("First");
        menu.AddItem("Off", -1, false);
        menu.AddSeparator();
        auto sub = std::make_unique<qvg::PopupMenu>();
        sub->AddItem("Sub A");
        sub->AddItem("Sub B");
        // The pointer is taken before ownership moves into the menu, so that a choice can later be
        // matched to the submenu.
        submenu = sub.get();
        menu.AddSubmenu("More", std::move(sub));
        menu.AddItem("Last");
    }
    qvg::KeyPress Key(std::uint32_t k) {
        qvg::KeyPress p;
        p.key = k;
        return p;
    }
    // Declared before the graphics, which takes it in its constructor, so it is built first and
    // destroyed last.
    NoGraphicsDelegate d;
    qvg::Graphics g;
    MenuOwner* owner = nullptr;
    qvg::PopupMenu menu;
    qvg::PopupMenu* submenu = nullptr;
};

TEST_F(MenuFixture, KeysSkipDisabledItemsAndOpenSubmenus) {
    std::vector<bool> modal;
    g.onPopupMenu = [&](bool open) { modal.push_back(open); };
    // The final 3 is the owner's value index. It has no effect on the menu and comes back as it is
    // in the callback.
    g.CreatePopupMenu(*owner, menu, owner->GetRect(), 3);
    ASSERT_TRUE(g.IsPopupMenuOpen());
    const auto& view = g.GetPopupMenuView();
    EXPECT_GE(view.LevelRect(0).top, owner->GetRect().bottom) << "opens below its anchor";
    g.OnKeyDown(0, 0, Key(qvg::kKeyDown));
    EXPECT_EQ(view.Highlighted(0), 0);
    g.OnKeyDown(0, 0, Key(qvg::kKeyDown));
    EXPECT_EQ(view.Highlighted(0), 3) << "the disabled item and the separator are skipped";
    g.OnKeyDown(0, 0, Key(qvg::kKeyRight));
    ASSERT_EQ(view.Levels(), 2);
    EXPECT_GE(view.LevelRect(1).left, view.LevelRect(0).right - 4) << "the submenu opens beside its item";
    // The submenu opened by key starts on Sub A at 0; one notch moves to Sub B, so Return chooses
    // 1.
    g.OnMouseWheel(0, 0, {}, -1); // a notch towards the user moves down
    g.OnKeyDown(0, 0, Key(qvg::kKeyReturn));
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(owner->calls, 1);
    EXPECT_EQ(owner->chosenMenu, submenu);
    EXPECT_EQ(owner->chosen, 1);
    EXPECT_EQ(owner->index, 3);
    // The open and close notices come as one pair for the whole menu; the submenu sends none of
    // its own.
    EXPECT_EQ(modal, (std::vector<bool>{true, false}));
}

TEST_F(MenuFixture, EscapeClosesOneLevelAndAClickOutsideDismisses) {
    g.CreatePopupMenu(*owner, menu, owner->GetRect());
    const auto& view = g.GetPopupMenuView();
    const gfx::Rect more = view.ItemRect(0, 3);
    // Only the pointer is moved here, with no button held.
    g.OnMouseMove(more.CenterX(), more.CenterY(), {});
    ASSERT_EQ(view.Levels(), 2) << "hovering a submenu item opens it";
    g.OnKeyDown(0, 0, Key(qvg::kKeyEscape));
    EXPECT_EQ(view.Levels(), 1);
    const gfx::Rect off = view.ItemRect(0, 1);
    qvg::MouseMod left;
    left.left = true;
    g.OnMouseDown(off.CenterX(), off.CenterY(), left);
    EXPECT_TRUE(g.IsPopupMenuOpen()) << "a disabled item chooses nothing";
    // This point is near the lower right corner of the 400 by 300 view, away from the menu.
    g.OnMouseDown(390, 290, left);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    // The click on the disabled item must not call the owner, so the only call is the dismissal,
    // with a null menu.
    EXPECT_EQ(owner->calls, 1);
    EXPECT_EQ(owner->chosenMenu, nullptr);
    EXPECT_EQ(g.GetCapturedControl(), nullptr) << "the dismissing click reaches no control";
}

TEST_F(MenuFixture, ClickChoosesAndPressDragReleaseChoosesToo) {
    g.CreatePopupMenu(*owner, menu, owner->GetRect());
    const gfx::Rect last = g.GetPopupMenuView().ItemRect(0, 4);
    qvg::MouseMod left;
    left.left = true;
    g.OnMouseDown(last.CenterX(), last.CenterY(), left);
    EXPECT_EQ(owner->chosen, 4);

    g.CreatePopupMenu(*owner, menu, owner->GetRect());
    const gfx::Rect first = g.GetPopupMenuView().ItemRect(0, 0);
    // No move with the button held has been seen since the menu opened, so this release belongs to
    // the click that opened it.
    g.OnMouseUp(first.CenterX(), first.CenterY(), {});
    EXPECT_TRUE(g.IsPopupMenuOpen()) << "the release of the opening click chooses nothing";
    // These moves carry the pressed button, which turns the gesture into a drag; after that a
    // release over an item chooses it.
    g.OnMouseMove(first.CenterX(), first.CenterY() + 1, left);
    g.OnMouseMove(first.CenterX() + 10, first.CenterY(), left);
    g.OnMouseUp(first.CenterX() + 10, first.CenterY(), {});
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(owner->chosen, 0);
}

TEST_F(MenuFixture, MenuNearTheEdgesStaysInsideTheView) {
    // The anchor ends 1 above the bottom of the view and 1 from its right edge, so neither below
    // nor to the right is there room.
    const gfx::Rect anchor = gfx::Rect::MakeLTRB(360, 280, 399, 299);
    g.CreatePopupMenu(*owner, menu, anchor);
    const gfx::Rect r = g.GetPopupMenuView().LevelRect(0);
    EXPECT_LE(r.right, 400);
    EXPECT_LE(r.bottom, anchor.top) << "no room below: it opens above";

    qvg::PopupMenu empty;
    // A menu without items does not open, and the one shown before it does not stay open either.
    g.CreatePopupMenu(*owner, empty, anchor);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(owner->chosenMenu, nullptr);

    // A menu wider than the narrowest one, under a button at the right edge, ends with the button.
    qvg::PopupMenu wide;
    wide.AddItem("Delay changes: Tape (pitch follows)");
    // Starting at the button's left edge, a menu over 160 wide would end beyond 340 + 160 = 500,
    // outside the view of 400. It is lined up with the button's right edge at 396 instead.
    const gfx::Rect button = gfx::Rect::MakeLTRB(340, 20, 396, 40);
    g.CreatePopupMenu(*owner, wide, button);
    const gfx::Rect w = g.GetPopupMenuView().LevelRect(0);
    EXPECT_GT(w.Width(), 160);
    EXPECT_LE(w.right, 400);
    EXPECT_FLOAT_EQ(w.right, button.right);
}

} // namespace
