#pragma once
#include <string>

#include "framework/graphics/input_event.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
class Font;
} // namespace gfx

namespace qvg {

class Clipboard;

// A one-line text field: at most 255 UTF-16 units, a cursor and a selection, the cursor keys with
// Shift, Home and End, Backspace and Delete, Ctrl+A, copy, cut and paste. Return commits, Escape
// cancels. Positions are UTF-16 unit indices; a surrogate pair is never split.
class TextField {
public:
    static constexpr int kMaxUnits = 255;
    // kPaste: Ctrl+V, for the owner to ask its clipboard and Insert the answer when it comes.
    enum class Action { kNone, kCommit, kCancel, kPaste };

    void SetText(const std::string& utf8);
    std::string Text() const;
    const std::u16string& Units() const { return units_; }
    int Cursor() const { return cursor_; }
    int SelectionStart() const { return std::min(anchor_, cursor_); }
    int SelectionEnd() const { return std::max(anchor_, cursor_); }
    bool HasSelection() const { return anchor_ != cursor_; }
    void SelectAll();
    // Moves the cursor; with extend the selection grows from its anchor.
    void SetCursor(int position, bool extend);
    // Replaces the selection with text, dropping what does not fit in kMaxUnits.
    void Insert(const std::string& utf8);

    Action OnKey(const KeyPress& key, Clipboard* clipboard);

    // The unit index nearest to x in a field drawn at left with the font (for clicks).
    int IndexAt(float x, float left, const gfx::Font& font) const;
    // Draws the box, the selection, the text and the cursor, scrolled to keep the cursor in view.
    void Draw(gfx::Canvas& canvas, const gfx::Rect& box, const gfx::Font& font);
    float ScrollOffset() const { return scroll_; }

private:
    void EraseSelection();
    int StepLeft(int position) const;
    int StepRight(int position) const;

    std::u16string units_;
    int cursor_ = 0;
    int anchor_ = 0;
    float scroll_ = 0.0f;
};

// UTF-8 to UTF-16 and back. A stray UTF-8 byte reads as the character the canvas draws for it;
// an unpaired surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& units);

} // namespace qvg
