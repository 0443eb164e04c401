/*
 * Edits and draws a single line of text held as UTF-16 units, with UTF-8 at its edges. Text enters
 * through Insert, while keys either move the cursor, edit the units or return an action for the
 * owner to carry out. The selection is the span between anchor_ and cursor_, so equal values mean
 * there is none, and an edit erases that span before collapsing both to one position. Draw adjusts
 * the scroll offset that IndexAt reads, so clicks map to the text as it was last drawn.
 */
#include "framework/graphics/text_field.h"

#include <algorithm>

#include "framework/graphics/clipboard.h"
#include "gfx/canvas.h"
#include "gfx/font.h"
#include "gfx/paint.h"
#include "platform/utf8.h"

namespace qvg {

namespace {
constexpr gfx::Color kFieldFill = 0xFF0D0E10;
constexpr gfx::Color kFieldBorder = 0xFFDF6A3C;
constexpr gfx::Color kFieldText = 0xFFE8DCC4;
constexpr gfx::Color kSelectionFill = 0xFF5A3A2A;
constexpr gfx::Color kCursorColor = 0xFFE8DCC4;
constexpr float kTextInset = 6.0f;

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
// Control characters (a pasted newline, a tab) never enter a one-line field.
bool IsTypable(char16_t u) {
    return u >= 0x20 && u != 0x7F;
}
} // namespace

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::uint32_t c = gfx::DecodeUtf8(utf8.data(), utf8.size(), &pos);
        // A decoded surrogate must not reach the output, where it would stand alone or join a
        // neighbour into a false pair.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        // Code points above 0xFFFF become two units. U+1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // The bound on i + 1 comes before the lookahead, so a high half at the very end falls to
        // the replacement branch.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((char32_t(units[i]) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            c = 0xFFFD;
        }
        platform::AppendUtf8(out, c);
    }
    return out;
}

void TextField::SetText(const std::string& utf8) {
    units_.clear();
    // Both positions must be zero before Insert, because it first erases the selection and stale
    // indices would lie beyond the emptied string.
    cursor_ = anchor_ = 0;
    scroll_ = 0.0f;
    Insert(utf8);
    anchor_ = 0; // a field opens with its whole text selected, ready to be typed over
}

std::string TextField::Text() const {
    return Utf16ToUtf8(units_);
}

void TextField::SelectAll() {
    anchor_ = 0;
    cursor_ = int(units_.size());
}

int TextField::StepLeft(int p) const {
    if (p <= 0) {
        return 0;
    }
    --p;
    // Landing on the low half means the step is inside a pair. With the units a, high, low, a step
    // from 3 reaches 2 and then goes on to 1.
    if (p > 0 && IsLowSurrogate(units_[std::size_t(p)]) && IsHighSurrogate(units_[std::size_t(p - 1)])) {
        --p;
    }
    return p;
}

int TextField::StepRight(int p) const {
    const int n = int(units_.size());
    if (p >= n) {
        return n;
    }
    ++p;
    if (p < n && IsLowSurrogate(units_[std::size_t(p)]) && IsHighSurrogate(units_[std::size_t(p - 1)])) {
        ++p;
    }
    return p;
}

void TextField::SetCursor(int position, bool extend) {
    position = std::clamp(position, 0, int(units_.size()));
    // Between the halves of a pair the cursor moves back to before the high half. Utf8ToUtf16
    // emits whole pairs and Insert cuts between them, so a low half here has its partner before
    // it.
    if (position > 0 && position < int(units_.size()) && IsLowSurrogate(units_[std::size_t(position)])) {
        --position;
    }
    cursor_ = position;
    if (!extend) {
        anchor_ = position;
    }
}

void TextField::EraseSelection() {
    // Both ends are read before the positions change. With no selection this erases zero units and
    // leaves the cursor in place.
    const int a = SelectionStart();
    const int b = SelectionEnd();
    units_.erase(std::size_t(a), std::size_t(b - a));
    cursor_ = anchor_ = a;
}

void TextField::Insert(const std::string& utf8) {
    // The selection goes first so that its units count as free room: a full field with 10 units
    // selected can take 10 new ones.
    EraseSelection();
    std::u16string add;
    for (char16_t u : Utf8ToUtf16(utf8)) {
        if (IsTypable(u)) {
            add += u;
        }
    }
    // The min keeps the unsigned subtraction from wrapping below zero.
    std::size_t room = std::size_t(kMaxUnits) - std::min(units_.size(), std::size_t(kMaxUnits));
    if (add.size() > room) {
        // With room for 3 units and "ab" plus a pair to add, the third unit is a high half, so
        // only "ab" goes in.
        if (room > 0 && IsHighSurrogate(add[room - 1])) {
            --room; // never keep half a pair
        }
        add.resize(room);
    }
    units_.insert(std::size_t(cursor_), add);
    cursor_ = anchor_ = cursor_ + int(add.size());
}

TextField::Action TextField::OnKey(const KeyPress& key, Clipboard* clipboard) {
    if (IsEnterKey(key.key)) {
        return Action::kCommit;
    }
    switch (key.key) {
    case kKeyEscape:
        return Action::kCancel;
    case kKeyLeft:
        // Without Shift a selection collapses to its near end instead of stepping: with 2 to 5
        // selected, Left goes to 2 and Right to 5. With Shift the cursor steps and the anchor
        // stays.
        SetCursor(HasSelection() && !key.shift ? SelectionStart() : StepLeft(cursor_), key.shift);
        return Action::kNone;
    case kKeyRight:
        SetCursor(HasSelection() && !key.shift ? SelectionEnd() : StepRight(cursor_), key.shift);
        return Action::kNone;
    case kKeyHome:
    case kKeyUp:
        SetCursor(0, key.shift);
        return Action::kNone;
    case kKeyEnd:
    case kKeyDown:
        SetCursor(int(units_.size()), key.shift);
        return Action::kNone;
    case kKeyBackSpace:
        if (!HasSelection()) {
            // Selecting the character before the cursor lets one erase path serve both cases. At
            // position 0 the step stays at 0 and nothing is removed.
            anchor_ = StepLeft(cursor_);
        }
        EraseSelection();
        return Action::kNone;
    case kKeyDelete:
        if (!HasSelection()) {
            anchor_ = StepRight(cursor_);
        }
        EraseSelection();
        return Action::kNone;
    default:
        break;
    }
    // Ctrl with Alt is how Windows reports AltGr, which types characters, so that combination goes
    // on to the text insertion below. Other Ctrl keys return here without inserting their text.
    if (key.ctrl && !key.alt) {
        const auto selected = [this] {
            return Utf16ToUtf8(units_.substr(std::size_t(SelectionStart()), std::size_t(SelectionEnd() - SelectionStart())));
        };
        if (IsLetterKey(key.key, 'a')) {
            SelectAll();
        } else if (IsLetterKey(key.key, 'c') && HasSelection() && clipboard != nullptr) {
            clipboard->SetText(selected());
        } else if (IsLetterKey(key.key, 'x') && HasSelection() && clipboard != nullptr) {
            // The copy has to precede the erase, since selected() reads the current selection.
            clipboard->SetText(selected());
            EraseSelection();
        } else if (IsLetterKey(key.key, 'v')) {
            return Action::kPaste;
        }
        return Action::kNone;
    }
    if (!key.text.empty()) {
        Insert(key.text);
    }
    return Action::kNone;
}

int TextField::IndexAt(float x, float left, const gfx::Font& font) const {
    // Here left is the text origin before scrolling, in Draw's terms box.left + kTextInset, so the
    // scroll is added back.
    const float target = x - left + scroll_;
    int best = 0;
    float bestDistance = std::abs(target);
    // Each prefix is measured and the nearest edge wins, the earlier one on a tie. For edges at 0,
    // 10 and 18, a target of 15 picks 18. Empty text skips the loop and gives 0.
    for (int p = StepRight(0); p <= int(units_.size()) && p > 0;) {
        const float w = font.MeasureText(Utf16ToUtf8(units_.substr(0, std::size_t(p))));
        if (std::abs(target - w) < bestDistance) {
            bestDistance = std::abs(target - w);
            best = p;
        }
        // StepRight stays at the end once there, so the loop would not finish without this break.
        if (p == int(units_.size())) {
            break;
        }
        p = StepRight(p);
    }
    return best;
}

void TextField::Draw(gfx::Canvas& canvas, const gfx::Rect& box, const gfx::Font& font) {
    gfx::Paint paint;
    paint.SetColor(kFieldFill);
    canvas.DrawRoundRect(box, 4.0f, 4.0f, paint);
    gfx::Paint border;
    border.SetStroke(true);
    border.SetStrokeWidth(1.0f);
    border.SetColor(kFieldBorder);
    // A stroke is centred on its path, so half a unit of inset keeps the whole border inside the
    // box.
    canvas.DrawRoundRect(box.Inset(0.5f, 0.5f), 4.0f, 4.0f, border);

    const auto widthTo = [&](int p) { return font.MeasureText(Utf16ToUtf8(units_.substr(0, std::size_t(p)))); };
    const float inner = std::max(1.0f, box.Width() - 2 * kTextInset);
    const float cursorX = widthTo(cursor_);
    // Scrolls just far enough to show the cursor. With an inner width of 100, a cursor at 130 sets
    // the scroll to 30; moving it to 20 then sets the scroll to 20.
    if (cursorX - scroll_ > inner) {
        scroll_ = cursorX - inner;
    } else if (cursorX < scroll_) {
        scroll_ = cursorX;
    }
    const float left = box.left + kTextInset - scroll_;
    const gfx::FontMetrics m = font.GetMetrics();
    // Ascent is negative, being above the baseline. With -12 and 4 around a centre of 20 the
    // baseline is 24, and the line spans 12 to 28.
    const float baseline = box.CenterY() - (m.ascent + m.descent) * 0.5f;

    canvas.Save();
    // The clip is wider than the text inset, which leaves room for the cursor when it sits at the
    // right edge of the inner width.
    canvas.ClipRect(box.Inset(2.0f, 2.0f));
    if (HasSelection()) {
        paint.SetColor(kSelectionFill);
        canvas.DrawRect(gfx::Rect::MakeLTRB(left + widthTo(SelectionStart()), baseline + m.ascent,
                                            left + widthTo(SelectionEnd()), baseline + m.descent),
                        paint);
    }
    paint.SetColor(kFieldText);
    canvas.DrawString(Text(), left, baseline, font, paint);
    paint.SetColor(kCursorColor);
    canvas.DrawRect(gfx::Rect::MakeLTRB(left + cursorX, baseline + m.ascent, left + cursorX + 1.0f,
                                        baseline + m.descent),
                    paint);
    canvas.Restore();
}

} // namespace qvg
