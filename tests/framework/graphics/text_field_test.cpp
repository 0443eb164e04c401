/*
 * Drives a text field with key presses, first by itself and then inside a Graphics that opens text
 * entries over controls. The field edits its own text and tells its owner through the returned
 * action what is left to do, so the lone tests look at both. In the entry tests keys and clicks go
 * to Graphics, and a recording control collects what gets committed. One clipboard answers at once
 * and another only when told, because a paste may be answered after its entry has gone.
 */
#include "framework/graphics/text_field.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "framework/graphics/clipboard.h"
#include "framework/graphics/control.h"
#include "framework/graphics/editor_delegate.h"
#include "framework/graphics/graphics.h"

namespace {

qvg::KeyPress Key(std::uint32_t key, bool shift = false, bool ctrl = false) {
    qvg::KeyPress k;
    k.key = key;
    k.shift = shift;
    k.ctrl = ctrl;
    return k;
}
qvg::KeyPress Typed(const std::string& text) {
    qvg::KeyPress k;
    k.key = text.empty() ? 0 : std::uint32_t(text[0]);
    k.text = text;
    return k;
}

TEST(TextFieldTest, EditingKeys) {
    struct Case {
        const char* start;
        std::vector<qvg::KeyPress> keys;
        const char* expected;
    };
    // For "ab-c", Right collapses the full selection to 3, Left steps to 2 and the dash lands
    // there. In the row with the four-byte character, Left passes the "b" and one BackSpace
    // removes both UTF-16 units of the pair.
    const std::vector<Case> cases = {
        {"abc", {Typed("x")}, "x"}, // opens all selected: typing replaces
        {"abc", {Key(qvg::kKeyEnd), Key(qvg::kKeyBackSpace), Typed("d")}, "abd"},
        {"abc", {Key(qvg::kKeyHome), Key(qvg::kKeyDelete)}, "bc"},
        {"abcd", {Key(qvg::kKeyEnd), Key(qvg::kKeyLeft, true), Key(qvg::kKeyLeft, true), Typed("Z")}, "abZ"},
        {"abc", {Key(qvg::kKeyRight), Key(qvg::kKeyLeft), Typed("-")}, "ab-c"},
        {"a\xF0\x9F\x8E\xB5" "b", {Key(qvg::kKeyEnd), Key(qvg::kKeyLeft), Key(qvg::kKeyBackSpace)}, "ab"},
        {"x", {Key(qvg::kKeyEnd), Typed("\t\n")}, "x"}, // control characters never enter
    };
    for (const Case& c : cases) {
        qvg::TextField f;
        f.SetText(c.start);
        f.SelectAll();
        for (const auto& k : c.keys) {
            EXPECT_EQ(f.OnKey(k, nullptr), qvg::TextField::Action::kNone);
        }
        EXPECT_EQ(f.Text(), c.expected) << "starting from " << c.start;
    }
}

TEST(TextFieldTest, HoldsAtMost255UnitsWithoutSplittingAPair) {
    qvg::TextField f;
    f.SetText(std::string(254, 'a'));
    f.SetCursor(254, false);
    f.Insert("\xF0\x9F\x8E\xB5"); // two units, one left: the pair is dropped whole
    EXPECT_EQ(f.Units().size(), 254u);
    // One place is left at 254, so "b" fills it and "c" is dropped: text that is too long is cut,
    // not refused.
    f.Insert("bc");
    EXPECT_EQ(f.Units().size(), 255u);
    EXPECT_EQ(f.Text().back(), 'b');
    // A high surrogate without its partner has no UTF-8 form, so it becomes U+FFFD, the bytes EF
    // BF BD.
    EXPECT_EQ(qvg::Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800)), "a\xEF\xBF\xBD");
}

TEST(TextFieldTest, ClipboardCopyCutAndPaste) {
    qvg::MemoryClipboard clip;
    qvg::TextField f;
    f.SetText("hello world");
    f.SetCursor(0, false);
    // Passing true keeps the anchor at 0 and extends the selection, here over "hello".
    f.SetCursor(5, true);
    f.OnKey(Key('c', false, true), &clip);
    EXPECT_EQ(clip.GetText(), "hello");
    // The cut relies on the copy having left the selection in place.
    f.OnKey(Key('x', false, true), &clip);
    EXPECT_EQ(f.Text(), " world");
    f.OnKey(Key(qvg::kKeyEnd), &clip);
    // Paste is the owner's to ask for (the X11 clipboard answers later): the field only says so.
    EXPECT_EQ(f.OnKey(Key('V', true, true), &clip), qvg::TextField::Action::kPaste);
    EXPECT_EQ(f.Text(), " world");
    f.OnKey(Key('a', false, true), &clip);
    EXPECT_EQ(f.SelectionEnd() - f.SelectionStart(), int(f.Units().size()));
}

class EntryOwner : public qvg::Control {
public:
    EntryOwner() : Control(gfx::Rect::MakeLTRB(0, 0, 100, 30)) {}
    // A cancelled entry must leave no trace here, so the list shows which entries committed and in
    // what order.
    void OnTextEntryCompletion(const std::string& text, int) override { committed.push_back(text); }
    std::vector<std::string> committed;
};

class PlainDelegate : public qvg::EditorDelegate {
public:
    PlainDelegate() : EditorDelegate(0) {}
    // The tests construct their Graphics directly, so the delegate has none to make.
    std::unique_ptr<qvg::Graphics> CreateGraphics() override { return nullptr; }
};

TEST(TextEntryTest, ReturnCommitsEscapeCancelsAndAClickElsewhereCommits) {
    PlainDelegate d;
    qvg::Graphics g(d, 300, 200);
    auto* owner = g.Attach<EntryOwner>();
    auto* other = g.Attach<EntryOwner>();
    // Both controls start with the same rect; moving this one lets the click at (200, 120) hit it
    // alone.
    other->SetTargetAndDrawRects(gfx::Rect::MakeLTRB(150, 100, 250, 150));

    g.CreateTextEntry(*owner, gfx::Rect::MakeLTRB(0, 0, 100, 24), "12.5");
    EXPECT_TRUE(g.OnKeyDown(0, 0, Typed("3")));
    EXPECT_TRUE(g.OnKeyDown(0, 0, Key(qvg::kKeyReturn)));
    g.CreateTextEntry(*owner, gfx::Rect::MakeLTRB(0, 0, 100, 24), "keep");
    g.OnKeyDown(0, 0, Typed("z"));
    g.OnKeyDown(0, 0, Key(qvg::kKeyEscape));
    EXPECT_FALSE(g.IsInTextEntry());
    g.CreateTextEntry(*owner, gfx::Rect::MakeLTRB(0, 0, 100, 24), "typed");
    qvg::MouseMod left;
    left.left = true;
    g.OnMouseDown(10, 10, left); // inside: moves the cursor only
    EXPECT_TRUE(g.IsInTextEntry());
    g.OnMouseDown(200, 120, left);
    EXPECT_FALSE(g.IsInTextEntry());
    EXPECT_EQ(g.GetCapturedControl(), other) << "the click goes on after the commit";
    // The "z" typed before Escape is missing, and the untouched "typed" is committed by the click
    // outside.
    EXPECT_EQ(owner->committed, (std::vector<std::string>{"3", "typed"}));
}

// A clipboard whose owner answers when the test says, as another X client does.
class LateClipboard final : public qvg::Clipboard {
public:
    void SetText(const std::string&) override {}
    // Holds one request at a time: a newer one replaces the callback kept here.
    void RequestText(Delivery deliver) override { waiting = std::move(deliver); }
    void CancelRequest() override { waiting = nullptr; }
    void Answer(const std::string& text) {
        if (waiting) {
            // The slot is emptied before the callback runs, so each request is answered once and a
            // new request made from inside the call is kept.
            std::exchange(waiting, nullptr)(text);
        }
    }
    Delivery waiting;
};

TEST(TextEntryTest, PasteInsertsTheAnswerIntoTheEntryThatAskedOnly) {
    PlainDelegate d;
    auto g = std::make_unique<qvg::Graphics>(d, 300, 200);
    auto* owner = g->Attach<EntryOwner>();
    qvg::MemoryClipboard memory;
    memory.SetText("now");
    g->SetClipboard(&memory);
    g->CreateTextEntry(*owner, gfx::Rect::MakeLTRB(0, 0, 100, 24), "");
    g->OnKeyDown(0, 0, Key('v', false, true));
    EXPECT_EQ(g->GetTextField()->Text(), "now");

    LateClipboard late;
    g->SetClipboard(&late);
    g->OnKeyDown(0, 0, Key('v', false, true));
    EXPECT_EQ(g->GetTextField()->Text(), "now") << "nothing until the owner answers";
    late.Answer(" later");
    EXPECT_EQ(g->GetTextField()->Text(), "now later");

    // An answer that comes after its entry closed, or into a newer entry, is dropped.
    g->OnKeyDown(0, 0, Key('v', false, true));
    g->OnKeyDown(0, 0, Key(qvg::kKeyReturn));
    g->CreateTextEntry(*owner, gfx::Rect::MakeLTRB(0, 0, 100, 24), "fresh");
    // Passes whether the request was cancelled on closing or its callback ignores the text; only
    // the new entry's content matters.
    late.Answer("stale");
    EXPECT_EQ(g->GetTextField()->Text(), "fresh");
    // The graphics going cancels its waiting request.
    g->OnKeyDown(0, 0, Key('v', false, true));
    // Without a pending request here, the last check would hold for no reason.
    ASSERT_TRUE(late.waiting);
    g.reset();
    EXPECT_FALSE(late.waiting);
}

} // namespace
